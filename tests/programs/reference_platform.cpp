// The platform's path and error-text functions as the C library gives
// them, for the reference build the differential tests compare the
// launcher with: the launcher's own sources over these instead of
// platform/paths.cpp and platform/error_text.cpp.
//
// The C library's headers define errno's names as macros, which would
// meet platform/kernel.h's constants of the same names, so the few
// signatures implemented here are declared as platform/platform.h declares
// them; a mismatch leaves the launcher's calls unresolved at link time.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

extern int errno_value;
[[noreturn]] void buffer_overflow();

long pathconf(const char *name, int which);
char *getcwd(char *buffer, size_t size);
char *realpath_checked(const char *name, char *resolved, size_t resolved_size);
const char *strerror(int error_number);

} // namespace platform

namespace {

// The launcher names the path limit by the platform's number for it.
static_assert(_PC_PATH_MAX == 4, "the platform's number of the path limit");

// Passes a failed call's result on with its error number, as the
// platform leaves it.
template <typename Result> Result with_errno(Result result, bool failed) {
  if (failed) {
    platform::errno_value = errno;
  }
  return result;
}

} // namespace

long platform::pathconf(const char *name, int which) {
  const long limit = ::pathconf(name, which);
  return with_errno(limit, limit < 0);
}

char *platform::getcwd(char *buffer, size_t size) {
  char *directory = ::getcwd(buffer, size);
  return with_errno(directory, directory == nullptr);
}

char *platform::realpath_checked(const char *name, char *resolved,
                                 size_t resolved_size) {
  // The same check as the platform's, so that both builds refuse alike.
  if (resolved_size < PATH_MAX) {
    buffer_overflow();
  }
  char *canonical = ::realpath(name, resolved);
  return with_errno(canonical, canonical == nullptr);
}

const char *platform::strerror(int error_number) {
  return ::strerror(error_number);
}
