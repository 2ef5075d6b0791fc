// The media tool as a packager runs it: what it says when it succeeds,
// every option and missing tool refused before anything is written, and
// nothing left behind when it is stopped.

#include "media_fixtures.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using harness::Outcome;
using harness::Start;
using namespace expectations;
using namespace media_fixtures;
namespace fs = std::filesystem;

// The tool's own output on success: the two paths, the launcher's version,
// no tool's banner, even with CDPATH set; a label cut from a long NAME with
// a notice.
TEST(Media, SaysOnlyWhatItWrote) {
  REQUIRE_MEDIA_TOOLS();
  OpenScratch scratch;
  const std::string bundle = make_test_bundle(scratch);
  const std::string name(40, 'n');
  const Outcome made =
      make_media({"-o", "out", "-n", name, bundle},
                 {system_path, "CDPATH=" + scratch.path()}, scratch.path());
  EXPECT_EQ(made.exit_status, 0) << made.err;
  EXPECT_EQ(made.out, scratch.path() + "/out/" + name + ".iso\n" +
                          scratch.path() + "/out/" + name + ".tar.gz\n");
  EXPECT_EQ(made.err, std::string(tool_name) +
                          ": the volume label is cut to 32 characters: " +
                          std::string(32, 'N') + " (-V sets one)\n" +
                          tool_name +
                          ": packing install.run " VERSION " x86_64-linux\n");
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
      if (name != "xorriso" && !fs::exists(bin + "/" + name)) {
        fs::create_symlink(tool.path(), bin + "/" + name);
      }
    }
  }
  close(open((scratch.path() + "/a-file").c_str(), O_WRONLY | O_CREAT, 0644));
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
    std::string path = system_path;
    std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
  };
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
    EXPECT_EQ(
        outcome.err.rfind(std::string(tool_name) + ": " + c.reason + "\n", 0),
        0U)
        << outcome.err;
    EXPECT_FALSE(fs::exists(out)) << "nothing may be written";
    EXPECT_FALSE(fs::exists(bundle + "/media"));
  }
  // --verbose is -v: xorriso's report is shown.
  const Outcome verbose = make_media({"--verbose", "-o", out, bundle});
  EXPECT_EQ(verbose.exit_status, 0) << verbose.err;
  EXPECT_NE(verbose.err.find("xorriso "), std::string::npos) << verbose.err;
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
  ASSERT_EQ(ftruncate(big, 3LL << 30), 0);
  close(big);
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop));
    const std::string temporary = scratch.path() + "/tmp";
    const std::string out = scratch.path() + "/out";
    fs::remove_all(temporary);
    fs::remove_all(out);
    fs::create_directory(temporary);
    fs::create_directory(out);
    const pid_t tool = fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, SIG_DFL);
      }
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string tmpdir = "TMPDIR=" + temporary;
      const char *const env[] = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                 tmpdir.c_str(), nullptr};
      // Into directories the tool makes, which must go again.
      const std::string made = out + "/new/media";
      execle("/bin/sh", "sh", MEDIA_TOOL, "-o", made.c_str(), bundle.c_str(),
             nullptr, env);
      _exit(127);
    }
    // Signalled once it has made its scratch directory, while it packs.
    int status = 0;
    while (fs::is_empty(temporary) && waitpid(tool, &status, WNOHANG) == 0) {
      usleep(1000);
    }
    kill(tool, stop);
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop)
        << "status " << status;
    EXPECT_TRUE(fs::is_empty(temporary)) << "a scratch directory is left";
    EXPECT_TRUE(fs::is_empty(out))
        << "a partial medium, or a directory the tool made, is left";
  }
}

} // namespace
