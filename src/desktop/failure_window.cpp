#include "failure_window.h"

#include "../dialog/dialog.h"
#include "../dialog/text_form.h"
#include "../platform/platform.h"
#include "../report/report.h"
#include "../report/shown_line.h"

namespace desktop {
namespace {

using namespace platform;
using namespace dialog;

#define WINDOW_TITLE "The installer could not start"
constexpr const char *title = WINDOW_TITLE;
constexpr const char *title_option = "--title=" WINDOW_TITLE;
#undef WINDOW_TITLE
// The window's text: the words for the person at the desktop first, then,
// set apart, what the disc's maker needs.
constexpr const char *details_heading = "Details for the disc's maker:";
constexpr const char *command_heading =
    "In a terminal, this command shows the same lines:";

// zenity's status for an Escape, so that a window closed so is told from
// one that never opened.
constexpr const char *zenity_escape_status = "ZENITY_ESC=0";

// Where lines are broken so that a window fits a screen of 800 pixels
// across. zenity's window is as wide as the longest line of its label, and
// xmessage wraps nothing, so their lines are broken, at blanks where they
// can be. kdialog's label wraps at blanks but widens for a longer word, so
// only a word is broken there.
constexpr size_t word_columns = 60;
constexpr size_t line_columns = 72;

// The command that shows the lines in a terminal: the launcher started in
// its own directory by a ./ name, which finds the same .Setup. Left out,
// with its heading, where the kernel does not tell the launcher's file.
void add_command(Text &text) {
  static char path[PATH_MAX + 1];
  const ssize_t length = readlinkat(AT_FDCWD, "/proc/self/exe", path, PATH_MAX);
  if (length <= 0 || static_cast<size_t>(length) >= PATH_MAX ||
      path[0] != '/') { // none, or cut
    return;
  }
  path[length] = '\0';
  char *slash = strrchr(path, '/');
  *slash = '\0';
  append_text(text, "\n");
  append_text(text, command_heading);
  append_text(text, "\ncd ");
  add_quoted(text, "", slash == path ? "/" : path);
  append_text(text, " && ");
  add_quoted(text, "./", slash + 1);
}

// For the disc's maker: the lines as written, the bytes from outside
// escaped as in the hint line whatever standard error is, and the command.
void add_details(Text &text) {
  append_text(text, details_heading);
  append_text(text, "\n");
  const report::Kept kept = report::kept_lines();
  static report::Line shown;
  for (size_t i = 0; i < kept.count; ++i) {
    const report::Piece &piece = kept.pieces[i];
    report::begin(shown);
    if (piece.from_outside) {
      report::add_shown(shown, piece.text);
    } else {
      report::add_text(shown, piece.text);
    }
    append_raw(text, shown.text, shown.length);
  }
  add_command(text);
}

// The text the window shows: the plain words, then the details.
const char *window_text(Text &text, const char *plain_words) {
  clear(text);
  append_text(text, plain_words);
  append_text(text, "\n\n");
  add_details(text);
  return finish(text);
}

// Starts the dialog's program showing plain_words and the lines in its
// best form, in dialog_environment, if it can; returns only when the exec
// fails.
void start(const Dialog &dialog, const char *plain_words,
           char *const *dialog_environment) {
  static Text whole;
  static Text formed;
  const char *argv[12] = {dialog.path};
  size_t count = 1;
  const auto add = [&argv, &count](const char *argument) {
    argv[count++] = argument;
  };
  switch (dialog.program) {
  case Program::zenity:
    add("--error");
    add("--no-markup");
    add(title_option);
    add(program_text(formed, "--text=", window_text(whole, plain_words),
                     {Markup::plain, word_columns, true, false}));
    break;
  case Program::kdialog: {
    // The plain words as the summary, the rest behind its Details button,
    // as rich text whose blanks are kept as they are.
    add("--title");
    add(title);
    add("--detailederror");
    add(plain_words);
    clear(whole);
    add_details(whole);
    add(program_text(
        formed, "<qt><p style=\"white-space:pre-wrap\">", finish(whole),
        {Markup::rich_text, word_columns, false, false}, "</p></qt>"));
    break;
  }
  case Program::xmessage:
    add("-title");
    add(title);
    add("-center");
    add("-buttons");
    add("OK:0");
    add("-default");
    add("OK");
    add(program_text(formed, "", window_text(whole, plain_words),
                     {Markup::plain, line_columns, true, true}));
    break;
  case Program::notify_send:
    add("--urgency=critical");
    add("--app-name=install.run");
    add("--");
    add(title);
    add(plain_words); // the look's own words: no markup in them
    break;
  }
  execve(dialog.path, const_cast<char *const *>(argv), dialog_environment);
}

// How long a window stays at most: time to read it, and an end for a
// dialog whose display accepts it and never answers.
constexpr long window_seconds = 60;

// Failed starts in a row show one window: the watcher of the window up
// holds this name for the user, and another start shows none while it is
// held.
bool the_only_window() {
  char name[64] = "install.run window of user ";
  const size_t length = strlen(name);
  (void)format_decimal(getuid(), name + length, sizeof name - length);
  return hold_name(name) || errno_value != EADDRINUSE;
}

// Starts the dialog and watches it: true once its window was shown, or
// ended after window_seconds or from outside; false where it failed before
// it could be seen, and the next program is to be tried.
bool shows_window(const Dialog &dialog, const char *plain_words,
                  char *const *passed, const SignalSet &caller_mask) {
  const pid_t window = fork();
  if (window == 0) {
    (void)sigprocmask(set_signal_mask, &caller_mask, nullptr);
    start(dialog, plain_words, passed);
    platform::exit(127);
  }
  if (window < 0) {
    return true; // nothing further can be started either
  }
  const SignalSet child_ended = signal_bit(child_signal);
  const Timespec bound = {window_seconds, 0};
  const bool ended = sigtimedwait(&child_ended, &bound) >= 0;
  if (!ended) {
    (void)kill(window, kill_signal);
  }
  // Reaped however the wait ended, so that no dialog is left a zombie.
  int status = 0;
  return wait4(window, &status, 0) != window || !ended ||
         !failed_unseen(dialog.answers, status);
}

// In the forked child, the window's watcher: a session of its own, the
// root as its working directory (so that the medium can be ejected while
// the window is open), /dev/null as its standard descriptors, nothing else
// of the launcher's open. It tries the dialog programs in turn until one
// shows its window, and ends that after window_seconds.
[[noreturn]] void watch_window(bool x11, const char *plain_words) {
  const int null = open("/dev/null", O_RDWR);
  if (setsid() < 0 || chdir("/") != 0 || null < 0 || dup2(null, 0) < 0 ||
      dup2(null, 1) < 0 || dup2(null, 2) < 0) {
    platform::exit(127);
  }
  close_inherited_descriptors();
  if (!the_only_window()) {
    platform::exit(0);
  }
  const char *const added[] = {zenity_escape_status, nullptr};
  char **passed = dialog_environment(added);
  // A dialog's end is waited for as a signal, so that the wait can end. A
  // caller that ignores SIGCHLD passes that on through the exec: the
  // kernel would then send none and reap each dialog itself, and every
  // window would look unanswered for its minute.
  const SignalSet child_ended = signal_bit(child_signal);
  SignalSet caller_mask = 0;
  if (sigaction(child_signal, &signal_default, nullptr) != 0 ||
      sigprocmask(block_signals, &child_ended, &caller_mask) != 0) {
    platform::exit(127);
  }
  for (const Dialog &dialog : dialogs) {
    const bool can_show = x11 || dialog.program != Program::xmessage; // X11
    // The launcher has no standard library to search with.
    // cppcheck-suppress useStlAlgorithm
    if (can_show && shows_window(dialog, plain_words, passed, caller_mask)) {
      break;
    }
  }
  platform::exit(0);
}

} // namespace

void show_failure_window(const char *plain_words) {
  const bool x11 = is_set("DISPLAY");
  if (report::to_terminal() || !(x11 || is_set("WAYLAND_DISPLAY"))) {
    return;
  }
  // The launcher does not wait: a window nobody closes must not hold up
  // whoever started it. A failed fork leaves the window out.
  if (fork() == 0) {
    watch_window(x11, plain_words);
  }
}

} // namespace desktop
