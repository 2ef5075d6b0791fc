// The hand-over, driven as a real process: exact argv[0], chosen working
// directory and environment, with a stand-in setup program in the bundle
// that records how it was started.

#include "expectations.h"
#include "launcher_suite.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::Start;
using launcher_suite::BundleTest;
using launcher_suite::fail_syscall;
using launcher_suite::fail_writes_to_stderr;
using namespace expectations;
namespace fs = std::filesystem;

// Each case names the launcher one way and gives the directory the setup program must be reached
// through. A name starting with "./" is joined to the working directory as text. Other names go
// through realpath, so links in them are followed: "./link" keeps S/, while "link" ends in
// S/other/.
TEST_F(BundleTest, FindsItsOwnDirectoryByEitherRoute) {
  // S/sub is a bundle of its own, S/other another one reached through the
  // link S/link; S/linked is a link to S itself.
  fs::create_directory(in("x"));
  fs::create_directory(in("sub"));
  harness::make_bundle(harness::open_directory(scratch.fd(), "sub").get());
  fs::create_directory(in("other"));
  harness::make_bundle(harness::open_directory(scratch.fd(), "other").get());
  fs::create_symlink(in("other/install.run"), in("link"));
  // Starting in S/linked sets PWD to S/linked while the kernel reports S, so a launcher that
  // trusted PWD would give the wrong directory.
  fs::create_directory_symlink(top, in("linked"));
  fs::copy_file(harness::launcher(), in(".install.run"));
  fs::permissions(in(".install.run"), fs::perms::owner_all);

  struct Case {
    std::string name, cwd, expected_dir;
  };
  // The expected directory is the path up to and including its last '/'. ".//install.run" loses
  // its "./" and becomes S//install.run, hence the doubled slash. "." started in S/x resolves to
  // S/x, whose directory part is S/, and ".." from S/sub/.Setup resolves to S/sub and also gives
  // S/.
  const Case cases[] = {
      // Joined to the working directory, nothing resolved.
      {"./install.run", "", top},
      {"./sub/../install.run", "", top + "sub/../"},
      {".//install.run", "", top + "/"},
      {"./link", "", top},
      {"./sub/", "", top + "sub/"},
      {"./", "", top},
      // The working directory is the kernel's, whatever PWD says.
      {"./install.run", "linked", top},
      // Made canonical, against the working directory, never the PATH.
      {top + "install.run", "/", top},
      {"install.run", "", top},
      {"../install.run", "x", top},
      {".install.run", "", top},
      {top + "link", "", top + "other/"},
      {"link", "", top + "other/"},
      {top + "linked/install.run", "", top},
      {top + "linked/link", "x", top + "other/"},
      {".", "x", top},
      {"..", "sub/.Setup", top},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("argv[0] " + c.name + " in " + in(c.cwd));
    Start start;
    start.argv = {c.name};
    start.cwd = in(c.cwd);
    // PATH points at S/sub, which is a bundle with an install.run of its own. A launcher that
    // searched PATH for a bare name would hand over in S/sub/ and fail the case.
    start.env = {"PWD=" + in(c.cwd), "PATH=" + in("sub")};
    expect_hand_over(harness::run(start), c.expected_dir);
  }
}

// At the root the working directory already ends in '/'. The joined route still adds its
// separator, so "./install.run" gives "//", while the resolved names give a single "/". ".." at
// the root stays at the root.
TEST(RootDirectory, ALauncherAtTheRootFindsSlashSetup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "chroot needs root";
  }
  if (harness::needs_interpreter(harness::launcher())) {
    GTEST_SKIP() << "a dynamically linked launcher cannot run in an empty root";
  }
  harness::Scratch root;
  harness::make_bundle(root.fd());
  struct Case {
    std::string name, cwd, expected_dir;
  };
  const Case cases[] = {
      {"./install.run", "/", "//"},
      {"/install.run", "/", "/"},
      {".", "/", "/"},
      {"/", "/", "/"},
      {"../install.run", "/", "/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("argv[0] " + c.name + " in " + c.cwd);
    Start start;
    // This path is looked up inside the new root, where the bundle's install.run lies at the top.
    start.program = "/install.run";
    start.root = root.path();
    start.cwd = c.cwd;
    start.argv = {c.name};
    expect_hand_over(harness::run(start), c.expected_dir);
  }
}

