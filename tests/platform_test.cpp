// Checks of the static executable itself: what it needs from the system it
// lands on, that it lives within Linux 2.6.32's system calls, and that
// memcheck finds nothing on its main routes and failure paths.

#include "expectations.h"
#include "harness.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using harness::Outcome;
using harness::Start;

// Runs a tool with an argument vector and returns its standard output,
// failing the test unless the tool ran and exited with 0.
std::string output_of(const std::vector<std::string> &argv) {
  Start start;
  start.program = harness::find_tool(argv[0]);
  if (start.program.empty()) {
    ADD_FAILURE() << argv[0] << " is not installed";
    return "";
  }
  start.argv = argv;
  const Outcome outcome = harness::run(start);
  EXPECT_EQ(outcome.exit_status, 0) << argv[0] << ": " << outcome.err;
  return outcome.out;
}

struct Probe {
  std::vector<std::string> command; // the executable's path is appended
  std::string expected;
  bool present;
  bool needs_symbols; // not checked on the stripped release file
};

// Runs each probe's tool on the executable at path and checks that its
// output shows, or does not show, the expected text. Probes that read
// symbols are left out for a stripped file.
void expect_probes(const std::vector<Probe> &probes, const std::string &path,
                   bool stripped) {
  for (const Probe &probe : probes) {
    if (probe.needs_symbols && stripped) {
      continue;
    }
    std::vector<std::string> command = probe.command;
    command.push_back(path);
    const std::string output = output_of(command);
    EXPECT_EQ(output.find(probe.expected) != std::string::npos, probe.present)
        << command[0] << " " << command[1] << " " << path
        << (probe.present ? " lacks " : " shows ") << probe.expected << "\n"
        << output;
  }
}

// What every shipped launcher shows, whatever its machine: a static
// executable with no interpreter, nothing to relocate or construct at
// start-up, nothing of a C library or a compiler runtime, and its copies
// checked by its own functions.
const std::vector<Probe> static_executable_probes = {
    {{"file", "-b"}, "statically linked", true, false},
    {{"readelf", "-hW"}, "EXEC (Executable file)", true, false},
    {{"readelf", "-lW"}, "INTERP", false, false},
    {{"readelf", "-lW"}, "DYNAMIC", false, false},
    {{"readelf", "-dW"}, "NEEDED", false, false},
    {{"readelf", "-rW"}, "There are no relocations in this file.", true, false},
    {{"readelf", "-SW"}, ".init_array", false, false},
    {{"readelf", "-SW"}, ".ctors", false, false},
    {{"readelf", "-SW"}, ".tdata", false, false},
    // Nothing unwinds: no unwind tables.
    {{"readelf", "-SW"}, ".eh_frame", false, false},
    {{"readelf", "-sW"}, "__libc_start_main", false, true},
    {{"readelf", "-sW"}, "__gcc_personality_v0", false, true},
    {{"readelf", "-sW"}, "_Unwind_", false, true},
    {{"readelf", "-sW"}, " _start\n", true, true},
    {{"readelf", "-sW"}, "stpncpy_checked", true, true},
    {{"readelf", "-sW"}, "strncpy_checked", true, true},
    {{"readelf", "-sW"}, "realpath_checked", true, true},
};

TEST(Executable, IsStaticForOldKernelsBaselineCpusAndHardened) {
  std::vector<Probe> probes = static_executable_probes;
  probes.insert(
      probes.end(),
      {
          {{"file", "-b"}, "for GNU/Linux 2.6.32,", true, false},
          {{"readelf", "-n"}, "OS: Linux, ABI: 2.6.32\n", true, false},
          {{"readelf", "-n"}, "x86 feature: IBT, SHSTK", true, false},
          // Built for every x86-64: no AVX register is used.
          {{"objdump", "-d"}, "%ymm", false, false},
          {{"objdump", "-d"}, "%zmm", false, false},
          // The canary, read from the global guard the entry sets: no
          // thread pointer is read, none being set.
          {{"objdump", "-d", "--disassemble=main"},
           "<__stack_chk_guard>",
           true,
           true},
          {{"objdump", "-d"}, "%fs:", false, false},
      });

  expect_probes(probes, harness::launcher(), false);
  expect_probes(probes, RELEASE_LAUNCHER, true);
}

