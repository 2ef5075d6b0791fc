// install.run: the launcher at the top of an installation bundle.
//
// A bundle carries this launcher in a directory D and the real setup program
// in D/.Setup/ql_setup, beside the desktop-entry file it installs. Started by
// any path, the launcher works out its own path from argv[0] and the working
// directory, builds the paths of both files inside D/.Setup, announces them
// on standard error and replaces itself with the setup program, handing it
// the desktop-entry file's path as its one argument.
//
// It reads nothing else: no option, no environment variable, no input. The
// environment, working directory and open descriptors pass on to the setup
// program untouched, since the exec keeps them.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Both files, relative to the launcher's own directory.
constexpr const char *setup_program_relative_path = ".Setup/ql_setup";
constexpr const char *desktop_entry_relative_path =
    ".Setup/Ostrel_Quenlow_Setup.desktop";

// The error number of the one tolerated realpath() failure, which Linux's
// realpath hardly ever returns; the launcher then carries on with the name
// as it was given.
constexpr int tolerated_realpath_error = EINVAL;

// Results of writes to standard error are never looked at: a line that
// cannot be written changes neither the hand-over nor the exit status.

// Writes the failure line of a call and returns its error number. That
// number is the exit status of every failing call except the exec, whose
// failure always ends with 1.
int report_failure(const char *call, int error_number) {
  (void)fprintf(stderr, "%s() FAILED, %d: %s\n", call, error_number,
                strerror(error_number));
  return error_number;
}

// Allocates a zero-filled path buffer. The buffers live until the process
// ends or is replaced, so they are never freed.
bool allocate_path_buffer(size_t size, char **buffer) {
  *buffer = static_cast<char *>(calloc(size, 1));
  return *buffer != nullptr;
}

// A name "./..." is joined to the working directory as it stands: nothing in
// it is resolved, so a link started as ./link names the link's directory.
// The working directory is the kernel's, with its links already resolved.
// Returns 0, or the exit status after the failure line.
int join_to_working_directory(const char *name, char *own_path,
                              size_t path_limit) {
  if (getcwd(own_path, path_limit) == nullptr) {
    return report_failure("getcwd", errno);
  }
  // A working directory of 4094 or 4095 characters could never take the
  // fixed names, so it would fail further on all the same; this check only
  // gives it a message of its own, before the name is looked at.
  const size_t cwd_length = strlen(own_path);
  if (path_limit - cwd_length <= 2) {
    (void)fputs("working directory path too long\n", stderr);
    return 1;
  }
  // The name from its '/' on goes behind the directory, into all the room
  // left including the buffer's last byte. stpncpy stops at the bound
  // without a NUL when the name does not fit, and then points past the end.
  const char *path_end =
      stpncpy(own_path + cwd_length, name + 1, path_limit - cwd_length + 1);
  if (path_end > own_path + path_limit) {
    (void)fputs("cwd+argv[0] string too long\n", stderr);
    return 1;
  }
  return 0;
}

// Any other name is made canonical: links followed, "." and ".." removed.
// A relative name is resolved against the working directory, not the search
// path. Returns 0, or the exit status after the failure line.
int resolve_canonically(const char *name, char *own_path, size_t path_limit) {
  if (realpath(name, own_path) != nullptr) {
    return 0;
  }
  const int error_number = errno;
  if (error_number != tolerated_realpath_error) {
    return report_failure("realpath", error_number);
  }
  (void)fprintf(stderr, "realpath() FAILED, %d: %s (ignoring error)\n",
                tolerated_realpath_error, name);
  // The buffer's last byte stays zero from allocation, so a longer name is
  // cut to the path limit and stays terminated.
  strncpy(own_path, name, path_limit);
  return 0;
}

