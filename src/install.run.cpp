// install.run: the launcher at the top of an installation bundle.
//
// A bundle carries this launcher in a directory D and the real setup program
// in D/.Setup/ql_setup, beside the desktop-entry file it installs. Started by
// any path, the launcher works out its own path from argv[0] and the working
// directory, builds the paths of both files inside D/.Setup, announces them
// on standard error and replaces itself with the setup program, handing it
// the desktop-entry file's path as its one argument.
//
// Until a start fails, it reads nothing but the setup program's first
// page, to refuse an ELF program cut short before the exec would start it:
// no option, no input, no environment variable. The environment,
// working directory and open descriptors pass on to the setup program
// untouched, since the exec keeps them; only a privileged start's
// environment (set-user-ID, a file capability) loses the variables the C
// library's secure mode removes, which platform/'s start leaves out. Every
// line goes through report/. When the exec fails, the look in hint/ names
// the likely cause in one more line; when a start fails where nobody sees
// standard error, desktop/ shows the look's plain words for it and the
// lines in a window, which names the product and its maker's contact as
// the desktop entry gives them, read only then. What they all ask of the
// system, platform/ gives over the kernel's own calls, with no C library
// beneath.

#include "desktop/failure_window.h"
#include "hint/hint.h"
#include "platform/platform.h"
#include "report/report.h"

#ifdef LAUNCHER_VERSION
// The release build's mark: the launcher's version and machine in an ELF
// note, which readelf -n and strings show and the media tool reads without
// running the launcher. The builds only the tests use lack it.
asm(".pushsection .note.install-launcher, \"a\", %note\n"
    ".balign 4\n"
    ".long 2f - 1f\n" // the owner's name, with its NUL
    ".long 4f - 3f\n" // the description, with its NUL
    ".long 1\n"
    "1: .asciz \"install-launcher\"\n"
    "2: .balign 4\n"
    "3: .asciz \"install.run " LAUNCHER_VERSION " " LAUNCHER_MACHINE "\"\n"
    "4: .balign 4\n"
    ".popsection\n");
#endif

