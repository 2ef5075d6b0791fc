// What the media tests share: the tool run as a packager runs it, bundles
// to make media of, and the media unpacked or mounted as end users read
// them.
#pragma once

#include "expectations.h"
#include "harness.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace media_fixtures {

using harness::Outcome;
using harness::Start;
namespace fs = std::filesystem;

inline constexpr const char *tool_name = "install-launcher-media";
inline const std::string system_path = "PATH=/usr/local/bin:/usr/bin:/bin";

// Runs the tool with the given options and bundle, with every date fixed;
// on_terminal, with all it writes going to a terminal.
inline Outcome make_media(const std::vector<std::string> &arguments,
                          std::vector<std::string> env = {system_path},
                          const std::string &cwd = "",
                          bool on_terminal = false) {
  Start start;
  if (on_terminal) {
    start.standard_error = harness::StandardError::terminal;
    start.all_on_terminal = true;
  }
  start.program = "/bin/sh";
  start.argv = {"sh", MEDIA_TOOL};
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  if (std::none_of(env.begin(), env.end(), [](const std::string &variable) {
        return variable.rfind("SOURCE_DATE_EPOCH=", 0) == 0;
      })) {
    env.emplace_back("SOURCE_DATE_EPOCH=1700000000");
  }
  start.env = env;
  start.cwd = cwd;
  return harness::run(start);
}

// The media's name for a bundle named name: the launcher's machine, as
// uname -m names it, after it.
inline std::string media_name(const std::string &name) {
  return name +
         (harness::launcher_machine() == "AArch64" ? "-aarch64" : "-x86_64");
}

inline void expect_made(const Outcome &outcome) {
  ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
}

// A scratch directory other users may enter, as a medium's are.
struct OpenScratch : harness::Scratch {
  OpenScratch() { chmod(path().c_str(), 0755); }
};

// harness::make_bundle's bundle in the directory name of scratch; returns
// its path.
inline std::string make_test_bundle(const OpenScratch &scratch,
                                    const std::string &name = "bundle") {
  fs::create_directory(scratch.path() + "/" + name);
  harness::make_bundle(harness::open_directory(scratch.fd(), name).get());
  return scratch.path() + "/" + name;
}

// The desktop entry of a bundle that installs with the kit's ql_setup.
inline const std::string kit_entry = "[Desktop Entry]\n"
                                     "Type=Application\n"
                                     "Name=Frob\n"
                                     "Exec=bin/frob --start\n"
                                     "Icon=org.example.Frob\n"
                                     "Categories=Utility;\n"
                                     "X-Setup-Id=org.example.Frob\n"
                                     "X-Setup-Version=2.0\n"
                                     "X-Setup-Icon=icons/frob.svg\n"
                                     "X-Setup-License=LICENSE.txt\n";

// Sets key in the [Desktop Entry] group, the bundle's entry's only group,
// to value, or removes it where there is none.
inline void set_entry_key(const std::string &bundle, const std::string &key,
                          const std::optional<std::string> &value) {
  const std::string path = bundle + "/" + expectations::entry_name;
  std::string text;
  std::istringstream lines(harness::read_file(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) != 0) {
      text += line + "\n";
    }
  }
  if (value) {
    text += key + "=" + *value + "\n";
  }
  fs::remove(path);
  harness::write_file(AT_FDCWD, path, text, 0644);
}

// A bundle in the directory name of scratch that installs with the kit's
// ql_setup: its release file, kit_entry, the payload with the program and
// the icon the entry names, and the licence; returns its path.
inline std::string make_kit_bundle(const OpenScratch &scratch,
                                   const std::string &name = "bundle") {
  const std::string bundle = make_test_bundle(scratch, name);
  const std::string setup = bundle + "/" + expectations::program_name;
  fs::remove(setup);
  harness::copy_file(RELEASE_SETUP, AT_FDCWD, setup, 0755);
  fs::remove(bundle + "/" + expectations::entry_name);
  harness::write_file(AT_FDCWD, bundle + "/" + expectations::entry_name,
                      kit_entry, 0644);
  fs::create_directories(bundle + "/payload/bin");
  fs::create_directories(bundle + "/payload/icons");
  harness::write_file(AT_FDCWD, bundle + "/payload/bin/frob",
                      "#!/bin/sh\necho frob\n", 0755);
  harness::write_file(AT_FDCWD, bundle + "/payload/icons/frob.svg",
                      "<?xml version=\"1.0\"?>\n<svg "
                      "xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" "
                      "height=\"16\"/>\n",
                      0644);
  harness::write_file(AT_FDCWD, bundle + "/LICENSE.txt", "Frob's licence\n",
                      0644);
  return bundle;
}

