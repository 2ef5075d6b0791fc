// autorun.sh, which the media tool puts at the top of a medium and desktops
// offer to start when it is inserted. For each reason the kernel refuses
// install.run before it can explain anything itself (a disc for the other
// machine, a lost execute mode, a noexec mount, a drive whose format keeps
// no modes, a missing install.run) it says what happened and what the user
// can do in plain words, then the details with the command that copies the
// disc into the home folder, on standard error and, started from a
// desktop, in a window. Past its checks it is the launcher, in the same
// process.

#include "media_fixtures.h"
#include "x_server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::Start;
using namespace expectations;
using namespace media_fixtures;
namespace fs = std::filesystem;

const std::string title = "The installer could not start";

// The disc the media tool makes of a test bundle with the given launcher,
// unpacked from its tarball: returns the disc's directory.
std::string make_disc(const std::string &top, const std::string &name,
                      const std::string &launcher) {
  const std::string bundle = top + "bundle-" + name;
  fs::create_directory(bundle);
  chmod(bundle.c_str(), 0755);
  harness::make_bundle(harness::open_directory(AT_FDCWD, bundle).get());
  if (launcher != harness::launcher()) {
    // A bundle serves one machine: a script serves any.
    harness::copy_file(launcher, AT_FDCWD, bundle + "/install.run", 0755);
    harness::write_file(AT_FDCWD, bundle + "/" + program_name,
                        "#!/bin/sh\nexit 42\n", 0755);
  }
  const Outcome made = make_media({"-n", name, "-o", top, bundle});
  EXPECT_EQ(made.exit_status, 0) << made.err;
  const std::string into = top + "unpacked-" + name;
  unpack(top + name + ".tar.gz", into);
  return into + "/" + name;
}

// A copy of the disc at dir, modes kept, as a medium mounted there holds it.
void copy_disc(const std::string &disc, const std::string &dir) {
  fs::create_directories(dir);
  fs::copy(disc, dir, fs::copy_options::recursive);
  chmod(dir.c_str(), 0755);
}

// A path as autorun.sh quotes it for a shell: in single quotes, a quote as
// '\'', a control character as an unquoted ?, which the shell matches
// against it.
std::string quoted(const std::string &path) {
  std::string out = "'";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    out += c == '\''                     ? "'\\''"
           : byte < 0x20 || byte == 0x7f ? "'?'"
                                         : std::string(1, c);
  }
  return out + "'";
}

// The mount that holds path, as the mount table names it: its mount
// point and its type.
std::pair<std::string, std::string> mount_of(const std::string &path) {
  const auto field = [&](const std::string &name) {
    const Outcome found =
        run_tool("findmnt", {"findmnt", "-n", "-o", name, "--target", path});
    EXPECT_EQ(found.exit_status, 0) << found.err;
    return found.out.substr(0, found.out.find('\n'));
  };
  return {field("TARGET"), field("FSTYPE")};
}

// The kernel's way of writing a mount point into the mount table.
std::string in_mount_table(const std::string &path) {
  std::string out;
  for (const char c : path) {
    out += c == ' ' ? "\\040" : c == '\n' ? "\\012" : std::string(1, c);
  }
  return out;
}

// A /proc of the test's own for autorun.sh: a mount table, unless table is
// empty, and no emulators.
std::string make_proc(const std::string &dir, const std::string &table) {
  fs::create_directories(dir + "/self");
  fs::create_directories(dir + "/sys/fs/binfmt_misc");
  if (!table.empty()) {
    harness::write_file(AT_FDCWD, dir + "/self/mountinfo", table, 0444);
  }
  return dir;
}

// Standard error without the shell's own report of the exec the kernel
// refused, which autorun.sh tries before it explains: the line (bash
// writes two) naming autorun.sh as it was started, install.run and the
// error. Fails where there is none.
std::string after_the_shells_report(const std::string &err) {
  static const std::regex report(
      R"(^([^]*?install\.run: [^\n]*(Permission denied|not found)\n)+)");
  std::smatch found;
  EXPECT_TRUE(std::regex_search(err, found, report)) << err;
  return found.empty() ? err : err.substr(found.length(0));
}

