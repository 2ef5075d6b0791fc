// x86-64: the system-call instruction, the numbers of the calls the
// launcher makes, the layouts the kernel fills in, and how a process
// starts. Every call here exists in Linux 2.6.32.
#pragma once

#include "../types.h"

namespace platform {
namespace machine {

enum Call : long {
  call_read = 0,
  call_write = 1,
  call_close = 3,
  call_fstat = 5,
  call_lseek = 8,
  call_mmap = 9,
  call_rt_sigaction = 13,
  call_rt_sigprocmask = 14,
  call_ioctl = 16,
  call_pread64 = 17,
  call_writev = 20,
  call_getpid = 39,
  call_socket = 41,
  call_bind = 49,
  call_connect = 42,
  call_setsockopt = 54,
  call_clone = 56,
  call_execve = 59,
  call_exit = 60,
  call_wait4 = 61,
  call_kill = 62,
  call_fcntl = 72,
  call_fsync = 74,
  call_getcwd = 79,
  call_chdir = 80,
  call_fchmod = 91,
  call_umask = 95,
  call_getrlimit = 97,
  call_getuid = 102,
  call_geteuid = 107,
  call_setsid = 112,
  call_rt_sigtimedwait = 128,
  call_statfs = 137,
  call_arch_prctl = 158,
  call_sync = 162,
  call_getdents64 = 217,
  call_clock_gettime = 228,
  call_exit_group = 231,
  call_openat = 257,
  call_mkdirat = 258,
  call_newfstatat = 262,
  call_unlinkat = 263,
  call_renameat = 264,
  call_symlinkat = 266,
  call_readlinkat = 267,
  call_faccessat = 269,
  call_dup3 = 292,
  call_pipe2 = 293,
  call_syncfs = 306,       // Linux 2.6.39; ENOSYS before
  call_memfd_create = 319, // Linux 3.17; ENOSYS before
  call_close_range = 436,  // Linux 5.9; ENOSYS before
};

// The kernel's struct stat for fstat and newfstatat.
struct Stat {
  dev_t st_dev;
  ino_t st_ino;
  unsigned long st_nlink;
  mode_t st_mode;
  uid_t st_uid;
  gid_t st_gid;
  int pad0;
  dev_t st_rdev;
  off_t st_size;
  long st_blksize;
  long st_blocks;
  unsigned long st_times[6];
  long unused[3];
};
static_assert(sizeof(Stat) == 144, "x86-64 struct stat");

// The instruction: the number in rax, the arguments in rdi, rsi, rdx, r10,
// r8 and r9; the result, or -errno, in rax. The kernel clobbers rcx and
// r11.
__attribute__((always_inline)) inline long system_call(long number, long a = 0,
                                                       long b = 0, long c = 0,
                                                       long d = 0, long e = 0,
                                                       long f = 0) {
  long result;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8),
                     "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
}

// The entry point: the kernel leaves argc, argv, the environment and the
// auxiliary vector on the stack. The stack is aligned as a call expects
// it and handed to start().
#define PLATFORM_ENTRY_POINT                                                   \
  ".text\n"                                                                    \
  ".globl _start\n"                                                            \
  ".type _start, @function\n"                                                  \
  "_start:\n"                                                                  \
  "  endbr64\n"                                                                \
  "  xor %ebp, %ebp\n"                                                         \
  "  mov %rsp, %rdi\n"                                                         \
  "  and $-16, %rsp\n"                                                         \
  "  call platform_start\n"                                                    \
  "  hlt\n"                                                                    \
  ".size _start, . - _start\n"

// The oldest kernel the launcher runs on, for its ABI note.
#define PLATFORM_OLDEST_KERNEL "2, 6, 32"

// Shadow stacks: Linux 6.6 and later give one to a program that asks for
// it on a processor that has them; every older kernel refuses the request
// with EINVAL, and the program runs as before. A system-call filter may
// refuse arch_prctl too, or kill the process at it, so the start asks only
// where a shadow stack can be had: the processor reports them (CPUID leaf
// 7, ECX bit 7) and the program's property note asks for them, as every
// object linked into it was built for them.
__attribute__((always_inline)) inline bool processor_has_shadow_stacks() {
  unsigned highest_leaf = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  __asm__("cpuid"
          : "=a"(highest_leaf), "=b"(ebx), "=c"(ecx), "=d"(edx)
          : "a"(0), "c"(0));
  if (highest_leaf < 7) {
    return false;
  }
  unsigned eax = 0;
  __asm__("cpuid"
          : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx)
          : "a"(7), "c"(0));
  constexpr unsigned shadow_stack_bit = 1U << 7;
  return (ecx & shadow_stack_bit) != 0;
}

// The 64-bit ELF program header, as the kernel maps it with the program
// (its address and count in the auxiliary vector).
struct ProgramHeader {
  unsigned type;
  unsigned flags;
  unsigned long offset;
  unsigned long address;
  unsigned long physical_address;
  unsigned long file_size;
  unsigned long memory_size;
  unsigned long alignment;
};
static_assert(sizeof(ProgramHeader) == 56, "ELF64 program header");

// Whether the program's property note, which the link makes from every
// object's, asks for shadow stacks. The program is linked at a fixed
// address (-fno-pie -static), so each segment lies at its own address.
__attribute__((always_inline)) inline bool
program_asks_for_shadow_stacks(const ProgramHeader *headers,
                               unsigned long count) {
  constexpr unsigned property_segment = 0x6474e553;  // PT_GNU_PROPERTY
  constexpr unsigned property_note = 5;              // NT_GNU_PROPERTY_TYPE_0
  constexpr unsigned x86_features = 0xc0000002;      // FEATURE_1_AND
  constexpr unsigned shadow_stack_feature = 1U << 1; // FEATURE_1_SHSTK
  constexpr unsigned long note_header = 16;          // sizes, type, "GNU"
  for (unsigned long i = 0; headers != nullptr && i < count; ++i) {
    if (headers[i].type != property_segment ||
        headers[i].file_size < note_header) {
      continue;
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the segment's address
    const auto *note = reinterpret_cast<const unsigned *>(headers[i].address);
    if (note[2] != property_note) {
      return false;
    }
    // Each property: its type, its size and its data, padded to 8 bytes.
    const unsigned *end = note + headers[i].file_size / 4;
    for (const unsigned *property = note + note_header / 4; property + 3 <= end;
         property += 2 + (property[1] + 7) / 8 * 2) {
      if (property[0] == x86_features && property[1] >= 4) {
        return (property[2] & shadow_stack_feature) != 0;
      }
    }
  }
  return false;
}

// The request, made from the start function, which never returns, so that
// no return address pushed before it is checked against the shadow stack.
// The program headers' address and count are the auxiliary vector's.
__attribute__((always_inline)) inline void
enable_shadow_stack(unsigned long headers, unsigned long count) {
  if (!processor_has_shadow_stacks() ||
      !program_asks_for_shadow_stacks(
          // NOLINTNEXTLINE(performance-no-int-to-ptr): the kernel's answer
          reinterpret_cast<const ProgramHeader *>(headers), count)) {
    return;
  }
  constexpr long shadow_stack_enable = 0x5001;
  constexpr long shadow_stack = 1;
  (void)system_call(call_arch_prctl, shadow_stack_enable, shadow_stack);
}

} // namespace machine
} // namespace platform
