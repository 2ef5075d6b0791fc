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

namespace {

constexpr size_t word_size = sizeof(unsigned long);

bool is_word_aligned(const void *address) {
  return (reinterpret_cast<unsigned long>(address) & (word_size - 1)) == 0;
}

} // namespace

extern "C" {

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
unsigned long __stack_chk_guard;

[[noreturn]] void __stack_chk_fail() {
  static const char message[] = "*** stack smashing detected ***: terminated\n";
  (void)platform::write(platform::STDERR_FILENO, message, sizeof message - 1);
  platform::abort();
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

// Word by word where the destination allows: the path buffers' padding
// and copies are thousands of bytes at each start.
void *memcpy(void *destination, const void *source, size_t length) {
  auto *to = static_cast<unsigned char *>(destination);
  const auto *from = static_cast<const unsigned char *>(source);
  for (; length > 0 && !is_word_aligned(to); --length) {
    *to++ = *from++;
  }
  for (; length >= word_size; length -= word_size) {
    __builtin_memcpy(to, from, word_size);
    to += word_size;
    from += word_size;
  }
  for (; length > 0; --length) {
    *to++ = *from++;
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
  const auto value = static_cast<unsigned char>(byte);
  for (; length > 0 && !is_word_aligned(to); --length) {
    *to++ = value;
  }
  const unsigned long word = value * 0x0101010101010101UL;
  for (; length >= word_size; length -= word_size) {
    __builtin_memcpy(to, &word, word_size);
    to += word_size;
  }
  for (; length > 0; --length) {
    *to++ = value;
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