// What autorun.sh tells the maker of an install.run in dir that lost its
// mode before it was put on the file system at point, of type, which keeps
// modes as keeps says.
std::string lost_before_put_there(const std::string &dir,
                                  const std::string &point,
                                  const std::string &type,
                                  const std::string &keeps = "which keeps "
                                                             "modes") {
  return "install.run in " + quoted(dir) +
         " is not marked executable for this user (-rw-r--r--), though the "
         "folder lies on " +
         quoted(point) + " (" + type + ", " + keeps +
         "): it had lost the mode before it was put there; a copy made with "
         "cp -a lacks it too. Make the disc from the ISO image or the "
         "tarball install-launcher-media writes, which keep every mode.\n\n";
}

const std::string copy_intro =
    "To copy it into your home folder and start it there, in a terminal:\n";

// The command that copies the disc in here into ~/name, modes kept or
// made executable, and starts it from there.
std::string copy_command(const std::string &here, const std::string &name,
                         bool make_executable) {
  const std::string copy = "~/" + quoted(name);
  return make_executable ? "  cp -R -- " + quoted(here) + "/. " + copy +
                               " && chmod +x " + copy + "/install.run " + copy +
                               "/.Setup/ql_setup && " + copy + "/install.run"
                         : "  cp -a -- " + quoted(here) + "/. " + copy +
                               " && " + copy + "/install.run";
}

#define REQUIRE_AUTORUN_MACHINE()                                              \
  REQUIRE_TOOL(xorriso, "xorriso");                                            \
  REQUIRE_TOOL(tar, "tar");                                                    \
  REQUIRE_TOOL(findmnt, "findmnt");                                            \
  if (geteuid() != 0) {                                                        \
    GTEST_SKIP() << "standing in for the dialog programs, hiding the "         \
                    "kernel's emulators and mounting a disc noexec take a "    \
                    "private mount namespace, which needs root";               \
  }                                                                            \
  for (const char *dialog : {"/usr/bin/zenity", "/usr/bin/kdialog",            \
                             "/usr/bin/xmessage", "/usr/bin/notify-send"}) {   \
    if (access(dialog, X_OK) != 0) {                                           \
      if (harness::in_ci()) {                                                  \
        FAIL() << dialog << " is not installed";                               \
      }                                                                        \
      GTEST_SKIP() << dialog << " is not installed, to stand in for";          \
    }                                                                          \
  }

