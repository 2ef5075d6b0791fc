// Random names and trees: whatever argv[0] and the working directory are,
// the launcher ends as its rules say, with the exact lines and status.

#include "expectations.h"
#include "launcher_suite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace {

using harness::Outcome;
using harness::Start;
using launcher_suite::fail_syscall;
using namespace expectations;

std::string failure_line(const std::string &call, int error) {
  return call + "() FAILED, " + std::to_string(error) + ": " + strerror(error) +
         "\n";
}

// What the launcher's rules give for a name started in cwd: the exact
// lines, the exit status and, on a hand-over, the setup program's argv.
// The canonical form of a name is what realpath gives in that directory,
// and whether the setup program starts is what the file system says of
// its path.
struct Expected {
  std::string err;
  int status;
  std::vector<std::string> argv;
  bool may_add_hint = false; // one more line after err, naming the cause
};

Expected expected_for(const std::string &name, const harness::Directory &cwd,
                      bool realpath_fails_einval) {
  constexpr size_t limit = 4096;
  std::string own_path;
  std::string err;
  if (name.compare(0, 2, "./") == 0) {
    if (realpath_fails_einval) { // the fault is injected into getcwd
      return {failure_line("getcwd", EINVAL), EINVAL, {}};
    }
    if (cwd.path.size() >= limit) {
      return {failure_line("getcwd", ERANGE), ERANGE, {}};
    }
    if (limit - cwd.path.size() <= 2) {
      return {"working directory path too long\n", 1, {}};
    }
    own_path = cwd.path + name.substr(1);
    if (own_path.size() > limit) {
      return {"cwd+argv[0] string too long\n", 1, {}};
    }
  } else if (realpath_fails_einval && !name.empty() && name[0] != '/') {
    err = "realpath() FAILED, 22: " + name + " (ignoring error)\n";
    own_path = name.substr(0, limit);
  } else {
    const harness::Fd saved_cwd = harness::open_directory(AT_FDCWD, ".");
    char canonical[limit + 1] = {};
    EXPECT_EQ(fchdir(cwd.fd.get()), 0);
    const bool resolved = realpath(name.c_str(), canonical) != nullptr;
    const int error = errno;
    EXPECT_EQ(fchdir(saved_cwd.get()), 0);
    if (!resolved) {
      return {failure_line("realpath", error), error, {}};
    }
    own_path = canonical;
  }
  const size_t slash = own_path.rfind('/');
  const size_t component = slash == std::string::npos ? 0 : slash + 1;
  if (component + entry_name.size() + 1 > limit + 1) {
    return {err + "setup path too long\n", 1, {}};
  }
  const std::string dir = own_path.substr(0, component);
  err += announcement(dir);
  struct stat info {};
  if (fstatat(cwd.fd.get(), (dir + program_name).c_str(), &info, 0) != 0) {
    const int error = errno;
    err += failure_line("execv", error);
    // The cause of the failure the random names meet most is exact: a
    // directory without .Setup, named where that directory can be read
    // (nothing in it looks like .Setup). Others, such as a component too
    // long or not a directory, may name a path on the way.
    const harness::Fd listed(openat(cwd.fd.get(),
                                    dir.empty() ? "." : dir.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (error == ENOENT && listed.get() >= 0 &&
        fstatat(cwd.fd.get(), (dir + ".Setup").c_str(), &info,
                AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
      err += shown(dir) +
             ".Setup is missing beside the launcher: copying with 'cp "
             "*' or a file manager that skips hidden files leaves it "
             "out; copy the whole bundle with 'cp -a' or rsync\n";
    }
    return {err, 1, {}, error != ENOENT};
  }
  return {err, harness::stand_in_status, setup_argv(dir)};
}

std::string random_name(std::mt19937 &random) {
  static const std::string pieces[] = {"/",
                                       "//",
                                       ".",
                                       "..",
                                       "./",
                                       "../",
                                       "install.run",
                                       ".Setup",
                                       "ql_setup",
                                       "%s",
                                       "%n",
                                       "%%",
                                       "%99999d",
                                       "\n",
                                       "\xff\xfe",
                                       "\xc3\x28",
                                       " ",
                                       "a",
                                       std::string(255, 'b'),
                                       std::string(300, 'c')};
  const auto pick = [&random](size_t count) { return random() % count; };
  std::string name = pick(2) == 0 ? "./" : "";
  switch (pick(6)) {
  case 0: // empty, or just the prefix
    return name;
  case 1: // several times the path limit
    for (const size_t length = (1 + pick(3)) * 4096; name.size() < length;) {
      name += pieces[pick(std::size(pieces))];
    }
    return name;
  default:
    for (size_t count = pick(8); count > 0; --count) {
      name += pieces[pick(std::size(pieces))];
    }
    return name;
  }
}

TEST(Robustness, RandomNamesEndAsDocumented) {
  harness::Scratch scratch;
  const harness::Directory top = scratch.directory();
  harness::make_bundle(top.fd.get());
  std::vector<harness::Directory> cwds;
  cwds.push_back(scratch.directory());
  for (const size_t length : {1000, 4000, 4060, 4094, 4200}) {
    cwds.push_back(harness::make_deep_directory(top, length));
  }
  harness::make_bundle(cwds[1].fd.get());
  // A fixed seed, so that a failing case comes back on every run.
  std::mt19937 random(20261220);
  for (int run = 0; run < 300; ++run) {
    const std::string name = random_name(random);
    const harness::Directory &cwd = cwds[random() % cwds.size()];
    // Every third run with realpath failing as it is tolerated to.
    const bool tolerated_failure = run % 3 == 0;
    SCOPED_TRACE("run " + std::to_string(run) + ": argv[0] '" +
                 harness::printable(name) + "' in a working directory of " +
                 std::to_string(cwd.path.size()) + " characters" +
                 (tolerated_failure ? ", realpath failing with EINVAL" : ""));
    Start start;
    start.argv = {name};
    start.cwd_fd = cwd.fd.get();
    if (tolerated_failure) {
      start.faults = {fail_syscall(SYS_getcwd, EINVAL)};
    }
    const Expected expected = expected_for(name, cwd, tolerated_failure);
    const Outcome outcome = harness::run(start);
    const std::string hint =
        expected.may_add_hint && outcome.err.size() > expected.err.size()
            ? outcome.err.substr(expected.err.size())
            : "";
    EXPECT_EQ(outcome.err.substr(0, outcome.err.size() - hint.size()),
              expected.err);
    EXPECT_TRUE(hint.empty() || hint.find('\n') == hint.size() - 1)
        << "more than one line after the exec's failure: "
        << harness::printable(hint);
    EXPECT_EQ(outcome.exit_status, expected.status);
    EXPECT_EQ(harness::parse_record(outcome.out).argv, expected.argv);
  }
}

} // namespace
