// autorun.sh on the media, which desktops offer when a medium is inserted:
// the demo started through it every way a desktop or a user starts it, what
// it says where a disc cannot start, and left out on request or for the
// bundle's own.

#include "media_fixtures.h"

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using harness::Outcome;
using harness::Start;
using namespace expectations;
using namespace media_fixtures;
namespace fs = std::filesystem;

// The demo on the medium at dir, started every way a desktop or a user
// starts it, as user 65534: the model setup program, answered by its
// variable, installs into that user's directories below home.
void expect_demo_starts(const std::string &dir, const std::string &home) {
  fs::create_directory(home);
  chown(home.c_str(), 65534, 65534);
  const std::string installed =
      "Ostrel Quenlow is installed in " + home +
      "/data/ostrel-quenlow; start it from your menu.\n";
  const std::string autorun = dir + "autorun.sh";
  struct Case {
    std::string program;
    std::vector<std::string> argv;
    std::string cwd;
  };
  const Case cases[] = {
      {autorun, {autorun}, dir},
      {"/bin/sh", {"/bin/sh", autorun}, dir},
      {autorun, {autorun}, "/"},
      {"/bin/sh", {"sh", autorun}, "/tmp"},
      {autorun, {"./autorun.sh"}, dir},
      {dir + "install.run", {"./install.run"}, dir},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv.back() + " from " + c.cwd);
    Start start;
    start.program = c.program;
    start.argv = c.argv;
    start.cwd = c.cwd;
    start.as_nobody = true;
    start.env = {system_path, "XDG_DATA_HOME=" + home + "/data",
                 "XDG_STATE_HOME=" + home + "/state",
                 "OSTREL_QUENLOW_SETUP_ANSWER=yes"};
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.err, announcement(dir));
    EXPECT_EQ(outcome.out, installed);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(harness::read_file(home + "/data/ostrel-quenlow/bin/"
                                        "ostrel-quenlow-setup"),
              harness::read_file(DEMO_DIR "/payload/bin/ostrel-quenlow-setup"));
  }
}

// autorun.sh started as desktops start it: by its absolute path with the
// working directory at the medium's root, through /bin/sh and directly,
// and from another directory; the demo hands over from the mounted image
// and from the unpacked tarball.
TEST(Media, TheDemoStartsThroughAutorunAsDesktopsStartIt) {
  REQUIRE_MEDIA_TOOLS();
  REQUIRE_FUSE();
  OpenScratch scratch;
  make_demo_bundle(scratch.path() + "/demo");
  expect_made(make_media({"-o", scratch.path(), scratch.path() + "/demo"}));
  const FuseMount mount(scratch.path() + "/" + media_name("demo") + ".iso",
                        scratch.path() + "/cdrom");
  ASSERT_TRUE(mount.mounted());
  unpack(scratch.path() + "/" + media_name("demo") + ".tar.gz",
         scratch.path() + "/unpacked");
  expect_demo_starts(scratch.path() + "/cdrom/", scratch.path() + "/home-a");
  expect_demo_starts(scratch.path() + "/unpacked/demo/",
                     scratch.path() + "/home-b");
}

