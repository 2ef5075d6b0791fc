// Checks of the static executable itself: what it needs from the system it
// lands on, that it lives within Linux 2.6.32's system calls, and that
// memcheck finds nothing on its main routes and failure paths.

#include "harness.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::Start;

std::string output_of(const std::string &command) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    output.append(chunk, got);
  }
  pclose(pipe);
  return output;
}

TEST(Executable, IsStaticForOldKernelsBaselineCpusAndHardened) {
  const std::string path = "'" + harness::launcher() + "'";
  struct Case {
    std::string command, expected;
    bool present;
  };
  const Case cases[] = {
      {"file -b " + path, "statically linked", true},
      {"file -b " + path, "for GNU/Linux 2.6.32,", true},
      {"readelf -n " + path, "OS: Linux, ABI: 2.6.32\n", true},
      {"readelf -n " + path, "x86 ISA needed: x86-64-baseline\n", true},
      {"readelf -hW " + path, "EXEC (Executable file)", true},
      {"readelf -lW " + path, "INTERP", false},
      {"readelf -lW " + path, "DYNAMIC", false},
      {"readelf -dW " + path, "NEEDED", false},
      // Relocations read-only after start-up, canaries, checked calls.
      {"readelf -lW " + path, "GNU_RELRO", true},
      {"readelf -SW " + path, ".got.plt", false}, // folded into RELRO by -z now
      {"objdump -d --disassemble=main " + path, "%fs:0x28", true},
      {"readelf -sW " + path, " __fprintf_chk\n", FORTIFIED_PRINTF == 1},
  };
  for (const Case &c : cases) {
    const std::string output = output_of(c.command + " 2>&1");
    EXPECT_EQ(output.find(c.expected) != std::string::npos, c.present)
        << c.command << (c.present ? " lacks " : " shows ") << c.expected
        << "\n"
        << output;
  }
}

TEST(Executable, IsSmall) {
  struct stat info {};
  ASSERT_EQ(stat(harness::launcher().c_str(), &info), 0);
  EXPECT_LE(info.st_size, 1 << 20);
}

// Linux 2.6.32's last x86-64 system call is 298; every later one answers
// ENOSYS there, as this filter makes them answer here.
const harness::Fault newer_than_2_6_32 = {299, 0xffffffffL, ENOSYS};

TEST(KernelSurface, BehavesAlikeWithOnly2632SystemCalls) {
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  const std::vector<std::vector<std::string>> argvs = {
      {"./install.run"},
      {scratch.path() + "/install.run", "extra"},
      {"missing/install.run"},
      {""},
  };
  for (const auto &argv : argvs) {
    SCOPED_TRACE("argv[0] '" + argv[0] + "'");
    Start start;
    start.argv = argv;
    start.cwd = scratch.path();
    const Outcome normal = harness::run(start);
    start.faults = {newer_than_2_6_32};
    const Outcome old_kernel = harness::run(start);
    EXPECT_EQ(old_kernel.err, normal.err);
    EXPECT_EQ(old_kernel.exit_status, normal.exit_status);
    EXPECT_EQ(old_kernel.signal, 0);
    EXPECT_EQ(harness::parse_record(old_kernel.out).argv,
              harness::parse_record(normal.out).argv);
  }
}

TEST(Memcheck, FindsNoErrorOnTheMainRoutesAndFailurePaths) {
  const std::string valgrind = output_of("command -v valgrind");
  if (valgrind.empty()) {
    GTEST_SKIP() << "valgrind is not installed";
  }
  harness::Scratch scratch;
  const harness::Directory top = scratch.directory();
  harness::make_bundle(top.fd);
  // A bundle whose setup program is missing, and launchers in working
  // directories too deep for the setup paths, for the directory itself and
  // for the joined name. Memcheck must open the name it is given, so each
  // name is a real copy of the launcher.
  harness::Scratch broken;
  harness::make_bundle(broken.fd());
  unlinkat(broken.fd(), ".Setup/ql_setup", 0);
  const harness::Directory setup_too_long =
      harness::make_deep_directory(top, 4061);
  const harness::Directory cwd_too_long =
      harness::make_deep_directory(top, 4094);
  const harness::Directory joined_base =
      harness::make_deep_directory(top, 2000);
  const harness::Directory joined_end =
      harness::make_deep_directory(joined_base, 4090);
  for (const harness::Directory &dir :
       {setup_too_long, cwd_too_long, joined_end}) {
    harness::copy_file(harness::launcher(), dir.fd, "install.run", 0755);
  }
  const std::string joined_name =
      "." + joined_end.path.substr(joined_base.path.size()) + "/install.run";

  // Where the launcher's own path is longer than the kernel's limit,
  // memcheck cannot read its symbols, so the library's start-up cannot be
  // told apart from the launcher: those runs check addressability only.
  struct Case {
    std::string label, name;
    int cwd_fd;
    int status;
    bool symbols_readable;
  };
  const Case cases[] = {
      {"route A", "./install.run", top.fd, harness::stand_in_status, true},
      {"route B", top.path + "/install.run", top.fd, harness::stand_in_status,
       true},
      {"exec fails", "./install.run", broken.fd(), 1, true},
      {"setup path too long", "./install.run", setup_too_long.fd, 1, true},
      {"working directory too long", "./install.run", cwd_too_long.fd, 1,
       false},
      {"joined path too long", joined_name, joined_base.fd, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Start start;
    start.program = valgrind.substr(0, valgrind.find('\n'));
    start.argv = {"valgrind",
                  "-q",
                  "--error-exitcode=99",
                  "--trace-children=no",
                  "--suppressions=" VALGRIND_SUPPRESSIONS,
                  c.symbols_readable ? "--undef-value-errors=yes"
                                     : "--undef-value-errors=no",
                  c.name};
    start.cwd_fd = c.cwd_fd;
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, c.status) << outcome.err;
    EXPECT_EQ(outcome.err.find("=="), std::string::npos) << outcome.err;
  }
}

} // namespace
