// One line of a hint, built in a fixed buffer and written whole with one
// write. Everything a hint shows from the bundle (paths, file names, a #!
// line, an ELF loader) is outside input: a medium can be damaged or made to
// attack whoever starts it. Such bytes are added escaped, so that none of
// them reaches the terminal as a control: a control byte (0x00-0x1f,
// 0x7f), a byte of an encoded C1 control (U+0080-U+009F) and a byte that is
// not part of valid UTF-8 show as \xHH, a backslash as \\. Valid UTF-8 text
// passes unchanged, so names in any script stay readable.
#pragma once

#include <cstddef>

namespace hint {

// A path of the path limit with every byte escaped, a cut name and the
// longest fixed text fit with room to spare.
constexpr size_t line_capacity = 4 * 4096 + 4 * 128 + 1024;

struct Line {
  char text[line_capacity];
  size_t length;
};

// Starts an empty line.
void begin(Line &line);
// Adds the hint's own text as it stands.
void add_text(Line &line, const char *text);
// Adds length bytes from the bundle, escaped.
void add_shown(Line &line, const char *bytes, size_t length);
void add_shown(Line &line, const char *text);
// Adds a name, interpreter or loader from the bundle, escaped and cut to
// a readable length; a cut one ends in "[...]".
void add_shown_cut(Line &line, const char *bytes, size_t length);
// Ends the line with a newline and writes it to fd in one write.
void write_line(Line &line, int fd);

} // namespace hint