// Replaces the last component of the path in buffer with relative_path, so
// that it names a file below the same directory. A path without '/' lies in
// the working directory and is replaced whole. Returns false, leaving the
// buffer as it was, when relative_path and its NUL do not fit in the rest of
// the buffer.
bool replace_last_component(char *buffer, size_t buffer_size,
                            const char *relative_path) {
  char *last_slash = strrchr(buffer, '/');
  char *component = last_slash != nullptr ? last_slash + 1 : buffer;
  const size_t room = buffer_size - static_cast<size_t>(component - buffer);
  if (strlen(relative_path) >= room) {
    return false;
  }
  strncpy(component, relative_path, room);
  return true;
}

// Writes "Calling <program> <entry>\n" to standard error before the exec.
// The pieces go straight to the descriptor in one writev: the line leaves
// whole, before the process image is replaced, and the hand-over needs no
// stdio set-up. A failed write does not stop the hand-over.
void announce(char *program_path, char *entry_path) {
  char calling[] = "Calling ";
  char space[] = " ";
  char newline[] = "\n";
  const iovec pieces[] = {{calling, sizeof calling - 1},
                          {program_path, strlen(program_path)},
                          {space, 1},
                          {entry_path, strlen(entry_path)},
                          {newline, 1}};
  [[maybe_unused]] const ssize_t written =
      writev(STDERR_FILENO, pieces, sizeof pieces / sizeof pieces[0]);
}

// Why the hand-over failed. After a failed exec the launcher looks at the
// bundle to name the likely cause in one more line, so that a user sees
// what to fix. The look only reads: file status, the setup program's first
// bytes, and the names in the launcher's directory and in .Setup. Any
// look-up that fails gives no line, and nothing here changes the exit
// status.

// The leading bytes of the setup program that are read: enough for an ELF
// header or a #! line.
constexpr size_t leading_bytes = 256;
// At most this many program headers are read, and this many directory
// reads are made, so that an odd file cannot make the look long.
constexpr unsigned max_program_headers = 64;
constexpr unsigned max_directory_reads = 64;

constexpr const char *rename_cause =
    "the medium was made without Rock Ridge, which keeps names and modes, "
    "or the bundle was copied to a file system that folds names";

#if defined(__x86_64__)
constexpr unsigned this_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_machine = EM_AARCH64;
#else
#error "unsupported machine"
#endif

const char *machine_name(unsigned machine, bool is_64_bit) {
  switch (machine) {
  case EM_X86_64:
    return "x86-64";
  case EM_386:
    return "i386";
  case EM_AARCH64:
    return "AArch64";
  case EM_ARM:
    return "32-bit ARM";
  case EM_RISCV:
    return is_64_bit ? "64-bit RISC-V" : "32-bit RISC-V";
  case EM_PPC:
    return "32-bit PowerPC";
  case EM_PPC64:
    return "64-bit PowerPC";
  case EM_S390:
    return is_64_bit ? "s390x" : "s390";
  case EM_MIPS:
    return "MIPS";
  case EM_LOONGARCH:
    return "LoongArch";
  case EM_SPARCV9:
    return "SPARC64";
  default:
    return nullptr;
  }
}

// Whether name is wanted ("setup" or "ql_setup") as a medium without Rock
// Ridge or a name-folding file system leaves it: in other letter case,
// with a leading '.' or '_', an ISO 9660 version ";1" or a trailing '.'.
bool looks_like(const char *name, const char *wanted) {
  if (name[0] == '.' || name[0] == '_') {
    ++name;
  }
  size_t length = strcspn(name, ";");
  while (length > 0 && name[length - 1] == '.') {
    --length;
  }
  return length == strlen(wanted) && strncasecmp(name, wanted, length) == 0;
}

