// autorun.sh on the media, which desktops offer when a medium is inserted:
// the demo started through it every way a desktop or a user starts it, and
// left out on request or for the bundle's own. What it says where a disc
// cannot start is autorun_test.cpp's.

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
  ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0) << home;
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

// autorun.sh asks the kernel, not test -x: on a FUSE mount that answers
// access() with yes for every file, an install.run of mode 0644 passes
// test -x, and only the exec tells that it cannot start. autorun.sh then
// explains it as it explains a lost mode anywhere.
TEST(Media, AutorunTriesTheInstallerOnAMountWhoseTestXSaysYes) {
  REQUIRE_MEDIA_TOOLS();
  REQUIRE_FUSE();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  expect_made(make_media({"-o", scratch.path(), "-n", "product", bundle}));
  unpack(scratch.path() + "/product.tar.gz", scratch.path() + "/unpacked");
  const std::string copy = scratch.path() + "/unpacked/product";
  chmod((copy + "/install.run").c_str(), 0644);
  const Outcome imaged =
      run_tool("xorriso", {"xorriso", "-as", "mkisofs", "-R", "-o",
                           scratch.path() + "/copy.iso", copy});
  ASSERT_EQ(imaged.exit_status, 0) << imaged.err;
  const std::string disc = scratch.path() + "/cdrom/";
  const FuseMount mount(scratch.path() + "/copy.iso", disc, "ro,allow_other");
  ASSERT_TRUE(mount.mounted());
  ASSERT_EQ(access((disc + "install.run").c_str(), X_OK), 0)
      << "test -x says no here: the mount does not show what is tested";
  Start start;
  start.program = "/bin/sh";
  start.argv = {"sh", disc + "autorun.sh"};
  start.cwd = "/";
  start.as_nobody = true;
  start.env = {system_path};
  const Outcome outcome = harness::run(start);
  EXPECT_EQ(outcome.exit_status, 126);
  for (const std::string &said :
       {std::string("The installer on this disc has lost its permission to "
                    "run"),
        "install.run in '" + disc.substr(0, disc.size() - 1) +
            "' is not marked executable for this user (-rw-r--r--)",
        std::string(" (fuse.fuseiso, which keeps modes)")}) {
    EXPECT_NE(outcome.err.find(said), std::string::npos) << outcome.err;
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
