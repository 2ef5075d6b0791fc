// The window a failed start shows on a desktop. Started by a double-click
// in a file manager or from the desktop's offer to run a medium, the
// launcher has no terminal: its standard error goes to a session log that
// nobody reads, and a failed start would show nothing at all. So after a
// failure, where standard error is not a terminal and the environment names
// a display, the launcher also starts a dialog program showing, in words
// for the person at the desktop, what happened and what they can do, then
// the lines it wrote for the disc's maker, and exits without waiting for
// it.
#pragma once

#include "../hint/hint.h"

namespace desktop {

// Shows plain_words (those for a disc where the launcher's file system is
// read-only, else those for a folder) and the window's headings in the
// person's language, the lines written so far as they are and the command
// for remedy in a window, where that is called for and a dialog program
// can show one; otherwise does nothing. The product the desktop entry at
// entry_path names (nullptr where none was built) is named in the title
// and the words, with its maker's contact where the words send the person
// to the maker. Neither the lines nor the exit status depend on it.
void show_failure_window(const hint::PlainWords &plain_words,
                         hint::Remedy remedy, const char *entry_path);

} // namespace desktop
