// Checks of the static executable itself: what it needs from the system it
// lands on, that it lives within Linux 2.6.32's system calls, and that
// memcheck finds nothing on its main routes and failure paths.

#include "expectations.h"
#include "harness.h"

#include <algorithm>
#include <cpuid.h>
#include <csignal>
#include <cstring>
#include <elf.h>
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

// The addresses [address, end) that a loadable segment (PT_LOAD) fills
// from the file, from offset on; memory the file does not fill (the stack,
// the zero-filled data) lies in none.
struct FileRange {
  Elf64_Addr address, end;
  Elf64_Off offset;
};

std::vector<FileRange> file_ranges(const std::string &path) {
  const std::string bytes = harness::read_file(path);
  std::vector<FileRange> ranges;
  Elf64_Ehdr header{};
  if (bytes.size() < sizeof header) {
    ADD_FAILURE() << path << " is no ELF file";
    return ranges;
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    const size_t at = header.e_phoff + size_t{i} * header.e_phentsize;
    if (at + sizeof segment > bytes.size()) {
      ADD_FAILURE() << path << ": program headers cut short";
      break;
    }
    std::memcpy(&segment, bytes.data() + at, sizeof segment);
    if (segment.p_type == PT_LOAD && segment.p_filesz > 0) {
      ranges.push_back({segment.p_vaddr, segment.p_vaddr + segment.p_filesz,
                        segment.p_offset});
    }
  }
  return ranges;
}

// A cold start from a slow medium reads the release file's first 16 KiB in
// its first request; a successful start that touches nothing past them
// costs at most one request more, whatever the rest of the file holds
// (docs/benchmark.md). Followed access by access under valgrind's lackey,
// so the check depends on no kernel's readahead: a start by a relative and
// by an absolute name, and one announcing itself on a terminal.
TEST(Executable, SuccessfulStartTouchesOnlyItsFirst16KiB) {
  REQUIRE_TOOL(valgrind, "valgrind");
  constexpr Elf64_Off first_read = 16 << 10;
  const std::vector<FileRange> ranges = file_ranges(RELEASE_LAUNCHER);
  harness::Scratch scratch;
  const harness::Directory top = scratch.directory();
  harness::make_bundle(top.fd.get());
  harness::copy_file(RELEASE_LAUNCHER, top.fd.get(), "install.run", 0755);
  const std::string trace = scratch.path() + "/accesses";
  struct Case {
    std::string name;
    harness::StandardError standard_error;
  };
  const Case cases[] = {
      {"./install.run", harness::StandardError::captured},
      {top.path + "/install.run", harness::StandardError::captured},
      {"./install.run", harness::StandardError::terminal},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Start start;
    start.program = valgrind;
    start.argv = {"valgrind",
                  "--tool=lackey",
                  "--trace-mem=yes",
                  "--log-file=" + trace,
                  "--trace-children=no",
                  c.name};
    start.cwd_fd = top.fd.get();
    start.standard_error = c.standard_error;
    const Outcome outcome = harness::run(start);
    ASSERT_EQ(outcome.exit_status, harness::stand_in_status) << outcome.err;
    // Lines of "I  <address>,<size>" for an instruction, " L", " S" and
    // " M" for data, addresses in hexadecimal.
    static const std::regex access(R"(^ ?[ILSM] +([0-9a-f]+),([0-9]+)$)");
    const std::string log = harness::read_file(trace);
    size_t in_file = 0;
    size_t past = 0;
    std::string first_past;
    for (size_t begin = 0; begin < log.size();) {
      const size_t end = std::min(log.find('\n', begin), log.size());
      const std::string line = log.substr(begin, end - begin);
      begin = end + 1;
      std::smatch parts;
      if (!std::regex_match(line, parts, access)) {
        continue;
      }
      const Elf64_Addr address = std::stoull(parts[1], nullptr, 16);
      const Elf64_Addr last = address + std::stoull(parts[2]) - 1;
      for (const FileRange &range : ranges) {
        if (last >= range.address && address < range.end) {
          ++in_file;
          const Elf64_Off offset =
              range.offset + (std::min(last, range.end - 1) - range.address);
          if (offset >= first_read && past++ == 0) {
            first_past = line + ", file offset " + std::to_string(offset);
          }
        }
      }
    }
    EXPECT_GT(in_file, 0U) << "no access to the file in the trace";
    EXPECT_EQ(past, 0U) << "first past the first 16 KiB: " << first_past;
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

// Whether this processor reports shadow stacks (CPUID leaf 7, ECX bit 7).
bool processor_has_shadow_stacks() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 &&
         (ecx & bit_SHSTK) != 0;
}

// The x86-64 ELF file's bytes, with whether its property note asks for
// shadow stacks set to asks.
std::string with_shadow_stacks_asked(std::string elf, bool asks) {
  Elf64_Ehdr header{};
  memcpy(&header, elf.data(), sizeof header);
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    memcpy(&segment, elf.data() + header.e_phoff + i * header.e_phentsize,
           sizeof segment);
    if (segment.p_type != PT_GNU_PROPERTY) {
      continue;
    }
    const size_t end = segment.p_offset + segment.p_filesz;
    // Past the note's sizes, type and owner; each property is its type,
    // its size and its data, padded to 8 bytes.
    for (size_t at = segment.p_offset + 16; at + 12 <= end;) {
      unsigned property[3];
      memcpy(property, elf.data() + at, sizeof property);
      if (property[0] == GNU_PROPERTY_X86_FEATURE_1_AND) {
        property[2] = asks ? property[2] | GNU_PROPERTY_X86_FEATURE_1_SHSTK
                           : property[2] & ~GNU_PROPERTY_X86_FEATURE_1_SHSTK;
        memcpy(&elf[at + 8], &property[2], sizeof property[2]);
        return elf;
      }
      at += 8 + (property[1] + 7) / 8 * 8;
    }
  }
  ADD_FAILURE() << "no x86 feature property in the launcher";
  return elf;
}

