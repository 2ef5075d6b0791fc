#include "text_form.h"

#include "../platform/platform.h"
#include "../report/shown_line.h"

namespace dialog {

using namespace platform;

void append_raw(Text &text, const char *bytes, size_t length) {
  if (text.full || length >= text_capacity - text.length) {
    text.full = true; // what does not fit is left out, from there on
    return;
  }
  memcpy(text.bytes + text.length, bytes, length);
  text.length += length;
}

void append_text(Text &text, const char *own) {
  append_raw(text, own, strlen(own));
}

const char *finish(Text &text) {
  while (text.full && text.length > 0 &&
         static_cast<unsigned char>(text.bytes[text.length - 1]) >= 0x80) {
    --text.length;
  }
  text.bytes[text.length] = '\0';
  return text.bytes;
}

namespace {
// The bytes a shell takes as they stand in a word.
constexpr const char *shell_safe = "abcdefghijklmnopqrstuvwxyz"
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789/._-+,:@%=";
} // namespace

void add_quoted(Text &text, const char *prefix, const char *word) {
  static report::Line escaped;
  report::begin(escaped);
  report::add_shown(escaped, word);
  const size_t length = strlen(word);
  const bool exact =
      escaped.length == length && memcmp(escaped.text, word, length) == 0;
  if (strspn(word, shell_safe) == length) {
    append_text(text, prefix);
    append_text(text, word);
    return;
  }
  append_text(text, exact ? "'" : "$'");
  append_text(text, prefix);
  const char *bytes = exact ? word : escaped.text;
  const size_t count = exact ? length : escaped.length;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\'') {
      append_text(text, exact ? "'\\''" : "\\'");
    } else {
      append_raw(text, bytes + i, 1);
    }
  }
  append_text(text, "'");
}

namespace {

// What a byte becomes in rich text, or nullptr where it stays as it is.
const char *markup_form(char byte) {
  switch (byte) {
  case '&':
    return "&amp;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  case '\\':
    return "\\\\";
  case '\n':
    return "<br>";
  default:
    return nullptr;
  }
}

// The bytes of the UTF-8 character whose first byte is lead; the text is
// valid UTF-8, its outside bytes escaped.
size_t character_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
}

// The character at bytes, of length bytes, as the program is given it:
// for Latin-1, a character of it as its one byte and any other as the
// escapes of its bytes, as the hint line writes outside bytes.
void add_character(Text &text, const char *bytes, size_t length,
                   const Form &form) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (form.latin1 && length == 2 && lead <= 0xc3) {
    const auto byte =
        static_cast<char>(((lead & 0x3U) << 6) | (bytes[1] & 0x3f));
    append_raw(text, &byte, 1);
  } else if (form.latin1 && length > 1) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xf]};
      append_raw(text, escaped, sizeof escaped);
    }
  } else {
    const char *markup =
        form.markup == Markup::plain ? nullptr : markup_form(bytes[0]);
    if (markup != nullptr) {
      append_text(text, markup);
    } else {
      append_raw(text, bytes, length);
    }
  }
}

// The bytes at source that a line is never broken inside: an escape the
// window writes a byte with (\xHH, \\, or a shell's \'), or else one
// character.
size_t piece_length(const char *source) {
  if (source[0] == '\\' && source[1] == 'x' && source[2] != '\0' &&
      source[3] != '\0') {
    return 4;
  }
  return source[0] == '\\' && source[1] != '\0'
             ? 2
             : character_length(static_cast<unsigned char>(source[0]));
}

// Whether the character of length bytes at bytes is one that a desktop's
// fonts draw twice as wide as a letter: the ideographs, kana, hangul and
// full-width forms of Chinese, Japanese and Korean text.
bool is_wide(const unsigned char *bytes, size_t length) {
  if (length == 4) {
    return true; // the ideographs beyond U+FFFF, and emoji
  }
  if (length != 3) {
    return false;
  }
  const unsigned code =
      (bytes[0] & 0x0fU) << 12 | (bytes[1] & 0x3fU) << 6 | (bytes[2] & 0x3fU);
  const struct {
    unsigned first, last;
  } wide[] = {{0x1100, 0x115f}, {0x2e80, 0x303e}, {0x3041, 0x33ff},
              {0x3400, 0x4dbf}, {0x4e00, 0x9fff}, {0xa000, 0xa4cf},
              {0xac00, 0xd7a3}, {0xf900, 0xfaff}, {0xfe30, 0xfe4f},
              {0xff00, 0xff60}, {0xffe0, 0xffe6}};
  // The launcher has no standard library to search with.
  // NOLINTNEXTLINE(readability-use-anyofallof)
  for (const auto &range : wide) {
    // cppcheck-suppress useStlAlgorithm
    if (code >= range.first && code <= range.last) {
      return true;
    }
  }
  return false;
}

// The columns the piece at source, of length bytes, takes in the
// program's form: an escape one a byte, a character one and a wide one
// two, but for Latin-1 one outside it, which takes the escapes of its
// bytes.
size_t piece_columns(const char *source, size_t length, const Form &form) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(source);
  if (bytes[0] == '\\') {
    return length;
  }
  if (form.latin1 && bytes[0] >= 0xc4) {
    return 4 * length;
  }
  return is_wide(bytes, length) ? 2 : 1;
}

// The columns of the word at source, up to a blank or the line's end.
size_t word_width(const char *source, const Form &form) {
  size_t width = 0;
  for (size_t at = 0;
       source[at] != '\0' && source[at] != ' ' && source[at] != '\n';) {
    const size_t length = piece_length(source + at);
    width += piece_columns(source + at, length, form);
    at += length;
  }
  return width;
}

// Adds the piece at source, of length bytes, in the program's form; an
// escape's bytes are ASCII, added one at a time.
void add_piece(Text &text, const char *source, size_t length,
               const Form &form) {
  if (source[0] != '\\') {
    add_character(text, source, length, form);
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    add_character(text, source + i, 1, form);
  }
}

} // namespace

void add_in_form(Text &text, const char *source, const Form &form) {
  const Form newline_form = {form.markup, 0, false, false};
  size_t column = 0; // on the line
  size_t run = 0;    // of the word
  for (size_t at = 0; source[at] != '\0';) {
    const char *here = source + at;
    const size_t length = piece_length(here);
    const size_t width = piece_columns(here, length, form);
    const bool blank = here[0] == ' ';
    const bool word_starts = form.lines && run == 0 && !blank && column > 0;
    if (here[0] == '\n' ||
        (word_starts && column + word_width(here, form) > form.columns) ||
        (!blank && run > 0 && run + width > form.columns)) {
      add_character(text, "\n", 1, newline_form);
      column = run = 0;
    }
    if (here[0] == '\n') {
      ++at;
      continue;
    }
    add_piece(text, here, length, form);
    column += width;
    run = blank ? 0 : run + width;
    at += length;
    if (form.lines && blank && column >= form.columns) {
      add_character(text, "\n", 1, newline_form);
      column = 0;
    }
  }
}

void add_unbroken(Text &text, const char *line, const Form &form) {
  add_in_form(text, line, {form.markup, ~size_t{0}, false, form.latin1});
}

const char *program_text(Text &text, const char *prefix, const char *source,
                         const Form &form, const char *suffix) {
  clear(text);
  append_text(text, prefix);
  add_in_form(text, source, form);
  append_text(text, suffix);
  return finish(text);
}

} // namespace dialog