// When realpath fails, the launcher must stop with the error number as its exit status, so each
// case pairs the message for an error with the same number as status.
TEST_F(BundleTest, StopsWhenItCannotResolveItsName) {
  fs::create_directory(in("x"));
  // The link points to itself, so following it never ends and gives ELOOP, number 40.
  fs::create_symlink("loop", in("loop"));
  struct Case {
    std::string name, cwd, err;
    int status;
  };
  const std::string enoent =
      "realpath() FAILED, 2: No such file or directory\n";
  // The cases reach different errors through the shape of the name: a regular file used as a
  // directory gives 20, and a component of 300 characters exceeds the 255 that Linux file systems
  // commonly allow and gives 36.
  const Case cases[] = {
      {"", "", enoent, 2},
      {"install.run", "x", enoent, 2}, // the PATH holds it, the cwd not
      {"missing/install.run", "", enoent, 2},
      {"install.run/x", "", "realpath() FAILED, 20: Not a directory\n", 20},
      {"loop/install.run", "",
       "realpath() FAILED, 40: Too many levels of symbolic links\n", 40},
      {std::string(300, 'n') + "/install.run", "",
       "realpath() FAILED, 36: File name too long\n", 36},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("argv[0] '" + c.name + "' in " + in(c.cwd));
    Start start;
    start.argv = {c.name};
    start.cwd = in(c.cwd);
    start.env = {"PATH=" + scratch.path()};
    expect_stop(harness::run(start), c.err, c.status);
  }
}

TEST_F(BundleTest, StopsInARemovedWorkingDirectory) {
  fs::create_directory(in("gone"));
  // The directory has to be opened before it is removed. The descriptor keeps it alive as a place
  // to start in, although no path leads to it any more.
  const harness::Fd gone = harness::open_directory(scratch.fd(), "gone");
  fs::remove(in("gone"));
  for (const char *name : {"./install.run", "install.run"}) {
    SCOPED_TRACE(name);
    Start start;
    start.argv = {name};
    start.cwd_fd = gone.get();
    // The name's first character tells which call must be reported: "./install.run" asks for the
    // working directory through getcwd, the bare name through realpath. Both fail with ENOENT
    // here.
    const std::string call = name[0] == '.' ? "getcwd" : "realpath";
    expect_stop(harness::run(start),
                call + "() FAILED, 2: No such file or directory\n", 2);
  }
}

// Several limits apply one after another, and each has its own message. The cases sit on both
// sides of each boundary, so an off-by-one in a buffer size or a comparison changes which message
// appears.
TEST(PathLimits, AreEnforcedAtTheirExactBoundaries) {
  harness::Scratch scratch;
  const std::string top = scratch.path() + "/";
  struct Case {
    size_t cwd_length; // 0: the bundle at the scratch top
    std::string name;
    std::string err; // "" for a hand-over in the working directory
    int status;
  };
  // The joined path may be 4096 characters at most.
  const std::string longest_name = "./" + std::string(4096 - top.size(), 'a');
  const std::string setup_too_long = "setup path too long\n";
  const std::string cwd_too_long = "working directory path too long\n";
  const std::string getcwd_range =
      "getcwd() FAILED, 34: Numerical result out of range\n";
  // Traced for the setup path: a directory of 4060 characters, its '/' and the 36 bytes make 4097,
  // which still fits; 4061 makes 4098 and is refused. For getcwd, 4095 characters and the
  // terminating zero fill 4096 bytes, so a directory of 4096 characters gives ERANGE, number 34.
  // Limits the launcher checks itself have no error number and end with status 1.
  const Case cases[] = {
      {0, longest_name, "", 0},
      {0, longest_name + "a", "cwd+argv[0] string too long\n", 1},
      // The entry path's fixed name needs 36 bytes after the last '/'.
      {4060, "./x", "", 0},
      {4061, "./x", setup_too_long, 1},
      {4080, "./x", setup_too_long, 1},
      {4093, "./x", setup_too_long, 1},
      {4093, "./", setup_too_long, 1},
      {4094, "./x", cwd_too_long, 1},
      {4095, "./x", cwd_too_long, 1},
      {4096, "./x", getcwd_range, 34},
      {5000, "./x", getcwd_range, 34},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("cwd of " + std::to_string(c.cwd_length) + " characters, " +
                 std::to_string(c.name.size()) + "-character name");
    const harness::Directory cwd =
        c.cwd_length == 0
            ? scratch.directory()
            : harness::make_deep_directory(scratch.directory(), c.cwd_length);
    // A bundle is laid out just for the cases that hand over; the others must stop on the length
    // alone.
    if (c.err.empty()) {
      harness::make_bundle(cwd.fd.get());
    }
    Start start;
    start.argv = {c.name};
    // The directory is passed as a descriptor because the longest of these paths exceed what a
    // single system call accepts as a path name.
    start.cwd_fd = cwd.fd.get();
    const Outcome outcome = harness::run(start);
    if (c.err.empty()) {
      expect_hand_over(outcome, cwd.path + "/");
    } else {
      expect_stop(outcome, c.err, c.status);
    }
  }
}

