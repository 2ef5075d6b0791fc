/*
 * Turns the text of a desktop entry into tables of groups and keys, then answers lookups from
 * those tables by key and locale. Parsing takes one line at a time: read() measures it, checks its
 * bytes, and hands it to the group or key reader, which puts terminators into the buffer itself.
 * The names, locales and values in an Entry therefore point into the caller's bytes, which must
 * outlive it and stay unchanged. Lookups use groups[0] alone, which parsing has made sure is
 * [Desktop Entry]. Values stay raw until string_value() undoes their escapes.
 */
#include "desktop_entry.h"

#include "../platform/strings.h"
#include "../platform/utf8.h"
#include "text.h"

namespace entry {
namespace {

using platform::memcmp;
using platform::strcspn;
using platform::strlen;
using platform::strncmp;

constexpr const char main_group[] = "Desktop Entry";

// Returns false so that a parser can report and give up in one statement.
bool refuse(Problem &problem, size_t line, const char *reason) {
  problem = {line, nullptr, reason};
  return false;
}

bool is_letter(char character) {
  return (character >= 'A' && character <= 'Z') ||
         (character >= 'a' && character <= 'z');
}

bool is_alphanumeric(char character) {
  return is_letter(character) || (character >= '0' && character <= '9');
}

bool is_blank(char character) { return character == ' ' || character == '\t'; }

bool same_text(const char *left, const char *right) {
  // A missing text equals only another missing one, so a key without a locale never matches one
  // that has a locale.
  if (left == nullptr || right == nullptr) {
    return left == right;
  }
  const size_t length = strlen(left);
  // The extra byte takes in the terminator, so "Name" does not match "NameX".
  return strncmp(left, right, length + 1) == 0;
}

// Why the line of length bytes cannot be read, or nullptr: at most
// max_line bytes of UTF-8 without a control but TAB. A CR is named
// apart, since a file with DOS or old Mac line endings is the usual cause.
const char *line_fault(const char *line, size_t length) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(line);
  size_t at = 0;
  while (at < length) {
    const size_t sequence =
        platform::utf8_sequence_length(bytes + at, length - at);
    // Going on with a length of zero would leave the loop at the same byte for ever.
    if (sequence == 0) {
      return "not UTF-8";
    }
    // The texts are later read up to their terminator, so a NUL inside a line would cut a value
    // short unnoticed.
    if (bytes[at] == '\0') {
      return "a NUL byte";
    }
    if (bytes[at] == '\r') {
      return "a CR: lines end in LF alone";
    }
    if (bytes[at] != '\t' && is_control(bytes + at, sequence)) {
      return "a control character";
    }
    at += sequence;
  }
  return nullptr;
}

// The length of the run of characters at text that make a part of a
// locale: letters only for the language, letters and digits else, and '-'
// too in an encoding.
size_t locale_part(const char *text, bool language, bool encoding) {
  size_t length = 0;
  for (;; ++length) {
    const char character = text[length];
    if (!(language
              ? is_letter(character)
              : is_alphanumeric(character) || (encoding && character == '-'))) {
      return length;
    }
  }
}

// Whether the length bytes at text are a locale, lang_COUNTRY.ENCODING@
// MODIFIER, each part but lang optional. The byte after them, the ']'
// that closes the locale, ends every part.
bool is_locale(const char *text, size_t length) {
  const char *const end = text + length;
  size_t part = locale_part(text, true, false);
  if (part == 0) {
    return false;
  }
  text += part;
  const char separators[] = {'_', '.', '@'};
  for (const char separator : separators) {
    if (text < end && *text == separator) {
      part = locale_part(text + 1, false, separator == '.');
      if (part == 0) {
        return false;
      }
      text += 1 + part;
    }
  }
  return text == end;
}

bool group_exists(const Entry &entry, const char *name) {
  for (size_t i = 0; i < entry.group_count; ++i) {
    if (same_text(entry.groups[i].name, name)) {
      return true;
    }
  }
  return false;
}

// A group header, "[name]", the name printable ASCII but for the brackets.
bool read_group(char *line, size_t length, size_t number, Entry &entry,
                Problem &problem) {
  // The shortest header is one character between brackets; "[]" is refused.
  if (length < 3 || line[length - 1] != ']') {
    return refuse(problem, number, "malformed group header");
  }
  for (size_t i = 1; i + 1 < length; ++i) {
    // A byte above 127 fails one of the first two tests whether char is signed or not.
    if (line[i] < ' ' || line[i] > '~' || line[i] == '[' || line[i] == ']') {
      return refuse(problem, number, "malformed group header");
    }
  }
  line[length - 1] = '\0';
  const char *name = line + 1;
  // This is what lets the lookups take groups[0] without comparing its name.
  if (entry.group_count == 0 && !same_text(name, main_group)) {
    return refuse(problem, number, "no [Desktop Entry] group first");
  }
  if (group_exists(entry, name)) {
    return refuse(problem, number, "group given twice");
  }
  if (entry.group_count == max_groups) {
    return refuse(problem, number, "too many groups");
  }
  // Keys are only ever added to the latest group, so a group's keys lie together from the key
  // count at its header.
  entry.groups[entry.group_count++] = {name, entry.key_count, 0, number};
  return true;
}

// A key line, name[locale] = value, the blanks around '=' not the value's.
bool read_key(char *line, size_t length, size_t number, Entry &entry,
              Problem &problem) {
  // Also keeps the index group_count - 1 below from wrapping round.
  if (entry.group_count == 0) {
    return refuse(problem, number, "a key before any group");
  }
  size_t at = 0;
  while (at < length && (is_alphanumeric(line[at]) || line[at] == '-')) {
    ++at;
  }
  const size_t name_end = at;
  if (name_end == 0) {
    return refuse(problem, number, "malformed key");
  }
  const char *locale = nullptr;
  if (at < length && line[at] == '[') {
    size_t close = at + 1;
    while (close < length && line[close] != ']') {
      ++close;
    }
    // Empty brackets fail here too, as a locale needs at least one letter.
    if (close == length || !is_locale(line + at + 1, close - at - 1)) {
      return refuse(problem, number, "malformed locale");
    }
    locale = line + at + 1;
    line[close] = '\0';
    at = close + 1;
  }
  while (at < length && is_blank(line[at])) {
    ++at;
  }
  if (at == length || line[at] != '=') {
    return refuse(problem, number, "malformed key");
  }
  ++at;
  while (at < length && is_blank(line[at])) {
    ++at;
  }
  // The name is ended only now because this byte may be the '=' itself: in "Name=x" it is at 4,
  // and ending the name earlier would have wiped out the '=' looked for above.
  line[name_end] = '\0';
  // This overwrites the newline, which read() has made sure is there. For "Name=" the value starts
  // at this terminator and is empty. Blanks at the end of a line stay in the value.
  line[length] = '\0';
  Group &group = entry.groups[entry.group_count - 1];
  // Only the current group is searched, so another group may use the same key. Name and Name[de]
  // count as different keys.
  for (size_t i = group.first_key; i < entry.key_count; ++i) {
    if (same_text(entry.keys[i].name, line) &&
        same_text(entry.keys[i].locale, locale)) {
      return refuse(problem, number, "key given twice");
    }
  }
  if (entry.key_count == max_keys) {
    return refuse(problem, number, "too many keys");
  }
  entry.keys[entry.key_count++] = {line, locale, line + at, number};
  ++group.key_count;
  return true;
}

bool is_blank_line(const char *line, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (!is_blank(line[i])) {
      return false;
    }
  }
  return true;
}

