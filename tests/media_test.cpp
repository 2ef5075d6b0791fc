// The media a bundle ships on, made by tools/install-launcher-media: the
// bundle kept exactly as it is in the image and the tarball, media that
// hand over for a user other than the packager (also through autorun.sh,
// as desktops start it), the same bytes from the same bundle, a refusal for
// each bundle that would not start, and options checked before anything is
// written.

#include "expectations.h"
#include "harness.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::Start;
using namespace expectations;
namespace fs = std::filesystem;

// Runs a shell script as a child process on bundles built in scratch directories, then checks its
// exit status, its exact messages and the media it leaves. A typical test builds a bundle, shapes
// or breaks it, calls make_media, and reads the result back through xorriso, by unpacking the
// tarball, or by mounting the image with FuseMount. Tests that start a medium go on to run its
// programs and compare what they print. State stays within one test: its scratch directory is
// declared first, so mounts and other objects that use it are destroyed before it. Directories
// named dir in the start helpers must end in a slash, because file names are appended to them
// directly.
constexpr const char *tool_name = "install-launcher-media";
// The search path handed to the tool, to the helper programs and to the media's own programs,
// unless a test passes another one, as the test for a missing xorriso does.
const std::string system_path = "PATH=/usr/local/bin:/usr/bin:/bin";

// Runs the tool with the given options and bundle, with every date fixed;
// on_terminal, with all it writes going to a terminal.
Outcome make_media(const std::vector<std::string> &arguments,
                   std::vector<std::string> env = {system_path},
                   const std::string &cwd = "", bool on_terminal = false) {
  Start start;
  if (on_terminal) {
    start.standard_error = harness::StandardError::terminal;
    start.all_on_terminal = true;
  }
  start.program = "/bin/sh";
  // Given to sh as an argument, the script needs no execute bit of its own. The caller's options
  // follow it in order, so the bundle has to come where the tool expects it, after them.
  start.argv = {"sh", MEDIA_TOOL};
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  // The test is for the variable's prefix, so an empty value counts as given too. The bad-option
  // cases depend on that: "SOURCE_DATE_EPOCH=" has to reach the tool as it is, not be joined by
  // the default date.
  if (std::none_of(env.begin(), env.end(), [](const std::string &variable) {
        return variable.rfind("SOURCE_DATE_EPOCH=", 0) == 0;
      })) {
    // This is 14 November 2023, 22:13:20 UTC. The listing test looks for "Nov 14  2023" on the
    // entries' lines, so the two must change together.
    env.emplace_back("SOURCE_DATE_EPOCH=1700000000");
  }
  start.env = env;
  start.cwd = cwd;
  return harness::run(start);
}

// The media's name for a bundle named name: the launcher's machine, as
// uname -m names it, after it.
std::string media_name(const std::string &name) {
  // On an x86-64 launcher "demo" becomes "demo-x86_64", the stem of both the .iso and the .tar.gz.
  // It applies where no -n is given; a name given with -n is used without the machine, and so is
  // the top directory inside the tarball.
  return name +
         (harness::launcher_machine() == "AArch64" ? "-aarch64" : "-x86_64");
}

// The ASSERT returns from this helper alone, not from the test that called it. After a failed run
// the test goes on, and its later checks fail as well; the tool's own message, printed here, is
// the one to read first.
void expect_made(const Outcome &outcome) {
  ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
}

// A scratch directory other users may enter, as a medium's are.
struct OpenScratch : harness::Scratch {
  // User 65534 has to pass through this directory to reach an unpacked disc or a mount point below
  // it. chmod sets the mode whatever the umask is, which a mode given at creation would not.
  OpenScratch() { chmod(path().c_str(), 0755); }
};

// harness::make_bundle's bundle in the directory name of scratch; returns
// its path.
std::string make_test_bundle(const OpenScratch &scratch,
                             const std::string &name = "bundle") {
  // The name is used as it stands, so a caller may pass one that a shell would mangle, such as
  // "bundle" followed by a newline.
  fs::create_directory(scratch.path() + "/" + name);
  // The object open_directory returns lives to the end of this full expression, so the descriptor
  // taken from it with get() stays usable for the whole of the make_bundle call.
  harness::make_bundle(harness::open_directory(scratch.fd(), name).get());
  return scratch.path() + "/" + name;
}

void make_demo_bundle(const std::string &dir) {
  fs::create_directories(dir + "/.Setup");
  fs::copy(DEMO_DIR "/payload", dir + "/payload", fs::copy_options::recursive);
  harness::copy_file(harness::launcher(), AT_FDCWD, dir + "/install.run", 0755);
  harness::copy_file(DEMO_DIR "/ql_setup", AT_FDCWD, dir + "/" + program_name,
                     0755);
  harness::copy_file(DEMO_DIR "/Ostrel_Quenlow_Setup.desktop", AT_FDCWD,
                     dir + "/" + entry_name, 0644);
}

// The program is looked up by name while argv, including argv[0], comes whole from the caller. The
// environment set here names no locale or time zone, which could otherwise change the listings
// that tests compare word for word.
Outcome run_tool(const std::string &tool, std::vector<std::string> argv,
                 const std::string &cwd = "") {
  Start start;
  start.program = harness::find_tool(tool);
  start.argv = std::move(argv);
  start.cwd = cwd;
  start.env = {system_path};
  return harness::run(start);
}

// The directory is opened to every user before tar runs in it, since the start tests enter it as
// user 65534. tar extracts into its working directory, so the tarball has to be named by an
// absolute path. As in expect_made, a failed ASSERT ends this helper and not the test.
void unpack(const std::string &tarball, const std::string &into) {
  fs::create_directory(into);
  chmod(into.c_str(), 0755);
  const Outcome unpacked = run_tool("tar", {"tar", "-xzf", tarball}, into);
  ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;
}