TEST(Executable, ForAArch64IsStaticAndHardened) {
#ifdef AARCH64_LAUNCHER
  std::vector<Probe> probes = static_executable_probes;
  probes.insert(
      probes.end(),
      {
          {{"file", "-b"}, "ARM aarch64", true, false},
          {{"readelf", "-hW"},
           "Machine:                           AArch64\n",
           true,
           false},
          {{"readelf", "-n"}, "OS: Linux, ABI: 3.7.0\n", true, false},
          {{"readelf", "-n"}, "AArch64 feature: BTI, PAC", true, false},
          // The canary's check, against the guard in __stack_chk_guard.
          {{"aarch64-linux-gnu-objdump", "-d", "--disassemble=main"},
           "<__stack_chk_fail>",
           true,
           true},
      });
  expect_probes(probes, AARCH64_LAUNCHER, false);
  expect_probes(probes, AARCH64_RELEASE_LAUNCHER, true);
#else
  if (harness::in_ci()) {
    FAIL() << "the AArch64 launcher was not built: no cross compiler";
  }
  GTEST_SKIP() << "the AArch64 launcher was not built: aarch64-linux-gnu-g++ "
                  "is not installed";
#endif
}

// Within 128 KiB with every language's catalog in it.
TEST(Executable, IsSmall) {
  std::vector<std::string> release_files = {RELEASE_LAUNCHER};
#ifdef AARCH64_RELEASE_LAUNCHER
  release_files.emplace_back(AARCH64_RELEASE_LAUNCHER);
#endif
  for (const std::string &path : release_files) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_LE(info.st_size, 128 << 10) << path;
  }
}

// Packagers' debuginfo tools refuse a file without a build id: every
// release file carries one, a SHA-1 of its contents.
TEST(Executable, ReleaseFilesCarryABuildId) {
  std::vector<std::string> release_files = {RELEASE_LAUNCHER, RELEASE_SETUP};
#ifdef AARCH64_RELEASE_LAUNCHER
  release_files.insert(release_files.end(),
                       {AARCH64_RELEASE_LAUNCHER, AARCH64_RELEASE_SETUP});
#endif
  static const std::regex sha1_build_id("Build ID: [0-9a-f]{40}\n");
  for (const std::string &path : release_files) {
    const std::string notes = output_of({"readelf", "-n", path});
    EXPECT_TRUE(std::regex_search(notes, sha1_build_id)) << path << "\n"
                                                         << notes;
  }
}

// A distribution strips what it installs (Debian: --remove-section=.comment
// --remove-section=.note --strip-unneeded); the release files are already
// what that leaves, so their bytes are the same after it.
TEST(Executable, IsTheSameAfterADistributionsStrip) {
  std::vector<std::pair<std::string, std::string>> files = {
      {RELEASE_LAUNCHER, "strip"}};
#ifdef AARCH64_RELEASE_LAUNCHER
  files.emplace_back(AARCH64_RELEASE_LAUNCHER, "aarch64-linux-gnu-strip");
#endif
  harness::Scratch scratch;
  for (const auto &[release, strip] : files) {
    SCOPED_TRACE(release);
    const std::string copy = scratch.path() + "/stripped";
    harness::copy_file(release, AT_FDCWD, copy, 0755);
    (void)output_of({strip, "--remove-section=.comment",
                     "--remove-section=.note", "--strip-unneeded", copy});
    EXPECT_EQ(harness::read_file(copy), harness::read_file(release));
  }
}

// Linux 2.6.32's last x86-64 system call is 298; every later one answers
// ENOSYS there, as this filter makes them answer here.
const harness::Fault newer_than_2_6_32 = {299, 0xffffffffL, ENOSYS};

