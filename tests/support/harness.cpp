/*
 * Runs one program in a prepared child process and reports how it ended and what it wrote, with
 * helpers that lay out bundles, scratch directories and namespaces around such runs. run() turns a
 * Start into descriptors, argument arrays and a seccomp filter before it forks; the child applies
 * the settings in a fixed order and execs, and the parent waits and builds the Outcome. What a
 * started program printed or left as files goes through parse_record() to become a Record. Paths
 * of the programs under test are worked out once per process and kept. A harness step that fails
 * here ends the whole test program through fail(), not just one test.
 */
#include "harness.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace harness {
namespace {

// Prints the text of errno, so call it directly after the failing call, before anything else can
// change errno.
[[noreturn]] void fail(const std::string &what) {
  fprintf(stderr, "harness: %s: %s\n", what.c_str(), strerror(errno));
  abort();
}

// Keeps the trailing slash: for a test program /b/tests/unit the directory is "/b/tests/", and
// "../install.run" becomes "/b/tests/../install.run". The working directory plays no part.
std::string beside_tests(const char *name) {
  static const std::string directory = [] {
    char self[4096] = {};
    // readlink adds no NUL; the zeroed buffer, read one byte short, supplies it.
    if (readlink("/proc/self/exe", self, sizeof self - 1) < 0) {
      fail("readlink /proc/self/exe");
    }
    std::string path = self;
    return path.substr(0, path.rfind('/') + 1);
  }();
  return directory + name;
}

// Reads from offset 0 with pread, whatever the file position is. That matters for the memfds of
// run(): the child shares their position and leaves it at the end of its output. A pipe or
// terminal cannot be read this way.
std::string read_all(int fd) {
  std::string data;
  char chunk[65536];
  for (off_t offset = 0;;) {
    const ssize_t got = pread(fd, chunk, sizeof chunk, offset);
    if (got < 0) {
      fail("pread");
    }
    if (got == 0) {
      return data;
    }
    data.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
}

// Builds a filter of one block per fault, tried in order: the first block that matches returns its
// action, so an earlier fault wins over a later one that covers the same call. A call that no
// block matches reaches the final allow.
std::vector<sock_filter> seccomp_program(const std::vector<Fault> &faults) {
  // System call numbers mean something only for one architecture. On x86-64 the jump skips the
  // allow that follows; on any other architecture every call is allowed and the faults have no
  // effect.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  for (const Fault &fault : faults) {
    // One block per fault; every mismatch jumps past the block's end.
    const bool by_argument = fault.only_first_argument >= 0;
    const bool by_length = fault.only_length >= 0;
    // Four instructions are in each block: load the number, two range checks and the return. Each
    // argument check adds a load and a compare, so a block with both has 8.
    const auto length = static_cast<unsigned char>(4 + (by_argument ? 2 : 0) +
                                                   (by_length ? 2 : 0));
    // BPF counts a jump from the instruction after it. In a block of 4, the check at index 1 jumps
    // 4 - 1 - 1 = 2 and lands on index 4, the start of the next block.
    const auto past_block_from = [length](size_t index) {
      return static_cast<unsigned char>(length - index - 1);
    };
    const size_t block = program.size();
    program.push_back(
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K,
                               static_cast<unsigned>(fault.first_syscall), 0,
                               past_block_from(1)));
    // The range includes last_syscall, so only a greater number leaves the block here; the jump's
    // two targets are swapped against the check above.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K,
                               static_cast<unsigned>(fault.last_syscall),
                               past_block_from(2), 0));
    // Arguments are 64 bits wide but BPF loads 32, so this compares the low half, which comes
    // first on little-endian x86-64. Argument 2 lies 16 bytes into args.
    const auto match_argument = [&](size_t argument, long value) {
      program.push_back(
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                   static_cast<__u32>(offsetof(seccomp_data, args) +
                                      argument * sizeof(__u64))));
      // program.size() is taken before the push, so it gives this jump's own index within the
      // block.
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                                 static_cast<unsigned>(value), 0,
                                 past_block_from(program.size() - block)));
    };
    if (by_argument) {
      match_argument(0, fault.only_first_argument);
    }
    if (by_length) {
      match_argument(2, fault.only_length);
    }
    // The error number travels in the low 16 bits of the action, which SECCOMP_RET_DATA masks out;
    // the call then fails with that errno without being carried out.
    unsigned action = SECCOMP_RET_ERRNO |
                      (static_cast<unsigned>(fault.error) & SECCOMP_RET_DATA);
    if (fault.refusal == Refusal::trap) {
      action = SECCOMP_RET_TRAP;
    } else if (fault.refusal == Refusal::kill) {
      action = SECCOMP_RET_KILL_PROCESS;
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

// What can be read from fd now, without waiting: what a program that has
// ended wrote to a pipe or a terminal.
std::string read_available(int fd) {
  // O_NONBLOCK stays set on the open file, so a pipe that run() hands on in err_pipe is
  // non-blocking for its next reader too. The loop below ends at the end of data, when nothing is
  // waiting, or at a read error, such as a terminal whose other side is closed.
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    fail("fcntl O_NONBLOCK");
  }
  std::string data;
  char chunk[65536];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
    data.append(chunk, static_cast<size_t>(got));
  }
  return data;
}

