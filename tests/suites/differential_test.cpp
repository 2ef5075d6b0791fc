// The launcher against its reference build: the same sources over the C
// library's own path limit, working directory, canonical names and error
// texts (reference_platform.cpp). Started alike, both must write the same
// lines, end with the same status and start the setup program alike, for
// every name a table or a fixed-seed generator gives.

#include "harness.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

using harness::Start;
namespace fs = std::filesystem;

// The C library's realpath fails with EINVAL, the one error the launcher
// tolerates, where asking for the working directory does.
const harness::Fault getcwd_fails_einval = {SYS_getcwd, SYS_getcwd, EINVAL};

// What a run shows its user and the setup program: the status, every line
// and, on a hand-over, how the setup program was started. The process and
// the captured descriptors' identities differ from run to run.
std::string seen(const harness::Outcome &outcome) {
  std::string text = outcome.signal != 0
                         ? "signal " + std::to_string(outcome.signal)
                         : "status " + std::to_string(outcome.exit_status);
  text += "\n" + outcome.err;
  if (!outcome.out.empty()) {
    const harness::Record record = harness::parse_record(outcome.out);
    text += "executed as " + record.exec + "\nin " + record.cwd + "\nsession " +
            record.sid + "\n";
    for (const std::string &argument : record.argv) {
      text += "argument " + argument + "\n";
    }
    for (const std::string &fd : record.fds) {
      text += "descriptor " + fd.substr(0, fd.find(' ')) + "\n";
    }
    for (const std::string &entry : record.env) {
      text += "environment " + entry + "\n";
    }
  }
  return text;
}

// The start of what a run shows when the setup program has started.
const std::string handed_over =
    "status " + std::to_string(harness::stand_in_status) + "\n";

// Where both builds are put in turn, under one name, so that nothing but
// their code tells the runs apart.
struct Place {
  harness::Fd directory;
  std::string program; // the path a run starts it by
};

// A place in the scratch directory, which is opened to every user.
Place place_in(const harness::Scratch &scratch) {
  EXPECT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  fs::create_directory(scratch.path() + "/programs");
  return {harness::open_directory(scratch.fd(), "programs"),
          scratch.path() + "/programs/install.run"};
}

// Starts the launcher, then the reference build, and expects the same of
// both. Returns what the launcher's run showed. A pair that differs is run
// again, twice at most: the kernel's own path walk is not always the same
// for the same tree, since a lookup it retries after a fast walk gave up
// counts the links it followed again, so an exec through a path of 40
// links may now and then fail with ELOOP. A difference of the builds'
// stays.
std::string expect_same(Start start, const Place &place) {
  static const std::string builds[] = {
      harness::read_file(harness::launcher()),
      harness::read_file(harness::test_build("install.run.reference"))};
  std::string shown[2];
  for (int attempt = 0; attempt < 3 && (attempt == 0 || shown[0] != shown[1]);
       ++attempt) {
    for (int build = 0; build < 2; ++build) {
      harness::write_file(place.directory.get(), "install.run", builds[build],
                          0755);
      start.program = place.program;
      shown[build] = seen(harness::run(start));
    }
  }
  EXPECT_EQ(shown[0], shown[1]) << "the launcher, then the reference build";
  return shown[0];
}

