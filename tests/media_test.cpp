// The media a bundle ships on, made by tools/make-media: the ISO image's
// Rock Ridge names and modes, the launcher started from the mounted image
// and from the unpacked tarball as a user starts it, the same bytes from the
// same bundle, and a refusal for each fault that would break a medium.

#include "expectations.h"
#include "harness.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::Start;
using namespace expectations;
namespace fs = std::filesystem;

// Runs make-media with the given options and bundle, with every date fixed.
Outcome make_media(const std::vector<std::string> &arguments) {
  Start start;
  start.program = "/bin/sh";
  start.argv = {"sh", MAKE_MEDIA};
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  start.env = {"PATH=/usr/local/bin:/usr/bin:/bin",
               "SOURCE_DATE_EPOCH=1700000000"};
  return harness::run(start);
}

void expect_made(const Outcome &outcome) {
  ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
}

// Starts the bundle's launcher in dir both ways a user does: ./install.run
// from the bundle's directory and by its absolute path from elsewhere.
void expect_hand_over_both_ways(const std::string &dir) {
  Start relative;
  relative.program = dir + "install.run";
  relative.argv = {"./install.run"};
  relative.cwd = dir;
  expect_hand_over(harness::run(relative), dir);
  Start absolute;
  absolute.program = dir + "install.run";
  absolute.argv = {dir + "install.run"};
  absolute.cwd = "/";
  expect_hand_over(harness::run(absolute), dir);
}

// The demo bundle as the demo target lays it out.
void make_demo_bundle(const std::string &dir) {
  fs::create_directories(dir + "/.Setup");
  harness::copy_file(harness::launcher(), AT_FDCWD, dir + "/install.run", 0755);
  harness::copy_file(DEMO_DIR "/ql_setup", AT_FDCWD, dir + "/" + program_name,
                     0755);
  harness::copy_file(DEMO_DIR "/Ostrel_Quenlow_Setup.desktop", AT_FDCWD,
                     dir + "/" + entry_name, 0644);
}

TEST(Iso, KeepsNamesModesAndTheLabel) {
  REQUIRE_TOOL(xorriso, "xorriso");
  harness::Scratch scratch;
  const std::string bundle = scratch.path() + "/demo";
  make_demo_bundle(bundle);
  expect_made(make_media({"-o", scratch.path(), "-V", "OSTREL_DEMO", bundle}));
  Start listing;
  listing.program = xorriso;
  listing.argv = {"xorriso",   "-indev", scratch.path() + "/demo.iso",
                  "-pvd_info", "-find",  "/",
                  "-exec",     "lsdl"};
  const Outcome listed = harness::run(listing);
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  for (const std::string &expected :
       {std::string("Volume Id    : OSTREL_DEMO\n"),
        std::string("drwxr-xr-x    1 0        0               0 Nov 14  2023 "
                    "'/.Setup'\n"),
        std::string("-rwxr-xr-x    1 0        0"),
        std::string("'/install.run'\n"), std::string("'/.Setup/ql_setup'\n"),
        std::string("'/.Setup/Ostrel_Quenlow_Setup.desktop'\n")}) {
    EXPECT_NE(listed.out.find(expected), std::string::npos)
        << expected << " not in\n"
        << listed.out;
  }
  // Each file's mode, read off its own listing line.
  for (const auto &[mode, name] :
       std::vector<std::pair<std::string, std::string>>{
           {"-rwxr-xr-x", "'/install.run'"},
           {"-rwxr-xr-x", "'/.Setup/ql_setup'"},
           {"-rw-r--r--", "'/.Setup/Ostrel_Quenlow_Setup.desktop'"}}) {
    const size_t at = listed.out.find(name + "\n");
    ASSERT_NE(at, std::string::npos) << name;
    const size_t line = listed.out.rfind('\n', at) + 1;
    EXPECT_EQ(listed.out.substr(line, mode.size()), mode) << name;
  }
}