// A system-call filter may refuse any call, and the start depends on none
// that it could: the stack protector's guard needs no thread pointer set
// (arch_prctl), and the shadow stack's request may fail, and is made only
// where the processor has shadow stacks and the program asks for them. The
// end falls back from exit_group to the thread's exit, the launcher's only
// thread, and past both to a fault that ends the process rather than a
// loop.
TEST(KernelSurface, StartsAndEndsWhatACallFilterRefuses) {
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  unlinkat(scratch.fd(), ".Setup/ql_setup", 0);
  struct Case {
    std::string label;
    std::vector<harness::Fault> faults;
    bool ends_by_fault;          // SIGILL, with its lines written
    bool kills_shadow_stack_ask; // SIGSYS, where the launcher asks
  };
  constexpr long set_thread_pointer = 0x1002; // ARCH_SET_FS
  const Case cases[] = {
      {"arch_prctl refused",
       {{SYS_arch_prctl, SYS_arch_prctl, EPERM}},
       false,
       false},
      {"every arch_prctl kills",
       {{SYS_arch_prctl, SYS_arch_prctl, 0, -1, harness::Refusal::kill}},
       false,
       true},
      {"setting the thread pointer kills",
       {{SYS_arch_prctl, SYS_arch_prctl, 0, set_thread_pointer,
         harness::Refusal::kill}},
       false,
       false},
      {"setting the thread pointer traps",
       {{SYS_arch_prctl, SYS_arch_prctl, 0, set_thread_pointer,
         harness::Refusal::trap}},
       false,
       false},
      {"exit_group refused",
       {{SYS_exit_group, SYS_exit_group, EPERM}},
       false,
       false},
      {"exit_group and exit refused",
       {{SYS_exit_group, SYS_exit_group, EPERM}, {SYS_exit, SYS_exit, EPERM}},
       true,
       false},
  };
  // The launcher as built, whose note asks for shadow stacks, and a copy
  // whose note does not, which never asks on any processor.
  const std::string built = harness::read_file(harness::launcher());
  ASSERT_EQ(with_shadow_stacks_asked(built, true), built);
  harness::write_file(scratch.fd(), "not-asking",
                      with_shadow_stacks_asked(built, false), 0755);
  const std::pair<std::string, bool> programs[] = {
      {harness::launcher(), processor_has_shadow_stacks()},
      {scratch.path() + "/not-asking", false}};
  for (const auto &[program, asks] : programs) {
    for (const std::string name : {"./install.run", "missing/install.run"}) {
      Start start;
      start.program = program;
      start.argv = {name};
      start.cwd = scratch.path();
      const Outcome unfiltered = harness::run(start);
      ASSERT_NE(unfiltered.exit_status, -1) << name;
      for (const Case &c : cases) {
        SCOPED_TRACE(c.label + ", argv[0] " + name + ", " + program);
        start.faults = c.faults;
        const Outcome outcome = harness::run(start);
        const bool killed = c.kills_shadow_stack_ask && asks;
        EXPECT_EQ(outcome.err, killed ? "" : unfiltered.err);
        EXPECT_EQ(outcome.exit_status,
                  c.ends_by_fault || killed ? -1 : unfiltered.exit_status);
        EXPECT_EQ(outcome.signal, killed            ? SIGSYS
                                  : c.ends_by_fault ? SIGILL
                                                    : 0);
      }
    }
  }
}

// The launcher at name started under memcheck.
Start under_memcheck(const std::string &valgrind, const std::string &name) {
  Start start;
  start.program = name;
  return harness::under_memcheck(valgrind, start);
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
