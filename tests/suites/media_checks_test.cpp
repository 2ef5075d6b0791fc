// The media tool's checks of a bundle, as every user will see it on the
// medium: a refusal for each bundle that would not start, one remedy for a
// tree only its owner can read, a warning for an interpreter not every
// system has, and the bundle's bytes shown escaped wherever they are quoted.

#include "contact_forms.h"
#include "media_fixtures.h"

#include <functional>
#include <optional>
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

// A setup script whose interpreter not every system has: the media are
// written, with a warning naming it.
TEST(Media, WarnsOfAnInterpreterNotEverySystemHas) {
  REQUIRE_MEDIA_TOOLS();
  // Closing words shared by both warnings below. The newline belongs to the text because the test
  // compares the tool's error output as a whole.
  const std::string every_system = "which every desktop Linux system has\n";
  // Pairs the script's first line with the warning expected after the script's path. An empty
  // warning means that nothing but the packing line may be printed, so the two shells also show
  // that options such as -e raise no warning.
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
    // A new scratch directory for each case, so that neither the bundle nor an output directory
    // from the case before can affect the result.
    OpenScratch scratch;
    const std::string bundle = make_test_bundle(scratch);
    fs::remove(bundle + "/" + program_name);
    // The script is its #! line and nothing more. Mode 0755 keeps the tool from refusing it as not
    // executable by every user, which leaves the interpreter as the one thing to remark on.
    harness::write_file(AT_FDCWD, bundle + "/" + program_name, line, 0755);
    const Outcome made = make_media({"-o", scratch.path() + "/out", bundle});
    EXPECT_EQ(made.exit_status, 0) << made.err;
    // Equality rather than a search, so an extra line, a warning given twice or one missing fails
    // the case. For python2 the expected output is the line "tool: warning: bundle/program: its #!
    // line names /usr/bin/python2, ..." and then the packing line; for /bin/sh it is the packing
    // line alone.
    EXPECT_EQ(made.err, (warning.empty()
                             ? ""
                             : std::string(tool_name) + ": warning: " + bundle +
                                   "/" + program_name + ": " + warning) +
                            tool_name +
                            ": packing install.run " VERSION " x86_64-linux\n");
    // A warning must not stop the work: the ISO image has to be there even where the interpreter
    // was remarked on.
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
  // One place where the tool quotes the bundle. The prefix and the control bytes are joined before
  // planting, and the same joined string is looked for, escaped, in the output.
  struct Case {
    std::string label;
    // Plants the bytes into the bundle after the prefix.
    std::function<void(const std::string &bundle, const std::string &bytes)>
        plant;
    // Gives the planted bytes a start that suits their place: "/usr/bin/" makes the interpreter an
    // absolute path, so the case does not run into the refusal of relative interpreters, and "x"
    // makes the link target a relative one.
    std::string prefix;
    // The expected exit status. An odd interpreter earns a warning and the media are still made,
    // hence 0; the link target and the key name are problems, hence 1.
    int status;
  };
  const Case cases[] = {
      {"a link target",
       [](auto &b, auto &bytes) { fs::create_symlink(bytes, b + "/link"); },
       "x", 1},
      {"the #! line",
       [](auto &b, auto &bytes) {
         // The old program goes first, so that the script is created as a new file with mode 0755.
         fs::remove(b + "/" + program_name);
         harness::write_file(AT_FDCWD, b + "/" + program_name,
                             "#!" + bytes + "\n", 0755);
       },
       "/usr/bin/", 0},
      {"a desktop-entry key",
       [](auto &b, auto &bytes) {
         const std::string entry = b + "/" + entry_name;
         // The text has to be read before the entry is removed. The planted line, "X" with the
         // control bytes and then "=1", is added at the end, which leaves the rest of the entry as
         // it was.
         const std::string text = harness::read_file(entry);
         fs::remove(entry);
         harness::write_file(AT_FDCWD, entry, text + bytes + "=1\n", 0644);
       },
       "X", 1},
  };
  for (const Case &c : cases) {
    // The quoted key name comes from desktop-file-validate, so this case means nothing without it.
    // In CI a missing validator fails the test, and ASSERT_FALSE then returns from it; elsewhere
    // the case is skipped and the loop goes on.
    if (c.label == "a desktop-entry key" &&
        harness::find_tool("desktop-file-validate").empty()) {
      ASSERT_FALSE(harness::in_ci()) << "desktop-file-validate is missing";
      continue;
    }
    // Runs each place twice: with bytes that are valid UTF-8, and with a final 0xff, a byte that
    // occurs nowhere in UTF-8 and so makes the whole string invalid.
    for (const std::string &bytes : {controls, controls + "\xff"}) {
      // The trace goes through shown() as well, so that a failing case does not send the raw
      // control bytes to the terminal of whoever runs the tests.
      SCOPED_TRACE(c.label + ": " + shown(bytes));
      OpenScratch scratch;
      const std::string bundle = make_test_bundle(scratch);
      c.plant(bundle, c.prefix + bytes);
      const Outcome outcome = make_media(
          {"-o", scratch.path() + "/out", bundle}, {system_path}, "", true);
      EXPECT_EQ(outcome.exit_status, c.status);
      // This check and the one for plain text below need each other. This one alone would pass if
      // the raw bytes were printed beside the escaped ones; the other alone would pass if the tool
      // left the quoted bytes out.
      EXPECT_NE(outcome.err.find(shown(c.prefix + bytes)), std::string::npos)
          << outcome.err;
      std::string lines = outcome.err;
      // Line ends are the tool's own and would not count as plain text, so they are taken out
      // before the check. The planted bytes hold no newline, so this hides none of them.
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
  // The literal is split after \x9b because a hex escape takes in as many hex digits as follow it:
  // written in one piece, the "1" of "1m" would become part of the escape. The same holds for the
  // control bytes of the test above.
  const std::string name = "n\xc2\x9b"
                           "1m\xe2\x80\xae\xff";
  // Mode 0600 is what gives the tool a problem to report: others cannot read the file, so the name
  // has to appear in the refusal.
  harness::write_file(AT_FDCWD, bundle + "/" + name, "", 0600);
  const Outcome outcome = make_media({"-o", scratch.path() + "/out", bundle},
                                     {system_path}, "", true);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_NE(outcome.err.find(shown(name)), std::string::npos) << outcome.err;
  std::string lines = outcome.err;
  lines.erase(std::remove(lines.begin(), lines.end(), '\n'), lines.end());
  // Looks at the whole output, not just at the problem's line, so a raw byte of the name in
  // another message fails the test too.
  EXPECT_TRUE(shown_text::is_plain_text(lines)) << outcome.err;
}

// Each broken bundle: exactly one problem named, with its remedy, status 1,
// and nothing written. A bundle with the kit's ql_setup is also refused
// where it would not install: its setup keys, and the files they name.
TEST(Media, RefusesEveryBundleThatWouldNotStart) {
  REQUIRE_MEDIA_TOOLS();
  // One way to break a bundle that is otherwise accepted, with the problem it must raise. Since
  // the test demands a single problem, a new case must break one thing and leave the rest of the
  // bundle in order.
  struct Case {
    std::string label;
    std::function<void(const std::string &bundle)> break_bundle;
    // Compared with the start of the output, so the text may stop early where the rest is not
    // fixed, as after "fails desktop-file-validate: ". As "@" is replaced wherever it stands, an
    // expected text cannot hold a literal one.
    std::string problem; // "@" stands for the bundle directory
    bool kit = false;    // the bundle installs with the kit's ql_setup
  };
  // Removes the old file first, so that the new one is created with the given mode instead of
  // taking over what was there.
  const auto replace = [](const std::string &path, const std::string &data,
                          mode_t mode) {
    fs::remove(path);
    harness::write_file(AT_FDCWD, path, data, mode);
  };
  // name, then links named name.1, name.2, ..., count in all, to target.
  const auto link_chain = [](const std::string &name, const std::string &target,
                             int count) {
    const std::string last = fs::path(name).filename();
    for (int link = 0; link < count; ++link) {
      fs::create_symlink(
          link == count - 1 ? target : last + "." + std::to_string(link + 1),
          link == 0 ? name : name + "." + std::to_string(link));
    }
  };
  const std::string setup = "/" + program_name;
  const std::string entry = "@/" + entry_name + ": ";
  // Makes a break_bundle function that sets one key of the desktop entry, or leaves the key out
  // for nullopt. It captures by copy, because the arguments are gone by the time the loop runs it.
  // A value carries the entry file's own escaping: in the case of the quoted program name, \\" in
  // the file becomes \" as a string value and then " within the quoted argument.
  const auto key = [](const std::string &name,
                      const std::optional<std::string> &value) {
    return [=](const std::string &b) { set_entry_key(b, name, value); };
  };
  // Shared end of the problems about an Exec path that is absolute or leads out of the install
  // folder.
  const std::string install_folder =
      ": name the program relative to the install folder, which holds the "
      "payload folder's contents, such as bin/product";
  // desktop-file-validate, where it is installed, names a missing Name.
  const std::string no_name =
      harness::find_tool("desktop-file-validate").empty()
          ? "no Name, the product's name in the menu: add one to its [Desktop "
            "Entry] group, such as Name=Product"
          : "fails desktop-file-validate: ";
  // Length cases lie one past the limit: "org." and 97 letters make an id of 101 characters where
  // 100 are allowed, and a version has 65 where 64 are. Functions that capture by reference use
  // replace, link_chain and setup, which outlive this array.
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
         // The launcher is moved out, not deleted, so the link does lead to a file here. What must
         // be refused is the absolute path, not a dangling link. The path keeps its ".." as
         // written, and the problem quotes it in that form.
         fs::rename(b + "/install.run", b + "/../elsewhere");
         fs::create_symlink(b + "/../elsewhere", b + "/install.run");
       },
       "@/install.run: a symbolic link to the absolute path @/../elsewhere, "
       "which is not on the end user's machine: make it a relative link "
       "inside the bundle"},
      {"launcher a link into another directory",
       [](auto &b) {
         // The link is relative, stays inside the bundle and reaches a real launcher, so the other
         // directory is the sole reason for refusal.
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
         // Resolved from .Setup, the target is payload/setup at the bundle's top, which this
         // bundle does not have.
         fs::remove(b + "/" + program_name);
         fs::create_symlink("../payload/setup", b + "/" + program_name);
       },
       "@/.Setup/ql_setup: a symbolic link to ../payload/setup, which does not "
       "exist: mend the link"},
      {"setup program a loop of symbolic links",
       [](auto &b) {
         // The target is the link's own name in its own directory, so following it leads back to
         // itself: the shortest possible loop.
         fs::remove(b + "/" + program_name);
         fs::create_symlink("ql_setup", b + "/" + program_name);
       },
       "@/.Setup/ql_setup is a loop of symbolic links: mend the link"},
      {"launcher behind 41 symbolic links",
       [&](auto &b) {
         // The chain runs from install.run over install.run.1 up to install.run.40 and then to the
         // real file: 41 links, one more than the kernel follows. The launcher must be moved first
         // to free its name for the first link.
         fs::rename(b + "/install.run", b + "/install.run-release");
         link_chain(b + "/install.run", "install.run-release", 41);
       },
       "@/install.run is a chain of more than 40 symbolic links, more than the "
       "kernel follows: link to the file itself"},
      {"setup program behind 40 links to .Setup and one of its own",
       [&](auto &b) {
         // The kernel counts the links met along the whole path, not per component. Here 40 links
         // lead from .Setup to setup-files, which alone would pass, and ql_setup adds the 41st. A
         // check that counted each component by itself would miss it.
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
         // From .Setup, the two ".." lead to the bundle's parent, where the next line writes the
         // file, so the link does not dangle. In a bundle directory called bundle, the target's
         // path also begins with the bundle's own path as a string, so comparing strings without
         // regard to the "/" would take it for inside.
         fs::create_symlink("../../bundle-elsewhere", b + "/" + program_name);
         harness::write_file(AT_FDCWD, b + "/../bundle-elsewhere", "", 0755);
       },
       "@/.Setup/ql_setup: a symbolic link to ../../bundle-elsewhere, which "
       "lies outside the bundle: copy what it points to into the bundle"},
      {"setup program a link to /proc/self/exe",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         // This path exists on Linux for every process and leads to that process's own executable,
         // so a check that merely followed the link would find a working program: the tool's own.
         fs::create_symlink("/proc/self/exe", b + "/" + program_name);
       },
       "@/.Setup/ql_setup: a symbolic link to the absolute path "
       "/proc/self/exe, which is not on the end user's machine: make it a "
       "relative link inside the bundle"},
      {"setup program a link to a file only its owner may start",
       [&](auto &b) {
         fs::remove(b + "/" + program_name);
         // Mode 744 lets the owner start the file and others just read it. The link itself has no
         // useful mode, so the tool must judge the file it leads to, while the problem still names
         // ql_setup.
         harness::write_file(AT_FDCWD, b + "/setup.sh", "#!/bin/sh\n", 0744);
         fs::create_symlink("../setup.sh", b + "/" + program_name);
       },
       "@/.Setup/ql_setup: not executable by every user (mode 744): chmod 755 "
       "it"},
      {"setup program the launcher itself, linked",
       [](auto &b) {
         fs::remove(b + "/" + program_name);
         // From .Setup this resolves to the launcher at the bundle's top, so both names stand for
         // one and the same file.
         fs::create_symlink("../install.run", b + "/" + program_name);
       },
       "@/.Setup/ql_setup: the launcher itself, which would start itself "
       "again without end: put the setup program there"},
      {"setup program a copy of the launcher",
       [](auto &b) {
         // A separate file with the launcher's content: comparing paths or inodes would find no
         // match here, unlike in the case of the link above.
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
         // The length is given because a string made from the literal alone would end at the NUL,
         // after 8 characters. The 17 bytes take in the whole #! line, which with its newline is
         // 11 bytes long.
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
         // The field is two bytes at offset 18, low byte first on x86-64. Changing the low byte
         // from 0x3e to 0xb7 gives 183, the number for AArch64; the high byte is already 0.
         program[18] = '\xb7'; // e_machine: AArch64
         replace(b + setup, program, 0755);
       },
       "@/.Setup/ql_setup: built for AArch64, the launcher for x86-64: a "
       "bundle serves one machine"},
      // What the kernel refuses of an ELF file of the launcher's machine.
      {"setup program an object file",
       [&](auto &b) {
         std::string program = harness::read_file(harness::stand_in());
         // The type follows the 16 bytes of identification, low byte first. The machine is left
         // alone, so the refusal must come from the type.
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
         // An ELF header for 64-bit programs takes 64 bytes and each program header 56. With the
         // table right behind the header, the first entry would end at byte 120, so a cut at 100
         // leaves the ELF header whole and the table incomplete.
         replace(b + setup,
                 harness::read_file(harness::stand_in()).substr(0, 100), 0755);
       },
       "@/.Setup/ql_setup: truncated: its headers reach past its end (an "
       "incomplete copy?): copy it whole"},
      {"setup program cut within its ELF header",
       [&](auto &b) {
         // Seven bytes: the magic number, then class, byte order and version, far short of the 64
         // of a full header. The literal is split because the "E" of "ELF" is a hex digit and
         // would be read into the escape \x7f.
         replace(b + setup,
                 "\x7f"
                 "ELF\x02\x01\x01",
                 0755);
       },
       "@/.Setup/ql_setup: truncated: its ELF header is incomplete (an "
       "incomplete copy?): copy it whole"},
      {".Setup a file",
       [&](auto &b) {
         // This takes the setup program and the desktop entry away as well, yet the one problem
         // expected is the one about .Setup, not one more for each file that cannot be there.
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
         // The entry has no Type, a key that the desktop entry standard requires, so the validator
         // rejects it although the file can be read.
         replace(b + "/" + entry_name, "[Desktop Entry]\nName=x\n", 0644);
       },
       "@/.Setup/Ostrel_Quenlow_Setup.desktop: fails desktop-file-validate: "},
      {"a directory made under umask 077",
       [](auto &b) {
         fs::create_directory(b + "/payload");
         // Set by chmod because the mode of a newly created directory depends on the umask of
         // whoever runs the test.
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
         // The file is empty and readable by everyone, so its name alone is what is refused.
         harness::write_file(AT_FDCWD, b + "/.autorun", "", 0644);
       },
       "@/.autorun: desktops would offer it before autorun.sh: remove it, or "
       "name the bundle's own autorun.sh"},
      {"an own autorun.sh with CR LF",
       [&](auto &b) {
         // A script of the bundle's own gets the same #! check as the setup program, in the same
         // words.
         harness::write_file(AT_FDCWD, b + "/autorun.sh",
                             "#!/bin/sh\r\nexec ./install.run\r\n", 0755);
       },
       "@/autorun.sh: its #! line ends in a carriage return (CR LF line "
       "endings), so the kernel looks for an interpreter whose name ends in "
       "one: convert the script to LF line endings (dos2unix, or sed -i "
       "'s/\\r$//')"},
      {"the kit's ql_setup for another machine",
       [](auto &b) {
         std::string program = harness::read_file(RELEASE_SETUP);
         // One byte differs from the release file, so the tool still knows the program for the
         // kit's and says which file to copy, where another program for the wrong machine gets the
         // general words.
         program[18] = '\xb7'; // e_machine: AArch64
         fs::remove(b + "/" + program_name);
         harness::write_file(AT_FDCWD, b + "/" + program_name, program, 0755);
       },
       "@/.Setup/ql_setup: the kit's ql_setup for AArch64, the launcher for "
       "x86-64: a bundle serves one machine; copy the kit's ql_setup for "
       "x86-64 there (ql_setup-" VERSION "-x86_64-linux of the release files, "
       "or libexec/install-launcher/x86_64-linux/ql_setup of an installed "
       "kit)",
       true},
      {"a setup key for a setup program of the packager's own",
       [](auto &b) {
         // The setup keys alone bring in the check for a payload folder, even though the setup
         // program is not the kit's. An id and a version are both given, which leaves the missing
         // folder as the one problem.
         set_entry_key(b, "X-Setup-Id", "org.example.Test");
         set_entry_key(b, "X-Setup-Version", "1");
       },
       "@/payload: missing: the product's files go in this folder, which "
       "X-Setup-Payload names (payload where it is not given); put them "
       "there, or name their folder in X-Setup-Payload"},
      {"Name missing", key("Name", std::nullopt), entry + no_name, true},
      {"X-Setup-Id missing", key("X-Setup-Id", std::nullopt),
       entry + "no X-Setup-Id, the install folder's name and the menu "
               "entry's desktop id: add one to its [Desktop Entry] group, "
               "such as X-Setup-Id=org.example.Product",
       true},
      {"X-Setup-Id with an empty component", key("X-Setup-Id", "org..Frob"),
       entry + "X-Setup-Id=org..Frob: not an id of 1 to 100 of A-Z, a-z, 0-9, "
               "_, - and ., in components joined by single dots: give one "
               "such as org.example.Product",
       true},
      {"X-Setup-Id with a leading dot", key("X-Setup-Id", ".Frob"),
       entry + "X-Setup-Id=.Frob: not an id of 1 to 100 of A-Z, a-z, 0-9, _, "
               "- and ., in components joined by single dots: give one such "
               "as org.example.Product",
       true},
      {"X-Setup-Id with a '/'", key("X-Setup-Id", "org/Frob"),
       entry + "X-Setup-Id=org/Frob: not an id of 1 to 100 of A-Z, a-z, 0-9, "
               "_, - and ., in components joined by single dots: give one "
               "such as org.example.Product",
       true},
      {"X-Setup-Id of 101 characters",
       key("X-Setup-Id", "org." + std::string(97, 'F')),
       entry + "X-Setup-Id=org." + std::string(97, 'F') +
           ": not an id of 1 to 100 of A-Z, a-z, 0-9, _, - and ., in "
           "components joined by single dots: give one such as "
           "org.example.Product",
       true},
      {"X-Setup-Version missing", key("X-Setup-Version", std::nullopt),
       entry + "no X-Setup-Version, the product's version: add one to its "
               "[Desktop Entry] group, such as X-Setup-Version=1.0",
       true},
      {"X-Setup-Version with a blank", key("X-Setup-Version", "2.0 beta"),
       entry + "X-Setup-Version=2.0 beta: not a version of 1 to 64 printable "
               "ASCII characters without blanks or '/': give one such as 1.0",
       true},
      {"X-Setup-Version with a '/'", key("X-Setup-Version", "2.0/3"),
       entry + "X-Setup-Version=2.0/3: not a version of 1 to 64 printable "
               "ASCII characters without blanks or '/': give one such as 1.0",
       true},
      {"X-Setup-Version of 65 characters",
       key("X-Setup-Version", std::string(65, '9')),
       entry + "X-Setup-Version=" + std::string(65, '9') +
           ": not a version of 1 to 64 printable ASCII characters without "
           "blanks or '/': give one such as 1.0",
       true},
      {"Icon a path", key("Icon", "/usr/share/pixmaps/frob.png"),
       entry + "Icon=/usr/share/pixmaps/frob.png: a path, where the menu "
               "looks up an icon name: give the name alone, such as "
               "Icon=org.example.Product, and the file in X-Setup-Icon",
       true},
      {"payload missing", [](auto &b) { fs::remove_all(b + "/payload"); },
       "@/payload: missing: the product's files go in this folder, which "
       "X-Setup-Payload names (payload where it is not given); put them "
       "there, or name their folder in X-Setup-Payload",
       true},
      {"X-Setup-Payload naming a folder that is missing",
       key("X-Setup-Payload", "files"),
       "@/files: missing: the product's files go in this folder, which "
       "X-Setup-Payload names (payload where it is not given); put them "
       "there, or name their folder in X-Setup-Payload",
       true},
      {"X-Setup-Payload an absolute path", key("X-Setup-Payload", "/payload"),
       entry + "X-Setup-Payload=/payload, an absolute path: name the folder "
               "of the product's files relative to the bundle's top, such as "
               "payload",
       true},
      {"payload a file",
       [](auto &b) {
         fs::remove_all(b + "/payload");
         harness::write_file(AT_FDCWD, b + "/payload", "", 0644);
       },
       "@/payload: not a folder: the product's files go in a folder there, "
       "which X-Setup-Payload names (payload where it is not given)",
       true},
      {"payload a symbolic link",
       [](auto &b) {
         // The files are still reachable as payload and lie inside the bundle, but through a link,
         // which is enough for a refusal.
         fs::rename(b + "/payload", b + "/files");
         fs::create_symlink("files", b + "/payload");
       },
       "@/payload: a symbolic link, or reached through one, where the "
       "product's files must lie in a folder of the bundle's own: put that "
       "folder there instead",
       true},
      {"Exec missing", key("Exec", std::nullopt),
       entry + "no Exec, the program the menu entry starts: add one to its "
               "[Desktop Entry] group, naming the program relative to the "
               "install folder, such as Exec=bin/product",
       true},
      {"Exec an absolute path", key("Exec", "/opt/frob/bin/frob %U"),
       entry +
           "Exec=/opt/frob/bin/frob %U starts /opt/frob/bin/frob, an "
           "absolute path" +
           install_folder,
       true},
      {"Exec leaving the install folder", key("Exec", "bin/../../frob"),
       entry +
           "Exec=bin/../../frob starts bin/../../frob, a path with a '..' "
           "component, which leaves its folder" +
           install_folder,
       true},
      {"Exec's program missing, its name quoted",
       key("Exec", "\"bin/frob \\\\\"the second\\\\\"\" --start"),
       "@/payload/bin/frob \"the second\": missing, the program Exec "
       "starts: put it there, or mend Exec",
       true},
      {"Exec's program not executable",
       [](auto &b) { chmod((b + "/payload/bin/frob").c_str(), 0644); },
       "@/payload/bin/frob: not executable by every user (mode 644): chmod "
       "755 it",
       true},
      {"Exec's program a link out of the payload",
       [](auto &b) {
         fs::rename(b + "/payload/bin/frob", b + "/frob");
         // From payload/bin the target is frob at the bundle's top: inside the bundle, and a file
         // that exists, but outside the payload folder that the install copies.
         fs::create_symlink("../../frob", b + "/payload/bin/frob");
       },
       "@/payload/bin/frob: a symbolic link out of the payload folder, the "
       "program Exec starts, which the install does not copy: put the file "
       "itself there",
       true},
      {"X-Setup-Icon neither PNG nor SVG", key("X-Setup-Icon", "frob.ico"),
       entry + "X-Setup-Icon=frob.ico: neither a .png nor a .svg file, the "
               "icon formats every desktop shows: convert the icon to PNG or "
               "SVG and name that file",
       true},
      {"X-Setup-Icon missing from the payload",
       [](auto &b) { fs::remove(b + "/payload/icons/frob.svg"); },
       "@/payload/icons/frob.svg: missing, the icon X-Setup-Icon names: put "
       "it there, or mend X-Setup-Icon",
       true},
      {"X-Setup-Icon an SVG file of other content",
       [&](auto &b) { replace(b + "/payload/icons/frob.svg", "frob\n", 0644); },
       "@/payload/icons/frob.svg: not SVG, though named so: save the icon as "
       "SVG",
       true},
      {"X-Setup-Icon a PNG file of SVG content",
       [](auto &b) {
         // The content stays SVG while the name now says PNG. The key has to follow the new name,
         // or the case would end in the problem of a missing icon instead.
         fs::rename(b + "/payload/icons/frob.svg",
                    b + "/payload/icons/frob.png");
         set_entry_key(b, "X-Setup-Icon", "icons/frob.png");
       },
       "@/payload/icons/frob.png: not PNG, though named so: save the icon as "
       "PNG",
       true},
      {"X-Setup-License missing",
       [](auto &b) { fs::remove(b + "/LICENSE.txt"); },
       "@/LICENSE.txt: missing, the licence X-Setup-License names: put its "
       "text there, or mend X-Setup-License",
       true},
      {"X-Setup-License with an empty component",
       key("X-Setup-License", "docs//LICENSE.txt"),
       entry + "X-Setup-License=docs//LICENSE.txt, a path with an empty "
               "component: name the licence's text file relative to the "
               "bundle's top, such as LICENSE.txt",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Without the validator this entry would not raise the expected problem, so the case is
    // skipped outside CI and fails the test inside it. The case of the missing Name needs no such
    // skip, as its expected text was chosen above.
    if (c.label == "desktop entry invalid" &&
        harness::find_tool("desktop-file-validate").empty()) {
      ASSERT_FALSE(harness::in_ci()) << "desktop-file-validate is missing";
      continue;
    }
    OpenScratch scratch;
    // Cases marked kit start from the bundle that installs with the kit's ql_setup, so that its
    // keys and files are there to be broken.
    const std::string bundle =
        c.kit ? make_kit_bundle(scratch) : make_test_bundle(scratch);
    c.break_bundle(bundle);
    const std::string out = scratch.path() + "/out";
    const Outcome outcome = make_media({"-o", out, bundle});
    std::string problem;
    // Puts the real bundle path in place of every "@". A problem may hold two, as for the launcher
    // that links to @/../elsewhere.
    for (const char ch : c.problem) {
      problem += ch == '@' ? bundle : std::string(1, ch);
    }
    EXPECT_EQ(outcome.exit_status, 1);
    // Searching backwards from position 0 can match at position 0 alone, so this asks whether the
    // output starts with the problem. A warning or another problem printed first would fail it.
    EXPECT_EQ(outcome.err.rfind(std::string(tool_name) + ": " + problem, 0), 0U)
        << outcome.err;
    // The first line end in the output must be the one right before the summary. With a second
    // problem, or one spread over two lines, the first line end would come earlier than the
    // summary's and the positions would differ.
    EXPECT_EQ(outcome.err.find('\n'),
              outcome.err.find("\n" + std::string(tool_name) + ": " + bundle +
                               ": 1 problem(s); nothing written\n"))
        << "one problem only:\n"
        << outcome.err;
    EXPECT_FALSE(fs::exists(out)) << "nothing may be written";
  }
}