// The image mounted read-only with the FUSE driver, unmounted at the end.
class FuseMount {
public:
  FuseMount(const std::string &fuseiso, const std::string &image,
            const std::string &mount_point)
      : mount_point_(mount_point) {
    Start mount;
    mount.program = fuseiso;
    mount.argv = {"fuseiso", image, mount_point};
    mount.env = {"PATH=/usr/bin:/bin"};
    const Outcome mounted = harness::run(mount);
    mounted_ = mounted.exit_status == 0;
    EXPECT_TRUE(mounted_) << mounted.err;
  }
  ~FuseMount() {
    if (mounted_) {
      Start unmount;
      unmount.program = harness::find_tool("fusermount");
      unmount.argv = {"fusermount", "-u", mount_point_};
      EXPECT_EQ(harness::run(unmount).exit_status, 0);
    }
  }
  FuseMount(const FuseMount &) = delete;
  FuseMount &operator=(const FuseMount &) = delete;
  bool mounted() const { return mounted_; }

private:
  std::string mount_point_;
  bool mounted_ = false;
};

TEST(Iso, TheDemoHandsOverFromTheMountedImage) {
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(fuseiso, "fuseiso");
  REQUIRE_TOOL(fusermount, "fusermount");
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "FUSE is unavailable here: /dev/fuse cannot be opened";
  }
  harness::Scratch scratch;
  make_demo_bundle(scratch.path() + "/demo");
  expect_made(make_media({"-o", scratch.path(), scratch.path() + "/demo"}));
  const std::string mount_point = scratch.path() + "/cdrom";
  fs::create_directory(mount_point);
  const FuseMount mount(fuseiso, scratch.path() + "/demo.iso", mount_point);
  ASSERT_TRUE(mount.mounted());
  // The demo setup program reports what it was handed.
  const std::string dir = mount_point + "/";
  const std::string handed = "ql_setup started as: " + dir + program_name +
                             "\ndesktop entry: " + dir + entry_name +
                             "\nfurther arguments: 0\n"
                             "installing: Ostrel Quenlow Setup\n";
  for (const std::string &name :
       {std::string("./install.run"), dir + "install.run"}) {
    SCOPED_TRACE(name);
    Start start;
    start.program = dir + "install.run";
    start.argv = {name};
    start.cwd = name[0] == '.' ? dir : "/";
    start.env = {"PATH=/usr/bin:/bin"};
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.err, announcement(dir));
    EXPECT_EQ(outcome.out, handed);
    EXPECT_EQ(outcome.exit_status, 0);
  }
}

TEST(Tarball, HandsOverWhenUnpacked) {
  REQUIRE_TOOL(xorriso, "xorriso");
  REQUIRE_TOOL(tar, "tar");
  harness::Scratch scratch;
  fs::create_directory(scratch.path() + "/bundle");
  harness::make_bundle(harness::open_directory(scratch.fd(), "bundle").get());
  expect_made(make_media(
      {"-o", scratch.path(), "-n", "product-1.0", scratch.path() + "/bundle"}));
  fs::create_directory(scratch.path() + "/unpacked");
  Start unpack;
  unpack.program = tar;
  unpack.argv = {"tar", "-xzf", scratch.path() + "/product-1.0.tar.gz"};
  unpack.cwd = scratch.path() + "/unpacked";
  unpack.env = {"PATH=/usr/bin:/bin"};
  const Outcome unpacked = harness::run(unpack);
  ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;
  expect_hand_over_both_ways(scratch.path() + "/unpacked/product-1.0/");
}

TEST(Media, TheSameBundleGivesTheSameBytes) {
  REQUIRE_TOOL(xorriso, "xorriso");
  harness::Scratch scratch;
  const std::string bundle = scratch.path() + "/bundle";
  make_demo_bundle(bundle);
  expect_made(make_media({"-o", scratch.path() + "/first", bundle}));
  // The files' own times must not matter.
  for (const char *file : {"install.run", ".Setup/ql_setup"}) {
    const timespec later[2] = {{1800000000, 0}, {1800000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (bundle + "/" + file).c_str(), later, 0), 0);
  }
  expect_made(make_media({"-o", scratch.path() + "/second", bundle}));
  for (const std::string file : {"bundle.iso", "bundle.tar.gz"}) {
    const std::string first =
        harness::read_file(scratch.path() + "/first/" + file);
    EXPECT_FALSE(first.empty()) << file;
    EXPECT_TRUE(first == harness::read_file(scratch.path() + "/second/" + file))
        << file << " differs";
  }
}

