// AArch64: the system-call instruction, the numbers of the calls the
// launcher makes, the layouts the kernel fills in, and how a process
// starts. Every call here exists in Linux 3.7, the first kernel for the
// machine.
#pragma once

#include "../types.h"

namespace platform {
namespace machine {

enum Call : long {
  call_getcwd = 17,
  call_dup3 = 24,
  call_fcntl = 25,
  call_ioctl = 29,
  call_mkdirat = 34,
  call_unlinkat = 35,
  call_symlinkat = 36,
  call_renameat = 38,
  call_statfs = 43,
  call_faccessat = 48,
  call_chdir = 49,
  call_fchmod = 52,
  call_openat = 56,
  call_close = 57,
  call_pipe2 = 59,
  call_getdents64 = 61,
  call_lseek = 62,
  call_read = 63,
  call_write = 64,
  call_writev = 66,
  call_pread64 = 67,
  call_readlinkat = 78,
  call_newfstatat = 79,
  call_fstat = 80,
  call_sync = 81,
  call_fsync = 82,
  call_exit = 93,
  call_exit_group = 94,
  call_clock_gettime = 113,
  call_kill = 129,
  call_rt_sigaction = 134,
  call_rt_sigprocmask = 135,
  call_rt_sigtimedwait = 137,
  call_setsid = 157,
  call_umask = 166,
  call_getpid = 172,
  call_getuid = 174,
  call_geteuid = 175,
  call_socket = 198,
  call_bind = 200,
  call_connect = 203,
  call_setsockopt = 208,
  call_clone = 220,
  call_execve = 221,
  call_mmap = 222,
  call_wait4 = 260,
  call_prlimit64 = 261,
  call_syncfs = 267,
  call_memfd_create = 279, // Linux 3.17; ENOSYS before
  call_close_range = 436,  // Linux 5.9; ENOSYS before
};

// The kernel's generic struct stat for fstat and newfstatat.
struct Stat {
  dev_t st_dev;
  ino_t st_ino;
  mode_t st_mode;
  unsigned st_nlink;
  uid_t st_uid;
  gid_t st_gid;
  dev_t st_rdev;
  unsigned long pad1;
  off_t st_size;
  int st_blksize;
  int pad2;
  long st_blocks;
  unsigned long st_times[6];
  unsigned unused[2];
};
static_assert(sizeof(Stat) == 128, "AArch64 struct stat");

// The instruction: the number in x8, the arguments in x0 to x5; the
// result, or -errno, in x0.
__attribute__((always_inline)) inline long system_call(long number, long a = 0,
                                                       long b = 0, long c = 0,
                                                       long d = 0, long e = 0,
                                                       long f = 0) {
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  register long x5 __asm__("x5") = f;
  __asm__ volatile("svc #0"
                   : "+r"(x0)
                   : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                   : "memory");
  return x0;
}

// The entry point: the kernel leaves argc, argv, the environment and the
// auxiliary vector on the stack, which is aligned to 16 bytes; it is
// handed to start(). The landing pad (bti c) is a no-op where branch protection
// is off or missing.
#define PLATFORM_ENTRY_POINT                                                   \
  ".text\n"                                                                    \
  ".globl _start\n"                                                            \
  ".type _start, %function\n"                                                  \
  "_start:\n"                                                                  \
  "  hint #34\n"                                                               \
  "  mov x29, #0\n"                                                            \
  "  mov x30, #0\n"                                                            \
  "  mov x0, sp\n"                                                             \
  "  bl platform_start\n"                                                      \
  "  brk #0\n"                                                                 \
  ".size _start, . - _start\n"

// The oldest kernel the launcher runs on, for its ABI note: the first
// with AArch64.
#define PLATFORM_OLDEST_KERNEL "3, 7, 0"

// Branch targets and pointer authentication need nothing of the program:
// the kernel maps a program marked for them with the protection on.
__attribute__((always_inline)) inline void
enable_shadow_stack(unsigned long /*headers*/, unsigned long /*count*/) {}

} // namespace machine
} // namespace platform