std::string repeated(const std::string &piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

// The names' tree: bundles at its top and in a, links of every kind and a
// chain of 41 links, hops/h41 to hops/h1, which leads to the top's
// install.run. It lies two levels down the scratch directory, so that a
// name climbing a little out of it stays there.
struct Tree {
  Tree();
  harness::Scratch scratch;
  const std::string top = scratch.path() + "/above/top";
  const Place place = place_in(scratch);
};

Tree::Tree() {
  fs::create_directories(top + "/a/b");
  fs::create_directory(top + "/hops");
  harness::make_bundle(harness::open_directory(AT_FDCWD, top).get());
  harness::make_bundle(harness::open_directory(AT_FDCWD, top + "/a").get());
  harness::write_file(AT_FDCWD, top + "/file", "", 0644);
  const std::pair<std::string, std::string> links[] = {
      {"link", "a/install.run"},
      {"abs", top + "/a/install.run"},
      {"chain", "link"},
      {"loop", "loop"},
      {"dangling", "missing"},
      {"dir", "a"},
      {"absdir", top + "/a/b"},
      {"a/b/up", "../.."},
      {"slash", "a/"},
      {"tofile", "file"},
      {"hops/h1", "../install.run"}};
  for (const auto &[name, target] : links) {
    fs::create_symlink(target, top + "/" + name);
  }
  for (int hop = 2; hop <= 41; ++hop) {
    fs::create_symlink("h" + std::to_string(hop - 1),
                       top + "/hops/h" + std::to_string(hop));
  }
}

// A name, the working directory below the tree's top (or absolute) and a
// piece of what both must show ("" for nothing in particular).
struct Case {
  std::string name, cwd;
  std::string shows = "";
};

std::string working_directory(const Tree &tree, const std::string &cwd) {
  return cwd.empty() ? tree.top : cwd[0] == '/' ? cwd : tree.top + "/" + cwd;
}

TEST(Differential, NamesInATreeOfLinks) {
  const Tree tree;
  const std::string &top = tree.top;
  const std::string enoent = "2: No such file or directory";
  const std::string enotdir = "20: Not a directory";
  const Case cases[] = {
      // Joined to the working directory as they stand.
      {"./install.run", "", handed_over},
      {"./link", ""},
      {".//install.run", ""},
      {"./a/../install.run", ""},
      {"./", ""},
      {"./install.run", "dir", handed_over},
      {"./x", "a/b"},
      // Made canonical: links relative, absolute, chained, looping,
      // dangling and to directories.
      {"install.run", "", handed_over},
      {"link", "", "Calling " + top + "/a/.Setup"},
      {"abs", "", "Calling " + top + "/a/.Setup"},
      {"chain", "", "Calling " + top + "/a/.Setup"},
      {"loop", "", "40: Too many levels of symbolic links"},
      {"loop/install.run", ""},
      {"dangling", "", enoent},
      {"dangling/x", ""},
      {"dir", ""},
      {"dir/install.run", ""},
      {"dir/", ""},
      {"dir/../install.run", ""},
      {"absdir/../install.run", ""},
      {"a/b/up/install.run", ""},
      {"slash", ""},
      {"slash/install.run", ""},
      {"tofile/", "", enotdir},
      {"link/", "", enotdir},
      {"hops/h40", "", handed_over},
      {"hops/h41", "", "40: Too many levels of symbolic links"},
      {"hops/h40/", ""},
      // ".", ".." and slashes, leading, repeated and trailing.
      {".", "a"},
      {"..", "a/b"},
      {"../install.run", "a/b"},
      {"../..", "a/b"},
      {"a/.", ""},
      {"a/./", ""},
      {"a/..", ""},
      {"a/../", ""},
      {top + "/install.run", "/", handed_over},
      {"/" + top + "/install.run", "/", handed_over},
      {"//" + top + "//a///install.run", "/"},
      {"//", ""},
      {"/", ""},
      {"a/", ""},
      {"a//", ""},
      {"a/b//", ""},
      {"install.run/", "", enotdir},
      {"install.run//", ""},
      {"install.run/.", ""},
      {"install.run/..", ""},
      {"install.run/./x", ""},
      {"install.run/./..", ""},
      {"file/x", "", enotdir},
      {"file/../install.run", ""},
      {"missing/..", "", enoent},
      {"missing/./x", ""},
      {"x/", ""},
      // Names and components too long, names long but short once
      // resolved, and the empty name.
      {std::string(255, 'n'), "", enoent},
      {std::string(256, 'n'), "", "36: File name too long"},
      {"a/" + std::string(256, 'n') + "/..", ""},
      {"a/" + repeated("../a/", 1000) + "install.run", "", handed_over},
      {"dir/" + repeated("./", 60000) + "install.run", "", handed_over},
      {"./" + repeated("a/../", 1000) + "install.run", ""},
      {"", "", enoent},
  };
  for (const bool tolerated_failure : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE("argv[0] " + harness::printable(c.name) + " in " +
                   working_directory(tree, c.cwd) +
                   (tolerated_failure ? ", getcwd failing with EINVAL" : ""));
      Start start;
      start.argv = {c.name};
      start.cwd = working_directory(tree, c.cwd);
      if (tolerated_failure) {
        start.faults = {getcwd_fails_einval};
      }
      const std::string shown = expect_same(start, tree.place);
      if (!tolerated_failure) {
        EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
      }
    }
  }
}

