// A failed hand-over: the exec's own line, then the line that names the
// likely cause, for each cause the launcher knows, and how the bytes of the
// medium are shown in it.

#include "expectations.h"
#include "launcher_suite.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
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

// The line after a failed exec that names the likely cause. In these
// expectations "@" stands for the bundle's directory, ending in '/'.
const std::string renamed_cause =
    " renamed: the medium was made without Rock Ridge, which keeps names and "
    "modes, or the bundle was copied to a file system that folds names";
const std::string not_executable =
    " is not marked executable for this user: archives such as zip and media "
    "such as FAT drop the mode; make the medium so that it keeps modes, or "
    "chmod +x it";

std::string in_bundle(const std::string &text, const std::string &bundle) {
  std::string result;
  for (const char c : text) {
    result += c == '@' ? bundle : std::string(1, c);
  }
  return result;
}

// The lines of a failed hand-over from the bundle at dir: the exec's own
// failure line, then the hint, if any, and the status 1.
void expect_failed_hand_over(const Outcome &outcome, const std::string &dir,
                             const std::string &failure,
                             const std::string &hint) {
  expect_stop(outcome,
              announcement(dir) + "execv() FAILED, " + failure + "\n" +
                  (hint.empty() ? "" : in_bundle(hint, dir) + "\n"),
              1);
}

// The launcher under test with one byte of its ELF header changed: an ELF
// file of the launcher's own machine, whatever that is.
std::string patched_launcher(size_t offset, char value) {
  std::string bytes = harness::read_file(harness::launcher());
  bytes[offset] = value;
  return bytes;
}

// The hint for a setup program built for the machine theirs.
std::string built_for(const std::string &theirs, const std::string &ours) {
  return "@.Setup/ql_setup is built for " + theirs + ", but this machine is " +
         ours + ": the bundle needs the setup program built for this machine";
}

void replace_setup_program(const std::string &bundle, const std::string &data,
                           mode_t mode) {
  fs::remove(bundle + ".Setup/ql_setup");
  harness::write_file(AT_FDCWD, bundle + ".Setup/ql_setup", data, mode);
}

