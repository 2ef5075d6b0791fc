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
constexpr const char *what_to_do =
    "To see more, start install.run from a terminal.";

// How a dialog program takes its text: as it stands, or as markup, where
// '&', '<' and '>' must be written as entities and a backslash doubled
// (both programs that take markup read backslash escapes in their text).
enum class Markup { plain, notification, rich_text };

enum class Program { zenity, kdialog, xmessage, notify_send };

struct Dialog {
  const char *path;
  Program program;
};

// The dialog programs, the first one that starts being used. They are
// looked up at fixed paths in the system's own directory only, never
// through PATH: started from a desktop, the working directory is the
// medium's root, and a PATH holding "." or an empty entry would run a
// program of the medium's. zenity first: GNOME carries it, and Xfce,
// Cinnamon and MATE systems mostly do too. kdialog is KDE's. xmessage, of
// the X utilities, needs nothing but an X server. A notification is the
// last resort: it is easy to miss, and needs a notification service.
constexpr Dialog dialogs[] = {
    {"/usr/bin/zenity", Program::zenity},
    {"/usr/bin/kdialog", Program::kdialog},
    {"/usr/bin/xmessage", Program::xmessage},
    {"/usr/bin/notify-send", Program::notify_send},
};

// The dialog programs' own PATH, in place of the caller's.
constexpr const char *system_path = "PATH=/usr/bin:/bin";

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

// What a byte becomes in markup, or nullptr where it stays as it is.
const char *markup_form(char byte, Markup markup) {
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
    return markup == Markup::rich_text ? "<br>" : nullptr;
  default:
    return nullptr;
  }
}

void append(Text &text, const char *bytes, size_t length, Markup markup) {
  for (size_t i = 0; i < length; ++i) {
    const char *form =
        markup == Markup::plain ? nullptr : markup_form(bytes[i], markup);
    if (form != nullptr) {
      append_raw(text, form, strlen(form));
    } else {
      append_raw(text, bytes + i, 1);
    }
  }
}

// The lines as written, the bytes from outside escaped as in the hint line
// whatever standard error is, then what to do; in the markup the program
// reads, after prefix.
const char *window_text(const char *prefix, Markup markup) {
  static Text text;
  text.length = 0;
  text.full = false;
  append_raw(text, prefix, strlen(prefix));
  if (markup == Markup::rich_text) {
    append_raw(text, "<qt>", 4); // rich text whatever the lines hold
  }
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
    append(text, shown.text, shown.length, markup);
  }
  append(text, "\n", 1, markup);
  append(text, what_to_do, strlen(what_to_do), markup);
  if (markup == Markup::rich_text) {
    append_raw(text, "</qt>", 5);
  }
  // A text cut short ends before its last character that is not ASCII, so
  // that no character is left in part.
  while (text.full && text.length > 0 &&
         static_cast<unsigned char>(text.bytes[text.length - 1]) >= 0x80) {
    --text.length;
  }
  text.bytes[text.length] = '\0';
  return text.bytes;
}

// Starts the dialog's program with its plain-text or markup arguments in
// dialog_environment, if it can; returns only when the exec fails.
void start(const Dialog &dialog, char *const *dialog_environment) {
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
    add(window_text("--text=", Markup::plain));
    break;
  case Program::kdialog:
    add("--title");
    add(title);
    add("--error");
    add(window_text("", Markup::rich_text));
    break;
  case Program::xmessage:
    add("-title");
    add(title);
    add("-center");
    add("-buttons");
    add("OK:0");
    add("-default");
    add("OK");
    add(window_text("", Markup::plain));
    break;
  case Program::notify_send:
    add("--urgency=critical");
    add("--app-name=install.run");
    add("--");
    add(title);
    add(window_text("", Markup::notification));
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
// of its own, or added where it has none.
char **dialog_environment() {
  char **caller = environment();
  size_t count = 0;
  while (caller[count] != nullptr) {
    ++count;
  }
  // Room for that and the end.
  auto **environment = static_cast<char **>(calloc(count + 2, sizeof(char *)));
  if (environment == nullptr) {
    platform::exit(127);
  }
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (strncmp(caller[i], "PATH=", 5) != 0) {
      environment[kept++] = caller[i];
    }
  }
  environment[kept] = const_cast<char *>(system_path); // not written
  return environment;
}

// In the forked child, the window's watcher: a session of its own, the
// root as its working directory (so that the medium can be ejected while
// the window is open), /dev/null as its standard descriptors, nothing else
// of the launcher's open. It starts the first dialog program that starts,
// and ends it after window_seconds.
[[noreturn]] void watch_window(bool x11) {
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
  // The dialog's end is waited for as a signal, so that the wait can end.
  const SignalSet child_ended = signal_bit(child_signal);
  SignalSet caller_mask = 0;
  if (sigprocmask(block_signals, &child_ended, &caller_mask) != 0) {
    platform::exit(127);
  }
  const pid_t window = fork();
  if (window == 0) {
    (void)sigprocmask(set_signal_mask, &caller_mask, nullptr);
    for (const Dialog &dialog : dialogs) {
      if (x11 || dialog.program != Program::xmessage) { // X11 only
        start(dialog, passed);
      }
    }
    platform::exit(127);
  }
  const Timespec bound = {window_seconds, 0};
  if (window > 0 && sigtimedwait(&child_ended, &bound) < 0) {
    (void)kill(window, kill_signal);
  }
  (void)wait4(window, nullptr, 0);
  platform::exit(0);
}

} // namespace

void show_failure_window() {
  const bool x11 = is_set("DISPLAY");
  if (report::to_terminal() || !(x11 || is_set("WAYLAND_DISPLAY"))) {
    return;
  }
  // The launcher does not wait: a window nobody closes must not hold up
  // whoever started it. A failed fork leaves the window out.
  if (fork() == 0) {
    watch_window(x11);
  }
}

} // namespace desktop
