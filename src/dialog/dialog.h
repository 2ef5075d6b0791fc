// The dialog runner: the programs that show a window on a desktop, tried in
// turn, each started with nothing of its caller's but what it needs, and
// judged by how it ended. The launcher's failure window and the setup
// program's questions, messages and progress all start their windows here.
#pragma once

#include "../language/language.h"
#include "../platform/platform.h"

namespace dialog {

enum class Program { zenity, kdialog, xmessage, notify_send };

struct Dialog {
  const char *path;
  Program program;
  // The exit statuses, one bit each, its program ends with once a message
  // window was shown and answered; any other ending, or one by a signal,
  // is a failure before the window could be seen, and the next program is
  // tried. zenity answers 0 (an Escape too, told so by ZENITY_ESC), and
  // fails with 1 where its display cannot be opened; kdialog's text box answers
  // 0 by its button and 1 for an Escape or the window closed, fails with 255
  // where it cannot read its text, and aborts where it has no display or no
  // platform plugin for it (a Wayland session without Qt's plugin); xmessage
  // answers 0 by its button, and fails with 1, as it also ends when the
  // window manager closes it; notify-send ends with 0 once the
  // notification is handed over, with 1 where no service takes it.
  unsigned answers;
};

// The dialog programs, in the order they are tried. They are looked up at
// fixed paths in the system's own directory only, never through PATH:
// started from a desktop, the working directory is the medium's root, and
// a PATH holding "." or an empty entry would run a program of the
// medium's. zenity first: GNOME carries it, and Xfce, Cinnamon and MATE
// systems mostly do too. kdialog is KDE's. xmessage, of the X utilities,
// needs nothing but an X server. A notification is the last resort: it is
// easy to miss, and needs a notification service.
constexpr Dialog dialogs[] = {
    {"/usr/bin/zenity", Program::zenity, 1U << 0},
    {"/usr/bin/kdialog", Program::kdialog, 1U << 0 | 1U << 1},
    {"/usr/bin/xmessage", Program::xmessage, 1U << 0},
    {"/usr/bin/notify-send", Program::notify_send, 1U << 0},
};

// Whether the variable is set to something: one set to nothing names no
// display.
inline bool is_set(const char *variable) {
  const char *value = platform::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The dialogs' environment: the caller's, with the system's PATH in place
// of its own, or added where it has none, and the entries of added (ended
// by nullptr, at most four) first, before any of the caller's. Ends the
// process with 127 where there is no memory for it.
char **dialog_environment(const char *const *added);

// Closes every descriptor from 3 on, so that a dialog holds nothing of the
// caller's open, such as a pipe its reader waits on.
inline void close_inherited_descriptors() {
  if (platform::close_range(3, ~0U, 0) == 0) {
    return;
  }
  // Kernels before 5.9 have no close_range.
  platform::Rlimit limit{};
  const unsigned long end =
      platform::getrlimit(platform::RLIMIT_NOFILE, &limit) == 0 &&
              limit.rlim_cur != platform::RLIM_INFINITY &&
              limit.rlim_cur <= (1U << 20)
          ? limit.rlim_cur
          : 1U << 16;
  for (unsigned long fd = 3; fd < end; ++fd) {
    platform::close(static_cast<int>(fd));
  }
}

// The signals a program ends by when it fails of itself, as by an abort:
// SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV and SIGSYS. A dialog
// ended by another, such as SIGTERM at the session's end, was ended from
// outside, and no other window follows it.
using platform::signal_bit;
constexpr platform::SignalSet failure_signals =
    signal_bit(4) | signal_bit(5) | signal_bit(6) | signal_bit(7) |
    signal_bit(8) | signal_bit(11) | signal_bit(31);

// Whether a dialog that ended with status (as wait4 gives it) failed before
// its window could be seen: by a failure signal, or with a status that is
// not one of answers.
inline bool failed_unseen(unsigned answers, int status) {
  const auto signal = static_cast<unsigned>(status) & 0x7fU;
  const unsigned code = (static_cast<unsigned>(status) >> 8) & 0xffU;
  if (signal != 0) {
    return (failure_signals & signal_bit(static_cast<int>(signal))) != 0;
  }
  return code >= 32 || (answers & (1U << code)) == 0;
}

// Whether program shows each of texts (ended by nullptr) as it is written.
// xmessage draws its bytes as Latin-1: where the person's language needs
// other characters, a window there is given its English words instead.
inline bool shows_all(Program program, const char *const *texts) {
  for (; program == Program::xmessage && *texts != nullptr; ++texts) {
    if (!language::is_latin1(*texts)) {
      return false;
    }
  }
  return true;
}

} // namespace dialog
