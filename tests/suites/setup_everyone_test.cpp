// The setup program's install and removal for everyone on the computer,
// as an unprivileged person runs them: every window stays with the
// person's process, and only the helper, started through /usr/bin/pkexec,
// has root's rights. In a mount namespace of the test's own, a stand-in
// set-user-id root takes pkexec's place and records how it was started,
// and /opt, /usr/local and /var/log are file systems of the test's own.

#include "harness.h"
#include "setup_fixtures.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

using harness::Outcome;
using harness::Start;
using namespace setup_fixtures;

const std::string everyone_entry =
    std::string("/usr/local/share/applications/") + product_id + ".desktop";
const std::string everyone_icon =
    std::string("/usr/local/share/icons/hicolor/48x48/apps/") + product_id +
    ".png";
const std::string helper_log =
    std::string("/var/log/ql_setup/") + product_id + ".log";
constexpr const char *fixed_path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
const std::string not_authorised = "The administrator's password was not "
                                   "given, so nothing was installed for "
                                   "everyone.";
const std::string no_administrator =
    "No administrator's password can be asked for here, so nothing was "
    "installed for everyone.";

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// What the stand-in recorded, its lines by key, one start after another.
std::vector<std::string> recorded(const std::string &key) {
  std::vector<std::string> values;
  const char *path = "/mnt/pkexec/record";
  std::istringstream lines(access(path, F_OK) == 0 ? harness::read_file(path)
                                                   : "");
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) == 0) {
      values.push_back(line.substr(key.size() + 1));
    }
  }
  return values;
}

void own_by_nobody(const std::string &path) {
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
}

