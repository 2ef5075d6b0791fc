// The string and memory functions the launcher uses, with the semantics of
// the C library's functions of the same names. The copies into a buffer
// are checked: where the compiler knows the size of the buffer written to,
// a bound or a length past it ends the launcher with a message before
// anything is written, as a fortified C library's copies do.
#pragma once

#include "types.h"

namespace platform {

size_t strlen(const char *text);
size_t strnlen(const char *text, size_t bound);
const char *strrchr(const char *text, int character);
char *strrchr(char *text, int character);
size_t strspn(const char *text, const char *accepted);
size_t strcspn(const char *text, const char *rejected);
int strcmp(const char *left, const char *right);
int strncmp(const char *left, const char *right, size_t length);
// Compares ASCII letters without their case.
int strncasecmp(const char *left, const char *right, size_t length);
int memcmp(const void *left, const void *right, size_t length);

// Whether character is one of set's, its NUL not among them.
inline bool is_in(char character, const char *set) {
  for (; *set != '\0'; ++set) {
    if (*set == character) {
      return true;
    }
  }
  return false;
}

// Writes value in decimal, terminated, into the size bytes at text; a
// number that does not fit is cut. Returns the digits' length.
size_t format_decimal(long value, char *text, size_t size);

// Ends the launcher at once for a copy past its buffer.
[[noreturn]] void buffer_overflow();

// The copies themselves, given the destination's size (or the largest
// size_t where it is not known).
void *memcpy_checked(void *destination, const void *source, size_t length,
                     size_t destination_size);
void *memmove_checked(void *destination, const void *source, size_t length,
                      size_t destination_size);
void *memset_checked(void *destination, int byte, size_t length,
                     size_t destination_size);
char *stpncpy_checked(char *destination, const char *source, size_t bound,
                      size_t destination_size);
char *strncpy_checked(char *destination, const char *source, size_t bound,
                      size_t destination_size);

// The size the compiler knows of the object destination points into, from
// there to its end, or the largest size_t.
#if __has_builtin(__builtin_dynamic_object_size)
#define PLATFORM_DESTINATION_SIZE(destination)                                 \
  __builtin_dynamic_object_size(destination, 1)
#else
#define PLATFORM_DESTINATION_SIZE(destination)                                 \
  __builtin_object_size(destination, 1)
#endif

// Copies length bytes.
__attribute__((always_inline)) inline void *
memcpy(void *destination, const void *source, size_t length) {
  return memcpy_checked(destination, source, length,
                        PLATFORM_DESTINATION_SIZE(destination));
}
// The same, where the two may overlap.
__attribute__((always_inline)) inline void *
memmove(void *destination, const void *source, size_t length) {
  return memmove_checked(destination, source, length,
                         PLATFORM_DESTINATION_SIZE(destination));
}
__attribute__((always_inline)) inline void *memset(void *destination, int byte,
                                                   size_t length) {
  return memset_checked(destination, byte, length,
                        PLATFORM_DESTINATION_SIZE(destination));
}
// Copies source up to its NUL and fills the rest of bound with NUL bytes;
// returns the address of the copied NUL, or destination + bound when none
// fitted.
__attribute__((always_inline)) inline char *
stpncpy(char *destination, const char *source, size_t bound) {
  return stpncpy_checked(destination, source, bound,
                         PLATFORM_DESTINATION_SIZE(destination));
}
// The same, returning destination.
__attribute__((always_inline)) inline char *
strncpy(char *destination, const char *source, size_t bound) {
  return strncpy_checked(destination, source, bound,
                         PLATFORM_DESTINATION_SIZE(destination));
}

} // namespace platform