// Starts the launcher at dir/install.run as user 65534 both ways a user
// does, ./install.run from dir and by its absolute path from /, and checks
// each run with check_run.
void expect_start_for_another_user(
    const std::string &dir,
    const std::function<void(const Outcome &)> &check_run) {
  // The two names cover the two ways a launcher can be asked to find its own directory: from a
  // relative argv[0] that makes sense only in dir, and from an absolute one with a working
  // directory that is of no help.
  for (const std::string &name :
       {std::string("./install.run"), dir + "install.run"}) {
    SCOPED_TRACE("as user 65534: " + name);
    Start start;
    start.program = dir + "install.run";
    start.argv = {name};
    // The first character tells the two names apart: "./install.run" is started from dir,
    // "/.../install.run" from the root.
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
  // A constructor cannot use ASSERT, which returns from the function it stands in. A failed mount
  // is therefore recorded in mounted_ and reported with EXPECT, and the caller has to assert
  // mounted() before it looks below the mount point; otherwise it would test an empty directory.
  FuseMount(const std::string &image, const std::string &mount_point)
      : mount_point_(mount_point) {
    fs::create_directory(mount_point);
    const Outcome mounted =
        run_tool("fuseiso", {"fuseiso", image, mount_point, "-o",
                             "ro,allow_other,default_permissions"});
    mounted_ = mounted.exit_status == 0;
    EXPECT_TRUE(mounted_) << mounted.err;
  }
  // Unmounts only what was mounted, so a failed mount gives one error and not two. The object must
  // be declared after the scratch directory that holds the image and the mount point: destroyed in
  // reverse order, the mount is then gone before the directory is cleared away.
  ~FuseMount() {
    if (mounted_) {
      EXPECT_EQ(run_tool("fusermount", {"fusermount", "-u", mount_point_})
                    .exit_status,
                0);
    }
  }
  // A copy would unmount the same mount point a second time.
  FuseMount(const FuseMount &) = delete;
  FuseMount &operator=(const FuseMount &) = delete;
  bool mounted() const { return mounted_; }

private:
  std::string mount_point_;
  bool mounted_ = false;
};

// Expand these macros in the body of a TEST and not in a helper: a skip returns from the function
// it stands in, so from a helper the test would carry on.
#define REQUIRE_MEDIA_TOOLS()                                                  \
  REQUIRE_TOOL(xorriso, "xorriso");                                            \
  REQUIRE_TOOL(tar, "tar")

// Root is needed to become user 65534 for the runs. The device is checked for reading and writing
// beforehand, so a container without FUSE skips the test where it would otherwise report a failed
// mount.
#define REQUIRE_FUSE()                                                         \
  REQUIRE_TOOL(fuseiso, "fuseiso");                                            \
  REQUIRE_TOOL(fusermount, "fusermount");                                      \
  if (geteuid() != 0) {                                                        \
    GTEST_SKIP() << "starting the medium as another user needs root";          \
  }                                                                            \
  if (access("/dev/fuse", R_OK | W_OK) != 0) {                                 \
    GTEST_SKIP() << "FUSE is unavailable here: /dev/fuse cannot be opened";    \
  }

// Makes one image with a chosen label and a second with the default one, and reads both back with
// xorriso. The first listing is then searched for each entry's mode, owner, date and link target,
// so no mount and no root are needed.
TEST(Iso, KeepsNamesModesLinksAndTheLabel) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = scratch.path() + "/demo";
  make_demo_bundle(bundle);
  fs::create_directory(bundle + "/payload");
  // The one symbolic link in the bundle. It is the "1" in the note about Joliet names checked
  // below, so another link here, or one added to the demo's payload, changes that text.
  fs::create_symlink("../.Setup/ql_setup", bundle + "/payload/setup");
  const Outcome made =
      make_media({"-o", scratch.path(), "-V", "OSTREL_DEMO", bundle});
  expect_made(made);
  // Windows reads the Joliet names, which hold no links: said in one line.
  EXPECT_NE(made.err.find(std::string(tool_name) +
                          ": note: the ISO's Joliet names, which Windows "
                          "reads, hold none of the bundle's 1 symbolic links "
                          "(Rock Ridge, which Linux reads, keeps them)\n"),
            std::string::npos)
      << made.err;
  // A single xorriso call prints both the volume's data and a long listing line for each entry;
  // the label check and the per-entry checks share this output.
  const Outcome listed =
      run_tool("xorriso", {"xorriso", "-indev",
                           scratch.path() + "/" + media_name("demo") + ".iso",
                           "-pvd_info", "-find", "/", "-exec", "lsdl"});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Volume Id    : OSTREL_DEMO\n"), std::string::npos)
      << listed.out;
  // By default the label is the name's, with the machine where it fits.
  expect_made(make_media({"-o", scratch.path() + "/default", bundle}));
  const Outcome labelled = run_tool(
      "xorriso", {"xorriso", "-indev",
                  scratch.path() + "/default/" + media_name("demo") + ".iso",
                  "-pvd_info"});
  // Works out the label the tool should derive: "DEMO-x86_64" becomes "DEMO_X86_64", as a label
  // holds only A-Z, 0-9 and the underscore. At 11 characters it is well within the limit of 32, so
  // the machine is kept.
  std::string label = media_name("DEMO");
  std::transform(label.begin(), label.end(), label.begin(),
                 [](char c) { return c == '-' ? '_' : toupper(c); });
  EXPECT_NE(labelled.out.find("Volume Id    : " + label + "\n"),
            std::string::npos)
      << labelled.out;
  // Each entry's mode and owner, read off its own listing line.
  for (const auto &[start, name] :
       std::vector<std::pair<std::string, std::string>>{
           {"drwxr-xr-x    1 0        0", "'/.Setup'"},
           {"-rwxr-xr-x    1 0        0", "'/install.run'"},
           {"-rwxr-xr-x    1 0        0", "'/autorun.sh'"},
           {"-rwxr-xr-x    1 0        0", "'/.Setup/ql_setup'"},
           {"-rw-r--r--    1 0        0",
            "'/.Setup/Ostrel_Quenlow_Setup.desktop'"},
           {"lrwxrwxrwx    1 0        0",
            "'/payload/setup' -> '../.Setup/ql_setup'"}}) {
    // The newline after the quoted name ties the match to the end of a line, so '/.Setup' does not
    // match the entries below it, and a link matches only with its target.
    const size_t at = listed.out.find(name + "\n");
    ASSERT_NE(at, std::string::npos) << name << " not in\n" << listed.out;
    // Steps back from the name to the start of its line. Were the entry on the very first line,
    // rfind would give npos, and adding 1 wraps that to 0, which is again the right start.
    const size_t line = listed.out.rfind('\n', at) + 1;
    EXPECT_EQ(listed.out.substr(line, start.size()), start) << name;
    EXPECT_NE(listed.out.substr(line, at - line).find(" Nov 14  2023 "),
              std::string::npos)
        << name << ": not dated by SOURCE_DATE_EPOCH";
  }
}

// Packs a bundle full of awkward entries, unpacks the tarball and compares the two trees through
// entries_of, so a lost, added or altered entry shows as a difference between the lists.
TEST(Tarball, HoldsTheBundleEntryByEntry) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  // Relative links inside .Setup and in the payload, a hard link, names
  // with spaces and UTF-8.
  fs::create_directories(bundle + "/payload/Données du jeu");
  harness::write_file(AT_FDCWD, bundle + "/payload/Données du jeu/a b.dat",
                      "data\n", 0644);
  fs::create_hard_link(bundle + "/payload/Données du jeu/a b.dat",
                       bundle + "/payload/same file");
  fs::create_symlink("Données du jeu/a b.dat", bundle + "/payload/link");
  fs::create_symlink("ql_setup", bundle + "/.Setup/setup link");
  // Without -A the tool would add its autorun.sh, an entry the bundle does not have, and the
  // comparison of the two trees would fail. The space in the name also has to survive in the
  // tarball's file name and in its top directory.
  expect_made(
      make_media({"-o", scratch.path(), "-n", "product 1.0", "-A", bundle}));
  unpack(scratch.path() + "/product 1.0.tar.gz", scratch.path() + "/unpacked");
  EXPECT_EQ(entries_of(scratch.path() + "/unpacked/product 1.0"),
            entries_of(bundle));
}