// A pseudo-terminal in raw mode, so that what is written to its terminal
// side reads back byte for byte; returns the reading side.
Fd open_terminal(Fd &terminal_side) {
  // O_NOCTTY keeps the terminal from becoming the test program's controlling terminal. The
  // terminal side can be opened only after grantpt and unlockpt.
  Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.get() < 0 || grantpt(master.get()) != 0 ||
      unlockpt(master.get()) != 0) {
    fail("posix_openpt");
  }
  terminal_side =
      Fd(open(ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios mode{};
  if (terminal_side.get() < 0 || tcgetattr(terminal_side.get(), &mode) != 0) {
    fail("open the terminal side");
  }
  // Raw mode also turns echo off, so text typed for the program does not come back mixed into its
  // output.
  cfmakeraw(&mode);
  if (tcsetattr(terminal_side.get(), TCSANOW, &mode) != 0) {
    fail("tcsetattr");
  }
  return master;
}

// A step of the child's set-up failed: the tests stop there.
constexpr int set_up_failed_status = 125;

// Runs in the forked child: reports a failed step and ends with a status no
// program under test gives, set_up_failed_status or exec_refused_status.
[[noreturn]] void child_fail(int report_fd, const char *step,
                             int status = set_up_failed_status) {
  char line[256];
  const int length =
      snprintf(line, sizeof line, "harness: %s: %s\n", step, strerror(errno));
  [[maybe_unused]] const ssize_t written =
      write(report_fd, line, static_cast<size_t>(length));
  // _exit skips exit handlers and stdio flushing, which belong to the parent and would otherwise
  // run a second time in the forked copy.
  _exit(status);
}

// Works down from an open directory by single names, so it can remove trees whose full path is
// longer than a path argument may be. O_NOFOLLOW makes the open fail on a symbolic link, even one
// to a directory, so the link itself is unlinked and its target stays. An entry that cannot be
// removed is left without a report.
void remove_tree(int parent_fd, const char *name) {
  const int fd =
      openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR *dir = fdopendir(fd); // owns fd from here, and closes it
    if (dir == nullptr) {
      fail("fdopendir");
    }
    while (const dirent *entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
        remove_tree(dirfd(dir), entry->d_name);
      }
    }
    closedir(dir);
    unlinkat(parent_fd, name, AT_REMOVEDIR);
  } else {
    unlinkat(parent_fd, name, 0);
  }
}

} // namespace

// An empty LAUNCHER counts as unset. The choice is made at the first call, so changing the
// variable later has no effect.
const std::string &launcher() {
  static const std::string path = [] {
    const char *chosen = getenv("LAUNCHER");
    return chosen != nullptr && *chosen != '\0'
               ? std::string(chosen)
               : beside_tests("../install.run");
  }();
  return path;
}

const std::string &stand_in() {
  static const std::string path = beside_tests("stand_in");
  return path;
}