// Working directories the kernel cannot name in a page, which are found
// by walking up from them, at every depth: around the page, and past the
// path buffer the launcher starts with (32 KiB), which then grows as the
// C library's does. And one that has been removed.
TEST(Differential, WorkingDirectoriesTooLongOrRemoved) {
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  const Place place = place_in(scratch);
  for (const size_t length : {4093, 4094, 4095, 4096, 4097, 5000, 32766, 32767,
                              32768, 65535, 65536, 65537, 200000}) {
    const harness::Directory cwd =
        harness::make_deep_directory(scratch.directory(), length);
    std::string up_to_scratch;
    for (const char c : cwd.path.substr(scratch.path().size())) {
      up_to_scratch += c == '/' ? "../" : "";
    }
    const std::string names[] = {"./x",
                                 "./",
                                 "x",
                                 ".",
                                 "..",
                                 up_to_scratch + "install.run",
                                 "./" + up_to_scratch + "install.run",
                                 cwd.path + "/x",
                                 cwd.path + "/../x"};
    for (const std::string &name : names) {
      SCOPED_TRACE("argv[0] " + harness::printable(name) +
                   " in a working directory of " + std::to_string(length) +
                   " characters");
      Start start;
      start.argv = {name};
      start.cwd_fd = cwd.fd.get();
      expect_same(start, place);
    }
  }
  fs::create_directory(scratch.path() + "/gone");
  const harness::Fd gone = harness::open_directory(scratch.fd(), "gone");
  fs::remove(scratch.path() + "/gone");
  for (const std::string &name :
       {std::string("./install.run"), std::string("install.run"),
        std::string(".."), scratch.path() + "/install.run"}) {
    SCOPED_TRACE("argv[0] " + name + " in a removed working directory");
    Start start;
    start.argv = {name};
    start.cwd_fd = gone.get();
    expect_same(start, place);
  }
}

// A working directory outside the root the run is confined to, which the
// kernel names "(unreachable)...": a walk up from it never reaches the root.
TEST(Differential, WorkingDirectoryOutsideTheRoot) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "confining a run to a root needs root";
  }
  harness::Scratch scratch;
  fs::create_directory(scratch.path() + "/root");
  fs::create_directories(scratch.path() + "/outside/below");
  harness::make_bundle(harness::open_directory(scratch.fd(), "root").get());
  const Place place = {harness::open_directory(scratch.fd(), "root"),
                       "/install.run"};
  const harness::Fd outside =
      harness::open_directory(scratch.fd(), "outside/below");
  const std::string enoent = "2: No such file or directory";
  const Case cases[] = {
      {"./install.run", "", "getcwd() FAILED, " + enoent},
      {"install.run", "", "realpath() FAILED, " + enoent},
      {"..", ""},
      {"/install.run", "", handed_over},
      {"/", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("argv[0] " + c.name + " outside the root");
    Start start;
    start.argv = {c.name};
    start.root = scratch.path() + "/root";
    start.cwd_fd = outside.get();
    const std::string shown = expect_same(start, place);
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
  }
}

