// The setup program as the launcher starts it, a real process on a scratch
// bundle and home: the install and the removal, every way a disc or a disk
// can fail it, a signal and a Cancel while it copies, and its questions in
// real windows. After every failure nothing has changed: each test
// compares the trees with a snapshot taken before.

#include "harness.h"
#include "setup_fixtures.h"
#include "x_server.h"

#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/syscall.h>

namespace {

using harness::Outcome;
using harness::Start;
using namespace setup_fixtures;

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The tree as the payload holds it, which the install folder must hold
// exactly, beside the setup program's own folder.
Snapshot installed_payload(const Home &home) {
  return without(snapshot(home.install()), ".ql_setup");
}

// Nothing but the log (and its folders) written below the state folder.
void expect_only_the_log(const Home &home) {
  const Snapshot state = snapshot(home.state);
  for (const auto &[path, what] : state) {
    EXPECT_TRUE(path == product_id ||
                path == std::string(product_id) + "/setup.log")
        << path << ": " << what;
  }
}

TEST(Install, UnattendedPutsThePayloadTheMenuEntryAndTheIconInPlace) {
  REQUIRE_TOOL(validate, "desktop-file-validate");
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc");
  const Home home(scratch.path() + "/home");
  const Snapshot medium = snapshot(bundle.top);

  const Outcome outcome = harness::run(bundle.start(home));
  ASSERT_TRUE(ended_with(outcome, status_done));
  EXPECT_TRUE(contains(outcome.out, "Install Demo 1.0?")) << outcome.out;
  EXPECT_TRUE(contains(outcome.out, "Copied 100% (")) << outcome.out;
  EXPECT_TRUE(contains(outcome.out, words::installed)) << outcome.out;

  EXPECT_EQ(installed_payload(home), snapshot(bundle.payload))
      << listing(snapshot(home.install()));
  EXPECT_EQ(harness::read_file(home.installed_program()),
            harness::read_file(setup_program()));
  EXPECT_TRUE(contains(harness::read_file(home.install() + "/.ql_setup/record"),
                       "\nversion 1.0\n"));
  // The data folder holds the install, its menu entry, its icon and the
  // caches of both, nothing beside them.
  const Snapshot data = snapshot(home.data);
  for (const auto &[path, what] : data) {
    EXPECT_TRUE(path.rfind(std::string(product_id), 0) == 0 ||
                path.rfind("applications", 0) == 0 ||
                path.rfind("icons", 0) == 0)
        << path;
  }
  EXPECT_EQ(data.count("icons/hicolor/48x48/apps/org.example.Demo.png"), 1U)
      << listing(data);
  EXPECT_EQ(snapshot(bundle.top), medium) << "the medium was written to";

  // The menu entry: valid, every program by its absolute name.
  const std::string entry = harness::read_file(home.menu_entry());
  Start check;
  check.program = validate;
  check.argv = {"desktop-file-validate", home.menu_entry()};
  const Outcome validated = harness::run(check);
  EXPECT_EQ(validated.exit_status, 0) << validated.out << validated.err;
  EXPECT_EQ(validated.out, "") << validated.out;
  const std::string exec = "\nExec=" + home.install() + "/bin/demo %U\n";
  EXPECT_TRUE(contains(entry, exec)) << entry;
  EXPECT_TRUE(
      contains(entry, "\nExec=" + home.installed_program() + " --remove\n"))
      << entry;

  // The installed program runs.
  Start demo;
  demo.program = home.install() + "/bin/demo";
  demo.argv = {"demo"};
  demo.env = {"PATH=/usr/bin:/bin"};
  const Outcome ran = harness::run(demo);
  EXPECT_EQ(ran.exit_status, 0) << ran.err;
  EXPECT_EQ(ran.out, "demo ran\n");

  const std::string log = harness::read_file(home.log());
  EXPECT_TRUE(contains(log, "install org.example.Demo 1.0 from " + bundle.top))
      << log;
  EXPECT_TRUE(contains(log, "done: " + words::installed)) << log;
}

TEST(Install, WritesNothingWhenDeclinedOrWhenNobodyCanBeAsked) {
  struct Case {
    std::string label;
    std::string answer; // QL_SETUP_ANSWER, or none
    int status;
    std::string words;
  };
  const Case cases[] = {
      {"declined", "no", status_declined, "Nothing was installed."},
      // No terminal, no display, no answer: started from a session of its
      // own with nothing on its standard descriptors.
      {"nobody to ask", "", status_nobody_asked, words::nobody_asked},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch scratch;
    const Bundle bundle(scratch.path() + "/disc");
    const Home home(scratch.path() + "/home");
    const Outcome outcome = harness::run(bundle.start(home, c.answer));
    EXPECT_TRUE(ended_with(outcome, c.status));
    EXPECT_TRUE(contains(outcome.out, c.words)) << outcome.out;
    EXPECT_FALSE(contains(outcome.out, "Copied")) << outcome.out;
    EXPECT_EQ(snapshot(home.data), Snapshot{}) << listing(snapshot(home.data));
    expect_only_the_log(home);
  }
}

// A disc that does not hold what its list says, or an entry that is not a
// bundle's, is refused before anything is written: every file is named.
TEST(Install, RefusesADamagedDiscAndNamesTheFile) {
  struct Case {
    std::string label;
    std::function<void(const Bundle &)> damage;
    std::string words;
    std::string details;
  };
  const auto replace_line = [](const Bundle &bundle, const std::string &name,
                               const std::string &line) {
    std::istringstream lines(bundle.manifest_text());
    std::string text;
    for (std::string each; std::getline(lines, each);) {
      text += (contains(each, "  payload/" + name) ? line : each) + "\n";
    }
    bundle.set_manifest(text);
  };
  const std::string some_digest(64, 'a');
  const Case cases[] = {
      {"a byte flipped in a file",
       [](const Bundle &b) {
         write_text(b.payload + "/share/data.txt", "the product's dats\n");
       },
       words::damaged,
       "payload/share/data.txt: its bytes differ from the disc's list"},
      {"a file missing",
       [](const Bundle &b) {
         ASSERT_EQ(unlink((b.payload + "/share/data.txt").c_str()), 0);
       },
       words::damaged,
       "a file the disc's list names is missing: share/data.txt"},
      {"a file the list does not name",
       [](const Bundle &b) { write_text(b.payload + "/share/extra", "x"); },
       words::damaged,
       "the payload holds a file the disc's list does not name: share/extra"},
      {"a link out of the payload",
       [](const Bundle &b) {
         ASSERT_EQ(
             symlink("../../../outside", (b.payload + "/bin/out").c_str()), 0);
       },
       words::damaged, "a payload link leads out of the payload: bin/out"},
      {"an absolute link",
       [](const Bundle &b) {
         ASSERT_EQ(symlink("/etc/passwd", (b.payload + "/bin/abs").c_str()), 0);
       },
       words::damaged, "a payload link leads out of the payload: bin/abs"},
      {"a name with ..",
       [&](const Bundle &b) {
         replace_line(b, "share/data.txt",
                      some_digest + "  payload/share/../data.txt");
       },
       words::damaged,
       "the disc's list names a file that would leave its folder: "
       "payload/share/../data.txt"},
      {"a name outside the payload",
       [&](const Bundle &b) {
         replace_line(b, "share/data.txt", some_digest + "  other/data.txt");
       },
       words::damaged,
       "the disc's list names a file outside the payload: other/data.txt"},
      {"a malformed line",
       [&](const Bundle &b) {
         replace_line(b, "share/data.txt", "share/data.txt is fine");
       },
       words::damaged,
       "a line of the disc's list holds no SHA-256: share/data.txt is fine"},
      {"a truncated list",
       [](const Bundle &b) {
         const std::string text = b.manifest_text();
         b.set_manifest(text.substr(0, text.size() - 10));
       },
       words::damaged, "the disc's list of files ends in mid-line: "},
      {"no list",
       [](const Bundle &b) { ASSERT_EQ(unlink(b.manifest.c_str()), 0); },
       words::damaged, "the disc's list of files cannot be read: "},
      {"an entry without X-Setup-Id",
       [](const Bundle &b) {
         std::string text = entry_text();
         text.erase(text.find("X-Setup-Id="),
                    strlen("X-Setup-Id=org.example.Demo\n"));
         write_text(b.entry, text);
       },
       words::not_made_right, "X-Setup-Id: a key missing"},
      {"an Exec leaving the payload",
       [](const Bundle &b) {
         std::string text = entry_text();
         text.replace(text.find("Exec=bin/demo"), strlen("Exec=bin/demo"),
                      "Exec=../bin/demo");
         write_text(b.entry, text);
       },
       words::not_made_right, "line 4, Exec: a \".\" or \"..\" component"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch scratch;
    const Bundle bundle(scratch.path() + "/disc");
    const Home home(scratch.path() + "/home");
    c.damage(bundle);
    const Outcome outcome = harness::run(bundle.start(home));
    EXPECT_TRUE(ended_with(outcome, status_failed));
    EXPECT_TRUE(contains(outcome.out, c.words + "\n\nDetails for the disc's "
                                                "maker:\n"))
        << outcome.out;
    EXPECT_TRUE(contains(outcome.out, c.details)) << outcome.out;
    EXPECT_EQ(snapshot(home.data), Snapshot{}) << listing(snapshot(home.data));
    expect_only_the_log(home);
  }
}

// The walk matches names alone; the digests are checked in the one read
// that copies. A list whose digest is wrong fails the copy, which goes,
// and leaves the earlier install as it was.
TEST(Install, AFileDifferingFromTheListFailsTheCopyAndKeepsTheEarlierInstall) {
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc");
  const Home home(scratch.path() + "/home");
  ASSERT_TRUE(ended_with(harness::run(bundle.start(home)), status_done));
  const Snapshot earlier = snapshot(home.data);

  write_text(bundle.entry, entry_text("2.0"));
  std::string manifest = bundle.manifest_text();
  const size_t line = manifest.find("  payload/share/data.txt");
  ASSERT_NE(line, std::string::npos);
  const size_t digit = line - 64;
  manifest[digit] = manifest[digit] == '0' ? '1' : '0';
  bundle.set_manifest(manifest);

  const Outcome outcome = harness::run(bundle.start(home));
  EXPECT_TRUE(ended_with(outcome, status_failed));
  EXPECT_TRUE(contains(outcome.out, "Replace it with version 2.0?"))
      << outcome.out;
  EXPECT_TRUE(contains(outcome.out, words::damaged)) << outcome.out;
  EXPECT_TRUE(contains(outcome.out, "payload/share/data.txt: its bytes differ "
                                    "from the disc's list (SHA-256)"))
      << outcome.out;
  EXPECT_EQ(snapshot(home.data), earlier) << listing(snapshot(home.data));
}

// A read the medium fails: only the copy's reads, a piece of 256 KiB each,
// get EIO, so the list and the walk go through.
TEST(Install, AReadErrorWhileCopyingEndsWithTheDamagedDiscWords) {
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc");
  const Home home(scratch.path() + "/home");
  Start start = bundle.start(home);
  start.faults = {
      {SYS_read, SYS_read, EIO, -1, harness::Refusal::error, 256 * 1024}};
  const Outcome outcome = harness::run(start);
  EXPECT_TRUE(ended_with(outcome, status_failed));
  EXPECT_TRUE(contains(outcome.out, "Copying the files of Demo"))
      << outcome.out;
  EXPECT_TRUE(contains(outcome.out, words::damaged)) << outcome.out;
  const std::string first = copy_order(bundle.payload).at(0);
  EXPECT_TRUE(
      contains(outcome.out, "payload/" + first + ": Input/output error"))
      << outcome.out;
  EXPECT_EQ(snapshot(home.data), Snapshot{}) << listing(snapshot(home.data));
}

// Skips the test where the kernel gives the test no mount namespace.
#define REQUIRE_OWN_MOUNTS()                                                   \
  if (!own_mount_namespace()) {                                                \
    GTEST_SKIP() << "a mount namespace of the test's own needs root: "         \
                 << strerror(errno);                                           \
  }

// The copy held at the open of one payload file, with the files before it
// copied: the test acts, then lets it go on.
struct HeldCopy {
  std::string held_file; // below the payload
  std::string after;     // the file the copy takes next, or ""
};

// Where to hold the copy of the bundle's files: at the last file (at_last),
// or at the last that has another after it. Never at the icon, which is
// opened before the copy too, for its size.
HeldCopy hold_point(const Bundle &bundle, bool at_last) {
  const std::vector<std::string> order = copy_order(bundle.payload);
  HeldCopy held;
  for (size_t i = order.size(); i-- > 0;) {
    if (order[i] != "icon.png" && (at_last || i + 1 < order.size())) {
      held.held_file = order[i];
      held.after = i + 1 < order.size() ? order[i + 1] : "";
      break;
    }
  }
  return held;
}

TEST(Install, TheMediumTakenOutWhileCopyingEndsWithItsWords) {
  REQUIRE_OWN_MOUNTS();
  harness::Scratch scratch;
  const std::string disc = scratch.path() + "/disc";
  make_folder(disc);
  Tmpfs medium(disc, "size=64m,mode=0755");
  ASSERT_TRUE(medium.mounted()) << strerror(errno);
  const Bundle bundle(disc, size_t{2} << 20);
  const Home home(scratch.path() + "/home");
  const HeldCopy held = hold_point(bundle, false);
  Lease lease(bundle.payload + "/" + held.held_file);
  ASSERT_TRUE(lease.held()) << strerror(errno);

  Running setup(bundle.start(home));
  ASSERT_TRUE(eventually([&] { return lease.wanted(); }))
      << "the copy never opened " << held.held_file;
  medium.detach();
  lease.release();
  const Outcome outcome = setup.wait();
  EXPECT_TRUE(ended_with(outcome, status_failed));
  EXPECT_TRUE(contains(outcome.out, words::medium_gone)) << outcome.out;
  EXPECT_TRUE(contains(outcome.out,
                       "payload/" + held.after + ": No such file or directory"))
      << outcome.out;
  EXPECT_EQ(snapshot(home.data), Snapshot{}) << listing(snapshot(home.data));
}

TEST(Install, RefusesAPayloadLargerThanTheFreeSpaceBeforeWriting) {
  REQUIRE_OWN_MOUNTS();
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc", size_t{6} << 20);
  const Home home(scratch.path() + "/home");
  Tmpfs disk(home.data, "size=4m,mode=0755");
  ASSERT_TRUE(disk.mounted()) << strerror(errno);
  const Outcome outcome = harness::run(bundle.start(home));
  EXPECT_TRUE(ended_with(outcome, status_failed));
  // 6 MiB of files, their blocks and the margin, against 4 MiB.
  EXPECT_TRUE(std::regex_search(
      outcome.out, std::regex("^Demo needs [0-9.]+ MB, 4.1 MB free in your "
                              "home folder. Free some space and start the "
                              "installer again.\n")))
      << outcome.out;
  EXPECT_FALSE(contains(outcome.out, "Answered")) << outcome.out;
  EXPECT_EQ(snapshot(home.data), Snapshot{}) << listing(snapshot(home.data));
}

// Fills the file system of path to its last byte.
void fill(const std::string &path) {
  const harness::Fd fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_GE(fd.get(), 0) << strerror(errno);
  const std::string chunk(65536, 'f');
  for (size_t size = chunk.size(); size > 0;) {
    if (write(fd.get(), chunk.data(), size) < 0) {
      ASSERT_EQ(errno, ENOSPC) << strerror(errno);
      size /= 2;
    }
  }
}

// A disk that fills after the check for space: its blocks taken while the
// copy is held, or its inodes fewer than the payload's items.
TEST(Install, ADiskThatFillsWhileCopyingEndsWithItsWordsAndLeavesNothing) {
  REQUIRE_OWN_MOUNTS();
  struct Case {
    std::string label;
    std::string options;
    bool fill_while_held;
  };
  const Case cases[] = {
      {"blocks", "size=16m,mode=0755", true},
      {"inodes", "size=16m,nr_inodes=6,mode=0755", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch scratch;
    const Bundle bundle(scratch.path() + "/disc", size_t{1} << 20);
    const Home home(scratch.path() + "/home");
    Tmpfs disk(home.data, c.options);
    ASSERT_TRUE(disk.mounted()) << strerror(errno);
    const HeldCopy held = hold_point(bundle, true);
    std::unique_ptr<Lease> lease;
    if (c.fill_while_held) {
      lease = std::make_unique<Lease>(bundle.payload + "/" + held.held_file);
      ASSERT_TRUE(lease->held()) << strerror(errno);
    }
    Running setup(bundle.start(home));
    if (lease) {
      ASSERT_TRUE(eventually([&] { return lease->wanted(); }));
      fill(home.data + "/filler");
      lease->release();
    }
    const Outcome outcome = setup.wait();
    EXPECT_TRUE(ended_with(outcome, status_failed));
    EXPECT_TRUE(contains(outcome.out, words::disk_full)) << outcome.out;
    EXPECT_TRUE(contains(outcome.out, "No space left on device"))
        << outcome.out;
    unlink((home.data + "/filler").c_str());
    EXPECT_EQ(snapshot(home.data), Snapshot{}) << listing(snapshot(home.data));
  }
}

// SIGTERM arrives while the copy is held at its last file, with the files
// before it copied; the program holds it until the next piece, stops and
// takes its partial copy away.
TEST(Install, SigtermWhileCopyingStopsAndLeavesNothing) {
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc", size_t{64} << 20);
  const Home home(scratch.path() + "/home");
  const HeldCopy held = hold_point(bundle, true);
  Lease lease(bundle.payload + "/" + held.held_file);
  ASSERT_TRUE(lease.held()) << strerror(errno);
  Running setup(bundle.start(home));
  ASSERT_TRUE(eventually([&] { return lease.wanted(); }));
  struct stat info {};
  EXPECT_EQ(lstat((home.data + "/.org.example.Demo.new").c_str(), &info), 0)
      << "the copy under way";
  ASSERT_EQ(kill(setup.pid(), SIGTERM), 0);
  lease.release();
  const Outcome outcome = setup.wait();
  EXPECT_TRUE(ended_with(outcome, status_failed));
  EXPECT_TRUE(contains(outcome.out, "Copied 0% (0 bytes of 67 MB)\n"))
      << outcome.out;
  EXPECT_FALSE(contains(outcome.out, "Copied 100%")) << outcome.out;
  EXPECT_TRUE(contains(outcome.out, words::stopped)) << outcome.out;
  EXPECT_TRUE(contains(outcome.out, "payload/" + held.held_file + ": stopped"))
      << outcome.out;
  EXPECT_EQ(snapshot(home.data), Snapshot{}) << listing(snapshot(home.data));
}

TEST(Install, ASecondInstallRepairsOrReplacesWithExactlyTheNewPayload) {
  struct Case {
    std::string label;
    std::string version;
    std::string question;
  };
  const Case cases[] = {
      {"same version", "1.0",
       "Demo 1.0 is installed already. Install it again, to repair it?"},
      {"another version", "2.0",
       "Demo 1.0 is installed. Replace it with version 2.0?"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch scratch;
    const Bundle bundle(scratch.path() + "/disc");
    const Home home(scratch.path() + "/home");
    ASSERT_TRUE(ended_with(harness::run(bundle.start(home)), status_done));
    // The next version drops a file and a folder, changes one, adds one.
    write_text(bundle.entry, entry_text(c.version));
    ASSERT_EQ(unlink((bundle.payload + "/share/data.txt").c_str()), 0);
    ASSERT_EQ(rmdir((bundle.payload + "/share/empty").c_str()), 0);
    write_text(bundle.payload + "/bin/demo", "#!/bin/sh\necho new\n", 0755);
    write_text(bundle.payload + "/share/added.txt", "added\n");
    bundle.make_manifest();
    // And the person changed a file of the install.
    write_text(home.install() + "/icon.png", "changed");

    const Outcome outcome = harness::run(bundle.start(home));
    EXPECT_TRUE(ended_with(outcome, status_done));
    EXPECT_TRUE(contains(outcome.out, c.question)) << outcome.out;
    EXPECT_EQ(installed_payload(home), snapshot(bundle.payload))
        << listing(snapshot(home.install()));
    EXPECT_TRUE(
        contains(harness::read_file(home.install() + "/.ql_setup/record"),
                 "\nversion " + c.version + "\n"));
    // One install, nothing beside it.
    for (const auto &[path, what] : snapshot(home.data)) {
      EXPECT_FALSE(contains(path, ".new") || contains(path, ".old")) << path;
    }
  }
}

// What the data folder holds after an install and its removal: the
// folders the menu entry and the icon went into, and the menus' cache.
const Snapshot left_by_removal = {
    {"applications", "folder 0755"},
    {"icons", "folder 0755"},
    {"icons/hicolor", "folder 0755"},
    {"icons/hicolor/48x48", "folder 0755"},
    {"icons/hicolor/48x48/apps", "folder 0755"},
};

// That, with the menus' cache where the tool that makes it is installed.
void expect_left_by_removal(const Home &home) {
  Snapshot left = snapshot(home.data);
  const bool cache = left.erase("applications/mimeinfo.cache") == 1;
  EXPECT_EQ(cache, access("/usr/bin/update-desktop-database", X_OK) == 0);
  EXPECT_EQ(left, left_by_removal) << listing(snapshot(home.data));
}

TEST(Remove, AsksThenTakesAwayWhatTheInstallMade) {
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc");
  const Home home(scratch.path() + "/home");
  ASSERT_TRUE(ended_with(harness::run(bundle.start(home)), status_done));
  // The product's own file, which the removal asks about.
  write_text(home.install() + "/share/settings", "made by the product");
  const Snapshot installed = snapshot(home.data);

  const Outcome declined = harness::run(removal(home, "no"));
  EXPECT_TRUE(ended_with(declined, status_declined));
  EXPECT_TRUE(contains(declined.out, "Remove Demo 1.0 from this computer?"))
      << declined.out;
  EXPECT_TRUE(contains(declined.out, "Nothing was removed.")) << declined.out;
  EXPECT_EQ(snapshot(home.data), installed) << listing(snapshot(home.data));

  const Outcome removed = harness::run(removal(home, "yes"));
  EXPECT_TRUE(ended_with(removed, status_done));
  EXPECT_TRUE(contains(removed.out, "Demo left files of its own in " +
                                        home.install() + ". Remove them too?"))
      << removed.out;
  EXPECT_TRUE(contains(removed.out, "Demo was removed.")) << removed.out;
  expect_left_by_removal(home);
  expect_only_the_log(home);
  EXPECT_TRUE(contains(harness::read_file(home.log()),
                       "remove " + std::string(product_id) + " 1.0"));
}

// The install and the removal speak the person's language, and name the
// product as its entry does in that language (Name[de_AT], then Name[de],
// as desktop entries are read); in a C locale, or one no catalog has,
// English and the plain Name.
TEST(Languages, TheInstallAndTheRemovalSpeakThePersonsLanguage) {
  struct Case {
    std::string label;
    std::vector<std::string> env;
    std::vector<std::string> said; // by the install, then by the removal
  };
  const std::vector<std::string> in_english = {
      "Install Demo 1.0?", "Copied 100% (",
      "Demo 1.0 is installed. Start it from the menu of programs.",
      "Remove Demo 1.0 from this computer?", "Demo was removed."};
  const Case cases[] = {
      {"English", {}, in_english},
      {"a C locale over LANGUAGE", {"LC_ALL=C", "LANGUAGE=de"}, in_english},
      {"a language without a catalog", {"LANG=xx_YY.UTF-8"}, in_english},
      {"German",
       {"LANG=de_DE.UTF-8"},
       {"Vorführung 1.0 installieren?", "100% kopiert (",
        "Vorführung 1.0 ist installiert. Sie können es aus dem Programmmenü "
        "starten.",
        "Vorführung 1.0 von diesem Computer entfernen?",
        "Vorführung wurde entfernt."}},
      {"Austrian German: its own name, the German words",
       {"LANG=en_US.UTF-8", "LANGUAGE=de_AT"},
       {"Vorführung (AT) 1.0 installieren?", "100% kopiert (",
        "Vorführung (AT) 1.0 ist installiert.",
        "Vorführung (AT) 1.0 von diesem Computer entfernen?",
        "Vorführung (AT) wurde entfernt."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch scratch;
    const Bundle bundle(scratch.path() + "/disc");
    write_text(bundle.entry, entry_text("1.0", "Name[de]=Vorführung\n"
                                               "Name[de_AT]=Vorführung (AT)\n"
                                               "Name[fr]=Démonstration\n"));
    const Home home(scratch.path() + "/home");
    Start install = bundle.start(home);
    install.env.insert(install.env.end(), c.env.begin(), c.env.end());
    const Outcome installed = harness::run(install);
    ASSERT_TRUE(ended_with(installed, status_done));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(contains(installed.out, c.said[i])) << installed.out;
    }
    EXPECT_EQ(installed.err, "");
    Start remove = removal(home);
    remove.env.insert(remove.env.end(), c.env.begin(), c.env.end());
    const Outcome removed = harness::run(remove);
    EXPECT_TRUE(ended_with(removed, status_done));
    for (size_t i = 3; i < 5; ++i) {
      EXPECT_TRUE(contains(removed.out, c.said[i])) << removed.out;
    }
  }
}

// Sizes are written as the person's language writes them, its units and
// its decimal separator, and the answer QL_SETUP_ANSWER gave is said in
// that language too; the log stays English. The payload's 67 bytes need
// 1.1 MB with their blocks and the margin.
TEST(Languages, SizesAndTheGivenAnswerAreInThePersonsLanguage) {
  struct Case {
    std::string label;
    std::vector<std::string> env;
    std::string answer;
    std::string room; // a regular expression
    std::vector<std::string> copied;
  };
  const Case cases[] = {
      {"English, yes",
       {},
       "yes",
       "needs 1\\.1 MB, with [0-9]+(\\.[0-9])? [kMGTP]B free "
       "there\\.\nAnswered: yes\n",
       {"(0 bytes of 67 bytes)\n", "(67 bytes of 67 bytes)\n"}},
      {"English, no",
       {},
       "no",
       "needs 1\\.1 MB, with [0-9]+(\\.[0-9])? [kMGTP]B free "
       "there\\.\nAnswered: no\n",
       {}},
      {"German, yes",
       {"LANG=de_DE.UTF-8"},
       "yes",
       "braucht 1,1 MB; dort sind [0-9]+(,[0-9])? [kMGTP]B frei\\.\nAntwort: "
       "ja\n",
       {"(0 Bytes von 67 Bytes)\n", "(67 Bytes von 67 Bytes)\n"}},
      {"German, no",
       {"LANG=de_DE.UTF-8"},
       "no",
       "braucht 1,1 MB; dort sind [0-9]+(,[0-9])? [kMGTP]B frei\\.\nAntwort: "
       "nein\n",
       {}},
      {"French, yes",
       {"LANG=de_DE.UTF-8", "LANGUAGE=fr"},
       "yes",
       "demande 1,1 Mo\xc2\xa0; il y a [0-9]+(,[0-9])? [kMGTP]o d'espace "
       "libre\\.\nRéponse\xc2\xa0: oui\n",
       {"(0 octets sur 67 octets)\n", "(67 octets sur 67 octets)\n"}},
      {"French, no",
       {"LANG=fr_FR.UTF-8"},
       "no",
       "demande 1,1 Mo\xc2\xa0; il y a [0-9]+(,[0-9])? [kMGTP]o d'espace "
       "libre\\.\nRéponse\xc2\xa0: non\n",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch scratch;
    const Bundle bundle(scratch.path() + "/disc");
    const Home home(scratch.path() + "/home");
    Start install = bundle.start(home, c.answer);
    install.env.insert(install.env.end(), c.env.begin(), c.env.end());
    const Outcome installed = harness::run(install);
    EXPECT_TRUE(ended_with(installed,
                           c.answer == "yes" ? status_done : status_declined));
    EXPECT_TRUE(std::regex_search(installed.out, std::regex(c.room)))
        << installed.out;
    for (const std::string &copied : c.copied) {
      EXPECT_TRUE(contains(installed.out, copied)) << installed.out;
    }
    EXPECT_EQ(installed.err, "");
    const std::string log = harness::read_file(home.log());
    EXPECT_TRUE(contains(log, c.answer == "yes"
                                  ? "\ndone: " + words::installed + "\n"
                                  : "\nended: Nothing was installed.\n"))
        << log;
  }
}

// The arguments a dialog program was started with, as one text with every
// run of blanks and line breaks one blank: the words as they read, however
// the program's form folded them.
std::string as_read(const std::vector<std::string> &argv) {
  std::string text;
  for (const std::string &argument : argv) {
    for (const char c : argument + " ") {
      const bool blank = c == ' ' || c == '\n';
      if (!blank || (!text.empty() && text.back() != ' ')) {
        text += blank ? ' ' : c;
      }
    }
  }
  return text;
}

// xmessage draws its bytes as Latin-1: the setup program's windows there
// speak a language written in Latin-1, and English, sizes and buttons too,
// for one that needs other characters, which zenity shows. Stand-ins in
// the dialog programs' place answer yes and record every start.
TEST(Languages, XmessageGetsEnglishWhereTheLanguageIsNotLatin1) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "binding the stand-in dialog programs over /usr/bin "
                    "needs root (a private mount namespace)";
  }
  if (harness::under_emulation()) {
    GTEST_SKIP() << "the stand-ins are built for the test machine only";
  }
  struct Case {
    std::string label;
    std::string locale;
    std::string program;
    std::vector<std::string> asked; // the question's words and buttons
    std::string told;               // the words at the end
  };
  const std::vector<std::string> in_english = {
      "Install Demo 1.0?", "needs 1.1 MB, with", "Install:10,Cancel:11"};
  const Case cases[] = {
      {"German in xmessage",
       "de_DE.UTF-8",
       "xmessage",
       {"Demo 1.0 installieren?", "braucht 1,1 MB; dort",
        "Installieren:10,Abbrechen:11"},
       "Demo 1.0 ist installiert."},
      {"English in xmessage for Russian", "ru_RU.UTF-8", "xmessage", in_english,
       "Demo 1.0 is installed."},
      {"English in xmessage for Japanese", "ja_JP.UTF-8", "xmessage",
       in_english, "Demo 1.0 is installed."},
      {"Russian in zenity",
       "ru_RU.UTF-8",
       "zenity",
       {"Установить Demo 1.0?", "займёт 1,1 МБ;", "--ok-label=Установить",
        "--cancel-label=Отмена"},
       "Программа Demo 1.0 установлена."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    harness::Scratch scratch;
    const Bundle bundle(scratch.path() + "/disc");
    const Home home(scratch.path() + "/home");
    const std::string usr_bin = scratch.path() + "/usr-bin";
    const std::string records = scratch.path() + "/records";
    make_folder(usr_bin);
    make_folder(records);
    harness::copy_file(harness::stand_in(), AT_FDCWD, usr_bin + "/" + c.program,
                       0755);
    Start start = bundle.start(home, "");
    start.env.insert(start.env.end(),
                     {"DISPLAY=:77", "LANG=" + c.locale, "QL_SETUP_FOR=me",
                      "STAND_IN_RECORD=" + records, "STAND_IN_EVERY=1",
                      "STAND_IN_ENDS=/usr/bin/xmessage=10 /usr/bin/zenity=0"});
    start.binds = {{usr_bin, "/usr/bin"}};
    EXPECT_TRUE(ended_with(harness::run(start), status_done));
    const std::vector<harness::Record> shown =
        harness::take_every_record(records, "/usr/bin/" + c.program);
    ASSERT_GE(shown.size(), 2U);
    const std::string asked = as_read(shown.front().argv);
    for (const std::string &part : c.asked) {
      EXPECT_TRUE(contains(asked, part)) << part << " in " << asked;
    }
    const std::string told = as_read(shown.back().argv);
    EXPECT_TRUE(contains(told, c.told)) << told;
  }
}

// Links in the install folder, the product's own or put in a recorded
// folder's place, are removed as links: nothing they lead to goes.
TEST(Remove, NeverFollowsALinkOutOfTheInstallFolder) {
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc");
  const Home home(scratch.path() + "/home");
  ASSERT_TRUE(ended_with(harness::run(bundle.start(home)), status_done));
  const std::string outside = home.path + "/documents";
  make_folder(outside);
  write_text(outside + "/letter", "keep me");
  // Named as the recorded files below share are.
  write_text(outside + "/data.txt", "keep me too");
  make_folder(outside + "/empty");
  ASSERT_EQ(symlink((outside + "/letter").c_str(),
                    (home.install() + "/letter").c_str()),
            0);
  const std::string share = home.install() + "/share";
  ASSERT_EQ(unlink((share + "/data.txt").c_str()), 0);
  ASSERT_EQ(rmdir((share + "/empty").c_str()), 0);
  ASSERT_EQ(rmdir(share.c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), share.c_str()), 0);
  const Snapshot documents = snapshot(outside);

  const Outcome removed = harness::run(removal(home, "yes"));
  EXPECT_TRUE(ended_with(removed, status_done));
  EXPECT_TRUE(contains(removed.out, "Demo was removed.")) << removed.out;
  EXPECT_EQ(snapshot(outside), documents);
  expect_left_by_removal(home);
}

// The processes the program started, by their arguments.
std::vector<pid_t> children_named(pid_t parent, const std::string &argument) {
  std::vector<pid_t> found;
  const std::string list =
      harness::read_file("/proc/" + std::to_string(parent) + "/task/" +
                         std::to_string(parent) + "/children");
  std::istringstream pids(list);
  for (pid_t pid = 0; pids >> pid;) {
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    const harness::Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char bytes[4096] = {};
    const ssize_t got =
        file.get() >= 0 ? read(file.get(), bytes, sizeof bytes - 1) : 0;
    std::string arguments(bytes, got > 0 ? static_cast<size_t>(got) : 0);
    if (contains(arguments, argument)) {
      found.push_back(pid);
    }
  }
  return found;
}

// Whether the process has ended: gone, or a zombie its parent has not
// waited for.
bool ended(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const harness::Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char stat[512] = {};
  if (file.get() < 0 || read(file.get(), stat, sizeof stat - 1) <= 0) {
    return true;
  }
  const char *after = strrchr(stat, ')');
  return after != nullptr && after[1] == ' ' && after[2] == 'Z';
}

// The real dialog programs on an X server of the test's own: zenity asks,
// shows the progress with its Cancel, and tells how it ended.
class Desktop : public ::testing::Test {
protected:
  void SetUp() override {
    xvfb_ = harness::find_tool("Xvfb");
    xdotool_ = harness::find_tool("xdotool");
    for (const std::string &tool : {xvfb_, xdotool_}) {
      if (tool.empty()) {
        if (harness::in_ci()) {
          FAIL() << "Xvfb or xdotool is not installed";
        }
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
      }
    }
    REQUIRE_PROGRAM_AT("/usr/bin/zenity");
    server_ = std::make_unique<XServer>();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  // A desktop start: a display, no terminal, no answer; a session bus
  // that is not there, so that no dialog starts a bus of its own.
  Start desktop_start(const Bundle &bundle, const Home &home) const {
    Start start = bundle.start(home, "");
    start.env.push_back("DISPLAY=" + server_->display());
    start.env.push_back("XDG_RUNTIME_DIR=" + home.path);
    start.env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.path +
                        "/no-bus");
    start.env.push_back("NO_AT_BRIDGE=1");
    return start;
  }

  std::string xdotool(const std::vector<std::string> &arguments) const {
    Start start;
    start.program = xdotool_;
    start.argv = {"xdotool"};
    start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
    start.env = {"DISPLAY=" + server_->display()};
    return harness::run(start).out;
  }

  // The next dialog program the setup program starts after the one in
  // dialog, which must be the one started with argument (a progress
  // window, which closes by itself, may come between); and its window,
  // once it shows. "" where another dialog or none shows.
  std::string dialog_window(const Running &setup, const std::string &argument,
                            pid_t &dialog) const {
    const pid_t earlier = dialog;
    dialog = 0;
    eventually([&] {
      // The progress windows read after the dialogs, so that one started
      // between the two reads is not taken for the dialog looked for.
      const std::vector<pid_t> dialogs = children_named(setup.pid(), "zenity");
      const std::vector<pid_t> progress =
          children_named(setup.pid(), "--progress");
      for (const pid_t pid : dialogs) {
        const bool passing =
            argument != "--progress" &&
            std::find(progress.begin(), progress.end(), pid) != progress.end();
        if (pid != earlier && !ended(pid) && !passing) {
          dialog = pid;
        }
      }
      return dialog != 0 || ended(setup.pid());
    });
    if (dialog == 0 ||
        children_named(setup.pid(), argument) != std::vector<pid_t>{dialog}) {
      ADD_FAILURE() << "no dialog started with " << argument;
      return "";
    }
    std::string window;
    eventually([&] {
      std::istringstream found(xdotool(
          {"search", "--onlyvisible", "--pid", std::to_string(dialog)}));
      found >> window;
      return !window.empty() || ended(dialog);
    });
    return window;
  }

  // A key typed into the window, given the focus first: there is no
  // window manager to give it.
  void press(const std::string &window, const std::string &key) const {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", key});
  }

  std::string xvfb_, xdotool_;
  std::unique_ptr<XServer> server_;
};

TEST_F(Desktop, TheQuestionAnsweredWithReturnInstalls) {
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc");
  const Home home(scratch.path() + "/home");
  Running setup(desktop_start(bundle, home));
  pid_t dialog = 0;
  const std::string question = dialog_window(setup, "--question", dialog);
  ASSERT_FALSE(question.empty()) << "no question window";
  press(question, "Return");
  // Root, or anyone where pkexec can give root's rights, is asked for
  // whom; Return is "Just for me", which asks nobody for a password.
  if (getuid() == 0 || access("/usr/bin/pkexec", X_OK) == 0) {
    const std::string for_whom = dialog_window(setup, "--question", dialog);
    ASSERT_FALSE(for_whom.empty()) << "no question for whom";
    press(for_whom, "Return");
  }
  // Then, after the progress, the window that tells it is installed.
  const std::string told = dialog_window(setup, "--info", dialog);
  ASSERT_FALSE(told.empty()) << "no window telling the end";
  press(told, "Return");
  const Outcome outcome = setup.wait();
  EXPECT_TRUE(ended_with(outcome, status_done));
  EXPECT_EQ(outcome.out, "") << "a desktop start writes nothing";
  EXPECT_EQ(installed_payload(home), snapshot(bundle.payload));
  EXPECT_TRUE(
      contains(harness::read_file(home.log()), "done: " + words::installed));
}

TEST_F(Desktop, CancelInTheProgressWindowStopsTheCopy) {
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc", size_t{8} << 20);
  const Home home(scratch.path() + "/home");
  const HeldCopy held = hold_point(bundle, true);
  Lease lease(bundle.payload + "/" + held.held_file);
  ASSERT_TRUE(lease.held()) << strerror(errno);
  Start start = desktop_start(bundle, home);
  start.env.emplace_back("QL_SETUP_FOR=me");
  Running setup(start);
  pid_t dialog = 0;
  const std::string question = dialog_window(setup, "--question", dialog);
  ASSERT_FALSE(question.empty()) << "no question window";
  press(question, "Return");
  ASSERT_TRUE(eventually([&] { return lease.wanted(); }));
  const std::string progress = dialog_window(setup, "--progress", dialog);
  ASSERT_FALSE(progress.empty()) << "no progress window";
  press(progress, "Escape");
  // The copy goes on once the window has ended, and finds it cancelled.
  ASSERT_TRUE(eventually([&] { return ended(dialog); }));
  lease.release();
  const std::string told = dialog_window(setup, "--error", dialog);
  ASSERT_FALSE(told.empty()) << "no window telling the end";
  press(told, "Return");
  const Outcome outcome = setup.wait();
  EXPECT_TRUE(ended_with(outcome, status_failed));
  EXPECT_EQ(snapshot(home.data), Snapshot{}) << listing(snapshot(home.data));
  const std::string log = harness::read_file(home.log());
  EXPECT_TRUE(contains(log, "ended: " + words::stopped)) << log;
}

} // namespace
