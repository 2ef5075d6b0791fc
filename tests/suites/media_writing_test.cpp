// The media the tool writes: the bundle kept exactly as it is in the image
// and the tarball, what Windows readers see of its names, media that hand
// over for a user other than the packager, and the same bytes from the same
// bundle.

#include "media_fixtures.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using harness::Outcome;
using harness::Start;
using namespace expectations;
using namespace media_fixtures;
namespace fs = std::filesystem;

TEST(Iso, KeepsNamesModesLinksAndTheLabel) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = scratch.path() + "/demo";
  make_demo_bundle(bundle);
  fs::create_directory(bundle + "/payload");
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
    const size_t at = listed.out.find(name + "\n");
    ASSERT_NE(at, std::string::npos) << name << " not in\n" << listed.out;
    const size_t line = listed.out.rfind('\n', at) + 1;
    EXPECT_EQ(listed.out.substr(line, start.size()), start) << name;
    EXPECT_NE(listed.out.substr(line, at - line).find(" Nov 14  2023 "),
              std::string::npos)
        << name << ": not dated by SOURCE_DATE_EPOCH";
  }
}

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
  expect_made(
      make_media({"-o", scratch.path(), "-n", "product 1.0", "-A", bundle}));
  unpack(scratch.path() + "/product 1.0.tar.gz", scratch.path() + "/unpacked");
  // What the tool adds to every medium, checked on its own.
  EXPECT_TRUE(
      fs::remove(scratch.path() + "/unpacked/product 1.0/START-HERE.txt"));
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
         fs::create_symlink("../payload/setup", b + "/" + program_name);
       },
       nullptr},
      {"the launcher a link to the release file beside it, UTF-8 names",
       [](auto &b) {
         fs::rename(b + "/install.run", b + "/install.run-1.2.0-x86_64-linux");
         fs::create_symlink("install.run-1.2.0-x86_64-linux",
                            b + "/install.run");
         harness::write_file(AT_FDCWD, b + "/Lisez-moi ¡ü.txt", "", 0644);
       },
       nullptr},
      {"made with umask 022 from a bundle whose files were 0755 and 0644",
       [](auto &b) { chmod((b + "/" + entry_name).c_str(), 0444); }, nullptr},
  };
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
    const FuseMount mount(scratch.path() + "/product.iso",
                          scratch.path() + "/cdrom");
    ASSERT_TRUE(mount.mounted());
    check(scratch.path() + "/cdrom/");
  }
}

// Neither the tree's file times nor the umask of whoever makes the media
// change a byte of them: a disc made under umask 027 must not lock other
// users out of what the tool adds.
TEST(Media, TheSameTreeGivesTheSameBytesWhateverItsFileTimesAndTheUmask) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = scratch.path() + "/bundle";
  make_demo_bundle(bundle);
  expect_made(make_media({"-o", scratch.path() + "/first", bundle}));
  // Later and earlier than SOURCE_DATE_EPOCH: neither may matter.
  for (const auto &[file, time] :
       std::vector<std::pair<std::string, time_t>>{{"install.run", 1800000000},
                                                   {".Setup", 1000000000},
                                                   {program_name, 1000000000},
                                                   {"", 900000000}}) {
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (bundle + "/" + file).c_str(), times, 0), 0);
  }
  expect_made(make_media({"-o", scratch.path() + "/second", bundle}));
  const mode_t caller_umask = umask(027);
  expect_made(make_media({"-o", scratch.path() + "/third", bundle}));
  umask(caller_umask);
  for (const std::string &file :
       {media_name("bundle") + ".iso", media_name("bundle") + ".tar.gz"}) {
    const std::string first =
        harness::read_file(scratch.path() + "/first/" + file);
    EXPECT_FALSE(first.empty()) << file;
    EXPECT_TRUE(first == harness::read_file(scratch.path() + "/second/" + file))
        << file << " differs with other file times";
    EXPECT_TRUE(first == harness::read_file(scratch.path() + "/third/" + file))
        << file << " differs under umask 027";
  }
}

