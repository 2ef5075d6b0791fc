// The window a failed start shows on a desktop. The launcher is started as
// a file manager starts it: in a session of its own with no controlling
// terminal, standard input /dev/null, standard error a pipe, a display
// named in the environment. Stand-ins bound over /usr/bin, in a private
// mount namespace, record how each dialog program was started; then the
// real dialog programs show their windows on an X server of the test's own.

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
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::StandardError;
using harness::Start;
using namespace expectations;
namespace fs = std::filesystem;

const std::string title = "The installer could not start";
const std::string what_to_do =
    "To see more, start install.run from a terminal.";
const std::vector<std::string> dialog_programs = {"zenity", "kdialog",
                                                  "xmessage", "notify-send"};

std::string replace_all(std::string text, const std::string &from,
                        const std::string &to) {
  for (size_t at = 0;
       !from.empty() && (at = text.find(from, at)) != std::string::npos;
       at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text as markup: entities for '&', '<' and '>', backslashes doubled,
// and for rich text line breaks as <br>.
std::string as_markup(const std::string &text, bool rich_text) {
  std::string result;
  for (const char c : text) {
    result += c == '&'                 ? "&amp;"
              : c == '<'               ? "&lt;"
              : c == '>'               ? "&gt;"
              : c == '\\'              ? "\\\\"
              : c == '\n' && rich_text ? "<br>"
                                       : std::string(1, c);
  }
  return rich_text ? "<qt>" + result + "</qt>" : result;
}

// How the dialog program at /usr/bin/name must be started to show text.
std::vector<std::string> dialog_argv(const std::string &name,
                                     const std::string &text) {
  const std::string path = "/usr/bin/" + name;
  if (name == "zenity") {
    return {path, "--error", "--no-markup", "--title=" + title,
            "--text=" + text};
  }
  if (name == "kdialog") {
    return {path, "--title", title, "--error", as_markup(text, true)};
  }
  if (name == "xmessage") {
    return {path,   "-title",   title, "-center", "-buttons",
            "OK:0", "-default", "OK",  text};
  }
  return {path,  "--urgency=critical",  "--app-name=install.run", "--",
          title, as_markup(text, false)};
}

// What the window shows after the lines in err of a bundle at dir: the
// lines as written, the directory's bytes escaped as in the hint line, and
// what to do.
std::string window_text(const std::string &err, const std::string &dir) {
  return replace_all(err, dir, shown(dir)) + "\n" + what_to_do;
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
  }
  void install(const std::vector<std::string> &programs,
               const std::string &where) const {
    for (const std::string &program : programs) {
      harness::copy_file(harness::stand_in(), AT_FDCWD, where + "/" + program,
                         0755);
    }
  }
  // A start of install.run as a file manager makes it, with the display
  // variables in env.
  Start start(const std::vector<std::string> &env) const {
    Start start;
    start.program = dir + "install.run";
    start.argv = {"./install.run"};
    start.cwd = dir;
    start.env = env;
    start.env.push_back("STAND_IN_RECORD=" + records);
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

// The descriptors a started dialog must hold: 0, 1 and 2 on /dev/null.
std::vector<std::string> null_descriptors() {
  const harness::Fd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const std::string identity = harness::file_identity(null.get());
  return {"0 " + identity, "1 " + identity, "2 " + identity};
}

// The children of parent but except: for the test process, those it has
// taken over as their parents ended.
std::vector<pid_t> children_of(pid_t parent_wanted, pid_t except) {
  std::vector<pid_t> adopted;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const harness::Fd stat_file(
        open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC));
    char stat[512] = {};
    if (stat_file.get() < 0 ||
        read(stat_file.get(), stat, sizeof stat - 1) < 0) {
      continue;
    }
    // pid (comm) state ppid ...; comm may hold blanks, so after the last ')'.
    const char *after = strrchr(stat, ')');
    int parent = 0;
    if (after != nullptr && sscanf(after + 1, " %*c %d", &parent) == 1 &&
        parent == parent_wanted && std::stoi(name) != except) {
      adopted.push_back(std::stoi(name));
    }
  }
  return adopted;
}

// One window at a time is shown for a user, among the processes that share
// a network namespace (the one-window name is a local socket's): each test
// takes a namespace of its own, so that windows of tests run at once, or of
// other runs on the machine, count for none of them. Without root the
// test stays in the machine's.
void own_window_namespace() {
  if (geteuid() == 0) {
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << strerror(errno);
  }
}

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "binding the stand-in dialog programs over /usr/bin "
                      "needs root (a private mount namespace)";
    }
    if (harness::under_emulation()) {
      GTEST_SKIP() << "the stand-ins are built for the test machine only";
    }
    own_window_namespace();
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
    EXPECT_EQ(dialog.argv, dialog_argv(c.shown, window_text(outcome.err, "")));
    EXPECT_EQ(dialog.cwd, "/") << "the medium must stay free to eject";
    // The session its watcher began, which stays up with it.
    EXPECT_NE(dialog.sid, std::to_string(outcome.pid))
        << "a session of its own, not the launcher's";
    EXPECT_NE(dialog.sid, std::to_string(getsid(0)));
    EXPECT_EQ(dialog.fds, null_descriptors());
    // The caller's environment, with the system's PATH in place of its
    // own or added.
    std::vector<std::string> env;
    std::copy_if(
        c.env.begin(), c.env.end(), std::back_inserter(env),
        [](const std::string &entry) { return entry.rfind("PATH=", 0) != 0; });
    env.insert(env.end(),
               {"STAND_IN_RECORD=" + desktop.records, "PATH=/usr/bin:/bin"});
    std::sort(env.begin(), env.end());
    std::vector<std::string> passed = dialog.env;
    std::sort(passed.begin(), passed.end());
    EXPECT_EQ(passed, env);
  }
}