// Bundles that must pass and start from both media for a user who is not
// the packager: ./install.run and by absolute path.
TEST(Media, StartForAnotherUserFromTheTarballAndTheImage) {
  REQUIRE_MEDIA_TOOLS();
  REQUIRE_FUSE();
  const std::string stand_in = harness::read_file(harness::stand_in());
  struct Case {
    std::string label;
    std::function<void(const std::string &bundle)> shape;
    // What the run must show; empty for the stand-in's own hand-over.
    std::function<void(const std::string &dir, const Outcome &)> check;
  };
  // Checks a setup program that is a shell script: it prints its own path and its first argument,
  // which shows that the launcher passes the absolute path of the program and that of the desktop
  // entry, both on the medium.
  const auto script_says_so = [](const std::string &dir,
                                 const Outcome &outcome) {
    EXPECT_EQ(outcome.err, announcement(dir));
    EXPECT_EQ(outcome.out,
              "setup " + dir + program_name + " " + dir + entry_name + "\n");
    EXPECT_EQ(outcome.exit_status, 0);
  };
  const Case cases[] = {
      {"the stand-in as it is", [](auto &) {}, nullptr},
      {"a script with an archive appended, CR bytes in it",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         // The script's "exit 0" ends the shell before it gets to the appended bytes, which it
         // would otherwise try to run as commands.
         harness::write_file(AT_FDCWD, b + "/" + program_name,
                             "#!/bin/sh\necho setup \"$0\" \"$1\"\nexit 0\n"
                             "\x1f\x8b\r\n\r\x00\xff archive",
                             0755);
       },
       script_says_so},
      {"the setup program a relative link into the payload",
       [&](auto &b) {
         fs::remove(b + "/" + program_name);
         fs::create_directory(b + "/payload");
         harness::write_file(AT_FDCWD, b + "/payload/setup", stand_in, 0755);
         // The target is resolved from .Setup, where the link lies, so it points to the payload
         // wherever the medium is mounted or unpacked.
         fs::create_symlink("../payload/setup", b + "/" + program_name);
       },
       nullptr},
      {"the launcher a link to the release file beside it, UTF-8 names",
       [](auto &b) {
         // The file and the link to it stay in one directory. A launcher linked into another
         // directory would look for .Setup beside the file there, and the tool refuses that
         // bundle.
         fs::rename(b + "/install.run", b + "/install.run-1.2.0-x86_64-linux");
         fs::create_symlink("install.run-1.2.0-x86_64-linux",
                            b + "/install.run");
         harness::write_file(AT_FDCWD, b + "/Lisez-moi ¡ü.txt", "", 0644);
       },
       nullptr},
      {"made with umask 022 from a bundle whose files were 0755 and 0644",
       [](auto &b) { chmod((b + "/" + entry_name).c_str(), 0444); }, nullptr},
  };
  // Each case gets a scratch directory of its own, so the names product, unpacked and cdrom can be
  // used again, and one case's changes to the bundle do not reach the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    OpenScratch scratch;
    const std::string bundle = make_test_bundle(scratch);
    c.shape(bundle);
    expect_made(make_media({"-o", scratch.path(), "-n", "product", bundle}));
    const auto check = [&c](const std::string &dir) {
      expect_start_for_another_user(dir, [&](const Outcome &outcome) {
        if (c.check) {
          c.check(dir, outcome);
        } else {
          expect_hand_over(outcome, dir);
        }
      });
    };
    unpack(scratch.path() + "/product.tar.gz", scratch.path() + "/unpacked");
    check(scratch.path() + "/unpacked/product/");
    // Declared inside the loop after scratch, so each round unmounts its image before its scratch
    // directory goes.
    const FuseMount mount(scratch.path() + "/product.iso",
                          scratch.path() + "/cdrom");
    ASSERT_TRUE(mount.mounted());
    check(scratch.path() + "/cdrom/");
  }
}

// The demo on the medium at dir, started every way a desktop or a user
// starts it, as user 65534: the model setup program, answered by its
// variable, installs into that user's directories below home.
void expect_demo_starts(const std::string &dir, const std::string &home) {
  fs::create_directory(home);
  // The demo runs as user 65534 and creates its data and state directories here. The scratch
  // directory above gives that user no right to write, so home has to belong to it.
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
  // The cases vary three things one by one: the program the kernel starts, the argv[0] it sees and
  // the working directory. The expected output is the same for each, so autorun.sh must find the
  // medium from its own path and not from where it was started.
  const Case cases[] = {
      {autorun, {autorun}, dir},
      {"/bin/sh", {"/bin/sh", autorun}, dir},
      {autorun, {autorun}, "/"},
      {"/bin/sh", {"sh", autorun}, "/tmp"},
      {autorun, {"./autorun.sh"}, dir},
      {dir + "install.run", {"./install.run"}, dir},
  };
  // The cases share one home, so from the second on the demo installs over an earlier installation
  // and must report and leave the same result.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv.back() + " from " + c.cwd);
    Start start;
    start.program = c.program;
    start.argv = c.argv;
    start.cwd = c.cwd;
    start.as_nobody = true;
    // The two XDG variables keep the installation inside the scratch home, and the last one
    // answers the setup program's question, since nobody is there to do so.
    start.env = {system_path, "XDG_DATA_HOME=" + home + "/data",
                 "XDG_STATE_HOME=" + home + "/state",
                 "OSTREL_QUENLOW_SETUP_ANSWER=yes"};
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.err, announcement(dir));
    EXPECT_EQ(outcome.out, installed);
    EXPECT_EQ(outcome.exit_status, 0);
    // The message alone would not prove an installation. The installed program is compared byte
    // for byte with the demo's own, which also shows that it came off the medium undamaged.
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
  // Each medium gets a separate home, so files installed from the image cannot make the run from
  // the tarball look successful.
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
  // In CI a missing launcher is a failure, because a skip there would go unnoticed; elsewhere the
  // test is skipped. Both macros return, and the empty string declared after them is there to let
  // the rest of the body compile.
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
  // Each disc is made under its plain name, so its files end up in disc-NAME/NAME, for example
  // disc-good/good. The table below names the discs by that pair.
  for (const std::string name : {"other", "modeless", "broken", "good"}) {
    fs::create_directory(top + "media-" + name);
    expect_made(
        make_media({"-n", name, "-o", top + "media-" + name, top + name}));
    unpack(top + "media-" + name + "/" + name + ".tar.gz",
           top + "disc-" + name);
  }
  // The mode is taken away after unpacking because the tool would refuse a bundle whose launcher
  // or setup program is not executable. This stands for what a careless copy or a file system
  // without modes does to a finished disc.
  chmod((top + "disc-modeless/modeless/install.run").c_str(), 0644);
  const std::string broken = top + "disc-broken/broken/";
  chmod((broken + program_name).c_str(), 0644);
  fs::create_directory(top + "records");
  // Left empty on purpose: bound over /proc/sys/fs/binfmt_misc in each run, it shows no registered
  // handler, even on a machine that has an emulator for AArch64 set up.
  fs::create_directory(top + "no-emulators");
  // Three parts in the order they are printed: the launcher's announcement, the failed execv with
  // errno 13, and the cause with its remedy. The window shows this same text with one more
  // sentence after it.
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
  // 126 is the shell's usual status for a program that was found but could not be executed; it
  // marks the two discs on which autorun.sh gives up by itself. On the broken disc the launcher
  // does start, and the status 1 is its own.
  const Case cases[] = {
      {"other/other", 126, other_machine + "\n", other_machine},
      {"modeless/modeless", 126, not_executable + "\n", not_executable},
      {"broken/broken", 1, broken_lines,
       broken_lines + "\nTo see more, start install.run from a terminal."},
      {"good/good", harness::stand_in_status,
       announcement(top + "disc-good/good/"), ""},
  };
  for (const Case &c : cases) {
    // Every disc is run twice, with standard error a pipe as from a desktop and then a terminal.
    // Lines and status must be the same both times; the window may differ.
    for (const auto error :
         {harness::StandardError::pipe, harness::StandardError::terminal}) {
      const bool terminal = error == harness::StandardError::terminal;
      const std::string autorun = top + "disc-" + c.disc + "/autorun.sh";
      SCOPED_TRACE(autorun + (terminal ? " on a terminal" : " from a desktop"));
      Start start;
      start.program = autorun;
      start.argv = {autorun};
      start.cwd = "/";
      // DISPLAY names a display so that a window is worth trying. No X server is needed, as the
      // program started in zenity's place only leaves a record of how it was run, in the directory
      // STAND_IN_RECORD names.
      start.env = {system_path, "DISPLAY=:77",
                   "STAND_IN_RECORD=" + top + "records"};
      start.binds = {{harness::stand_in(), "/usr/bin/zenity"},
                     {top + "no-emulators", "/proc/sys/fs/binfmt_misc"}};
      start.new_session = true;
      start.standard_error = error;
      // The window runs as a process of its own and can outlast the one that opened it. Reading
      // the records without this wait could miss a window that was on its way.
      start.wait_for_descendants = true;
      const Outcome outcome = harness::run(start);
      EXPECT_EQ(outcome.exit_status, c.status);
      EXPECT_EQ(outcome.err, c.lines);
      // Keyed by the path of the program that was run, so one map can hold the setup program's
      // record and the window's.
      std::map<std::string, harness::Record> records =
          harness::take_records(top + "records");
      if (c.status == harness::stand_in_status) {
        // autorun.sh and the launcher each replace themselves: one process.
        const std::string setup = top + "disc-good/good/" + program_name;
        ASSERT_EQ(records.count(setup), 1U);
        EXPECT_EQ(records.at(setup).pid, std::to_string(outcome.pid));
        // Once the hand-over has been checked its record is dropped, so whatever remains in the
        // map is a window. The checks that follow rely on that.
        records.erase(setup);
      }
      if (terminal || c.window.empty()) {
        // The message is built only when the expectation fails, which is when the map holds a
        // record, so begin() is not dereferenced on an empty map.
        EXPECT_TRUE(records.empty()) << "a window: " << records.begin()->first;
        continue;
      }
      ASSERT_EQ(records.count("/usr/bin/zenity"), 1U) << "no window";
      const harness::Record &dialog = records.at("/usr/bin/zenity");
      // The argument list is compared whole, so an added or reordered option fails too. With
      // --no-markup, characters such as & or < in a path are shown as they are and not read as
      // markup.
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

// Covers the two cases in which the tool's own autorun.sh must not be on the medium: -A asks for
// none, and a bundle that brings one keeps it. The tests of starting discs cover the case in which
// the tool adds it.
TEST(Media, AutorunIsLeftOutOnRequestAndABundlesOwnIsKept) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  expect_made(make_media({"-A", "-o", scratch.path() + "/without", bundle}));
  unpack(scratch.path() + "/without/" + media_name("bundle") + ".tar.gz",
         scratch.path() + "/a");
  EXPECT_FALSE(fs::exists(scratch.path() + "/a/bundle/autorun.sh"));
  // The option --own makes this text differ from anything the tool would plausibly write, so
  // equality at the end shows that the bundle's file was kept. The script is compared and not run.
  const std::string own = "#!/bin/sh\nexec ./install.run --own\n";
  harness::write_file(AT_FDCWD, bundle + "/autorun.sh", own, 0755);
  expect_made(make_media({"-o", scratch.path() + "/own", bundle}));
  unpack(scratch.path() + "/own/" + media_name("bundle") + ".tar.gz",
         scratch.path() + "/b");
  EXPECT_EQ(harness::read_file(scratch.path() + "/b/bundle/autorun.sh"), own);
}

// Packs one tree twice, changing only file times in between, and compares both media byte for
// byte. Since make_media fixes SOURCE_DATE_EPOCH, a difference would come from the bundle's times
// or from something that varies between runs.
TEST(Media, TheSameTreeGivesTheSameBytesWhateverItsFileTimes) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = scratch.path() + "/bundle";
  make_demo_bundle(bundle);
  // The output directories lie beside the bundle and not in it. The tool refuses an output
  // directory inside the bundle, and the first media would otherwise be part of the second.
  expect_made(make_media({"-o", scratch.path() + "/first", bundle}));
  // Later and earlier than SOURCE_DATE_EPOCH: neither may matter.
  for (const auto &[file, time] :
       std::vector<std::pair<std::string, time_t>>{{"install.run", 1800000000},
                                                   {".Setup", 1000000000},
                                                   {program_name, 1000000000},
                                                   {"", 900000000}}) {
    // Access and modification time get the same value. The empty name in the list yields the path
    // of the bundle directory itself, whose time could otherwise leak into the entry for the top
    // directory.
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (bundle + "/" + file).c_str(), times, 0), 0);
  }
  expect_made(make_media({"-o", scratch.path() + "/second", bundle}));
  for (const std::string &file :
       {media_name("bundle") + ".iso", media_name("bundle") + ".tar.gz"}) {
    const std::string first =
        harness::read_file(scratch.path() + "/first/" + file);
    // Two unreadable or empty files would compare as equal, so an empty first medium is ruled out
    // before the comparison.
    EXPECT_FALSE(first.empty()) << file;
    // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both binary files on
    // a mismatch.
    EXPECT_TRUE(first == harness::read_file(scratch.path() + "/second/" + file))
        << file << " differs";
  }
}

