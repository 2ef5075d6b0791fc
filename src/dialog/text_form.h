// Text as a dialog program is given it: built in a fixed buffer, broken into
// lines that fit a window, written as the program's markup or character set
// needs, and a shell word quoted so that it can be typed or pasted back.
#pragma once

#include "../platform/types.h"

namespace dialog {

using platform::size_t;

// A text below the largest argument the kernel passes on.
constexpr size_t text_capacity = size_t{96} * 1024;

struct Text {
  char bytes[text_capacity];
  size_t length;
  bool full;
};

// Empties the text.
inline void clear(Text &text) {
  text.length = 0;
  text.full = false;
}
void append_raw(Text &text, const char *bytes, size_t length);
void append_text(Text &text, const char *own);
// The text as a terminated string. A text cut short ends before its last
// character that is not ASCII, so that no character is left in part.
const char *finish(Text &text);

// Adds prefix and word as one shell word: as they stand where every byte is
// safe; in single quotes where the word shows exactly; otherwise in $'...',
// with the escapes the window shows the word with, which bash, zsh and ksh
// read back as the bytes they stand for.
void add_quoted(Text &text, const char *prefix, const char *word);

// How a dialog program takes its text: as it stands, or as kdialog's rich
// text, where '&', '<' and '>' must be written as entities, a backslash
// doubled (it reads backslash escapes in its text) and a line break as
// <br>.
enum class Markup { plain, rich_text };

// How a text is put in a program's form.
struct Form {
  Markup markup;
  size_t columns; // a word is broken after as many characters
  bool lines;     // lines are broken at blanks too, to fit columns
  bool latin1;    // the program draws its bytes as Latin-1
};

// Adds source in the program's form: breaks a word longer than the
// columns, and for a program that wraps nothing the lines too, after a
// blank so that every byte stays; then the markup or Latin-1. The source
// is valid UTF-8, its outside bytes escaped.
void add_in_form(Text &text, const char *source, const Form &form);

// Adds line in the program's form, its markup or Latin-1, but broken
// nowhere: a command, which must reach a terminal whole when copied.
void add_unbroken(Text &text, const char *line, const Form &form);

// text made of prefix, source in the program's form, then suffix.
const char *program_text(Text &text, const char *prefix, const char *source,
                         const Form &form, const char *suffix = "");

} // namespace dialog