// The image's paths, one a line, as a reader of its Joliet names, which
// Windows reads, or of its Rock Ridge names, which Linux reads, lists them.
std::string names_in_image(const std::string &image, bool joliet) {
  const Outcome listed =
      run_tool("xorriso",
               {"xorriso", "-read_fs", joliet ? "norock" : "any", "-joliet",
                joliet ? "on" : "off", "-indev", image, "-find", "/"},
               "", {system_path, "LC_ALL=C.UTF-8"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  return listed.out;
}

// Joliet holds names of up to 103 UTF-16 units, a character outside the
// Basic Multilingual Plane taking two, read as the UTF-8 they are: each
// name that fits is whole there, each longer one named in a warning, and
// Rock Ridge keeps every name whole.
TEST(Iso, GivesWindowsEveryNameThatJolietHoldsAndWarnsOfTheRest) {
  REQUIRE_MEDIA_TOOLS();
  const std::string emoji = "\xf0\x9f\x98\x80"; // U+1F600: two units
  struct Case {
    std::string name;
    int units; // 0 where it fits
    bool directory = false;
  };
  const Case cases[] = {
      {"Donn\xc3\xa9"
       "es du jeu",
       0},
      {std::string(70, 'l'), 0}, // more than plain Joliet's 64
      {std::string(103, 'm'), 0},
      {std::string(101, 'a') + emoji, 0},
      {std::string(104, 'n'), 104},
      {std::string(102, 'b') + emoji, 104},
      {"\xc3\xa9" + std::string(120, 'd'), 121, true},
  };
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  fs::create_directory(bundle + "/payload");
  for (const Case &c : cases) {
    const std::string path = bundle + "/payload/" + c.name;
    if (c.directory) {
      fs::create_directory(path);
      harness::write_file(AT_FDCWD, path + "/inside", "", 0644);
    } else {
      harness::write_file(AT_FDCWD, path, "", 0644);
    }
  }
  const Outcome made = make_media({"-o", scratch.path(), "-A", bundle});
  expect_made(made);
  const std::string image =
      scratch.path() + "/" + media_name("bundle") + ".iso";
  const std::string joliet = names_in_image(image, true);
  const std::string rock_ridge = names_in_image(image, false);
  for (const Case &c : cases) {
    SCOPED_TRACE(shown(c.name));
    const std::string listed = "'/payload/" + c.name + "'\n";
    EXPECT_NE(rock_ridge.find(listed), std::string::npos) << rock_ridge;
    const std::string warning =
        std::string(tool_name) + ": warning: " + bundle + "/payload/" + c.name +
        ": a name of " + std::to_string(c.units) +
        " UTF-16 units, cut to 103 in the ISO's Joliet names, which Windows "
        "reads (Rock Ridge, which Linux reads, keeps it whole): shorten it to "
        "103\n";
    if (c.units == 0) {
      EXPECT_NE(joliet.find(listed), std::string::npos) << joliet;
      EXPECT_EQ(made.err.find(c.name + ":"), std::string::npos) << made.err;
    } else {
      EXPECT_EQ(joliet.find(listed), std::string::npos) << joliet;
      EXPECT_NE(made.err.find(warning), std::string::npos) << made.err;
    }
  }
}

// A file of 4 GiB or more, which the image holds in several extents, gets
// a note, as some ISO readers misread it; one a byte shorter does not. The
// notes come before anything is written, so a stand-in xorriso that fails
// at once spares writing the gigabytes.
TEST(Iso, NotesFilesOf4GiBAndMore) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  fs::create_directory(bundle + "/payload");
  for (const auto &[name, size] : std::vector<std::pair<std::string, off_t>>{
           {"just-under", (off_t{4} << 30) - 1},
           {"4 GiB", off_t{4} << 30},
           {"more", (off_t{5} << 30) + 1}}) {
    const std::string path = bundle + "/payload/" + name;
    const int file = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, size), 0); // sparse: nothing written
    close(file);
  }
  const std::string bin = scratch.path() + "/bin";
  fs::create_directory(bin);
  harness::write_file(AT_FDCWD, bin + "/xorriso", "#!/bin/sh\nexit 1\n", 0755);
  const Outcome outcome =
      make_media({"-o", scratch.path() + "/out", bundle},
                 {"PATH=" + bin + ":/usr/local/bin:/usr/bin:/bin"});
  EXPECT_EQ(outcome.exit_status, 1);
  for (const std::string large : {"4 GiB", "more"}) {
    EXPECT_NE(outcome.err.find(std::string(tool_name) + ": note: " + bundle +
                               "/payload/" + large +
                               ": 4 GiB or more, which the ISO holds in "
                               "several extents and some ISO readers misread "
                               "(the tarball holds it as it is)\n"),
              std::string::npos)
        << outcome.err;
  }
  EXPECT_EQ(outcome.err.find("just-under"), std::string::npos) << outcome.err;
}