// The tool's own output on success: the two paths, the launcher's version,
// no tool's banner, even with CDPATH set; a label cut from a long NAME with
// a notice.
TEST(Media, SaysOnlyWhatItWrote) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  // Eight characters over the label's limit of 32: the file names keep all 40, while the label is
  // the first 32 in capitals.
  const std::string name(40, 'n');
  // The relative "out" together with CDPATH is the trap here: a shell's cd that finds its
  // directory through CDPATH prints the path it went to, and that line would turn up in the tool's
  // output.
  const Outcome made =
      make_media({"-o", "out", "-n", name, bundle},
                 {system_path, "CDPATH=" + scratch.path()}, scratch.path());
  EXPECT_EQ(made.exit_status, 0) << made.err;
  // Compared for equality and not searched, so any further line fails the test. The paths are
  // absolute although "out" was given relative to the working directory.
  EXPECT_EQ(made.out, scratch.path() + "/out/" + name + ".iso\n" +
                          scratch.path() + "/out/" + name + ".tar.gz\n");
  EXPECT_EQ(made.err, std::string(tool_name) +
                          ": the volume label is cut to 32 characters: " +
                          std::string(32, 'N') + " (-V sets one)\n" +
                          tool_name +
                          ": packing install.run " VERSION " x86_64-linux\n");
}

// A setup script whose interpreter not every system has: the media are
// written, with a warning naming it.
TEST(Media, WarnsOfAnInterpreterNotEverySystemHas) {
  REQUIRE_MEDIA_TOOLS();
  const std::string every_system = "which every desktop Linux system has\n";
  // Each pair is a #! line and the warning's text after the setup program's path; an empty text
  // means that no warning may appear. The option in "#!/bin/bash -e" checks that only the
  // interpreter's name is judged.
  const std::pair<std::string, std::string> cases[] = {
      {"#!/bin/sh\n", ""},
      {"#!/bin/bash -e\n", ""},
      {"#!/usr/bin/python2\n",
       "its #! line names /usr/bin/python2, which not every system has; where "
       "it is missing, the setup program does not start: name /bin/sh or "
       "/bin/bash, " +
           every_system},
      {"#!/usr/bin/env python3\n",
       "its #! line runs /usr/bin/env, which looks the interpreter up in the "
       "user's PATH; where it is missing, the setup program does not start "
       "and the installer cannot name the cause: name /bin/sh or /bin/bash, " +
           every_system},
  };
  for (const auto &[line, warning] : cases) {
    SCOPED_TRACE(line);
    OpenScratch scratch;
    const std::string bundle = make_test_bundle(scratch);
    fs::remove(bundle + "/" + program_name);
    // The #! line is the whole file. The tool reads the setup program but does not start it, so
    // the interpreter need not be installed here.
    harness::write_file(AT_FDCWD, bundle + "/" + program_name, line, 0755);
    const Outcome made = make_media({"-o", scratch.path() + "/out", bundle});
    EXPECT_EQ(made.exit_status, 0) << made.err;
    // The expected text is complete in both cases: the warning, if there is one, and then the
    // packing line. A harmless interpreter must therefore give no remark at all.
    EXPECT_EQ(made.err, (warning.empty()
                             ? ""
                             : std::string(tool_name) + ": warning: " + bundle +
                                   "/" + program_name + ": " + warning) +
                            tool_name +
                            ": packing install.run " VERSION " x86_64-linux\n");
    EXPECT_TRUE(
        fs::exists(scratch.path() + "/out/" + media_name("bundle") + ".iso"));
  }
}