TEST(KernelSurface, BehavesAlikeWithOnly2632SystemCalls) {
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  const std::string top = scratch.path() + "/";
  ASSERT_EQ(mkdirat(scratch.fd(), "lone", 0755), 0);
  harness::copy_file(harness::launcher(),
                     harness::open_directory(scratch.fd(), "lone").get(),
                     "install.run", 0755);
  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  const Case cases[] = {
      {{"./install.run"}, harness::stand_in_status},
      {{top + "install.run", "extra"}, harness::stand_in_status},
      {{"./lone/install.run"}, 1}, // no .Setup beside it: the hint's look
      {{"missing/install.run"}, ENOENT},
      {{""}, ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("argv[0] '" + c.argv[0] + "'");
    Start start;
    start.argv = c.argv;
    start.cwd = scratch.path();
    const Outcome normal = harness::run(start);
    start.faults = {newer_than_2_6_32};
    const Outcome old_kernel = harness::run(start);
    EXPECT_EQ(old_kernel.exit_status, c.status);
    if (c.status == 1) {
      EXPECT_NE(old_kernel.err.find(".Setup is missing beside the launcher"),
                std::string::npos)
          << old_kernel.err;
    }
    EXPECT_EQ(old_kernel.err, normal.err);
    EXPECT_EQ(old_kernel.exit_status, normal.exit_status);
    EXPECT_EQ(harness::parse_record(old_kernel.out).argv,
              c.status == harness::stand_in_status
                  ? expectations::setup_argv(top)
                  : std::vector<std::string>{});
  }
}

// A system-call filter may refuse any call, and the start depends on none
// that it could: the stack protector's guard needs no thread pointer set
// (arch_prctl), and the shadow stack's request may fail. The end falls back
// from exit_group to the thread's exit, the launcher's only thread, and
// past both to a fault that ends the process rather than a loop.
TEST(KernelSurface, StartsAndEndsWhatACallFilterRefuses) {
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  unlinkat(scratch.fd(), ".Setup/ql_setup", 0);
  struct Case {
    std::string label;
    std::vector<harness::Fault> faults;
    bool ends_by_fault; // SIGILL, with its lines written
  };
  constexpr long set_thread_pointer = 0x1002; // ARCH_SET_FS
  const Case cases[] = {
      {"arch_prctl refused", {{SYS_arch_prctl, SYS_arch_prctl, EPERM}}, false},
      {"setting the thread pointer kills",
       {{SYS_arch_prctl, SYS_arch_prctl, 0, set_thread_pointer,
         harness::Refusal::kill}},
       false},
      {"setting the thread pointer traps",
       {{SYS_arch_prctl, SYS_arch_prctl, 0, set_thread_pointer,
         harness::Refusal::trap}},
       false},
      {"exit_group refused", {{SYS_exit_group, SYS_exit_group, EPERM}}, false},
      {"exit_group and exit refused",
       {{SYS_exit_group, SYS_exit_group, EPERM}, {SYS_exit, SYS_exit, EPERM}},
       true},
  };
  for (const std::string name : {"./install.run", "missing/install.run"}) {
    Start start;
    start.argv = {name};
    start.cwd = scratch.path();
    const Outcome unfiltered = harness::run(start);
    ASSERT_NE(unfiltered.exit_status, -1) << name;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.label + ", argv[0] " + name);
      start.faults = c.faults;
      const Outcome outcome = harness::run(start);
      EXPECT_EQ(outcome.err, unfiltered.err);
      EXPECT_EQ(outcome.exit_status,
                c.ends_by_fault ? -1 : unfiltered.exit_status);
      EXPECT_EQ(outcome.signal, c.ends_by_fault ? SIGILL : 0);
    }
  }
}

// Starts program under memcheck with every error counted.
Start under_memcheck(const std::string &valgrind, const std::string &name) {
  Start start;
  start.program = valgrind;
  start.argv = {"valgrind", "-q", "--error-exitcode=99", "--trace-children=no",
                name};
  return start;
}

