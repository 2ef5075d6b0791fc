// The model setup program in demo/, started by the launcher from a bundle
// as an end user starts it: it asks where the user can see it, answers
// through its variable for scripts, installs for that user only, with its
// menu entry under the product's own name, logs, and writes neither to the
// medium nor to the working directory. From a desktop it is never silent,
// whichever dialog and terminal programs there are and however they fail;
// and the guide's recipe lets the disc go while its dialog is open.

#include "expectations.h"
#include "harness.h"
#include "x_server.h"

#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::Start;
using namespace expectations;
namespace fs = std::filesystem;

// The model's bundle, in a directory whose name holds a space, UTF-8 and a
// trailing newline, which ${0%/.Setup/ql_setup} keeps and dirname loses.
struct ModelBundle {
  ModelBundle() {
    fs::create_directories(dir + ".Setup");
    harness::copy_file(harness::launcher(), AT_FDCWD, dir + "install.run",
                       0755);
    harness::copy_file(DEMO_DIR "/ql_setup", AT_FDCWD, dir + program_name,
                       0755);
    harness::copy_file(DEMO_DIR "/Ostrel_Quenlow_Setup.desktop", AT_FDCWD,
                       dir + entry_name, 0644);
    fs::copy(DEMO_DIR "/payload", dir + "payload", fs::copy_options::recursive);
    fs::create_directory(home);
  }
  // install.run started from the bundle's directory, for that home, with
  // the further variables in env.
  Start start(const std::vector<std::string> &env = {}) const {
    Start start;
    start.program = dir + "install.run";
    start.argv = {"./install.run"};
    start.cwd = dir;
    start.env = {"PATH=/usr/bin:/bin", "HOME=" + home,
                 "XDG_DATA_HOME=" + home + "/data",
                 "XDG_STATE_HOME=" + home + "/state"};
    start.env.insert(start.env.end(), env.begin(), env.end());
    return start;
  }
  harness::Scratch scratch;
  const std::string dir = scratch.path() + "/Disc 1 \xc3\xa9\n/";
  // A home whose path holds what a menu entry's Exec must escape.
  const std::string home = scratch.path() + "/home $x";
  const std::string target = home + "/data/ostrel-quenlow";
  const std::string log = home + "/state/ostrel-quenlow/setup.log";
};