// As user 65534: a directory it can read but not search, and deep working
// directories whose walk up meets a directory it cannot read, or read but
// not search.
TEST(Differential, AsAnotherUser) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "running the launcher as another user needs root";
  }
  const Tree tree;
  const std::string locked = tree.top + "/locked";
  fs::create_directory(locked);
  harness::make_bundle(harness::open_directory(AT_FDCWD, locked).get());
  ASSERT_EQ(chmod(locked.c_str(), 0744), 0);
  const std::string eacces = "13: Permission denied";
  const std::string enoent = "2: No such file or directory";
  const Case cases[] = {
      {"locked/install.run", "", "realpath() FAILED, " + eacces},
      {"locked/", ""},
      {"locked/.", ""},
      {"locked/..", ""},
      {"locked/../install.run", ""},
      {"locked/x/..", ""},
      {"./locked/install.run", "", "execv() FAILED, " + eacces},
      {"./install.run", "locked"},
      {"install.run", "locked", "realpath() FAILED, " + eacces},
      {"../install.run", "locked", handed_over},
  };
  const auto expect_same_as_nobody = [&tree](Start start,
                                             const std::string &shows) {
    start.as_nobody = true;
    const std::string shown = expect_same(start, tree.place);
    EXPECT_NE(shown.find(shows), std::string::npos) << shown;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("argv[0] " + c.name + " in " + working_directory(tree, c.cwd));
    Start start;
    start.argv = {c.name};
    start.cwd = working_directory(tree, c.cwd);
    expect_same_as_nobody(start, c.shows);
  }
  // The walk up from a working directory past the page meets its parent
  // first, before the path fills the launcher's buffer.
  const std::pair<std::string, mode_t> parents[] = {{"unreadable", 0311},
                                                    {"unsearchable", 0744}};
  for (const auto &[parent, mode] : parents) {
    const std::string base = tree.scratch.path() + "/" + parent;
    fs::create_directory(base);
    const harness::Directory cwd = harness::make_deep_directory(
        {harness::open_directory(AT_FDCWD, base), base}, 5000);
    ASSERT_EQ(fchmod(harness::open_directory(cwd.fd.get(), "..").get(), mode),
              0);
    const std::string error = mode == 0311 ? eacces : enoent;
    for (const std::string call : {"getcwd", "realpath"}) {
      const std::string name =
          call == "getcwd" ? "./install.run" : "install.run";
      SCOPED_TRACE("argv[0] " + name + " below an " + parent + " directory");
      Start start;
      start.argv = {name};
      start.cwd_fd = cwd.fd.get();
      expect_same_as_nobody(start, call + "() FAILED, " + error);
    }
  }
}

std::string random_name(std::mt19937 &random, const std::string &top) {
  static const std::string pieces[] = {"a",
                                       "b",
                                       "link",
                                       "loop",
                                       "dangling",
                                       "dir",
                                       "absdir",
                                       "slash",
                                       "tofile",
                                       "file",
                                       "up",
                                       "hops",
                                       "h40",
                                       "h41",
                                       "install.run",
                                       ".Setup",
                                       ".",
                                       "..",
                                       "",
                                       "x/",
                                       std::string(255, 'n'),
                                       std::string(256, 'n'),
                                       repeated("../", 40),
                                       repeated("./", 2100),
                                       std::string(300, '/')};
  const auto pick = [&random](size_t count) { return random() % count; };
  const std::string starts[] = {"", "./", "/", "//", top + "/"};
  // Mostly one slash between pieces, sometimes none or a few.
  const std::string separators[] = {"", "/", "/", "/", "//", "///"};
  std::string name = starts[pick(std::size(starts))];
  for (size_t count = pick(7); count > 0; --count) {
    name += pieces[pick(std::size(pieces))] +
            separators[pick(std::size(separators))];
  }
  return name;
}

TEST(Differential, RandomNamesInATreeOfLinks) {
  const Tree tree;
  const std::string cwds[] = {"", "a", "a/b", "hops", "dir", "absdir"};
  // A fixed seed, so that a failing case comes back on every run.
  std::mt19937 random(20261221);
  for (int run = 0; run < 300; ++run) {
    const std::string name = random_name(random, tree.top);
    const std::string &cwd = cwds[random() % std::size(cwds)];
    // Every fifth run with realpath failing as it is tolerated to.
    const bool tolerated_failure = run % 5 == 0;
    SCOPED_TRACE("run " + std::to_string(run) + ": argv[0] " +
                 harness::printable(name) + " in " +
                 working_directory(tree, cwd) +
                 (tolerated_failure ? ", getcwd failing with EINVAL" : ""));
    Start start;
    start.argv = {name};
    start.cwd = working_directory(tree, cwd);
    if (tolerated_failure) {
      start.faults = {getcwd_fails_einval};
    }
    expect_same(start, tree.place);
  }
}

} // namespace
