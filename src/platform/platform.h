// The launcher's platform: the few services of the system it uses, made
// over the kernel's system calls with no C library beneath, named and
// behaving as the C library's functions of the same names. The calls that
// can fail return -1 or nullptr and leave the kernel's error number in
// platform::errno_value, as the C library leaves it in errno.
//
// The hand-over, what it writes, the look after a failed hand-over and the
// window all reach the kernel through here alone.
#pragma once

#include "kernel.h"
#include "paths.h"
#include "strings.h"
#include "types.h"

namespace platform {

// The error number of the last call that failed.
extern int errno_value;

// The environment the launcher was started with, ended by nullptr.
char **environment();
// The value of the variable name, or nullptr where it is not set.
const char *getenv(const char *name);
// The value of the auxiliary vector's entry of type (an AT_ number) the
// kernel started the program with, or 0 where it has none.
unsigned long auxiliary_value(unsigned long type);

// Zero-filled memory for count objects of size bytes, never released. Its
// symbol has a plain name, which a test build wraps to fail on request.
__attribute__((malloc, alloc_size(1, 2))) void *
calloc(size_t count, size_t size) __asm__("platform_calloc");

// The kernel's own getcwd: the path's length with its NUL, where the
// path fits in size bytes and a page; getcwd() is built on it.
long kernel_getcwd(char *buffer, size_t size);

// The error's text, as the C library gives it untranslated.
const char *strerror(int error_number);

// Files.
int open(const char *path, int flags);
int openat(int directory, const char *path, int flags);
// The same, creating a file with the mode given where flags say so.
int openat(int directory, const char *path, int flags, mode_t mode);
int close(int fd);
ssize_t read(int fd, void *buffer, size_t size);
ssize_t pread(int fd, void *buffer, size_t size, off_t offset);
off_t lseek(int fd, off_t offset, int whence);
ssize_t write(int fd, const void *buffer, size_t size);
ssize_t writev(int fd, const Iovec *vector, int count);
int fstat(int fd, Stat *info);
int stat(const char *path, Stat *info);
int lstat(const char *path, Stat *info);
int fstatat(int directory, const char *path, Stat *info, int flags);
ssize_t readlinkat(int directory, const char *path, char *buffer, size_t size);
int access(const char *path, int mode);
int faccessat(int directory, const char *path, int mode, int flags);
ssize_t getdents64(int fd, void *buffer, size_t size);
int fcntl(int fd, int command, long argument);
int statvfs(const char *path, Statvfs *info);
int isatty(int fd);
int dup2(int from, int to);
int close_range(unsigned first, unsigned last, unsigned flags);
// A file in memory alone, named name, of no file system.
int memfd_create(const char *name, unsigned flags);
int getrlimit(int resource, Rlimit *limit);
int fsync(int fd);
// Writes out every file of the file system that holds fd; where the kernel
// has no syncfs (before 2.6.39), every file system's.
int syncfs(int fd);
int fchmod(int fd, mode_t mode);
int mkdirat(int directory, const char *path, mode_t mode);
int unlinkat(int directory, const char *path, int flags);
int renameat(int old_directory, const char *old_path, int new_directory,
             const char *new_path);
int symlinkat(const char *target, int directory, const char *path);
int pipe2(int fds[2], int flags);
// The bytes an unprivileged user may still write on the file system that
// holds path, in 64 bits whatever its size.
int available_space(const char *path, unsigned long long *bytes);
// The columns of the terminal at fd, or 0 where it says none.
unsigned terminal_columns(int fd);
int clock_gettime(int clock, Timespec *time);

// Processes.
int sigaction(int signal, const SignalAction *action, SignalAction *old);
int sigprocmask(int how, const SignalSet *set, SignalSet *old);
// Waits for one of the signals, at most timeout; EAGAIN when it passed.
int sigtimedwait(const SignalSet *set, const Timespec *timeout);
pid_t wait4(pid_t pid, int *status, int options);
int kill(pid_t pid, int signal);
uid_t getuid();
uid_t geteuid();
// Sets the mask of the permission bits files and folders are created
// without; the mask it replaces.
mode_t umask(mode_t mask);
pid_t getpid();
// Holds the name in the abstract namespace of local sockets, which one
// process at a time may hold, until it ends; false with EADDRINUSE where
// another holds it.
bool hold_name(const char *name);
// Connects a local stream socket to path, a name in the abstract namespace
// where abstract, with the connect, each send and each receive bounded by
// seconds. Returns its descriptor, or -1.
int connect_local(const char *path, bool abstract, long seconds);
int execv(const char *path, char *const argv[]);
int execve(const char *path, char *const argv[], char *const envp[]);
pid_t fork();
pid_t setsid();
int chdir(const char *path);
[[noreturn]] void exit(int status);
// Ends the launcher by SIGABRT, as a failed check of its own.
[[noreturn]] void abort();

} // namespace platform
