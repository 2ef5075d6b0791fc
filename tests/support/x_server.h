// An X server of the test's own, for the tests that show real windows.
#pragma once

#include "harness.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// An X server of the test's own, on a display no other run uses.
class XServer {
public:
  XServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      return;
    }
    const harness::Fd reader(fds[0]);
    harness::Fd writer(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
      // The server writes to descriptor 3, which must stay open past the
      // exec: dup2 onto itself would leave it close-on-exec.
      if (writer.get() == 3 ? fcntl(3, F_SETFD, 0) != 0
                            : dup2(writer.get(), 3) != 3) {
        _exit(127);
      }
      // -noreset: the server does not start over when its last client
      // goes, as when one dialog ends just before the next connects.
      execl(xvfb_.c_str(), "Xvfb", "-displayfd", "3", "-nolisten", "tcp",
            "-noreset", "-screen", "0", "1024x768x24", nullptr);
      _exit(127);
    }
    writer = harness::Fd();
    // The server writes its display number once it accepts clients, then
    // a newline in a write of its own: it gives up if the pipe is gone by
    // then, so the whole line is read.
    std::string number;
    char byte = 0;
    while (read(reader.get(), &byte, 1) == 1 && byte != '\n') {
      number += byte;
    }
    if (byte == '\n' && !number.empty()) {
      display_ = ":" + number;
    }
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;
  const std::string &display() const { return display_; }
  pid_t pid() const { return pid_; }

private:
  std::string xvfb_ = harness::find_tool("Xvfb");
  pid_t pid_ = -1;
  std::string display_;
};

// Display :number wedged: a server that takes connections, on the X
// server's abstract name in the test's own network namespace, and never
// answers. Its listening socket, or none where it cannot be made.
inline harness::Fd wedged_display(int number) {
  harness::Fd wedged(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name =
      std::string(1, '\0') + "/tmp/.X11-unix/X" + std::to_string(number);
  memcpy(address.sun_path, name.data(), name.size());
  if (bind(wedged.get(), reinterpret_cast<sockaddr *>(&address),
           static_cast<socklen_t>(sizeof address.sun_family + name.size())) !=
          0 ||
      listen(wedged.get(), 8) != 0) {
    return harness::Fd();
  }
  return wedged;
}