// For a launcher /b/arm/install.run this looks for /b/arm/tests/install.run.calloc-fault first and
// takes the one beside the tests if that is not executable. A launcher named without a slash gives
// a path relative to the working directory, since npos + 1 is 0.
const std::string &calloc_fault_launcher() {
  static const std::string path = [] {
    // A cross build keeps its own in its tests directory.
    const std::string of_its_build =
        launcher().substr(0, launcher().rfind('/') + 1) +
        "tests/install.run.calloc-fault";
    return access(of_its_build.c_str(), X_OK) == 0
               ? of_its_build
               : beside_tests("install.run.calloc-fault");
  }();
  return path;
}

std::string test_build(const std::string &name) {
  return beside_tests(name.c_str());
}

namespace {

// The ELF header of the executable open as fd, read from path.
Elf64_Ehdr elf_header(const Fd &file, const std::string &path) {
  Elf64_Ehdr header{};
  // The result of the caller's open is tested here too, so callers may pass a freshly opened Fd
  // unchecked. A file shorter than the header also stops the tests.
  if (file.get() < 0 ||
      pread(file.get(), &header, sizeof header, 0) != sizeof header) {
    fail("read ELF header of " + path);
  }
  return header;
}

unsigned machine_of(const std::string &path) {
  return elf_header(Fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)), path)
      .e_machine;
}

} // namespace

// Every machine but AArch64 is called x86-64. The failed hand-over cases compare against exactly
// these two spellings.
const std::string &launcher_machine() {
  static const std::string name =
      machine_of(launcher()) == EM_AARCH64 ? "AArch64" : "x86-64";
  return name;
}

bool under_emulation() {
  static const bool emulated = machine_of(launcher()) != machine_of(stand_in());
  return emulated;
}

// A PT_INTERP segment names the dynamic loader, so a static program has none. With the table at
// offset 64 and entries of 56 bytes, entry 2 is read at 64 + 2 * 56 = 176.
bool needs_interpreter(const std::string &path) {
  const Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = file.get();
  const Elf64_Ehdr header = elf_header(file, path);
  bool interpreter = false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    const off_t offset =
        static_cast<off_t>(header.e_phoff + i * sizeof segment);
    if (pread(fd, &segment, sizeof segment, offset) != sizeof segment) {
      fail("read ELF program header of " + path);
    }
    interpreter = interpreter || segment.p_type == PT_INTERP;
  }
  return interpreter;
}

// Really runs the program, with "/" as its working directory. Any ending but the status
// child_fail() gives for a refused execve counts as started, even a failure of the program itself.
bool kernel_starts(const std::string &path) {
  Start start;
  start.program = path;
  start.argv = {"./install.run"};
  start.cwd = "/";
  return run(start).exit_status != exec_refused_status;
}

// Gives a full path, since the execve in run() does no PATH search, or "" if no directory has the
// tool. Empty PATH entries, which a shell takes as the working directory, are skipped: "/a::/b"
// tries /a and /b only.
std::string find_tool(const std::string &name) {
  const char *path = getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t begin = 0; begin <= directories.size();) {
    size_t end = directories.find(':', begin);
    if (end == std::string::npos) {
      end = directories.size();
    }
    const std::string candidate =
        directories.substr(begin, end - begin) + "/" + name;
    if (end > begin && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    begin = end + 1;
  }
  return "";
}