// Each reason a disc cannot start, told in plain words first and then the
// details, with a window from a desktop and none on a terminal; and a disc
// that can start, which is the launcher in the same process, with the
// launcher's own window when the setup program fails.
TEST(Autorun, SaysWhyADiscCannotStartAndWhatToDo) {
  REQUIRE_AUTORUN_MACHINE();
  harness::own_window_namespace();
  const harness::Scratch scratch;
  chmod(scratch.path().c_str(), 0755);
  const std::string top = scratch.path() + "/";
  const std::string disc = make_disc(top, "disc", harness::launcher());
#ifdef AARCH64_RELEASE_LAUNCHER
  const std::string other_disc =
      make_disc(top, "other", AARCH64_RELEASE_LAUNCHER);
#else
  if (harness::in_ci()) {
    FAIL() << "the AArch64 launcher was not built";
  }
  const std::string other_disc;
#endif
  fs::create_directory(top + "records");
  fs::create_directory(top + "no-emulators");

  enum class Mount { as_it_is, noexec, own_table };
  struct Case {
    std::string label;
    std::string dir; // the disc's copy, ending in '/'
    Mount mount;
    int status;
    std::string lines;  // standard error
    std::string window; // the zenity stand-in's --text; "" for none
    std::string table;  // with own_table: the mount table, "" for none
  };
  std::vector<Case> cases;
  const auto says = [](const std::string &plain, const std::string &details) {
    return plain + "\n\n" + details;
  };
  // On a drive whose file system keeps modes, a folder copied through
  // something that dropped them; the name shows quoting and a control
  // character. A folder on a mount that can be written is no disc to the
  // person at the desktop.
  {
    const std::string dir = top + "it's \x1b[31m red/";
    const auto [point, type] = mount_of(top);
    const std::string text = says(
        "The installer in this folder has lost its permission to run: the "
        "folder, or the copy it was made from, was copied in a way that "
        "drops it (through a zip archive, or a FAT drive). Start it from the "
        "maker's disc or download, or copy this folder into your home "
        "folder and allow the installer to run there.",
        "Details for the installer's maker: " +
            lost_before_put_there(top + "it's \x1b[31m red", point, type) +
            copy_intro +
            copy_command(top + "it's \x1b[31m red", "it's \x1b[31m red", true));
    cases.push_back({"a lost execute mode", dir, Mount::as_it_is, 126,
                     text + "\n", text, ""});
  }
  // The same on a disc: a mount that is read-only by its own options, or
  // by its file system's alone; there noexec too.
  {
    const std::string cdrom = top + "cdrom";
    const std::string text = says(
        "The installer on this disc has lost its permission to run: the "
        "disc, or the copy it was made from, was copied in a way that drops "
        "it (through a zip archive, or a FAT drive). Start it from the "
        "maker's disc or download, or copy this folder into your home "
        "folder and allow the installer to run there.",
        "Details for the disc's maker: " +
            lost_before_put_there(cdrom, cdrom, "iso9660",
                                  "which keeps modes where it is written "
                                  "with Rock Ridge, as install-launcher-media "
                                  "writes it") +
            copy_intro + copy_command(cdrom, "cdrom", true));
    const std::string table =
        "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "50 21 11:0 / " +
        cdrom + " ro,nosuid,nodev,relatime - iso9660 /dev/sr0 ro,map=normal\n";
    cases.push_back({"a lost execute mode on a disc", cdrom + "/",
                     Mount::own_table, 126, text + "\n", text, table});
  }
  {
    const std::string dvd = top + "dvd";
    const std::string text = says(
        "This disc is mounted in a way that lets no program on it run, so "
        "the installer cannot start from it. Copy this folder into your "
        "home folder and start the installer there, or ask whoever looks "
        "after this computer to mount the disc so that its programs may "
        "run.",
        "Details for the disc's maker: " + quoted(dvd) + " lies on " +
            quoted(dvd) +
            " (udf), mounted noexec: the kernel starts no program from it. "
            "install.run has also lost its execute mode (-rw-r--r--), so a "
            "copy of it must be made executable.\n\n" +
            copy_intro + copy_command(dvd, "dvd", true));
    const std::string table = "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                              "51 21 11:1 / " +
                              dvd +
                              " rw,noexec,relatime - udf /dev/sr1 ro,utf8\n";
    cases.push_back({"a noexec disc", dvd + "/", Mount::own_table, 126,
                     text + "\n", text, table});
  }
  // A folder mounted noexec, its modes kept and lost; and the folder as a
  // drive formatted FAT or NTFS shows it, told by the mount table.
  for (const bool kept : {true, false}) {
    const std::string dir = top + (kept ? "noexec" : "noexec-modeless") + "/";
    const auto [point, type] = mount_of(top);
    const std::string here = quoted(dir.substr(0, dir.size() - 1));
    const std::string text = says(
        "This folder lies on a drive that lets no program on it run, so the "
        "installer cannot start from it. Copy this folder into your home "
        "folder and start the installer there, or ask whoever looks after "
        "this computer to let programs run from that drive.",
        "Details for the installer's maker: " + here + " lies on " + here +
            " (" + type +
            "), mounted noexec: the kernel starts no program from it. " +
            (kept ? "install.run itself is marked executable (-rwxr-xr-x): "
                    "mounted without noexec (mount -o remount,exec " +
                        here + ", as root), the disc starts.\n\n"
                  : "install.run has also lost its execute mode "
                    "(-rw-r--r--), so a copy of it must be made "
                    "executable.\n\n") +
            copy_intro +
            copy_command(dir.substr(0, dir.size() - 1),
                         kept ? "noexec" : "noexec-modeless", !kept));
    cases.push_back({kept ? "a noexec mount" : "a noexec mount, mode lost", dir,
                     Mount::noexec, 126, text + "\n", text, ""});
  }
  {
    // The last of the mounts on one point counts, and a mount point whose
    // name only begins like the disc's directory does not hold it.
    const std::string stick = top + "USB stick";
    const std::string table =
        "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 21 8:17 / " +
        in_mount_table(stick) +
        " rw,noexec - ext4 /dev/sdb1 rw\n"
        "31 30 8:17 / " +
        in_mount_table(stick) +
        " rw,nosuid,nodev,relatime shared:40 - vfat /dev/sdb1 "
        "rw,uid=1000,gid=1000,fmask=0022,dmask=0022,codepage=437,"
        "iocharset=utf8,shortname=mixed,showexec,utf8,flush,"
        "errors=remount-ro\n"
        "32 21 0:40 / " +
        in_mount_table(stick + "/prod") + " rw,noexec - tmpfs tmpfs rw\n";
    const std::string dir = stick + "/product\n/";
    const std::string text = says(
        "This installer was copied onto a drive whose format cannot keep a "
        "program's permission to run (FAT, as on most USB sticks), so it "
        "cannot start from there. Copy this folder into your home folder "
        "and allow the installer to run there, or have the disc image "
        "written to the drive instead of its files.",
        "Details for the installer's maker: install.run in " +
            quoted(stick + "/product\n") +
            " is not marked executable for this user (-rw-r--r--): the "
            "folder lies on " +
            quoted(stick) +
            " (vfat, mounted with showexec: only files named .exe, .com or "
            ".bat can be executed there). Write the ISO image to the stick "
            "as it is, which keeps every mode, rather than copying the files "
            "onto it.\n\n" +
            copy_intro + copy_command(stick + "/product\n", "product\n", true));
    cases.push_back(
        {"a FAT drive", dir, Mount::own_table, 126, text + "\n", text, table});
  }
  {
    const std::string drive = top + "drive";
    const std::string table =
        "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "40 21 8:33 / " +
        drive + " rw,nosuid,nodev - ntfs3 /dev/sdc1 rw,uid=1000\n";
    const std::string text = says(
        "This installer was copied onto a drive whose format cannot keep a "
        "program's permission to run (FAT, as on most USB sticks), so it "
        "cannot start from there. Copy this folder into your home folder "
        "and allow the installer to run there, or have the disc image "
        "written to the drive instead of its files.",
        "Details for the installer's maker: install.run in " + quoted(drive) +
            " is not marked executable for this user (-rw-r--r--): the "
            "folder lies on " +
            quoted(drive) +
            " (ntfs3, which keeps no Unix modes). Write the ISO image to the "
            "stick as it is, which keeps every mode, rather than copying the "
            "files onto it.\n\n" +
            copy_intro + copy_command(drive, "drive", true));
    cases.push_back({"an NTFS drive", drive + "/", Mount::own_table, 126,
                     text + "\n", text, table});
  }
  {
    const std::string dir = top + "no table/";
    const std::string text = says(
        "The installer in this folder is not allowed to run: it lost its "
        "permission to run, or the folder lies on a drive that lets no "
        "program on it run. Copy this folder into your home folder and allow "
        "the installer to run there.",
        "Details for the installer's maker: install.run cannot be executed "
        "(-rw-r--r--), and the mount table (/proc/self/mountinfo) could not "
        "be read to tell a noexec mount from a lost mode.\n\n" +
            copy_intro + copy_command(top + "no table", "no table", true));
    cases.push_back(
        {"no mount table", dir, Mount::own_table, 126, text + "\n", text, ""});
  }
  {
    const std::string dir = top + "incomplete/";
    const std::string text =
        says("The installer is missing from this folder: the copy you "
             "started it from is incomplete. Start it from the maker's disc "
             "or download, or copy the whole folder again.",
             "Details for the installer's maker: there is no install.run in " +
                 quoted(top + "incomplete") + ", beside autorun.sh.");
    cases.push_back(
        {"no install.run", dir, Mount::as_it_is, 126, text + "\n", text, ""});
  }
  if (!other_disc.empty()) {
    const std::string text = says(
        "The installer in this folder is for 64-bit ARM (AArch64) computers; "
        "this computer is x86-64. Ask for the installer made for x86-64 "
        "computers.",
        "Details for the installer's maker: install.run is built for "
        "aarch64; "
        "this computer runs x86_64 programs (uname -m) and hands aarch64 "
        "programs to no emulator, so its kernel refuses install.run. Make "
        "one disc for each machine, with the launcher and the setup program "
        "built for it.");
    cases.push_back({"a disc for the other machine", other_disc + "/",
                     Mount::as_it_is, 126, text + "\n", text, ""});
  }
  const std::string good = top + "good/";
  cases.push_back({"a disc that starts", good, Mount::as_it_is,
                   harness::stand_in_status, announcement(good), "", ""});
  const std::string broken = top + "broken/";
  cases.push_back(
      {"a setup program that lost its mode", broken, Mount::as_it_is, 1,
       announcement(broken) + "execv() FAILED, 13: Permission denied\n" +
           broken + program_name +
           " is not marked executable for this user: archives "
           "such as zip and media such as FAT drop the mode; "
           "make the medium so that it keeps modes, or chmod +x "
           "it\n",
       "", ""});

  for (const Case &c : cases) {
    if (c.dir != other_disc + "/") {
      copy_disc(disc, c.dir);
    }
    const std::string launcher = c.dir + "install.run";
    if (c.label == "no install.run") {
      fs::remove(launcher);
    } else if (c.status == 126 && c.label != "a disc for the other machine" &&
               c.label != "a noexec mount") {
      chmod(launcher.c_str(), 0644);
    }
    if (c.label == "a setup program that lost its mode") {
      chmod((c.dir + program_name).c_str(), 0644);
    }
    for (const auto error :
         {harness::StandardError::pipe, harness::StandardError::terminal}) {
      const bool terminal = error == harness::StandardError::terminal;
      SCOPED_TRACE(c.label +
                   (terminal ? ", on a terminal" : ", from a desktop"));
      const std::string autorun = c.dir + "autorun.sh";
      Start start;
      // A desktop starts it by its path; from a noexec disc only through
      // the shell.
      start.program = c.mount == Mount::noexec ? "/bin/sh" : autorun;
      start.argv = c.mount == Mount::noexec
                       ? std::vector<std::string>{"sh", autorun}
                       : std::vector<std::string>{autorun};
      start.cwd = "/";
      start.env = {system_path, "DISPLAY=:77",
                   "STAND_IN_RECORD=" + top + "records"};
      start.binds = {{harness::stand_in(), "/usr/bin/zenity"}};
      if (c.mount == Mount::own_table) {
        start.binds.emplace_back(
            make_proc(top + "proc-" + std::to_string(&c - cases.data()),
                      c.table),
            "/proc");
      } else {
        start.binds.emplace_back(top + "no-emulators",
                                 "/proc/sys/fs/binfmt_misc");
      }
      if (c.mount == Mount::noexec) {
        start.noexec_mount = c.dir.substr(0, c.dir.size() - 1);
      }
      start.new_session = true;
      start.standard_error = error;
      start.wait_for_descendants = true;
      const Outcome outcome = harness::run(start);
      EXPECT_EQ(outcome.exit_status, c.status);
      const bool exec_tried =
          c.status == 126 && c.label != "a disc for the other machine";
      EXPECT_EQ(exec_tried ? after_the_shells_report(outcome.err) : outcome.err,
                c.lines);
      std::map<std::string, harness::Record> records =
          harness::take_records(top + "records");
      if (c.status == harness::stand_in_status) {
        // autorun.sh and the launcher each replace themselves: one process.
        const std::string setup = c.dir + program_name;
        ASSERT_EQ(records.count(setup), 1U);
        EXPECT_EQ(records.at(setup).pid, std::to_string(outcome.pid));
        records.erase(setup);
      }
      if (terminal || c.status == harness::stand_in_status) {
        EXPECT_TRUE(records.empty()) << "a window: " << records.begin()->first;
        continue;
      }
      ASSERT_EQ(records.count("/usr/bin/zenity"), 1U) << "no window";
      const harness::Record &dialog = records.at("/usr/bin/zenity");
      if (c.window.empty()) {
        // The launcher's own window, which names the setup program.
        EXPECT_TRUE(std::any_of(dialog.argv.begin(), dialog.argv.end(),
                                [&](const std::string &argument) {
                                  return argument.find(c.dir + program_name) !=
                                         std::string::npos;
                                }));
        continue;
      }
      const std::vector<std::string> argv = {"/usr/bin/zenity", "--error",
                                             "--no-markup", "--title=" + title,
                                             "--text=" + c.window};
      EXPECT_EQ(dialog.argv, argv);
      // Started as the launcher starts its window: in the root directory,
      // so that the disc can be ejected, another session, only /dev/null
      // as descriptors, the system's PATH.
      EXPECT_EQ(dialog.cwd, "/");
      EXPECT_NE(dialog.sid, std::to_string(outcome.pid));
      EXPECT_EQ(dialog.fds.size(), 3U);
      EXPECT_NE(
          std::find(dialog.env.begin(), dialog.env.end(), "PATH=/usr/bin:/bin"),
          dialog.env.end());
    }
  }
#ifndef AARCH64_RELEASE_LAUNCHER
  GTEST_SKIP() << "a disc for the other machine was left out: the AArch64 "
                  "launcher was not built (aarch64-linux-gnu-g++ is not "
                  "installed)";
#endif
}

