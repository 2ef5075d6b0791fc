// Times the hand-over: starts, round-robin and many times each, the no-op
// setup program NOOP directly, the launcher handing over to it, the exec
// stub handing over to it and a shell-script launcher, all from one bundle
// directory; and, from a second bundle whose setup program is the static
// C library's no-op C_LIBRARY_NOOP, that one directly and through the
// launcher. Standard output and standard error are on /dev/null. It reports
// medians and ratios, the size of INSTALL_RUN (the release file) and the
// launcher's peak resident memory.
//
// Usage: bench INSTALL_RUN NOOP EXEC_STUB C_LIBRARY_NOOP [ROUNDS]

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

struct Candidate {
  const char *label;
  std::vector<std::string> argv;
  std::vector<double> seconds;
};

double now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) +
         static_cast<double>(time.tv_nsec) * 1e-9;
}

// Starts argv with standard output on /dev/null and standard error on
// stderr_fd; returns its process id. The tests' harness is not used here:
// its fork, descriptor clean-up and fault set-up would be timed into every
// start, while posix_spawn costs about what a shell or desktop pays.
pid_t spawn(std::vector<std::string> &args, int stderr_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2);
  std::vector<char *> argv;
  for (std::string &arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    perror(argv[0]);
    exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// No start takes anywhere near this long; one that does is stuck.
constexpr int wait_limit_seconds = 10;

// Waits for pid, for at most the wait limit, and ends the benchmark unless
// it exited with 0. A stuck program is killed rather than waited for. The
// wait wakes when the program ends, through its pidfd: polling waitpid
// with sleeps would add the sleep's granularity to every start.
void expect_success(pid_t pid, const std::string &program) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    perror("pidfd_open");
    kill(pid, SIGKILL);
    exit(1);
  }
  pollfd ended{pidfd, POLLIN, 0};
  int ready = 0;
  while ((ready = poll(&ended, 1, wait_limit_seconds * 1000)) < 0 &&
         errno == EINTR) {
  }
  close(pidfd);
  int status = 0;
  if (ready != 1) {
    if (ready < 0) {
      perror("poll");
    } else {
      fprintf(stderr, "%s did not end within %d s\n", program.c_str(),
              wait_limit_seconds);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    exit(1);
  }
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s did not succeed (status %d)\n", program.c_str(),
            status);
    exit(1);
  }
}

// Starts the candidate, waits for it and returns the seconds it took.
double start_once(Candidate &candidate, int null_fd) {
  const double begin = now();
  expect_success(spawn(candidate.argv, null_fd), candidate.argv[0]);
  return now() - begin;
}

// The launcher's own peak resident memory, VmHWM, read while it is held
// just before its exec: its standard error is a full pipe, so it blocks
// writing the announcement. (A resource usage count from wait4 would
// include the benchmark's own memory, which the child starts in.)
long launcher_peak_rss_kib(std::vector<std::string> &launcher) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    perror("pipe2");
    exit(1);
  }
  fcntl(pipe_fds[1], F_SETFL, O_NONBLOCK);
  static const char filler[4096] = {};
  while (write(pipe_fds[1], filler, sizeof filler) > 0) {
  }
  fcntl(pipe_fds[1], F_SETFL, 0);
  const pid_t pid = spawn(launcher, pipe_fds[1]);
  close(pipe_fds[1]);
  const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
  long peak_kib = -1;
  const double deadline = now() + wait_limit_seconds;
  for (bool blocked = false; !blocked;) {
    FILE *status = fopen(status_path.c_str(), "r");
    char line[256];
    bool ended = status == nullptr;
    while (status != nullptr && fgets(line, sizeof line, status) != nullptr) {
      blocked = blocked || strncmp(line, "State:\tS", 8) == 0;
      ended = ended || strncmp(line, "State:\tZ", 8) == 0;
      sscanf(line, "VmHWM: %ld kB", &peak_kib);
    }
    if (status != nullptr) {
      fclose(status);
    }
    if (!blocked && (ended || now() > deadline)) {
      fprintf(stderr, "%s ended or did not block before its exec\n",
              launcher[0].c_str());
      kill(pid, SIGKILL);
      exit(1);
    }
  }
  char drain[65536];
  while (read(pipe_fds[0], drain, sizeof drain) > 0) {
  }
  close(pipe_fds[0]);
  expect_success(pid, launcher[0]);
  return peak_kib;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle]
                                : (values[middle - 1] + values[middle]) / 2;
}

void copy_executable(const std::string &from, const fs::path &to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec);
}

const char *const setup_program_path = ".Setup/ql_setup";
const char *const desktop_entry_path = ".Setup/Ostrel_Quenlow_Setup.desktop";

// A bundle in directory: the launcher beside .Setup with the setup program
// and its desktop entry.
void make_bundle(const fs::path &directory, const std::string &launcher,
                 const std::string &setup_program) {
  fs::create_directories(directory / ".Setup");
  copy_executable(launcher, directory / "install.run");
  copy_executable(setup_program, directory / setup_program_path);
  FILE *entry = fopen((directory / desktop_entry_path).c_str(), "w");
  fputs("[Desktop Entry]\nType=Application\nName=Bench\nExec=ql_setup\n",
        entry);
  fclose(entry);
}

} // namespace

