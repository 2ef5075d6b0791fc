// Test harness: starts a program as a real process with an exact argument
// vector, working directory and environment, optionally under injected
// system-call faults, and collects what it wrote and how it ended. Also builds
// scratch bundles, including ones deeper than the kernel's path limit.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace harness {

// The launcher variant under test: $LAUNCHER, or the static build beside
// the tests' build directory; and the launcher with a calloc that fails on
// request, built for the same machine: the one in the tests directory of
// the launcher's own build, or else the one beside the tests.
const std::string &launcher();
const std::string &calloc_fault_launcher();
// The stand-in setup program, built beside the test executables.
const std::string &stand_in();
// Another build beside the test executable, by its target name.
std::string test_build(const std::string &name);
// Whether the executable at path needs a program interpreter, that is,
// is dynamically linked and cannot run in an empty root.
bool needs_interpreter(const std::string &path);
// The name of the launcher's machine, as the launcher's hints name it.
const std::string &launcher_machine();
// Whether the launcher is for another machine than the tests, started by
// the kernel through an emulator.
bool under_emulation();
// Whether the kernel starts the program: execve does not refuse it.
bool kernel_starts(const std::string &path);
// The full path of a program on the PATH, or "" when it is not installed.
std::string find_tool(const std::string &name);
// Whether CI is set: there every tool is installed, so a missing one fails.
bool in_ci();

constexpr int stand_in_status = 42;
// The exit status of a run whose program the kernel refused to start; its
// standard error then holds "harness: execve: <reason>".
constexpr int exec_refused_status = 126;

// Owns one descriptor and closes it when it goes.
class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd &&other) noexcept : fd_(other.release()) {}
  Fd &operator=(Fd &&other) noexcept;
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release();

private:
  int fd_ = -1;
};

// How a system-call filter refuses a call: with an error number, with
// SIGSYS, or by ending the process at once.
enum class Refusal { error, trap, kill };

// Makes the system calls numbered first..last fail with error, optionally
// only when their first argument is only_first_argument (a descriptor, say,
// or arch_prctl's code) and their third only_length (a read of one size
// among others), or refuses them another way.
struct Fault {
  long first_syscall;
  long last_syscall;
  int error;
  long only_first_argument = -1;
  Refusal refusal = Refusal::error;
  long only_length = -1;
};

enum class StandardError {
  captured,    // a file the test reads afterwards
  closed,      // descriptor 2 not open at all
  broken_pipe, // a pipe whose reader has gone
  pipe,        // a pipe the test reads, as a file manager's log does
  terminal,    // a pseudo-terminal in raw mode, read afterwards
};

struct Start {
  std::string program = launcher();
  std::vector<std::string> argv; // argv[0] first; empty means no arguments
  std::string cwd;               // used when cwd_fd is -1
  int cwd_fd = -1;               // a directory descriptor, for deep paths
  std::vector<std::string> env;
  std::vector<Fault> faults;
  StandardError standard_error = StandardError::captured;
  bool ignore_sigpipe = false;
  // Signals the program starts with ignored, and blocked, as a caller may
  // leave them: both pass through the exec.
  std::vector<int> ignored_signals;
  std::vector<int> blocked_signals;
  std::string root;            // chroot into this directory first
  int pass_fd = -1;            // left open in the child under its own number
  std::string noexec_mount;    // bind-mounted noexec in a private mount ns
  std::string read_only_mount; // bind-mounted read-only, as a disc is
  // Bind mounts, source over target, in a private mount namespace.
  std::vector<std::pair<std::string, std::string>> binds;
  bool as_nobody = false;   // run as user and group 65534, without groups
  bool new_session = false; // no controlling terminal, as from a desktop
  // With StandardError::terminal: standard input and output on the
  // terminal too, and what the user has typed there before the start.
  bool all_on_terminal = false;
  std::string typed;
  // Wait also for the processes the program leaves behind, which the test
  // process takes over as they are orphaned.
  bool wait_for_descendants = false;
};

struct Outcome {
  pid_t pid = 0;
  int exit_status = -1; // -1 when ended by a signal
  int signal = 0;
  std::string err; // standard error as written
  std::string out; // standard output as written
  Fd err_pipe;     // with StandardError::pipe: its reading end, left open
};

Outcome run(const Start &start);
// The start under valgrind's memcheck (at the path valgrind), with every
// error counted: status 99 for any. The program runs as its path names
// it, its own argv[0] left out.
Start under_memcheck(const std::string &valgrind, Start start);