// Any non-empty value counts, even "0" or "false".
bool in_ci() {
  const char *ci = getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// Turns the start of a program P with argv {"x", "-v"} into valgrind's options, then P and -v; the
// original argv[0] is dropped. Status 99 then means memcheck found errors. Only the first program
// is checked, as --trace-children=no leaves programs it execs outside valgrind.
Start under_memcheck(const std::string &valgrind, Start start) {
  std::vector<std::string> argv = {"valgrind", "-q", "--error-exitcode=99",
                                   "--trace-children=no", start.program};
  if (!start.argv.empty()) {
    argv.insert(argv.end(), start.argv.begin() + 1, start.argv.end());
  }
  start.argv = argv;
  start.program = valgrind;
  return start;
}

namespace {

// Binds dir onto itself, then remounts it with the flag added to those
// its mount has: in a user namespace the kernel refuses a remount that
// would clear a flag the mount was given outside it (nosuid, nodev, ...).
bool bind_with(const char *dir, unsigned long added) {
  struct statvfs info {};
  // The bind comes first because only a mount point can be remounted, and dir may be a plain
  // directory. With MS_BIND the remount changes the flags of this one mount, not those of the
  // whole file system.
  if (mount(dir, dir, nullptr, MS_BIND, nullptr) != 0 ||
      statvfs(dir, &info) != 0) {
    return false;
  }
  // statvfs reports ST_ flags and mount takes MS_ flags; some of the values differ, as for
  // relatime, so they are translated one by one.
  const std::pair<unsigned long, unsigned long> flags[] = {
      {ST_RDONLY, MS_RDONLY},    {ST_NOSUID, MS_NOSUID},
      {ST_NODEV, MS_NODEV},      {ST_NOEXEC, MS_NOEXEC},
      {ST_NOATIME, MS_NOATIME},  {ST_NODIRATIME, MS_NODIRATIME},
      {ST_RELATIME, MS_RELATIME}};
  unsigned long kept = 0;
  for (const auto &[has, keep] : flags) {
    kept |= (info.f_flag & has) != 0 ? keep : 0;
  }
  return mount(nullptr, dir, nullptr, MS_BIND | MS_REMOUNT | kept | added,
               nullptr) == 0;
}

} // namespace

Outcome run(const Start &start) {
  // Memfds hold output of any length without a reader, so a program that writes a lot never blocks
  // on them.
  const Fd out(memfd_create("out", MFD_CLOEXEC));
  const Fd err(memfd_create("err", MFD_CLOEXEC));
  int pipe_fds[2] = {-1, -1};
  if (out.get() < 0 || err.get() < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) {
    fail("memfd_create or pipe2");
  }
  Fd pipe_reader(pipe_fds[0]);
  Fd pipe_writer(pipe_fds[1]);
  // Closed before the fork, so that no process holds the reading end and the program's first write
  // to standard error meets a broken pipe.
  if (start.standard_error == StandardError::broken_pipe) {
    pipe_reader = Fd();
  }
  Fd terminal;
  Fd terminal_side;
  if (start.standard_error == StandardError::terminal) {
    terminal = open_terminal(terminal_side);
    // Typed before the program starts, so the input is already waiting at its first read.
    if (write(terminal.get(), start.typed.data(), start.typed.size()) !=
        static_cast<ssize_t>(start.typed.size())) {
      fail("type on the terminal");
    }
  }
  // Makes orphaned descendants children of this process, so that the wait further down can collect
  // them. The setting stays on for the test program after this run.
  if (start.wait_for_descendants &&
      prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
    fail("prctl PR_SET_CHILD_SUBREAPER");
  }
  const Fd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int out_fd = out.get();
  const int err_fd = err.get();

  // Everything the child needs is prepared here, before the fork.
  std::vector<char *> argv;
  // These pointers borrow the strings of start, which must stay unchanged until the exec; execve
  // does not write to them.
  for (const std::string &arg : start.argv) {
    argv.push_back(const_cast<char *>(arg.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (const std::string &entry : start.env) {
    envp.push_back(const_cast<char *>(entry.c_str()));
  }
  envp.push_back(nullptr);
  const std::vector<sock_filter> filter = seccomp_program(start.faults);
  const sock_fprog program = {static_cast<unsigned short>(filter.size()),
                              const_cast<sock_filter *>(filter.data())};

  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    if (start.new_session && setsid() < 0) {
      child_fail(err_fd, "setsid");
    }
    // Private propagation keeps the mounts below from reaching the rest of the system, and they
    // vanish with the namespace when its last process ends.
    if ((!start.noexec_mount.empty() || !start.read_only_mount.empty() ||
         !start.binds.empty()) &&
        (unshare(CLONE_NEWNS) != 0 ||
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
      child_fail(err_fd, "private mount namespace");
    }
    for (const auto &[source, target] : start.binds) {
      if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) !=
          0) {
        child_fail(err_fd, "bind mount");
      }
    }
    // A disc first, then what is mounted inside it.
    if (!start.read_only_mount.empty() &&
        !bind_with(start.read_only_mount.c_str(), MS_RDONLY)) {
      child_fail(err_fd, "read-only mount");
    }
    if (!start.noexec_mount.empty() &&
        !bind_with(start.noexec_mount.c_str(), MS_NOEXEC)) {
      child_fail(err_fd, "noexec mount");
    }
    // Comes after the mounts, whose paths are given as seen from outside the new root. Without the
    // chdir the working directory would stay outside it.
    if (!start.root.empty() &&
        (chroot(start.root.c_str()) != 0 || chdir("/") != 0)) {
      child_fail(err_fd, "chroot");
    }
    // A descriptor wins over a path, and can name a directory too deep for one. A path is resolved
    // inside the new root; with neither given, the directory stays as it is.
    if (start.cwd_fd >= 0
            ? fchdir(start.cwd_fd) != 0
            : !start.cwd.empty() && chdir(start.cwd.c_str()) != 0) {
      child_fail(err_fd, "working directory");
    }
    // The user goes last: once root is given up, the groups can no longer be changed. The mounts
    // and the chroot above need those rights as well.
    if (start.as_nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                            setuid(65534) != 0)) {
      child_fail(err_fd, "become nobody");
    }
    // Ignored signals stay ignored across an exec, so SIGPIPE is set both ways here rather than
    // inherited from the test runner. A SIGPIPE in ignored_signals overrides this line.
    signal(SIGPIPE, start.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    for (const int ignored : start.ignored_signals) {
      signal(ignored, SIG_IGN);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : start.blocked_signals) {
      sigaddset(&blocked, signal_number);
    }
    // Replaces the inherited mask instead of adding to it, so that exactly blocked_signals are
    // blocked; the mask survives the exec.
    if (sigprocmask(SIG_SETMASK, &blocked, nullptr) != 0) {
      child_fail(err_fd, "sigprocmask");
    }
    const int in_target =
        start.all_on_terminal ? terminal_side.get() : null.get();
    const int out_target = start.all_on_terminal ? terminal_side.get() : out_fd;
    // The copies dup2 makes are not close-on-exec, unlike the descriptors they come from, so they
    // reach the program.
    if (dup2(in_target, 0) < 0 || dup2(out_target, 1) < 0) {
      child_fail(err_fd, "dup2");
    }
    const int err_target =
        start.standard_error == StandardError::captured   ? err_fd
        : start.standard_error == StandardError::terminal ? terminal_side.get()
                                                          : pipe_writer.get();
    // For a closed standard error, err_target holds the pipe's writer but is not used.
    if (start.standard_error == StandardError::closed) {
      close(2);
    } else if (dup2(err_target, 2) < 0) {
      child_fail(err_fd, "dup2");
    }
    // Only 0, 1, 2 and the passed descriptor reach the program; descriptors
    // marked close-on-exec go at the exec anyway.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != start.pass_fd && fcntl(fd, F_GETFD) == 0) {
        close(fd);
      }
    }
    // no_new_privs lets a process without privileges install a filter. The filter goes in last, so
    // the faults do not hit the set-up steps above, but it already applies to the execve below and
    // stays with the program's own children.
    if (!start.faults.empty() &&
        (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)) {
      child_fail(err_fd, "seccomp");
    }
    execve(start.program.c_str(), argv.data(), envp.data());
    child_fail(err_fd, "execve", exec_refused_status);
  }

  // Drops the parent's copies, so that only the program and its descendants hold the writing sides
  // and a reader of err_pipe can see the end once they are gone.
  pipe_writer = Fd();
  terminal_side = Fd();
  int status = 0;
  std::string on_terminal;
  if (start.standard_error == StandardError::terminal) {
    // A terminal holds only some KB unread: what is written there is read
    // while the program runs, so that a long line never blocks it.
    pid_t ended = 0;
    // WNOHANG gives 0 while the program runs. The poll waits at most 10 ms, so its end is noticed
    // soon even if it writes nothing; what is left on the terminal then is read further down.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
      pollfd ready = {terminal.get(), POLLIN, 0};
      if (poll(&ready, 1, 10) > 0) {
        on_terminal += read_available(terminal.get());
      }
    }
    if (ended != pid) {
      fail("waitpid");
    }
  } else if (waitpid(pid, &status, 0) != pid) {
    fail("waitpid");
  }
  // Must follow the wait for pid, or this loop could take its status. It collects every child of
  // the test process, including any not started by this run, and comes before the output is read,
  // so that what descendants wrote is included.
  if (start.wait_for_descendants) {
    while (waitpid(-1, nullptr, 0) > 0) {
    }
  }
  Outcome outcome;
  outcome.pid = pid;
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
  } else {
    outcome.signal = WTERMSIG(status);
  }
  outcome.out = read_all(out_fd);
  if (start.standard_error == StandardError::terminal) {
    outcome.err = on_terminal + read_available(terminal.get());
  } else if (start.standard_error == StandardError::pipe) {
    // The pipe is first read after the program has ended, so what it writes must fit the pipe's
    // buffer. The reading end goes to the caller, who can still see what descendants write later.
    outcome.err = read_available(pipe_reader.get());
    outcome.err_pipe = std::move(pipe_reader);
  } else {
    outcome.err = read_all(err_fd);
  }
  // A program may itself end with this status, so the text must begin with the harness's own
  // prefix as well before the tests are stopped.
  if (outcome.exit_status == set_up_failed_status &&
      outcome.err.rfind("harness:", 0) == 0) {
    fprintf(stderr, "%s", outcome.err.c_str());
    abort();
  }
  return outcome;
}

