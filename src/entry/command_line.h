// An Exec value: the program and its arguments, as the Desktop Entry
// format quotes them, read for the check and written back with the
// program's absolute name. Its quoting: a word with a reserved character
// (a blank, a quote, a shell's special character) goes in double quotes,
// inside which '"', '`', '$' and '\' are escaped with a backslash; a
// literal '%' is "%%", and a field code (%f, %U, ...) stands outside
// quotes. The string escapes of the value come on top of all that.
#pragma once

#include "desktop_entry.h"
#include "text.h"

namespace entry {

struct Command {
  // The value with its string escapes undone.
  char text[max_line + 1];
  // The program word with its quoting and "%%" undone.
  char program[max_line + 1];
  // Where the arguments start in text: at the blank after the program,
  // or at the end.
  size_t arguments;
};

// Reads the raw Exec value into command; nullptr, or the reason it is no
// command line: an invalid escape or quote, a reserved character outside
// quotes, an unknown field code, a field code in the program, inside
// quotes or in the wrong place, more than one of %f %F %u %U.
const char *read_command(const char *raw, Command &command);

// Puts name as the one word of an Exec value, quoted where it must be,
// with the value's string escapes.
void put_command_word(Output &output, const char *name);

} // namespace entry