// Bytes from the bundle that would control the packager's terminal, or
// reorder what it shows, in each place the tool quotes the bundle: a link
// target, the #! line's interpreter, and a desktop-entry key name as
// desktop-file-validate quotes it. On a terminal, each shows escaped, as
// the launcher shows it, and none reaches the terminal raw.
TEST(Media, ShowsTheBundlesBytesEscaped) {
  REQUIRE_MEDIA_TOOLS();
  // A title set, the screen cleared (ESC and 8-bit CSI), a bell and a
  // right-to-left override; valid UTF-8 and not, which a checker may
  // quote differently.
  const std::string controls = "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                               "1m\xe2\x80\xae";
  struct Case {
    std::string label;
    // Plants the bytes into the bundle after the prefix.
    std::function<void(const std::string &bundle, const std::string &bytes)>
        plant;
    // The prefix puts the bytes where the tool will quote them. "/usr/bin/" makes them part of an
    // absolute interpreter path, which brings a warning and status 0; "x" makes a link to a file
    // that does not exist and "X" a malformed key, both of which are refused with status 1.
    std::string prefix;
    int status;
  };
  const Case cases[] = {
      {"a link target",
       [](auto &b, auto &bytes) { fs::create_symlink(bytes, b + "/link"); },
       "x", 1},
      {"the #! line",
       [](auto &b, auto &bytes) {
         fs::remove(b + "/" + program_name);
         harness::write_file(AT_FDCWD, b + "/" + program_name,
                             "#!" + bytes + "\n", 0755);
       },
       "/usr/bin/", 0},
      {"a desktop-entry key",
       [](auto &b, auto &bytes) {
         const std::string entry = b + "/" + entry_name;
         const std::string text = harness::read_file(entry);
         fs::remove(entry);
         harness::write_file(AT_FDCWD, entry, text + bytes + "=1\n", 0644);
       },
       "X", 1},
  };
  for (const Case &c : cases) {
    // continue leaves out just this case where the validator is not installed, whereas a skip
    // would end the whole test. In CI the validator has to be there.
    if (c.label == "a desktop-entry key" &&
        harness::find_tool("desktop-file-validate").empty()) {
      ASSERT_FALSE(harness::in_ci()) << "desktop-file-validate is missing";
      continue;
    }
    // The second round adds the byte 0xff, which occurs in no valid UTF-8 text, so the escaping is
    // also tried on a string that cannot be decoded as a whole.
    for (const std::string &bytes : {controls, controls + "\xff"}) {
      SCOPED_TRACE(c.label + ": " + shown(bytes));
      OpenScratch scratch;
      const std::string bundle = make_test_bundle(scratch);
      c.plant(bundle, c.prefix + bytes);
      const Outcome outcome = make_media(
          {"-o", scratch.path() + "/out", bundle}, {system_path}, "", true);
      EXPECT_EQ(outcome.exit_status, c.status);
      EXPECT_NE(outcome.err.find(shown(c.prefix + bytes)), std::string::npos)
          << outcome.err;
      std::string lines = outcome.err;
      // Line ends are the tool's own and belong in its output; the planted bytes hold none. What
      // remains must be plain text, which proves that no control byte got through, not even beside
      // an escaped copy.
      lines.erase(std::remove(lines.begin(), lines.end(), '\n'), lines.end());
      EXPECT_TRUE(shown_text::is_plain_text(lines)) << outcome.err;
    }
  }
}

// A name the tool does not refuse for a control of its own (a C1 control,
// a right-to-left override, a byte outside UTF-8) shows escaped in the
// problem that names it.
TEST(Media, ShowsANamesBytesEscapedInItsProblem) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  // The literal is split before "1m" because a hexadecimal escape takes in every hex digit after
  // it: written in one piece, \x9b1 would be read as a single escape too large for a char.
  const std::string name = "n\xc2\x9b"
                           "1m\xe2\x80\xae\xff";
  // Mode 0600 is what gets this file reported, as others cannot read it. The odd name by itself
  // would not be, and the test needs a problem that quotes the name.
  harness::write_file(AT_FDCWD, bundle + "/" + name, "", 0600);
  const Outcome outcome = make_media({"-o", scratch.path() + "/out", bundle},
                                     {system_path}, "", true);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_NE(outcome.err.find(shown(name)), std::string::npos) << outcome.err;
  std::string lines = outcome.err;
  lines.erase(std::remove(lines.begin(), lines.end(), '\n'), lines.end());
  EXPECT_TRUE(shown_text::is_plain_text(lines)) << outcome.err;
}

