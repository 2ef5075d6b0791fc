// ql_setup: the kit's ready setup program. The launcher at the top of a
// bundle starts it as
//
//   <bundle>/.Setup/ql_setup <bundle>/.Setup/Ostrel_Quenlow_Setup.desktop
//
// and the desktop entry is all its configuration: the product's name, id
// and version, where its files lie in the bundle, its icon and licence.
// It installs the product for the person who runs it (install.cpp), and
// the copy it leaves in the install folder removes it again, started as
// <install>/.ql_setup/ql_setup --remove from the menu entry's action
// (remove.cpp). Everything it reads from the medium is outside input,
// checked before anything is written. For everyone on the computer, the
// same program is its own helper for the copy and the removal, run as
// root through pkexec (everyone.h).

#include "../language/language.h"
#include "../platform/platform.h"
#include "everyone.h"
#include "run.h"
#include "talk.h"

#ifdef SETUP_VERSION
// The release build's mark, as the launcher's: the program, version and
// machine in an ELF note the media tool reads without running it.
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

namespace setup {

using namespace platform;

namespace {

constexpr SignalSet stop_signals = signal_bit(interrupt_signal) |
                                   signal_bit(terminate_signal) |
                                   signal_bit(hang_up_signal);

// The signals the program relies on, whatever its caller left: the ones
// that stop it held for it to answer, a write to a closed window's pipe
// an error, and the end of a child its own to wait for.
void own_signals() {
  SignalSet caller_mask = 0;
  (void)sigprocmask(block_signals, &stop_signals, &caller_mask);
  keep_caller_signals(caller_mask);
  (void)sigaction(pipe_signal, &signal_ignored, nullptr);
  const SignalAction default_action = {{0, 0, 0, 0}};
  (void)sigaction(child_signal, &default_action, nullptr);
}

void write_usage() {
  constexpr const char usage[] =
      "usage: ql_setup BUNDLE/.Setup/Ostrel_Quenlow_Setup.desktop\n"
      "       ql_setup --remove\n"
      "       ql_setup --helper-install BUNDLE/.Setup/"
      "Ostrel_Quenlow_Setup.desktop (as root, by pkexec)\n"
      "       ql_setup --helper-remove [--made-files-too] (as root, by "
      "pkexec)\n";
  (void)write(STDERR_FILENO, usage, sizeof usage - 1);
}

// The helper's language, as the person's process names it after the job
// (everyone.h): a built-in catalog's name, and anything else, or none,
// English, whatever the environment says. The option is taken out of the
// arguments; their count without it.
int take_language(int argc, char *argv[]) {
  const size_t length = strlen(language_option);
  const bool named =
      argc >= 3 && strncmp(argv[2], language_option, length) == 0;
  language::speak(named ? language::catalog_named(language::program_catalogs,
                                                  argv[2] + length)
                        : nullptr);
  if (!named) {
    return argc;
  }
  for (int i = 2; i < argc; ++i) {
    argv[i] = argv[i + 1];
  }
  return argc - 1;
}

} // namespace

bool stop_requested() {
  const Timespec none = {0, 0};
  return sigtimedwait(&stop_signals, &none) > 0;
}

} // namespace setup

int main(int argc, char *argv[]) {
  using namespace setup;
  own_signals();
  if (argc == 2 && platform::strcmp(argv[1], "--remove") == 0) {
    return remove_installed();
  }
  // The helper runs for the person's process only, with root's rights.
  const bool as_root = platform::geteuid() == 0;
  if (as_root && argc >= 2 &&
      (platform::strcmp(argv[1], "--helper-remove") == 0 ||
       platform::strcmp(argv[1], "--helper-install") == 0)) {
    argc = take_language(argc, argv);
  }
  if (as_root && (argc == 2 || argc == 3) &&
      platform::strcmp(argv[1], "--helper-remove") == 0) {
    const bool remove_made = argc == 3;
    if (!remove_made || platform::strcmp(argv[2], made_files_go) == 0) {
      return end_report(helper_remove(remove_made));
    }
  }
  if (as_root && argc == 3 &&
      platform::strcmp(argv[1], "--helper-install") == 0 && argv[2][0] == '/' &&
      argv[0][0] == '/') {
    return end_report(helper_install(argv[0], argv[2]));
  }
  if (argc != 2 || argv[1][0] != '/') {
    write_usage();
    return status_failed;
  }
  return install(argv[0], argv[1]);
}