// Every item below root owned by root.
void expect_root_owned(const std::string &root) {
  for (const auto &[path, what] : snapshot(root)) {
    struct stat info {};
    ASSERT_EQ(lstat((root + "/" + path).c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_uid, 0U) << path;
    EXPECT_EQ(info.st_gid, 0U) << path;
  }
}

class Everyone : public ::testing::Test {
protected:
  void SetUp() override {
    if (getuid() != 0 || !own_mount_namespace()) {
      GTEST_SKIP() << "a set-user-id stand-in for pkexec and file systems of "
                      "the test's own need root";
    }
    for (const char *folder : {"/opt", "/usr/local", "/var/log", "/mnt"}) {
      mounts_.push_back(std::make_unique<Tmpfs>(folder, "mode=0755"));
      ASSERT_TRUE(mounts_.back()->mounted()) << folder << strerror(errno);
    }
    ASSERT_EQ(mkdir("/mnt/pkexec", 0700), 0);
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    home_ = std::make_unique<Home>(scratch_.path() + "/home");
    for (const std::string &folder : {home_->path, home_->data, home_->state}) {
      own_by_nobody(folder);
    }
    bundle_ = std::make_unique<Bundle>(scratch_.path() + "/disc");
    // Modes the install for everyone makes readable by all, on items the
    // person may read.
    for (const auto &[item, mode] :
         {std::pair<std::string, mode_t>{"/share/data.txt", 0600},
          {"/share/empty", 0700}}) {
      own_by_nobody(bundle_->payload + item);
      ASSERT_EQ(chmod((bundle_->payload + item).c_str(), mode), 0);
    }
  }

  // The namespace's mounts over /usr/bin go with the test, as its
  // scratch folder does.
  void TearDown() override {
    if (pkexec_mount_) {
      ASSERT_EQ(umount2(pkexec_mount_, MNT_DETACH), 0) << strerror(errno);
    }
  }

  // pkexec as the stand-in, or, with present false, as no program.
  void set_pkexec(bool present) {
    const bool on_machine = access("/usr/bin/pkexec", F_OK) == 0;
    if (!present) {
      if (on_machine) {
        ASSERT_EQ(
            mount("/dev/null", "/usr/bin/pkexec", nullptr, MS_BIND, nullptr),
            0);
        pkexec_mount_ = "/usr/bin/pkexec";
      }
      return;
    }
    const std::string folder = scratch_.path() + "/bin";
    make_folder(folder);
    harness::copy_file(harness::test_build("pkexec_stand_in"), AT_FDCWD,
                       folder + "/pkexec", 0755);
    ASSERT_EQ(chmod((folder + "/pkexec").c_str(), 04755), 0);
    // Over the one there is, or as one more layer over /usr/bin.
    const std::string layers = "lowerdir=" + folder + ":/usr/bin";
    ASSERT_EQ(on_machine ? mount((folder + "/pkexec").c_str(),
                                 "/usr/bin/pkexec", nullptr, MS_BIND, nullptr)
                         : mount("overlay", "/usr/bin", "overlay", MS_RDONLY,
                                 layers.c_str()),
              0)
        << strerror(errno);
    pkexec_mount_ = on_machine ? "/usr/bin/pkexec" : "/usr/bin";
  }

  // The install as the person starts it unattended, for everyone.
  Start install(bool as_nobody = true) const {
    Start start = bundle_->start(*home_);
    start.env.push_back("QL_SETUP_FOR=everyone");
    start.as_nobody = as_nobody;
    return start;
  }

  // The payload as an install for everyone holds it: folders and programs
  // 0755, other files 0644.
  Snapshot everyones_payload() const {
    Snapshot expected = snapshot(bundle_->payload);
    for (auto &[path, what] : expected) {
      for (const auto &[from, to] :
           {std::pair<std::string, std::string>{"folder 0700", "folder 0755"},
            {"file 0600 ", "file 0644 "}}) {
        if (what.rfind(from, 0) == 0) {
          what = to + what.substr(from.size());
        }
      }
    }
    return expected;
  }

  void expect_nothing_for_everyone() const {
    EXPECT_EQ(snapshot("/opt"), Snapshot{}) << listing(snapshot("/opt"));
    EXPECT_EQ(snapshot("/usr/local"), Snapshot{});
  }

  harness::Scratch scratch_;
  const char *pkexec_mount_ = nullptr;
  std::vector<std::unique_ptr<Tmpfs>> mounts_;
  std::unique_ptr<Home> home_;
  std::unique_ptr<Bundle> bundle_;
};

TEST_F(Everyone, InstallsThroughPkexecAndRemovesAgain) {
  set_pkexec(true);
  const Outcome outcome = harness::run(install());
  ASSERT_TRUE(ended_with(outcome, status_done));
  EXPECT_TRUE(contains(outcome.out, "Copied 100% (")) << outcome.out;
  EXPECT_TRUE(contains(outcome.out, words::installed)) << outcome.out;

  // pkexec by its absolute path, the setup program's own file, the
  // entry, and no more; from the person, with nothing of their
  // environment.
  EXPECT_EQ(recorded("caller_uid"), std::vector<std::string>{"65534"});
  EXPECT_EQ(recorded("exec"), std::vector<std::string>{"/usr/bin/pkexec"});
  EXPECT_EQ(
      recorded("argv"),
      (std::vector<std::string>{"/usr/bin/pkexec", bundle_->setup + "/ql_setup",
                                "--helper-install", bundle_->entry}));
  EXPECT_EQ(recorded("env"), std::vector<std::string>{fixed_path});

  EXPECT_EQ(without(snapshot(opt_install), ".ql_setup"), everyones_payload())
      << listing(snapshot(opt_install));
  expect_root_owned("/opt");
  expect_root_owned("/usr/local");
  const Snapshot shared = snapshot("/usr/local/share");
  EXPECT_EQ(shared.count("icons/hicolor/48x48/apps/org.example.Demo.png"), 1U)
      << listing(shared);
  for (const auto &[path, what] : snapshot("/usr/local")) {
    EXPECT_TRUE(what.rfind("folder 0755", 0) == 0 ||
                what.rfind("file 0644 ", 0) == 0)
        << path << ": " << what;
  }
  const std::string entry = harness::read_file(everyone_entry);
  EXPECT_TRUE(contains(entry, "\nExec=" + opt_install + "/bin/demo %U\n"))
      << entry;
  EXPECT_TRUE(contains(entry, "\nExec=" + opt_install +
                                  "/.ql_setup/ql_setup --remove\n"))
      << entry;
  // Nothing in the person's home but their log, which names the helper.
  EXPECT_EQ(snapshot(home_->data), Snapshot{});
  EXPECT_TRUE(contains(harness::read_file(home_->log()),
                       "installing for everyone by way of /usr/bin/pkexec"));
  EXPECT_TRUE(
      contains(harness::read_file(helper_log), "done: " + words::installed));

  ASSERT_EQ(unlink("/mnt/pkexec/record"), 0);
  const Outcome removed = harness::run(removal_of_everyone(*home_));
  EXPECT_TRUE(ended_with(removed, status_done));
  EXPECT_TRUE(contains(removed.out, "Remove Demo 1.0 from this computer?"))
      << removed.out;
  EXPECT_TRUE(contains(removed.out, "Demo was removed.")) << removed.out;
  EXPECT_FALSE(contains(removed.out, "left files of its own")) << removed.out;
  EXPECT_EQ(recorded("argv"),
            (std::vector<std::string>{"/usr/bin/pkexec",
                                      opt_install + "/.ql_setup/ql_setup",
                                      "--helper-remove"}));
  EXPECT_EQ(snapshot("/opt"), Snapshot{}) << listing(snapshot("/opt"));
  EXPECT_NE(access(everyone_entry.c_str(), F_OK), 0);
  EXPECT_NE(access(everyone_icon.c_str(), F_OK), 0);
}

// Without an administrator's yes nothing is installed for everyone, and
// the person is told so in plain words; unattended, status 4.
TEST_F(Everyone, NothingChangesWithoutTheAdministratorsYes) {
  struct Case {
    std::string label;
    bool pkexec;
    std::string status; // the stand-in's
    std::string words;
  };
  const Case cases[] = {
      {"no pkexec", false, "", no_administrator},
      {"authentication dismissed", true, "126", not_authorised},
      {"authentication failed or no agent", true, "127", not_authorised},
  };
  bool placed = false;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.pkexec && !placed) {
      set_pkexec(true);
      placed = true;
    }
    if (!c.pkexec) {
      ASSERT_FALSE(placed) << "the case without pkexec comes first";
      set_pkexec(false);
    }
    unlink("/mnt/pkexec/record");
    if (!c.status.empty()) {
      write_text("/mnt/pkexec/status", c.status + "\n", 0600);
    }
    const Outcome outcome = harness::run(install());
    EXPECT_TRUE(ended_with(outcome, status_failed));
    EXPECT_TRUE(contains(outcome.out, c.words + "\n")) << outcome.out;
    EXPECT_FALSE(contains(outcome.out, "Copied")) << outcome.out;
    EXPECT_EQ(recorded("argv").empty(), !c.pkexec);
    expect_nothing_for_everyone();
    EXPECT_EQ(snapshot(home_->data), Snapshot{});
  }
}

