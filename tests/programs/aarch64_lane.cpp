// Usage: aarch64_lane EMULATOR COMMAND [ARG...]
//
// Runs COMMAND where the kernel starts AArch64 executables through
// EMULATOR (qemu-user), as it starts any program, for the AArch64 lane.
//
// Where the kernel allows it (Linux 6.7 and later), COMMAND runs in a user
// and mount namespace of its own, whose own binfmt_misc holds the entry:
// nothing outside the namespace sees the entry, and it ends with the
// namespace. The user namespace maps every ID to itself, so root stays root
// and the suite can still become any user.
//
// Elsewhere the entry is machine-wide while COMMAND runs, named after this
// process and its start time; entries that runs killed before they could
// remove their own leave behind are removed first, found by that name.
//
// COMMAND learns which of the two it got from AARCH64_LANE_ENTRY:
// "namespace" or "machine-wide", or "none" where COMMAND is GoogleTest
// listing the suite's tests, which starts no AArch64 program and so runs
// as it is, for any user: the tests then skip one by one where the
// machine cannot run them, instead of the listing failing the whole run.
//
// Exits with COMMAND's status (128 plus the signal that ended it), or 77,
// with the reason, where the machine cannot do it; in CI a missing
// emulator is a failure instead.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const binfmt_dir = "/proc/sys/fs/binfmt_misc";
const char *const entry_prefix = "launcher-test-aarch64-";
constexpr int skipped = 77;

// Any ELF64 little-endian executable for EM_AARCH64; P keeps argv[0] as the
// starter gave it, F opens the emulator now, so it also works in an empty
// root.
std::string registration(const std::string &name, const char *emulator) {
  return ":" + name +
         ":M::\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
         "\\x00\\x02\\x00\\xb7\\x00:\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00"
         "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:" +
         emulator + ":PF";
}

bool write_file(const std::string &path, const std::string &text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

std::string read_file(const std::string &path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

// Field 22 of /proc/PID/stat, the process's start time in clock ticks, which
// tells a live run from a later process that got the same number; empty
// where no such process exists.
std::string start_time_of(const std::string &pid) {
  const std::string stat = read_file("/proc/" + pid + "/stat");
  const size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos) {
    return "";
  }
  size_t field_start = after_name + 2; // field 3, the state
  for (int field = 3; field < 22; ++field) {
    field_start = stat.find(' ', field_start);
    if (field_start == std::string::npos) {
      return "";
    }
    ++field_start;
  }
  return stat.substr(field_start, stat.find(' ', field_start) - field_start);
}

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                : 128 + WTERMSIG(wait_status);
}

[[noreturn]] void run(char **command, const char *entry_kind) {
  setenv("AARCH64_LANE_ENTRY", entry_kind, 1);
  execvp(command[0], command);
  std::fprintf(stderr, "aarch64_lane: cannot run %s: %s\n", command[0],
               std::strerror(errno));
  _exit(127);
}