// EINVAL is the one realpath error shown here that does not stop the launcher. It reports the
// error, then takes the directory from the name as given, so the expected directory is relative:
// "../install.run" gives "../", and a name without '/' gives the empty string.
TEST_F(BundleTest, ToleratesRealpathFailingWithEinval) {
  // glibc's realpath asks for the working directory first when the name is
  // relative; failing that call with EINVAL makes realpath fail with it.
  fs::create_directory(in("x"));
  // The 5000 letters alone exceed the path limit of 4096, so the cut falls before the '/'. The
  // message must still show the whole name.
  const std::string cut_name = std::string(5000, 'a') + "/install.run";
  struct Case {
    std::string name, cwd, expected_dir;
  };
  const Case cases[] = {
      {"install.run", "", ""},
      {"../install.run", "x", "../"},
      {"%s%n%p", "", ""}, // printed as it stands, never as a format
      {cut_name, "", ""}, // cut to the path limit: no '/' is left
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("argv[0] " + c.name.substr(0, 40) + " in " + in(c.cwd));
    Start start;
    start.argv = {c.name};
    start.cwd = in(c.cwd);
    start.faults = {fail_syscall(SYS_getcwd, EINVAL)};
    expect_hand_over(harness::run(start), c.expected_dir,
                     "realpath() FAILED, 22: " + c.name +
                         " (ignoring error)\n");
  }
}