// A locale's parts that a match compares; an absent one is empty.
struct LocaleParts {
  const char *language;
  size_t language_length;
  const char *country;
  size_t country_length;
  const char *modifier;
  size_t modifier_length;
};

// Splits without copying: the parts point into locale and are told by length. "de_AT.UTF-8@euro"
// gives "de", "AT" and "euro"; the encoding is skipped, so it plays no part in a match.
LocaleParts split_locale(const char *locale) {
  LocaleParts parts{};
  parts.language = locale;
  parts.language_length = strcspn(locale, "_.@");
  const char *at = locale + parts.language_length;
  if (*at == '_') {
    parts.country = ++at;
    parts.country_length = strcspn(at, ".@");
    at += parts.country_length;
  }
  at += strcspn(at, "@");
  if (*at == '@') {
    parts.modifier = ++at;
    parts.modifier_length = strlen(at);
  }
  return parts;
}

bool same_part(const char *left, size_t left_length, const char *right,
               size_t right_length) {
  // Comparing the lengths first keeps memcmp within both parts.
  return left_length == right_length && memcmp(left, right, left_length) == 0;
}

// The length of the line up to its newline, of the left bytes there: no
// further than one byte past the longest line, so that a huge one costs
// no more than a long one.
size_t measure_line(const char *line, size_t left) {
  // A result of max_line + 1 means too long, and a result equal to left means that no newline was
  // found.
  const size_t bound = left < max_line + 1 ? left : max_line + 1;
  size_t length = 0;
  while (length < bound && line[length] != '\n') {
    ++length;
  }
  return length;
}

} // namespace

bool read(char *bytes, size_t length, Entry &entry, Problem &problem) {
  // Only the counts are reset, so table slots beyond them may hold leftovers. After a refusal the
  // tables may be partly filled.
  entry.group_count = 0;
  entry.key_count = 0;
  size_t number = 0;
  size_t start = 0;
  while (start < length) {
    ++number;
    char *line = bytes + start;
    const size_t left = length - start;
    const size_t line_length = measure_line(line, left);
    // Tested before the bytes are, since a line cut at the bound could end inside a UTF-8 sequence
    // and be blamed for the wrong thing.
    if (line_length > max_line) {
      return refuse(problem, number, "line too long");
    }
    if (const char *fault = line_fault(line, line_length)) {
      return refuse(problem, number, fault);
    }
    // The readers need the newline's byte for their terminator; without one they would write past
    // the buffer.
    if (line_length == left) {
      return refuse(problem, number, "no newline at the end");
    }
    start += line_length + 1;
    // A '#' makes a comment only as the first byte; after a blank the line goes to read_key() and
    // is refused as a malformed key.
    if (is_blank_line(line, line_length) || line[0] == '#') {
      continue;
    }
    const bool read_line =
        line[0] == '[' ? read_group(line, line_length, number, entry, problem)
                       : read_key(line, line_length, number, entry, problem);
    if (!read_line) {
      return false;
    }
  }
  if (entry.group_count == 0) {
    return refuse(problem, number + 1, "no [Desktop Entry] group first");
  }
  return true;
}

