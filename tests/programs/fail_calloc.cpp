// Linked into a test build of the launcher with -Wl,--wrap=platform_calloc,
// so that its allocations come here. FAIL_CALLOC=N makes the N-th one fail
// as an exhausted heap would: a real memory limit could not pick one.
// SMASH_STACK set makes the first one overrun a buffer on its own stack, as
// a fault in the launcher's code would, for the stack protector to stop.

#include "../../src/platform/platform.h"

namespace {

// Zeros past the end of a stack buffer, over the stack protector's canary:
// they match only a guard never set, so only a guard taken from the
// kernel's random bytes stops them.
__attribute__((noinline)) void overrun_own_stack() {
  char buffer[16];
  char *cursor = buffer;
  asm("" : "+r"(cursor)); // the compiler no longer sees the buffer's bound
  for (platform::size_t i = 0; i < sizeof buffer + 16; ++i) {
    cursor[i] = 0;
  }
  asm("" : : "r"(buffer) : "memory");
}

} // namespace

extern "C" void *__real_platform_calloc(platform::size_t count,
                                        platform::size_t size);

extern "C" void *__wrap_platform_calloc(platform::size_t count,
                                        platform::size_t size) {
  if (platform::getenv("SMASH_STACK") != nullptr) {
    overrun_own_stack();
  }
  static long calls = 0;
  ++calls;
  const char *fail_at = platform::getenv("FAIL_CALLOC");
  long wanted = 0;
  for (; fail_at != nullptr && *fail_at >= '0' && *fail_at <= '9'; ++fail_at) {
    wanted = wanted * 10 + (*fail_at - '0');
  }
  if (wanted == calls) {
    platform::errno_value = platform::ENOMEM;
    return nullptr;
  }
  return __real_platform_calloc(count, size);
}
