// A failed hand-over: the exec's own line, then the line that names the
// likely cause, for each cause the launcher knows, and how the bytes of the
// medium are shown in it.

#include "expectations.h"
#include "failed_hand_over_cases.h"
#include "launcher_suite.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::Start;
using launcher_suite::BundleTest;
using launcher_suite::fail_syscall;
using namespace expectations;
namespace fs = std::filesystem;

using failed_hand_over::expect_failed_hand_over;
using failed_hand_over::in_bundle;
using failed_hand_over::replace_setup_program;

TEST(FailedHandOver, ShowsTheExecErrorAndNamesTheCause) {
  const failed_hand_over::Programs programs{
      harness::read_file(harness::launcher()), harness::launcher_machine(),
      harness::read_file(harness::test_build("install.run.dynamic")),
      "/lib64/ld-linux-x86-64.so.2"};
  ASSERT_NE(programs.dynamic_program.find(programs.loader), std::string::npos);
  for (const failed_hand_over::Case &c : failed_hand_over::cases(programs)) {
    SCOPED_TRACE(c.label);
    if (c.label == "truncated" && harness::under_emulation()) {
      // binfmt_misc hands any file with the emulated machine's header to
      // the emulator, which cannot report the exec's failure.
      continue;
    }
    harness::Scratch bundle;
    harness::make_bundle(bundle.fd());
    const std::string dir = bundle.path() + "/";
    c.break_bundle(dir);
    Start start;
    start.argv = {"./install.run"};
    start.cwd = bundle.path();
    expect_failed_hand_over(harness::run(start), dir, c.failure, c.hint);
  }
}

