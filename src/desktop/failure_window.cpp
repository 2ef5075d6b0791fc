#include "failure_window.h"

#include "../platform/platform.h"
#include "../report/report.h"
#include "../report/shown_line.h"

namespace desktop {
namespace {

using namespace platform;

#define WINDOW_TITLE "The installer could not start"
constexpr const char *title = WINDOW_TITLE;
constexpr const char *title_option = "--title=" WINDOW_TITLE;
#undef WINDOW_TITLE
// The window's text: the words for the person at the desktop first, then,
// set apart, what the disc's maker needs.
constexpr const char *details_heading = "Details for the disc's maker:";
constexpr const char *command_heading =
    "In a terminal, this command shows the same lines:";

// How a dialog program takes its text: as it stands, or as kdialog's rich
// text, where '&', '<' and '>' must be written as entities, a backslash
// doubled (it reads backslash escapes in its text) and a line break as
// <br>.
enum class Markup { plain, rich_text };

enum class Program { zenity, kdialog, xmessage, notify_send };

struct Dialog {
  const char *path;
  Program program;
  // The exit statuses, one bit each, its program ends with once its window
  // was shown and answered; any other ending, or one by a signal, is a
  // failure before the window could be seen, and the next program is
  // tried. zenity answers 0 (an Escape too, told so by ZENITY_ESC), and
  // fails with 1 where its display cannot be opened; kdialog answers 0 or,
  // for an Escape, 2, and aborts where it has no display or no platform
  // plugin for it (a Wayland session without Qt's plugin); xmessage
  // answers 0 by its button, and fails with 1, as it also ends when the
  // window manager closes it; notify-send ends with 0 once the
  // notification is handed over, with 1 where no service takes it.
  unsigned answers;
};

// The dialog programs, tried in turn until one shows its window. They are
// looked up at fixed paths in the system's own directory only, never
// through PATH: started from a desktop, the working directory is the
// medium's root, and a PATH holding "." or an empty entry would run a
// program of the medium's. zenity first: GNOME carries it, and Xfce,
// Cinnamon and MATE systems mostly do too. kdialog is KDE's. xmessage, of
// the X utilities, needs nothing but an X server. A notification is the
// last resort: it is easy to miss, and needs a notification service.
constexpr Dialog dialogs[] = {
    {"/usr/bin/zenity", Program::zenity, 1U << 0},
    {"/usr/bin/kdialog", Program::kdialog, 1U << 0 | 1U << 2},
    {"/usr/bin/xmessage", Program::xmessage, 1U << 0},
    {"/usr/bin/notify-send", Program::notify_send, 1U << 0},
};

// The dialog programs' own PATH, in place of the caller's, and zenity's
// status for an Escape, so that a window closed so is told from one that
// never opened.
constexpr const char *system_path = "PATH=/usr/bin:/bin";
constexpr const char *zenity_escape_status = "ZENITY_ESC=0";

// Where lines are broken so that a window fits a screen of 800 pixels
// across. zenity's window is as wide as the longest line of its label, and
// xmessage wraps nothing, so their lines are broken, at blanks where they
// can be. kdialog's label wraps at blanks but widens for a longer word, so
// only a word is broken there.
constexpr size_t word_columns = 60;
constexpr size_t line_columns = 72;

bool is_set(const char *variable) {
  const char *value = getenv(variable);
  return value != nullptr && *value != '\0';
}

// The window's text, below the largest argument the kernel passes on.
constexpr size_t text_capacity = size_t{96} * 1024;

struct Text {
  char bytes[text_capacity];
  size_t length;
  bool full;
};

void append_raw(Text &text, const char *bytes, size_t length) {
  if (text.full || length >= text_capacity - text.length) {
    text.full = true; // what does not fit is left out, from there on
    return;
  }
  memcpy(text.bytes + text.length, bytes, length);
  text.length += length;
}

void append_text(Text &text, const char *own) {
  append_raw(text, own, strlen(own));
}

// The text as a terminated string. A text cut short ends before its last
// character that is not ASCII, so that no character is left in part.
const char *finish(Text &text) {
  while (text.full && text.length > 0 &&
         static_cast<unsigned char>(text.bytes[text.length - 1]) >= 0x80) {
    --text.length;
  }
  text.bytes[text.length] = '\0';
  return text.bytes;
}

// The bytes a shell takes as they stand in a word.
constexpr const char *shell_safe = "abcdefghijklmnopqrstuvwxyz"
                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789/._-+,:@%=";

// Adds prefix and word as one shell word: as they stand where every byte is
// safe; in single quotes where the word shows exactly; otherwise in $'...',
// with the escapes the window shows the word with, which bash, zsh and ksh
// read back as the bytes they stand for.
void add_quoted(Text &text, const char *prefix, const char *word) {
  static report::Line escaped;
  report::begin(escaped);
  report::add_shown(escaped, word);
  const size_t length = strlen(word);
  const bool exact =
      escaped.length == length && memcmp(escaped.text, word, length) == 0;
  if (strspn(word, shell_safe) == length) {
    append_text(text, prefix);
    append_text(text, word);
    return;
  }
  append_text(text, exact ? "'" : "$'");
  append_text(text, prefix);
  const char *bytes = exact ? word : escaped.text;
  const size_t count = exact ? length : escaped.length;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\'') {
      append_text(text, exact ? "'\\''" : "\\'");
    } else {
      append_raw(text, bytes + i, 1);
    }
  }
  append_text(text, "'");
}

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

