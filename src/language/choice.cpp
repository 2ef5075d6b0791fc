#include "language.h"

#include "../platform/platform.h"

namespace language {

using namespace platform;

namespace {

// The length of a language's name without its codeset and modifier:
// "de_AT" of "de_AT.UTF-8@euro".
size_t bare_length(const char *name, size_t length) {
  size_t bare = 0;
  while (bare < length && name[bare] != '.' && name[bare] != '@') {
    ++bare;
  }
  return bare;
}

// The first of the variables set and not empty, or nullptr.
const char *locale_of(const Environment &wanted) {
  const char *const in_order[] = {wanted.lc_all, wanted.lc_messages,
                                  wanted.lang};
  for (const char *value : in_order) {
    // The launcher has no standard library to search with.
    // cppcheck-suppress useStlAlgorithm
    if (value != nullptr && *value != '\0') {
      return value;
    }
  }
  return nullptr;
}

bool is_c_locale(const char *locale) {
  const size_t length = bare_length(locale, strlen(locale));
  return (length == 1 && locale[0] == 'C') ||
         (length == 5 && memcmp(locale, "POSIX", 5) == 0);
}

// The catalog named exactly by the length bytes at name, or nullptr.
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

// What English stands for in a choice: complete, though it has no
// catalog, so that a person who names it gets it.
const Catalog english{"en", nullptr};

// The catalog for the language wanted: its own (ll_CC), or that of its
// language (ll); english for English; nullptr where there is none.
const Catalog *for_language(const Catalogs &catalogs, const Language &wanted) {
  const size_t length = bare_length(wanted.name, wanted.length);
  const size_t language_length = strcspn(wanted.name, "_.@:");
  const size_t base = language_length < length ? language_length : length;
  if (base == 2 && memcmp(wanted.name, "en", 2) == 0) {
    return &english;
  }
  const Catalog *own = named(catalogs, wanted.name, length);
  return own != nullptr ? own : named(catalogs, wanted.name, base);
}

} // namespace

const Catalog *catalog_named(const Catalogs &catalogs, const char *name) {
  return named(catalogs, name, strlen(name));
}

Environment environment() {
  return {getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG"),
          getenv("LANGUAGE")};
}

size_t wanted_languages(const Environment &wanted, Language *languages,
                        size_t capacity) {
  const char *locale = locale_of(wanted);
  if (locale == nullptr || is_c_locale(locale)) {
    return 0;
  }
  size_t count = 0;
  for (const char *list = wanted.language != nullptr ? wanted.language : "";
       *list != '\0' && count + 1 < capacity;) {
    const size_t length = strcspn(list, ":");
    if (bare_length(list, length) > 0) {
      languages[count++] = {list, length};
    }
    list += length + (list[length] == ':' ? 1 : 0);
  }
  if (count < capacity) {
    languages[count++] = {locale, strlen(locale)};
  }
  return count;
}

const Catalog *choose(const Environment &wanted, const Catalogs &catalogs) {
  Language languages[max_wanted];
  const size_t count = wanted_languages(wanted, languages, max_wanted);
  for (size_t i = 0; i < count; ++i) {
    const Catalog *found = for_language(catalogs, languages[i]);
    if (found != nullptr) {
      return found == &english ? nullptr : found;
    }
  }
  return nullptr;
}

} // namespace language
