#include "language.h"

#include "../platform/platform.h"

namespace language {

using namespace platform;

namespace {

const Catalog *chosen_once = nullptr;
bool chosen = false;

} // namespace

const Catalog *spoken() {
  if (!chosen) {
    chosen_once = choose(environment(), program_catalogs);
    chosen = true;
  }
  return chosen_once;
}

void speak(const Catalog *catalog) {
  chosen_once = catalog;
  chosen = true;
}

const char *translated(const char *english) {
  if (spoken() == nullptr) {
    return english;
  }
  for (size_t i = 0; i < program_catalogs.message_count; ++i) {
    if (strcmp(program_catalogs.english[i], english) == 0) {
      const char *text = chosen_once->texts[i];
      return text != nullptr ? text : english;
    }
  }
  return english;
}

namespace {

// The length of the placeholder at at, "%s" or "%N$s", or 0 for none;
// which is the value it stands for: the Nth, or next, the next in turn.
size_t placeholder(const char *at, size_t &next, size_t &which) {
  if (at[1] == 's') {
    which = next++;
    return 2;
  }
  const size_t digits = strspn(at + 1, "0123456789");
  if (digits == 0 || at[1 + digits] != '$' || at[2 + digits] != 's') {
    return 0;
  }
  which = 0;
  for (size_t i = 0; i < digits; ++i) {
    which = which * 10 + static_cast<size_t>(at[1 + i] - '0');
  }
  which -= 1; // %0$s, which names none, wraps past every value
  return digits + 3;
}

} // namespace

bool fill_in(char *text, size_t capacity, const char *format,
             const char *const *values) {
  size_t length = 0;
  size_t next = 0;
  bool whole = true;
  const auto add = [&](const char *bytes, size_t count) {
    if (count >= capacity - length) {
      count = capacity - 1 - length;
      whole = false;
    }
    memcpy(text + length, bytes, count);
    length += count;
  };
  size_t value_count = 0;
  while (values[value_count] != nullptr) {
    ++value_count;
  }
  for (const char *at = format; *at != '\0' && whole;) {
    const size_t plain = strcspn(at, "%");
    add(at, plain);
    at += plain;
    if (*at == '\0' || !whole) {
      break;
    }
    size_t which = 0;
    const size_t taken = placeholder(at, next, which);
    if (taken == 0) {
      // %% is one %; a % that starts nothing stands as it is.
      add(at, 1);
      at += at[1] == '%' ? 2 : 1;
      continue;
    }
    if (which < value_count) {
      add(values[which], strlen(values[which]));
    }
    at += taken;
  }
  text[length] = '\0';
  return whole;
}

bool is_latin1(const char *text) {
  for (const char *at = text; *at != '\0'; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    if (byte >= 0x80 && byte != 0xc2 && byte != 0xc3 && (byte & 0xc0) != 0x80) {
      return false;
    }
  }
  return true;
}

} // namespace language
