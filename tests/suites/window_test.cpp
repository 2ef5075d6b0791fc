// The window a failed start shows on a desktop. The launcher is started as
// a file manager starts it: in a session of its own with no controlling
// terminal, standard input /dev/null, standard error a pipe, a display
// named in the environment. Stand-ins bound over /usr/bin, in a private
// mount namespace, record how each dialog program was started; then the
// real dialog programs show their windows on an X server of the test's own.

#include "../../src/dialog/text_form.h"
#include "contact_forms.h"
#include "expectations.h"
#include "harness.h"
#include "x_server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <regex>
#include <sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::StandardError;
using harness::Start;
using namespace expectations;
namespace fs = std::filesystem;

// The window's own words in a language: its title, the heading of the
// details and those of the command, by what the command does.
struct Wording {
  std::string title;
  std::string details_heading;
  std::string lines_heading;
  std::string itself_heading;
  std::string copy_heading;
};
const Wording english = {
    "The installer could not start", "Details for the installer's maker:",
    "In a terminal, this command shows the same lines:",
    "In a terminal, this command starts the installer itself:",
    "In a terminal, this command copies it into your home folder, lets it "
    "run there and starts it:"};
const std::string &title = english.title;
// The bundle's desktop entry as the window tests write it: one that names
// no product and no contact, so that the window says what the look says.
const std::string nameless_entry =
    "[Desktop Entry]\nType=Application\nExec=ql_setup\n";
// What the bundle's entry gives the window: the product's name and the
// maker's contact, each as the window shows it, "" where it gives none.
struct Named {
  std::string name;
  std::string contact;
};
// What the window's command does, and the heading it comes under.
enum class Remedy { lines, itself, copy, none };
const std::string &command_heading(Remedy remedy,
                                   const Wording &wording = english) {
  return remedy == Remedy::lines    ? wording.lines_heading
         : remedy == Remedy::itself ? wording.itself_heading
                                    : wording.copy_heading;
}
const std::vector<std::string> dialog_programs = {"zenity", "kdialog",
                                                  "xmessage", "notify-send"};
// The sentences where the look names no cause.
const std::string unknown_cause =
    "The installer from this folder could not start, and it cannot tell "
    "why. Try a fresh copy from its maker; if that fails too, tell the maker "
    "what the details below say.";
const std::string no_setup_program =
    "This folder holds no setup program for the installer to start: it is "
    "incomplete. Get a complete copy from its maker.";
// zenity's and xmessage's lines, and kdialog's words, are at most so many
// characters long.
constexpr size_t zenity_columns = 60;
constexpr size_t xmessage_columns = 72;

std::string replace_all(std::string text, const std::string &from,
                        const std::string &to) {
  for (size_t at = 0;
       !from.empty() && (at = text.find(from, at)) != std::string::npos;
       at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text in the form of a program that draws it with the markup or
// character set given, broken nowhere: the text forms' own rules, which
// text_form_test.cpp checks against fixed strings, so that the window's
// checks here see that each program is given its form.
std::string in_form(const std::string &text, dialog::Markup markup,
                    bool latin1) {
  static dialog::Text form;
  dialog::clear(form);
  dialog::add_unbroken(form, text.c_str(), {markup, 0, false, latin1});
  return dialog::finish(form);
}

// The word quoted for a shell, by the text forms' rule.
std::string shell_word(const std::string &word) {
  static dialog::Text form;
  dialog::clear(form);
  dialog::add_quoted(form, "", word.c_str());
  return dialog::finish(form);
}

// The command the window names, for a launcher at path: started in its
// directory, or that directory copied into the home folder, made runnable
// there and the copy started, as autorun.sh copies it.
std::string command_for(const std::string &path, Remedy remedy) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  if (remedy != Remedy::copy) {
    return "cd " + shell_word(dir) + " && " + shell_word("./" + name);
  }
  const std::string last = dir.substr(dir.rfind('/') + 1);
  const std::string copy = "~/" + shell_word(last.empty() ? "installer" : last);
  return "cp -R -- " + shell_word(dir) + "/. " + copy + " && chmod +x " + copy +
         "/" + shell_word(name) + " " + copy + "/.Setup/ql_setup && " + copy +
         "/" + shell_word(name);
}

// What the window shows for the disc's maker, after the lines in err of a
// launcher at path: the lines as written, its directory's bytes escaped as
// in the hint line, and the command on the last line, or none.
std::string details_text(const std::string &err, const std::string &path,
                         Remedy remedy, const Wording &wording) {
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  const std::string lines =
      wording.details_heading + "\n" + replace_all(err, dir, shown(dir));
  return remedy == Remedy::none
             ? lines
             : lines + "\n" + command_heading(remedy, wording) + "\n" +
                   command_for(path, remedy);
}

// The last line of text, and the text before it.
std::pair<std::string, std::string> split_last_line(const std::string &text) {
  const size_t at = text.rfind('\n');
  return at == std::string::npos ? std::pair<std::string, std::string>{"", text}
                                 : std::pair<std::string, std::string>{
                                       text.substr(0, at), text.substr(at + 1)};
}

// The text without line breaks, so that a text broken to fit a window and
// the text it was made of compare equal.
std::string unbroken(const std::string &text) {
  return replace_all(text, "\n", "");
}

// The longest line of text, in characters (in bytes for Latin-1), without
// the blanks that end it, which show nothing.
size_t widest_line(const std::string &text, bool latin1 = false) {
  size_t widest = 0;
  size_t column = 0;
  size_t blanks = 0;
  for (const char c : text) {
    if (c == '\n') {
      column = blanks = 0;
    } else if (latin1 || (static_cast<unsigned char>(c) & 0xc0) != 0x80) {
      ++column;
      blanks = c == ' ' ? blanks + 1 : 0;
      widest = std::max(widest, column - blanks);
    }
  }
  return widest;
}

// The longest word of text, in characters.
size_t widest_word(const std::string &text) {
  return widest_line(replace_all(text, " ", "\n"));
}

// Rich text as it shows.
std::string from_rich_text(std::string text) {
  text = replace_all(text, "<br>", "\n");
  for (const auto &[markup, shown] :
       std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"\\\\", "\\"}}) {
    text = replace_all(text, markup, shown);
  }
  return text;
}

// The words the window opens with, for the look's plain words and what
// the entry named: the product before them, the maker's contact after
// them where the command shows the lines again (nothing on this computer
// helps, and the words send the person to the maker).
std::string told_words(const std::string &plain, const Named &named,
                       Remedy remedy) {
  std::string words = plain;
  if (!named.name.empty()) {
    words = "This is the installer of " + named.name +
            (named.name.back() == '.' ? " " : ". ") + plain;
  }
  if (!named.contact.empty() && remedy == Remedy::lines) {
    words += "\nTo reach the maker: " + named.contact;
  }
  return words;
}

// The text of a program's rich text between begin and end, checked to be
// all in markup form, as it shows.
std::string inside_rich_text(const std::string &text, const std::string &begin,
                             const std::string &end) {
  EXPECT_EQ(text.rfind(begin, 0), 0U) << text;
  EXPECT_GE(text.size(), begin.size() + end.size()) << text;
  if (text.rfind(begin, 0) != 0 || text.size() < begin.size() + end.size() ||
      text.substr(text.size() - end.size()) != end) {
    ADD_FAILURE() << "not " << begin << "..." << end << ": " << text;
    return "";
  }
  const std::string inside =
      text.substr(begin.size(), text.size() - begin.size() - end.size());
  // Every '&', '<', '>' and backslash of the text in its markup form.
  EXPECT_EQ(in_form(from_rich_text(inside), dialog::Markup::rich_text, false),
            inside);
  return from_rich_text(inside);
}

// kdialog's text: rich text whose blanks are kept, in a box.
const std::string rich_text_begin = "<qt><p style=\"white-space:pre-wrap\">";
const std::string rich_text_end = "</p></qt>";
// Where the text is in the arguments kdialog shows it by.
constexpr size_t kdialog_text = 4;

// The dialog's arguments with the text of the file it was given to show in
// place of the file's path: what it shows, as zenity's and xmessage's
// arguments are.
std::vector<std::string> shown_argv(std::vector<std::string> argv,
                                    const std::string &text) {
  const auto box = std::find(argv.begin(), argv.end(), "--textbox");
  if (box != argv.end() && box + 1 != argv.end()) {
    *(box + 1) = text;
  }
  return argv;
}
std::vector<std::string> shown_argv(const harness::Record &dialog) {
  return shown_argv(dialog.argv, dialog.text);
}

// The plain words of kdialog's text, its first paragraph.
std::string kdialog_words(const std::string &text) {
  const std::string shown = from_rich_text(text.substr(
      text.rfind(rich_text_begin, 0) == 0 ? rich_text_begin.size() : 0));
  return shown.substr(0, shown.find("\n\n"));
}