inline void make_demo_bundle(const std::string &dir) {
  fs::create_directories(dir + "/.Setup");
  fs::copy(DEMO_DIR "/payload", dir + "/payload", fs::copy_options::recursive);
  harness::copy_file(harness::launcher(), AT_FDCWD, dir + "/install.run", 0755);
  harness::copy_file(DEMO_DIR "/ql_setup", AT_FDCWD,
                     dir + "/" + expectations::program_name, 0755);
  harness::copy_file(DEMO_DIR "/Ostrel_Quenlow_Setup.desktop", AT_FDCWD,
                     dir + "/" + expectations::entry_name, 0644);
}

inline Outcome run_tool(const std::string &tool, std::vector<std::string> argv,
                        const std::string &cwd = "",
                        std::vector<std::string> env = {system_path}) {
  Start start;
  start.program = harness::find_tool(tool);
  start.argv = std::move(argv);
  start.cwd = cwd;
  start.env = std::move(env);
  return harness::run(start);
}

inline void unpack(const std::string &tarball, const std::string &into) {
  fs::create_directory(into);
  chmod(into.c_str(), 0755);
  const Outcome unpacked = run_tool("tar", {"tar", "-xzf", tarball}, into);
  ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;
}

// Starts the launcher at dir/install.run as user 65534 both ways a user
// does, ./install.run from dir and by its absolute path from /, and checks
// each run with check_run.
inline void expect_start_for_another_user(
    const std::string &dir,
    const std::function<void(const Outcome &)> &check_run) {
  for (const std::string &name :
       {std::string("./install.run"), dir + "install.run"}) {
    SCOPED_TRACE("as user 65534: " + name);
    Start start;
    start.program = dir + "install.run";
    start.argv = {name};
    start.cwd = name[0] == '.' ? dir : "/";
    start.as_nobody = true;
    start.env = {system_path};
    check_run(harness::run(start));
  }
}

// The image mounted with the FUSE driver for every user, with modes
// enforced as a kernel file system enforces them, unmounted at the end.
class FuseMount {
public:
  // Without default_permissions, the kernel asks fuseiso whether a file
  // may be executed by access(), and fuseiso says yes to every file.
  FuseMount(const std::string &image, const std::string &mount_point,
            const std::string &options = "ro,allow_other,default_permissions")
      : mount_point_(mount_point) {
    fs::create_directory(mount_point);
    const Outcome mounted =
        run_tool("fuseiso", {"fuseiso", image, mount_point, "-o", options});
    mounted_ = mounted.exit_status == 0;
    EXPECT_TRUE(mounted_) << mounted.err;
  }
  ~FuseMount() {
    if (mounted_) {
      EXPECT_EQ(run_tool("fusermount", {"fusermount", "-u", mount_point_})
                    .exit_status,
                0);
    }
  }
  FuseMount(const FuseMount &) = delete;
  FuseMount &operator=(const FuseMount &) = delete;
  bool mounted() const { return mounted_; }

private:
  std::string mount_point_;
  bool mounted_ = false;
};

} // namespace media_fixtures

#define REQUIRE_MEDIA_TOOLS()                                                  \
  REQUIRE_TOOL(xorriso, "xorriso");                                            \
  REQUIRE_TOOL(tar, "tar")

#define REQUIRE_FUSE()                                                         \
  REQUIRE_TOOL(fuseiso, "fuseiso");                                            \
  REQUIRE_TOOL(fusermount, "fusermount");                                      \
  if (geteuid() != 0) {                                                        \
    GTEST_SKIP() << "starting the medium as another user needs root";          \
  }                                                                            \
  if (access("/dev/fuse", R_OK | W_OK) != 0) {                                 \
    GTEST_SKIP() << "FUSE is unavailable here: /dev/fuse cannot be opened";    \
  }
