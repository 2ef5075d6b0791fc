// The launcher's failed hand-overs, a case each: how the bundle is broken,
// the exec's own failure and the line that names the likely cause. The
// process suite runs them where the tests run; the kernel lane lays the same
// bundles out and runs them on a real AArch64 kernel.
#pragma once

#include "expectations.h"
#include "harness.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace failed_hand_over {

// In a case's hint "@" stands for the bundle's directory, ending in '/'.
inline std::string in_bundle(const std::string &text,
                             const std::string &bundle) {
  std::string result;
  for (const char c : text) {
    result += c == '@' ? bundle : std::string(1, c);
  }
  return result;
}

// The lines of a failed hand-over from the bundle at dir: the exec's own
// failure line, then the hint, if any, and the status 1.
inline void expect_failed_hand_over(const harness::Outcome &outcome,
                                    const std::string &dir,
                                    const std::string &failure,
                                    const std::string &hint) {
  expectations::expect_stop(
      outcome,
      expectations::announcement(dir) + "execv() FAILED, " + failure + "\n" +
          (hint.empty() ? "" : in_bundle(hint, dir) + "\n"),
      1);
}

// The hint for a setup program built for the machine theirs.
inline std::string built_for(const std::string &theirs,
                             const std::string &ours) {
  return "@.Setup/ql_setup is built for " + theirs + ", but this machine is " +
         ours + ": the bundle needs the setup program built for this machine";
}

inline void replace_setup_program(const std::string &bundle,
                                  const std::string &data, mode_t mode) {
  std::filesystem::remove(bundle + ".Setup/ql_setup");
  harness::write_file(AT_FDCWD, bundle + ".Setup/ql_setup", data, mode);
}

struct Case {
  std::string label;
  std::function<void(const std::string &bundle)> break_bundle;
  std::string failure, hint;
};

// What the cases are made from: the launcher under test and the name of
// its machine, and a dynamically linked program with the loader it names,
// whose bytes the loader cases edit.
struct Programs {
  std::string launcher;
  std::string machine;
  std::string dynamic_program;
  std::string loader;
};

// The launcher with one byte of its ELF header changed: an ELF file of the
// launcher's own machine, whatever that is.
inline std::string patched(const Programs &p, size_t offset, char value) {
  std::string bytes = p.launcher;
  bytes[offset] = value;
  return bytes;
}

// name, padded with NULs to length: a loader's name replaced in place.
inline std::string padded(const std::string &name, size_t length) {
  return name + std::string(length - name.size(), '\0');
}

// The cases, whose steps refer to p: it must outlive them.
inline std::vector<Case> cases(const Programs &p) {
  namespace fs = std::filesystem;
  const std::string renamed_cause =
      " renamed: the medium was made without Rock Ridge, which keeps names "
      "and modes, or the bundle was copied to a file system that folds names";
  const std::string not_executable =
      " is not marked executable for this user: archives such as zip and "
      "media such as FAT drop the mode; make the medium so that it keeps "
      "modes, or chmod +x it";
  const std::string enoent = "2: No such file or directory";
  const std::string enoexec = "8: Exec format error";
  const std::string eacces = "13: Permission denied";
  return {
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
       [&p](auto &b) {
         std::string program = p.dynamic_program;
         program.replace(program.find(p.loader), p.loader.size(),
                         padded("/nonexistent/ld.so", p.loader.size()));
         replace_setup_program(b, program, 0755);
       },
       enoent,
       "@.Setup/ql_setup needs the loader /nonexistent/ld.so, which is not "
       "on this system"},
      {"built for RISC-V",
       [&p](auto &b) {
         replace_setup_program(b, patched(p, 18, '\xf3'), 0755);
       },
       enoexec, built_for("64-bit RISC-V", p.machine)},
      {"built for 32-bit ARM",
       [&p](auto &b) { replace_setup_program(b, patched(p, 18, 40), 0755); },
       enoexec, built_for("32-bit ARM", p.machine)},
      {"built for s390x",
       [&p](auto &b) { replace_setup_program(b, patched(p, 18, 22), 0755); },
       enoexec, built_for("s390x", p.machine)},
      // An object file of the other supported machine: binfmt_misc hands
      // no object file to an emulator, so the kernel refuses it here.
      {"object file for the other machine",
       [&p](auto &b) {
         std::string program = patched(p, 16, 1);
         program[18] = p.machine == "x86-64" ? '\xb7' : 62;
         replace_setup_program(b, program, 0755);
       },
       enoexec,
       p.machine == "x86-64" ? built_for("AArch64", "x86-64")
                             : built_for("x86-64", "AArch64")},
      {"object file",
       [&p](auto &b) { replace_setup_program(b, patched(p, 16, 1), 0755); },
       enoexec, "@.Setup/ql_setup is an object file, not a linked executable"},
      {"core dump",
       [&p](auto &b) { replace_setup_program(b, patched(p, 16, 4), 0755); },
       enoexec, "@.Setup/ql_setup is a core dump, not an executable"},
      {"truncated",
       [&p](auto &b) {
         replace_setup_program(b, p.launcher.substr(0, 40), 0755);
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
       [&p](auto &b) {
         replace_setup_program(b, p.launcher.substr(0, 17), 0755);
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
       [&p](auto &b) {
         std::string program = p.dynamic_program;
         program.replace(program.find(p.loader), p.loader.size(),
                         padded("/lib/ld\nsecond line", p.loader.size()));
         replace_setup_program(b, program, 0755);
       },
       enoent,
       "@.Setup/ql_setup needs the loader /lib/ld\\x0asecond line, which is "
       "not on this system"},
      {"a loader read from the file's header",
       [&p](auto &b) {
         std::string program = p.dynamic_program;
         const size_t interp = program.find(p.loader);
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
}

} // namespace failed_hand_over