// The writers' arguments are lists, whatever the paths in them hold: with
// a scratch directory whose name holds a space and a newline, both media
// are written, autorun.sh in each, and the scratch directory is emptied.
TEST(Media, WritesWhateverTheScratchDirectoryIsNamed) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  const std::string temporary = scratch.path() + "/scratch dir\nline 2";
  fs::create_directory(temporary);
  const std::string out = scratch.path() + "/out";
  expect_made(make_media({"-o", out, "-n", "product", bundle},
                         {system_path, "TMPDIR=" + temporary}));
  EXPECT_NE(names_in_image(out + "/product.iso", false).find("'/autorun.sh'\n"),
            std::string::npos);
  unpack(out + "/product.tar.gz", scratch.path() + "/unpacked");
  EXPECT_TRUE(fs::exists(scratch.path() + "/unpacked/product/autorun.sh"));
  EXPECT_TRUE(fs::is_empty(temporary));
}

// A bundle that installs with the kit's ql_setup gets .Setup/manifest on
// both media, wherever .Setup leads, in place of one of the bundle's own:
// every regular file of the payload as sha256sum prints it at the top,
// names sorted and escaped as sha256sum escapes them, links left out; so
// that sha256sum -c checks the tarball unpacked and the image extracted.
// The bundle itself is left as it is, and a bundle without the kit's keys
// gets no manifest.
TEST(Media, WritesTheManifestOfThePayloadOnBothMedia) {
  REQUIRE_MEDIA_TOOLS();
  REQUIRE_TOOL(sha256sum, "sha256sum");
  const std::pair<std::string, std::string> shapes[] = {
      {".Setup", ".Setup/manifest"}, {"setup-files", "setup-files/manifest"}};
  for (const auto &[setup_directory, manifest] : shapes) {
    SCOPED_TRACE(setup_directory);
    OpenScratch scratch;
    const std::string bundle = make_kit_bundle(scratch);
    if (setup_directory != ".Setup") {
      fs::rename(bundle + "/.Setup", bundle + "/" + setup_directory);
      fs::create_symlink(setup_directory, bundle + "/.Setup");
    }
    // The longest id and version the keys hold.
    set_entry_key(bundle, "X-Setup-Id", "org." + std::string(96, 'F'));
    set_entry_key(bundle, "X-Setup-Version",
                  "2.0~rc1+b2_!\"#$%&'()*,-:;<=>?@[]^`{|}" +
                      std::string(27, '9'));
    const std::string payload = bundle + "/payload";
    harness::write_file(AT_FDCWD, payload + "/a b.txt", "blank\n", 0644);
    harness::write_file(AT_FDCWD, payload + "/back\\slash.dat", "\\\n", 0644);
    fs::create_directory(payload + "/sub");
    harness::write_file(AT_FDCWD, payload + "/sub/deep.dat", "deep\n", 0644);
    fs::create_hard_link(payload + "/sub/deep.dat", payload + "/hard link");
    fs::create_symlink("bin/frob", payload + "/link");
    const std::string stale = "0000  payload/gone\n";
    harness::write_file(AT_FDCWD, bundle + "/" + manifest, stale, 0644);
    const std::vector<std::string> files = {
        "payload/a b.txt",   "payload/back\\slash.dat", "payload/bin/frob",
        "payload/hard link", "payload/icons/frob.svg",  "payload/sub/deep.dat"};
    std::vector<std::string> summing = {"sha256sum", "--"};
    summing.insert(summing.end(), files.begin(), files.end());
    const Outcome expected = run_tool("sha256sum", summing, bundle);
    ASSERT_EQ(expected.exit_status, 0) << expected.err;
    EXPECT_NE(expected.out.find("\n\\"), std::string::npos)
        << "sha256sum escapes the backslash's line:\n"
        << expected.out;

    expect_made(make_media({"-o", scratch.path(), "-n", "product", bundle}));
    EXPECT_EQ(harness::read_file(bundle + "/" + manifest), stale)
        << "the bundle is not written to";
    // One manifest member, the tool's: unpacking would hide a second.
    const Outcome members =
        run_tool("tar", {"tar", "-tzf", scratch.path() + "/product.tar.gz"});
    ASSERT_EQ(members.exit_status, 0) << members.err;
    EXPECT_EQ(members.out.find("/manifest\n"), members.out.rfind("/manifest\n"))
        << members.out;
    unpack(scratch.path() + "/product.tar.gz", scratch.path() + "/unpacked");
    const std::string extracted = scratch.path() + "/extracted";
    const Outcome extracting =
        run_tool("xorriso",
                 {"xorriso", "-osirrox", "on", "-indev",
                  scratch.path() + "/product.iso", "-extract", "/", extracted});
    ASSERT_EQ(extracting.exit_status, 0) << extracting.err;
    for (const std::string &top :
         {scratch.path() + "/unpacked/product", extracted}) {
      SCOPED_TRACE(top);
      EXPECT_EQ(harness::read_file(top + "/" + manifest), expected.out);
      const Outcome checked = run_tool(
          "sha256sum", {"sha256sum", "-c", "--strict", ".Setup/manifest"}, top);
      EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
      EXPECT_NE(checked.out.find("payload/back\\slash.dat: OK\n"),
                std::string::npos)
          << checked.out;
    }
  }
  // Without the kit's keys, no manifest.
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  expect_made(make_media({"-o", scratch.path(), "-n", "product", bundle}));
  unpack(scratch.path() + "/product.tar.gz", scratch.path() + "/unpacked");
  EXPECT_FALSE(
      fs::exists(scratch.path() + "/unpacked/product/.Setup/manifest"));
  EXPECT_EQ(
      names_in_image(scratch.path() + "/product.iso", false).find("manifest"),
      std::string::npos);
}