TEST(Media, RefusesABrokenBundleNamingEachFault) {
  struct Case {
    std::string label;
    std::function<void(const std::string &bundle)> break_bundle;
    std::string problem; // "@" stands for the bundle directory
  };
  const auto replace = [](const std::string &path, const std::string &data,
                          mode_t mode) {
    fs::remove(path);
    harness::write_file(AT_FDCWD, path, data, mode);
  };
  const Case cases[] = {
      {"launcher missing", [](auto &b) { fs::remove(b + "/install.run"); },
       "@/install.run: missing"},
      {"launcher not executable",
       [](auto &b) { chmod((b + "/install.run").c_str(), 0644); },
       "@/install.run: not executable by every user (chmod 755 it)"},
      {"launcher dynamic",
       [](auto &b) {
         harness::copy_file(harness::test_build("install.run.dynamic"),
                            AT_FDCWD, b + "/install.run", 0755);
       },
       "@/install.run: not a static executable (it needs a program "
       "interpreter)"},
      {"launcher a script",
       [&](auto &b) { replace(b + "/install.run", "#!/bin/sh\n", 0755); },
       "@/install.run: not a static executable (not an ELF file)"},
      {"setup program missing",
       [](auto &b) { fs::remove(b + "/" + program_name); },
       "@/.Setup/ql_setup: missing"},
      {"setup program not executable",
       [](auto &b) { chmod((b + "/" + program_name).c_str(), 0744); },
       "@/.Setup/ql_setup: not executable by every user (chmod 755 it)"},
      {"script without #!",
       [&](auto &b) { replace(b + "/" + program_name, "echo hi\n", 0755); },
       "@/.Setup/ql_setup: a script without a #! line"},
      {"CR LF script",
       [&](auto &b) {
         replace(b + "/" + program_name, "#!/bin/sh\r\necho hi\r\n", 0755);
       },
       "@/.Setup/ql_setup: a script with CR LF line endings"},
      {"setup program for another machine",
       [&](auto &b) {
         std::string program = harness::read_file(harness::stand_in());
         program[18] = '\xb7'; // e_machine: AArch64
         replace(b + "/" + program_name, program, 0755);
       },
       "@/.Setup/ql_setup: built for AArch64, the launcher for x86-64"},
      {"desktop entry missing",
       [](auto &b) { fs::remove(b + "/" + entry_name); },
       "@/.Setup/Ostrel_Quenlow_Setup.desktop: missing"},
      {"desktop entry invalid",
       [&](auto &b) {
         replace(b + "/" + entry_name, "[Desktop Entry]\nName=x\n", 0644);
       },
       "@/.Setup/Ostrel_Quenlow_Setup.desktop: fails desktop-file-validate: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.label == "desktop entry invalid" &&
        harness::find_tool("desktop-file-validate").empty()) {
      ASSERT_FALSE(harness::in_ci()) << "desktop-file-validate is missing";
      continue;
    }
    harness::Scratch scratch;
    fs::create_directory(scratch.path() + "/bundle");
    harness::make_bundle(harness::open_directory(scratch.fd(), "bundle").get());
    const std::string bundle = scratch.path() + "/bundle";
    c.break_bundle(bundle);
    const std::string out = scratch.path() + "/out";
    const Outcome outcome = make_media({"-o", out, bundle});
    std::string problem;
    for (const char ch : c.problem) {
      problem += ch == '@' ? bundle : std::string(1, ch);
    }
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err.rfind("make-media: " + problem, 0), 0U)
        << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'),
              outcome.err.find("\nmake-media: " + bundle + ": 1 problem(s)"))
        << "one problem only:\n"
        << outcome.err;
    EXPECT_FALSE(fs::exists(out)) << "nothing may be written";
  }
}

} // namespace
