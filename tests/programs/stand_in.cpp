// Stand-in for a bundle's setup program. It writes what it was started with
// to standard output, one NUL-terminated "key=value" record per item, and
// exits with a status no launcher path produces, so a test can tell that the
// hand-over happened and what it passed on.
//
// Put in place of another program (a dialog program, a shell), which may
// find its standard output closed or sent nowhere, it writes the record to
// a file in the directory $STAND_IN_RECORD instead, named after the path it
// was executed by, with '/' as '_'. With $STAND_IN_HANG set it then waits
// until it is ended. $STAND_IN_ENDS says how the stand-ins for some paths
// end: "PATH=STATUS", "PATH=abort" or "PATH=kill" (by SIGTERM),
// blank-separated. A file it is given to show (kdialog's --textbox FILE)
// is recorded too, as its text. With $STAND_IN_EVERY set, each start
// leaves a record of its own, the name followed by ".1", ".2", ... in the
// order of the starts.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string record;

void add(const char *key, const std::string &value) {
  record.append(key).append("=").append(value).push_back('\0');
}

} // namespace

int main(int argc, char *argv[]) {
  for (int i = 0; i < argc; ++i) {
    add("argv", argv[i]);
    if (i + 1 < argc && std::string(argv[i]) == "--textbox") {
      std::ifstream shown(argv[i + 1], std::ios::binary);
      std::ostringstream text;
      text << shown.rdbuf();
      add("text", text.str());
    }
  }
  // Large enough for the deepest working directory the tests start it in.
  static char cwd[8192];
  add("cwd", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
  add("pid", std::to_string(getpid()));
  add("sid", std::to_string(getsid(0)));
  const char *executed_as =
      reinterpret_cast<const char *>(getauxval(AT_EXECFN));
  add("exec", executed_as != nullptr ? executed_as : "?");
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat info {};
    if (fstat(fd, &info) == 0) {
      add("fd", std::to_string(fd) + " " + std::to_string(info.st_dev) + ":" +
                    std::to_string(info.st_ino));
    }
  }
  // Started with more privileges than its caller (AT_SECURE), the C
  // library has removed variables from environ before main: the
  // environment as the exec handed it is in /proc/self/environ, which the
  // kernel gives root alone until the process is dumpable again.
  if (getauxval(AT_SECURE) != 0) {
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    std::ifstream handed("/proc/self/environ", std::ios::binary);
    for (std::string entry; std::getline(handed, entry, '\0');) {
      add("env", entry);
    }
  } else {
    for (char **entry = environ; *entry != nullptr; ++entry) {
      add("env", *entry);
    }
  }
  int out = STDOUT_FILENO;
  if (const char *directory = getenv("STAND_IN_RECORD")) {
    std::string name = executed_as != nullptr ? executed_as : "?";
    for (char &c : name) {
      c = c == '/' ? '_' : c;
    }
    const std::string path = std::string(directory) + "/" + name;
    const bool every = getenv("STAND_IN_EVERY") != nullptr;
    for (int start = 1;; ++start) {
      const std::string file =
          every ? path + "." + std::to_string(start) : path;
      out = open(file.c_str(),
                 O_WRONLY | O_CREAT | (every ? O_EXCL : O_TRUNC) | O_CLOEXEC,
                 0644);
      if (!every || out >= 0 || errno != EEXIST) {
        break;
      }
    }
  }
  for (size_t done = 0; done < record.size();) {
    const ssize_t written =
        write(out, record.data() + done, record.size() - done);
    if (written <= 0) {
      return 1;
    }
    done += static_cast<size_t>(written);
  }
  // As a dialog that never ends: one whose display never answers.
  if (getenv("STAND_IN_HANG") != nullptr) {
    if (out != STDOUT_FILENO) {
      close(out);
    }
    for (;;) {
      pause();
    }
  }
  if (const char *ends = getenv("STAND_IN_ENDS")) {
    std::istringstream entries(ends);
    for (std::string entry; entries >> entry;) {
      const size_t equals = entry.rfind('=');
      if (executed_as != nullptr && equals != std::string::npos &&
          entry.compare(0, equals, executed_as) == 0) {
        if (entry.compare(equals + 1, std::string::npos, "abort") == 0) {
          abort();
        }
        if (entry.compare(equals + 1, std::string::npos, "kill") == 0) {
          kill(getpid(), SIGTERM); // as when the session ends
        }
        return std::stoi(entry.substr(equals + 1));
      }
    }
  }
  return 42;
}
