// Runs a command and prints how long it took and the most memory it held:
// its wall-clock time, and its peak resident memory (VmHWM) as the kernel
// has it when the command exits, read while ptrace holds the process
// there. The programs the command starts are not counted, as wait4()'s
// figure would count the largest of them: the setup program starts the
// desktop's cache tools, which are not its own memory.
//
// Usage: run_measured COMMAND [ARGUMENT...]
//
// The command's standard output goes to /dev/null, its standard error is
// the caller's. Prints "SECONDS PEAK_KIB" and exits with the command's
// status (128 and the signal where a signal ended it).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double now() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) +
         static_cast<double>(time.tv_nsec) * 1e-9;
}

// The process's VmHWM in KiB, or -1 where /proc does not give it.
long peak_kib(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE *status = fopen(path.c_str(), "r");
  if (status == nullptr) {
    return -1;
  }
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, status) != nullptr) {
    if (strncmp(line, "VmHWM:", 6) == 0) {
      kib = strtol(line + 6, nullptr, 10);
    }
  }
  fclose(status);
  return kib;
}

// The stops the tracer asks for, besides the command's signals: its exit
// and its exec. The tracer's own end takes the command with it.
constexpr long traced_events =
    PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;

[[noreturn]] void run_traced(char **argv) {
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0 ||
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    perror("run_measured");
    _exit(127);
  }
  close(null);
  // Held until the parent has set the tracing options.
  raise(SIGSTOP);
  execvp(argv[0], argv);
  perror(argv[0]);
  _exit(127);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: run_measured COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  const double started = now();
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) {
    run_traced(argv + 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
      ptrace(PTRACE_SETOPTIONS, child, nullptr, traced_events) != 0 ||
      ptrace(PTRACE_CONT, child, nullptr, nullptr) != 0) {
    perror("ptrace");
    return 2;
  }
  long peak = -1;
  for (;;) {
    if (waitpid(child, &status, 0) != child) {
      perror("waitpid");
      return 2;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      break;
    }
    // Stopped at its exit, which is where its peak is read, or after its
    // exec; any other stop is a signal for it, passed on.
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXIT) {
      peak = peak_kib(child);
    }
    const long signal = event == 0 ? WSTOPSIG(status) : 0;
    (void)ptrace(PTRACE_CONT, child, nullptr, signal);
  }
  printf("%.6f %ld\n", now() - started, peak);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