// One injected fault serves both routes, since a relative name makes realpath ask for the working
// directory too. The error number must come back unchanged as the exit status; the largest one
// here, 123, fits the eight bits a status has.
TEST_F(BundleTest, ReportsAnInjectedGetcwdOrRealpathError) {
  struct Case {
    std::string name;
    int error;
    std::string err;
  };
  const Case cases[] = {
      {"./install.run", EACCES, "getcwd() FAILED, 13: Permission denied\n"},
      {"./install.run", ENOMEM,
       "getcwd() FAILED, 12: Cannot allocate memory\n"},
      {"install.run", EACCES, "realpath() FAILED, 13: Permission denied\n"},
      // Error numbers of 100 and more, as network and removable file
      // systems give them.
      {"./install.run", ESTALE, "getcwd() FAILED, 116: Stale file handle\n"},
      {"./install.run", EDQUOT, "getcwd() FAILED, 122: Disk quota exceeded\n"},
      {"install.run", ENOMEDIUM, "realpath() FAILED, 123: No medium found\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    Start start;
    start.argv = {c.name};
    start.cwd = scratch.path();
    start.faults = {fail_syscall(SYS_getcwd, c.error)};
    expect_stop(harness::run(start), c.err, c.error);
  }
}

TEST_F(BundleTest, HandsOverEvenWithoutTheDesktopEntry) {
  // The entry is removed from a complete bundle, so its absence is the one difference from an
  // ordinary hand-over.
  fs::remove(in(entry_name));
  Start start;
  start.argv = {"./install.run"};
  start.cwd = scratch.path();
  expect_hand_over(harness::run(start), top);
}

// The launcher is started from S/x through "../install.run", so the bundle's directory and the
// working directory differ. A launcher that changed into the bundle would be caught by the check
// of the recorded directory.
TEST_F(BundleTest, PassesOnEnvironmentDirectoryDescriptorsAndProcess) {
  fs::create_directory(in("x"));
  const harness::Fd passed(open(in(entry_name).c_str(), O_RDONLY));
  // A fixed number lets the record be compared with a literal "9". The duplicate made by dup2 does
  // not carry the close-on-exec flag, so it can survive the exec.
  ASSERT_EQ(dup2(passed.get(), 9), 9);
  const harness::Fd passed_as_9(9);
  Start start;
  start.argv = {"../install.run", "--help", "extra"};
  start.cwd = in("x");
  // An empty value, a value with a blank and a "%s" have to arrive byte for byte, and the PATH
  // that leads nowhere must not matter.
  start.env = {"PATH=/nonexistent", "A=1", "SPACED=two words",
               "EMPTY=", "LAUNCHER_SEES_NOTHING=%s"};
  start.pass_fd = 9;
  const Outcome outcome = harness::run(start);
  expect_hand_over(outcome, top);
  const harness::Record record = harness::parse_record(outcome.out);
  if (harness::under_emulation()) {
    // qemu-user hands the environment on in reverse order.
    std::vector<std::string> passed = record.env;
    std::vector<std::string> given = start.env;
    // Sorting both lists drops the order but still catches a missing, added, repeated or altered
    // variable. Within this block "passed" is the list of variables; after it the name means the
    // descriptor again.
    std::sort(passed.begin(), passed.end());
    std::sort(given.begin(), given.end());
    EXPECT_EQ(passed, given);
  } else {
    EXPECT_EQ(record.env, start.env);
  }
  EXPECT_EQ(record.cwd, in("x"));
  // An exec keeps the process number, whereas a launcher that forked would show a different one
  // here.
  EXPECT_EQ(record.pid, std::to_string(outcome.pid)) << "exec, not a child";
  // This must be an ASSERT, because the next line reads the fourth element. A descriptor leaked by
  // the launcher would raise the count.
  ASSERT_EQ(record.fds.size(), 4U) << "0, 1, 2 and 9 only";
  // Comparing the identity with that of the test's own descriptor shows that 9 still refers to the
  // same file, not merely that some file is open there.
  EXPECT_EQ(record.fds[3], "9 " + harness::file_identity(passed.get()));
}

// Losing the messages must not change the result: a hand-over still happens, and a failure still
// ends with its own error number.
TEST_F(BundleTest, StandardErrorClosedFailingOrBroken) {
  using harness::StandardError;
  struct Case {
    std::string label, name;
    StandardError standard_error;
    bool ignore_sigpipe;
    std::vector<harness::Fault> faults;
    // A run ended by a signal has status -1 and the signal's number; a normal exit has signal 0.
    int status, signal;
  };
  // The failing cases use the empty name, for which realpath gives ENOENT. The status must stay 2
  // and not turn into the number of the failed write, such as ENOSPC's 28.
  const Case cases[] = {
      {"closed, hand-over",
       "./install.run",
       StandardError::closed,
       false,
       {},
       harness::stand_in_status,
       0},
      {"closed, failure", "", StandardError::closed, false, {}, 2, 0},
      {"write fails, hand-over", "./install.run", StandardError::captured,
       false, fail_writes_to_stderr(EIO), harness::stand_in_status, 0},
      {"write fails, failure", "", StandardError::captured, false,
       fail_writes_to_stderr(ENOSPC), 2, 0},
      // The launcher leaves signal dispositions as its starter set them.
      {"broken pipe",
       "./install.run",
       StandardError::broken_pipe,
       false,
       {},
       -1,
       SIGPIPE},
      {"broken pipe, SIGPIPE ignored",
       "./install.run",
       StandardError::broken_pipe,
       true,
       {},
       harness::stand_in_status,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Start start;
    start.argv = {c.name};
    start.cwd = scratch.path();
    start.standard_error = c.standard_error;
    start.ignore_sigpipe = c.ignore_sigpipe;
    start.faults = c.faults;
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, c.status);
    EXPECT_EQ(outcome.signal, c.signal);
    if (c.status == harness::stand_in_status) {
      const harness::Record record = harness::parse_record(outcome.out);
      EXPECT_EQ(record.argv, setup_argv(top));
      // The launcher opens nothing, so a closed descriptor 2 stays closed.
      const bool stderr_open = c.standard_error != StandardError::closed;
      // A new descriptor takes the lowest free number. With 2 closed, a file the launcher left
      // open would land there and make the count 3 instead of 2.
      EXPECT_EQ(record.fds.size(), stderr_open ? 3U : 2U);
    }
  }
}

TEST_F(BundleTest, WithoutArgumentsEndsInOrder) {
  // Linux since 5.18 turns an empty argument vector into {""}; older
  // kernels start the program with argc 0. Ask the stand-in which it is.
  Start probe;
  probe.program = harness::stand_in();
  const bool kernel_fills_in =
      !harness::parse_record(harness::run(probe).out).argv.empty();
  if (kernel_fills_in) {
    GTEST_SKIP() << "this kernel passes an empty argv[0] instead of none, "
                    "so argc 0 cannot be produced (the empty name is tested "
                    "with the names that do not resolve)";
  }
  // The argument vector is left empty on purpose; setting even an empty name would test a
  // different case.
  Start start;
  start.cwd = scratch.path();
  expect_stop(harness::run(start), "argv[0] missing\n", 1);
}

TEST_F(BundleTest, ReportsAFailedAllocation) {
  // The number picks the calloc call that fails, so each of the two is checked on its own. Both
  // must give the same line and end with ENOMEM's number, 12.
  for (const char *call : {"1", "2"}) {
    SCOPED_TRACE(std::string("calloc call ") + call);
    Start start;
    start.program = harness::calloc_fault_launcher();
    start.argv = {"./install.run"};
    start.cwd = scratch.path();
    start.env = {std::string("FAIL_CALLOC=") + call};
    expect_stop(harness::run(start),
                "calloc() FAILED, 12: Cannot allocate memory\n", 12);
  }
}

// A copy started with more privileges than its caller had (set-user-ID,
// set-group-ID, a file capability: the kernel's AT_SECURE) hands over
// without the variables the C library's secure mode removes, the others
// in order; a plain copy passes every one on.
TEST_F(BundleTest, APrivilegedCopyHandsOverWithoutTheUnsafeVariables) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "making a copy privileged and running it as another "
                    "user needs root";
  }
  if (harness::under_emulation()) {
    GTEST_SKIP() << "the emulator's binfmt_misc entry starts it with the "
                    "caller's credentials, whatever the file's mode";
  }
  if (harness::needs_interpreter(harness::launcher())) {
    GTEST_SKIP() << "a build over the C library starts as that library "
                    "does, whose loader reads some of these variables and "
                    "rewrites or keeps others";
  }
  struct statvfs file_system {};
  ASSERT_EQ(statvfs(scratch.path().c_str(), &file_system), 0);
  // On a nosuid mount the kernel ignores set-ID bits and file capabilities, so the copies meant to
  // be privileged would run as plain ones and the expectations would be wrong.
  if ((file_system.f_flag & ST_NOSUID) != 0) {
    GTEST_SKIP() << scratch.path() << " is on a file system mounted nosuid";
  }
  const std::vector<std::string> unsafe = {"GCONV_PATH",
                                           "GETCONF_DIR",
                                           "GLIBC_TUNABLES",
                                           "HOSTALIASES",
                                           "LD_AUDIT",
                                           "LD_DEBUG",
                                           "LD_DEBUG_OUTPUT",
                                           "LD_DYNAMIC_WEAK",
                                           "LD_HWCAP_MASK",
                                           "LD_LIBRARY_PATH",
                                           "LD_ORIGIN_PATH",
                                           "LD_PRELOAD",
                                           "LD_PROFILE",
                                           "LD_SHOW_AUXV",
                                           "LD_USE_LOAD_BIAS",
                                           "LOCALDOMAIN",
                                           "LOCPATH",
                                           "MALLOC_CHECK_",
                                           "MALLOC_TRACE",
                                           "NIS_PATH",
                                           "NLSPATH",
                                           "RESOLV_HOST_CONF",
                                           "RES_OPTIONS",
                                           "TMPDIR",
                                           "TZDIR"};
  // Names that only begin or end like one of them stay, between them.
  const std::vector<std::string> safe = {"PATH=/usr/bin:/bin", "LD_PRELOADS=1",
                                         "XTMPDIR=/nonexistent", "LANG=C"};
  std::vector<std::string> env;
  std::vector<std::string> kept;
  for (size_t i = 0; i < unsafe.size(); ++i) {
    // A safe variable goes in before the unsafe ones at 0, 7, 14 and 21, which uses up the four
    // safe entries for the 25 names. The list may grow to 28 names; a 29th would make i / 7 reach
    // 4, past the end of safe, unless an entry is added there too.
    if (i % 7 == 0) {
      env.push_back(safe[i / 7]);
      kept.push_back(safe[i / 7]);
    }
    // Each value carries its index, so a variable that ends up with another's value shows in the
    // comparison.
    env.push_back(unsafe[i] + "=/nonexistent/" + std::to_string(i));
  }
  struct Case {
    std::string label;
    mode_t mode;
    bool capability;
    bool privileged;
  };
  const Case cases[] = {
      {"a plain copy", 0755, false, false},
      {"set-user-ID root", 04755, false, true},
      {"set-group-ID root", 02755, false, true},
      {"a file capability", 0755, true, true},
  };
  // The launcher runs as another user below, who must be able to enter the scratch directory to
  // reach the copy.
  chmod(scratch.path().c_str(), 0755);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::copy_file(harness::launcher(), scratch.fd(), "install.run", 0755);
    // The owner must be set before the mode and the capability, because a change of owner clears
    // set-ID bits and drops file capabilities. Root as owner and group is what makes the set-ID
    // cases a gain in privilege.
    ASSERT_EQ(chown(in("install.run").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(in("install.run").c_str(), c.mode), 0);
    if (c.capability) {
      // CAP_NET_BIND_SERVICE, permitted and effective.
      vfs_cap_data capability{};
      // Revision 2 stores capabilities in two 32-bit words. CAP_NET_BIND_SERVICE is number 10, so
      // it is bit 10 of the first word, and the effective flag makes it active as soon as the
      // program starts.
      capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
      capability.data[0].permitted = 1U << CAP_NET_BIND_SERVICE;
      ASSERT_EQ(setxattr(in("install.run").c_str(), "security.capability",
                         &capability, sizeof capability, 0),
                0)
          << strerror(errno);
    }
    Start start;
    start.program = in("install.run");
    start.argv = {"./install.run"};
    start.cwd = scratch.path();
    start.env = env;
    // Started by root, a set-user-ID root copy would gain nothing and the kernel would not mark it
    // as secure, so the caller has to be an unprivileged user.
    start.as_nobody = true;
    const Outcome outcome = harness::run(start);
    expect_hand_over(outcome, top);
    // The whole list is compared in order, so a kept variable that moved or vanished fails as
    // surely as an unsafe one left in.
    EXPECT_EQ(harness::parse_record(outcome.out).env,
              c.privileged ? kept : env);
  }
}