// Checks that argv starts the dialog program at /usr/bin/name so that it
// shows plain (with the product and contact named, if any), then the
// details for the lines in err of the launcher at path, each in the
// program's form, and that its lines fit; and the command for remedy whole
// on the last line, broken nowhere; the window's own words those of
// wording.
void expect_window(const std::vector<std::string> &argv,
                   const std::string &name, const std::string &plain,
                   const std::string &err, const std::string &path,
                   Remedy remedy = Remedy::lines, const Named &named = {},
                   const Wording &wording = english) {
  SCOPED_TRACE(name);
  const std::string program = "/usr/bin/" + name;
  const std::string &title = wording.title;
  const std::string details = details_text(err, path, remedy, wording);
  const std::string command =
      remedy == Remedy::none ? "" : command_for(path, remedy);
  // A line broken inside the escape of a byte.
  static const std::regex split_escape(R"(\\x[0-9a-f]?\n)");
  const std::string words = told_words(plain, named, remedy);
  const std::string named_title =
      named.name.empty() ? title : "Could not install " + named.name;
  const std::string whole = words + "\n\n" + details;
  std::vector<std::string> options;
  std::string text;
  if (name == "zenity") {
    options = {program, "--error", "--no-markup", "--title=" + named_title};
    ASSERT_EQ(argv.size(), options.size() + 1);
    ASSERT_EQ(argv.back().rfind("--text=", 0), 0U);
    text = argv.back().substr(7);
    EXPECT_EQ(unbroken(text), unbroken(whole));
    EXPECT_EQ(split_last_line(text).second, command) << text;
    EXPECT_LE(widest_line(split_last_line(text).first), zenity_columns) << text;
    EXPECT_FALSE(std::regex_search(text, split_escape)) << text;
  } else if (name == "kdialog") {
    // The text in its box, the file's, in place of the file's path.
    options = {program, "--title", named_title, "--textbox"};
    ASSERT_EQ(argv.size(), options.size() + 3);
    // The box's width and height, which the real dialogs' test measures.
    for (const std::string &size : {argv.at(5), argv.at(6)}) {
      EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos);
    }
    options.insert(options.end(), {argv.at(5), argv.at(6)});
    text = inside_rich_text(argv[kdialog_text], rich_text_begin, rich_text_end);
    EXPECT_EQ(unbroken(text), unbroken(whole));
    const auto [before, last] = split_last_line(text);
    EXPECT_EQ(last, command) << text;
    EXPECT_LE(widest_word(before), zenity_columns) << text;
    std::vector<std::string> rest = argv;
    rest.erase(rest.begin() + kdialog_text);
    EXPECT_EQ(rest, options);
    return;
  } else if (name == "xmessage") {
    options = {program,
               "-title",
               in_form(named_title, dialog::Markup::plain, true),
               "-center",
               "-buttons",
               "OK:0",
               "-default",
               "OK"};
    ASSERT_EQ(argv.size(), options.size() + 1);
    text = argv.back();
    EXPECT_EQ(unbroken(text),
              unbroken(in_form(whole, dialog::Markup::plain, true)));
    EXPECT_EQ(split_last_line(text).second,
              in_form(command, dialog::Markup::plain, true))
        << text;
    EXPECT_LE(widest_line(split_last_line(text).first, true), xmessage_columns)
        << text;
    EXPECT_FALSE(std::regex_search(text, split_escape)) << text;
  } else {
    // The look's own title and words alone, whatever the entry says.
    options = {
        program, "--urgency=critical", "--app-name=install.run", "--", title,
        plain};
    EXPECT_EQ(argv, options);
    return;
  }
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1), options);
}

// A bundle in a directory named name, with its launcher's own copy, beside
// the stand-in dialog programs to bind over /usr/bin and the directory
// their records go to.
class Desktop {
public:
  explicit Desktop(const std::string &name = "bundle")
      : dir(scratch.path() + "/" + name + "/") {
    fs::create_directory(dir);
    fs::create_directory(usr_bin);
    fs::create_directory(records);
    harness::make_bundle(harness::open_directory(AT_FDCWD, dir).get());
    write_entry(nameless_entry);
  }
  // The bundle's desktop entry, in place of the one it has.
  void write_entry(const std::string &bytes) const {
    fs::remove(dir + entry_name);
    harness::write_file(AT_FDCWD, dir + entry_name, bytes, 0644);
  }
  void install(const std::vector<std::string> &programs,
               const std::string &where) const {
    for (const std::string &program : programs) {
      harness::copy_file(harness::stand_in(), AT_FDCWD, where + "/" + program,
                         0755);
    }
  }
  // A start of install.run as a file manager makes it, with the display
  // variables in env; the stand-in dialogs end as a window answered does,
  // but where ends says otherwise ("PATH=STATUS" or "PATH=abort").
  Start start(const std::vector<std::string> &env,
              const std::string &ends = "") const {
    Start start;
    start.program = dir + "install.run";
    start.argv = {"./install.run"};
    start.cwd = dir;
    start.env = env;
    start.env.push_back("STAND_IN_RECORD=" + records);
    std::string all_ends = "STAND_IN_ENDS=" + ends;
    for (const std::string &program : dialog_programs) {
      all_ends += " /usr/bin/" + program + "=0";
    }
    start.env.push_back(all_ends);
    start.binds = {{usr_bin, "/usr/bin"}};
    start.new_session = true;
    start.standard_error = StandardError::pipe;
    start.wait_for_descendants = true;
    return start;
  }
  // The records left by the stand-ins other than the setup program, by the
  // path each was executed by.
  std::map<std::string, harness::Record> dialogs_started() const {
    std::map<std::string, harness::Record> started =
        harness::take_records(records);
    started.erase(dir + program_name);
    return started;
  }

  harness::Scratch scratch;
  const std::string dir;
  const std::string usr_bin = scratch.path() + "/usr-bin";
  const std::string records = scratch.path() + "/records";
};

// A bundle broken so that the look names one cause, and the words the
// window must open with for it.
struct BrokenBundle {
  std::string label;
  std::string words; // in the sentences for its cause
  Remedy remedy;
  // Breaks the bundle at dir (ending in '/') and says how it is started.
  std::function<void(const std::string &dir, Start &start)> set_up;
};

std::vector<BrokenBundle> broken_bundles() {
  const std::string program = program_name;
  const auto write = [](const std::string &path, const std::string &bytes) {
    fs::remove(path);
    harness::write_file(AT_FDCWD, path, bytes, 0755);
  };
  // An ELF header for a machine other than the tests'.
  std::string other_machine(64, '\0');
  other_machine.replace(0, 7,
                        "\x7f"
                        "ELF\x02\x01\x01");
  other_machine[16] = 2; // ET_EXEC
  other_machine[18] =
      static_cast<char>(harness::launcher_machine() == "x86-64" ? 183 : 62);
  other_machine[20] = 1;
  return {
      {"the start fails before the exec", "cannot tell why", Remedy::lines,
       [](const std::string &, Start &start) {
         start.argv = {"missing/install.run"};
       }},
      {".Setup renamed by a medium without Rock Ridge", "changed the names",
       Remedy::lines,
       [](const std::string &dir, Start &) {
         fs::rename(dir + ".Setup", dir + "_SETUP");
       }},
      {".Setup left out", "hidden folder", Remedy::lines,
       [](const std::string &dir, Start &) { fs::remove_all(dir + ".Setup"); }},
      {"started by a ./ link", "through a link", Remedy::itself,
       [](const std::string &dir, Start &start) {
         fs::create_directory(dir + "sub");
         fs::create_symlink("../install.run", dir + "sub/inst");
         start.argv = {"./sub/inst"};
       }},
      {"a link to nothing", "refers to a file that this folder does not hold",
       Remedy::lines,
       [program](const std::string &dir, Start &) {
         fs::remove(dir + program);
         fs::create_symlink("nowhere", dir + program);
       }},
      {"no setup program", "holds no setup program", Remedy::lines,
       [program](const std::string &dir, Start &) {
         fs::remove(dir + program);
       }},
      {"an interpreter not installed", "does not have", Remedy::lines,
       [write, program](const std::string &dir, Start &) {
         write(dir + program, "#!/nonexistent/interpreter\n");
       }},
      {"neither executable nor script", "made wrongly", Remedy::lines,
       [write, program](const std::string &dir, Start &) {
         write(dir + program, "plain text\n");
       }},
      {"an ELF header cut short", "damaged or incomplete", Remedy::lines,
       [write, program](const std::string &dir, Start &) {
         write(dir + program, std::string("\x7f"
                                          "ELF\x02\x01",
                                          6));
       }},
      {"an ELF program cut short after its headers", "damaged or incomplete",
       Remedy::lines,
       [write, program](const std::string &dir, Start &) {
         write(dir + program,
               harness::read_file(harness::launcher()).substr(0, 4096));
       }},
      {"built for another machine", "another kind of computer", Remedy::lines,
       [write, program, other_machine](const std::string &dir, Start &) {
         write(dir + program, other_machine);
       }},
      {"a directory in place of the program", "something else", Remedy::lines,
       [program](const std::string &dir, Start &) {
         fs::remove(dir + program);
         fs::create_directory(dir + program);
       }},
      {"a file system mounted noexec", "does not let programs start",
       Remedy::copy,
       [](const std::string &dir, Start &start) {
         start.noexec_mount = dir + ".Setup";
       }},
      {"the execute bit lost", "lost its permission to run", Remedy::copy,
       [program](const std::string &dir, Start &) {
         fs::permissions(dir + program, fs::perms(0644));
       }},
      {"still being written", "still being written", Remedy::itself,
       [](const std::string &, Start &) {}},
  };
}

