// What the launcher writes to standard error. Each line leaves whole, in one
// write, and a line that cannot be written changes neither the hand-over
// nor the exit status.
//
// A line is made of the launcher's own text and of bytes from outside: the
// paths it built from argv[0] and the working directory, which name places
// on the medium. To a pipe or a file those bytes pass exactly as they are,
// since callers read them. To a terminal they go escaped as the hint line
// shows them, so that a directory named with escape sequences (a volume
// label becomes the mount point's name) cannot control the terminal.
//
// Every line is also kept, for the window a failed start shows on a desktop.
#pragma once

#include "../platform/types.h"

namespace report {

using platform::size_t;

struct Piece {
  const char *text; // terminated; it must last until the process ends
  bool from_outside;
};

// Writes the pieces and a newline as one line.
void write_line(const Piece *pieces, size_t count);
// Writes a line of the launcher's own text; an empty text writes nothing.
void write_own_line(const char *text);
// Writes "<call>() FAILED, <error_number>: <its text>" and returns
// error_number.
int write_failure(const char *call, int error_number);

// Whether standard error is a terminal.
bool to_terminal();

// The pieces of every line written so far, each line ended by a piece
// "\n", in order.
struct Kept {
  const Piece *pieces;
  size_t count;
};
Kept kept_lines();

} // namespace report
