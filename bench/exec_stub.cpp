// The floor for any launcher: a program on the launcher's platform, with no
// C library, that does nothing but exec the setup program with the two
// arguments it is given.
#include "../src/platform/platform.h"

int main(int argc, char *argv[]) {
  if (argc != 3) {
    return 2;
  }
  char *const setup_argv[] = {argv[1], argv[2], nullptr};
  platform::execv(argv[1], setup_argv);
  return 1;
}