namespace {

using platform::size_t;

// Both files, relative to the launcher's own directory.
constexpr const char *setup_program_relative_path = ".Setup/ql_setup";
constexpr const char *desktop_entry_relative_path =
    ".Setup/Ostrel_Quenlow_Setup.desktop";

// The error number of the one tolerated realpath() failure, which Linux's
// realpath hardly ever returns; the launcher then carries on with the name
// as it was given.
constexpr int tolerated_realpath_error = platform::EINVAL;

// A failing call's error number is the exit status, except for the exec,
// whose failure always ends with 1.
using report::write_failure;

// Allocates a zero-filled path buffer. The buffers live until the process
// ends or is replaced, so they are never freed.
bool allocate_path_buffer(size_t size, char **buffer) {
  *buffer = static_cast<char *>(platform::calloc(size, 1));
  return *buffer != nullptr;
}

// A name "./..." is joined to the working directory as it stands: nothing in
// it is resolved, so a link started as ./link names the link's directory.
// The working directory is the kernel's, with its links already resolved.
// Returns 0, or the exit status after the failure line.
int join_to_working_directory(const char *name, char *own_path,
                              size_t path_limit) {
  if (platform::getcwd(own_path, path_limit) == nullptr) {
    return write_failure("getcwd", platform::errno_value);
  }
  // A working directory of 4094 or 4095 characters could never take the
  // fixed names, so it would fail further on all the same; this check only
  // gives it a message of its own, before the name is looked at.
  const size_t cwd_length = platform::strlen(own_path);
  if (path_limit - cwd_length <= 2) {
    report::write_own_line("working directory path too long");
    return 1;
  }
  // The name from its '/' on goes behind the directory, into all the room
  // left including the buffer's last byte. stpncpy stops at the bound
  // without a NUL when the name does not fit, and then points past the end.
  const char *path_end = platform::stpncpy(own_path + cwd_length, name + 1,
                                           path_limit - cwd_length + 1);
  if (path_end > own_path + path_limit) {
    report::write_own_line("cwd+argv[0] string too long");
    return 1;
  }
  return 0;
}

// Any other name is made canonical: links followed, "." and ".." removed.
// A relative name is resolved against the working directory, not the search
// path, however deep that directory lies: only the result must fit the path
// limit. Returns 0, or the exit status after the failure line.
int resolve_canonically(const char *name, char *own_path, size_t path_limit) {
  if (platform::realpath(name, own_path) != nullptr) {
    return 0;
  }
  const int error_number = platform::errno_value;
  if (error_number != tolerated_realpath_error) {
    return write_failure("realpath", error_number);
  }
  const report::Piece notice[] = {{"realpath() FAILED, 22: ", false},
                                  {name, true},
                                  {" (ignoring error)", false}};
  report::write_line(notice, 3);
  // The buffer's last byte stays zero from allocation, so a longer name is
  // cut to the path limit and stays terminated.
  platform::strncpy(own_path, name, path_limit);
  return 0;
}

// Replaces the last component of the path in buffer with relative_path, so
// that it names a file below the same directory. A path without '/' lies in
// the working directory and is replaced whole. Returns false, leaving the
// buffer as it was, when relative_path and its NUL do not fit in the rest of
// the buffer.
bool replace_last_component(char *buffer, size_t buffer_size,
                            const char *relative_path) {
  char *last_slash = platform::strrchr(buffer, '/');
  char *component = last_slash != nullptr ? last_slash + 1 : buffer;
  const size_t room = buffer_size - static_cast<size_t>(component - buffer);
  if (platform::strlen(relative_path) >= room) {
    return false;
  }
  platform::strncpy(component, relative_path, room);
  return true;
}

// Writes "Calling <program> <entry>" before the exec. The line leaves
// whole, before the process image is replaced; a failed write does not
// stop the hand-over.
void announce(const char *program_path, const char *entry_path) {
  const report::Piece pieces[] = {{"Calling ", false},
                                  {program_path, true},
                                  {" ", false},
                                  {entry_path, true}};
  report::write_line(pieces, 4);
}

// The desktop entry's path once it is built, for the window after a
// failed start.
const char *built_entry_path = nullptr;

// Works out the own path, builds the bundle's paths and replaces the
// process with the setup program. Returns only when that fails, with the
// exit status, after the failure's lines.
int hand_over(int argc, char *argv[]) {
  // Linux since 5.18 passes an empty argv[0] instead of none, but older
  // kernels can start a program with no arguments at all.
  if (argc < 1 || argv[0] == nullptr) {
    report::write_own_line("argv[0] missing");
    return 1;
  }
  const char *name = argv[0];

  // 4096 on Linux for any non-empty name. The query fails for an empty
  // name, which realpath then refuses; the limit is PATH_MAX there, so that
  // each buffer is as large as the calls writing into it require.
  const long queried_limit = platform::pathconf(name, platform::_PC_PATH_MAX);
  const size_t path_limit = queried_limit > 0
                                ? static_cast<size_t>(queried_limit)
                                : platform::PATH_MAX;
  const size_t buffer_size = path_limit + 1;
  char *program_path = nullptr;
  char *entry_path = nullptr;
  if (!allocate_path_buffer(buffer_size, &program_path) ||
      !allocate_path_buffer(buffer_size, &entry_path)) {
    // NOLINTNEXTLINE(clang-analyzer-unix.Malloc): never freed, by design
    return write_failure("calloc", platform::errno_value);
  }

  const bool starts_with_dot_slash = name[0] == '.' && name[1] == '/';
  const int status =
      starts_with_dot_slash
          ? join_to_working_directory(name, program_path, path_limit)
          : resolve_canonically(name, program_path, path_limit);
  if (status != 0) {
    // NOLINTNEXTLINE(clang-analyzer-unix.Malloc): never freed, by design
    return status;
  }

  // Both files lie in the .Setup directory beside the launcher's own file.
  platform::strncpy(entry_path, program_path, path_limit);
  if (!replace_last_component(program_path, buffer_size,
                              setup_program_relative_path) ||
      !replace_last_component(entry_path, buffer_size,
                              desktop_entry_relative_path)) {
    report::write_own_line("setup path too long");
    return 1;
  }
  built_entry_path = entry_path;

  announce(program_path, entry_path);
  // A program cut short would be started all the same and crash; it is a
  // failed hand-over instead, named as such.
  const char *cut_short = hint::explain_cut_short(program_path);
  if (cut_short != nullptr) {
    report::write_own_line("setup program cut short");
    report::write_own_line(cut_short);
    return 1;
  }
  char *const setup_argv[] = {program_path, entry_path, nullptr};
  platform::execv(program_path, setup_argv);
  // The exec's own error shows the cause; the status stays 1 for callers.
  const int exec_error = write_failure("execv", platform::errno_value);
  report::write_own_line(
      hint::explain_failed_hand_over(name, program_path, exec_error));
  return 1;
}

} // namespace

int main(int argc, char *argv[]) {
  const int status = hand_over(argc, argv);
  desktop::show_failure_window(hint::plain_words(), hint::remedy(),
                               built_entry_path);
  return status;
}
