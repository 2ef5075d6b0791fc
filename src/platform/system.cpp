// The system calls, each a thin wrapper that turns the kernel's -errno
// into -1 and errno_value, as the C library's wrappers do.

#include "call.h"
#include "platform.h"

namespace platform {

// Written on failure only, so it means something only right after a call has returned -1. A later
// success does not clear it.
int errno_value;

namespace {

using machine::system_call;

constexpr unsigned long TCGETS = 0x5401;
constexpr long ST_VALID = 0x20; // f_flags is filled in: Linux 2.6.36 on

// The kernel's struct statfs, the same on both 64-bit machines: fifteen
// words, the mount flags the eleventh.
constexpr int statfs_words = 15;
constexpr int statfs_flags_word = 10;

} // namespace

// Returns a pointer into the environment block itself, not a copy; the first matching entry wins.
const char *getenv(const char *name) {
  const size_t length = strlen(name);
  for (char **entry = environment(); *entry != nullptr; ++entry) {
    // The '=' test refuses longer names: "PATHEXT=x" agrees with "PATH" for four bytes but has 'E'
    // at index 4. An entry shorter than name already differs at its NUL, so that index is read
    // only within the entry.
    if (strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
      return *entry + length + 1;
    }
  }
  return nullptr;
}

int open(const char *path, int flags) { return openat(AT_FDCWD, path, flags); }

// The mode passed is a constant 0, so a file created through this call would get no permission
// bits.
int openat(int directory, const char *path, int flags) {
  return static_cast<int>(checked(
      system_call(machine::call_openat, directory, as_long(path), flags, 0)));
}

int openat(int directory, const char *path, int flags, mode_t mode) {
  return static_cast<int>(checked(system_call(machine::call_openat, directory,
                                              as_long(path), flags, mode)));
}

ssize_t read(int fd, void *buffer, size_t size) {
  return checked(system_call(machine::call_read, fd, as_long(buffer),
                             static_cast<long>(size)));
}

int close(int fd) {
  return static_cast<int>(checked(system_call(machine::call_close, fd)));
}

// Leaves the descriptor's own position where it was. As with the other calls here, a short count
// or an interruption goes to the caller without a retry.
ssize_t pread(int fd, void *buffer, size_t size, off_t offset) {
  return checked(system_call(machine::call_pread64, fd, as_long(buffer),
                             static_cast<long>(size), offset));
}

off_t lseek(int fd, off_t offset, int whence) {
  return checked(system_call(machine::call_lseek, fd, offset, whence));
}

// On success this is the length of the path with its NUL, where the C library's getcwd returns a
// pointer.
long kernel_getcwd(char *buffer, size_t size) {
  return checked(system_call(machine::call_getcwd, as_long(buffer),
                             static_cast<long>(size)));
}

ssize_t write(int fd, const void *buffer, size_t size) {
  return checked(system_call(machine::call_write, fd, as_long(buffer),
                             static_cast<long>(size)));
}

ssize_t writev(int fd, const Iovec *vector, int count) {
  return checked(system_call(machine::call_writev, fd, as_long(vector), count));
}

int fstat(int fd, Stat *info) {
  return static_cast<int>(
      checked(system_call(machine::call_fstat, fd, as_long(info))));
}

int fstatat(int directory, const char *path, Stat *info, int flags) {
  return static_cast<int>(
      checked(system_call(machine::call_newfstatat, directory, as_long(path),
                          as_long(info), flags)));
}

int stat(const char *path, Stat *info) {
  return fstatat(AT_FDCWD, path, info, 0);
}

// A symbolic link as the last component is described itself, not its target.
int lstat(const char *path, Stat *info) {
  return fstatat(AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW);
}

// The kernel adds no NUL and cuts a long target silently, so a result equal to size may be an
// incomplete target.
ssize_t readlinkat(int directory, const char *path, char *buffer, size_t size) {
  return checked(system_call(machine::call_readlinkat, directory, as_long(path),
                             as_long(buffer), static_cast<long>(size)));
}

int faccessat(int directory, const char *path, int mode, int flags) {
  // The kernel's call has no flags before Linux 5.8; the launcher asks
  // with the real IDs only, which is what it does.
  (void)flags;
  return static_cast<int>(checked(
      system_call(machine::call_faccessat, directory, as_long(path), mode)));
}

int access(const char *path, int mode) {
  return faccessat(AT_FDCWD, path, mode, 0);
}

// Returns the number of bytes filled with variable-length records, and 0 at the end of the
// directory.
ssize_t getdents64(int fd, void *buffer, size_t size) {
  return checked(system_call(machine::call_getdents64, fd, as_long(buffer),
                             static_cast<long>(size)));
}

int fcntl(int fd, int command, long argument) {
  return static_cast<int>(
      checked(system_call(machine::call_fcntl, fd, command, argument)));
}

int statvfs(const char *path, Statvfs *info) {
  long file_system[statfs_words] = {};
  if (checked(system_call(machine::call_statfs, as_long(path),
                          as_long(file_system))) != 0) {
    return -1;
  }
  // Kernels before 2.6.36 report no mount flags: none is then known.
  const long flags = file_system[statfs_flags_word];
  // The only field written, and only on success. The marker bit stays in the value: 0x21 is stored
  // as 0x21, while 0x01 lacks the bit and is stored as 0.
  info->f_flag =
      (flags & ST_VALID) != 0 ? static_cast<unsigned long>(flags) : 0;
  return 0;
}

int isatty(int fd) {
  // Only a terminal answers for its settings; struct termios is 60 bytes.
  long settings[8];
  return checked(system_call(machine::call_ioctl, fd, TCGETS,
                             as_long(settings))) == 0
             ? 1
             : 0;
}

int dup2(int from, int to) {
  // dup3 refuses equal descriptors with EINVAL, whereas dup2 must return the descriptor if it is
  // open. F_GETFD tests just that and changes nothing.
  if (from == to) {
    return fcntl(from, 1 /* F_GETFD */, 0) < 0 ? -1 : to;
  }
  return static_cast<int>(
      checked(system_call(machine::call_dup3, from, to, 0)));
}

// The unsigned bounds widen without a sign, so a last of ~0U reaches the kernel as 4294967295 and
// not as -1.
int close_range(unsigned first, unsigned last, unsigned flags) {
  return static_cast<int>(
      checked(system_call(machine::call_close_range, first, last, flags)));
}

int memfd_create(const char *name, unsigned flags) {
  return static_cast<int>(
      checked(system_call(machine::call_memfd_create, as_long(name), flags)));
}

int getrlimit(int resource, Rlimit *limit) {
#if defined(__aarch64__)
  // Process 0 means the caller, and the null new limit makes this a read only.
  return static_cast<int>(checked(
      system_call(machine::call_prlimit64, 0, resource, 0, as_long(limit))));
#else
  return static_cast<int>(
      checked(system_call(machine::call_getrlimit, resource, as_long(limit))));
#endif
}

int fsync(int fd) {
  return static_cast<int>(checked(system_call(machine::call_fsync, fd)));
}

int syncfs(int fd) {
  const long result = system_call(machine::call_syncfs, fd);
  if (result == -ENOSYS) {
    (void)system_call(machine::call_sync);
    return 0;
  }
  return static_cast<int>(checked(result));
}

int fchmod(int fd, mode_t mode) {
  return static_cast<int>(checked(system_call(machine::call_fchmod, fd, mode)));
}

int mkdirat(int directory, const char *path, mode_t mode) {
  return static_cast<int>(checked(
      system_call(machine::call_mkdirat, directory, as_long(path), mode)));
}

int unlinkat(int directory, const char *path, int flags) {
  return static_cast<int>(checked(
      system_call(machine::call_unlinkat, directory, as_long(path), flags)));
}

int renameat(int old_directory, const char *old_path, int new_directory,
             const char *new_path) {
  return static_cast<int>(checked(
      system_call(machine::call_renameat, old_directory, as_long(old_path),
                  new_directory, as_long(new_path))));
}

int symlinkat(const char *target, int directory, const char *path) {
  return static_cast<int>(checked(system_call(
      machine::call_symlinkat, as_long(target), directory, as_long(path))));
}

int pipe2(int fds[2], int flags) {
  return static_cast<int>(
      checked(system_call(machine::call_pipe2, as_long(fds), flags)));
}

int available_space(const char *path, unsigned long long *bytes) {
  long file_system[statfs_words] = {};
  if (checked(system_call(machine::call_statfs, as_long(path),
                          as_long(file_system))) != 0) {
    return -1;
  }
  // Blocks left to unprivileged users, in the fragment size where the file
  // system gives one, as statvfs() counts them.
  constexpr int block_size_word = 1;
  constexpr int available_blocks_word = 4;
  constexpr int fragment_size_word = 9;
  const auto fragment =
      static_cast<unsigned long long>(file_system[fragment_size_word]);
  const unsigned long long unit =
      fragment != 0
          ? fragment
          : static_cast<unsigned long long>(file_system[block_size_word]);
  const auto blocks =
      static_cast<unsigned long long>(file_system[available_blocks_word]);
  // No file system holds 2^64 bytes; a count past it is read as the most.
  *bytes = unit != 0 && blocks > ~0ULL / unit ? ~0ULL : blocks * unit;
  return 0;
}

unsigned terminal_columns(int fd) {
  constexpr unsigned long TIOCGWINSZ = 0x5413;
  unsigned short size[4] = {}; // rows, columns, and pixels unused
  if (checked(system_call(machine::call_ioctl, fd, TIOCGWINSZ,
                          as_long(size))) != 0) {
    return 0;
  }
  return size[1];
}

int clock_gettime(int clock, Timespec *time) {
  return static_cast<int>(
      checked(system_call(machine::call_clock_gettime, clock, as_long(time))));
}

// Returns only on failure, since a successful call replaces the program.
int execve(const char *path, char *const argv[], char *const envp[]) {
  return static_cast<int>(checked(system_call(
      machine::call_execve, as_long(path), as_long(argv), as_long(envp))));
}

int execv(const char *path, char *const argv[]) {
  return execve(path, argv, environment());
}

// The null stack argument lets the child go on at the same stack address, in its own copy of the
// memory.
pid_t fork() {
  // A clone that shares nothing, as fork(2) is; the child gets 0.
  return static_cast<pid_t>(
      checked(system_call(machine::call_clone, child_signal, 0, 0, 0, 0)));
}

// The structures go to the kernel as they are, so SignalAction must keep the kernel's layout. The
// kernel also refuses a set size other than its own 8 bytes, one bit for each of 64 signals.
int sigaction(int signal, const SignalAction *action, SignalAction *old) {
  constexpr long signal_set_size = 8;
  return static_cast<int>(
      checked(system_call(machine::call_rt_sigaction, signal, as_long(action),
                          as_long(old), signal_set_size)));
}

int sigprocmask(int how, const SignalSet *set, SignalSet *old) {
  return static_cast<int>(
      checked(system_call(machine::call_rt_sigprocmask, how, as_long(set),
                          as_long(old), sizeof(SignalSet))));
}

// Returns the number of the signal taken; an expired timeout is -1 with EAGAIN. The signals in set
// should be blocked beforehand, or they may be delivered in the usual way instead. The 0 asks for
// no further details about the signal.
int sigtimedwait(const SignalSet *set, const Timespec *timeout) {
  return static_cast<int>(
      checked(system_call(machine::call_rt_sigtimedwait, as_long(set), 0,
                          as_long(timeout), sizeof(SignalSet))));
}

// With WNOHANG, 0 means that the child exists but has not changed state.
pid_t wait4(pid_t pid, int *status, int options) {
  return static_cast<pid_t>(checked(
      system_call(machine::call_wait4, pid, as_long(status), options, 0)));
}

int kill(pid_t pid, int signal) {
  return static_cast<int>(
      checked(system_call(machine::call_kill, pid, signal)));
}

// This call cannot fail, so its result skips checked().
uid_t getuid() { return static_cast<uid_t>(system_call(machine::call_getuid)); }

uid_t geteuid() {
  return static_cast<uid_t>(system_call(machine::call_geteuid));
}

mode_t umask(mode_t mask) {
  return static_cast<mode_t>(system_call(machine::call_umask, mask));
}

pid_t getpid() { return static_cast<pid_t>(system_call(machine::call_getpid)); }

// Uses an abstract socket name as a lock: the first process to bind it succeeds, and another in
// the same network namespace gets false with EADDRINUSE while it is held. No file is left behind
// to remove.
bool hold_name(const char *name) {
  constexpr long local = 1; // AF_UNIX
  // On Linux SOCK_CLOEXEC has the value of O_CLOEXEC, so an exec closes this process's descriptor.
  constexpr long stream = 1 | O_CLOEXEC;
  const long fd = checked(system_call(machine::call_socket, local, stream, 0));
  if (fd < 0) {
    return false;
  }
  // sockaddr_un: the family, then the path; an abstract name begins with
  // a NUL and is as long as the length given says.
  struct {
    unsigned short family;
    char path[108];
  } address{};
  address.family = local;
  // The leading NUL takes one of the 108 bytes, which leaves 107 for the name. Longer names are
  // cut, so two that share their first 107 bytes are the same lock.
  const size_t length = strnlen(name, sizeof address.path - 1);
  memcpy(address.path + 1, name, length);
  // For "lock" this is 2 + 1 + 4 = 7. Passing the whole structure's size would make the trailing
  // zero bytes part of the name.
  const long size = static_cast<long>(sizeof address.family + 1 + length);
  if (checked(system_call(machine::call_bind, fd, as_long(&address), size)) !=
      0) {
    // A failing close would overwrite the reason bind gave, so it is saved first.
    const int error = errno_value;
    (void)close(static_cast<int>(fd));
    errno_value = error;
    return false;
  }
  return true; // the descriptor stays open, and the name held, until exit
}

// Fails with EPERM when the caller already leads a process group; a freshly forked child does not.
pid_t setsid() {
  return static_cast<pid_t>(checked(system_call(machine::call_setsid)));
}

int chdir(const char *path) {
  return static_cast<int>(
      checked(system_call(machine::call_chdir, as_long(path))));
}

void exit(int status) {
  (void)system_call(machine::call_exit_group, status);
  // A system-call filter may refuse exit_group. The thread's own exit ends
  // the process as well, the launcher having no other thread; where that
  // is refused too, a fault the process cannot ignore ends it.
  (void)system_call(machine::call_exit, status);
  __builtin_trap();
}

void abort() {
  // A caller's ignored or blocked SIGABRT passes through the exec; the
  // launcher's own failed check ends by it all the same. Its errors change
  // nothing, so the calls are made as they are.
  static constexpr SignalSet abort_only = signal_bit(abort_signal);
  (void)system_call(machine::call_rt_sigaction, abort_signal,
                    as_long(&signal_default), 0, sizeof abort_only);
  (void)system_call(machine::call_rt_sigprocmask, unblock_signals,
                    as_long(&abort_only), 0, sizeof abort_only);
  (void)system_call(machine::call_kill, system_call(machine::call_getpid),
                    abort_signal);
  exit(127);
}

} // namespace platform