// An ELF setup program cut short after its headers would be started all
// the same, and crash where its missing bytes are read: it is not handed
// over. Whole, or a script, it is.
TEST(FailedHandOver, StartsNoProgramCutShort) {
  const std::string whole = harness::read_file(harness::launcher());
  ASSERT_GT(whole.size(), 4096U) << "its segments must reach past the cut";
  struct Case {
    std::string label;
    std::string program; // "" for the stand-in as it is
    bool handed_over;
  };
  // The whole program, its first loadable segment said to be 4 GiB longer
  // than it is: p_filesz's upper half set, which a look at its lower half
  // alone would miss.
  std::string overlong = whole;
  {
    uint64_t table = 0;
    uint16_t entry_size = 0;
    uint16_t entries = 0;
    memcpy(&table, overlong.data() + 32, sizeof table);
    memcpy(&entry_size, overlong.data() + 54, sizeof entry_size);
    memcpy(&entries, overlong.data() + 56, sizeof entries);
    for (uint16_t i = 0; i < entries; ++i) {
      const size_t at = table + size_t{i} * entry_size;
      uint32_t type = 0;
      memcpy(&type, overlong.data() + at, sizeof type);
      if (type == 1) { // PT_LOAD
        overlong[at + 32 + 4] = 1;
        break;
      }
    }
    ASSERT_NE(overlong, whole) << "no loadable segment";
  }
  const Case cases[] = {
      {"an ELF program cut to its first page", whole.substr(0, 4096), false},
      {"a segment 4 GiB past its end", overlong, false},
      {"the stand-in whole", "", true},
      {"a script", "#!/bin/sh\nexit 42\n", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch bundle;
    harness::make_bundle(bundle.fd());
    const std::string dir = bundle.path() + "/";
    if (!c.program.empty()) {
      replace_setup_program(dir, c.program, 0755);
    }
    Start start;
    start.argv = {"./install.run"};
    start.cwd = bundle.path();
    const Outcome outcome = harness::run(start);
    if (c.handed_over) {
      EXPECT_EQ(outcome.exit_status, harness::stand_in_status) << outcome.err;
      continue;
    }
    expect_stop(outcome,
                announcement(dir) + "setup program cut short\n" + dir +
                    ".Setup/ql_setup is truncated: the segments it loads "
                    "reach past its end (an incomplete copy?)\n",
                1);
  }
}

TEST_F(BundleTest, NamesAProgramStillOpenForWriting) {
  const harness::Fd writer(open(in(program_name).c_str(), O_WRONLY));
  ASSERT_GE(writer.get(), 0);
  Start start;
  start.argv = {"./install.run"};
  start.cwd = scratch.path();
  expect_failed_hand_over(harness::run(start), top, "26: Text file busy",
                          "@.Setup/ql_setup is open for writing: it is still "
                          "being written (is a copy still running?)");
}

// The file open for writing is named, down the chain the kernel follows:
// the script itself, its interpreter, an interpreter's interpreter.
TEST(FailedHandOver, NamesTheFileOpenForWritingDownTheChain) {
  struct Case {
    std::string label, program, busy, hint;
  };
  const std::string still_written =
      " is open for writing: it is still being written (is a copy still "
      "running?)";
  const Case cases[] = {
      {"the script", "#!@helper\n", ".Setup/ql_setup",
       "@.Setup/ql_setup" + still_written},
      {"its interpreter", "#!@helper\n", "helper",
       "@.Setup/ql_setup runs through the interpreter @helper, which" +
           still_written},
      {"its interpreter's interpreter", "#!@h1\n", "helper",
       "@.Setup/ql_setup runs through the interpreter @helper, which" +
           still_written},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch scratch;
    harness::make_bundle(scratch.fd());
    const std::string top = scratch.path() + "/";
    harness::copy_file(harness::stand_in(), scratch.fd(), "helper", 0755);
    harness::write_file(scratch.fd(), "h1", "#!" + top + "helper\n", 0755);
    replace_setup_program(top, in_bundle(c.program, top), 0755);
    const harness::Fd writer(open((top + c.busy).c_str(), O_WRONLY));
    ASSERT_GE(writer.get(), 0);
    Start start;
    start.argv = {"./install.run"};
    start.cwd = scratch.path();
    expect_failed_hand_over(harness::run(start), top, "26: Text file busy",
                            c.hint);
  }
}

// A copy still running rewrites the bundle while it is started: a writer
// opens and closes the setup program's interpreter over and over. The look
// after "Text file busy" asks each file on the way whether it is open for
// writing; a writer's open must never end or stop the launcher by a
// signal. Bounded by the number of starts, not by time.
TEST(FailedHandOver, AWriterOfTheBundleNeverEndsTheLauncherBySignal) {
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  const std::string top = scratch.path() + "/";
  harness::copy_file(harness::stand_in(), scratch.fd(), "helper", 0755);
  replace_setup_program(top, "#!" + top + "helper\n", 0755);
  const std::string interpreter = top + "helper";
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (;;) {
      close(open(interpreter.c_str(), O_WRONLY));
    }
  }
  constexpr int starts = 1000;
  int by_signal = 0;
  int busy = 0;
  for (int i = 0; i < starts; ++i) {
    Start start;
    start.argv = {"./install.run"};
    start.cwd = scratch.path();
    const Outcome outcome = harness::run(start);
    if (outcome.exit_status < 0) {
      ++by_signal;
    } else if (outcome.exit_status == 1) {
      ++busy;
      EXPECT_NE(outcome.err.find("execv() FAILED, 26: Text file busy\n"),
                std::string::npos)
          << outcome.err;
    } else {
      EXPECT_EQ(outcome.exit_status, harness::stand_in_status) << outcome.err;
    }
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(by_signal, 0) << by_signal << " of " << starts
                          << " starts ended by a signal";
  // The writer must have made the exec fail often enough to mean anything.
  EXPECT_GT(busy, starts / 10) << busy << " of " << starts << " starts busy";
}

TEST_F(BundleTest, NamesANoexecMount) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a private mount namespace with a bind mount needs root";
  }
  Start start;
  start.argv = {"./install.run"};
  start.cwd = scratch.path();
  start.noexec_mount = in(".Setup");
  expect_failed_hand_over(
      harness::run(start), top, "13: Permission denied",
      "@.Setup/ql_setup lies on a file system mounted noexec, where nothing "
      "may be started; copy the bundle elsewhere or mount it without noexec");
}