// Each dialog program shows the plain words first, then the details:
// zenity both in one text, kdialog both in its text box, from a file it
// inherits, as rich text with markup escaped, xmessage the lines folded to
// fit as it does not wrap, a notification the plain words alone.
TEST(Autorun, ShowsItsWindowWithTheDialogProgramThereIs) {
  REQUIRE_AUTORUN_MACHINE();
  const harness::Scratch scratch;
  chmod(scratch.path().c_str(), 0755);
  const std::string top = scratch.path() + "/";
  const std::string dir =
      top + "a disc <b>&amp;<\\b> \\n named at such a length that no window "
            "line holds it";
  copy_disc(make_disc(top, "disc", harness::launcher()), dir);
  chmod((dir + "/install.run").c_str(), 0644);
  fs::create_directory(top + "records");
  harness::write_file(AT_FDCWD, top + "missing", "", 0644);
  const auto [point, type] = mount_of(top);
  const std::string plain =
      "The installer in this folder has lost its permission to run: the "
      "folder, or the copy it was made from, was copied in a way that drops "
      "it (through a zip archive, or a FAT drive). Start it from the maker's "
      "disc or download, or copy this folder into your home folder and "
      "allow the installer to run there.";
  const std::string details = "Details for the installer's maker: " +
                              lost_before_put_there(dir, point, type) +
                              copy_intro +
                              copy_command(dir, dir.substr(top.size()), true);
  const auto rich = [](const std::string &text) {
    std::string out = "<qt><p style=\"white-space:pre-wrap\">";
    for (const char c : text) {
      out += c == '&'    ? "&amp;"
             : c == '<'  ? "&lt;"
             : c == '>'  ? "&gt;"
             : c == '\\' ? "&#92;"
             : c == '\n' ? "<br>"
                         : std::string(1, c);
    }
    return out + "</p></qt>";
  };
  const std::vector<std::string> dialogs = {
      "/usr/bin/zenity", "/usr/bin/kdialog", "/usr/bin/xmessage",
      "/usr/bin/notify-send"};
  for (size_t shown = 0; shown < dialogs.size(); ++shown) {
    const std::string &dialog = dialogs[shown];
    SCOPED_TRACE(dialog);
    Start start;
    start.program = dir + "/autorun.sh";
    start.argv = {start.program};
    start.cwd = "/";
    start.env = {system_path, "DISPLAY=:77",
                 "STAND_IN_RECORD=" + top + "records"};
    // The programs before it are missing; it stands in for itself.
    for (size_t before = 0; before < shown; ++before) {
      start.binds.emplace_back(top + "missing", dialogs[before]);
    }
    start.binds.emplace_back(harness::stand_in(), dialog);
    start.new_session = true;
    start.standard_error = harness::StandardError::pipe;
    start.wait_for_descendants = true;
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, 126);
    EXPECT_EQ(after_the_shells_report(outcome.err),
              plain + "\n\n" + details + "\n");
    const std::map<std::string, harness::Record> records =
        harness::take_records(top + "records");
    ASSERT_EQ(records.size(), 1U);
    ASSERT_EQ(records.count(dialog), 1U);
    const std::vector<std::string> &argv = records.at(dialog).argv;
    if (dialog == "/usr/bin/zenity") {
      EXPECT_EQ(argv, (std::vector<std::string>{
                          dialog, "--error", "--no-markup", "--title=" + title,
                          "--text=" + plain + "\n\n" + details}));
    } else if (dialog == "/usr/bin/kdialog") {
      EXPECT_EQ(argv,
                (std::vector<std::string>{dialog, "--title", title, "--textbox",
                                          "/proc/self/fd/3", "760", "540"}));
      EXPECT_EQ(records.at(dialog).text, rich(plain + "\n\n" + details));
    } else if (dialog == "/usr/bin/xmessage") {
      ASSERT_EQ(argv.size(), 9U);
      EXPECT_EQ(
          std::vector<std::string>(argv.begin(), argv.end() - 1),
          (std::vector<std::string>{dialog, "-title", title, "-center",
                                    "-buttons", "OK:0", "-default", "OK"}));
      // The same text, only broken into lines a window holds.
      std::string text = argv.back();
      size_t longest = 0;
      for (size_t begin = 0; begin <= text.size();) {
        const size_t end = std::min(text.find('\n', begin), text.size());
        longest = std::max(longest, end - begin);
        begin = end + 1;
      }
      EXPECT_LE(longest, 76U) << text;
      text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
      std::string unfolded = plain + details;
      unfolded.erase(std::remove(unfolded.begin(), unfolded.end(), '\n'),
                     unfolded.end());
      EXPECT_EQ(text, unfolded);
    } else {
      EXPECT_EQ(argv, (std::vector<std::string>{dialog, "--urgency=critical",
                                                "--app-name=install.run", "--",
                                                title, plain}));
    }
  }
}

