// The characters an entry may hold: UTF-8 without controls, told by the
// bytes alone, for the file read and for the names written into it; the
// names compared; and the text written, into a caller's buffer.
#pragma once

#include "../platform/types.h"

namespace entry {

using platform::size_t;

// Whether the valid sequence of length bytes is a control: C0 (TAB among
// them), DEL or C1.
bool is_control(const unsigned char *sequence, size_t length);

// Whether text is valid UTF-8 without a control.
bool is_plain_text(const char *text);

// The groups of the entry's actions, "Desktop Action <action>".
constexpr const char action_group_prefix[] = "Desktop Action ";

bool starts_with(const char *text, const char *prefix);
bool is_same(const char *text, const char *wanted);

// Text written into size bytes at text. What does not fit is counted but
// not written, so that one look at the end tells whether all of it fit.
struct Output {
  char *text;
  size_t size;
  size_t length;
};

void put(Output &output, const char *bytes, size_t length);
void put(Output &output, const char *text);
// Puts a value's text with the escapes of the format's strings: a
// backslash, newline, TAB or CR as \\, \n, \t or \r.
void put_escaped(Output &output, const char *bytes, size_t length);
// Ends the text with a NUL; false where it did not all fit.
bool finish(Output &output);

} // namespace entry
