// The look after a failed hand-over, and the one check before it. When the
// exec of the setup program fails, the launcher looks at the bundle to name the
// likely cause in one more line, so that the user sees what to fix. The look
// only reads: file status, the setup program's first bytes and program headers,
// the names in the launcher's directory and in .Setup. Every file it opens is
// opened non-blocking and without becoming a controlling terminal, and only a
// regular file's bytes are read. Where a look-up fails, or what it saw
// cannot show the cause for certain, it writes no line.
#pragma once

namespace hint {

// The line naming why the exec of program failed with exec_error, without
// its newline, or "" when the look finds no cause for certain. program is
// the setup program's path as the launcher built it, ending in
// .Setup/ql_setup; invocation_name is the launcher's argv[0]. The text
// stays until the next call.
const char *explain_failed_hand_over(const char *invocation_name,
                                     const char *program, int exec_error);

// Before the hand-over: the line naming an ELF setup program at program
// whose loadable segments reach past its end, cut short as by an
// incomplete copy, or nullptr for one that is whole, is no ELF file (a
// script) or cannot be read. The exec would start such a program, and it
// would crash where its missing bytes are read. The text stays until the
// next call.
const char *explain_cut_short(const char *program);

// One or two sentences for the person at the desktop on the cause the last
// look named: what happened, without paths or error numbers, and what they
// can do, in English, as the catalogs know them. Where no look named a
// cause, or none was made (the start failed before the exec), the
// sentences for a cause unknown. One form speaks of the medium as a disc,
// the other as a folder, as the window can tell; for a cause whose words
// do not name the medium, both are the same.
struct PlainWords {
  const char *on_disc;
  const char *in_folder;
};
PlainWords plain_words();

// What the window's command does for the cause the last look named: show
// the lines again, start the installer itself in its own folder, copy it
// into the home folder made runnable and start it there, or nothing (the
// person cannot fix it, and the words say whom to ask).
enum class Remedy { show_lines, start_itself, copy_home, none };
Remedy remedy();

} // namespace hint