// autorun.sh's window speaks the person's language, chosen as the
// launcher chooses it, but for xmessage, which cannot draw every language's
// characters, and for the details, which are for the disc's maker; standard
// error stays English, byte for byte.
TEST(Autorun, ItsWindowSpeaksThePersonsLanguage) {
  REQUIRE_AUTORUN_MACHINE();
  const harness::Scratch scratch;
  chmod(scratch.path().c_str(), 0755);
  const std::string top = scratch.path() + "/";
  const std::string dir = top + "disc";
  copy_disc(make_disc(top, "disc", harness::launcher()), dir);
  chmod((dir + "/install.run").c_str(), 0644);
  fs::create_directory(top + "records");
  harness::write_file(AT_FDCWD, top + "missing", "", 0644);
  const auto [point, type] = mount_of(top);
  const std::string details = lost_before_put_there(dir, point, type);
  const std::string command = copy_command(dir, "disc", true);
  const std::string in_english =
      "The installer in this folder has lost its permission to run: the "
      "folder, or the copy it was made from, was copied in a way that drops "
      "it (through a zip archive, or a FAT drive). Start it from the maker's "
      "disc or download, or copy this folder into your home folder and "
      "allow the installer to run there.\n\nDetails for the installer's "
      "maker: " +
      details + copy_intro + command;
  const std::string in_german =
      "Das Installationsprogramm in diesem Ordner hat seine Erlaubnis zur "
      "Ausführung verloren: Der Ordner oder die Kopie, aus der er gemacht "
      "wurde, wurde auf eine Weise kopiert, die sie verwirft (über ein "
      "ZIP-Archiv oder ein FAT-Laufwerk). Starten Sie es vom Datenträger "
      "oder Download des Herstellers, oder kopieren Sie diesen Ordner in "
      "Ihren persönlichen Ordner und erlauben Sie dem Installationsprogramm "
      "dort die Ausführung.\n\nEinzelheiten für den Hersteller des "
      "Installationsprogramms: " +
      details +
      "So kopieren Sie es in Ihren persönlichen Ordner und starten es dort, "
      "in einem Terminal:\n" +
      command;
  const std::string german_title =
      "Das Installationsprogramm konnte nicht starten";
  struct Case {
    std::string label;
    std::vector<std::string> env;
    std::string dialog;
    std::string title;
    std::string text;
  };
  const Case cases[] = {
      {"English", {}, "/usr/bin/zenity", title, in_english},
      {"German",
       {"LANG=de_DE.UTF-8"},
       "/usr/bin/zenity",
       german_title,
       in_german},
      {"LANGUAGE over LANG, de_AT to de",
       {"LANG=fr_FR.UTF-8", "LANGUAGE=xx:de_AT"},
       "/usr/bin/zenity",
       german_title,
       in_german},
      {"LC_ALL=C over LANGUAGE",
       {"LC_ALL=C", "LANGUAGE=de"},
       "/usr/bin/zenity",
       title,
       in_english},
      {"xmessage in English",
       {"LANG=de_DE.UTF-8"},
       "/usr/bin/xmessage",
       title,
       in_english},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Start start;
    start.program = dir + "/autorun.sh";
    start.argv = {start.program};
    start.cwd = "/";
    start.env = {system_path, "DISPLAY=:77",
                 "STAND_IN_RECORD=" + top + "records"};
    start.env.insert(start.env.end(), c.env.begin(), c.env.end());
    // The programs before it are missing.
    for (const std::string &dialog : std::vector<std::string>{
             "/usr/bin/zenity", "/usr/bin/kdialog", "/usr/bin/xmessage"}) {
      if (dialog == c.dialog) {
        break;
      }
      start.binds.emplace_back(top + "missing", dialog);
    }
    start.binds.emplace_back(harness::stand_in(), c.dialog);
    start.new_session = true;
    start.standard_error = harness::StandardError::pipe;
    start.wait_for_descendants = true;
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, 126);
    EXPECT_EQ(after_the_shells_report(outcome.err), in_english + "\n");
    const std::map<std::string, harness::Record> records =
        harness::take_records(top + "records");
    ASSERT_EQ(records.count(c.dialog), 1U);
    const std::vector<std::string> &argv = records.at(c.dialog).argv;
    if (c.dialog == "/usr/bin/zenity") {
      EXPECT_EQ(argv, (std::vector<std::string>{
                          c.dialog, "--error", "--no-markup",
                          "--title=" + c.title, "--text=" + c.text}));
    } else {
      ASSERT_GE(argv.size(), 3U);
      EXPECT_EQ(argv[2], c.title);
      std::string text = argv.back();
      text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
      std::string unfolded = c.text;
      unfolded.erase(std::remove(unfolded.begin(), unfolded.end(), '\n'),
                     unfolded.end());
      EXPECT_EQ(text, unfolded);
    }
  }
}