TEST_F(BundleTest, NamesADirectoryTheUserCannotSearch) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running the launcher as another user needs root";
  }
  chmod(scratch.path().c_str(), 0755);
  chmod(in(".Setup").c_str(), 0700);
  Start start;
  start.program = in("install.run"); // the copy that user can reach
  start.argv = {"./install.run"};
  start.cwd = scratch.path();
  start.as_nobody = true;
  expect_failed_hand_over(harness::run(start), top, "13: Permission denied",
                          "the directory @.Setup cannot be searched by this "
                          "user, so nothing in it can be started");
}

// A directory that user can search but not read shows no look-alike, so
// nothing is claimed to be missing.
TEST_F(BundleTest, AnUnreadableDirectoryGivesNoHint) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running the launcher as another user needs root";
  }
  fs::create_directory(in("sub"));
  harness::make_bundle(harness::open_directory(scratch.fd(), "sub").get());
  fs::rename(in("sub/.Setup"), in("sub/SETUP"));
  fs::remove(in(program_name));
  fs::create_directory(in(".Setup/_SETUP"));
  chmod(scratch.path().c_str(), 0311);
  chmod(in(".Setup").c_str(), 0311);
  chmod(in("sub").c_str(), 0311);
  for (const std::string &dir : {top, top + "sub/"}) {
    SCOPED_TRACE(dir);
    Start start;
    start.program = dir + "install.run";
    start.argv = {"./install.run"};
    start.cwd = dir;
    start.as_nobody = true;
    expect_failed_hand_over(harness::run(start), dir,
                            "2: No such file or directory", "");
  }
  chmod(scratch.path().c_str(), 0700);
}

// A look-alike that might lie past the bound of the directory reads is not
// claimed to be absent.
TEST_F(BundleTest, ADirectoryTooLargeToReadGivesNoHint) {
  fs::remove_all(in(".Setup"));
  for (int i = 0; i < 1200; ++i) {
    const std::string name = std::to_string(i) + std::string(250, 'f');
    harness::write_file(scratch.fd(), name, "", 0644);
  }
  Start start;
  start.argv = {"./install.run"};
  start.cwd = scratch.path();
  expect_failed_hand_over(harness::run(start), top,
                          "2: No such file or directory", "");
}

// A ./ name is joined as it stands, so a link started by one looks for
// .Setup beside the link: the line says so, and how to start it instead.
// The name after the ./ is cut at 128 bytes, as every name is.
TEST_F(BundleTest, NamesALinkStartedByADotSlashName) {
  fs::create_directory(in("bin"));
  const std::string long_name(128, 'n');
  const std::pair<std::string, std::string> names[] = {
      {"frob-install", "frob-install"},
      {long_name, long_name},
      {long_name + "x", long_name + "[...]"}};
  for (const auto &[name, shown_name] : names) {
    SCOPED_TRACE(name);
    fs::create_symlink(in("install.run"), in("bin/" + name));
    Start start;
    start.argv = {"./" + name};
    start.cwd = in("bin");
    expect_failed_hand_over(
        harness::run(start), top + "bin/", "2: No such file or directory",
        "@.Setup is missing beside ./" + shown_name +
            ", a symbolic link started by a ./ name, so the launcher looks "
            "beside the link, not beside its target; start it by its "
            "absolute path, or from the bundle's own directory");
  }
}

// The line before the look shows the path as the user started it; the
// hint shows the same path escaped.
TEST(FailedHandOver, ShowsTheBundlesPathEscapedInTheHintOnly) {
  harness::Scratch scratch;
  const std::string name = "b\x1b[2J\\\xc3\xa9\xff\n";
  fs::create_directory(scratch.path() + "/" + name);
  harness::make_bundle(harness::open_directory(scratch.fd(), name).get());
  const std::string dir = scratch.path() + "/" + name + "/";
  fs::remove_all(dir + ".Setup");
  Start start;
  start.argv = {"./install.run"};
  start.cwd = dir;
  expect_stop(harness::run(start),
              announcement(dir) +
                  "execv() FAILED, 2: No such file or directory\n" +
                  scratch.path() + "/b\\x1b[2J\\\\\xc3\xa9\\xff\\x0a/" +
                  ".Setup is missing beside the launcher: copying with 'cp *' "
                  "or a file manager that skips hidden files leaves it out; "
                  "copy the whole bundle with 'cp -a' or rsync\n",
              1);
}

