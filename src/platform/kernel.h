// The kernel's numbers and layouts that are the same on both machines:
// error numbers, flags and modes, as Linux defines them. For the launcher's
// own sources only: in a test they would meet the C library's macros of
// the same names.
#pragma once

#include "types.h"

#if defined(__x86_64__)
#include "x86_64/machine.h"
#elif defined(__aarch64__)
#include "aarch64/machine.h"
#else
#error "install.run runs on x86-64 and AArch64 Linux only"
#endif

namespace platform {

// Error numbers.
constexpr int EPERM = 1;
constexpr int ENOENT = 2;
constexpr int EINTR = 4;
constexpr int EIO = 5;
constexpr int ENXIO = 6;
constexpr int ENOEXEC = 8;
constexpr int EAGAIN = 11;
constexpr int ENOMEM = 12;
constexpr int EACCES = 13;
constexpr int EEXIST = 17;
constexpr int EXDEV = 18;
constexpr int ENODEV = 19;
constexpr int ENOTDIR = 20;
constexpr int EISDIR = 21;
constexpr int EINVAL = 22;
constexpr int ETXTBSY = 26;
constexpr int ENOSPC = 28;
constexpr int EROFS = 30;
constexpr int EPIPE = 32;
constexpr int ERANGE = 34;
constexpr int ENAMETOOLONG = 36;
constexpr int ENOSYS = 38;
constexpr int ENOTEMPTY = 39;
constexpr int ELOOP = 40;
constexpr int ENODATA = 61;
constexpr int EADDRINUSE = 98;
constexpr int ENOTCONN = 107;
constexpr int ESTALE = 116;
constexpr int EDQUOT = 122;
constexpr int ENOMEDIUM = 123;

// open() flags.
constexpr int O_RDONLY = 0;
constexpr int O_WRONLY = 01;
constexpr int O_RDWR = 02;
constexpr int O_CREAT = 0100;
constexpr int O_EXCL = 0200;
constexpr int O_NOCTTY = 0400;
constexpr int O_TRUNC = 01000;
constexpr int O_APPEND = 02000;
constexpr int O_NONBLOCK = 04000;
#if defined(__aarch64__)
constexpr int O_DIRECTORY = 040000;
constexpr int O_NOFOLLOW = 0100000;
#else
constexpr int O_DIRECTORY = 0200000;
constexpr int O_NOFOLLOW = 0400000;
#endif
constexpr int O_CLOEXEC = 02000000;
constexpr int O_PATH = 010000000;
constexpr unsigned MFD_CLOEXEC = 1;

constexpr int AT_FDCWD = -100;
constexpr int AT_SYMLINK_NOFOLLOW = 0x100;
constexpr int AT_REMOVEDIR = 0x200;

constexpr int F_OK = 0;
constexpr int X_OK = 1;

constexpr int F_SETFD = 2;
constexpr int F_SETLEASE = 1024;
constexpr int F_RDLCK = 0;
constexpr int F_UNLCK = 2;

constexpr int STDIN_FILENO = 0;
constexpr int STDOUT_FILENO = 1;
constexpr int STDERR_FILENO = 2;

// File types and permission bits.
constexpr mode_t S_IFMT = 0170000;
constexpr mode_t S_IFSOCK = 0140000;
constexpr mode_t S_IFLNK = 0120000;
constexpr mode_t S_IFREG = 0100000;
constexpr mode_t S_IFDIR = 0040000;
constexpr mode_t S_IFIFO = 0010000;
constexpr mode_t S_IXUSR = 0100;
constexpr mode_t S_IXGRP = 0010;
constexpr mode_t S_IXOTH = 0001;
constexpr bool S_ISREG(mode_t mode) { return (mode & S_IFMT) == S_IFREG; }
constexpr bool S_ISDIR(mode_t mode) { return (mode & S_IFMT) == S_IFDIR; }
constexpr bool S_ISLNK(mode_t mode) { return (mode & S_IFMT) == S_IFLNK; }
constexpr bool S_ISFIFO(mode_t mode) { return (mode & S_IFMT) == S_IFIFO; }
constexpr bool S_ISSOCK(mode_t mode) { return (mode & S_IFMT) == S_IFSOCK; }

using Stat = machine::Stat;

// A directory entry as getdents64 returns it.
struct Dirent64 {
  unsigned long d_ino;
  long d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1]; // NUL-terminated, up to d_reclen
};
constexpr size_t dirent_name_offset = 19;

struct Iovec {
  const void *base;
  size_t length;
};

// What statvfs() reports of a file system: its mount flags.
constexpr unsigned long ST_RDONLY = 1;
constexpr unsigned long ST_NOEXEC = 8;
struct Statvfs {
  unsigned long f_flag;
};

// Signals, named apart from the C library's macros for them.
constexpr int io_signal = 29;        // SIGIO
constexpr int hang_up_signal = 1;    // SIGHUP
constexpr int interrupt_signal = 2;  // SIGINT
constexpr int pipe_signal = 13;      // SIGPIPE
constexpr int terminate_signal = 15; // SIGTERM
constexpr int kill_signal = 9;       // SIGKILL
constexpr int abort_signal = 6;      // SIGABRT
constexpr int child_signal = 17;     // SIGCHLD

// A signal's disposition as the kernel keeps it, the same four words on
// both machines: handler, flags, restorer, mask.
struct SignalAction {
  unsigned long words[4];
};
constexpr SignalAction signal_ignored = {{1, 0, 0, 0}}; // SIG_IGN
constexpr SignalAction signal_default = {{0, 0, 0, 0}}; // SIG_DFL

// A set of signals, one bit each, signal 1 the lowest.
using SignalSet = unsigned long;
constexpr SignalSet signal_bit(int signal) { return 1UL << (signal - 1); }
constexpr int block_signals = 0;   // SIG_BLOCK
constexpr int unblock_signals = 1; // SIG_UNBLOCK
constexpr int set_signal_mask = 2; // SIG_SETMASK
struct Timespec {
  long tv_sec;
  long tv_nsec;
};

constexpr int CLOCK_MONOTONIC = 1;

constexpr int RLIMIT_NOFILE = 7;
constexpr unsigned long RLIM_INFINITY = ~0UL;
struct Rlimit {
  unsigned long rlim_cur;
  unsigned long rlim_max;
};

} // namespace platform