// A window nobody answers: on a display whose X server answers, it stays
// past the minute after which autorun.sh asks the server; on one that
// takes the window and never answers (a wedged server), it is ended. The
// dialog is a stand-in that never ends by itself; the ended one is waited
// for by the watcher's own bound, not the test's time.
TEST(Autorun, AWindowStaysUntilAnsweredWhereTheDisplayAnswers) {
  REQUIRE_AUTORUN_MACHINE();
  REQUIRE_TOOL(xvfb, "Xvfb");
  REQUIRE_PROGRAM_AT("/usr/bin/xdpyinfo");
  harness::own_window_namespace();
  // The windows outlive autorun.sh; the test process takes them over.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
  const harness::Scratch scratch;
  chmod(scratch.path().c_str(), 0755);
  const std::string top = scratch.path() + "/";
  const std::string disc = make_disc(top, "disc", harness::launcher());
  const XServer live;
  ASSERT_FALSE(live.display().empty()) << "Xvfb did not start";
  const harness::Fd wedged = wedged_display(77);
  ASSERT_GE(wedged.get(), 0) << strerror(errno);
  // Starts autorun.sh from a copy whose install.run lost its mode, from a
  // desktop on display; returns the pid of the window's dialog.
  const auto show = [&](const std::string &name, const std::string &display) {
    const std::string dir = top + name;
    copy_disc(disc, dir);
    chmod((dir + "/install.run").c_str(), 0644);
    const std::string records = top + "records-" + name + "/";
    fs::create_directory(records);
    Start start;
    start.program = dir + "/autorun.sh";
    start.argv = {start.program};
    start.cwd = "/";
    start.env = {system_path, "DISPLAY=" + display, "STAND_IN_HANG=1",
                 "STAND_IN_RECORD=" + records};
    start.binds = {{harness::stand_in(), "/usr/bin/zenity"}};
    start.new_session = true;
    start.standard_error = harness::StandardError::pipe;
    EXPECT_EQ(harness::run(start).exit_status, 126);
    std::map<std::string, harness::Record> started;
    while (started.empty() &&
           !harness::children_of(getpid(), live.pid()).empty()) {
      usleep(10000);
      started = harness::take_records(records);
    }
    return started.empty()
               ? pid_t{0}
               : static_cast<pid_t>(std::stoi(started.begin()->second.pid));
  };
  const pid_t stays = show("live", live.display());
  const pid_t ended = show("wedged", ":77");
  ASSERT_NE(stays, 0) << "no window on the live display";
  ASSERT_NE(ended, 0) << "no window on the wedged display";
  while (kill(ended, 0) == 0) {
    usleep(100000);
  }
  // The live display's window, shown first, has been up for the minute;
  // past it, it has been asked about and kept.
  sleep(65);
  EXPECT_EQ(kill(stays, 0), 0) << "the window was ended unanswered";
  // Answered, it ends its watcher.
  kill(stays, SIGTERM);
  for (const pid_t watcher : harness::children_of(getpid(), live.pid())) {
    waitpid(watcher, nullptr, 0);
  }
}

} // namespace
