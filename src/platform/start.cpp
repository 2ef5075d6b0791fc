// How the launcher starts with nothing beneath it: the entry point the
// kernel jumps to, the stack protector's guard, the environment, memory,
// and the functions the compilers call by name. Linked into the release
// launcher only; a test build over the C library takes these from it.

#include "platform.h"

// The program's main, called by its symbol's name: C++ lets no program call
// main itself.
extern "C" int program_main(int argc, char *argv[]) __asm__("main");
// Where the compilers read the stack protector's guard, on both machines
// (-mstack-protector-guard=global): no thread pointer is set, so the start
// makes no call that a system-call filter could refuse.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" unsigned long __stack_chk_guard;

namespace platform {
namespace {

// The path buffers come from an arena in the zero-filled memory the
// kernel maps with the program, next to what the start sets: no system
// call, and the start's first write brings in the page the first buffer
// begins on, so that the two buffers and this state take three pages.
constexpr size_t arena_alignment = 16;
struct {
  char **environment;
  size_t arena_used;
  alignas(arena_alignment) char arena[2 * 4096 + 64];
} process;

// The auxiliary vector's entries: where the program's headers lie and how
// many there are, whether the program was started with more privileges
// than its caller had, and 16 random bytes.
constexpr unsigned long AT_NULL = 0;
constexpr unsigned long AT_PHDR = 3;
constexpr unsigned long AT_PHNUM = 5;
constexpr unsigned long AT_SECURE = 23;
constexpr unsigned long AT_RANDOM = 25;

// The variables the C library's secure mode removes, each ended by a NUL.
// A program started with more privileges than its caller (set-user-ID,
// set-group-ID, file capabilities: the kernel's AT_SECURE) hands those on
// to whatever it starts, and these name libraries to load, files to read
// and where to write: the C library leaves them out, and so does the
// launcher, before its exec and its window.
constexpr char unsafe_variables[] = "GCONV_PATH\0"
                                    "GETCONF_DIR\0"
                                    "GLIBC_TUNABLES\0"
                                    "HOSTALIASES\0"
                                    "LD_AUDIT\0"
                                    "LD_DEBUG\0"
                                    "LD_DEBUG_OUTPUT\0"
                                    "LD_DYNAMIC_WEAK\0"
                                    "LD_HWCAP_MASK\0"
                                    "LD_LIBRARY_PATH\0"
                                    "LD_ORIGIN_PATH\0"
                                    "LD_PRELOAD\0"
                                    "LD_PROFILE\0"
                                    "LD_SHOW_AUXV\0"
                                    "LD_USE_LOAD_BIAS\0"
                                    "LOCALDOMAIN\0"
                                    "LOCPATH\0"
                                    "MALLOC_CHECK_\0"
                                    "MALLOC_TRACE\0"
                                    "NIS_PATH\0"
                                    "NLSPATH\0"
                                    "RESOLV_HOST_CONF\0"
                                    "RES_OPTIONS\0"
                                    "TMPDIR\0"
                                    "TZDIR\0";

// Whether the entry, NAME=VALUE, sets one of the unsafe variables.
bool is_unsafe(const char *entry) {
  for (const char *name = unsafe_variables; *name != '\0'; ++name) {
    const char *at = entry;
    for (; *name != '\0' && *name == *at; ++name) {
      ++at;
    }
    if (*name == '\0' && *at == '=') {
      return true;
    }
    while (*name != '\0') { // on to the next name
      ++name;
    }
  }
  return false;
}

// Leaves the unsafe variables out of the environment, keeping the others
// in order, moved up against its null, so that the auxiliary vector still
// follows it. Cold: a start with its caller's privileges, the usual one,
// never runs it.
__attribute__((cold, noinline)) void leave_out_unsafe_variables() {
  char **end = process.environment;
  while (*end != nullptr) {
    ++end;
  }
  char **kept = end;
  for (char **entry = end; entry != process.environment;) {
    --entry;
    if (!is_unsafe(*entry)) {
      *--kept = *entry;
    }
  }
  process.environment = kept;
}

constexpr long PROT_READ = 1;
constexpr long PROT_WRITE = 2;
constexpr long MAP_PRIVATE = 2;
constexpr long MAP_ANONYMOUS = 0x20;

} // namespace

char **environment() { return process.environment; }

// The auxiliary vector follows the environment's null on the stack as the
// kernel left it, so it is found from there when asked, by the start too
// (for the guard's random bytes and AT_SECURE): nothing more is stored for
// it.
unsigned long auxiliary_value(unsigned long type) {
  char **entry = process.environment;
  while (*entry != nullptr) {
    ++entry;
  }
  for (const auto *auxiliary =
           reinterpret_cast<const unsigned long *>(entry + 1);
       auxiliary[0] != AT_NULL; auxiliary += 2) {
    if (auxiliary[0] == type) {
      return auxiliary[1];
    }
  }
  return 0;
}

void *calloc(size_t count, size_t size) {
  if (size != 0 && count > ~size_t{0} / size) {
    errno_value = ENOMEM;
    return nullptr;
  }
  // A request for nothing still gets memory, as a unique pointer.
  const size_t bytes = count * size == 0 ? 1 : count * size;
  const size_t rounded = (bytes + arena_alignment - 1) & ~(arena_alignment - 1);
  if (rounded >= bytes &&
      rounded <= sizeof process.arena - process.arena_used) {
    char *memory = process.arena + process.arena_used;
    process.arena_used += rounded;
    return memory;
  }
  // Anonymous pages are zero-filled too.
  const long address = machine::system_call(
      machine::call_mmap, 0, static_cast<long>(bytes), PROT_READ | PROT_WRITE,
      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (address < 0 && address > -4096) {
    errno_value = static_cast<int>(-address);
    return nullptr;
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the kernel's answer
  return reinterpret_cast<void *>(address);
}

} // namespace platform

using namespace platform;

// Called by the entry point with the stack as the kernel left it: argc,
// the arguments and a null, the environment and a null, then the
// auxiliary vector. It never returns, and sets the stack protector's guard,
// so it is not protected itself.
extern "C" [[noreturn]] __attribute__((no_stack_protector, used)) void
platform_start(long *stack) {
  const auto argc = static_cast<int>(stack[0]);
  char **argv = reinterpret_cast<char **>(stack + 1);
  process.environment = argv + argc + 1;
  // The kernel gives the bytes' address as a number.
  // NOLINTBEGIN(performance-no-int-to-ptr)
  const auto *random =
      reinterpret_cast<const void *>(auxiliary_value(AT_RANDOM));
  // NOLINTEND(performance-no-int-to-ptr)
  unsigned long guard = 0;
  if (random != nullptr) {
    // A word's copy the compilers make inline: nothing that could itself
    // be protected runs before the guard is in place.
    __builtin_memcpy(&guard, random, sizeof guard);
  }
  // The guard's lowest byte is zero, so that a string copy cannot read or
  // write past it.
  guard &= ~0xffUL;
  __stack_chk_guard = guard;
  machine::enable_shadow_stack(auxiliary_value(AT_PHDR),
                               auxiliary_value(AT_PHNUM));
  if (auxiliary_value(AT_SECURE) != 0) {
    leave_out_unsafe_variables();
  }
  exit(program_main(argc, argv));
}

asm(PLATFORM_ENTRY_POINT);

// The ABI note, which tells loaders and `file` the oldest kernel the
// launcher runs on: OS 0 (Linux) and the kernel's version.
asm(".pushsection .note.ABI-tag, \"a\", %note\n"
    ".balign 4\n"
    ".long 4, 16, 1\n"
    ".asciz \"GNU\"\n"
    ".long 0, " PLATFORM_OLDEST_KERNEL "\n"
    ".popsection\n");