// The window shows the medium's bytes escaped, as the hint line does,
// wherever the lines show them: to a pipe standard error keeps them exact.
TEST_F(WindowTest, ShowsTheMediumsBytesEscaped) {
  const std::string name =
      "b\x1b]0;x\x07<b>&amp;\\\xc3\xa9\xe2\x80\xae\xef\xbf\xbe\xff\n";
  for (const char *program : {"zenity", "kdialog", "notify-send"}) {
    SCOPED_TRACE(program);
    const Desktop desktop(name);
    desktop.install({program}, desktop.usr_bin);
    fs::remove(desktop.dir + program_name);
    const Outcome outcome = harness::run(desktop.start({"DISPLAY=:77"}));
    ASSERT_NE(outcome.err.find(announcement(desktop.dir)), std::string::npos);
    const auto started = desktop.dialogs_started();
    ASSERT_EQ(started.size(), 1U);
    const std::string text = window_text(outcome.err, desktop.dir);
    EXPECT_TRUE(shown_text::is_plain_text(replace_all(text, "\n", " ")));
    EXPECT_EQ(started.begin()->second.argv, dialog_argv(program, text));
  }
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
  const Desktop desktop;
  fs::remove(desktop.dir + program_name);
  desktop.install({"zenity"}, desktop.usr_bin);
  Start first = desktop.start({"DISPLAY=:77", "STAND_IN_HANG=1"});
  first.wait_for_descendants = false;
  EXPECT_EQ(harness::run(first).exit_status, 1);
  // The first window's dialog records its start and waits; its watcher
  // is the test's, and ends with the window.
  auto started = desktop.dialogs_started();
  while (started.empty() && !children_of(getpid(), 0).empty()) {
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
      EXPECT_EQ(started.begin()->second.fds, null_descriptors());
    }
  }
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

