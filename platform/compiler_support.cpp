// The functions the compilers call by name: the memory functions, which
// they emit for copies and clearing of their own, and the stack
// protector's failure. Linked into the release launcher only. These loops
// must stay loops, never calls to themselves.

#include "platform.h"

#if defined(__GNUC__) && !defined(__clang__)
// GCC would turn these loops into calls to the functions they are.
#pragma GCC optimize("no-tree-loop-distribute-patterns")
#endif

using platform::size_t;

extern "C" {

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
unsigned long __stack_chk_guard;

[[noreturn]] void __stack_chk_fail() {
  static const char message[] = "*** stack smashing detected ***: terminated\n";
  (void)platform::write(platform::STDERR_FILENO, message, sizeof message - 1);
  platform::abort();
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

void *memcpy(void *destination, const void *source, size_t length) {
  auto *to = static_cast<unsigned char *>(destination);
  const auto *from = static_cast<const unsigned char *>(source);
  for (size_t i = 0; i < length; ++i) {
    to[i] = from[i];
  }
  return destination;
}

void *memmove(void *destination, const void *source, size_t length) {
  auto *to = static_cast<unsigned char *>(destination);
  const auto *from = static_cast<const unsigned char *>(source);
  if (to < from) {
    for (size_t i = 0; i < length; ++i) {
      to[i] = from[i];
    }
  } else {
    for (size_t i = length; i > 0; --i) {
      to[i - 1] = from[i - 1];
    }
  }
  return destination;
}

void *memset(void *destination, int byte, size_t length) {
  auto *to = static_cast<unsigned char *>(destination);
  for (size_t i = 0; i < length; ++i) {
    to[i] = static_cast<unsigned char>(byte);
  }
  return destination;
}

int memcmp(const void *left, const void *right, size_t length) {
  return platform::memcmp(left, right, length);
}

int bcmp(const void *left, const void *right, size_t length) {
  return platform::memcmp(left, right, length);
}

} // extern "C"