// The files the product made in an install for everyone go only where the
// person says so: the person's process asks, before pkexec, and the helper
// is told the answer by its arguments and removes no more than that.
// pkexec clears the environment, which tells the person's language: the
// person's process names it to the helper, whose words and progress then
// speak it too; the logs, the person's and the helper's, stay English.
// English is named by nothing.
TEST_F(Everyone, TheHelperSpeaksThePersonsLanguage) {
  set_pkexec(true);
  struct Case {
    std::string locale;
    std::vector<std::string> named; // the helper's language argument
    std::string installed;
    std::string copied;
    std::string removed;
  };
  const Case cases[] = {
      {"C.UTF-8", {}, words::installed, "Copied 100% (", "Demo was removed."},
      {"de_AT.UTF-8",
       {"--language=de"},
       "Demo 1.0 ist installiert. Sie können es aus dem Programmmenü starten.",
       "100% kopiert (",
       "Demo wurde entfernt."},
      {"ru_RU.UTF-8",
       {"--language=ru"},
       "Программа Demo 1.0 установлена. Запускайте её из меню приложений.",
       "Скопировано 100% (",
       "Программа Demo удалена."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale);
    Start start = install();
    start.env.push_back("LANG=" + c.locale);
    const Outcome installed = harness::run(start);
    ASSERT_TRUE(ended_with(installed, status_done));
    EXPECT_TRUE(contains(installed.out, c.copied)) << installed.out;
    EXPECT_TRUE(contains(installed.out, c.installed)) << installed.out;
    // Each log's last line, this install's.
    const std::string done = "\ndone: " + words::installed + "\n";
    for (const std::string &log : {helper_log, home_->log()}) {
      const std::string text = harness::read_file(log);
      EXPECT_EQ(text.substr(text.size() - std::min(text.size(), done.size())),
                done)
          << log;
    }
    std::vector<std::string> argv = {
        "/usr/bin/pkexec", bundle_->setup + "/ql_setup", "--helper-install"};
    argv.insert(argv.end(), c.named.begin(), c.named.end());
    argv.push_back(bundle_->entry);
    EXPECT_EQ(recorded("argv"), argv);

    ASSERT_EQ(unlink("/mnt/pkexec/record"), 0);
    Start removal = removal_of_everyone(*home_);
    removal.env.push_back("LANG=" + c.locale);
    const Outcome removed = harness::run(removal);
    EXPECT_TRUE(ended_with(removed, status_done));
    EXPECT_TRUE(contains(removed.out, c.removed)) << removed.out;
    argv = {"/usr/bin/pkexec", opt_install + "/.ql_setup/ql_setup",
            "--helper-remove"};
    argv.insert(argv.end(), c.named.begin(), c.named.end());
    EXPECT_EQ(recorded("argv"), argv);
    ASSERT_EQ(unlink("/mnt/pkexec/record"), 0);
  }
}