// Looks for an entry of directory that looks like wanted and copies its name
// into found. Reads the directory with getdents64 into a fixed buffer.
bool find_look_alike(const char *directory, const char *wanted,
                     char (&found)[NAME_MAX + 1]) {
  const int fd =
      open(*directory != '\0' ? directory : ".", O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    return false;
  }
  alignas(dirent64) char entries[4096];
  bool seen = false;
  for (unsigned reads = 0; !seen && reads < max_directory_reads; ++reads) {
    const ssize_t got = getdents64(fd, entries, sizeof entries);
    if (got <= 0) {
      break;
    }
    for (ssize_t at = 0; !seen && at < got;) {
      const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
      if (entry->d_reclen == 0) {
        break; // a record that does not advance would never end
      }
      if (looks_like(entry->d_name, wanted)) {
        const size_t length = strnlen(entry->d_name, NAME_MAX);
        memcpy(found, entry->d_name, length);
        found[length] = '\0';
        seen = true;
      }
      at += entry->d_reclen;
    }
  }
  close(fd);
  return seen;
}

// The leading bytes of an ELF file, read by its class and byte order.
struct ElfView {
  const unsigned char *bytes;
  size_t size;
  bool is_64_bit;
  bool big_endian;
};

// The unsigned field of width bytes at offset; bytes past the end read 0.
unsigned long long elf_field(const ElfView &elf, size_t offset, size_t width) {
  unsigned long long value = 0;
  for (size_t i = 0; i < width; ++i) {
    const size_t index = elf.big_endian ? offset + i : offset + width - 1 - i;
    value = (value << 8) | (index < elf.size ? elf.bytes[index] : 0);
  }
  return value;
}

unsigned elf_type(const ElfView &elf) {
  return static_cast<unsigned>(elf_field(elf, 16, 2));
}
unsigned elf_machine(const ElfView &elf) {
  return static_cast<unsigned>(elf_field(elf, 18, 2));
}
unsigned long long elf_program_headers(const ElfView &elf) {
  return elf.is_64_bit ? elf_field(elf, 32, 8) : elf_field(elf, 28, 4);
}
unsigned elf_program_header_size(const ElfView &elf) {
  return static_cast<unsigned>(elf_field(elf, elf.is_64_bit ? 54 : 42, 2));
}
unsigned elf_program_header_count(const ElfView &elf) {
  return static_cast<unsigned>(elf_field(elf, elf.is_64_bit ? 56 : 44, 2));
}

// One program header of the file: its type, file offset and size there.
bool read_program_header(int fd, const ElfView &elf, unsigned index,
                         unsigned *type, unsigned long long *offset,
                         unsigned long long *size) {
  unsigned char header[56] = {};
  const size_t length = elf.is_64_bit ? 56 : 32;
  const unsigned long long at =
      elf_program_headers(elf) + 1ULL * index * elf_program_header_size(elf);
  if (pread(fd, header, length, static_cast<off_t>(at)) !=
      static_cast<ssize_t>(length)) {
    return false;
  }
  const ElfView view = {header, length, elf.is_64_bit, elf.big_endian};
  *type = static_cast<unsigned>(elf_field(view, 0, 4));
  *offset = elf.is_64_bit ? elf_field(view, 8, 8) : elf_field(view, 4, 4);
  *size = elf.is_64_bit ? elf_field(view, 32, 8) : elf_field(view, 16, 4);
  return true;
}

// Why an ELF setup program of this machine was refused, or nullptr.
const char *elf_refusal(const ElfView &elf, off_t file_size) {
  if (elf_type(elf) == ET_REL) {
    return "an object file, not a linked executable";
  }
  if (elf_type(elf) == ET_CORE) {
    return "a core dump, not an executable";
  }
  const unsigned long long headers_end =
      elf_program_headers(elf) +
      1ULL * elf_program_header_count(elf) * elf_program_header_size(elf);
  if (static_cast<unsigned long long>(file_size) <
          (elf.is_64_bit ? 64U : 52U) ||
      static_cast<unsigned long long>(file_size) < headers_end) {
    return "truncated: its headers reach past its end (an incomplete copy?)";
  }
  return nullptr;
}