// Every medium says at its top, in START-HERE.txt, how to start the
// installer and what to do where a double-click does nothing: let the file
// manager run it, or type a line in a terminal; with the tool's autorun.sh
// that line is sh autorun.sh, which needs no execute mode. On both media,
// readable by all; a bundle's own is kept.
TEST(Media, SaysOnEveryMediumHowToStartTheInstaller) {
  REQUIRE_MEDIA_TOOLS();
  const std::string allow = "tick \"Allow executing file as program\"";
  struct Case {
    std::string label;
    std::vector<std::string> options;
    std::string own;                  // the bundle's START-HERE.txt, or ""
    std::vector<std::string> words;   // in the medium's START-HERE.txt
    std::vector<std::string> missing; // not in it
  };
  const Case cases[] = {
      {"with autorun.sh",
       {},
       "",
       {"Double-click install.run in this folder", allow,
        "\n       sh autorun.sh\n", "needs no permission to run"},
       {"./install.run"}},
      {"without autorun.sh",
       {"-A"},
       "",
       {"Double-click install.run in this folder", allow,
        "\n       ./install.run\n"},
       {"autorun.sh"}},
      {"the bundle's own",
       {},
       "Run install.run.\n",
       {"Run install.run.\n"},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    OpenScratch scratch;
    const std::string bundle = make_test_bundle(scratch);
    if (!c.own.empty()) {
      harness::write_file(AT_FDCWD, bundle + "/START-HERE.txt", c.own, 0644);
    }
    std::vector<std::string> arguments = {"-o", scratch.path(), "-n",
                                          "product"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(bundle);
    expect_made(make_media(arguments));
    unpack(scratch.path() + "/product.tar.gz", scratch.path() + "/unpacked");
    const std::string unpacked = scratch.path() + "/unpacked/product/";
    const std::string from_image = scratch.path() + "/from-image";
    const Outcome extracted =
        run_tool("xorriso", {"xorriso", "-osirrox", "on", "-indev",
                             scratch.path() + "/product.iso", "-extract",
                             "/START-HERE.txt", from_image});
    ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
    for (const std::string &medium :
         {unpacked + "START-HERE.txt", from_image}) {
      SCOPED_TRACE(medium);
      struct stat info {};
      ASSERT_EQ(stat(medium.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0644U);
      const std::string text = harness::read_file(medium);
      for (const std::string &words : c.words) {
        EXPECT_NE(text.find(words), std::string::npos) << text;
      }
      for (const std::string &words : c.missing) {
        EXPECT_EQ(text.find(words), std::string::npos) << text;
      }
    }
  }
}

} // namespace