// autorun.sh says why a disc cannot start where the launcher cannot say it
// itself, as the kernel refuses the launcher before it runs: a disc for the
// other machine, on a kernel that hands its programs to no emulator, and a
// launcher that lost its execute bit. With no terminal it also shows the
// sentence in a window; on a terminal it only writes it. Past those checks
// it is the launcher, in the same process, with the launcher's own window
// after a failure.
TEST(Media, AutorunSaysWhyADiscCannotStart) {
  REQUIRE_MEDIA_TOOLS();
  if (geteuid() != 0) {
    GTEST_SKIP() << "hiding the kernel's emulators and standing in for a "
                    "dialog program take a private mount namespace, which "
                    "needs root";
  }
#ifdef AARCH64_RELEASE_LAUNCHER
  const std::string other_machine_launcher = AARCH64_RELEASE_LAUNCHER;
#else
  if (harness::in_ci()) {
    FAIL() << "the AArch64 launcher was not built";
  }
  GTEST_SKIP() << "the AArch64 launcher was not built: aarch64-linux-gnu-g++ "
                  "is not installed";
  const std::string other_machine_launcher;
#endif
  if (access("/usr/bin/zenity", X_OK) != 0) {
    if (harness::in_ci()) {
      FAIL() << "/usr/bin/zenity is not installed";
    }
    GTEST_SKIP() << "/usr/bin/zenity is not installed, to stand in for";
  }
  OpenScratch scratch;
  const std::string top = scratch.path() + "/";
  // Discs, unpacked from their tarballs: one for the other machine, one
  // whose launcher lost its execute bit, one whose setup program did (the
  // launcher's own window then), and a good one with the stand-in.
  make_demo_bundle(top + "other");
  harness::copy_file(other_machine_launcher, AT_FDCWD,
                     top + "other/install.run", 0755);
  make_demo_bundle(top + "modeless");
  make_demo_bundle(top + "broken");
  make_test_bundle(scratch, "good");
  for (const std::string name : {"other", "modeless", "broken", "good"}) {
    fs::create_directory(top + "media-" + name);
    expect_made(
        make_media({"-n", name, "-o", top + "media-" + name, top + name}));
    unpack(top + "media-" + name + "/" + name + ".tar.gz",
           top + "disc-" + name);
  }
  chmod((top + "disc-modeless/modeless/install.run").c_str(), 0644);
  const std::string broken = top + "disc-broken/broken/";
  chmod((broken + program_name).c_str(), 0644);
  fs::create_directory(top + "records");
  fs::create_directory(top + "no-emulators");
  const std::string broken_lines =
      announcement(broken) + "execv() FAILED, 13: Permission denied\n" +
      broken + program_name +
      " is not marked executable for this user: archives such as zip and "
      "media such as FAT drop the mode; make the medium so that it keeps "
      "modes, or chmod +x it\n";
  struct Case {
    std::string disc;
    int status;
    std::string lines, window; // window "" for none
  };
  const std::string other_machine =
      "This disc is for 64-bit ARM (AArch64) computers; this computer is "
      "x86-64.";
  const std::string not_executable =
      "install.run on this disc cannot be started: it is not marked "
      "executable, or the disc is mounted noexec. Copy the whole disc with "
      "cp -a, or mount it without noexec, and start install.run there.";
  const Case cases[] = {
      {"other/other", 126, other_machine + "\n", other_machine},
      {"modeless/modeless", 126, not_executable + "\n", not_executable},
      {"broken/broken", 1, broken_lines,
       broken_lines + "\nTo see more, start install.run from a terminal."},
      {"good/good", harness::stand_in_status,
       announcement(top + "disc-good/good/"), ""},
  };
  for (const Case &c : cases) {
    for (const auto error :
         {harness::StandardError::pipe, harness::StandardError::terminal}) {
      const bool terminal = error == harness::StandardError::terminal;
      const std::string autorun = top + "disc-" + c.disc + "/autorun.sh";
      SCOPED_TRACE(autorun + (terminal ? " on a terminal" : " from a desktop"));
      Start start;
      start.program = autorun;
      start.argv = {autorun};
      start.cwd = "/";
      start.env = {system_path, "DISPLAY=:77",
                   "STAND_IN_RECORD=" + top + "records"};
      start.binds = {{harness::stand_in(), "/usr/bin/zenity"},
                     {top + "no-emulators", "/proc/sys/fs/binfmt_misc"}};
      start.new_session = true;
      start.standard_error = error;
      start.wait_for_descendants = true;
      const Outcome outcome = harness::run(start);
      EXPECT_EQ(outcome.exit_status, c.status);
      EXPECT_EQ(outcome.err, c.lines);
      std::map<std::string, harness::Record> records =
          harness::take_records(top + "records");
      if (c.status == harness::stand_in_status) {
        // autorun.sh and the launcher each replace themselves: one process.
        const std::string setup = top + "disc-good/good/" + program_name;
        ASSERT_EQ(records.count(setup), 1U);
        EXPECT_EQ(records.at(setup).pid, std::to_string(outcome.pid));
        records.erase(setup);
      }
      if (terminal || c.window.empty()) {
        EXPECT_TRUE(records.empty()) << "a window: " << records.begin()->first;
        continue;
      }
      ASSERT_EQ(records.count("/usr/bin/zenity"), 1U) << "no window";
      const harness::Record &dialog = records.at("/usr/bin/zenity");
      const std::vector<std::string> argv = {
          "/usr/bin/zenity", "--error", "--no-markup",
          "--title=The installer could not start", "--text=" + c.window};
      EXPECT_EQ(dialog.argv, argv);
      EXPECT_EQ(dialog.cwd, "/");
      // Started as the launcher starts its window: another session, only
      // /dev/null as descriptors, the system's PATH.
      EXPECT_NE(dialog.sid, std::to_string(outcome.pid));
      EXPECT_EQ(dialog.fds.size(), 3U);
      EXPECT_NE(
          std::find(dialog.env.begin(), dialog.env.end(), "PATH=/usr/bin:/bin"),
          dialog.env.end());
    }
  }
}

TEST(Media, AutorunIsLeftOutOnRequestAndABundlesOwnIsKept) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  expect_made(make_media({"-A", "-o", scratch.path() + "/without", bundle}));
  unpack(scratch.path() + "/without/" + media_name("bundle") + ".tar.gz",
         scratch.path() + "/a");
  EXPECT_FALSE(fs::exists(scratch.path() + "/a/bundle/autorun.sh"));
  const std::string own = "#!/bin/sh\nexec ./install.run --own\n";
  harness::write_file(AT_FDCWD, bundle + "/autorun.sh", own, 0755);
  expect_made(make_media({"-o", scratch.path() + "/own", bundle}));
  unpack(scratch.path() + "/own/" + media_name("bundle") + ".tar.gz",
         scratch.path() + "/b");
  EXPECT_EQ(harness::read_file(scratch.path() + "/b/bundle/autorun.sh"), own);
}

} // namespace