// What a byte becomes in rich text, or nullptr where it stays as it is.
const char *markup_form(char byte) {
  switch (byte) {
  case '&':
    return "&amp;";
  case '<':
    return "&lt;";
  case '>':
    return "&gt;";
  case '\\':
    return "\\\\";
  case '\n':
    return "<br>";
  default:
    return nullptr;
  }
}

// How a text is put in a program's form.
struct Form {
  Markup markup;
  size_t columns; // a word is broken after as many characters
  bool lines;     // lines are broken at blanks too, to fit columns
  bool latin1;    // the program draws its bytes as Latin-1
};

// The bytes of the UTF-8 character whose first byte is lead; the text is
// valid UTF-8, its outside bytes escaped.
size_t character_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
}

// The character at bytes, of length bytes, as the program is given it:
// for Latin-1, a character of it as its one byte and any other as the
// escapes of its bytes, as the hint line writes outside bytes.
void add_character(Text &text, const char *bytes, size_t length,
                   const Form &form) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (form.latin1 && length == 2 && lead <= 0xc3) {
    const auto byte =
        static_cast<char>(((lead & 0x3U) << 6) | (bytes[1] & 0x3f));
    append_raw(text, &byte, 1);
  } else if (form.latin1 && length > 1) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xf]};
      append_raw(text, escaped, sizeof escaped);
    }
  } else {
    const char *markup =
        form.markup == Markup::plain ? nullptr : markup_form(bytes[0]);
    if (markup != nullptr) {
      append_text(text, markup);
    } else {
      append_raw(text, bytes, length);
    }
  }
}

// The bytes at source that a line is never broken inside: an escape the
// window writes a byte with (\xHH, \\, or a shell's \'), or else one
// character.
size_t piece_length(const char *source) {
  if (source[0] == '\\' && source[1] == 'x' && source[2] != '\0' &&
      source[3] != '\0') {
    return 4;
  }
  return source[0] == '\\' && source[1] != '\0'
             ? 2
             : character_length(static_cast<unsigned char>(source[0]));
}

// The columns the piece at source, of length bytes, takes in the
// program's form: an escape one a byte, a character one, but for Latin-1
// one outside it, which takes the escapes of its bytes.
size_t piece_columns(const char *source, size_t length, const Form &form) {
  const auto lead = static_cast<unsigned char>(source[0]);
  return lead == '\\' ? length : form.latin1 && lead >= 0xc4 ? 4 * length : 1;
}

// The columns of the word at source, up to a blank or the line's end.
size_t word_width(const char *source, const Form &form) {
  size_t width = 0;
  for (size_t at = 0;
       source[at] != '\0' && source[at] != ' ' && source[at] != '\n';) {
    const size_t length = piece_length(source + at);
    width += piece_columns(source + at, length, form);
    at += length;
  }
  return width;
}

// Adds the piece at source, of length bytes, in the program's form; an
// escape's bytes are ASCII, added one at a time.
void add_piece(Text &text, const char *source, size_t length,
               const Form &form) {
  if (source[0] != '\\') {
    add_character(text, source, length, form);
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    add_character(text, source + i, 1, form);
  }
}

// Adds source in the program's form: breaks a word longer than the
// columns, and for a program that wraps nothing the lines too, after a
// blank so that every byte stays; then the markup or Latin-1.
void add_in_form(Text &text, const char *source, const Form &form) {
  const Form newline_form = {form.markup, 0, false, false};
  size_t column = 0; // on the line
  size_t run = 0;    // of the word
  for (size_t at = 0; source[at] != '\0';) {
    const char *here = source + at;
    const size_t length = piece_length(here);
    const size_t width = piece_columns(here, length, form);
    const bool blank = here[0] == ' ';
    const bool word_starts = form.lines && run == 0 && !blank && column > 0;
    if (here[0] == '\n' ||
        (word_starts && column + word_width(here, form) > form.columns) ||
        (!blank && run > 0 && run + width > form.columns)) {
      add_character(text, "\n", 1, newline_form);
      column = run = 0;
    }
    if (here[0] == '\n') {
      ++at;
      continue;
    }
    add_piece(text, here, length, form);
    column += width;
    run = blank ? 0 : run + width;
    at += length;
    if (form.lines && blank && column >= form.columns) {
      add_character(text, "\n", 1, newline_form);
      column = 0;
    }
  }
}