// Checks the words for the person at the desktop: the cause's, with no
// path, no call and no error number, in a sentence or two.
void expect_plain_words(const std::string &words, const BrokenBundle &broken) {
  EXPECT_NE(words.find(broken.words), std::string::npos) << words;
  EXPECT_EQ(words.find_first_of("/0123456789"), std::string::npos) << words;
  EXPECT_EQ(words.find("()"), std::string::npos) << words;
  EXPECT_LE(std::count(words.begin(), words.end(), '.'), 2) << words;
  EXPECT_EQ(words.back(), '.') << words;
}

// A setup program held open for writing while the launcher starts, for the
// bundle "still being written".
harness::Fd writer_for(const BrokenBundle &broken, const std::string &dir) {
  return harness::Fd(
      broken.label == "still being written"
          ? open((dir + program_name).c_str(), O_WRONLY | O_CLOEXEC)
          : -1);
}

// The descriptors a started dialog must hold: 0, 1 and 2 on /dev/null.
std::vector<std::string> null_descriptors() {
  const harness::Fd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const std::string identity = harness::file_identity(null.get());
  return {"0 " + identity, "1 " + identity, "2 " + identity};
}

// Those the dialog program name started as dialog must hold: for kdialog
// its text's file as 3 too, which it was given to show.
std::vector<std::string> dialog_descriptors(const std::string &name,
                                            const harness::Record &dialog) {
  std::vector<std::string> expected = null_descriptors();
  if (name == "kdialog") {
    EXPECT_NE(dialog.text, "") << "kdialog's text";
    const auto text_file = std::find_if(
        dialog.fds.begin(), dialog.fds.end(),
        [](const std::string &fd) { return fd.rfind("3 ", 0) == 0; });
    expected.push_back(text_file != dialog.fds.end() ? *text_file : "3");
  }
  return expected;
}

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_MOUNT_RIGHTS(harness::may_mount(),
                         "binding the stand-in dialog programs over "
                         "/usr/bin (a private mount namespace)");
    if (harness::under_emulation()) {
      GTEST_SKIP() << "the stand-ins are built for the test machine only";
    }
    harness::own_window_namespace();
  }
};