// The program interpreter an ELF file names, copied into loader.
bool elf_loader(int fd, const ElfView &elf, char (&loader)[PATH_MAX + 1]) {
  const unsigned count = elf_program_header_count(elf);
  for (unsigned i = 0; i < count && i < max_program_headers; ++i) {
    unsigned type = 0;
    unsigned long long offset = 0;
    unsigned long long size = 0;
    if (!read_program_header(fd, elf, i, &type, &offset, &size)) {
      return false;
    }
    if (type == PT_INTERP) {
      const size_t length = size < PATH_MAX ? size : PATH_MAX;
      const ssize_t got = pread(fd, loader, length, static_cast<off_t>(offset));
      if (got <= 0) {
        return false;
      }
      loader[got] = '\0';
      return true;
    }
  }
  return false;
}

bool missing(const char *path) {
  struct stat info {};
  return stat(path, &info) != 0 && errno == ENOENT;
}

// A script the exec found no interpreter for. The kernel takes the
// interpreter up to the first blank or the line's end, so a carriage return
// stays part of its name.
void explain_script(const char *program, char *line) {
  line += strspn(line, " \t");
  char *interpreter_end = line + strcspn(line, " \t\n");
  const bool dos_line_end = interpreter_end > line &&
                            interpreter_end[-1] == '\r' &&
                            *interpreter_end != '\0';
  *interpreter_end = '\0';
  if (*line == '\0' || !missing(line)) {
    return;
  }
  if (dos_line_end) {
    (void)fprintf(stderr,
                  "%s has DOS (CR LF) line endings, so its #! line names an "
                  "interpreter ending in a carriage return; convert it to LF "
                  "line endings\n",
                  program);
  } else {
    (void)fprintf(stderr,
                  "%s names the interpreter %s in its #! line, which is not "
                  "on this system\n",
                  program, line);
  }
}

// An ELF setup program the exec found no loader for (2) or refused (8).
void explain_elf(const char *program, int fd, const ElfView &elf,
                 off_t file_size, int exec_error) {
  if (exec_error == ENOENT) {
    char loader[PATH_MAX + 1] = {};
    if (elf_loader(fd, elf, loader) && missing(loader)) {
      (void)fprintf(stderr,
                    "%s needs the loader %s, which is not on this system\n",
                    program, loader);
    }
    return;
  }
  if (elf_machine(elf) != this_machine) {
    const char *theirs = machine_name(elf_machine(elf), elf.is_64_bit);
    char number[32];
    (void)snprintf(number, sizeof number, "machine number %u",
                   elf_machine(elf));
    (void)fprintf(stderr,
                  "%s is built for %s, but this machine is %s: the bundle "
                  "needs the setup program built for this machine\n",
                  program, theirs != nullptr ? theirs : number,
                  machine_name(this_machine, true));
    return;
  }
  const char *refusal = elf_refusal(elf, file_size);
  if (refusal != nullptr) {
    (void)fprintf(stderr, "%s is %s\n", program, refusal);
  }
}

// The setup program exists but the exec found no file (2) or no format it
// knows (8): its first bytes tell why.
void explain_contents(const char *program, int exec_error) {
  const int fd = open(program, O_RDONLY);
  if (fd < 0) {
    return;
  }
  unsigned char bytes[leading_bytes + 1] = {};
  const ssize_t got = read(fd, bytes, leading_bytes);
  struct stat info {};
  if (got >= 0 && fstat(fd, &info) == 0) {
    const size_t size = static_cast<size_t>(got);
    const bool is_script = size >= 2 && bytes[0] == '#' && bytes[1] == '!';
    if (size >= SELFMAG && memcmp(bytes, ELFMAG, SELFMAG) == 0) {
      const ElfView elf = {bytes, size, bytes[EI_CLASS] == ELFCLASS64,
                           bytes[EI_DATA] == ELFDATA2MSB};
      explain_elf(program, fd, elf, info.st_size, exec_error);
    } else if (is_script && exec_error == ENOENT) {
      explain_script(program, reinterpret_cast<char *>(bytes) + 2);
    } else if (!is_script && exec_error == ENOEXEC) {
      (void)fprintf(stderr,
                    "%s is neither an executable nor a script with a #! "
                    "line\n",
                    program);
    }
  }
  close(fd);
}