// Whoever starts the helper can give it any argument: it speaks a language
// only where the argument names a built-in catalog exactly, and English
// otherwise, whatever its environment says. Its report gives the words in
// English too where they are in another language, for a window that
// cannot show that one.
TEST_F(Everyone, TheHelperTakesOnlyALanguageItHas) {
  const std::string english =
      "This copy of the setup program finds no installation to remove.";
  const std::string german = "Diese Kopie des Einrichtungsprogramms findet "
                             "keine Installation, die sie entfernen könnte.";
  const std::string russian =
      "Эта копия программы установки не нашла ничего установленного, что "
      "можно удалить.";
  struct Case {
    std::vector<std::string> arguments; // after the job
    std::string report;
  };
  const std::string in_german =
      "words " + german + "\nenglish " + english + "\nend 4\n";
  const std::string in_english = "words " + english + "\nend 4\n";
  const Case cases[] = {
      {{"--language=de"}, in_german},
      {{"--language=de", "--made-files-too"}, in_german},
      {{"--language=ru"},
       "words " + russian + "\nenglish " + english + "\nend 4\n"},
      {{}, in_english},
      {{"--language=de_DE"}, in_english},
      {{"--language=de.po"}, in_english},
      {{"--language=../de"}, in_english},
      {{"--language=%s%n"}, in_english},
      {{"--language="}, in_english},
      {{"--language=en"}, in_english},
  };
  for (const Case &c : cases) {
    Start start;
    start.program = bundle_->setup + "/ql_setup";
    start.argv = {start.program, "--helper-remove"};
    start.argv.insert(start.argv.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(start.argv.size() > 2 ? start.argv[2] : "no language");
    start.env = {fixed_path, "LANG=de_DE.UTF-8", "LANGUAGE=de"};
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, status_failed);
    EXPECT_EQ(outcome.out, c.report);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST_F(Everyone, TheRemovalAsksAboutTheFilesTheProductMade) {
  struct Case {
    std::string label;
    std::string typed; // on the terminal; empty: unattended, yes
    bool made_go;
  };
  const Case cases[] = {
      {"answered yes unattended", "", true},
      // Last: what it keeps stays.
      {"kept, typed on a terminal", "yes\nno\n", false},
  };
  set_pkexec(true);
  const std::string cache = opt_install + "/share/cache";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(ended_with(harness::run(install()), status_done));
    // What the product made as root, in a folder of its payload's, where
    // the person may see the folder's name but not inside it.
    ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
    write_text(cache + "/index", "made by the product", 0600);
    unlink("/mnt/pkexec/record");
    Start start = removal_of_everyone(*home_);
    if (!c.typed.empty()) {
      start.env.pop_back(); // QL_SETUP_ANSWER
      start.standard_error = harness::StandardError::terminal;
      start.all_on_terminal = true;
      start.typed = c.typed;
    }
    const Outcome removed = harness::run(start);
    EXPECT_TRUE(ended_with(removed, status_done));
    const std::string said = removed.out + removed.err;
    EXPECT_TRUE(contains(said, "Demo left files of its own in " + opt_install +
                                   ". Remove them too?"))
        << said;
    EXPECT_TRUE(contains(said, "Demo was removed.")) << said;
    std::vector<std::string> argv = {"/usr/bin/pkexec",
                                     opt_install + "/.ql_setup/ql_setup",
                                     "--helper-remove"};
    if (c.made_go) {
      argv.emplace_back("--made-files-too");
    }
    EXPECT_EQ(recorded("argv"), argv);
    const Snapshot kept = {
        {"org.example.Demo", "folder 0755"},
        {"org.example.Demo/share", "folder 0755"},
        {"org.example.Demo/share/cache", "folder 0700"},
        {"org.example.Demo/share/cache/index",
         "file 0600 " + contents_hash("made by the product")}};
    EXPECT_EQ(snapshot("/opt"), c.made_go ? Snapshot{} : kept)
        << listing(snapshot("/opt"));
    EXPECT_NE(access(everyone_entry.c_str(), F_OK), 0);
  }
}

// Started as root already, the install for everyone and its removal call
// no pkexec, and go to the same places.
TEST_F(Everyone, AsRootNeedsNoPkexec) {
  set_pkexec(true);
  for (const std::string &folder : {home_->path, home_->data, home_->state}) {
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  }
  const Outcome outcome = harness::run(install(false));
  ASSERT_TRUE(ended_with(outcome, status_done));
  EXPECT_EQ(without(snapshot(opt_install), ".ql_setup"), everyones_payload())
      << listing(snapshot(opt_install));
  EXPECT_EQ(access(everyone_entry.c_str(), F_OK), 0);
  EXPECT_EQ(access(everyone_icon.c_str(), F_OK), 0);
  const Outcome removed = harness::run(removal_of_everyone(*home_, false));
  EXPECT_TRUE(ended_with(removed, status_done));
  EXPECT_EQ(snapshot("/opt"), Snapshot{}) << listing(snapshot("/opt"));
  EXPECT_EQ(recorded("argv"), std::vector<std::string>{});
}

// At a root terminal the person is asked for whom, with no password to
// give: for everyone it installs in this process, calling no pkexec, and
// Return keeps the install the person's own.
TEST_F(Everyone, AtARootTerminalAsksForWhom) {
  struct Case {
    std::string label;
    std::string typed;
    bool everyone;
  };
  const Case cases[] = {
      {"Return: just for me", "yes\n\n", false},
      {"for everyone", "yes\nyes\n", true},
  };
  set_pkexec(true);
  for (const std::string &folder : {home_->path, home_->data, home_->state}) {
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Start start = bundle_->start(*home_, "");
    start.standard_error = harness::StandardError::terminal;
    start.all_on_terminal = true;
    start.typed = c.typed;
    const Outcome outcome = harness::run(start);
    ASSERT_TRUE(ended_with(outcome, status_done));
    EXPECT_TRUE(contains(outcome.err, "Install for everyone on this computer?"
                                      "\n\nFor everyone it goes into " +
                                          opt_install +
                                          ".\nFor everyone? "
                                          "[y/N] "))
        << outcome.err;
    EXPECT_EQ(recorded("argv"), std::vector<std::string>{});
    EXPECT_EQ(access(everyone_entry.c_str(), F_OK) == 0, c.everyone);
    // The person's own install, of the case before, stays.
    EXPECT_EQ(access(home_->menu_entry().c_str(), F_OK), 0);
    EXPECT_EQ(snapshot("/opt").empty(), !c.everyone)
        << listing(snapshot("/opt"));
  }
}

// From a root desktop too, Return in each dialog program's question for
// whom keeps the install the person's own: its default button is "Just
// for me" (kdialog's Yes always is, so its buttons are the other way round
// there). Each program is a stand-in that answers every window as Return
// does, with its default button, and logs how it was started.
TEST_F(Everyone, ReturnInADesktopsQuestionForWhomIsJustForMe) {
  const std::vector<std::string> programs = {"zenity", "kdialog", "xmessage"};
  for (const std::string &program : programs) {
    REQUIRE_PROGRAM_AT(("/usr/bin/" + program).c_str());
  }
  for (const std::string &folder : {home_->path, home_->data, home_->state}) {
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
  }
  const std::string log = scratch_.path() + "/windows";
  const std::string returns = scratch_.path() + "/returns";
  harness::write_file(
      AT_FDCWD, returns,
      "#!/bin/sh\n"
      "printf '%s\\n' \"${0##*/} $*\" >>\"$WINDOW_LOG\"\n"
      "case ${0##*/} in\n"
      "zenity)\n"
      "  for argument; do\n"
      "    [ \"$argument\" = --default-cancel ] && exit 1\n"
      "  done ;;\n"
      "xmessage)\n"
      "  while [ $# -gt 1 ]; do\n"
      "    case $1 in\n"
      "    -buttons) buttons=$2 ;;\n"
      "    -default) default=$2 ;;\n"
      "    esac\n"
      "    shift\n"
      "  done\n"
      "  IFS=,\n"
      "  for button in $buttons; do\n"
      "    [ \"${button%:*}\" = \"$default\" ] && exit \"${button##*:}\"\n"
      "  done ;;\n"
      "esac\n"
      "exit 0\n",
      0755);
  const std::string missing = scratch_.path() + "/missing";
  harness::write_file(AT_FDCWD, missing, "", 0644);
  for (size_t shown = 0; shown < programs.size(); ++shown) {
    SCOPED_TRACE(programs[shown]);
    Start start = bundle_->start(*home_, "");
    start.env.insert(start.env.end(), {"DISPLAY=:77", "WINDOW_LOG=" + log});
    // The programs before it are missing; it answers as Return does.
    for (size_t before = 0; before < shown; ++before) {
      start.binds.emplace_back(missing, "/usr/bin/" + programs[before]);
    }
    start.binds.emplace_back(returns, "/usr/bin/" + programs[shown]);
    start.new_session = true;
    start.standard_error = harness::StandardError::pipe;
    unlink(log.c_str());
    EXPECT_TRUE(ended_with(harness::run(start), status_done));
    EXPECT_TRUE(contains(harness::read_file(log), "Just for me"))
        << "no question for whom: " << harness::read_file(log);
    EXPECT_TRUE(snapshot("/opt").empty()) << listing(snapshot("/opt"));
    EXPECT_EQ(access(home_->menu_entry().c_str(), F_OK), 0);
  }
}

} // namespace
