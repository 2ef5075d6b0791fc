// The digest module as the setup program runs it: static, on the platform
// alone, built and linked as the launcher is, for each machine.
//
// Usage: sha256_driver [--engine=NAME] FILE...
//          prints each FILE's digest as sha256sum does, "HEX  FILE", hashed
//          by the engine named (portable, x86_sha, armv8_sha2) or else by
//          the one the module chooses; status 3 where the processor lacks
//          the engine named
//        sha256_driver --engines
//          prints "in use NAME", then "available NAME" for each engine
//        sha256_driver --auxiliary TYPE...
//          prints the auxiliary vector's value of each TYPE, in hex

#include "../../src/digest/sha256.h"
#include "../../src/platform/platform.h"

using namespace platform;

namespace {

constexpr int standard_output = 1;
constexpr int usage_status = 2;
constexpr int unavailable_status = 3;
// cppcheck-suppress badBitmaskCheck ; O_RDONLY is 0, named for the reader
constexpr int read_flags = O_RDONLY | O_CLOEXEC;

constexpr digest::Sha256Engine every_engine[] = {
    digest::Sha256Engine::portable, digest::Sha256Engine::x86_sha,
    digest::Sha256Engine::armv8_sha2};

bool write_all(int fd, const char *text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, text, length);
    if (written <= 0) {
      return false;
    }
    text += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool print(const char *text) {
  return write_all(standard_output, text, strlen(text));
}

int fail(const char *what, const char *why) {
  const Iovec line[] = {{"sha256_driver: ", 15},
                        {what, strlen(what)},
                        {": ", 2},
                        {why, strlen(why)},
                        {"\n", 1}};
  (void)writev(STDERR_FILENO, line, sizeof line / sizeof line[0]);
  return 1;
}

int usage() {
  (void)fail("usage", "sha256_driver [--engine=NAME] FILE... | --engines | "
                      "--auxiliary TYPE...");
  return usage_status;
}

char hex_digit(unsigned value) { return "0123456789abcdef"[value & 0xf]; }

bool starts_with(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool engine_named(const char *name, digest::Sha256Engine &engine) {
  for (const digest::Sha256Engine candidate : every_engine) {
    const char *candidate_name = digest::sha256_engine_name(candidate);
    if (strncmp(name, candidate_name, strlen(candidate_name) + 1) == 0) {
      engine = candidate;
      return true;
    }
  }
  return false;
}

int print_engines() {
  bool printed = print("in use ") &&
                 print(digest::sha256_engine_name(digest::sha256_engine())) &&
                 print("\n");
  for (const digest::Sha256Engine engine : every_engine) {
    if (digest::sha256_engine_available(engine)) {
      printed = printed && print("available ") &&
                print(digest::sha256_engine_name(engine)) && print("\n");
    }
  }
  return printed ? 0 : 1;
}

int print_auxiliary_values(char **types) {
  for (; *types != nullptr; ++types) {
    unsigned long type = 0;
    const char *digit = *types;
    for (; *digit >= '0' && *digit <= '9'; ++digit) {
      type = type * 10 + static_cast<unsigned long>(*digit - '0');
    }
    if (*digit != '\0' || digit == *types) {
      return usage();
    }
    const unsigned long value = auxiliary_value(type);
    char line[2 + 16 + 1];
    size_t length = 0;
    line[length++] = '0';
    line[length++] = 'x';
    int shift = 60;
    while (shift > 0 && (value >> shift) == 0) {
      shift -= 4;
    }
    for (; shift >= 0; shift -= 4) {
      line[length++] = hex_digit(static_cast<unsigned>(value >> shift));
    }
    line[length++] = '\n';
    if (!write_all(standard_output, line, length)) {
      return 1;
    }
  }
  return 0;
}

// Read in pieces as large as a copy's, so that most blocks come straight
// from the buffer.
unsigned char buffer[1 << 16];

int print_digest(const char *path) {
  const int fd = open(path, read_flags);
  if (fd < 0) {
    return fail(path, strerror(errno_value));
  }
  digest::Sha256 hash;
  digest::sha256_begin(hash);
  off_t offset = 0;
  ssize_t got = 0;
  while ((got = pread(fd, buffer, sizeof buffer, offset)) > 0) {
    digest::sha256_add(hash, buffer, static_cast<size_t>(got));
    offset += got;
  }
  const int read_error = errno_value;
  (void)close(fd);
  if (got < 0) {
    return fail(path, strerror(read_error));
  }
  unsigned char sum[digest::sha256_size];
  digest::sha256_finish(hash, sum);
  char hex[2 * digest::sha256_size + 2];
  for (size_t i = 0; i < digest::sha256_size; ++i) {
    hex[2 * i] = hex_digit(sum[i] >> 4U);
    hex[2 * i + 1] = hex_digit(sum[i]);
  }
  hex[2 * digest::sha256_size] = ' ';
  hex[2 * digest::sha256_size + 1] = ' ';
  const bool printed =
      write_all(standard_output, hex, sizeof hex) && print(path) && print("\n");
  return printed ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc < 2) {
    return usage();
  }
  if (strncmp(argv[1], "--engines", sizeof "--engines") == 0) {
    return argc == 2 ? print_engines() : usage();
  }
  if (strncmp(argv[1], "--auxiliary", sizeof "--auxiliary") == 0) {
    return argc > 2 ? print_auxiliary_values(argv + 2) : usage();
  }
  char **files = argv + 1;
  if (starts_with(argv[1], "--engine=")) {
    digest::Sha256Engine engine = digest::Sha256Engine::portable;
    const char *name = argv[1] + strlen("--engine=");
    if (!engine_named(name, engine)) {
      return usage();
    }
    if (!digest::sha256_engine_available(engine)) {
      (void)fail(name, "not available on this processor");
      return unavailable_status;
    }
    digest::sha256_use_engine(engine);
    ++files;
  }
  if (*files == nullptr) {
    return usage();
  }
  int status = 0;
  for (; *files != nullptr; ++files) {
    if (print_digest(*files) != 0) {
      status = 1;
    }
  }
  return status;
}