// Copies the first length bytes of path into prefix, terminated.
void copy_prefix(char (&prefix)[PATH_MAX + 1], const char *path,
                 size_t length) {
  memcpy(prefix, path, length);
  prefix[length] = '\0';
}

// Walks the directories on the way to program, from the top, and reports
// the first one the exec error belongs to: not a directory (20), a link
// loop (40) or not searchable (13). Returns whether it found one.
bool explain_path_on_the_way(const char *program, int exec_error) {
  const size_t length = strlen(program);
  char prefix[PATH_MAX + 1];
  for (size_t end = 1; end <= length; ++end) {
    if (end < length && program[end] != '/') {
      continue;
    }
    copy_prefix(prefix, program, end);
    struct stat info {};
    const bool found = stat(prefix, &info) == 0;
    const int error = errno;
    if (exec_error == ENOTDIR && found && !S_ISDIR(info.st_mode) &&
        end < length) {
      (void)fprintf(stderr,
                    "%s is not a directory, though the path of the setup "
                    "program runs through it\n",
                    prefix);
      return true;
    }
    if (exec_error == ELOOP && !found && error == ELOOP) {
      (void)fprintf(stderr, "%s is a loop of symbolic links\n", prefix);
      return true;
    }
    if (exec_error == EACCES && found && S_ISDIR(info.st_mode) &&
        end < length && access(prefix, X_OK) != 0 && errno == EACCES) {
      (void)fprintf(stderr,
                    "the directory %s cannot be searched by this user, so "
                    "nothing in it can be started\n",
                    prefix);
      return true;
    }
    if (!found) {
      return false;
    }
  }
  return false;
}

// The exec was refused permission (13) for the setup program itself.
void explain_permission(const char *program) {
  struct stat info {};
  if (stat(program, &info) != 0) {
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    (void)fprintf(stderr, "%s is a directory, not a program\n", program);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    const char *kind = S_ISFIFO(info.st_mode)   ? "named pipe"
                       : S_ISSOCK(info.st_mode) ? "socket"
                                                : "device";
    (void)fprintf(stderr, "%s is a %s, not a program\n", program, kind);
    return;
  }
  struct statvfs file_system {};
  if (statvfs(program, &file_system) == 0 &&
      (file_system.f_flag & ST_NOEXEC) != 0) {
    (void)fprintf(stderr,
                  "%s lies on a file system mounted noexec, where nothing may "
                  "be started; copy the bundle elsewhere or mount it without "
                  "noexec\n",
                  program);
    return;
  }
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 ||
      (access(program, X_OK) != 0 && errno == EACCES)) {
    (void)fprintf(stderr,
                  "%s is not marked executable for this user: archives such "
                  "as zip and media such as FAT drop the mode; make the "
                  "medium so that it keeps modes, or chmod +x it\n",
                  program);
  }
}