// Each broken bundle: exactly one problem named, with its remedy, status 1,
// and nothing written.
TEST(Media, RefusesEveryBundleThatWouldNotStart) {
  REQUIRE_MEDIA_TOOLS();
  struct Case {
    std::string label;
    std::function<void(const std::string &bundle)> break_bundle;
    // Matched as the beginning of the tool's output, so it may stop short where another program's
    // words follow, as it does for desktop-file-validate.
    std::string problem; // "@" stands for the bundle directory
  };
  // The old file is removed first, so the new contents and mode belong to a file of their own,
  // with nothing kept from the one before.
  const auto replace = [](const std::string &path, const std::string &data,
                          mode_t mode) {
    fs::remove(path);
    harness::write_file(AT_FDCWD, path, data, mode);
  };
  // name, then links named name.1, name.2, ..., count in all, to target.
  const auto link_chain = [](const std::string &name, const std::string &target,
                             int count) {
    // Link targets are bare file names, so the whole chain lies in one directory. With name
    // install.run and count 41, install.run points to install.run.1, that to install.run.2, and so
    // on until install.run.40 points to target, which makes 41 links.
    const std::string last = fs::path(name).filename();
    for (int link = 0; link < count; ++link) {
      fs::create_symlink(
          link == count - 1 ? target : last + "." + std::to_string(link + 1),
          link == 0 ? name : name + "." + std::to_string(link));
    }
  };
  // With its leading slash, this can be appended to the bundle's path as it is.
  const std::string setup = "/" + program_name;
  // Each case spoils one thing in a bundle that is otherwise good, since the loop below accepts
  // exactly one problem. A new case has to keep other properties right, such as modes that let
  // everyone read, or a second problem will fail it.
  const Case cases[] = {
      {"launcher missing", [](auto &b) { fs::remove(b + "/install.run"); },
       "@/install.run: missing: copy the launcher's release file there, named "
       "install.run"},
      {"launcher not executable",
       [](auto &b) { chmod((b + "/install.run").c_str(), 0744); },
       "@/install.run: not executable by every user (mode 744): chmod 755 it"},
      {"launcher dynamic",
       [](auto &b) {
         harness::copy_file(harness::test_build("install.run.dynamic"),
                            AT_FDCWD, b + "/install.run", 0755);
       },
       "@/install.run: dynamically linked, so it needs a program interpreter "
       "and libraries the end user's machine may lack: use the launcher's "
       "release file, which is static"},
      {"launcher a build for the tests",
       [](auto &b) {
         harness::copy_file(harness::calloc_fault_launcher(), AT_FDCWD,
                            b + "/install.run", 0755);
       },
       "@/install.run: not a release build of the launcher (it has no version "
       "note, which builds made for tests lack): copy the launcher's release "
       "file there"},
      {"launcher a script",
       [&](auto &b) { replace(b + "/install.run", "#!/bin/sh\n", 0755); },
       "@/install.run: not the launcher (not an ELF executable): copy the "
       "launcher's release file there"},
      {"launcher an absolute link out of the bundle",
       [](auto &b) {
         fs::rename(b + "/install.run", b + "/../elsewhere");
         // The link target is absolute and exists while the test runs, so the refusal must come
         // from the kind of link and not from a missing file.
         fs::create_symlink(b + "/../elsewhere", b + "/install.run");
       },
       "@/install.run: a symbolic link to the absolute path @/../elsewhere, "
       "which is not on the end user's machine: make it a relative link "
       "inside the bundle"},
      {"launcher a link into another directory",
       [](auto &b) {
         fs::create_directory(b + "/bin");
         fs::rename(b + "/install.run", b + "/bin/install.run");
         fs::create_symlink("bin/install.run", b + "/install.run");
       },
       "@/install.run: a symbolic link into @/bin: started by its path, the "
       "launcher looks for .Setup beside the file it links to; put the "
       "launcher itself at the bundle's top, or link to a file there"},
      {"setup program missing",
       [](auto &b) { fs::remove(b + "/" + program_name); },
       "@/.Setup/ql_setup: missing: put the setup program there, named "
       "ql_setup"},
      {"setup program a directory",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         fs::create_directory(b + "/" + program_name);
       },
       "@/.Setup/ql_setup: a directory, not the setup program: put the program "
       "itself there"},
      {"setup program a dangling link",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         fs::create_symlink("../payload/setup", b + "/" + program_name);
       },
       "@/.Setup/ql_setup: a symbolic link to ../payload/setup, which does not "
       "exist: mend the link"},
      {"setup program a loop of symbolic links",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         fs::create_symlink("ql_setup", b + "/" + program_name);
       },
       "@/.Setup/ql_setup is a loop of symbolic links: mend the link"},
      {"launcher behind 41 symbolic links",
       [&](auto &b) {
         fs::rename(b + "/install.run", b + "/install.run-release");
         // 41 links are one more than the 40 that Linux follows while it resolves a path.
         link_chain(b + "/install.run", "install.run-release", 41);
       },
       "@/install.run is a chain of more than 40 symbolic links, more than the "
       "kernel follows: link to the file itself"},
      {"setup program behind 40 links to .Setup and one of its own",
       [&](auto &b) {
         // The limit holds for a path as a whole and not for each of its parts: 40 links lead to
         // the directory and one more to the program, so neither chain is too long by itself but
         // together they make 41.
         fs::rename(b + "/.Setup", b + "/setup-files");
         link_chain(b + "/.Setup", "setup-files", 40);
         fs::rename(b + "/setup-files/ql_setup", b + "/setup-files/program");
         fs::create_symlink("program", b + "/setup-files/ql_setup");
       },
       "@/.Setup/ql_setup is a chain of more than 40 symbolic links, more than "
       "the kernel follows: link to the file itself"},
      {"setup program a link out of the bundle",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         // From .Setup, the first .. leads to the bundle and the second out of it. The target is
         // created with mode 0755, so its place outside the bundle is the one thing wrong with it.
         fs::create_symlink("../../bundle-elsewhere", b + "/" + program_name);
         harness::write_file(AT_FDCWD, b + "/../bundle-elsewhere", "", 0755);
       },
       "@/.Setup/ql_setup: a symbolic link to ../../bundle-elsewhere, which "
       "lies outside the bundle: copy what it points to into the bundle"},
      {"setup program a link to /proc/self/exe",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         fs::create_symlink("/proc/self/exe", b + "/" + program_name);
       },
       "@/.Setup/ql_setup: a symbolic link to the absolute path "
       "/proc/self/exe, which is not on the end user's machine: make it a "
       "relative link inside the bundle"},
      {"setup program a link to a file only its owner may start",
       [&](auto &b) {
         fs::remove(b + "/" + program_name);
         // The mode in the expected message is that of the file behind the link: 744 lets everyone
         // read it but only the owner execute it.
         harness::write_file(AT_FDCWD, b + "/setup.sh", "#!/bin/sh\n", 0744);
         fs::create_symlink("../setup.sh", b + "/" + program_name);
       },
       "@/.Setup/ql_setup: not executable by every user (mode 744): chmod 755 "
       "it"},
      {"setup program the launcher itself, linked",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         fs::create_symlink("../install.run", b + "/" + program_name);
       },
       "@/.Setup/ql_setup: the launcher itself, which would start itself "
       "again without end: put the setup program there"},
      {"setup program a copy of the launcher",
       [](auto &b) {
         // Unlike the link in the case before, a copy is a different file with the same contents,
         // so comparing paths or inodes would not be enough to recognise the launcher.
         harness::copy_file(harness::launcher(), AT_FDCWD,
                            b + "/" + program_name, 0755);
       },
       "@/.Setup/ql_setup: the launcher itself, which would start itself "
       "again without end: put the setup program there"},
      {"script without #!",
       [&](auto &b) { replace(b + setup, "echo hi\n", 0755); },
       "@/.Setup/ql_setup: neither an ELF executable nor a script with a #! "
       "line: start the script with a line such as #!/bin/sh"},
      {"script with a byte-order mark",
       [&](auto &b) { replace(b + setup, "\xef\xbb\xbf#!/bin/sh\n", 0755); },
       "@/.Setup/ql_setup: starts with a UTF-8 byte-order mark, so the kernel "
       "does not see its #! line: save it without the mark"},
      {"CR LF script",
       [&](auto &b) { replace(b + setup, "#!/bin/sh\r\necho hi\r\n", 0755); },
       "@/.Setup/ql_setup: its #! line ends in a carriage return (CR LF line "
       "endings), so the kernel looks for an interpreter whose name ends in "
       "one: convert the script to LF line endings (dos2unix, or sed -i "
       "'s/\\r$//')"},
      // The kernel ends the line at the NUL: it looks for /bin/s.
      {"script with a NUL in its #! line",
       [&](auto &b) {
         replace(b + setup, std::string("#!/bin/s\0h\necho hi\n", 17), 0755);
       },
       "@/.Setup/ql_setup: its #! line #!/bin/s\\x00h holds a NUL byte, "
       "where the kernel ends the line and with it the interpreter's name: "
       "remove the NUL byte"},
      {"script with a relative interpreter",
       [&](auto &b) { replace(b + setup, "#! sh -e\n", 0755); },
       "@/.Setup/ql_setup: its #! line names the relative interpreter sh, "
       "which the kernel looks for in the working directory: name it by its "
       "absolute path, such as /bin/sh"},
      {"setup program for another machine",
       [&](auto &b) {
         std::string program = harness::read_file(harness::stand_in());
         // The machine is a two-byte little-endian field at offset 18. 0xb7 is 183, the number for
         // AArch64; x86-64 is 62, so the high byte is already zero and changing one byte is
         // enough.
         program[18] = '\xb7'; // e_machine: AArch64
         replace(b + setup, program, 0755);
       },
       "@/.Setup/ql_setup: built for AArch64, the launcher for x86-64: a "
       "bundle serves one machine"},
      // What the kernel refuses of an ELF file of the launcher's machine.
      {"setup program an object file",
       [&](auto &b) {
         std::string program = harness::read_file(harness::stand_in());
         // The file type is the two-byte field at offset 16, and its values for programs are below
         // 256, so here too writing the low byte changes the whole value.
         program[16] = 1; // e_type: ET_REL
         replace(b + setup, program, 0755);
       },
       "@/.Setup/ql_setup: an object file, not a linked executable: ship the "
       "linked program"},
      {"setup program a core dump",
       [&](auto &b) {
         std::string program = harness::read_file(harness::stand_in());
         program[16] = 4; // e_type: ET_CORE
         replace(b + setup, program, 0755);
       },
       "@/.Setup/ql_setup: a core dump, not an executable: ship the program "
       "itself"},
      {"setup program cut within its program headers",
       [&](auto &b) {
         // A 64-bit ELF header takes 64 bytes and each program header 56. The first 100 bytes thus
         // hold the complete ELF header but only 36 bytes beyond it, less than one program header.
         replace(b + setup,
                 harness::read_file(harness::stand_in()).substr(0, 100), 0755);
       },
       "@/.Setup/ql_setup: truncated: its headers reach past its end (an "
       "incomplete copy?): copy it whole"},
      {"setup program cut within its ELF header",
       [&](auto &b) {
         // Seven bytes, where the header needs 64: enough to be recognised as ELF and no more. The
         // literal is split after \x7f because the E that follows is a hex digit and would become
         // part of the escape.
         replace(b + setup,
                 "\x7f"
                 "ELF\x02\x01\x01",
                 0755);
       },
       "@/.Setup/ql_setup: truncated: its ELF header is incomplete (an "
       "incomplete copy?): copy it whole"},
      {".Setup a file",
       [&](auto &b) {
         fs::remove_all(b + "/.Setup");
         harness::write_file(AT_FDCWD, b + "/.Setup", "", 0644);
       },
       "@/.Setup: not a directory: the setup program and the desktop entry go "
       "in a directory .Setup"},
      {"desktop entry missing",
       [](auto &b) { fs::remove(b + "/" + entry_name); },
       "@/.Setup/Ostrel_Quenlow_Setup.desktop: missing: put the setup "
       "program's desktop entry there"},
      {"desktop entry invalid",
       [&](auto &b) {
         replace(b + "/" + entry_name, "[Desktop Entry]\nName=x\n", 0644);
       },
       "@/.Setup/Ostrel_Quenlow_Setup.desktop: fails desktop-file-validate: "},
      {"a directory made under umask 077",
       [](auto &b) {
         fs::create_directory(b + "/payload");
         // The mode is set with chmod, so that it is exactly 0700 whatever umask the tests run
         // under.
         chmod((b + "/payload").c_str(), 0700);
       },
       "@/payload: a directory not readable and searchable by every user "
       "(mode 700): chmod 755 it"},
      {"a file made under umask 077",
       [&](auto &b) { harness::write_file(AT_FDCWD, b + "/data", "", 0600); },
       "@/data: a file not readable by every user (mode 600): chmod a+r it"},
      {"a named pipe", [](auto &b) { mkfifo((b + "/pipe").c_str(), 0644); },
       "@/pipe: neither a file, a directory nor a symbolic link, which a "
       "medium cannot hold: remove it"},
      {"a name with a control character",
       [&](auto &b) { harness::write_file(AT_FDCWD, b + "/a\nb", "", 0644); },
       "@/a\\x0ab: a name with a control character: rename it"},
      {"an .autorun desktops would find first",
       [&](auto &b) {
         harness::write_file(AT_FDCWD, b + "/.autorun", "", 0644);
       },
       "@/.autorun: desktops would offer it before autorun.sh: remove it, or "
       "name the bundle's own autorun.sh"},
      {"an own autorun.sh with CR LF",
       [&](auto &b) {
         harness::write_file(AT_FDCWD, b + "/autorun.sh",
                             "#!/bin/sh\r\nexec ./install.run\r\n", 0755);
       },
       "@/autorun.sh: its #! line ends in a carriage return (CR LF line "
       "endings), so the kernel looks for an interpreter whose name ends in "
       "one: convert the script to LF line endings (dos2unix, or sed -i "
       "'s/\\r$//')"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.label == "desktop entry invalid" &&
        harness::find_tool("desktop-file-validate").empty()) {
      ASSERT_FALSE(harness::in_ci()) << "desktop-file-validate is missing";
      continue;
    }
    OpenScratch scratch;
    const std::string bundle = make_test_bundle(scratch);
    c.break_bundle(bundle);
    const std::string out = scratch.path() + "/out";
    const Outcome outcome = make_media({"-o", out, bundle});
    std::string problem;
    for (const char ch : c.problem) {
      // Puts the bundle's path in for each "@". The path is different in every run, as each case
      // has a new scratch directory, and so cannot stand in the table.
      problem += ch == '@' ? bundle : std::string(1, ch);
    }
    EXPECT_EQ(outcome.exit_status, 1);
    // rfind with position 0 can match only at the beginning, so this is a test for a prefix.
    EXPECT_EQ(outcome.err.rfind(std::string(tool_name) + ": " + problem, 0), 0U)
        << outcome.err;
    // The first line break must be the one right before the closing summary, which leaves room for
    // a single line of problem text.
    EXPECT_EQ(outcome.err.find('\n'),
              outcome.err.find("\n" + std::string(tool_name) + ": " + bundle +
                               ": 1 problem(s); nothing written\n"))
        << "one problem only:\n"
        << outcome.err;
    EXPECT_FALSE(fs::exists(out)) << "nothing may be written";
  }
}

