// Prints, in the order of first execution, every instruction address a
// program runs until it calls exec or ends: the program is single-stepped
// under ptrace on the real processor, so the C library's start-up shows as
// it runs there (the string functions it picks for this processor, the
// vDSO it looks up), which an emulating tracer does not show.
//
// Usage: trace_code PROGRAM [ARGUMENT...]   (run in the bundle's directory)

#include <cstdio>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>

int main(int argc, char *argv[]) {
  if (argc < 2) {
    fprintf(stderr, "usage: trace_code PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0); // stopped at its own exec
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXEC);
  std::unordered_set<unsigned long long> seen;
  for (;;) {
    user_regs_struct registers{};
    ptrace(PTRACE_GETREGS, child, nullptr, &registers);
    if (seen.insert(registers.rip).second) {
      printf("%llx\n", registers.rip);
    }
    ptrace(PTRACE_SINGLESTEP, child, nullptr, nullptr);
    waitpid(child, &status, 0);
    if (!WIFSTOPPED(status) ||
        status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
      break; // the hand-over's exec, or the end
    }
  }
  kill(child, SIGKILL);
  return 0;
}
