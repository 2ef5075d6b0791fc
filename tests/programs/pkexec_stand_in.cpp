// Stand-in for /usr/bin/pkexec, installed set-user-id root over it in a
// test's own mount namespace. It appends what it was started with to
// /mnt/pkexec/record (a tmpfs of the test's): the caller's user id, the
// path it was executed by, its arguments and its environment, one
// "key=value" line each. Where /mnt/pkexec/status holds a number it then
// ends with that status, as pkexec does when the authentication is
// dismissed (126) or fails (127); otherwise it becomes root wholly and
// executes its first argument with the rest, as pkexec does once the
// administrator has said yes, and with the environment it was given.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char *argv[]) {
  FILE *record = fopen("/mnt/pkexec/record", "a");
  if (record == nullptr) {
    return 125;
  }
  fprintf(record, "caller_uid=%u\n", static_cast<unsigned>(getuid()));
  const auto *executed =
      reinterpret_cast<const char *>(getauxval(AT_EXECFN)); // NOLINT
  fprintf(record, "exec=%s\n", executed != nullptr ? executed : "");
  for (int i = 0; i < argc; ++i) {
    fprintf(record, "argv=%s\n", argv[i]);
  }
  for (char **variable = environ; *variable != nullptr; ++variable) {
    fprintf(record, "env=%s\n", *variable);
  }
  fclose(record);
  FILE *status_file = fopen("/mnt/pkexec/status", "r");
  if (status_file != nullptr) {
    int status = 0;
    const bool read = fscanf(status_file, "%d", &status) == 1;
    fclose(status_file);
    return read ? status : 125;
  }
  if (argc < 2 || setgid(0) != 0 || setuid(0) != 0) {
    return 125;
  }
  execve(argv[1], argv + 1, environ);
  return 127;
}
