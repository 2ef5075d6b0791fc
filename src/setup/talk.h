// How the setup program speaks with the person who started it: in windows
// on a desktop (the dialog runner's programs, each watched, the next tried
// where one fails unseen), on the terminal it was started from, or, when
// QL_SETUP_ANSWER answers every question, on standard output alone.
// Every text given here is the program's own words with any bytes from
// the medium already escaped.
#pragma once

#include "../platform/platform.h"

namespace setup {

// helper: the copy of the program an administrator's rights run for the
// person's own process, which does all the talking: it is told the
// progress and the outcome over standard output, one line each (see
// helper_line()), and never asked anything.
enum class Audience { unattended, terminal, desktop, nobody, helper };

// Decides whom the program speaks with, from QL_SETUP_ANSWER, the standard
// descriptors and the display; title names every window.
void begin_talk(const char *title);
Audience audience();
// Speaks with the person's process over standard output alone, whatever
// the environment says.
void begin_helper_talk(const char *title);

enum class Answer { yes, no, nobody };

// The words given here are English, and said in the person's language;
// or, where a caller composed them in that language already, given with
// english, the same composed in English: a program that cannot show the
// person's language (dialog::shows_all) shows the English ones.

// Asks words, to be answered with yes_label (yes) or no_label (no); the
// window's Return gives no where no_by_default, as on a terminal.
Answer ask(const char *words, const char *yes_label, const char *no_label,
           bool no_by_default = false, const char *english = nullptr);
// Shows the licence in the file at path, which must be accepted.
Answer ask_licence(const char *path, const char *words);

enum class Tone { information, failure };
// Shows words, then details for the disc's maker where there are any
// (nullptr for none), and waits until the window is closed.
void tell(Tone tone, const char *words, const char *details,
          const char *english = nullptr);

// The progress of the copy, by bytes: a window with a bar and Cancel on a
// desktop, a bar on a terminal, plain lines otherwise.
void progress_begin(const char *words, unsigned long long total);
// The bytes done; false where the person cancelled.
bool progress_update(unsigned long long done);
void progress_end(bool completed);

// The signal mask and dispositions the program was started with, given
// back to every program it starts.
void keep_caller_signals(const platform::SignalSet &mask);

// Starts the program at path with arguments (argv[0] first, ended by
// nullptr) and the environment given, with the caller's signals, in /,
// its standard output to output, standard input and error as the
// program's; its process id, or -1.
platform::pid_t start_with_output(const char *const *argv,
                                  const char *const *environment, int output);

// Runs the system's program at path with arguments (argv[0] first, ended
// by nullptr), its output to nowhere, and waits for it; its exit status,
// or -1 where it could not be started or ended by a signal. The helper
// gives it only a fixed PATH as its environment.
int run_program(const char *const *argv);

// A size as a person reads it, in their language ("1,2 GB" in German) or
// in English: "300 MB", "1.2 GB".
const char *size_words(unsigned long long bytes, char (&text)[32],
                       bool in_english = false);

} // namespace setup
