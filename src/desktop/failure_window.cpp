#include "failure_window.h"

#include "../dialog/dialog.h"
#include "../dialog/text_form.h"
#include "../hint/hint.h"
#include "../language/language.h"
#include "../platform/platform.h"
#include "../report/report.h"
#include "../report/shown_line.h"
#include "product.h"

namespace desktop {
namespace {

using namespace platform;
using namespace dialog;

// TRANSLATORS: the title of the window shown when the installer fails.
constexpr const char *title = N_("The installer could not start");
// Where the bundle's desktop entry names the product, the title names it,
// and so do the words, before the look's; where it says how to reach the
// maker, the words say that after the look's, on a line of their own.
// TRANSLATORS: the window's title; %s is the product's name.
constexpr const char *named_title = N_("Could not install %s");
// TRANSLATORS: before the words on what went wrong; %s is the product's
// name.
constexpr const char *product_intro = N_("This is the installer of %s.");
// TRANSLATORS: %s is a web or mail address of the product's maker.
constexpr const char *contact_intro = N_("To reach the maker: %s");
// The window's text: the words for the person at the desktop first, then,
// set apart, what the installer's maker needs, then the command that is the
// person's remedy, on a line of its own.
constexpr const char *details_heading =
    // TRANSLATORS: above lines written for whoever made the installer,
    // which stay in English.
    N_("Details for the installer's maker:");
constexpr const char *lines_heading =
    // TRANSLATORS: above a command, shown on the next line, that writes the
    // same English lines again in a terminal.
    N_("In a terminal, this command shows the same lines:");
constexpr const char *itself_heading =
    // TRANSLATORS: above a command, shown on the next line, that starts the
    // installer from its own folder.
    N_("In a terminal, this command starts the installer itself:");
constexpr const char *copy_heading =
    // TRANSLATORS: above a command, shown on the next line; "it" is the
    // installer.
    N_("In a terminal, this command copies it into your home folder, lets it "
       "run there and starts it:");
// The setup program, relative to the launcher's directory.
constexpr const char *setup_program = "/.Setup/ql_setup";

// zenity's status for an Escape, so that a window closed so is told from
// one that never opened.
constexpr const char *zenity_escape_status = "ZENITY_ESC=0";

// Where lines are broken so that a window fits a screen of 800 pixels
// across. zenity's window is as wide as the longest line of its label, and
// xmessage wraps nothing, so their lines are broken, at blanks where they
// can be. kdialog's label wraps at blanks but widens for a longer word, so
// only a word is broken there. The command is broken nowhere: zenity's
// label wraps it at its blanks without a break in what is copied, and a
// window widens for a word of it that is longer.
constexpr size_t word_columns = 60;
constexpr size_t line_columns = 72;

// The window's own words, in English or in the person's language, and
// what they become with the product the entry names: the title and the
// words the window opens with.
struct Wording {
  const char *title;
  const char *plain_words;
  const char *details_heading;
  const char *command_heading; // nullptr where there is no command
  const char *named_title;
  const char *told;
};

// The command, made before the watcher starts, and the words with it.
Text command;
Wording english{};
Wording here{};

// Whether the launcher's file system is mounted read-only (an optical
// disc, or an image mounted as one): the words then speak of a disc, and
// anywhere else of a folder.
bool on_disc() {
  Statvfs file_system{};
  return statvfs("/proc/self/exe", &file_system) == 0 &&
         (file_system.f_flag & ST_RDONLY) != 0;
}

// The title and the words the window opens with, into wording, for the
// product the bundle's entry names. The maker's contact is given where the
// words send the person to the maker: where nothing on this computer
// helps, which is where the command shows the lines again.
void tell(Wording &wording, Text &told, Text &titled, const Product &product,
          hint::Remedy remedy, bool in_english) {
  const auto in_language = [in_english](const char *english_text) {
    return in_english ? english_text : language::translated(english_text);
  };
  static char filled[1024];
  clear(told);
  clear(titled);
  if (*product.name != '\0') {
    // A name ending in its own full stop, as "Company Inc.", ends the
    // sentence.
    static char name[512];
    size_t length = strlen(product.name);
    length = length < sizeof name ? length : sizeof name - 1;
    memcpy(name, product.name, length);
    name[length > 0 && name[length - 1] == '.' ? length - 1 : length] = '\0';
    const char *const names[] = {product.name, nullptr};
    const char *const cut_names[] = {name, nullptr};
    (void)language::fill_in(filled, sizeof filled, in_language(named_title),
                            names);
    append_text(titled, filled);
    (void)language::fill_in(filled, sizeof filled, in_language(product_intro),
                            cut_names);
    append_text(told, filled);
    append_text(told, " ");
  } else {
    append_text(titled, wording.title);
  }
  append_text(told, wording.plain_words);
  if (*product.contact != '\0' && remedy == hint::Remedy::show_lines) {
    const char *const contacts[] = {product.contact, nullptr};
    (void)language::fill_in(filled, sizeof filled, in_language(contact_intro),
                            contacts);
    append_text(told, "\n");
    append_text(told, filled);
  }
  wording.told = finish(told);
  wording.named_title = finish(titled);
}

// The title in the program's form, after prefix, broken nowhere.
const char *title_in_form(Text &text, const char *prefix, const char *title,
                          const Form &form) {
  clear(text);
  append_text(text, prefix);
  add_unbroken(text, title, form);
  return finish(text);
}

// The words in the person's language, but where a program shows only
// Latin-1 and the language needs other characters: then the English ones.
const Wording &wording_for(const Dialog &dialog) {
  // No command heading ends the list where it would stand.
  const char *const texts[] = {here.title, here.plain_words,
                               here.details_heading, here.command_heading,
                               nullptr};
  return dialog::shows_all(dialog.program, texts) ? here : english;
}

// The copy's directory in the home folder, named as the launcher's
// directory is (its last component last), added to the command.
void add_copy(const char *last) {
  append_text(command, "~/");
  add_quoted(command, "", *last != '\0' ? last : "installer");
}

// The launcher in the copy, added to the command.
void add_launcher(const char *last, const char *name) {
  add_copy(last);
  append_text(command, "/");
  add_quoted(command, "", name);
}

// The command for remedy, with the launcher's real path: started in its own
// directory by a ./ name, which finds the same .Setup; or its directory
// copied into the home folder (what .Setup needs with it, hidden files
// included), the launcher and the setup program made executable there and
// the copy started, as autorun.sh copies it. Left out, with its heading,
// where the kernel does not tell the launcher's file.
void make_command(hint::Remedy remedy) {
  static char path[PATH_MAX + 1];
  clear(command);
  english.command_heading = nullptr;
  const ssize_t length = readlinkat(AT_FDCWD, "/proc/self/exe", path, PATH_MAX);
  if (remedy == hint::Remedy::none || length <= 0 ||
      static_cast<size_t>(length) >= PATH_MAX || path[0] != '/') {
    return; // none, or cut
  }
  path[length] = '\0';
  char *slash = strrchr(path, '/');
  *slash = '\0';
  const char *directory = slash == path ? "/" : path;
  const char *name = slash + 1;
  if (remedy != hint::Remedy::copy_home) {
    english.command_heading =
        remedy == hint::Remedy::start_itself ? itself_heading : lines_heading;
    append_text(command, "cd ");
    add_quoted(command, "", directory);
    append_text(command, " && ");
    add_quoted(command, "./", name);
    (void)finish(command);
    return;
  }
  english.command_heading = copy_heading;
  const char *last = strrchr(directory, '/') + 1;
  append_text(command, "cp -R -- ");
  add_quoted(command, "", directory);
  append_text(command, "/. ");
  add_copy(last);
  append_text(command, " && chmod +x ");
  add_launcher(last, name);
  append_text(command, " ");
  add_copy(last);
  append_text(command, setup_program);
  append_text(command, " && ");
  add_launcher(last, name);
  (void)finish(command);
}

// For the installer's maker: the lines as written, the bytes from outside
// escaped as in the hint line whatever standard error is, then the
// command's heading.
void add_details(Text &text, const Wording &wording) {
  append_text(text, wording.details_heading);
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
  if (wording.command_heading != nullptr) {
    append_text(text, "\n");
    append_text(text, wording.command_heading);
    append_text(text, "\n");
  }
}

// The text the window shows but the command: the plain words, then the
// details.
const char *window_text(Text &text, const Wording &wording) {
  clear(text);
  append_text(text, wording.told);
  append_text(text, "\n\n");
  add_details(text, wording);
  return finish(text);
}

// text made of prefix, source in the program's form, the command whole
// on the line after it, then suffix.
const char *with_command(Text &text, const char *prefix, const char *source,
                         const Form &form, const char *suffix = "") {
  clear(text);
  append_text(text, prefix);
  add_in_form(text, source, form);
  add_unbroken(text, command.bytes, form);
  append_text(text, suffix);
  return finish(text);
}

// The descriptor and its path that a dialog finds its text at, and the
// size of the box it shows the text in, in pixels: room for the longest
// text of all, that of a remedy copying a bundle from a deep folder, on a
// screen of 800 by 600 pixels.
constexpr int passed_text_fd = 3;
constexpr const char *passed_text_path = "/proc/self/fd/3";
constexpr const char *text_box_width = "760";
constexpr const char *text_box_height = "540";

// Puts text in a file in memory at passed_text_fd, left open for the
// dialog; false where it cannot.
bool pass_text(const char *text) {
  const int fd = memfd_create("install.run window", MFD_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const size_t length = strlen(text);
  for (size_t done = 0; done < length;) {
    const ssize_t wrote = write(fd, text + done, length - done);
    if (wrote <= 0) {
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  // Where the file is at that descriptor already, only its
  // close-on-exec is cleared; a copy there has none.
  return fd == passed_text_fd ? fcntl(fd, F_SETFD, 0) == 0
                              : dup2(fd, passed_text_fd) == passed_text_fd;
}

// Starts the dialog's program showing the plain words, the lines and the
// command in its best form, in dialog_environment, if it can; returns only
// when the exec fails.
void start(const Dialog &dialog, char *const *dialog_environment) {
  static Text whole;
  static Text formed;
  static Text titled;
  const Wording &wording = wording_for(dialog);
  const char *argv[12] = {dialog.path};
  size_t count = 1;
  const auto add = [&argv, &count](const char *argument) {
    argv[count++] = argument;
  };
  switch (dialog.program) {
  case Program::zenity:
    add("--error");
    add("--no-markup");
    add(title_in_form(titled, "--title=", wording.named_title,
                      {Markup::plain, 0, false, false}));
    add(with_command(formed, "--text=", window_text(whole, wording),
                     {Markup::plain, word_columns, true, false}));
    break;
  case Program::kdialog:
    // The whole text in a box of a fixed size, as rich text whose blanks
    // are kept as they are, so that the longest fits without a scroll
    // bar: kdialog's message windows bound their text, and their Details
    // box is small, and both scroll. The box shows a file alone, here one
    // in memory that the dialog inherits.
    if (!pass_text(with_command(
            formed, "<qt><p style=\"white-space:pre-wrap\">",
            window_text(whole, wording),
            {Markup::rich_text, word_columns, false, false}, "</p></qt>"))) {
      return;
    }
    add("--title");
    add(wording.named_title);
    add("--textbox");
    add(passed_text_path);
    add(text_box_width);
    add(text_box_height);
    break;
  case Program::xmessage:
    add("-title");
    add(title_in_form(titled, "", wording.named_title,
                      {Markup::plain, 0, false, true}));
    add("-center");
    add("-buttons");
    add("OK:0");
    add("-default");
    add("OK");
    add(with_command(formed, "", window_text(whole, wording),
                     {Markup::plain, line_columns, true, true}));
    break;
  case Program::notify_send:
    add("--urgency=critical");
    add("--app-name=install.run");
    add("--");
    // The look's own title and words alone: a notification reads markup
    // in its body, and nothing from the entry is to be read so.
    add(wording.title);
    add(wording.plain_words);
    break;
  }
  execve(dialog.path, const_cast<char *const *>(argv), dialog_environment);
}

// How long a window stays before its display is asked whether it answers
// at all: one whose server answers stays until it is answered, one whose
// server is wedged (it accepts the dialog and never answers) is ended.
constexpr long window_seconds = 60;
// How long the server may take to answer that question.
constexpr long answer_seconds = 10;

// The X server's connection setup as a client of this byte order ('l')
// sends it: protocol 11.0, no authorization. Any answer shows the server
// alive, a refusal too.
constexpr char x11_setup[12] = {'l', 0, 11, 0};
// Wayland's wl_display.sync, in the machine's byte order: object 1,
// opcode 0 in a message of 12 bytes, its callback as object 2.
constexpr unsigned wayland_sync[3] = {1, 12U << 16, 2};

// Whether the server the dialog shows its window on answers a client of
// its own in answer_seconds: for DISPLAY ":N" (or "unix:N"), the X
// server's local socket; otherwise the Wayland compositor's, named by
// WAYLAND_DISPLAY, absolute or in XDG_RUNTIME_DIR. False for a display
// this cannot reach, such as one over the network.
bool display_answers() {
  static char path[PATH_MAX + 1];
  size_t length = 0;
  const auto add = [&length](const char *part, size_t size) {
    const size_t taken = size < PATH_MAX - length ? size : PATH_MAX - length;
    memcpy(path + length, part, taken);
    length += taken;
    path[length] = '\0';
  };
  const char *display = getenv("DISPLAY");
  const void *request = wayland_sync;
  size_t request_size = sizeof wayland_sync;
  if (is_set("DISPLAY")) {
    display += strncmp(display, "unix:", 5) == 0 ? 4 : 0;
    const size_t digits = strspn(display + 1, "0123456789");
    if (display[0] != ':' || digits == 0 ||
        (display[1 + digits] != '\0' && display[1 + digits] != '.')) {
      return false;
    }
    add("/tmp/.X11-unix/X", 16);
    add(display + 1, digits);
    request = x11_setup;
    request_size = sizeof x11_setup;
  } else {
    const char *name = getenv("WAYLAND_DISPLAY");
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (name == nullptr || (name[0] != '/' && runtime == nullptr)) {
      return false;
    }
    if (name[0] != '/') {
      add(runtime, strlen(runtime));
      add("/", 1);
    }
    add(name, strlen(name));
  }
  const char *socket_path = path;
  // X servers listen on an abstract name too, which a private /tmp does
  // not hide.
  int fd =
      is_set("DISPLAY") ? connect_local(socket_path, true, answer_seconds) : -1;
  if (fd < 0) {
    fd = connect_local(socket_path, false, answer_seconds);
  }
  char answer = 0;
  const bool answers =
      fd >= 0 &&
      write(fd, request, request_size) == static_cast<ssize_t>(request_size) &&
      read(fd, &answer, 1) == 1;
  if (fd >= 0) {
    close(fd);
  }
  return answers;
}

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
// ended after window_seconds on a display that does not answer, or from
// outside; false where it failed before it could be seen, and the next
// program is to be tried.
bool shows_window(const Dialog &dialog, char *const *passed,
                  const SignalSet &caller_mask) {
  const pid_t window = fork();
  if (window == 0) {
    (void)sigprocmask(set_signal_mask, &caller_mask, nullptr);
    start(dialog, passed);
    platform::exit(127);
  }
  if (window < 0) {
    return true; // nothing further can be started either
  }
  const SignalSet child_ended = signal_bit(child_signal);
  const Timespec bound = {window_seconds, 0};
  const bool ended =
      sigtimedwait(&child_ended, &bound) >= 0 ||
      (display_answers() && sigtimedwait(&child_ended, nullptr) >= 0);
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
// shows its window, and ends that after window_seconds where its display
// does not answer.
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
    if (can_show && shows_window(dialog, passed, caller_mask)) {
      break;
    }
  }
  platform::exit(0);
}

} // namespace

void show_failure_window(const hint::PlainWords &plain_words,
                         hint::Remedy remedy, const char *entry_path) {
  const bool x11 = is_set("DISPLAY");
  if (report::to_terminal() || !(x11 || is_set("WAYLAND_DISPLAY"))) {
    return;
  }
  english.title = title;
  english.plain_words = on_disc() ? plain_words.on_disc : plain_words.in_folder;
  english.details_heading = details_heading;
  make_command(remedy);
  here.title = language::translated(english.title);
  here.plain_words = language::translated(english.plain_words);
  here.details_heading = language::translated(english.details_heading);
  here.command_heading = english.command_heading != nullptr
                             ? language::translated(english.command_heading)
                             : nullptr;
  static Text english_told;
  static Text english_title;
  static Text told_here;
  static Text title_here;
  // The product's name as the menu names it in the person's language.
  const language::Catalog *chosen =
      language::choose(language::environment(), language::program_catalogs);
  const Product product =
      read_product(entry_path, chosen != nullptr ? chosen->name : nullptr);
  tell(english, english_told, english_title, product, remedy, true);
  tell(here, told_here, title_here, product, remedy, false);
  // The launcher does not wait: a window nobody closes must not hold up
  // whoever started it. A failed fork leaves the window out.
  if (fork() == 0) {
    watch_window(x11);
  }
}

} // namespace desktop