// The namespace route. The child makes the namespaces; this process, still
// root outside them, writes the child's ID maps, which a process cannot
// write for itself beyond its own ID. The child reports a failure to set
// up as one errno-valued int on a pipe that its exec closes. Returns
// COMMAND's status, or -1 with errno where the kernel refuses the route.
int run_in_own_namespace(const char *emulator, char **command) {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    return -1;
  }
  const pid_t child = fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    int error = 0;
    char go = 0;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      error = errno;
    }
    if (write(from_child[1], &error, sizeof error) != sizeof error ||
        error != 0 || read(to_child[0], &go, 1) != 1) {
      _exit(1);
    }
    // Mounts made in here stay in here; the own binfmt_misc hides the
    // machine's from COMMAND.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("binfmt_misc", binfmt_dir, "binfmt_misc",
              MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
        !write_file(std::string(binfmt_dir) + "/register",
                    registration("aarch64", emulator))) {
      error = errno;
      (void)!write(from_child[1], &error, sizeof error);
      _exit(1);
    }
    run(command, "namespace");
  }
  close(to_child[0]);
  close(from_child[1]);
  int error = 0;
  const std::string maps = "0 0 4294967295\n";
  const std::string proc = "/proc/" + std::to_string(child);
  bool ready =
      read(from_child[0], &error, sizeof error) == sizeof error && error == 0;
  if (ready && !(write_file(proc + "/uid_map", maps) &&
                 write_file(proc + "/gid_map", maps))) {
    error = errno;
    ready = false;
  }
  ready = ready && write(to_child[1], "g", 1) == 1;
  close(to_child[1]); // a child still waiting gives up
  if (ready && read(from_child[0], &error, sizeof error) != sizeof error) {
    error = 0; // the exec closed the pipe
  }
  close(from_child[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  if (!ready || error != 0) {
    errno = error != 0 ? error : EPERM;
    return -1;
  }
  return status_of(wait_status);
}

void remove_entries_of_runs_gone() {
  DIR *dir = opendir(binfmt_dir);
  if (dir == nullptr) {
    return;
  }
  const size_t prefix_length = std::strlen(entry_prefix);
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix_length, entry_prefix) != 0) {
      continue;
    }
    const std::string owner = name.substr(prefix_length);
    const size_t dash = owner.find('-');
    if (dash == std::string::npos ||
        start_time_of(owner.substr(0, dash)) != owner.substr(dash + 1)) {
      write_file(std::string(binfmt_dir) + "/" + name, "-1");
    }
  }
  closedir(dir);
}

// The machine-wide route, for kernels that give no user namespace a
// binfmt_misc of its own. binfmt_misc is mounted where it is not, and left
// mounted: unmounting it would drop other runs' entries.
int run_with_machine_wide_entry(const char *emulator, char **command) {
  std::fprintf(stderr,
               "aarch64_lane: this kernel gives no user namespace a "
               "binfmt_misc of its own (Linux 6.7 and later do), so the "
               "emulator's entry is machine-wide while the test runs\n");
  const std::string registrar = std::string(binfmt_dir) + "/register";
  if (access(registrar.c_str(), F_OK) != 0 &&
      mount("binfmt_misc", binfmt_dir, "binfmt_misc",
            MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    std::printf("skipped: binfmt_misc cannot be mounted here: %s\n",
                std::strerror(errno));
    return skipped;
  }
  remove_entries_of_runs_gone();
  const std::string self = std::to_string(getpid());
  const std::string name = entry_prefix + self + "-" + start_time_of(self);
  if (!write_file(registrar, registration(name, emulator))) {
    std::printf("skipped: binfmt_misc refuses the registration: %s\n",
                std::strerror(errno));
    return skipped;
  }
  const pid_t child = fork();
  if (child == 0) {
    run(command, "machine-wide");
  }
  int wait_status = 0;
  if (child > 0) {
    // A signal meant for the test must not leave the entry behind.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    waitpid(child, &wait_status, 0);
  }
  write_file(std::string(binfmt_dir) + "/" + name, "-1");
  return child > 0 ? status_of(wait_status) : 1;
}

bool lists_tests(char **command) {
  for (char **argument = command; *argument != nullptr; ++argument) {
    if (std::strcmp(*argument, "--gtest_list_tests") == 0) {
      return true;
    }
  }
  return false;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: aarch64_lane EMULATOR COMMAND [ARG...]\n");
    return 2;
  }
  const char *emulator = argv[1];
  if (lists_tests(argv + 2)) {
    run(argv + 2, "none");
  }
  if (geteuid() != 0) {
    std::printf("skipped: registering an emulator with binfmt_misc needs "
                "root\n");
    return skipped;
  }
  if (emulator[0] != '/' || access(emulator, X_OK) != 0) {
    std::printf("qemu-aarch64-static is not installed (Debian: "
                "qemu-user-static)\n");
    return std::getenv("CI") != nullptr ? 1 : skipped;
  }
  const int status = run_in_own_namespace(emulator, argv + 2);
  if (status >= 0) {
    return status;
  }
  return run_with_machine_wide_entry(emulator, argv + 2);
}
