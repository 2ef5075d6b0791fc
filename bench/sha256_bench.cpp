// Times SHA-256: each engine this processor can run hashes a buffer of
// MIB MiB from memory, added a MiB at a time as a copy adds what it reads,
// five times; and `openssl dgst -sha256` hashes the same bytes from a file
// in the page cache, five times, after a first run that brings it there
// and checks its digest against the engines'. It reports the medians in
// MB/s (10^6 bytes a second) and each engine's speed over openssl's; and
// over openssl's own figure for hashing from memory (`openssl speed`, a MiB
// at a time), which leaves out what its reading and start cost.
//
// Usage: sha256_bench [MIB]

#include "../src/digest/sha256.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int rounds = 5;
constexpr size_t piece = size_t{1} << 20;

double now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) +
         static_cast<double>(time.tv_nsec) * 1e-9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string hash_buffer(const std::vector<unsigned char> &buffer) {
  digest::Sha256 hash;
  digest::sha256_begin(hash);
  for (size_t offset = 0; offset < buffer.size(); offset += piece) {
    digest::sha256_add(hash, buffer.data() + offset,
                       std::min(piece, buffer.size() - offset));
  }
  unsigned char sum[digest::sha256_size];
  digest::sha256_finish(hash, sum);
  std::string text;
  for (const unsigned char byte : sum) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// Runs argv with standard output into a pipe, and standard error on
// /dev/null where quiet; returns what it wrote, or ends the benchmark where
// it fails.
std::string run(std::vector<std::string> arguments, bool quiet = false) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    perror("pipe2");
    exit(1);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char *> argv;
  for (std::string &argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    perror(argv[0]);
    exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string output;
  char chunk[4096];
  for (ssize_t got = 0; (got = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s did not succeed (status %d)\n", argv[0], status);
    exit(1);
  }
  return output;
}

// openssl's own speed hashing a MiB at a time from memory, in MB/s: the
// number of the machine-readable "+F" line, in bytes a second.
double openssl_speed() {
  const std::string output =
      run({"openssl", "speed", "-mr", "-evp", "sha256", "-bytes",
           std::to_string(piece), "-seconds", "3"},
          true);
  const size_t line = output.find("+F:");
  const size_t number = output.rfind(':', output.find('\n', line));
  if (line == std::string::npos || number == std::string::npos) {
    fprintf(stderr, "openssl speed gave no figure:\n%s", output.c_str());
    exit(1);
  }
  return std::strtod(output.c_str() + number + 1, nullptr) / 1e6;
}

} // namespace

int main(int argc, char *argv[]) {
  const long mib = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 256;
  if (argc > 2 || mib < 1 || mib > 65536) {
    fprintf(stderr, "usage: %s [MIB], MIB from 1 to 65536\n", argv[0]);
    return 2;
  }
  std::vector<unsigned char> buffer(static_cast<size_t>(mib) << 20);
  unsigned long long state = 0x9e3779b97f4a7c15ULL;
  for (unsigned char &byte : buffer) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<unsigned char>(state);
  }
  const double megabytes = static_cast<double>(buffer.size()) / 1e6;

  struct Figure {
    std::string label;
    double mb_per_second;
  };
  std::vector<Figure> engines;
  std::string expected;
  for (const digest::Sha256Engine engine :
       {digest::Sha256Engine::portable, digest::Sha256Engine::x86_sha,
        digest::Sha256Engine::armv8_sha2}) {
    if (!digest::sha256_engine_available(engine)) {
      continue;
    }
    digest::sha256_use_engine(engine);
    expected = hash_buffer(buffer);
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
      const double begin = now();
      if (hash_buffer(buffer) != expected) {
        fprintf(stderr, "the engines disagree\n");
        return 1;
      }
      seconds.push_back(now() - begin);
    }
    engines.push_back(
        {digest::sha256_engine_name(engine), megabytes / median(seconds)});
  }

  const char *tmp = getenv("TMPDIR");
  std::string directory =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
      "/sha256-bench-XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  const std::string file = directory + "/data";
  FILE *data = fopen(file.c_str(), "wb");
  if (data == nullptr ||
      fwrite(buffer.data(), 1, buffer.size(), data) != buffer.size() ||
      fclose(data) != 0) {
    perror(file.c_str());
    return 1;
  }
  const std::string shown = run({"openssl", "dgst", "-sha256", "-r", file});
  if (shown.compare(0, expected.size(), expected) != 0) {
    fprintf(stderr, "openssl gave %s, the engines %s\n", shown.c_str(),
            expected.c_str());
    return 1;
  }
  std::vector<double> seconds;
  for (int round = 0; round < rounds; ++round) {
    const double begin = now();
    run({"openssl", "dgst", "-sha256", "-r", file});
    seconds.push_back(now() - begin);
  }
  unlink(file.c_str());
  rmdir(directory.c_str());
  const double openssl_dgst = megabytes / median(seconds);

  const double openssl_memory = openssl_speed();

  printf("SHA-256 of %ld MiB, median of %d runs, and over openssl's:\n", mib,
         rounds);
  for (const Figure &figure : engines) {
    printf("  %-26s %7.0f MB/s  %.2fx dgst  %.2fx speed\n",
           figure.label.c_str(), figure.mb_per_second,
           figure.mb_per_second / openssl_dgst,
           figure.mb_per_second / openssl_memory);
  }
  printf("  %-26s %7.0f MB/s\n", "openssl dgst (page cache)", openssl_dgst);
  printf("  %-26s %7.0f MB/s\n", "openssl speed (memory)", openssl_memory);
  return 0;
}
