// One line as the launcher shows it, built in a fixed buffer and written
// whole with one write. Every byte a line shows from outside (the paths
// built from argv[0], file names, a #! line, an ELF loader) is outside input: a
// medium can be damaged or made to attack whoever starts it. Such bytes are
// added escaped, so that none of them reaches a terminal or a window as a
// control or as text that reorders or hides the text around it: every byte of a
// control (0x00-0x1f, 0x7f, U+0080-U+009F), of a bidirectional embedding,
// override, isolate or mark (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F,
// U+061C), of a line or paragraph separator (U+2028, U+2029) and of a
// noncharacter, and every byte that is not part of valid UTF-8, shows as \xHH;
// a backslash as \\. Other valid UTF-8 text passes unchanged, so names in any
// script stay readable.
#pragma once

#include "../platform/types.h"

namespace report {

using platform::size_t;

// Two paths of the path limit with every byte escaped (the announcement on
// a terminal), or one and a few cut names, and the longest fixed text fit
// with room to spare.
constexpr size_t line_capacity = 2 * 4 * 4096 + 4 * 4 * 128 + 1024;

struct Line {
  char text[line_capacity];
  size_t length;
};

// Starts an empty line.
void begin(Line &line);
// Adds the launcher's own text as it stands.
void add_text(Line &line, const char *text);
// Adds a number in decimal.
void add_number(Line &line, long number);
// Adds length bytes from outside, escaped.
void add_shown(Line &line, const char *bytes, size_t length);
void add_shown(Line &line, const char *text);
// Adds a name, interpreter or loader from the bundle, escaped and cut to
// a readable length; a cut one ends in "[...]".
void add_shown_cut(Line &line, const char *bytes, size_t length);
// The line as a terminated string, without a newline.
const char *text_of(Line &line);

} // namespace report
