#include "language.h"

#include "../platform/platform.h"

namespace language {

using namespace platform;

namespace {

// A language as a locale or LANGUAGE names it, without its codeset and
// modifier: "de_AT.UTF-8@euro" is "de_AT".
struct Name {
  const char *start;
  size_t length;
};

Name bare(const char *start, size_t length) {
  size_t bare_length = 0;
  while (bare_length < length && start[bare_length] != '.' &&
         start[bare_length] != '@') {
    ++bare_length;
  }
  return {start, bare_length};
}

// The first of the variables set and not empty, or nullptr.
const char *first_set(const Environment &wanted) {
  const char *const in_order[] = {wanted.lc_all, wanted.lc_messages,
                                  wanted.lang};
  for (const char *value : in_order) {
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return nullptr;
}

bool is_c_locale(const Name &locale) {
  return (locale.length == 1 && locale.start[0] == 'C') ||
         (locale.length == 5 && memcmp(locale.start, "POSIX", 5) == 0);
}

// The catalog named exactly name, or nullptr.
const Catalog *named(const Catalogs &catalogs, const char *name,
                     size_t length) {
  for (size_t i = 0; i < catalogs.catalog_count; ++i) {
    const char *candidate = catalogs.catalogs[i].name;
    if (strlen(candidate) == length && memcmp(candidate, name, length) == 0) {
      return &catalogs.catalogs[i];
    }
  }
  return nullptr;
}

// What name chooses: its catalog, or that of its language without the
// country; english where it is English, which has no catalog but is
// complete; nullptr where no catalog speaks it.
const Catalog english_catalog{"en", nullptr};

const Catalog *for_name(const Catalogs &catalogs, const Name &name) {
  if (name.length == 0) {
    return nullptr;
  }
  const size_t language_length = strcspn(name.start, "_.@");
  const size_t base =
      language_length < name.length ? language_length : name.length;
  if (base == 2 && memcmp(name.start, "en", 2) == 0) {
    return &english_catalog;
  }
  const Catalog *found = named(catalogs, name.start, name.length);
  return found != nullptr ? found : named(catalogs, name.start, base);
}

const Catalog *chosen_once = nullptr;
bool chosen = false;

} // namespace

Environment environment() {
  return {getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG"),
          getenv("LANGUAGE")};
}

const Catalog *choose(const Environment &wanted, const Catalogs &catalogs) {
  const char *locale_value = first_set(wanted);
  if (locale_value == nullptr) {
    return nullptr;
  }
  const Name locale = bare(locale_value, strlen(locale_value));
  if (is_c_locale(locale)) {
    return nullptr;
  }
  const Catalog *found = nullptr;
  for (const char *list = wanted.language != nullptr ? wanted.language : "";
       found == nullptr && *list != '\0';) {
    const size_t length = strcspn(list, ":");
    found = for_name(catalogs, bare(list, length));
    list += length + (list[length] == ':' ? 1 : 0);
  }
  if (found == nullptr) {
    found = for_name(catalogs, locale);
  }
  return found == &english_catalog ? nullptr : found;
}

const char *translated(const char *english) {
  if (!chosen) {
    chosen_once = choose(environment(), program_catalogs);
    chosen = true;
  }
  if (chosen_once == nullptr) {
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
    const size_t digits = strspn(at + 1, "0123456789");
    size_t which = next;
    const char *after = at + 1;
    if (digits > 0 && at[1 + digits] == '$' && at[2 + digits] == 's') {
      which = 0;
      for (size_t i = 0; i < digits; ++i) {
        which = which * 10 + static_cast<size_t>(at[1 + i] - '0');
      }
      which -= 1;
      after = at + digits + 3;
    } else if (at[1] == 's') {
      ++next;
      after = at + 2;
    } else {
      // %% is one %; a % that starts nothing stands as it is.
      add(at, 1);
      at += at[1] == '%' ? 2 : 1;
      continue;
    }
    if (which < value_count) {
      add(values[which], strlen(values[which]));
    }
    at = after;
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