// What the stand-in setup program reported about its start.
struct Record {
  std::vector<std::string> argv;
  std::string cwd;
  std::string pid;
  std::string sid;              // its session's id
  std::string exec;             // the path it was executed by
  std::vector<std::string> fds; // "number dev:ino"
  std::vector<std::string> env;
  std::string text; // the file it was given to show
};
Record parse_record(const std::string &out);
// The records stand-ins left in directory (see stand_in.cpp), by the path
// each was executed by; the files are removed, so the next run starts
// with none.
std::map<std::string, Record> take_records(const std::string &directory);
// The records the stand-in at path left in directory, one a start in the
// order of the starts, with $STAND_IN_EVERY set; removed likewise.
std::vector<Record> take_every_record(const std::string &directory,
                                      const std::string &path);

struct Directory {
  Fd fd;
  std::string path;
};

// A fresh directory with a canonical path, removed with all it holds.
class Scratch {
public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  const std::string &path() const { return path_; }
  int fd() const { return fd_.get(); }
  // The scratch directory with a descriptor of its own.
  Directory directory() const;

private:
  std::string path_;
  Fd fd_;
};

// Lays out a bundle in the directory dir_fd: the launcher as install.run,
// .Setup/ql_setup as the stand-in and the desktop-entry file.
void make_bundle(int dir_fd);

// Creates directories below base until the path is exactly length
// characters long and returns the deepest one. Works past the kernel's path
// limit, since each step is taken relative to the last.
Directory make_deep_directory(const Directory &base, size_t length);

void write_file(int dir_fd, const std::string &name, const std::string &data,
                mode_t mode);
void copy_file(const std::string &from, int dir_fd, const std::string &name,
               mode_t mode);
std::string read_file(const std::string &path);
// Bytes as a failure message shows them: the first 120, each one that is
// not printable as \xHH, and the length of a longer text.
std::string printable(const std::string &text);
Fd open_directory(int dir_fd, const std::string &name);
std::string file_identity(int fd); // "dev:ino", as the stand-in reports it

// One window at a time is shown for a user, among the processes that share
// a network namespace (the one-window name is a local socket's): a test
// that counts the launcher's windows takes a namespace of its own, so that
// windows of tests run at once, or of other runs on the machine, count for
// none of them. Where may_mount() is false the test stays in the
// machine's.
void own_window_namespace();

// The children of parent but except: for a test process that is a child
// subreaper, those it has taken over as their parents ended.
std::vector<pid_t> children_of(pid_t parent, pid_t except);

// Whether this process may take namespaces and mount in them, as the
// private mounts of Start need: root may; anyone else gets the rights
// from a user namespace of the process's own, taken at the first call,
// in which it stays the same user. False where the machine allows no user
// namespace. Call it before the process starts a thread.
bool may_mount();
// Whether may_mount() would be true here, asked in a child, so that this
// process stays in its namespace.
bool could_mount();

} // namespace harness

// Sets path to the tool's full path, or ends the test: skipped with the
// reason, or failed under CI.
#define REQUIRE_TOOL(path, tool)                                               \
  const std::string path = harness::find_tool(tool);                           \
  if (path.empty()) {                                                          \
    if (harness::in_ci()) {                                                    \
      FAIL() << (tool) << " is not installed";                                 \
    }                                                                          \
    GTEST_SKIP() << (tool) << " is not installed";                             \
  }

// Ends the test where the program at path, which the product starts by
// that absolute path, is not installed: skipped with the reason, or failed
// under CI.
#define REQUIRE_PROGRAM_AT(path)                                               \
  if (access(path, X_OK) != 0) {                                               \
    if (harness::in_ci()) {                                                    \
      FAIL() << (path) << " is not installed";                                 \
    }                                                                          \
    GTEST_SKIP() << (path) << " is not installed";                             \
  }

// Ends the test where allowed (may_mount(), or could_mount() for a process
// that must stay in its namespace) is false, as what it names needs:
// skipped with the reason, or failed under CI, whose machine lets any user
// take a user namespace.
#define REQUIRE_MOUNT_RIGHTS(allowed, what)                                    \
  if (!(allowed)) {                                                            \
    if (harness::in_ci()) {                                                    \
      FAIL() << (what) << " needs root or a user namespace";                   \
    }                                                                          \
    GTEST_SKIP() << (what) << " needs root or a user namespace";               \
  }