// A smashed stack ends the launcher with the stack protector's line and
// SIGABRT, also where the caller left SIGABRT ignored or blocked, both of
// which pass through the exec.
TEST_F(BundleTest, AStackSmashEndsBySigabrtWhateverTheCallerSet) {
  struct Case {
    std::string label;
    std::vector<int> ignored, blocked;
  };
  // The two settings defeat an abort in different ways: an ignored signal is discarded, a blocked
  // one stays pending. Undoing one does not undo the other, so the last case sets both.
  const Case cases[] = {
      {"SIGABRT as by default", {}, {}},
      {"SIGABRT ignored", {SIGABRT}, {}},
      {"SIGABRT blocked", {}, {SIGABRT}},
      {"SIGABRT ignored and blocked", {SIGABRT}, {SIGABRT}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Start start;
    // The build that can fail calloc also smashes its own stack on request, chosen by the variable
    // set below.
    start.program = harness::calloc_fault_launcher();
    start.argv = {"./install.run"};
    start.cwd = scratch.path();
    start.env = {"SMASH_STACK=1"};
    start.ignored_signals = c.ignored;
    start.blocked_signals = c.blocked;
    const Outcome outcome = harness::run(start);
    const std::string line = "*** stack smashing detected ***: terminated\n";
    // qemu-user adds a line of its own for the signal.
    EXPECT_EQ(harness::under_emulation() ? outcome.err.substr(0, line.size())
                                         : outcome.err,
              line);
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_EQ(outcome.out, "") << "the setup program must not start";
  }
}

} // namespace