TEST(Memcheck, FindsNoErrorOnTheMainRoutesAndFailurePaths) {
  REQUIRE_TOOL(valgrind, "valgrind");
  // The dynamic build of the same source and flags, whose allocator
  // memcheck replaces, so that heap overruns show.
  const std::string launcher = harness::test_build("install.run.dynamic");
  harness::Scratch scratch;
  const harness::Directory top = scratch.directory();
  harness::make_bundle(top.fd.get());
  harness::copy_file(launcher, top.fd.get(), "install.run", 0755);
  // A bundle whose setup program is missing, and launchers in working
  // directories too deep for the setup paths, for the directory itself and
  // for the joined name. Memcheck must open the name it is given, so each
  // name is a real copy of the launcher.
  harness::Scratch broken;
  harness::make_bundle(broken.fd());
  harness::copy_file(launcher, broken.fd(), "install.run", 0755);
  unlinkat(broken.fd(), ".Setup/ql_setup", 0);
  const harness::Directory setup_too_long =
      harness::make_deep_directory(top, 4061);
  const harness::Directory cwd_too_long =
      harness::make_deep_directory(top, 4094);
  const harness::Directory joined_base =
      harness::make_deep_directory(top, 2000);
  const harness::Directory joined_end =
      harness::make_deep_directory(joined_base, 4090);
  for (const harness::Directory *dir :
       {&setup_too_long, &cwd_too_long, &joined_end}) {
    harness::copy_file(launcher, dir->fd.get(), "install.run", 0755);
  }
  const std::string joined_name =
      "." + joined_end.path.substr(joined_base.path.size()) + "/install.run";

  struct Case {
    std::string label, name;
    int cwd_fd;
    int status;
  };
  const Case cases[] = {
      {"route A", "./install.run", top.fd.get(), harness::stand_in_status},
      {"route B", top.path + "/install.run", top.fd.get(),
       harness::stand_in_status},
      {"exec fails", "./install.run", broken.fd(), 1},
      {"setup path too long", "./install.run", setup_too_long.fd.get(), 1},
      {"working directory too long", "./install.run", cwd_too_long.fd.get(), 1},
      {"joined path too long", joined_name, joined_base.fd.get(), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    Start start = under_memcheck(valgrind, c.name);
    start.cwd_fd = c.cwd_fd;
    const Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, c.status) << outcome.err;
    EXPECT_EQ(outcome.err.find("=="), std::string::npos) << outcome.err;
  }
}

// The negative controls: builds whose allocations are one byte short, so
// that the launcher overruns each buffer by one byte. Both memory checks
// must report it, or they could not see a real overrun either.
TEST(MemoryChecks, ReportAOneByteHeapOverrun) {
  REQUIRE_TOOL(valgrind, "valgrind");
  // Without a setup program the control exits, and memcheck with it.
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  unlinkat(scratch.fd(), ".Setup/ql_setup", 0);
  harness::copy_file(harness::test_build("install.run.dynamic.short-heap"),
                     scratch.fd(), "memcheck-control", 0755);
  harness::copy_file(harness::test_build("install.run.sanitized.short-heap"),
                     scratch.fd(), "sanitizer-control", 0755);

  Start memcheck = under_memcheck(valgrind, "./memcheck-control");
  memcheck.cwd = scratch.path();
  const Outcome memcheck_report = harness::run(memcheck);
  EXPECT_EQ(memcheck_report.exit_status, 99) << memcheck_report.err;
  EXPECT_NE(memcheck_report.err.find("Invalid write of size 1"),
            std::string::npos)
      << memcheck_report.err;

  Start sanitized;
  sanitized.program = scratch.path() + "/sanitizer-control";
  sanitized.argv = {"./sanitizer-control"};
  sanitized.cwd = scratch.path();
  const Outcome sanitizer_report = harness::run(sanitized);
  EXPECT_NE(sanitizer_report.exit_status, 0);
  EXPECT_NE(sanitizer_report.err.find(
                "ERROR: AddressSanitizer: heap-buffer-overflow"),
            std::string::npos)
      << sanitizer_report.err;
}

} // namespace
