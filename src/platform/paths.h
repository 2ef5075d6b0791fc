// The path limit, the working directory and canonical names. A header of
// its own, beside the C library's in a test of the checked realpath.
#pragma once

#include "strings.h"
#include "types.h"

namespace platform {

// The path limit for the name: PATH_MAX for any non-empty name, -1 with
// ENOENT for the empty one.
constexpr int _PC_PATH_MAX = 4; // NOLINT(bugprone-reserved-identifier)
long pathconf(const char *name, int which);
// The working directory, with its links resolved, into size bytes at
// buffer. ERANGE where it does not fit, ENOENT where it has been removed or
// lies outside the process's root.
char *getcwd(char *buffer, size_t size);
// The canonical absolute path of name, into the PATH_MAX bytes at
// resolved: links followed, "." and ".." and repeated '/' removed, no
// trailing '/' but for the root itself.
char *realpath_checked(const char *name, char *resolved, size_t resolved_size);
__attribute__((always_inline)) inline char *realpath(const char *name,
                                                     char *resolved) {
  return realpath_checked(name, resolved, PLATFORM_DESTINATION_SIZE(resolved));
}

} // namespace platform