// Options and tools are checked before anything is read or written:
// status 2, the reason, and no output directory.
TEST(Media, RefusesBadOptionsAndMissingToolsBeforeWriting) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  // Its name, read by the shell, would lose the newline.
  const std::string bundle_newline = make_test_bundle(scratch, "bundle\n");
  const std::string out = scratch.path() + "/out";
  // A PATH with every tool but xorriso.
  const std::string bin = scratch.path() + "/bin";
  fs::create_directory(bin);
  for (const std::string directory : {"/usr/bin", "/bin"}) {
    for (const auto &tool : fs::directory_iterator(directory)) {
      const std::string name = tool.path().filename();
      // The name check serves systems on which /bin is a link to /usr/bin: the second pass then
      // meets the same names, and creating a link that exists would throw.
      if (name != "xorriso" && !fs::exists(bin + "/" + name)) {
        fs::create_symlink(tool.path(), bin + "/" + name);
      }
    }
  }
  // An ordinary file for the case in which -o names something that is not a directory; descriptor
  // and contents do not matter.
  close(open((scratch.path() + "/a-file").c_str(), O_WRONLY | O_CREAT, 0644));
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
    // The two defaults let a case list only its arguments and reason. A case that sets the date
    // has to give the path as well, since members are filled in order.
    std::string path = system_path;
    std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  };
  // The late date, 5869713600, lies a day and a half into 2156 in UTC, so it is past 2155 in every
  // time zone. An ISO 9660 directory record keeps the year as one byte counted from 1900, and 1900
  // + 255 is 2155.
  const Case cases[] = {
      {{"-o", scratch.path() + "/a-file", bundle},
       "-o " + scratch.path() + "/a-file: not a directory"},
      {{"-o", out, bundle},
       "SOURCE_DATE_EPOCH '': not a whole number of seconds since 1970 "
       "(unset it to date the media now)",
       system_path,
       "SOURCE_DATE_EPOCH="},
      {{"-o", out, bundle},
       "SOURCE_DATE_EPOCH '-1': not a whole number of seconds since 1970 "
       "(unset it to date the media now)",
       system_path,
       "SOURCE_DATE_EPOCH=-1"},
      {{"-o", out, bundle},
       "SOURCE_DATE_EPOCH '1.5e9': not a whole number of seconds since 1970 "
       "(unset it to date the media now)",
       system_path,
       "SOURCE_DATE_EPOCH=1.5e9"},
      {{"-o", out, bundle},
       "SOURCE_DATE_EPOCH 5869713600: later than 2155, the last year an ISO "
       "9660 date holds",
       system_path,
       "SOURCE_DATE_EPOCH=5869713600"},
      {{"-o", bundle + "/media", bundle},
       "-o " + bundle +
           "/media: inside the bundle, so the media would pack "
           "themselves"},
      {{"-o", out, "-n", "a/b", bundle},
       "NAME 'a/b': the top directory's name cannot be empty, . or .., hold "
       "'/' or start with '-' (give one with -n)"},
      {{"-o", out, "-n", "-x", bundle},
       "NAME '-x': the top directory's name cannot be empty, . or .., hold "
       "'/' or start with '-' (give one with -n)"},
      {{"-o", out, "-n", "a\x1b[2Jb", bundle},
       "NAME 'a\\x1b[2Jb': the top directory's name cannot hold control "
       "characters (give one with -n)"},
      {{"-o", out, bundle_newline},
       "NAME 'bundle\\x0a': the top directory's name cannot hold control "
       "characters (give one with -n)"},
      {{"-o", out, "-V", "lower", bundle},
       "-V lower: a volume label holds only A-Z, 0-9 and _"},
      {{"-o", out, "-V", std::string(33, 'L'), bundle},
       "-V " + std::string(33, 'L') +
           ": a volume label holds at most 32 characters"},
      {{"-o", out, "-q", bundle}, "unknown option -q"},
      {{"-o", "/proc/no-such-directory/media", bundle},
       "-o /proc/no-such-directory/media: cannot be made"},
      {{"-o", out, bundle, bundle}, "one BUNDLE directory is needed"},
      {{"-o", out, bundle},
       "xorriso is needed (Debian package xorriso)",
       "PATH=" + bin},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    const Outcome outcome = make_media(c.arguments, {c.path, c.epoch});
    EXPECT_EQ(outcome.exit_status, 2);
    // Compared as a prefix, so a usage text may follow the reason. The newline in the pattern
    // still requires the reason's line to end there.
    EXPECT_EQ(
        outcome.err.rfind(std::string(tool_name) + ": " + c.reason + "\n", 0),
        0U)
        << outcome.err;
    EXPECT_FALSE(fs::exists(out)) << "nothing may be written";
    // In the case that puts the media inside the bundle, the output directory is not out, so it
    // needs a check of its own.
    EXPECT_FALSE(fs::exists(bundle + "/media"));
  }
  // --verbose is -v: xorriso's report is shown.
  const Outcome verbose = make_media({"--verbose", "-o", out, bundle});
  EXPECT_EQ(verbose.exit_status, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("xorriso "), std::string::npos) << verbose.err;
  // The verbose run was a success and wrote media here; they are of no use to the checks that
  // follow.
  fs::remove_all(out);
  for (const std::string help : {"-h", "--help"}) {
    const Outcome outcome = make_media({help});
    EXPECT_EQ(outcome.exit_status, 0) << help;
    EXPECT_EQ(outcome.out.rfind(std::string("usage: ") + tool_name, 0), 0U)
        << outcome.out;
    EXPECT_EQ(outcome.err, "");
  }
  const Outcome version = make_media({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, std::string(tool_name) + " " VERSION "\n");
}

