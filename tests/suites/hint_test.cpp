// The look called in-process on bundles whose setup program is a FIFO or a
// terminal, as it can be when the file is swapped after the failed exec:
// the look must return at once, read nothing from such a file and never
// take a terminal as its controlling terminal.

#include "../../src/hint/hint.h"
#include "harness.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The line the look gives for program after exec_error. A look that
// blocked would never return: the alarm ends it, failing the test. A
// minute is far beyond any look, however busy the machine.
std::string look(const std::string &program, int exec_error) {
  alarm(60);
  std::string line = hint::explain_failed_hand_over(
      "./install.run", program.c_str(), exec_error);
  alarm(0);
  return line;
}

// The look after each exec error the setup program at .Setup/ql_setup of
// scratch can give, with the line each must write.
void expect_lines(const std::string &program, const std::string &kind) {
  for (const int error : {ENOENT, ENOEXEC, ETXTBSY, ELOOP, ENOTDIR}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(look(program, error), "");
  }
  EXPECT_EQ(look(program, EACCES),
            program + " is a " + kind + ", not a program");
}

TEST(Look, ReturnsAtOnceFromANamedPipe) {
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  const std::string program = scratch.path() + "/.Setup/ql_setup";
  ASSERT_EQ(unlink(program.c_str()), 0);
  ASSERT_EQ(mkfifo(program.c_str(), 0755), 0);
  expect_lines(program, "named pipe");
}

TEST(Look, NeverTakesATerminal) {
  const harness::Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(master.get(), 0);
  ASSERT_EQ(grantpt(master.get()), 0);
  ASSERT_EQ(unlockpt(master.get()), 0);
  harness::Scratch scratch;
  harness::make_bundle(scratch.fd());
  const std::string program = scratch.path() + "/.Setup/ql_setup";
  ASSERT_EQ(unlink(program.c_str()), 0);
  ASSERT_EQ(symlink(ptsname(master.get()), program.c_str()), 0);
  // In a session of its own, with no controlling terminal, the look runs
  // on the terminal; opening /dev/tty afterwards shows whether it took one.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setsid() < 0) {
      _exit(2);
    }
    expect_lines(program, "device");
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
    _exit(::testing::Test::HasFailure() ? 3 : tty >= 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << (WEXITSTATUS(status) == 1 ? "the look took the terminal"
                                   : "the look's lines were wrong");
}

} // namespace
