// A string built in a buffer of fixed size: paths, log lines and the words
// a person reads. One that would not fit is marked cut, and whoever needs
// it whole checks that before using it.
#pragma once

#include "../language/language.h"
#include "../platform/platform.h"

namespace setup {

using platform::size_t;

template <size_t capacity> struct Bounded {
  char text[capacity];
  size_t length;
  bool cut;
};

using Path = Bounded<platform::PATH_MAX>;

template <size_t capacity> void clear(Bounded<capacity> &string) {
  string.length = 0;
  string.cut = false;
  string.text[0] = '\0';
}

template <size_t capacity>
void append(Bounded<capacity> &string, const char *bytes, size_t length) {
  if (string.cut || length >= capacity - string.length) {
    string.cut = true;
    return;
  }
  platform::memcpy(string.text + string.length, bytes, length);
  string.length += length;
  string.text[string.length] = '\0';
}

template <size_t capacity>
void append(Bounded<capacity> &string, const char *text) {
  append(string, text, platform::strlen(text));
}

template <size_t capacity>
void append_number(Bounded<capacity> &string, unsigned long long number) {
  char digits[24];
  size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  append(string, digits + sizeof digits - count, count);
}

// Sets string to the pieces, ended by nullptr, one after the other.
template <size_t capacity>
void join(Bounded<capacity> &string, const char *const *pieces) {
  clear(string);
  for (; *pieces != nullptr; ++pieces) {
    append(string, *pieces);
  }
}

// Sets string to message in the person's language (or, in_english, as it
// is), each %s in it given by values (ended by nullptr), which are shown as
// they stand.
template <size_t capacity>
const char *say(Bounded<capacity> &string, const char *message,
                const char *const *values, bool in_english = false) {
  string.cut = !language::fill_in(
      string.text, capacity,
      in_english ? message : language::translated(message), values);
  string.length = platform::strlen(string.text);
  return string.text;
}

} // namespace setup