TEST(Model, AsksInstallsAndTellsWhereTheUserSeesIt) {
  struct Case {
    std::string label;
    std::vector<std::string> env;
    bool on_terminal;
    std::string typed;
    int status;
    std::string said; // "@" stands for the target, "%" for the log
    bool installs;
  };
  const std::string installed =
      "Ostrel Quenlow is installed in @; start it from your menu.\n";
  const std::string question = "Install Ostrel Quenlow for you, in @? [y/N] ";
  const Case cases[] = {
      {"scripted, yes",
       {"OSTREL_QUENLOW_SETUP_ANSWER=yes"},
       false,
       "",
       0,
       installed,
       true},
      {"scripted, no",
       {"OSTREL_QUENLOW_SETUP_ANSWER=no"},
       false,
       "",
       3,
       "Nothing was installed.\n",
       false},
      {"on a terminal, yes", {}, true, "y\n", 0, question + installed, true},
      {"on a terminal, no",
       {},
       true,
       "n\n",
       3,
       question + "Nothing was installed.\n",
       false},
      {"on a terminal, nothing typed",
       {},
       true,
       "\n",
       3,
       question + "Nothing was installed.\n",
       false},
      {"nobody to ask: no terminal, no display",
       {},
       false,
       "",
       5,
       "Ostrel Quenlow was not installed: there was no terminal or window to "
       "ask in. See %.\n",
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const ModelBundle bundle;
    const auto before = entries_of(bundle.dir);
    Start start = bundle.start(c.env);
    start.new_session = true;
    if (c.on_terminal) {
      start.standard_error = harness::StandardError::terminal;
      start.all_on_terminal = true;
      start.typed = c.typed;
    }
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, c.status);
    std::string said;
    for (const char letter : c.said) {
      said += letter == '@'   ? bundle.target
              : letter == '%' ? bundle.log
                              : std::string(1, letter);
    }
    // On the terminal the launcher's line is escaped, and the typed answer
    // is not echoed in raw mode.
    const std::string lines =
        c.on_terminal ? outcome.err : announcement(bundle.dir) + outcome.out;
    EXPECT_EQ(lines,
              (c.on_terminal ? "Calling " + shown(bundle.dir) + program_name +
                                   " " + shown(bundle.dir) + entry_name + "\n"
                             : announcement(bundle.dir)) +
                  said);
    EXPECT_EQ(entries_of(bundle.dir), before) << "the bundle was written";
    // The bundle's own name, its trailing newline kept.
    const std::string started =
        "started from " + bundle.dir.substr(0, bundle.dir.size() - 1) + ",";
    EXPECT_NE(harness::read_file(bundle.log).find(started), std::string::npos);
    // The outcome, what was said after any question, is in the log too.
    const size_t prompt_end = said.find("[y/N] ");
    const std::string told =
        prompt_end == std::string::npos ? said : said.substr(prompt_end + 6);
    EXPECT_NE(harness::read_file(bundle.log).find(" " + told),
              std::string::npos);
    const std::string menu_entry =
        bundle.home + "/data/applications/ostrel-quenlow.desktop";
    EXPECT_EQ(fs::exists(menu_entry), c.installs);
    if (c.installs) {
      EXPECT_EQ(
          harness::read_file(bundle.target + "/bin/ostrel-quenlow-setup"),
          harness::read_file(DEMO_DIR "/payload/bin/ostrel-quenlow-setup"));
      // One quoted argument: $ escaped, then the backslash doubled.
      EXPECT_NE(harness::read_file(menu_entry)
                    .find("\nExec=\"" + bundle.scratch.path() + "/home \\\\$x" +
                          "/data/ostrel-quenlow/bin/ostrel-quenlow-setup\"\n"),
                std::string::npos)
          << harness::read_file(menu_entry);
      struct stat info {};
      ASSERT_EQ(stat((bundle.target + "/bin").c_str(), &info), 0);
      EXPECT_NE(info.st_mode & S_IWUSR, 0U) << "the copy must be writable";
    }
  }
}

// Where it cannot install, it says why, with its own status.
TEST(Model, SaysWhyItCouldNotInstall) {
  const ModelBundle bundle;
  harness::write_file(AT_FDCWD, bundle.home + "/data", "a file\n", 0644);
  Start start = bundle.start({"OSTREL_QUENLOW_SETUP_ANSWER=yes"});
  const Outcome outcome = harness::run(start);
  EXPECT_EQ(outcome.exit_status, 4);
  EXPECT_EQ(outcome.out,
            "Ostrel Quenlow could not be installed: " + bundle.target +
                " could not be written. See " + bundle.log + ".\n");
}