const char *value(const Entry &entry, const char *key) {
  if (entry.group_count == 0) {
    return nullptr;
  }
  const Group &group = entry.groups[0];
  for (size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
    if (entry.keys[i].locale == nullptr && same_text(entry.keys[i].name, key)) {
      return entry.keys[i].value;
    }
  }
  return nullptr;
}

namespace {

// The value of a key[...] in [Desktop Entry] for the locale, or nullptr
// where none matches it.
const char *value_for_locale(const Entry &entry, const char *key,
                             const char *locale) {
  // Callers must have checked that the entry has a group.
  const LocaleParts wanted = split_locale(locale);
  const Group &group = entry.groups[0];
  // The forms tried in turn: with the country and the modifier, with the
  // country, with the modifier, the language alone.
  struct Form {
    bool with_country;
    bool with_modifier;
  };
  const Form forms[] = {
      {true, true}, {true, false}, {false, true}, {false, false}};
  for (const Form &form : forms) {
    // A form needing a part the wanted locale lacks would only repeat a later one.
    if ((form.with_country && wanted.country == nullptr) ||
        (form.with_modifier && wanted.modifier == nullptr)) {
      continue;
    }
    for (size_t i = group.first_key; i < group.first_key + group.key_count;
         ++i) {
      const Key &candidate = entry.keys[i];
      if (candidate.locale == nullptr || !same_text(candidate.name, key)) {
        continue;
      }
      const LocaleParts given = split_locale(candidate.locale);
      // A part the form leaves out must be absent from the key as well. For "de_AT", Name[de_AT]
      // is tried first, then Name[de]; Name[de_CH] fails both times, its country's length of 2
      // matching neither "AT" in content nor 0.
      if (same_part(given.language, given.language_length, wanted.language,
                    wanted.language_length) &&
          same_part(given.country, given.country_length, wanted.country,
                    form.with_country ? wanted.country_length : 0) &&
          same_part(given.modifier, given.modifier_length, wanted.modifier,
                    form.with_modifier ? wanted.modifier_length : 0)) {
        // Keys that differ only in encoding match alike, and the first in the file wins.
        return candidate.value;
      }
    }
  }
  return nullptr;
}

} // namespace

const char *localized_value(const Entry &entry, const char *key,
                            const char *locale) {
  if (entry.group_count == 0 || locale == nullptr || *locale == '\0') {
    return value(entry, key);
  }
  const char *found = value_for_locale(entry, key, locale);
  return found != nullptr ? found : value(entry, key);
}

const char *value_in_language(const Entry &entry, const char *key,
                              const language::Environment &wanted) {
  language::Language languages[language::max_wanted];
  const size_t count =
      language::wanted_languages(wanted, languages, language::max_wanted);
  for (size_t i = 0; i < count && entry.group_count > 0; ++i) {
    char locale[64];
    // Leaves a byte for the terminator, so names of up to 63 bytes are tried and longer ones
    // passed over.
    if (languages[i].length >= sizeof locale) {
      continue;
    }
    platform::memcpy(locale, languages[i].name, languages[i].length);
    locale[languages[i].length] = '\0';
    // Calling localized_value() here would fall back to the plain key at the first language and
    // hide a translation for a later one.
    const char *found = value_for_locale(entry, key, locale);
    if (found != nullptr) {
      return found;
    }
  }
  return value(entry, key);
}

bool string_value(const char *raw, char *out, size_t out_size) {
  // Not even the terminator would fit.
  if (out_size == 0) {
    return false;
  }
  size_t length = 0;
  for (const char *at = raw; *at != '\0'; ++at) {
    char character = *at;
    if (character == '\\') {
      // A backslash at the very end meets the terminator here and is refused, before the loop
      // could step past it.
      switch (*++at) {
      case 's':
        character = ' ';
        break;
      case 'n':
        character = '\n';
        break;
      case 't':
        character = '\t';
        break;
      case 'r':
        character = '\r';
        break;
      case '\\':
        character = '\\';
        break;
      default:
        return false;
      }
    }
    // Keeps one byte for the terminator: an out_size of 4 holds three characters. A longer text is
    // refused, not shortened, and out is then left without a terminator.
    if (length + 1 >= out_size) {
      return false;
    }
    out[length++] = character;
  }
  out[length] = '\0';
  return true;
}

} // namespace entry
