// The model setup program in demo/, started by the launcher from a bundle
// as an end user starts it: it asks where the user can see it, answers
// through its variable for scripts, installs for that user only, with its
// menu entry under the product's own name, logs, and writes neither to the
// medium nor to the working directory. Its window is tested with the real
// dialog programs in window_test.cpp.

#include "expectations.h"
#include "harness.h"
#include "x_server.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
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
  if (access("/usr/bin/zenity", X_OK) != 0) {
    if (harness::in_ci()) {
      FAIL() << "/usr/bin/zenity is not installed";
    }
    GTEST_SKIP() << "/usr/bin/zenity is not installed";
  }
  const XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const ModelBundle bundle;
  Start start = bundle.start({"XDG_RUNTIME_DIR=" + bundle.scratch.path(),
                              "DISPLAY=" + server.display()});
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
  // or the program ends without one. A window that follows another may get
  // the same id, so each answered one is waited out.
  const auto shown_window = [&] {
    return run_xdotool(
        {"search", "--onlyvisible", "--name", "^Ostrel Quenlow$"});
  };
  int answered = 0;
  for (int window = 0; window < 2; ++window) {
    std::string id;
    while (!ended && (id = shown_window()).empty()) {
      usleep(100000);
    }
    if (ended) {
      break;
    }
    run_xdotool({"windowfocus", "--sync", id.substr(0, id.find('\n')), "key",
                 "Return"});
    ++answered;
    while (!ended && !shown_window().empty()) {
      usleep(100000);
    }
  }
  started.join();
  EXPECT_EQ(answered, 2) << "a window for the question and the outcome";
  EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
  EXPECT_TRUE(fs::exists(bundle.target + "/bin/ostrel-quenlow-setup"));
}

} // namespace