// The exec found no file (2): the bundle-level causes first, then the
// setup program's own contents.
void explain_missing(const char *program) {
  // program is the bundle's directory followed by .Setup/ql_setup.
  const size_t bundle_length =
      strlen(program) - strlen(setup_program_relative_path);
  char bundle[PATH_MAX + 1];
  copy_prefix(bundle, program, bundle_length);
  char setup_directory[PATH_MAX + 1];
  copy_prefix(setup_directory, program,
              static_cast<size_t>(strrchr(program, '/') - program));
  char found[NAME_MAX + 1] = {};
  struct stat info {};
  if (lstat(setup_directory, &info) != 0) {
    if (errno != ENOENT) {
      return;
    }
    if (find_look_alike(bundle, "setup", found)) {
      (void)fprintf(stderr, "%s%s looks like .Setup renamed: %s\n", bundle,
                    found, rename_cause);
    } else {
      (void)fprintf(stderr,
                    "%s is missing beside the launcher: copying with 'cp *' "
                    "or a file manager that skips hidden files leaves it out; "
                    "copy the whole bundle with 'cp -a' or rsync\n",
                    setup_directory);
    }
    return;
  }
  if (lstat(program, &info) != 0) {
    if (errno != ENOENT) {
      return;
    }
    if (find_look_alike(setup_directory, "ql_setup", found)) {
      (void)fprintf(stderr, "%s/%s looks like ql_setup renamed: %s\n",
                    setup_directory, found, rename_cause);
    } else {
      (void)fprintf(stderr,
                    "%s holds no ql_setup: the bundle has no setup "
                    "program\n",
                    setup_directory);
    }
    return;
  }
  explain_contents(program, ENOENT);
}

// Writes at most one line naming the likely cause of the failed exec of
// program, or nothing when the look finds none.
void explain_failed_hand_over(const char *program, int exec_error) {
  switch (exec_error) {
  case ENOENT:
    explain_missing(program);
    break;
  case ENOEXEC:
    explain_contents(program, ENOEXEC);
    break;
  case EACCES:
    if (!explain_path_on_the_way(program, EACCES)) {
      explain_permission(program);
    }
    break;
  case ENOTDIR:
  case ELOOP:
    explain_path_on_the_way(program, exec_error);
    break;
  case ETXTBSY:
    (void)fprintf(stderr,
                  "%s is open for writing: it is still being written (is a "
                  "copy still running?)\n",
                  program);
    break;
  default:
    break;
  }
}

} // namespace

int main(int argc, char *argv[]) {
  // Linux since 5.18 passes an empty argv[0] instead of none, but older
  // kernels can start a program with no arguments at all.
  if (argc < 1 || argv[0] == nullptr) {
    (void)fputs("argv[0] missing\n", stderr);
    return 1;
  }
  const char *name = argv[0];

  // 4096 on Linux for any non-empty name. The query fails for an empty
  // name, which realpath then refuses; the limit is PATH_MAX there, so that
  // each buffer is as large as the calls writing into it require.
  const long queried_limit = pathconf(name, _PC_PATH_MAX);
  const size_t path_limit =
      queried_limit > 0 ? static_cast<size_t>(queried_limit) : PATH_MAX;
  const size_t buffer_size = path_limit + 1;
  char *program_path = nullptr;
  char *entry_path = nullptr;
  if (!allocate_path_buffer(buffer_size, &program_path) ||
      !allocate_path_buffer(buffer_size, &entry_path)) {
    // NOLINTNEXTLINE(clang-analyzer-unix.Malloc): never freed, by design
    return report_failure("calloc", errno);
  }

  const bool starts_with_dot_slash = name[0] == '.' && name[1] == '/';
  const int status =
      starts_with_dot_slash
          ? join_to_working_directory(name, program_path, path_limit)
          : resolve_canonically(name, program_path, path_limit);
  if (status != 0) {
    // NOLINTNEXTLINE(clang-analyzer-unix.Malloc): never freed, by design
    return status;
  }

  // Both files lie in the .Setup directory beside the launcher's own file.
  strncpy(entry_path, program_path, path_limit);
  if (!replace_last_component(program_path, buffer_size,
                              setup_program_relative_path) ||
      !replace_last_component(entry_path, buffer_size,
                              desktop_entry_relative_path)) {
    (void)fputs("setup path too long\n", stderr);
    return 1;
  }

  announce(program_path, entry_path);
  char *const setup_argv[] = {program_path, entry_path, nullptr};
  execv(program_path, setup_argv);
  // The exec's own error shows the cause; the status stays 1 for callers.
  const int exec_error = report_failure("execv", errno);
  explain_failed_hand_over(program_path, exec_error);
  return 1;
}
