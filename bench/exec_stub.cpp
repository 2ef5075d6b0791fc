// The floor for any launcher on this C library: a static program that does
// nothing but exec the setup program with the two arguments it is given.
#include <unistd.h>

int main(int argc, char *argv[]) {
  if (argc != 3) {
    return 2;
  }
  char *const setup_argv[] = {argv[1], argv[2], nullptr};
  execv(argv[1], setup_argv);
  return 1;
}