// The real dialog programs, as installed: a broken bundle started as a file
// manager starts it opens a window titled for the failure, showing the
// lines; the launcher has ended, and nothing holds its standard error.
TEST(RealDialogs, ShowTheFailureInAWindow) {
  REQUIRE_TOOL(xvfb, "Xvfb");
  REQUIRE_TOOL(xdotool, "xdotool");
  const XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  own_window_namespace();
  // The dialog outlives the launcher; the test process takes it over.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  unsigned shown = 0;
  std::vector<std::string> hidden; // the earlier programs of the list
  for (const std::string program : {"zenity", "kdialog", "xmessage"}) {
    SCOPED_TRACE(program);
    const std::string path = "/usr/bin/" + program;
    if (access(path.c_str(), X_OK) != 0) {
      if (harness::in_ci()) {
        ADD_FAILURE() << path << " is not installed";
      }
      continue;
    }
    if (!hidden.empty() && geteuid() != 0) {
      std::cerr << "hiding the programs before " << program
                << " needs root: not tried\n";
      continue;
    }
    harness::Scratch scratch;
    harness::make_bundle(scratch.fd());
    fs::remove(scratch.path() + "/" + program_name);
    Start start;
    start.program = scratch.path() + "/install.run";
    start.argv = {"./install.run"};
    start.cwd = scratch.path();
    start.env = {"DISPLAY=" + server.display(), "HOME=" + scratch.path(),
                 "XDG_RUNTIME_DIR=" + scratch.path()};
    start.new_session = true;
    start.standard_error = StandardError::pipe;
    // An executable that cannot be run stands over each earlier program.
    for (const std::string &earlier : hidden) {
      start.binds.emplace_back("/dev/null", earlier);
    }
    const Outcome outcome = harness::run(start);
    hidden.push_back(path);
    EXPECT_EQ(outcome.exit_status, 1);
    // The launcher's child watches the window: the dialog is its child.
    const std::vector<pid_t> adopted = children_of(getpid(), server.pid());
    ASSERT_EQ(adopted.size(), 1U) << "one watcher of the window";
    const pid_t watcher = adopted[0];
    std::vector<pid_t> watched = children_of(watcher, 0);
    while (alive(watcher) && watched.empty()) {
      usleep(10000);
      watched = children_of(watcher, 0);
    }
    ASSERT_EQ(watched.size(), 1U) << "one dialog process";
    const pid_t dialog = watched[0];
    // The watcher's child until it has replaced itself with the program.
    std::vector<std::string> argv = command_line(dialog);
    while (alive(dialog) && (argv.empty() || argv[0] != path)) {
      usleep(10000);
      argv = command_line(dialog);
    }
    EXPECT_EQ(argv, dialog_argv(program, window_text(outcome.err, "")));

    // Until a window is there, or the dialog has given up without one;
    // then its title. Only this dialog draws on the test's X server.
    Start search;
    search.program = xdotool;
    search.argv = {"xdotool",       "search", "--onlyvisible", "--name", ".",
                   "getwindowname", "%@"};
    search.env = {"DISPLAY=" + server.display()};
    std::string titles;
    while (titles.empty() && alive(dialog)) {
      titles = harness::run(search).out;
      if (titles.empty()) {
        usleep(100000);
      }
    }
    // KDE's programs add their own name after the title.
    const bool window = ("\n" + titles).find("\n" + title) != std::string::npos;
    EXPECT_TRUE(window) << "no window titled '" << title << "': " << titles;
    pollfd err_pipe = {outcome.err_pipe.get(), POLLIN, 0};
    ASSERT_EQ(poll(&err_pipe, 1, 0), 1);
    EXPECT_NE(err_pipe.revents & POLLHUP, 0)
        << "the dialog holds the launcher's standard error";
    // Closing the window ends its watcher, which lets the next one show.
    kill(dialog, SIGTERM);
    waitpid(watcher, nullptr, 0);
    shown += window ? 1 : 0;
  }
  if (shown == 0 && !harness::in_ci()) {
    GTEST_SKIP() << "none of zenity, kdialog and xmessage is installed";
  }
}

} // namespace
