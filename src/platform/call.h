// What the platform's system call wrappers share: the kernel's -errno
// turned into -1 and errno_value, and pointers passed as the calls'
// arguments. Only the platform's sources include it.
#pragma once

#include "platform.h"

namespace platform {

// The kernel returns -4095 to -1 for an error.
inline long checked(long result) {
  if (result < 0 && result > -4096) {
    errno_value = static_cast<int>(-result);
    return -1;
  }
  return result;
}

inline long as_long(const void *pointer) {
  return reinterpret_cast<long>(pointer);
}

} // namespace platform
