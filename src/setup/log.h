// The setup program's log, $XDG_STATE_HOME/<id>/setup.log: each step
// written before it is taken, so that whatever ends the program, the log
// says how far it came. A log that cannot be written changes nothing else.
#pragma once

namespace setup {

// Opens the log at path, making its folder, to append to it.
void open_log(const char *folder, const char *path);

// Writes the pieces, ended by nullptr, as one line.
void log_line(const char *const *pieces);
// Writes one line of the program's own text.
void log_text(const char *text);

} // namespace setup