// The maker's contact, which the launcher's window shows where its words
// send the person to the maker, is checked for the forms the window shows,
// on a bundle with the kit's ql_setup and on one with a setup program of
// the packager's own, for which the contact alone asks for no setup key:
// one the window would leave out is refused, with the forms it shows.
TEST(Media, RefusesAContactTheWindowWouldLeaveOut) {
  REQUIRE_MEDIA_TOOLS();
  for (const bool kit : {false, true}) {
    // An empty shown marks a contact that the window leaves out, which the tool must therefore
    // refuse. Within this loop the name hides the shown() that the tests above use for escaping.
    for (const auto &[contact, shown] : contact_forms) {
      SCOPED_TRACE((kit ? "kit: " : "own: ") + contact);
      OpenScratch scratch;
      const std::string bundle =
          kit ? make_kit_bundle(scratch) : make_test_bundle(scratch);
      set_entry_key(bundle, "X-Setup-Contact", contact);
      const std::string out = scratch.path() + "/out";
      const Outcome outcome = make_media({"-o", out, bundle});
      // For a contact that the window does show, the media must be made, and the checks of a
      // refusal below do not apply. With the packager's own setup program this also proves that
      // the contact does not bring in the other setup keys.
      if (!shown.empty()) {
        expect_made(outcome);
        continue;
      }
      EXPECT_EQ(outcome.exit_status, 1);
      // Ends at the "=", so the way the tool quotes the contact itself is not checked here; the
      // words after it are looked for separately.
      const std::string problem = std::string(tool_name) + ": " + bundle + "/" +
                                  entry_name + ": X-Setup-Contact=";
      EXPECT_EQ(outcome.err.rfind(problem, 0), 0U) << outcome.err;
      EXPECT_NE(outcome.err.find(": neither a web address (http:// or "
                                 "https://, a host, a path) nor a mail "
                                 "address (name@host, or mailto:name@host) "
                                 "of at most 60 characters"),
                std::string::npos)
          << outcome.err;
      // The leading line end ties the summary to the start of a line, and the count of 1 shows
      // that the contact raised no further problem.
      EXPECT_NE(outcome.err.find("\n" + std::string(tool_name) + ": " + bundle +
                                 ": 1 problem(s); nothing written\n"),
                std::string::npos)
          << outcome.err;
      EXPECT_FALSE(fs::exists(out)) << "nothing may be written";
    }
  }
}

