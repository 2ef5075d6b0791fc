// ql_setup: the kit's ready setup program.

#include "../platform/platform.h"

#ifdef SETUP_VERSION
asm(".pushsection .note.install-launcher, \"a\", %note\n"
    ".balign 4\n"
    ".long 2f - 1f\n"
    ".long 4f - 3f\n"
    ".long 1\n"
    "1: .asciz \"install-launcher\"\n"
    "2: .balign 4\n"
    "3: .asciz \"ql_setup " SETUP_VERSION " " SETUP_MACHINE "\"\n"
    "4: .balign 4\n"
    ".popsection\n");
#endif

int main(int argc, char *argv[]) {
  (void)argc;
  (void)argv;
  return 4;
}