// The text the window shows: the plain words, then the details.
const char *window_text(Text &text, const char *plain_words) {
  text.length = 0;
  text.full = false;
  append_text(text, plain_words);
  append_text(text, "\n\n");
  add_details(text);
  return finish(text);
}

// prefix, source in the program's form, then suffix.
const char *program_text(const char *prefix, const char *source,
                         const Form &form, const char *suffix = "") {
  static Text text;
  text.length = 0;
  text.full = false;
  append_text(text, prefix);
  add_in_form(text, source, form);
  append_text(text, suffix);
  return finish(text);
}

// Starts the dialog's program showing plain_words and the lines in its
// best form, in dialog_environment, if it can; returns only when the exec
// fails.
void start(const Dialog &dialog, const char *plain_words,
           char *const *dialog_environment) {
  static Text whole;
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
    add(program_text("--text=", window_text(whole, plain_words),
                     {Markup::plain, word_columns, true, false}));
    break;
  case Program::kdialog: {
    // The plain words as the summary, the rest behind its Details button,
    // as rich text whose blanks are kept as they are.
    add("--title");
    add(title);
    add("--detailederror");
    add(plain_words);
    whole.length = 0;
    whole.full = false;
    add_details(whole);
    add(program_text("<qt><p style=\"white-space:pre-wrap\">", finish(whole),
                     {Markup::rich_text, word_columns, false, false},
                     "</p></qt>"));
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
    add(program_text("", window_text(whole, plain_words),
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

// Closes every descriptor from 3 on, so that the dialog holds nothing of
// the caller's open, such as a pipe its reader waits on.
void close_inherited_descriptors() {
  if (close_range(3, ~0U, 0) == 0) {
    return;
  }
  // Kernels before 5.9 have no close_range.
  Rlimit limit{};
  const unsigned long end = getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                                    limit.rlim_cur != RLIM_INFINITY &&
                                    limit.rlim_cur <= (1U << 20)
                                ? limit.rlim_cur
                                : 1U << 16;
  for (unsigned long fd = 3; fd < end; ++fd) {
    close(static_cast<int>(fd));
  }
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

// The dialog's environment: the caller's, with the system's PATH in place
// of its own, or added where it has none, and zenity's status for an
// Escape first, before any of the caller's.
char **dialog_environment() {
  char **caller = environment();
  size_t count = 0;
  while (caller[count] != nullptr) {
    ++count;
  }
  // Room for those, the two added and the end.
  auto **environment = static_cast<char **>(calloc(count + 3, sizeof(char *)));
  if (environment == nullptr) {
    platform::exit(127);
  }
  environment[0] = const_cast<char *>(zenity_escape_status); // not written
  size_t kept = 1;
  for (size_t i = 0; i < count; ++i) {
    if (strncmp(caller[i], "PATH=", 5) != 0) {
      environment[kept++] = caller[i];
    }
  }
  environment[kept] = const_cast<char *>(system_path); // not written
  return environment;
}

// The signals a program ends by when it fails of itself, as by an abort:
// SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV and SIGSYS. A dialog
// ended by another, such as SIGTERM at the session's end, was ended from
// outside, and no other window follows it.
constexpr SignalSet failure_signals =
    signal_bit(4) | signal_bit(5) | signal_bit(6) | signal_bit(7) |
    signal_bit(8) | signal_bit(11) | signal_bit(31);

// Whether a dialog that ended with status (as wait4 gives it) failed
// before its window could be seen: by a failure signal, or with a status
// its program does not answer with.
bool failed_unseen(const Dialog &dialog, int status) {
  const auto signal = static_cast<unsigned>(status) & 0x7fU;
  const unsigned code = (static_cast<unsigned>(status) >> 8) & 0xffU;
  if (signal != 0) {
    return (failure_signals & signal_bit(static_cast<int>(signal))) != 0;
  }
  return code >= 32 || (dialog.answers & (1U << code)) == 0;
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
  if (sigtimedwait(&child_ended, &bound) < 0) {
    (void)kill(window, kill_signal);
    (void)wait4(window, nullptr, 0);
    return true;
  }
  int status = 0;
  return wait4(window, &status, 0) != window || !failed_unseen(dialog, status);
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
  char **passed = dialog_environment();
  // A dialog's end is waited for as a signal, so that the wait can end.
  const SignalSet child_ended = signal_bit(child_signal);
  SignalSet caller_mask = 0;
  if (sigprocmask(block_signals, &child_ended, &caller_mask) != 0) {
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