TEST_F(WindowTest, ShowsTheLinesWhereNobodySeesStandardError) {
  struct Case {
    std::string label;
    std::vector<std::string> installed; // stand-ins in /usr/bin
    std::vector<std::string> env;
    StandardError standard_error;
    std::string name;   // argv[0]
    bool setup_program; // the bundle can hand over
    std::string shown;  // the dialog program started, or "" for none
  };
  const std::vector<std::string> x11 = {"DISPLAY=:77"};
  const StandardError pipe = StandardError::pipe;
  const Case cases[] = {
      {"GNOME's dialog first", dialog_programs, x11, pipe, "./install.run",
       false, "zenity"},
      {"KDE's without it",
       {"kdialog", "xmessage", "notify-send"},
       x11,
       pipe,
       "./install.run",
       false,
       "kdialog"},
      {"the plain X one",
       {"xmessage", "notify-send"},
       x11,
       pipe,
       "./install.run",
       false,
       "xmessage"},
      {"a notification as the last resort",
       {"notify-send"},
       x11,
       pipe,
       "./install.run",
       false,
       "notify-send"},
      {"Wayland alone: no X11 dialog",
       {"xmessage", "notify-send"},
       {"WAYLAND_DISPLAY=wayland-0"},
       pipe,
       "./install.run",
       false,
       "notify-send"},
      {"standard error a file", dialog_programs, x11, StandardError::captured,
       "./install.run", false, "zenity"},
      {"a failure before the exec",
       {"zenity"},
       x11,
       pipe,
       "missing/install.run",
       false,
       "zenity"},
      {"standard error a terminal", dialog_programs, x11,
       StandardError::terminal, "./install.run", false, ""},
      {"no display", dialog_programs, {}, pipe, "./install.run", false, ""},
      {"empty display variables",
       dialog_programs,
       {"DISPLAY=", "WAYLAND_DISPLAY="},
       pipe,
       "./install.run",
       false,
       ""},
      {"a hand-over", dialog_programs, x11, pipe, "./install.run", true, ""},
      {"no dialog program installed",
       {},
       x11,
       pipe,
       "./install.run",
       false,
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Desktop desktop;
    desktop.install(c.installed, desktop.usr_bin);
    if (!c.setup_program) {
      fs::remove(desktop.dir + program_name);
    }
    Start start = desktop.start({});
    start.argv = {c.name};
    start.standard_error = c.standard_error;
    // A descriptor of the caller's that the dialog must not hold.
    const harness::Fd callers(open(desktop.dir.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(dup2(callers.get(), 9), 9);
    const harness::Fd callers_as_9(9);
    start.pass_fd = 9;
    const Outcome unseen = harness::run(start);
    ASSERT_TRUE(desktop.dialogs_started().empty()) << "without a display";
    start.env.insert(start.env.end(), c.env.begin(), c.env.end());
    const Outcome outcome = harness::run(start);
    // Standard error and the status are as they are without the window.
    EXPECT_EQ(outcome.err, unseen.err);
    EXPECT_EQ(outcome.exit_status, unseen.exit_status);
    EXPECT_EQ(outcome.exit_status, c.setup_program    ? harness::stand_in_status
                                   : c.name[0] == '.' ? 1
                                                      : ENOENT);
    const auto started = desktop.dialogs_started();
    if (c.shown.empty()) {
      EXPECT_TRUE(started.empty()) << started.begin()->first;
      continue;
    }
    ASSERT_EQ(started.size(), 1U);
    const std::string path = "/usr/bin/" + c.shown;
    ASSERT_EQ(started.count(path), 1U) << started.begin()->first;
    const harness::Record &dialog = started.at(path);
    const std::string plain =
        c.name[0] == '.' ? no_setup_program : unknown_cause;
    expect_window(shown_argv(dialog), c.shown, plain, outcome.err,
                  desktop.dir + "install.run");
    EXPECT_EQ(dialog.cwd, "/") << "the medium must stay free to eject";
    // The session its watcher began, which stays up with it.
    EXPECT_NE(dialog.sid, std::to_string(outcome.pid))
        << "a session of its own, not the launcher's";
    EXPECT_NE(dialog.sid, std::to_string(getsid(0)));
    EXPECT_EQ(dialog.fds, dialog_descriptors(c.shown, dialog));
    // The caller's environment, with the system's PATH in place of its
    // own or added.
    std::vector<std::string> env;
    std::copy_if(
        c.env.begin(), c.env.end(), std::back_inserter(env),
        [](const std::string &entry) { return entry.rfind("PATH=", 0) != 0; });
    env.insert(env.end(), {"STAND_IN_RECORD=" + desktop.records,
                           "PATH=/usr/bin:/bin", "ZENITY_ESC=0"});
    env.push_back(*std::find_if(start.env.begin(), start.env.end(),
                                [](const std::string &entry) {
                                  return entry.rfind("STAND_IN_ENDS=", 0) == 0;
                                }));
    std::sort(env.begin(), env.end());
    std::vector<std::string> passed = dialog.env;
    std::sort(passed.begin(), passed.end());
    EXPECT_EQ(passed, env);
  }
}

// The window shows the medium's bytes escaped, as the hint line does,
// wherever the lines show them: to a pipe standard error keeps them exact.
// xmessage shows Latin-1: a character of it stays, any other shows as the
// escapes of its bytes. The command quotes the directory for a shell.
TEST_F(WindowTest, ShowsTheMediumsBytesEscaped) {
  const std::string name = "b\x1b]0;x\x07<b>&amp;\\\xc3\xa9\xe2\x80\xae\xef\xbf"
                           "\xbe\xff\xe2\x82\xac\n";
  for (const std::string &program : dialog_programs) {
    SCOPED_TRACE(program);
    const Desktop desktop(name);
    desktop.install({program}, desktop.usr_bin);
    fs::remove(desktop.dir + program_name);
    const Outcome outcome = harness::run(desktop.start({"DISPLAY=:77"}));
    ASSERT_NE(outcome.err.find(announcement(desktop.dir)), std::string::npos);
    const auto started = desktop.dialogs_started();
    ASSERT_EQ(started.size(), 1U);
    const std::vector<std::string> argv = shown_argv(started.begin()->second);
    expect_window(argv, program, no_setup_program, outcome.err,
                  desktop.dir + "install.run");
    const std::string &text =
        program == "kdialog" ? argv[kdialog_text] : argv.back();
    EXPECT_TRUE(shown_text::is_plain_text(replace_all(text, "\n", " ")) ||
                program == "xmessage");
  }
}

// The product and its maker named from the bundle's desktop entry, which
// lies on the medium and is hostile input: the entry is read as the setup
// program reads it, within its bound, and only [Desktop Entry]'s Name and
// X-Setup-Contact are taken, each only where it is plain text of its form.
// Whatever it holds reaches each dialog program as text in the program's
// form: markup as text, an option-looking name as a value, unshowable
// bytes escaped, a long name cut for the title. Where the entry gives
// neither, the window says what the look says, byte for byte.
TEST_F(WindowTest, NamesTheProductAndItsMakerFromAHostileEntry) {
  const std::string head = "[Desktop Entry]\nType=Application\n";
  const std::string contact_line = "X-Setup-Contact=https://example.org/help\n";
  // An entry longer than the 64 KiB the setup program reads, whose first
  // 64 KiB and the byte after them end in a newline: read that far and cut
  // there, it would pass for a valid entry.
  const std::string longer_than_read = [&] {
    std::string entry = head + "Name=Ostrel\n" + contact_line;
    while (entry.size() < 64 * 1024 + 1 - 80) {
      entry += "# " + std::string(70, 'c') + "\n";
    }
    entry += "#" + std::string(64 * 1024 - 1 - entry.size(), 'c') + "\n";
    return entry + "# past the bound\n";
  }();
  struct Case {
    std::string label;
    std::string entry; // the bytes of the entry, or "FIFO" or "directory"
    Named named;       // as the window shows them
  };
  const Case cases[] = {
      {"a name and a web address",
       head + "Name=Ostrel Quenlow\n" + contact_line,
       {"Ostrel Quenlow", "https://example.org/help"}},
      {"a mail address given with mailto:",
       head + "Name=Ostrel Quenlow\nX-Setup-Contact=mailto:help@example.org\n",
       {"Ostrel Quenlow", "help@example.org"}},
      {"a name ending its own sentence",
       head + "Name=Quenlow Inc.\n",
       {"Quenlow Inc.", ""}},
      {"markup in the name and the contact",
       head + "Name=<b>Ostrel</b> &amp; <a href=\"x\">Co</a>\n"
              "X-Setup-Contact=https://example.org/?a=1&b=<i>\n",
       {"<b>Ostrel</b> &amp; <a href=\"x\">Co</a>", ""}},
      {"a web address with a query",
       head + "Name=Ostrel\n"
              "X-Setup-Contact=http://example.org:8080/a?b=c&d='e'#f\n",
       {"Ostrel", "http://example.org:8080/a?b=c&d='e'#f"}},
      {"a name like an option",
       head + "Name=--help -title x\n",
       {"--help -title x", ""}},
      {"'@', a backslash and an escaped blank in the name",
       head + "Name=Ostrel@Quenlow \\\\ Co\\s\n",
       {"Ostrel@Quenlow \\\\ Co ", ""}},
      {"a character that reorders text",
       head + "Name=Ostrel\xe2\x80\xaeQuenlow \xc3\xa9t\xc3\xa9\n",
       {"Ostrel\\xe2\\x80\\xaeQuenlow \xc3\xa9t\xc3\xa9", ""}},
      {"a name too long for a title",
       head + "Name=" + std::string(300, 'Q') + "\n" + contact_line,
       {std::string(128, 'Q') + "[...]", "https://example.org/help"}},
      {"a newline by an escape in the name",
       head + "Name=Ostrel\\nQuenlow\n" + contact_line,
       {"", "https://example.org/help"}},
      {"blanks for a name", head + "Name=\\s \\s\n", {"", ""}},
      {"a translated name alone", head + "Name[de]=Ostrel\n", {"", ""}},
      {"raw bytes, not UTF-8",
       head + "Name=Ostrel \xff\xfe\x01\n" + contact_line,
       {"", ""}},
      {"a line of 1 MB",
       head + "Name=Ostrel\n" + contact_line +
           "Comment=" + std::string(1024 * 1024, 'x') + "\n",
       {"", ""}},
      {"a file longer than the setup program reads",
       longer_than_read,
       {"", ""}},
      {"a key before any group",
       "Name=Ostrel\n" + head + "Name=Quenlow\n" + contact_line,
       {"", ""}},
      {"no group at all", "Name=Ostrel\n" + contact_line, {"", ""}},
      {"the keys in another group",
       head + "[Desktop Action remove]\nName=Ostrel\n" + contact_line,
       {"", ""}},
      {"a FIFO in the entry's place", "FIFO", {"", ""}},
      {"a directory in the entry's place", "directory", {"", ""}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Each form of contact, with a name that shows whatever the contact.
  for (const auto &[contact, shown] : contact_forms) {
    all.push_back({"the contact " + contact,
                   head + "Name=Ostrel\nX-Setup-Contact=" + contact + "\n",
                   {"Ostrel", shown}});
  }
  for (const Case &c : all) {
    SCOPED_TRACE(c.label);
    for (const std::string &program : dialog_programs) {
      const Desktop desktop;
      desktop.install({program}, desktop.usr_bin);
      fs::remove(desktop.dir + entry_name);
      if (c.entry == "FIFO") {
        ASSERT_EQ(mkfifo((desktop.dir + entry_name).c_str(), 0644), 0);
      } else if (c.entry == "directory") {
        fs::create_directory(desktop.dir + entry_name);
      } else {
        desktop.write_entry(c.entry);
      }
      fs::remove(desktop.dir + program_name);
      const Outcome outcome = harness::run(desktop.start({"DISPLAY=:77"}));
      const auto started = desktop.dialogs_started();
      ASSERT_EQ(started.size(), 1U) << program;
      expect_window(shown_argv(started.begin()->second), program,
                    no_setup_program, outcome.err, desktop.dir + "install.run",
                    Remedy::lines, c.named);
    }
  }
  // Where the person can fix the cause, the command is theirs and the
  // words name nobody to reach: the product, but no contact.
  const Desktop desktop;
  desktop.install({"zenity"}, desktop.usr_bin);
  desktop.write_entry(head + "Name=Ostrel\n" + contact_line);
  fs::permissions(desktop.dir + program_name, fs::perms(0644));
  const Outcome outcome = harness::run(desktop.start({"DISPLAY=:77"}));
  const auto started = desktop.dialogs_started();
  ASSERT_EQ(started.size(), 1U);
  expect_window(shown_argv(started.begin()->second), "zenity",
                "The installer from this folder lost its permission to run "
                "when it was copied. Copy it into your home folder, let it run "
                "and start it there: the command at the end does that, pasted "
                "into a terminal.",
                outcome.err, desktop.dir + "install.run", Remedy::copy,
                {"Ostrel", "https://example.org/help"});
}

// Programs named like every dialog program and shell, in the working
// directory and in .Setup, with a PATH that names both: none of them runs,
// since the dialog programs are looked for at their system paths only.
TEST_F(WindowTest, NeverRunsAProgramFromTheMedium) {
  std::vector<std::string> planted = dialog_programs;
  planted.insert(planted.end(), {"sh", "bash", "dash", "env"});
  struct Case {
    const char *label;
    bool zenity_installed;
    bool caller_has_path;
  };
  const Case cases[] = {
      {"none installed", false, true},
      {"zenity installed", true, true},
      {"zenity installed, no PATH in the caller", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Desktop desktop;
    fs::remove(desktop.dir + program_name);
    desktop.install(planted, desktop.dir);
    desktop.install(planted, desktop.dir + ".Setup");
    if (c.zenity_installed) {
      desktop.install({"zenity"}, desktop.usr_bin);
    }
    std::vector<std::string> env = {"DISPLAY=:77"};
    if (c.caller_has_path) {
      env.push_back("PATH=.::.Setup:" + desktop.dir + ".Setup");
    }
    const Outcome outcome = harness::run(desktop.start(env));
    EXPECT_EQ(outcome.exit_status, 1);
    const auto started = desktop.dialogs_started();
    std::string names;
    for (const auto &[name, record] : started) {
      names += " " + name;
    }
    ASSERT_EQ(started.size(), c.zenity_installed ? 1U : 0U) << names;
    if (c.zenity_installed) {
      const harness::Record &dialog = started.at("/usr/bin/zenity");
      EXPECT_EQ(std::count(dialog.env.begin(), dialog.env.end(),
                           "PATH=/usr/bin:/bin"),
                1)
          << "the dialog's PATH is the system's, once";
      EXPECT_EQ(std::count_if(dialog.env.begin(), dialog.env.end(),
                              [](const std::string &entry) {
                                return entry.rfind("PATH=", 0) == 0;
                              }),
                1);
    }
  }
}

// A dialog that never ends, as one whose display accepts it and never
// answers, is ended by its watcher; while it is up, another failed start
// shows no second window over it. Bounded by the watcher's own bound, not
// by the test's time.
TEST_F(WindowTest, EndsAWindowNobodyAnswersAndShowsOneAtATime) {
  // The first start's window outlives it; the test process takes it over.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  // Display :77 wedged, in the test's own network namespace.
  const harness::Fd wedged = wedged_display(77);
  ASSERT_GE(wedged.get(), 0) << strerror(errno);
  const Desktop desktop;
  fs::remove(desktop.dir + program_name);
  desktop.install({"zenity"}, desktop.usr_bin);
  Start first = desktop.start({"DISPLAY=:77", "STAND_IN_HANG=1"});
  first.wait_for_descendants = false;
  EXPECT_EQ(harness::run(first).exit_status, 1);
  // The first window's dialog records its start and waits; its watcher
  // is the test's, and ends with the window.
  auto started = desktop.dialogs_started();
  while (started.empty() && !harness::children_of(getpid(), 0).empty()) {
    usleep(10000);
    started = desktop.dialogs_started();
  }
  ASSERT_EQ(started.size(), 1U);
  const pid_t dialog = std::stoi(started.begin()->second.pid);
  // Returns once every process it left has ended, the first window too.
  const Start second = desktop.start({"DISPLAY=:77", "STAND_IN_HANG=1"});
  EXPECT_EQ(harness::run(second).exit_status, 1);
  EXPECT_TRUE(desktop.dialogs_started().empty()) << "a second window";
  EXPECT_TRUE(kill(dialog, 0) != 0 && errno == ESRCH) << "the dialog is left";
}

// A window on a display whose server answers stays until it is answered:
// past the minute after which a window on a wedged display is ended, the
// watcher asks the X server whether it answers, and it does. The dialog,
// a stand-in that never ends, is still up after two minutes.
TEST_F(WindowTest, AWindowOnALiveDisplayStaysUntilAnswered) {
  REQUIRE_TOOL(xvfb, "Xvfb");
  const XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  const Desktop desktop;
  fs::remove(desktop.dir + program_name);
  desktop.install({"zenity"}, desktop.usr_bin);
  Start start =
      desktop.start({"DISPLAY=" + server.display(), "STAND_IN_HANG=1"});
  start.wait_for_descendants = false;
  EXPECT_EQ(harness::run(start).exit_status, 1);
  auto started = desktop.dialogs_started();
  while (started.empty() &&
         harness::children_of(getpid(), server.pid()).size() > 0) {
    usleep(10000);
    started = desktop.dialogs_started();
  }
  ASSERT_EQ(started.size(), 1U);
  const pid_t dialog = std::stoi(started.begin()->second.pid);
  sleep(125);
  EXPECT_EQ(kill(dialog, 0), 0) << "the window was ended unanswered";
  // Answered, it ends its watcher.
  kill(dialog, SIGTERM);
  for (const pid_t watcher : harness::children_of(getpid(), server.pid())) {
    waitpid(watcher, nullptr, 0);
  }
}

// A failing fork, exec or open of the dialog, and a kernel with only Linux
// 2.6.32's system calls, change neither the lines nor the status.
TEST_F(WindowTest, FaultsChangeNeitherLinesNorStatus) {
  if (harness::needs_interpreter(harness::launcher())) {
    GTEST_SKIP() << "the faults would hit the program interpreter's own "
                    "calls before a dynamically linked launcher starts";
  }
  struct Case {
    std::string label;
    std::vector<harness::Fault> faults;
    bool shown;
  };
  const Case cases[] = {
      {"fork fails", {{SYS_clone, SYS_clone, EAGAIN}}, false},
      {"exec fails", {{SYS_execve, SYS_execve, EACCES}}, false},
      {"open fails", {{SYS_openat, SYS_openat, EMFILE}}, false},
      {"setsid fails", {{SYS_setsid, SYS_setsid, EPERM}}, false},
      // Linux 2.6.32's last x86-64 system call is 298; every later one
      // answers ENOSYS there, close_range among them.
      {"Linux 2.6.32's system calls only", {{299, 0xffffffffL, ENOSYS}}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Desktop desktop;
    desktop.install(dialog_programs, desktop.usr_bin);
    fs::remove(desktop.dir + program_name);
    Start start = desktop.start({});
    start.faults = c.faults;
    const Outcome unseen = harness::run(start);
    start.env.emplace_back("DISPLAY=:77");
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.err, unseen.err);
    EXPECT_EQ(outcome.exit_status, unseen.exit_status);
    const auto started = desktop.dialogs_started();
    EXPECT_EQ(started.size(), c.shown ? 1U : 0U);
    if (c.shown) {
      EXPECT_EQ(started.begin()->second.fds,
                dialog_descriptors(started.begin()->first.substr(9),
                                   started.begin()->second));
    }
  }
}

// Every cause the look names opens the window with its own words for the
// person at the desktop, then the lines and the command.
TEST_F(WindowTest, OpensWithPlainWordsForEveryCause) {
  for (const BrokenBundle &broken : broken_bundles()) {
    SCOPED_TRACE(broken.label);
    const Desktop desktop;
    desktop.install({"kdialog"}, desktop.usr_bin);
    Start start = desktop.start({"DISPLAY=:77"});
    broken.set_up(desktop.dir, start);
    const harness::Fd writer = writer_for(broken, desktop.dir);
    const Outcome outcome = harness::run(start);
    EXPECT_NE(outcome.exit_status, harness::stand_in_status);
    const auto started = desktop.dialogs_started();
    ASSERT_EQ(started.size(), 1U);
    const std::vector<std::string> argv = shown_argv(started.begin()->second);
    ASSERT_EQ(argv.size(), 7U);
    const std::string words = kdialog_words(argv[kdialog_text]);
    expect_plain_words(words, broken);
    expect_window(argv, "kdialog", words, outcome.err,
                  desktop.dir + "install.run", broken.remedy);
  }
}

// The window's words in German, as po/de.po gives them.
const Wording german = {
    "Das Installationsprogramm konnte nicht starten",
    "Einzelheiten für den Hersteller des Installationsprogramms:",
    "In einem Terminal zeigt dieser Befehl dieselben Zeilen:",
    "In einem Terminal startet dieser Befehl das Installationsprogramm "
    "selbst:",
    "In einem Terminal kopiert dieser Befehl es in Ihren persönlichen "
    "Ordner, erlaubt ihm dort die Ausführung und startet es:"};

// Two causes, each with its words in English and in German.
struct WordedCause {
  std::string label;
  Remedy remedy;
  std::string english_words;
  std::string german_words;
  std::function<void(const std::string &dir)> set_up;
};
std::vector<WordedCause> worded_causes() {
  return {
      {"no setup program", Remedy::lines, no_setup_program,
       "In diesem Ordner fehlt das Einrichtungsprogramm, das das "
       "Installationsprogramm starten soll: Er ist unvollständig. Besorgen "
       "Sie sich eine vollständige Kopie vom Hersteller.",
       [](const std::string &dir) { fs::remove(dir + program_name); }},
      {"the execute bit lost", Remedy::copy,
       "The installer from this folder lost its permission to run when it "
       "was copied. Copy it into your home folder, let it run and start it "
       "there: the command at the end does that, pasted into a terminal.",
       "Das Installationsprogramm in diesem Ordner hat beim Kopieren die "
       "Erlaubnis verloren, ausgeführt zu werden. Kopieren Sie es in Ihren "
       "persönlichen Ordner, erlauben Sie ihm die Ausführung und starten Sie "
       "es dort: Der Befehl am Ende erledigt das, wenn Sie ihn in ein "
       "Terminal einfügen.",
       [](const std::string &dir) {
         fs::permissions(dir + program_name, fs::perms(0644));
       }},
  };
}

// The window speaks the desktop's language, chosen as every program there
// chooses it from LC_ALL, LC_MESSAGES, LANG and LANGUAGE, while standard
// error and the status stay as they are in English, byte for byte.
TEST_F(WindowTest, SpeaksTheDesktopsLanguageWhileStandardErrorStaysEnglish) {
  struct Case {
    std::string label;
    std::vector<std::string> env;
    bool in_german;
  };
  const Case cases[] = {
      {"no language named", {}, false},
      {"a German locale", {"LANG=de_DE.UTF-8"}, true},
      {"de_AT falls back to de", {"LANG=de_AT.UTF-8"}, true},
      {"a modifier ignored", {"LC_ALL=de_DE@euro"}, true},
      {"LC_MESSAGES over LANG",
       {"LANG=en_GB.UTF-8", "LC_MESSAGES=de_DE.UTF-8"},
       true},
      {"LC_ALL over LC_MESSAGES",
       {"LC_MESSAGES=de_DE.UTF-8", "LC_ALL=en_US.UTF-8"},
       false},
      {"LANGUAGE over LANG, an unknown one passed over",
       {"LANG=en_US.UTF-8", "LANGUAGE=xx:de"},
       true},
      {"English named first in LANGUAGE",
       {"LANG=de_DE.UTF-8", "LANGUAGE=en:de"},
       false},
      {"LC_ALL=C over LANGUAGE", {"LC_ALL=C", "LANGUAGE=de"}, false},
      {"a POSIX locale over LANGUAGE", {"LANG=POSIX", "LANGUAGE=de"}, false},
      {"LANGUAGE without a locale", {"LANGUAGE=de"}, false},
      {"an unknown language", {"LANG=xx_YY.UTF-8"}, false},
  };
  for (const WordedCause &cause : worded_causes()) {
    SCOPED_TRACE(cause.label);
    std::string english_err;
    int english_status = 0;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.label);
      const Desktop desktop;
      desktop.install({"zenity"}, desktop.usr_bin);
      cause.set_up(desktop.dir);
      std::vector<std::string> env = c.env;
      env.push_back("DISPLAY=:77");
      const Outcome outcome = harness::run(desktop.start(env));
      const std::string err = replace_all(outcome.err, desktop.dir, "DIR/");
      if (&c == &cases[0]) {
        english_err = err;
        english_status = outcome.exit_status;
      }
      EXPECT_EQ(err, english_err);
      EXPECT_EQ(outcome.exit_status, english_status);
      const auto started = desktop.dialogs_started();
      ASSERT_EQ(started.size(), 1U);
      expect_window(started.begin()->second.argv, "zenity",
                    c.in_german ? cause.german_words : cause.english_words,
                    outcome.err, desktop.dir + "install.run", cause.remedy, {},
                    c.in_german ? german : english);
    }
  }
}

// The languages of po/LINGUAS, each one a line or blank apart.
std::vector<std::string> catalog_languages() {
  std::istringstream list(harness::read_file(SOURCE_DIR "/po/LINGUAS"));
  std::vector<std::string> names;
  for (std::string name; list >> name;) {
    if (name[0] == '#') {
      std::getline(list, name);
    } else {
      names.push_back(name);
    }
  }
  return names;
}

// In every language of the catalogs, for every cause, standard error and
// the status are those of an English start, while the window's title is
// the language's own.
TEST_F(WindowTest, StandardErrorIsTheSameInEveryLanguage) {
  const std::vector<std::string> languages = catalog_languages();
  ASSERT_FALSE(languages.empty());
  for (const BrokenBundle &broken : broken_bundles()) {
    SCOPED_TRACE(broken.label);
    std::string english_err;
    int english_status = 0;
    for (size_t i = 0; i <= languages.size(); ++i) {
      const std::string language = i == 0 ? "" : languages[i - 1];
      SCOPED_TRACE(language);
      const Desktop desktop;
      desktop.install({"zenity"}, desktop.usr_bin);
      std::vector<std::string> env = {"DISPLAY=:77"};
      if (!language.empty()) {
        env.push_back("LANG=" + language + ".UTF-8");
      }
      Start start = desktop.start(env);
      broken.set_up(desktop.dir, start);
      const harness::Fd writer = writer_for(broken, desktop.dir);
      const Outcome outcome = harness::run(start);
      const std::string err = replace_all(outcome.err, desktop.dir, "DIR/");
      if (i == 0) {
        english_err = err;
        english_status = outcome.exit_status;
      }
      EXPECT_EQ(err, english_err);
      EXPECT_EQ(outcome.exit_status, english_status);
      const auto started = desktop.dialogs_started();
      ASSERT_EQ(started.size(), 1U);
      const std::vector<std::string> &argv = started.begin()->second.argv;
      ASSERT_GE(argv.size(), 4U);
      EXPECT_EQ(argv[3] == "--title=" + title, language.empty()) << argv[3];
    }
  }
}

// xmessage draws its bytes as Latin-1: a language written in Latin-1 is
// shown in it, its other characters as their bytes; one that needs other
// characters gets the English words instead, where zenity shows its own.
// The other kind is a catalog of the tests' own, with a few messages in
// Russian, built into a launcher of its own.
TEST_F(WindowTest, XmessageGetsEnglishWhereTheLanguageIsNotLatin1) {
  const WordedCause cause = worded_causes()[0];
  const std::string russian_title = "Не удалось запустить программу установки";
  const std::string russian_words =
      "В этой папке нет программы, которую должна запустить программа "
      "установки: папка неполная. Получите полную копию у её изготовителя.";
  const Wording russian = {
      russian_title, "Подробности для изготовителя программы установки:",
      english.lines_heading, english.itself_heading, english.copy_heading};
  struct Case {
    std::string label;
    std::string launcher;
    std::string locale;
    std::string program;
    std::string words;
    const Wording &wording;
  };
  const Case cases[] = {
      {"German in xmessage", harness::launcher(), "de_DE.UTF-8", "xmessage",
       cause.german_words, german},
      {"Russian in zenity", FIXTURE_LAUNCHER, "ru_RU.UTF-8", "zenity",
       russian_words, russian},
      {"English in xmessage for Russian", FIXTURE_LAUNCHER, "ru_RU.UTF-8",
       "xmessage", cause.english_words, english},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Desktop desktop;
    harness::copy_file(c.launcher, AT_FDCWD, desktop.dir + "install.run", 0755);
    desktop.install({c.program}, desktop.usr_bin);
    cause.set_up(desktop.dir);
    const Outcome outcome =
        harness::run(desktop.start({"DISPLAY=:77", "LANG=" + c.locale}));
    const auto started = desktop.dialogs_started();
    ASSERT_EQ(started.size(), 1U);
    expect_window(started.begin()->second.argv, c.program, c.words, outcome.err,
                  desktop.dir + "install.run", cause.remedy, {}, c.wording);
  }
}

// The command the window names shows the same lines in a terminal, wherever
// the bundle lies: run by the shell from elsewhere, it writes them again.
TEST_F(WindowTest, NamesACommandThatShowsTheSameLines) {
  for (const std::string name :
       {"bundle", "My Disc  it's", "b\x1b[1m\\\xe2\x80\xae"}) {
    SCOPED_TRACE(name);
    const Desktop desktop(name);
    desktop.install({"notify-send", "kdialog"}, desktop.usr_bin);
    fs::remove(desktop.dir + program_name);
    const Outcome outcome = harness::run(desktop.start({"DISPLAY=:77"}));
    const auto started = desktop.dialogs_started();
    ASSERT_EQ(started.size(), 1U);
    const std::string details = started.begin()->second.text;
    const size_t at = details.rfind("<br>cd ");
    ASSERT_NE(at, std::string::npos) << details;
    // The markup undone; the command is broken only where a word is long.
    std::string command = unbroken(from_rich_text(details.substr(at + 4)));
    command = command.substr(0, command.size() - strlen("</p></qt>"));
    EXPECT_EQ(command, command_for(desktop.dir + "install.run", Remedy::lines));
    Start shell;
    shell.program = "/bin/bash";
    shell.argv = {"bash", "-c", command};
    shell.cwd = "/";
    const Outcome again = harness::run(shell);
    EXPECT_EQ(again.err, outcome.err);
    EXPECT_EQ(again.exit_status, outcome.exit_status);
  }
}

// Where the person can fix the cause, the window's command is the remedy:
// taken from each program's text as it shows it, pasted into a shell (as
// another user where the test runs as root), it copies a read-only bundle (a
// disc, named so) at a path of 120 bytes into that user's home folder, makes it
// runnable and starts it there, which reaches the setup program.
TEST_F(WindowTest, TheCommandIsTheRemedyPastedWhole) {
  const std::string dialogs[] = {"zenity", "kdialog", "xmessage"};
  for (const BrokenBundle &broken : broken_bundles()) {
    if (broken.remedy != Remedy::copy) {
      continue;
    }
    for (const std::string &program : dialogs) {
      SCOPED_TRACE(broken.label + ", " + program);
      harness::Scratch probe;
      // The bundle's path 120 bytes long, from a scratch path of the same
      // length as the Desktop's.
      const std::string name(119 - probe.path().size() - 1, 'd');
      const Desktop desktop(name);
      ASSERT_EQ(desktop.dir.size(), 120U);
      chmod(desktop.scratch.path().c_str(), 0755);
      desktop.install({program}, desktop.usr_bin);
      Start start = desktop.start({"DISPLAY=:77"});
      broken.set_up(desktop.dir, start);
      start.read_only_mount = desktop.dir.substr(0, desktop.dir.size() - 1);
      EXPECT_EQ(harness::run(start).exit_status, 1);
      const auto started = desktop.dialogs_started();
      ASSERT_EQ(started.size(), 1U);
      const std::vector<std::string> argv = shown_argv(started.begin()->second);
      std::string text = argv.back();
      if (program == "zenity") {
        text = text.substr(strlen("--text="));
      } else if (program == "kdialog") {
        text = argv[kdialog_text];
        text =
            from_rich_text(text.substr(0, text.size() - rich_text_end.size()));
      }
      // The words name the read-only medium a disc.
      const std::string words = text;
      EXPECT_NE(unbroken(words).find(" this disc "), std::string::npos)
          << words;
      const std::string command = split_last_line(text).second;
      const std::string home = desktop.scratch.path() + "/home";
      fs::create_directory(home);
      // Another user than the bundle's where the test can become one, as
      // root can; else the user the test runs as.
      const bool another_user = geteuid() == 0;
      ASSERT_TRUE(!another_user || chown(home.c_str(), 65534, 65534) == 0);
      Start shell;
      shell.program = "/bin/bash";
      shell.argv = {"bash", "-c", command};
      shell.cwd = "/";
      shell.env = {"HOME=" + home, "PATH=/usr/bin:/bin"};
      shell.as_nobody = another_user;
      const Outcome pasted = harness::run(shell);
      EXPECT_EQ(pasted.exit_status, harness::stand_in_status) << command << "\n"
                                                              << pasted.err;
      EXPECT_NE(pasted.err.find("Calling " + home + "/" + name + "/"),
                std::string::npos)
          << pasted.err;
    }
  }
}

// A dialog program that fails before its window could be seen (an abort,
// as kdialog's without a display or a platform plugin; zenity's 1 where it
// cannot open its display; a program that cannot be executed) passes on to
// the next; one that ends with an answer of its own, or ended from outside,
// is the window shown.
TEST_F(WindowTest, ADialogThatFailsUnseenPassesOnToTheNext) {
  struct Case {
    std::string label;
    std::string ends; // how the stand-ins end
    std::vector<std::string> started;
    std::vector<int> ignored_by_caller = {};
  };
  const Case cases[] = {
      {"every window answered", "", {"zenity"}},
      {"zenity aborts", "/usr/bin/zenity=abort", {"zenity", "kdialog"}},
      {"zenity cannot open its display",
       "/usr/bin/zenity=1",
       {"zenity", "kdialog"}},
      {"kdialog closed by Escape",
       "/usr/bin/zenity=1 /usr/bin/kdialog=1",
       {"zenity", "kdialog"}},
      {"each fails in turn",
       "/usr/bin/zenity=abort /usr/bin/kdialog=abort /usr/bin/xmessage=1",
       {"zenity", "kdialog", "xmessage", "notify-send"}},
      {"kdialog a status it never answers with",
       "/usr/bin/zenity=255 /usr/bin/kdialog=255",
       {"zenity", "kdialog", "xmessage"}},
      {"zenity ended from outside", "/usr/bin/zenity=kill", {"zenity"}},
      // The watcher must still learn of each dialog's end.
      {"zenity cannot open its display, SIGCHLD ignored by the caller",
       "/usr/bin/zenity=1",
       {"zenity", "kdialog"},
       {SIGCHLD}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Desktop desktop;
    desktop.install(dialog_programs, desktop.usr_bin);
    fs::remove(desktop.dir + program_name);
    Start start = desktop.start({"DISPLAY=:77"}, c.ends);
    start.ignored_signals = c.ignored_by_caller;
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, 1);
    const auto started = desktop.dialogs_started();
    std::vector<std::string> names;
    for (const auto &[path, record] : started) {
      names.push_back(path.substr(strlen("/usr/bin/")));
      expect_window(shown_argv(record), names.back(), no_setup_program,
                    outcome.err, desktop.dir + "install.run");
    }
    std::vector<std::string> expected = c.started;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
  // A program that cannot be executed is passed over as before.
  const Desktop desktop;
  desktop.install({"xmessage"}, desktop.usr_bin);
  harness::write_file(AT_FDCWD, desktop.usr_bin + "/zenity", "", 0644);
  fs::remove(desktop.dir + program_name);
  harness::run(desktop.start({"DISPLAY=:77"}, "/usr/bin/xmessage=abort"));
  EXPECT_EQ(desktop.dialogs_started().size(), 1U);
}

// The process's argument vector, or none once it has gone.
std::vector<std::string> command_line(pid_t pid) {
  std::vector<std::string> argv;
  const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
  const harness::Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string bytes;
  char chunk[65536];
  for (ssize_t got;
       file.get() >= 0 && (got = read(file.get(), chunk, sizeof chunk)) > 0;) {
    bytes.append(chunk, static_cast<size_t>(got));
  }
  for (size_t begin = 0; begin < bytes.size();) {
    const size_t end = bytes.find('\0', begin);
    argv.push_back(bytes.substr(begin, end - begin));
    begin = end + 1;
  }
  return argv;
}

// Whether pid is there: a child not yet ended, or another process.
bool alive(pid_t pid) {
  const pid_t waited = waitpid(pid, nullptr, WNOHANG);
  return waited == 0 || (waited < 0 && errno == ECHILD && kill(pid, 0) == 0);
}

// A line of what the program at path printed for argv.
std::string output_of(const std::string &path,
                      const std::vector<std::string> &argv,
                      const std::string &display) {
  Start start;
  start.program = path;
  start.argv = argv;
  start.env = {"DISPLAY=" + display};
  return harness::run(start).out;
}

// The parts of window that show, each a window of its own in the tree
// xwininfo gives: widget by widget for a Qt program whose widgets are made
// native windows (QT_USE_NATIVE_WINDOWS).
struct Part {
  unsigned width;
  unsigned height;
};
bool operator==(const Part &one, const Part &other) {
  return one.width == other.width && one.height == other.height;
}

// The window's size as "WIDTHxHEIGHT", as xdotool gives it.
std::string size_of(const std::string &xdotool, const std::string &window,
                    const std::string &display) {
  const std::string geometry = output_of(
      xdotool, {"xdotool", "getwindowgeometry", "--shell", window}, display);
  unsigned width = 0;
  unsigned height = 0;
  const size_t at = geometry.find("WIDTH=");
  return at != std::string::npos &&
                 sscanf(geometry.c_str() + at, "WIDTH=%u HEIGHT=%u", &width,
                        &height) == 2
             ? std::to_string(width) + "x" + std::to_string(height)
             : "";
}

std::vector<Part> parts_shown(const std::string &xwininfo,
                              const std::string &window,
                              const std::string &display) {
  std::vector<Part> parts;
  std::istringstream tree(
      output_of(xwininfo, {"xwininfo", "-tree", "-id", window}, display));
  // "     0x40000b "KDialog": ("kdialog" "kdialog")  736x485+1+1  +124+95"
  static const std::regex child(
      R"(^\s+(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s)");
  for (std::string line; std::getline(tree, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, child)) {
      continue;
    }
    const std::string state =
        output_of(xwininfo, {"xwininfo", "-id", match[1]}, display);
    if (state.find("Map State: IsViewable") != std::string::npos) {
      parts.push_back({static_cast<unsigned>(std::stoul(match[2])),
                       static_cast<unsigned>(std::stoul(match[3]))});
    }
  }
  return parts;
}

// Checks that kdialog's window, its widgets its parts, shows its text
// whole: no part is a scroll bar (at most 20 pixels thick, three times as
// long), and the tallest, the text's box, has room for each of its lines
// at 12 pixels or more, so that no part keeps the text out of sight.
void expect_text_in_sight(const std::vector<Part> &parts,
                          const std::string &text) {
  ASSERT_FALSE(parts.empty()) << "no widget shown as a window";
  unsigned tallest = 0;
  for (const Part &part : parts) {
    const unsigned thin = std::min(part.width, part.height);
    const unsigned along = std::max(part.width, part.height);
    EXPECT_FALSE(thin <= 20 && along >= 3 * thin)
        << "a scroll bar of " << part.width << "x" << part.height;
    tallest = std::max(tallest, part.height);
  }
  const auto lines =
      static_cast<unsigned>(std::count(text.begin(), text.end(), '\n') + 1);
  EXPECT_GE(tallest, 12 * lines) << lines << " lines: " << text;
}

// The text of the file the dialog process pid was given to show by argv,
// read as the process reads it; empty where it was given none.
std::string text_to_show(pid_t pid, const std::vector<std::string> &argv) {
  const auto box = std::find(argv.begin(), argv.end(), "--textbox");
  if (box == argv.end() || box + 1 == argv.end()) {
    return "";
  }
  const std::string path = replace_all(*(box + 1), "/proc/self/",
                                       "/proc/" + std::to_string(pid) + "/");
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The children the test process has left: its X server's aside, those that
// outlived what started them (a bus daemon a dialog started, say), each
// ended and named.
std::string left_behind(const XServer &server) {
  std::string names;
  for (const pid_t pid : harness::children_of(getpid(), server.pid())) {
    const std::vector<std::string> argv = command_line(pid);
    names += " " + (argv.empty() ? std::to_string(pid) : argv[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return names;
}

// The real dialog programs, as installed, each on its own and after one
// that aborts at once: for every cause the look names, a broken bundle
// started as a file manager starts it opens a window titled for the
// failure, with the cause's words and the lines, that fits the screen. The
// launcher has ended, nothing holds its standard error, and every process
// a dialog started ends with it: each dialog finds a session bus that is
// not there, so it can start none of its own (dbus-launch's autolaunch
// would leave its daemon running).
TEST(RealDialogs, ShowEveryCauseInAWindowThatFits) {
  REQUIRE_TOOL(xvfb, "Xvfb");
  REQUIRE_TOOL(xdotool, "xdotool");
  REQUIRE_TOOL(xwininfo, "xwininfo");
  // A noexec mount breaks one of the bundles, and stand-ins go over the
  // programs tried before the one shown.
  REQUIRE_MOUNT_RIGHTS(harness::may_mount(), "a private mount namespace");
  // The server in the test's own network namespace, as its clients are:
  // they reach it by its abstract socket name, which is the namespace's
  // own. By the socket file alone they could reach another run's server
  // of the same display number, one that took the number in a namespace
  // of its own and replaced the file.
  harness::own_window_namespace();
  const XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  // The dialog outlives the launcher; the test process takes it over.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  unsigned width = 0;
  unsigned height = 0;
  ASSERT_EQ(sscanf(output_of(xdotool, {"xdotool", "getdisplaygeometry"},
                             server.display())
                       .c_str(),
                   "%u %u", &width, &height),
            2);
  unsigned shown = 0;
  std::vector<std::string> earlier; // the programs before it in the list
  for (const std::string program : {"zenity", "kdialog", "xmessage"}) {
    SCOPED_TRACE(program);
    const std::string path = "/usr/bin/" + program;
    if (access(path.c_str(), X_OK) != 0) {
      if (harness::in_ci()) {
        ADD_FAILURE() << path << " is not installed";
      }
      continue;
    }
    // One start of the broken bundle, with its window checked; unseen
    // where the program ended before it showed one, and the watcher went
    // on to the next.
    const auto show = [&](const BrokenBundle &broken, bool &unseen) {
      harness::Scratch scratch;
      const std::string dir = scratch.path() + "/";
      harness::make_bundle(scratch.fd());
      fs::remove(dir + entry_name);
      harness::write_file(AT_FDCWD, dir + entry_name, nameless_entry, 0644);
      Start start;
      start.program = dir + "install.run";
      start.argv = {"./install.run"};
      start.cwd = scratch.path();
      std::string ends = "STAND_IN_ENDS=";
      // A stand-in that aborts at once over each earlier program.
      for (const std::string &before : earlier) {
        start.binds.emplace_back(harness::stand_in(), before);
        ends += " " + before + "=abort";
      }
      // Qt's widgets as windows of their own, so that kdialog's parts can
      // be measured from outside; they are laid out as ever.
      start.env = {"DISPLAY=" + server.display(),
                   "HOME=" + scratch.path(),
                   "QT_USE_NATIVE_WINDOWS=1",
                   "XDG_RUNTIME_DIR=" + scratch.path(),
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "no-bus",
                   ends};
      start.new_session = true;
      start.standard_error = StandardError::pipe;
      broken.set_up(dir, start);
      const harness::Fd writer = writer_for(broken, dir);
      const Outcome outcome = harness::run(start);
      EXPECT_NE(outcome.exit_status, harness::stand_in_status);
      // The launcher's child watches the window: the dialog is its child.
      const std::vector<pid_t> adopted =
          harness::children_of(getpid(), server.pid());
      ASSERT_EQ(adopted.size(), 1U) << "one watcher of the window";
      const pid_t watcher = adopted[0];
      // The program's process, once the stand-ins before it have ended.
      pid_t dialog = 0;
      std::vector<std::string> argv;
      while (alive(watcher) && (argv.empty() || argv[0] != path)) {
        usleep(10000);
        const std::vector<pid_t> watched = harness::children_of(watcher, 0);
        dialog = watched.size() == 1 ? watched[0] : 0;
        argv = dialog != 0 ? command_line(dialog) : argv;
      }
      if (dialog == 0 || !alive(watcher)) {
        unseen = true;
        waitpid(watcher, nullptr, 0);
        return;
      }
      if (program == "kdialog") {
        argv = shown_argv(argv, text_to_show(dialog, argv));
        const std::string words = kdialog_words(argv.at(kdialog_text));
        expect_plain_words(words, broken);
        expect_window(argv, program, words, outcome.err, dir + "install.run",
                      broken.remedy);
      } else {
        EXPECT_NE(unbroken(argv.back()).find(broken.words), std::string::npos)
            << argv.back();
      }

      // Until its window is there, or the dialog has given up without one;
      // then its title and size. Only this dialog draws on the server.
      std::string window;
      while (window.empty() && alive(dialog)) {
        std::istringstream found(output_of(
            xdotool,
            {"xdotool", "search", "--onlyvisible", "--name", "^" + title},
            server.display()));
        found >> window;
        if (window.empty()) {
          usleep(100000);
        }
      }
      if (window.empty()) {
        unseen = true;
        // The next program's window, not this one's, is not looked at.
        kill(watcher, SIGKILL);
        waitpid(watcher, nullptr, 0);
        left_behind(server);
        return;
      }
      // kdialog's window measured once it has the size its box was given:
      // it lays the box out at another size first, where a scroll bar can
      // show for a moment.
      const auto box = std::find(argv.begin(), argv.end(), "--textbox");
      const std::string asked =
          argv.end() - box > 3 ? *(box + 2) + "x" + *(box + 3) : "";
      while (!asked.empty() && alive(dialog) &&
             size_of(xdotool, window, server.display()) != asked) {
        usleep(100000);
      }
      unsigned window_width = 0;
      unsigned window_height = 0;
      const std::string geometry = size_of(xdotool, window, server.display());
      ASSERT_EQ(
          sscanf(geometry.c_str(), "%ux%u", &window_width, &window_height), 2)
          << geometry;
      EXPECT_LE(window_width, width) << geometry;
      EXPECT_LE(window_height, height) << geometry;
      if (program == "kdialog") {
        // Judged once its widgets have settled.
        std::vector<Part> parts;
        std::vector<Part> before;
        do {
          before = parts;
          usleep(100000);
          parts = parts_shown(xwininfo, window, server.display());
        } while (alive(dialog) && (parts.empty() || parts != before));
        expect_text_in_sight(parts, from_rich_text(argv.at(kdialog_text)));
      }
      pollfd err_pipe = {outcome.err_pipe.get(), POLLIN, 0};
      ASSERT_EQ(poll(&err_pipe, 1, 0), 1);
      EXPECT_NE(err_pipe.revents & POLLHUP, 0)
          << "the dialog holds the launcher's standard error";
      // Ended from outside, the window ends its watcher, which starts no
      // other, and lets the next one show.
      kill(dialog, SIGTERM);
      waitpid(watcher, nullptr, 0);
      EXPECT_EQ(left_behind(server), "") << "processes left behind";
    };
    for (const BrokenBundle &broken : broken_bundles()) {
      SCOPED_TRACE(broken.label);
      // A dialog program here fails to reach the test's X server about once
      // in a hundred starts, and the window passes on to the next program,
      // as it should; a second start shows whether this one can show the
      // window.
      bool unseen = false;
      show(broken, unseen);
      if (unseen && !HasFatalFailure()) {
        std::cerr << program << " showed no window for " << broken.label
                  << ": tried again\n";
        unseen = false;
        show(broken, unseen);
      }
      ASSERT_FALSE(HasFatalFailure());
      EXPECT_FALSE(unseen) << "no window titled '" << title << "'";
      ++shown;
    }
    earlier.push_back(path);
  }
  if (shown == 0 && !harness::in_ci()) {
    GTEST_SKIP() << "none of zenity, kdialog and xmessage is installed";
  }
}

} // namespace
