// Linked into a test build of the launcher with -Wl,--wrap=calloc, so that
// calloc calls come here. FAIL_CALLOC=N makes the N-th call after the C
// library's start-up fail as an exhausted heap would: a real memory limit
// cannot reach the launcher's calls, since the start-up fails first.

#include <cerrno>
#include <cstdlib>

extern "C" void *__real_calloc(size_t count, size_t size);

namespace {

// Constructors run once the C library's own start-up, which allocates too,
// is done; only calls after that are counted. Volatile, so that the
// compiler cannot fold the constructor into a static initial value.
volatile bool started = false;
__attribute__((constructor)) void mark_started() { started = true; }

} // namespace

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  static int calls = 0;
  if (started) {
    ++calls;
    const char *fail_at = getenv("FAIL_CALLOC");
    if (fail_at != nullptr && atoi(fail_at) == calls) {
      errno = ENOMEM;
      return nullptr;
    }
  }
  return __real_calloc(count, size);
}