// Items are key=value, each ended by a NUL; the last may lack it. Only the first '=' splits, so
// "env=A=b" gives env the value "A=b". argv, fd and env collect their values in order; for the
// other keys the last one wins, and unknown keys are ignored.
Record parse_record(const std::string &out) {
  Record record;
  for (size_t begin = 0; begin < out.size();) {
    size_t end = out.find('\0', begin);
    if (end == std::string::npos) {
      end = out.size();
    }
    const std::string item = out.substr(begin, end - begin);
    begin = end + 1;
    const size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    const std::string value =
        equals == std::string::npos ? "" : item.substr(equals + 1);
    if (key == "argv") {
      record.argv.push_back(value);
    } else if (key == "cwd") {
      record.cwd = value;
    } else if (key == "pid") {
      record.pid = value;
    } else if (key == "sid") {
      record.sid = value;
    } else if (key == "exec") {
      record.exec = value;
    } else if (key == "fd") {
      record.fds.push_back(value);
    } else if (key == "env") {
      record.env.push_back(value);
    } else if (key == "text") {
      record.text = value;
    }
  }
  return record;
}

// Empties the directory as it reads, so a later call finds only new records. If two records name
// the same exec, the one listed last stays, and readdir promises no order.
std::map<std::string, Record> take_records(const std::string &directory) {
  std::map<std::string, Record> records;
  DIR *listing = opendir(directory.c_str());
  if (listing == nullptr) {
    fail("opendir " + directory);
  }
  while (const dirent *entry = readdir(listing)) {
    const std::string path = directory + "/" + entry->d_name;
    if (entry->d_name[0] != '.') {
      Record record = parse_record(read_file(path));
      // The key is looked up, and copied if new, before the assignment moves the record, so
      // record.exec is still whole when it is used.
      records[record.exec] = std::move(record);
      unlink(path.c_str());
    }
  }
  closedir(listing);
  return records;
}