// A tree copied under umask 077, where no entry is readable by others: a
// few entries named, then one line with the remedy for the whole tree,
// which mends it.
TEST(Media, GivesOneRemedyForATreeOnlyItsOwnerCanRead) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  fs::create_directory(bundle + "/payload");
  // Twenty files are well beyond the few entries that the tool names singly, so the rest must be
  // gathered into one line.
  for (int file = 0; file < 20; ++file) {
    harness::write_file(AT_FDCWD, bundle + "/payload/" + std::to_string(file),
                        "", 0600);
  }
  // The iterator below yields what lies in the directory but not the directory itself, so the
  // count starts at 1 for it.
  size_t entries = 1; // the bundle directory itself
  for (const auto &entry : fs::recursive_directory_iterator(bundle)) {
    struct stat status {};
    ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
    // Keeps the owner's bits and drops those of group and others, as umask 077 would: 0755 becomes
    // 0700 and 0644 becomes 0600. The owner's execute bit has to survive, because the remedy below
    // relies on it. The walk can go on, since the owner still reads the directories.
    chmod(entry.path().c_str(), status.st_mode & 0700);
    ++entries;
  }
  chmod(bundle.c_str(), 0700);
  const std::string out = scratch.path() + "/out";
  const Outcome refused = make_media({"-o", out, bundle});
  EXPECT_EQ(refused.exit_status, 1);
  size_t named = 0;
  // Counts how often the phrase occurs, resuming one character past the last match.
  for (size_t at = refused.err.find("not readable"); at != std::string::npos;
       at = refused.err.find("not readable", at + 1)) {
    ++named;
  }
  // Three entries named singly, and the closing line, which uses the same phrase.
  EXPECT_EQ(named, 4U) << refused.err;
  // The closing line counts what was not named: with 26 entries in all, it would speak of 23 more.
  // The command it gives must hold the bundle's path, ready to run.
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
  // Uses the same output path as the refused run, which left nothing there.
  expect_made(make_media({"-o", out, bundle}));
}

} // namespace