// A tree copied under umask 077, where no entry is readable by others: a
// few entries named, then one line with the remedy for the whole tree,
// which mends it.
TEST(Media, GivesOneRemedyForATreeOnlyItsOwnerCanRead) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  fs::create_directory(bundle + "/payload");
  for (int file = 0; file < 20; ++file) {
    harness::write_file(AT_FDCWD, bundle + "/payload/" + std::to_string(file),
                        "", 0600);
  }
  // The recursive iterator yields what lies below the bundle but not the bundle itself, so the
  // count starts at 1.
  size_t entries = 1; // the bundle directory itself
  for (const auto &entry : fs::recursive_directory_iterator(bundle)) {
    struct stat status {};
    ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
    // Keeps the owner's bits and clears the rest, as a umask of 077 would have done. The owner can
    // still enter each directory, so the walk can go on into it.
    chmod(entry.path().c_str(), status.st_mode & 0700);
    ++entries;
  }
  chmod(bundle.c_str(), 0700);
  const std::string out = scratch.path() + "/out";
  const Outcome refused = make_media({"-o", out, bundle});
  EXPECT_EQ(refused.exit_status, 1);
  // Counts how often the phrase occurs, in the lines for single entries and in the summary alike.
  size_t named = 0;
  for (size_t at = refused.err.find("not readable"); at != std::string::npos;
       at = refused.err.find("not readable", at + 1)) {
    ++named;
  }
  // Three entries are named one by one, and the summary's "more entries not readable" makes the
  // fourth match. The summary therefore gives the total less three: for 30 entries it would say
  // 27.
  EXPECT_EQ(named, 4U) << refused.err;
  EXPECT_NE(refused.err.find(std::string(tool_name) + ": " + bundle + ": " +
                             std::to_string(entries - 3) +
                             " more entries not readable by every user, as "
                             "in a tree made under a umask such as 077: "
                             "chmod -R a+rX " +
                             bundle + " mends them all\n"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(out));
  // The remedy as given, and the launcher and setup program executable.
  ASSERT_EQ(run_tool("chmod", {"chmod", "-R", "a+rX", bundle}).exit_status, 0);
  expect_made(make_media({"-o", out, bundle}));
}

// INT, TERM or HUP while a large bundle is packed: the tool ends by that
// signal, and neither its scratch directory (with its copy of the bundle)
// nor a partial medium is left.
TEST(Media, LeavesNothingBehindWhenStopped) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  // Sparse: quick to make, long enough to pack.
  const int big = open((bundle + "/big").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(big, 0);
  // 3 GiB. The LL suffix is needed because 3 << 30 does not fit in a 32-bit int.
  ASSERT_EQ(ftruncate(big, 3LL << 30), 0);
  close(big);
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop));
    const std::string temporary = scratch.path() + "/tmp";
    const std::string out = scratch.path() + "/out";
    // Every signal starts with both directories new and empty. An empty tmp is how the loop below
    // knows that the tool has not begun, and both are checked for emptiness at the end.
    fs::remove_all(temporary);
    fs::remove_all(out);
    fs::create_directory(temporary);
    fs::create_directory(out);
    const pid_t tool = fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
      sigset_t none;
      sigemptyset(&none);
      // A blocked or ignored signal stays so across exec, and a shell cannot trap a signal that
      // was ignored when it started. Clearing the mask here and restoring the default actions next
      // keeps the way the tests were launched from deciding the result.
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, SIG_DFL);
      }
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      // Makes the tool put its scratch directory into a place the test can watch, apart from other
      // programs' temporary files.
      const std::string tmpdir = "TMPDIR=" + temporary;
      const char *const env[] = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                 tmpdir.c_str(), nullptr};
      // Into directories the tool makes, which must go again.
      const std::string made = out + "/new/media";
      execle("/bin/sh", "sh", MEDIA_TOOL, "-o", made.c_str(), bundle.c_str(),
             nullptr, env);
      // Reached only if execle fails. _exit leaves without running destructors or exit handlers,
      // which in this forked child would act on the parent's scratch directory and buffered
      // output.
      _exit(127);
    }
    // Signalled once it has made its scratch directory, while it packs.
    int status = 0;
    // Looks every millisecond for the scratch directory. With WNOHANG, waitpid returns 0 while the
    // tool is running, so a tool that ends early ends the loop instead of leaving it to wait for a
    // directory that will not come.
    while (fs::is_empty(temporary) && waitpid(tool, &status, WNOHANG) == 0) {
      usleep(1000);
    }
    kill(tool, stop);
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    // Requires death by the signal itself. Exiting with 128 plus its number, as a plain exit in a
    // trap would do, is not enough: a calling shell could not tell then that the tool was
    // interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop)
        << "status " << status;
    EXPECT_TRUE(fs::is_empty(temporary)) << "a scratch directory is left";
    // Empty means that "new", the parent directory the tool had to create for its output, is gone
    // as well, while out, which existed before, stays.
    EXPECT_TRUE(fs::is_empty(out))
        << "a partial medium, or a directory the tool made, is left";
  }
}

} // namespace