// For the path /a/b this takes _a_b.1, _a_b.2 and so on in order, and stops at the first number
// with no file.
std::vector<Record> take_every_record(const std::string &directory,
                                      const std::string &path) {
  std::string name = path;
  std::replace(name.begin(), name.end(), '/', '_');
  std::vector<Record> records;
  for (size_t start = 1;; ++start) {
    const std::string file =
        directory + "/" + name + "." + std::to_string(start);
    if (access(file.c_str(), F_OK) != 0) {
      return records;
    }
    records.push_back(parse_record(read_file(file)));
    unlink(file.c_str());
  }
}

// old takes over the previous descriptor and closes it on leaving the block, after the new one is
// in place. The check keeps a self-assignment from closing the descriptor it should keep.
Fd &Fd::operator=(Fd &&other) noexcept {
  if (this != &other) {
    Fd old(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

// Ownership passes to the caller: the destructor then finds -1 and closes nothing.
int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Scratch::Scratch() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
      "/launcher-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    fail("mkdtemp");
  }
  // Resolves links in TMPDIR, so that path_ matches what a program started in the directory gets
  // as its working directory.
  char *canonical = realpath(pattern.c_str(), nullptr);
  if (canonical == nullptr) {
    fail("realpath");
  }
  path_ = canonical;
  free(canonical);
  fd_ = open_directory(AT_FDCWD, path_);
}

Scratch::~Scratch() {
  fd_ = Fd();
  // Splits /tmp/launcher-test-ab into /tmp and the last name. A slash at position 0 means the
  // parent is the root, which would otherwise become an empty name.
  const size_t slash = path_.rfind('/');
  const Fd parent =
      open_directory(AT_FDCWD, path_.substr(0, slash == 0 ? 1 : slash));
  remove_tree(parent.get(), path_.c_str() + slash + 1);
}

// The caller gets a duplicate of its own to close. It is not close-on-exec, but the child in run()
// closes what it should not pass on.
Directory Scratch::directory() const { return {Fd(dup(fd_.get())), path_}; }

void write_file(int dir_fd, const std::string &name, const std::string &data,
                mode_t mode) {
  const Fd fd(openat(dir_fd, name.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0 || write(fd.get(), data.data(), data.size()) !=
                          static_cast<ssize_t>(data.size())) {
    fail("write " + name);
  }
  // The umask cuts the mode given to openat, and an existing file keeps its old one: 0755 under
  // umask 077 would come out as 0700.
  fchmod(fd.get(), mode);
}

// For messages, not for turning back into bytes: a line feed becomes \x0a, but a backslash stays
// single. The unsigned char keeps bytes above 127 in the range isprint accepts.
std::string printable(const std::string &text) {
  std::string shown;
  for (const unsigned char c : text.substr(0, 120)) {
    char escaped[8];
    snprintf(escaped, sizeof escaped, isprint(c) ? "%c" : "\\x%02x", c);
    shown += escaped;
  }
  return text.size() > 120
             ? shown + "... (" + std::to_string(text.size()) + " bytes)"
             : shown;
}

std::string read_file(const std::string &path) {
  const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    fail("open " + path);
  }
  return read_all(fd.get());
}

void copy_file(const std::string &from, int dir_fd, const std::string &name,
               mode_t mode) {
  write_file(dir_fd, name, read_file(from), mode);
}

Fd open_directory(int dir_fd, const std::string &name) {
  Fd fd(openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    fail("open directory " + name);
  }
  return fd;
}

// The directory must not hold a .Setup yet, or mkdirat fails. The names must agree with
// program_name and entry_name in the expectations.
void make_bundle(int dir_fd) {
  copy_file(launcher(), dir_fd, "install.run", 0755);
  if (mkdirat(dir_fd, ".Setup", 0755) != 0) {
    fail("mkdir .Setup");
  }
  const Fd setup = open_directory(dir_fd, ".Setup");
  copy_file(stand_in(), setup.get(), "ql_setup", 0755);
  write_file(setup.get(), "Ostrel_Quenlow_Setup.desktop",
             "[Desktop Entry]\nType=Application\nName=Test\nExec=ql_setup\n",
             0644);
}

// Returns a path of exactly length characters, or base itself if that is already long enough; a
// difference of 1 leaves no room for a name. From 20 to 300: 280 remain, so a name of 200 gives
// 221, then one of 78 gives 300. Going by descriptor lets the path grow beyond what one call
// accepts, and existing steps are reused.
Directory make_deep_directory(const Directory &base, size_t length) {
  Directory deep = {Fd(dup(base.fd.get())), base.path};
  while (deep.path.size() < length) {
    // Each step adds "/" and a component no longer than a name may be,
    // never leaving a remainder too short for another component.
    const size_t remaining = length - deep.path.size();
    const std::string name(remaining - 1 <= 255 ? remaining - 1 : 200, 'd');
    if (mkdirat(deep.fd.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
      fail("mkdir deep");
    }
    deep.fd = open_directory(deep.fd.get(), name);
    deep.path += "/" + name;
  }
  return deep;
}

// Device and inode together tell files apart, whatever names or links lead to them, as long as the
// file exists.
std::string file_identity(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    fail("fstat");
  }
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

namespace {

// Everything must go in a single write: the kernel accepts a user or group map only once and
// whole.
bool write_whole(const char *path, const std::string &text) {
  const Fd fd(open(path, O_WRONLY | O_CLOEXEC));
  return fd.get() >= 0 && write(fd.get(), text.data(), text.size()) ==
                              static_cast<ssize_t>(text.size());
}

} // namespace

// Without root this moves the test process itself into a new user namespace, for good, and its
// later children with it. The kernel refuses that to a process with several threads, so call it
// before any are started. The answer is kept, so the move is tried once.
bool may_mount() {
  static const bool may = [] {
    if (geteuid() == 0) {
      return true;
    }
    // Read before the unshare: inside the new namespace the ids show as the overflow id until they
    // are mapped.
    const std::string user = std::to_string(geteuid());
    const std::string group = std::to_string(getegid());
    // Only the own user and group are mapped, so the programs started
    // run as that user, with no right of root's; an unprivileged
    // namespace may map its group only once it has given up setgroups.
    return unshare(CLONE_NEWUSER) == 0 &&
           write_whole("/proc/self/setgroups", "deny") &&
           write_whole("/proc/self/uid_map", user + " " + user + " 1") &&
           write_whole("/proc/self/gid_map", group + " " + group + " 1");
  }();
  return may;
}

// Asks in a forked child, so that the test process stays in its own user namespace. A failed fork
// or a child that did not exit normally counts as no.
bool could_mount() {
  const pid_t child = fork();
  if (child == 0) {
    _exit(may_mount() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// may_mount() must come first, as it gives the rights that the new network namespace needs.
// Abstract socket names belong to the network namespace, so the ones outside are out of reach
// afterwards. Where mounting is not possible, nothing changes.
void own_window_namespace() {
  if (may_mount() && unshare(CLONE_NEWNET) != 0) {
    fail("unshare(CLONE_NEWNET)");
  }
}

// A snapshot of direct children only, without grandchildren and without except. It is empty if
// /proc cannot be opened.
std::vector<pid_t> children_of(pid_t parent, pid_t except) {
  std::vector<pid_t> children;
  DIR *processes = opendir("/proc");
  if (processes == nullptr) {
    return children;
  }
  while (const dirent *entry = readdir(processes)) {
    const std::string name = entry->d_name;
    // Only the all-digit entries of /proc are processes.
    if (name.empty() ||
        name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const Fd stat_file(
        open(("/proc/" + name + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    char stat[512] = {};
    // A process may end between the listing and this read; it is then left out.
    if (stat_file.get() < 0 ||
        read(stat_file.get(), stat, sizeof stat - 1) < 0) {
      continue;
    }
    // pid (comm) state ppid ...; comm may hold blanks, so after the last ')'.
    const char *after = strrchr(stat, ')');
    int its_parent = 0;
    // For "42 (a b) S 7 ..." the text after the bracket is " S 7 ...": the state is skipped and 7
    // is the parent.
    if (after != nullptr && sscanf(after + 1, " %*c %d", &its_parent) == 1 &&
        its_parent == parent && std::stoi(name) != except) {
      children.push_back(std::stoi(name));
    }
  }
  closedir(processes);
  return children;
}

} // namespace harness
