#include "strings.h"

#include "platform.h"

namespace platform {

size_t strlen(const char *text) {
  size_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  return length;
}

size_t strnlen(const char *text, size_t bound) {
  size_t length = 0;
  // The bound is tested before the byte is read, so text needs no NUL within its first bound
  // bytes.
  while (length < bound && text[length] != '\0') {
    ++length;
  }
  return length;
}

const char *strrchr(const char *text, int character) {
  const char *last = nullptr;
  for (;; ++text) {
    // Matching comes before the test for the end, so a search for '\0' finds the terminator
    // itself.
    if (*text == static_cast<char>(character)) {
      last = text;
    }
    if (*text == '\0') {
      return last;
    }
  }
}

char *strrchr(char *text, int character) {
  return const_cast<char *>(
      strrchr(static_cast<const char *>(text), character));
}

namespace {

// Bytes from 0x80 up pass unchanged, so accented UTF-8 letters match only in the same case.
unsigned char lower(unsigned char character) {
  return character >= 'A' && character <= 'Z'
             ? static_cast<unsigned char>(character - 'A' + 'a')
             : character;
}

} // namespace

size_t strspn(const char *text, const char *accepted) {
  size_t length = 0;
  while (text[length] != '\0' && is_in(text[length], accepted)) {
    ++length;
  }
  return length;
}

size_t strcspn(const char *text, const char *rejected) {
  size_t length = 0;
  while (text[length] != '\0' && !is_in(text[length], rejected)) {
    ++length;
  }
  return length;
}

int strcmp(const char *left, const char *right) {
  for (;; ++left, ++right) {
    const auto a = static_cast<unsigned char>(*left);
    const auto b = static_cast<unsigned char>(*right);
    if (a != b || a == '\0') {
      return a < b ? -1 : a > b ? 1 : 0;
    }
  }
}

int strncmp(const char *left, const char *right, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // Unsigned bytes keep the order the same whether char is signed or not: 0xc3 against 'z' gives
    // 195 - 122 = 73.
    const auto l = static_cast<unsigned char>(left[i]);
    const auto r = static_cast<unsigned char>(right[i]);
    // Two equal NULs end the loop with 0, so nothing after the terminators is read.
    if (l != r || l == '\0') {
      return l - r;
    }
  }
  return 0;
}

int strncasecmp(const char *left, const char *right, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned char l = lower(static_cast<unsigned char>(left[i]));
    const unsigned char r = lower(static_cast<unsigned char>(right[i]));
    if (l != r || l == '\0') {
      return l - r;
    }
  }
  return 0;
}

int memcmp(const void *left, const void *right, size_t length) {
  const auto *l = static_cast<const unsigned char *>(left);
  const auto *r = static_cast<const unsigned char *>(right);
  for (size_t i = 0; i < length; ++i) {
    if (l[i] != r[i]) {
      return l[i] - r[i];
    }
  }
  return 0;
}

size_t format_decimal(long value, char *text, size_t size) {
  // A 64-bit long needs at most 19 digits and a sign.
  char digits[24];
  size_t count = 0;
  // Negated digit by digit, so that the most negative long has its digits.
  const bool negative = value < 0;
  // The body runs once even for 0, which gives "0" and not an empty text.
  do {
    const long digit = value % 10;
    digits[count++] = static_cast<char>('0' + (negative ? -digit : digit));
    value /= 10;
  } while (value != 0);
  if (negative) {
    digits[count++] = '-';
  }
  size_t length = 0;
  // Digits were stored lowest first and are copied back in reverse: -120 is held as "021-". With
  // size 3 only "-1" and the NUL fit, and 2 is returned.
  while (count > 0 && length + 1 < size) {
    text[length++] = digits[--count];
  }
  if (size > 0) {
    text[length] = '\0';
  }
  return length;
}

void buffer_overflow() {
  static const char message[] =
      "*** buffer overflow detected ***: terminated\n";
  (void)write(STDERR_FILENO, message, sizeof message - 1);
  abort();
}

void *memcpy_checked(void *destination, const void *source, size_t length,
                     size_t destination_size) {
  // An unknown size arrives as the largest size_t, so this test is then false for every length.
  if (length > destination_size) {
    buffer_overflow();
  }
  // The compilers' own memcpy: the C library's in a test build, the
  // platform's word-by-word one in the release.
  return __builtin_memcpy(destination, source, length);
}

void *memmove_checked(void *destination, const void *source, size_t length,
                      size_t destination_size) {
  if (length > destination_size) {
    buffer_overflow();
  }
  return __builtin_memmove(destination, source, length);
}

void *memset_checked(void *destination, int byte, size_t length,
                     size_t destination_size) {
  if (length > destination_size) {
    buffer_overflow();
  }
  return __builtin_memset(destination, byte, length);
}

char *stpncpy_checked(char *destination, const char *source, size_t bound,
                      size_t destination_size) {
  // The bound is tested, not the source's length, because the fill reaches the whole bound: "ab"
  // with bound 8 into 4 bytes ends the process.
  if (bound > destination_size) {
    buffer_overflow();
  }
  size_t copied = 0;
  while (copied < bound && source[copied] != '\0') {
    destination[copied] = source[copied];
    ++copied;
  }
  // For "ab" with bound 4, end is destination + 2 and two NULs follow. A source of bound bytes or
  // more leaves the result without a NUL.
  char *end = destination + copied;
  (void)__builtin_memset(end, 0, bound - copied);
  return end;
}

char *strncpy_checked(char *destination, const char *source, size_t bound,
                      size_t destination_size) {
  (void)stpncpy_checked(destination, source, bound, destination_size);
  return destination;
}

} // namespace platform