// From a desktop it asks in a window of zenity's and tells the outcome in
// another, each answered here with the keyboard, as a user answers.
TEST(Model, AsksInAWindowFromADesktop) {
  REQUIRE_TOOL(xvfb, "Xvfb");
  REQUIRE_TOOL(xdotool, "xdotool");
  REQUIRE_PROGRAM_AT("/usr/bin/zenity");
  const XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const ModelBundle bundle;
  // A session bus that is not there, so that zenity starts none of its
  // own (dbus-launch's autolaunch), which would outlive the test.
  Start start = bundle.start({"XDG_RUNTIME_DIR=" + bundle.scratch.path(),
                              "DISPLAY=" + server.display(),
                              "DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                  bundle.scratch.path() + "/no-bus"});
  start.new_session = true;
  start.standard_error = harness::StandardError::pipe;
  Outcome outcome;
  std::atomic<bool> ended{false};
  std::thread started([&] {
    outcome = harness::run(start);
    ended = true;
  });
  const auto run_xdotool = [&](std::vector<std::string> argv) {
    Start xdotool;
    xdotool.program = harness::find_tool("xdotool");
    xdotool.argv = {"xdotool"};
    xdotool.argv.insert(xdotool.argv.end(), argv.begin(), argv.end());
    xdotool.env = {"DISPLAY=" + server.display()};
    return harness::run(xdotool).out;
  };
  // The question, then the outcome: each window until the user answers,
  // or the program ends without one. The next window may come up before
  // the answered one is seen gone, with its name and even its id, so a
  // window is told by its process: each is answered once, and again only
  // while it stays up, as a key may be lost before it has the focus.
  const auto shown_window = [&] {
    const std::string ids =
        run_xdotool({"search", "--onlyvisible", "--name", "^Ostrel Quenlow$"});
    return ids.substr(0, ids.find('\n'));
  };
  std::set<std::string> answered_processes;
  std::string last_process;
  int polls_since_pressed = 0;
  while (!ended) {
    const std::string id = shown_window();
    const std::string process =
        id.empty() ? "" : run_xdotool({"getwindowpid", id});
    if (!process.empty() &&
        (answered_processes.insert(process).second ||
         (process == last_process && ++polls_since_pressed >= 20))) {
      run_xdotool({"windowfocus", "--sync", id, "key", "Return"});
      last_process = process;
      polls_since_pressed = 0;
    }
    usleep(100000);
  }
  const size_t answered = answered_processes.size();
  started.join();
  EXPECT_EQ(answered, 2U) << "a window for the question and the outcome";
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_TRUE(fs::exists(bundle.target + "/bin/ostrel-quenlow-setup"));
}

// The dialog and terminal programs a desktop may have, all of them left
// out of the run's own /usr/bin unless a case stands in for them.
const std::vector<std::string> window_programs = {"zenity",
                                                  "kdialog",
                                                  "xmessage",
                                                  "notify-send",
                                                  "x-terminal-emulator",
                                                  "gnome-terminal",
                                                  "konsole",
                                                  "xfce4-terminal",
                                                  "mate-terminal",
                                                  "xterm"};

// A stand-in that appends its name and arguments to $STAND_IN_LOG, each
// ended by \037 and the call by \036, then runs the shell text behaviour.
std::string stand_in_script(const std::string &behaviour) {
  return "#!/bin/sh\n"
         "{ printf '%s\\037' \"${0##*/}\" \"$@\"; printf '\\036'; } "
         ">>\"$STAND_IN_LOG\"\n" +
         behaviour + "\n";
}

// A terminal program that runs its command, after -e, -x or --, on a
// terminal of its own, where typed is what the user types.
std::string terminal_that_runs(const std::string &typed) {
  return stand_in_script("while [ $# -gt 0 ]; do\n"
                         "  case $1 in -e | -x | --) shift; break ;; esac\n"
                         "  shift\n"
                         "done\n"
                         "command=\n"
                         "for argument; do\n"
                         "  command=\"$command '$(printf '%s' \"$argument\" | "
                         "sed \"s/'/'\\\\\\\\''/g\")'\"\n"
                         "done\n"
                         "printf '" +
                         typed +
                         "' | script -qec \"$command\" /dev/null >/dev/null");
}

// The calls the stand-ins made, in order, each its name and arguments.
std::vector<std::vector<std::string>> calls_in(const std::string &log) {
  std::vector<std::vector<std::string>> calls;
  const std::string text = fs::exists(log) ? harness::read_file(log) : "";
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = text.find('\036', begin);
    std::vector<std::string> call;
    for (size_t at = begin; at < end;) {
      const size_t field_end = text.find('\037', at);
      call.push_back(text.substr(at, field_end - at));
      at = field_end + 1;
    }
    calls.push_back(call);
    begin = end + 1;
  }
  return calls;
}

// A /usr/bin of the run's own, bound over the system's in its private
// mount namespace: links to the system's programs (its /usr/bin bound
// elsewhere first), less the dialog and terminal programs, and the
// stand-ins given, by name.
std::vector<std::pair<std::string, std::string>>
own_usr_bin(const std::string &dir,
            const std::map<std::string, std::string> &stand_ins) {
  const std::string system = dir + "/system", own = dir + "/own";
  fs::create_directories(system);
  fs::create_directories(own);
  for (const auto &item : fs::directory_iterator("/usr/bin")) {
    const std::string name = item.path().filename().string();
    if (std::find(window_programs.begin(), window_programs.end(), name) ==
        window_programs.end()) {
      fs::create_symlink(system + "/" + name, own + "/" + name);
    }
  }
  for (const auto &[name, script] : stand_ins) {
    harness::write_file(AT_FDCWD, own + "/" + name, script, 0755);
  }
  return {{"/usr/bin", system}, {own, "/usr/bin"}};
}

#define REQUIRE_PRIVATE_MOUNTS()                                               \
  REQUIRE_TOOL(script, "script");                                              \
  if (geteuid() != 0) {                                                        \
    GTEST_SKIP() << "a /usr/bin of the test's own and a disc taken out take "  \
                    "a private mount namespace, which needs root";             \
  }

// Started from a desktop, it shows something whatever the desktop has: the
// next terminal program when one fails to start, xmessage's window, a
// notification where nothing can ask; declining is an answer, not an
// error; a second install says so and offers to reinstall; a disc taken
// out while the question is open is named as such.
TEST(Model, IsNeverSilentFromADesktop) {
  REQUIRE_PRIVATE_MOUNTS();
  const std::string yes_to_the_question =
      stand_in_script("case $1 in --question | --yesno) exit 0 ;; esac");
  struct Case {
    std::string label;
    std::map<std::string, std::string> stand_ins;
    bool installed_before;
    bool disc_taken_out; // by the dialog that asks
    int status;
    // The calls, "@" standing for the target, "%" for the log, "#" for the
    // bundle's directory.
    std::vector<std::vector<std::string>> calls;
  };
  const std::string product = "Ostrel Quenlow";
  const std::string installed =
      "Ostrel Quenlow is installed in @; start it from your menu.";
  const std::string question = "Install Ostrel Quenlow for you, in @?";
  const std::vector<std::string> in_window = {"/bin/sh", "#" + program_name,
                                              "#" + entry_name};
  const auto with = [](std::vector<std::string> head,
                       const std::vector<std::string> &tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"a terminal program that fails, then one that starts it",
       {{"x-terminal-emulator", stand_in_script("exit 134")},
        {"xterm", terminal_that_runs("y\\n\\n")}},
       false,
       false,
       0,
       {with({"x-terminal-emulator", "-T", product, "-e"}, in_window),
        with({"xterm", "-T", product, "-e"}, in_window)}},
      {"a terminal that ends only after this program has",
       {{"xterm", terminal_that_runs("y\\n\\n") +
                      "while [ -d \"$OSTREL_QUENLOW_SETUP_WINDOW\" ]; do\n"
                      "  sleep 0.1\n"
                      "done"}},
       false,
       false,
       0,
       {with({"xterm", "-T", product, "-e"}, in_window)}},
      {"a kdialog that aborts, no terminal program: xmessage asks",
       {{"kdialog", stand_in_script("exit 134")},
        {"xmessage", stand_in_script("case $* in *Install:10*) exit 10 ;; "
                                     "esac")}},
       false,
       false,
       0,
       {{"kdialog", "--title", product, "--yesno", "<qt>" + question + "</qt>"},
        {"xmessage", "-title", product, "-center", "-buttons",
         "Install:10,Cancel:11", "-default", "Install", question},
        {"xmessage", "-title", product, "-center", "-buttons", "OK:0",
         "-default", "OK", installed}}},
      {"nothing that can ask: a notification",
       {{"notify-send", stand_in_script("")}},
       false,
       false,
       5,
       {{"notify-send", "--urgency=critical", "--app-name=" + product, "--",
         product,
         "Ostrel Quenlow was not installed: there was no terminal or window "
         "to ask in. See %."}}},
      {"declined in zenity: told as an answer",
       {{"zenity", stand_in_script("case $1 in --question) exit 1 ;; esac")}},
       false,
       false,
       3,
       {{"zenity", "--question", "--no-markup", "--title=" + product,
         "--text=" + question},
        {"zenity", "--info", "--no-markup", "--title=" + product,
         "--text=Nothing was installed."}}},
      {"installed before: installed again",
       {{"zenity", yes_to_the_question}},
       true,
       false,
       0,
       {{"zenity", "--question", "--no-markup", "--title=" + product,
         "--text=Ostrel Quenlow is already installed in @. Install it again, "
         "replacing it?"},
        {"zenity", "--info", "--no-markup", "--title=" + product,
         "--text=" + installed}}},
      {"installed before: kept",
       {{"zenity", stand_in_script("case $1 in --question) exit 1 ;; esac")}},
       true,
       false,
       3,
       {{"zenity", "--question", "--no-markup", "--title=" + product,
         "--text=Ostrel Quenlow is already installed in @. Install it again, "
         "replacing it?"},
        {"zenity", "--info", "--no-markup", "--title=" + product,
         "--text=Nothing was changed: Ostrel Quenlow stays installed in @."}}},
      {"the disc taken out while the question is open",
       {{"zenity", stand_in_script("case $1 in --question) umount -l "
                                   "\"$MEDIUM\" || exit 9 ;; esac")}},
       false,
       true,
       4,
       {{"zenity", "--question", "--no-markup", "--title=" + product,
         "--text=" + question},
        {"zenity", "--error", "--no-markup", "--title=" + product,
         "--text=Ostrel Quenlow could not be installed: the disc was taken "
         "out before its files were copied. See %."}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const ModelBundle bundle;
    // The disc, mounted where the user starts it.
    const std::string disc = bundle.scratch.path() + "/cdrom/";
    fs::create_directory(disc);
    if (c.installed_before) {
      const Outcome first =
          harness::run(bundle.start({"OSTREL_QUENLOW_SETUP_ANSWER=yes"}));
      ASSERT_EQ(first.exit_status, 0) << first.out;
      harness::write_file(AT_FDCWD, bundle.target + "/kept", "", 0644);
    }
    const std::string calls = bundle.scratch.path() + "/calls";
    Start start = bundle.start(
        {"DISPLAY=:77", "STAND_IN_LOG=" + calls, "MEDIUM=" + disc});
    start.program = disc + "install.run";
    start.cwd = disc;
    start.binds = own_usr_bin(bundle.scratch.path() + "/bin", c.stand_ins);
    start.binds.emplace_back(bundle.dir, disc);
    start.new_session = true;
    start.standard_error = harness::StandardError::pipe;
    start.wait_for_descendants = true;
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, c.status) << outcome.out;
    // Nothing but the launcher's line, also from a terminal that ends
    // after the run in it (the stand-ins run where the disc was, once it
    // is taken out).
    if (!c.disc_taken_out) {
      EXPECT_EQ(outcome.err, announcement(disc));
    }
    std::vector<std::vector<std::string>> expected;
    for (const std::vector<std::string> &call : c.calls) {
      std::vector<std::string> arguments;
      for (const std::string &argument : call) {
        std::string replaced;
        for (const char letter : argument) {
          replaced += letter == '@'   ? bundle.target
                      : letter == '%' ? bundle.log
                      : letter == '#' ? disc
                                      : std::string(1, letter);
        }
        arguments.push_back(replaced);
      }
      expected.push_back(arguments);
    }
    std::vector<std::vector<std::string>> made = calls_in(calls);
    for (std::vector<std::string> &call : made) {
      // xmessage does not wrap: its text comes folded to fit.
      if (call[0] == "xmessage") {
        std::string &text = call.back();
        for (size_t begin = 0; begin < text.size();) {
          const size_t end = std::min(text.find('\n', begin), text.size());
          EXPECT_LE(end - begin, 76U) << text;
          begin = end + 1;
        }
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
      }
    }
    EXPECT_EQ(made, expected);
    EXPECT_EQ(fs::exists(bundle.target + "/bin/ostrel-quenlow-setup"),
              c.status == 0 || c.installed_before);
    // Installed again, the old copy is replaced; kept, it stays.
    if (c.installed_before) {
      EXPECT_EQ(fs::exists(bundle.target + "/kept"), c.status == 3);
    }
    const std::string log = harness::read_file(bundle.log);
    if (c.label.find("fails") != std::string::npos) {
      EXPECT_NE(log.find("x-terminal-emulator did not start this program"),
                std::string::npos)
          << log;
    }
  }
}

// The guide's eject recipe at the top of the model: while its question is
// open, started from a desktop with the working directory on the disc,
// the disc can be unmounted, which then is named as taken out; the copy it
// ran is gone at the end. So also with zenity's real window open. Without
// the recipe the disc is busy.
TEST(Model, TheGuidesEjectRecipeLetsTheDiscGo) {
  REQUIRE_PRIVATE_MOUNTS();
  REQUIRE_TOOL(xvfb, "Xvfb");
  REQUIRE_TOOL(xdotool, "xdotool");
  REQUIRE_PROGRAM_AT("/usr/bin/zenity");
  const std::string guide = harness::read_file(DOCS_DIR "/setup-program.md");
  const std::smatch found = [&] {
    std::smatch match;
    std::regex_search(guide, match,
                      std::regex("## Ejecting the disc[^]*?```sh\n([^]*?)```"));
    return match;
  }();
  ASSERT_EQ(found.size(), 2U) << "no recipe in the guide";
  const std::string recipe = found[1];
  const std::string model = harness::read_file(DEMO_DIR "/ql_setup");
  const std::string line = "bundle=${0%/.Setup/ql_setup}\n";
  ASSERT_NE(model.find(line), std::string::npos);
  // The dialog tries to unmount the disc while the question is open, as
  // the desktop's eject does, then answers yes; the real one is zenity's
  // window, answered with the keyboard once it shows.
  const std::string try_to_unmount =
      "case $1 in --question) umount \"$MEDIUM\" 2>/dev/null; "
      "echo $? >\"$UNMOUNTED\" ;; esac";
  const std::string real_zenity = stand_in_script(
      "\"$SYSTEM_BIN/zenity\" \"$@\" &\n"
      "dialog=$!\n"
      "until window=$(xdotool search --onlyvisible --name '^Ostrel Quenlow$')"
      "; do\n"
      "  kill -0 \"$dialog\" 2>/dev/null || break\n"
      "  sleep 0.1\n"
      "done\n" +
      try_to_unmount +
      "\n"
      "xdotool windowfocus --sync \"${window%%\n*}\" key Return\n"
      "wait \"$dialog\"");
  const struct {
    bool recipe, real;
  } cases[] = {{true, false}, {false, false}, {true, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.recipe ? "with the recipe" : "without it") +
                 (c.real ? ", zenity's window" : ""));
    const ModelBundle bundle;
    std::string program = model;
    if (c.recipe) {
      program.replace(program.find(line), line.size(), recipe);
    }
    harness::write_file(AT_FDCWD, bundle.dir + program_name, program, 0755);
    const std::string disc = bundle.scratch.path() + "/cdrom/";
    const std::string temporary = bundle.scratch.path() + "/tmp";
    fs::create_directory(disc);
    fs::create_directory(temporary);
    const std::string unmounted = bundle.scratch.path() + "/unmounted";
    // An X server of the row's own only where it shows a real window: the
    // run then cannot wait for the processes it leaves, the server being
    // one; the dialog has ended by the time the program has.
    std::unique_ptr<XServer> server;
    if (c.real) {
      server = std::make_unique<XServer>();
      ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
    }
    const std::string bin = bundle.scratch.path() + "/bin";
    Start start = bundle.start(
        {"DISPLAY=" + (c.real ? server->display() : ":77"),
         "XDG_RUNTIME_DIR=" + bundle.scratch.path(),
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bundle.scratch.path() +
             "/no-bus",
         "STAND_IN_LOG=" + bundle.scratch.path() + "/calls", "MEDIUM=" + disc,
         "UNMOUNTED=" + unmounted, "TMPDIR=" + temporary,
         "SYSTEM_BIN=" + bin + "/system"});
    start.program = disc + "install.run";
    start.cwd = disc;
    start.binds = own_usr_bin(
        bin,
        {{"zenity", c.real ? real_zenity : stand_in_script(try_to_unmount)}});
    start.binds.emplace_back(bundle.dir, disc);
    start.new_session = true;
    start.standard_error = harness::StandardError::pipe;
    start.wait_for_descendants = !c.real;
    const Outcome outcome = harness::run(start);
    ASSERT_TRUE(fs::exists(unmounted)) << "no question was asked";
    if (c.recipe) {
      EXPECT_EQ(harness::read_file(unmounted), "0\n") << "the disc is busy";
      EXPECT_EQ(outcome.exit_status, 4);
      const std::vector<std::vector<std::string>> calls =
          calls_in(bundle.scratch.path() + "/calls");
      ASSERT_EQ(calls.size(), 2U);
      EXPECT_EQ(calls[1].back(),
                "--text=Ostrel Quenlow could not be installed: the disc was "
                "taken out before its files were copied. See " +
                    bundle.log + ".");
      EXPECT_TRUE(fs::is_empty(temporary)) << "the copy was left behind";
    } else {
      EXPECT_NE(harness::read_file(unmounted), "0\n");
      EXPECT_EQ(outcome.exit_status, 0);
    }
  }
}

} // namespace
