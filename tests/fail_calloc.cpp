// Linked into a test build of the launcher with -Wl,--wrap=platform_calloc,
// so that its allocations come here. FAIL_CALLOC=N makes the N-th one fail
// as an exhausted heap would: a real memory limit could not pick one.

#include "../src/platform/platform.h"

extern "C" void *__real_platform_calloc(platform::size_t count,
                                        platform::size_t size);

extern "C" void *__wrap_platform_calloc(platform::size_t count,
                                        platform::size_t size) {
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