int main(int argc, char *argv[]) {
  if (argc < 5 || argc > 6) {
    fprintf(stderr,
            "usage: %s INSTALL_RUN NOOP EXEC_STUB C_LIBRARY_NOOP [ROUNDS]\n",
            argv[0]);
    return 2;
  }
  for (int i = 1; i < 5; ++i) {
    struct stat info {};
    if (stat(argv[i], &info) != 0 || !S_ISREG(info.st_mode) ||
        access(argv[i], X_OK) != 0) {
      fprintf(stderr, "%s: not an executable file\n", argv[i]);
      return 2;
    }
  }
  char *rounds_end = nullptr;
  const long rounds = argc > 5 ? strtol(argv[5], &rounds_end, 10) : 2000;
  if ((argc > 5 && *rounds_end != '\0') || rounds < 1 || rounds > 1000000) {
    fprintf(stderr, "ROUNDS must be a number from 1 to 1000000\n");
    return 2;
  }
  struct stat release {};
  stat(argv[1], &release);

  char pattern[] = "/tmp/launcher-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  const fs::path bundle = fs::canonical(pattern);
  make_bundle(bundle, argv[1], argv[2]);
  copy_executable(argv[3], bundle / "exec_stub");
  const fs::path c_library_bundle = bundle / "c-library";
  make_bundle(c_library_bundle, argv[1], argv[4]);
  // What a packager would otherwise write.
  FILE *script = fopen((bundle / "install.sh").c_str(), "w");
  fputs("#!/bin/sh\n"
        "dir=$(cd \"$(dirname \"$0\")\" && pwd -P)\n"
        "echo \"Calling $dir/.Setup/ql_setup "
        "$dir/.Setup/Ostrel_Quenlow_Setup.desktop\" >&2\n"
        "exec \"$dir/.Setup/ql_setup\" "
        "\"$dir/.Setup/Ostrel_Quenlow_Setup.desktop\"\n",
        script);
  fclose(script);
  fs::permissions(bundle / "install.sh", fs::perms::owner_all);
  if (chdir(bundle.c_str()) != 0) {
    perror("chdir");
    return 1;
  }

  const std::string program = (bundle / setup_program_path).string();
  const std::string entry_path = (bundle / desktop_entry_path).string();
  const std::string c_library_program =
      (c_library_bundle / setup_program_path).string();
  const std::string c_library_entry_path =
      (c_library_bundle / desktop_entry_path).string();
  std::vector<Candidate> candidates = {
      {"direct", {program, entry_path}, {}},
      {"launcher", {"./install.run"}, {}},
      {"exec stub", {"./exec_stub", program, entry_path}, {}},
      {"shell script", {"./install.sh"}, {}},
      {"direct", {c_library_program, c_library_entry_path}, {}},
      {"launcher", {"./c-library/install.run"}, {}},
  };
  enum { direct, launcher, stub, shell, c_library_direct, c_library_launcher };

  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (int warm_up = 0; warm_up < 50; ++warm_up) {
    for (Candidate &candidate : candidates) {
      start_once(candidate, null_fd);
    }
  }
  std::vector<double> over_direct, over_stub, over_shell, stub_over_direct,
      over_c_library_direct;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts with another candidate, so that none always
    // follows the same one.
    std::vector<double> times(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
      const size_t which = (i + static_cast<size_t>(round)) % candidates.size();
      times[which] = start_once(candidates[which], null_fd);
      candidates[which].seconds.push_back(times[which]);
    }
    over_direct.push_back(times[launcher] / times[direct]);
    over_stub.push_back(times[launcher] / times[stub]);
    over_shell.push_back(times[launcher] / times[shell]);
    stub_over_direct.push_back(times[stub] / times[direct]);
    over_c_library_direct.push_back(times[c_library_launcher] /
                                    times[c_library_direct]);
  }

  printf("%ld rounds, median time per start:\n", rounds);
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i == c_library_direct) {
      printf("with a setup program over the static C library:\n");
    }
    printf("  %-13s %8.1f us\n", candidates[i].label,
           median(candidates[i].seconds) * 1e6);
  }
  printf("median ratios: launcher/direct %.3f  launcher/stub %.3f  "
         "launcher/shell %.3f\n",
         median(over_direct), median(over_stub), median(over_shell));
  printf("  the floor, exec stub/direct %.3f; with the C library's setup "
         "program, launcher/direct %.3f\n",
         median(stub_over_direct), median(over_c_library_direct));
  printf("%s: %lld bytes, launcher's peak resident memory %ld KiB\n",
         fs::path(argv[1]).filename().c_str(),
         static_cast<long long>(release.st_size),
         launcher_peak_rss_kib(candidates[launcher].argv));

  if (chdir("/") != 0) {
    return 1;
  }
  fs::remove_all(bundle);
  return 0;
}
