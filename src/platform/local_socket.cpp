// A local socket connected to a server's name, for the one question the
// window asks a display: whether its server answers at all.

#include "call.h"
#include "platform.h"

namespace platform {
namespace {

using machine::system_call;

constexpr long local = 1;          // AF_UNIX
constexpr long socket_level = 1;   // SOL_SOCKET
constexpr long receive_bound = 20; // SO_RCVTIMEO
constexpr long send_bound = 21;    // SO_SNDTIMEO, which bounds the connect

} // namespace

int connect_local(const char *path, bool abstract, long seconds) {
  // sockaddr_un: the family, then the path; an abstract name begins with
  // a NUL and is as long as the length given says.
  struct {
    unsigned short family;
    char path[108];
  } address{};
  const size_t skip = abstract ? 1 : 0;
  const size_t length = strlen(path);
  if (length >= sizeof address.path - skip) {
    errno_value = ENAMETOOLONG;
    return -1;
  }
  const long fd =
      checked(system_call(machine::call_socket, local, 1 | O_CLOEXEC, 0));
  if (fd < 0) {
    return -1;
  }
  // struct timeval: seconds and microseconds.
  const long bound[2] = {seconds, 0};
  address.family = local;
  memcpy(address.path + skip, path, length);
  const long size =
      static_cast<long>(sizeof address.family + skip + length + (1 - skip));
  if (checked(system_call(machine::call_setsockopt, fd, socket_level,
                          receive_bound, as_long(bound), sizeof bound)) != 0 ||
      checked(system_call(machine::call_setsockopt, fd, socket_level,
                          send_bound, as_long(bound), sizeof bound)) != 0 ||
      checked(system_call(machine::call_connect, fd, as_long(&address),
                          size)) != 0) {
    const int error = errno_value;
    (void)close(static_cast<int>(fd));
    errno_value = error;
    return -1;
  }
  return static_cast<int>(fd);
}

} // namespace platform