// On a terminal every line shows the medium's bytes escaped, since a
// directory named with escape sequences (a volume label becomes the mount
// point's name) would otherwise control it; the setup program still gets
// its paths exactly. The name holds a title-setting sequence, a right-to-
// left override and a noncharacter.
TEST(FailedHandOver, EscapesTheMediumsBytesOnATerminal) {
  harness::Scratch scratch;
  const std::string name =
      "b\x1b]0;x\x07\\\xc3\xa9\xe2\x80\xae\xef\xbf\xbe\xff";
  fs::create_directory(scratch.path() + "/" + name);
  harness::make_bundle(harness::open_directory(scratch.fd(), name).get());
  const std::string dir = scratch.path() + "/" + name + "/";
  const auto shown_announcement = [](const std::string &dir) {
    return "Calling " + shown(dir + program_name) + " " +
           shown(dir + entry_name) + "\n";
  };
  Start start;
  start.standard_error = harness::StandardError::terminal;
  start.argv = {"./install.run"};
  start.cwd = dir;
  Outcome outcome = harness::run(start);
  EXPECT_EQ(outcome.err, shown_announcement(dir));
  EXPECT_EQ(harness::parse_record(outcome.out).argv, setup_argv(dir));

  start.argv = {name + "/install.run"};
  start.cwd = scratch.path();
  start.faults = {fail_syscall(SYS_getcwd, EINVAL)};
  outcome = harness::run(start);
  EXPECT_EQ(outcome.err, "realpath() FAILED, 22: " + shown(start.argv[0]) +
                             " (ignoring error)\n" +
                             shown_announcement(name + "/"));
  EXPECT_EQ(harness::parse_record(outcome.out).argv, setup_argv(name + "/"));

  // A line longer than any buffer of the launcher's keeps its end.
  const std::string long_name =
      std::string(20000, 'a') + "\x1b" + std::string(20000, 'b') + "\xc3\xa9/i";
  start.argv = {long_name};
  outcome = harness::run(start);
  const std::string notice =
      "realpath() FAILED, 22: " + shown(long_name) + " (ignoring error)\n";
  EXPECT_EQ(outcome.err.substr(0, notice.size()), notice);

  fs::remove_all(dir + ".Setup");
  start.argv = {"./install.run"};
  start.cwd = dir;
  start.faults = {};
  expect_stop(harness::run(start),
              shown_announcement(dir) +
                  "execv() FAILED, 2: No such file or directory\n" +
                  shown(dir) +
                  ".Setup is missing beside the launcher: copying with 'cp *' "
                  "or a file manager that skips hidden files leaves it out; "
                  "copy the whole bundle with 'cp -a' or rsync\n",
              1);
}

TEST_F(BundleTest, AFailingLookGivesNoHint) {
  if (harness::needs_interpreter(harness::launcher())) {
    GTEST_SKIP() << "the faults would hit the program interpreter's own "
                    "calls before a dynamically linked launcher starts";
  }
  if (harness::under_emulation()) {
    GTEST_SKIP() << "the faults would hit the emulator's own calls";
  }
  // The look's own calls fail; the exec and the lines before it do not.
  const long look_calls[] = {SYS_newfstatat, SYS_openat,    SYS_statfs,
                             SYS_access,     SYS_faccessat, SYS_getdents64,
                             SYS_read,       SYS_pread64};
  fs::rename(in(".Setup"), in("_SETUP"));
  for (const int error : {EIO, EACCES}) {
    SCOPED_TRACE(strerror(error));
    Start start;
    start.argv = {"./install.run"};
    start.cwd = scratch.path();
    for (const long call : look_calls) {
      start.faults.push_back(fail_syscall(call, error));
    }
    expect_failed_hand_over(harness::run(start), top,
                            "2: No such file or directory", "");
  }
}

} // namespace