TEST(FailedHandOver, ShowsTheExecErrorAndNamesTheCause) {
  const std::string dynamic_program =
      harness::read_file(harness::test_build("install.run.dynamic"));
  const std::string loader = "/lib64/ld-linux-x86-64.so.2";
  ASSERT_NE(dynamic_program.find(loader), std::string::npos);
  struct Case {
    std::string label;
    std::function<void(const std::string &bundle)> break_bundle;
    std::string failure, hint;
  };
  const std::string enoent = "2: No such file or directory";
  const std::string enoexec = "8: Exec format error";
  const std::string eacces = "13: Permission denied";
  const Case cases[] = {
      {"no .Setup", [](auto &b) { fs::remove_all(b + ".Setup"); }, enoent,
       "@.Setup is missing beside the launcher: copying with 'cp *' or a file "
       "manager that skips hidden files leaves it out; copy the whole bundle "
       "with 'cp -a' or rsync"},
      {".Setup as ISO 9660 names it",
       [](auto &b) { fs::rename(b + ".Setup", b + "_SETUP"); }, enoent,
       "@_SETUP looks like .Setup" + renamed_cause},
      {".Setup with a version",
       [](auto &b) { fs::rename(b + ".Setup", b + "SETUP.;1"); }, enoent,
       "@SETUP.;1 looks like .Setup" + renamed_cause},
      {".Setup folded to lower case",
       [](auto &b) { fs::rename(b + ".Setup", b + ".setup"); }, enoent,
       "@.setup looks like .Setup" + renamed_cause},
      {"ql_setup as ISO 9660 names it",
       [](auto &b) {
         fs::rename(b + ".Setup/ql_setup", b + ".Setup/QL_SETUP.;1");
       },
       enoent, "@.Setup/QL_SETUP.;1 looks like ql_setup" + renamed_cause},
      {"ql_setup with a version",
       [](auto &b) {
         fs::rename(b + ".Setup/ql_setup", b + ".Setup/ql_setup;1");
       },
       enoent, "@.Setup/ql_setup;1 looks like ql_setup" + renamed_cause},
      {"no setup program", [](auto &b) { fs::remove(b + ".Setup/ql_setup"); },
       enoent, "@.Setup holds no ql_setup: the bundle has no setup program"},
      {"CR LF script",
       [](auto &b) {
         replace_setup_program(b, "#!/bin/sh\r\necho setup\r\n", 0755);
       },
       enoent,
       "@.Setup/ql_setup has DOS (CR LF) line endings, so its #! line names "
       "an interpreter ending in a carriage return; convert it to LF line "
       "endings"},
      {"CR LF script whose interpreter is missing anyway",
       [](auto &b) {
         replace_setup_program(b, "#!/nonexistent/shx\r\necho\r\n", 0755);
       },
       enoent,
       "@.Setup/ql_setup names the interpreter /nonexistent/shx in its #! "
       "line, which is not on this system; its lines also end in CR LF, "
       "which must become LF"},
      {"missing interpreter",
       [](auto &b) {
         replace_setup_program(b, "#! /nonexistent/sh -e\necho\n", 0755);
       },
       enoent,
       "@.Setup/ql_setup names the interpreter /nonexistent/sh in its #! "
       "line, which is not on this system"},
      {"missing loader",
       [&](auto &b) {
         std::string program = dynamic_program;
         program.replace(
             program.find(loader), loader.size(),
             std::string("/nonexistent/ld.so\0\0\0\0\0\0\0\0\0", 27));
         replace_setup_program(b, program, 0755);
       },
       enoent,
       "@.Setup/ql_setup needs the loader /nonexistent/ld.so, which is not "
       "on this system"},
      {"built for RISC-V",
       [](auto &b) {
         replace_setup_program(b, patched_launcher(18, '\xf3'), 0755);
       },
       enoexec, built_for("64-bit RISC-V", harness::launcher_machine())},
      {"built for 32-bit ARM",
       [](auto &b) {
         replace_setup_program(b, patched_launcher(18, 40), 0755);
       },
       enoexec, built_for("32-bit ARM", harness::launcher_machine())},
      {"built for s390x",
       [](auto &b) {
         replace_setup_program(b, patched_launcher(18, 22), 0755);
       },
       enoexec, built_for("s390x", harness::launcher_machine())},
      // An object file of the other supported machine: binfmt_misc hands
      // no object file to an emulator, so the kernel refuses it here.
      {"object file for the other machine",
       [](auto &b) {
         std::string program = patched_launcher(16, 1);
         program[18] = harness::launcher_machine() == "x86-64" ? '\xb7' : 62;
         replace_setup_program(b, program, 0755);
       },
       enoexec,
       harness::launcher_machine() == "x86-64"
           ? built_for("AArch64", "x86-64")
           : built_for("x86-64", "AArch64")},
      {"object file",
       [](auto &b) { replace_setup_program(b, patched_launcher(16, 1), 0755); },
       enoexec, "@.Setup/ql_setup is an object file, not a linked executable"},
      {"core dump",
       [](auto &b) { replace_setup_program(b, patched_launcher(16, 4), 0755); },
       enoexec, "@.Setup/ql_setup is a core dump, not an executable"},
      {"truncated",
       [](auto &b) {
         replace_setup_program(
             b, harness::read_file(harness::launcher()).substr(0, 40), 0755);
       },
       enoexec,
       "@.Setup/ql_setup is truncated: its headers reach past its end (an "
       "incomplete copy?)"},
      {"plain text",
       [](auto &b) { replace_setup_program(b, "echo no #! line\n", 0755); },
       enoexec,
       "@.Setup/ql_setup is neither an executable nor a script with a #! "
       "line"},
      {"not executable",
       [](auto &b) { chmod((b + ".Setup/ql_setup").c_str(), 0644); }, eacces,
       "@.Setup/ql_setup" + not_executable},
      {"a directory",
       [](auto &b) {
         fs::remove(b + ".Setup/ql_setup");
         fs::create_directory(b + ".Setup/ql_setup");
       },
       eacces, "@.Setup/ql_setup is a directory, not a program"},
      {".Setup a file",
       [](auto &b) {
         fs::remove_all(b + ".Setup");
         harness::write_file(AT_FDCWD, b + ".Setup", "", 0644);
       },
       "20: Not a directory",
       "@.Setup is not a directory, though the path of the setup program runs "
       "through it"},
      {"a link loop",
       [](auto &b) {
         fs::remove(b + ".Setup/ql_setup");
         fs::create_symlink("ql_setup", b + ".Setup/ql_setup");
       },
       "40: Too many levels of symbolic links",
       "@.Setup/ql_setup is a loop of symbolic links"},
      {"a loop through another link",
       [](auto &b) {
         fs::remove(b + ".Setup/ql_setup");
         fs::create_symlink("../.Setup/other", b + ".Setup/ql_setup");
         fs::create_symlink("ql_setup", b + ".Setup/other");
       },
       "40: Too many levels of symbolic links",
       "@.Setup/ql_setup is a loop of symbolic links"},
      // The kernel follows 40 links; 41 in a row end in a working program.
      {"a chain of 41 links",
       [](auto &b) {
         fs::rename(b + ".Setup/ql_setup", b + ".Setup/program");
         std::string target = "program";
         for (int i = 1; i <= 40; ++i) {
           const std::string link = "link" + std::to_string(i);
           fs::create_symlink(target, b + ".Setup/" + link);
           target = link;
         }
         fs::create_symlink(target, b + ".Setup/ql_setup");
       },
       "40: Too many levels of symbolic links",
       "@.Setup/ql_setup is a chain of more than 40 symbolic links, more than "
       "the kernel follows"},
      // 35 links that run into a loop of 10: the kernel gives up at 40,
      // but what stops the program is the loop.
      {"a chain that runs into a loop",
       [](auto &b) {
         fs::remove(b + ".Setup/ql_setup");
         for (int i = 1; i <= 45; ++i) {
           fs::create_symlink("l" + std::to_string(i == 45 ? 36 : i + 1),
                              b + ".Setup/l" + std::to_string(i));
         }
         fs::create_symlink("l1", b + ".Setup/ql_setup");
       },
       "40: Too many levels of symbolic links",
       "@.Setup/ql_setup is a loop of symbolic links"},
      // One link hard-linked into two directories leads on from each: 45
      // links in a row, no loop.
      {"a chain through one link in two directories",
       [](auto &b) {
         const std::string setup = b + ".Setup/";
         fs::rename(setup + "ql_setup", setup + "program");
         for (const char *directory : {"a", "b"}) {
           fs::create_directory(setup + directory);
           for (int i = 1; i <= 20; ++i) {
             fs::create_symlink(
                 i == 20
                     ? std::string(*directory == 'a' ? "../b/s" : "../program")
                     : "l" + std::to_string(i + 1),
                 setup + directory + "/l" + std::to_string(i));
           }
           fs::create_symlink("l1", setup + directory + "/t");
         }
         fs::create_symlink("t", setup + "a/s");
         fs::create_hard_link(setup + "a/s", setup + "b/s");
         fs::create_symlink("a/s", setup + "ql_setup");
       },
       "40: Too many levels of symbolic links",
       "@.Setup/ql_setup is a chain of more than 40 symbolic links, more than "
       "the kernel follows"},
      {"a #! line that names no interpreter",
       [](auto &b) { replace_setup_program(b, "#!\r", 0755); }, enoent,
       "@.Setup/ql_setup has a #! line that names no interpreter: its first "
       "line must name the program that runs it, such as #!/bin/sh"},
      {"a #! line of blanks",
       [](auto &b) { replace_setup_program(b, "#!  \necho\n", 0755); }, enoexec,
       "@.Setup/ql_setup has a #! line that names no interpreter: its first "
       "line must name the program that runs it, such as #!/bin/sh"},
      {"cut short before the ELF header's machine",
       [](auto &b) {
         replace_setup_program(
             b, harness::read_file(harness::launcher()).substr(0, 17), 0755);
       },
       enoexec,
       "@.Setup/ql_setup is truncated inside its ELF header, before the "
       "machine it is built for (an incomplete copy?): copy the bundle "
       "again"},
      // Bytes from the bundle reach the terminal escaped: controls, C1
      // controls, bytes outside UTF-8 and backslashes; UTF-8 text passes.
      {"escape sequences in the interpreter",
       [](auto &b) {
         replace_setup_program(b, "#!/nonexist\x1b]0;pwned\x07\x1b[2J\necho\n",
                               0755);
       },
       enoent,
       "@.Setup/ql_setup names the interpreter "
       "/nonexist\\x1b]0;pwned\\x07\\x1b[2J in its #! line, which is not on "
       "this system"},
      {"every kind of byte in the interpreter",
       [](auto &b) {
         replace_setup_program(
             b,
             "#!/nonexistent/\\\xc2\x9b\xc2\xa0\xff\x7f\x1f\xc3\xa9\xe2\x82"
             "\xac\xc0\xaf\xed\xa0\x80\n",
             0755);
       },
       enoent,
       "@.Setup/ql_setup names the interpreter "
       "/nonexistent/\\\\\\xc2\\x9b\xc2\xa0\\xff\\x7f\\x1f\xc3\xa9\xe2\x82\xac"
       "\\xc0\\xaf\\xed\\xa0\\x80 in its #! line, which is not on this "
       "system"},
      {"interpreter cut to a readable length",
       [](auto &b) {
         replace_setup_program(b, "#!/" + std::string(200, 'x') + "\n", 0755);
       },
       enoent,
       "@.Setup/ql_setup names the interpreter /" + std::string(127, 'x') +
           "[...] in its #! line, which is not on this system"},
      {"a carriage return without a line feed",
       [](auto &b) { replace_setup_program(b, "#!/bin/sh\r", 0755); }, enoent,
       "@.Setup/ql_setup names the interpreter /bin/sh\\x0d in its #! line, "
       "which is not on this system"},
      {"a carriage return before a tab",
       [](auto &b) { replace_setup_program(b, "#!\t/nonexistent\r\t", 0755); },
       enoent,
       "@.Setup/ql_setup names the interpreter /nonexistent\\x0d in its #! "
       "line, which is not on this system"},
      {"a line feed in the loader",
       [&](auto &b) {
         std::string program = dynamic_program;
         program.replace(program.find(loader), loader.size(),
                         std::string("/lib/ld\nsecond line\0\0\0\0\0\0\0", 27));
         replace_setup_program(b, program, 0755);
       },
       enoent,
       "@.Setup/ql_setup needs the loader /lib/ld\\x0asecond line, which is "
       "not on this system"},
      {"a loader read from the file's header",
       [&](auto &b) {
         std::string program = dynamic_program;
         const size_t interp = program.find(loader);
         // The PT_INTERP entry's offset field, wherever it lies: the
         // program header whose file offset is the loader's.
         const auto *header =
             reinterpret_cast<const unsigned char *>(program.data());
         const size_t table = header[32] | header[33] << 8;
         for (size_t at = table; at < table + 20 * 56; at += 56) {
           if (header[at] == 3) { // PT_INTERP
             program.replace(at + 8, 8, std::string(8, '\0'));
             break;
           }
         }
         ASSERT_NE(interp, std::string::npos);
         replace_setup_program(b, program, 0755);
       },
       enoent,
       "@.Setup/ql_setup needs the loader \\x7fELF\\x02\\x01\\x01, which is "
       "not on this system"},
      // Only what a medium really makes of a name looks like it: after
      // ';' a version number and nothing else.
      {"a name with a line after its ';'",
       [](auto &b) { fs::rename(b + ".Setup", b + "setup;\n"); }, enoent,
       "@.Setup is missing beside the launcher: copying with 'cp *' or a file "
       "manager that skips hidden files leaves it out; copy the whole bundle "
       "with 'cp -a' or rsync"},
      {"a name with an escape sequence after its ';'",
       [](auto &b) {
         fs::rename(b + ".Setup/ql_setup", b + ".Setup/ql_setup;1\x1b]0;t\x07");
       },
       enoent, "@.Setup holds no ql_setup: the bundle has no setup program"},
      {".Setup a dangling link",
       [](auto &b) {
         fs::remove_all(b + ".Setup");
         fs::create_directory_symlink("/nonexistent/.Setup", b + ".Setup");
       },
       enoent,
       "@.Setup is a symbolic link to a file that does not exist: links in a "
       "bundle must point inside it, by a relative path"},
      {"ql_setup a dangling link",
       [](auto &b) {
         fs::remove(b + ".Setup/ql_setup");
         fs::create_symlink("../payload/setup", b + ".Setup/ql_setup");
       },
       enoent,
       "@.Setup/ql_setup is a symbolic link to a file that does not exist: "
       "links in a bundle must point inside it, by a relative path"},
      // No cause the look can tell: the interpreter is there but is no
      // program itself.
      {"interpreter not a program",
       [](auto &b) {
         harness::write_file(AT_FDCWD, b + "text", "plain text\n", 0755);
         replace_setup_program(b, "#!" + b + "text\n", 0755);
       },
       enoexec, ""},
  };
  for (const Case &c : cases) {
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
