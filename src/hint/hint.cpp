#include "hint.h"

#include "../language/language.h"
#include "../platform/platform.h"
#include "../report/shown_line.h"
#include "elf_file.h"

namespace hint {
namespace {

using namespace platform;
using report::add_number;
using report::add_shown;
using report::add_shown_cut;
using report::add_text;
using report::begin;
using report::Line;
using report::text_of;

// The leading bytes of the setup program that are read: what the kernel
// reads to tell its format, enough for an ELF header or a #! line.
constexpr size_t leading_bytes = 256;
// At most this many directory reads of 4 KiB are made, so that a huge
// directory cannot make the look long; a directory not read to its end
// shows no cause that depends on what was not seen.
constexpr unsigned max_directory_reads = 64;

constexpr const char *rename_cause =
    "the medium was made without Rock Ridge, which keeps names and modes, "
    "or the bundle was copied to a file system that folds names";

// The causes the look names, each with the words the window opens with
// for the person at the desktop, who did not make the bundle and may know
// nothing of paths or programs: what happened, and what they can do. The
// line on standard error says the same to the bundle's maker.
enum class Cause {
  unknown,
  renamed,
  left_out,
  started_through_link,
  link_to_nothing,
  no_setup_program,
  needs_missing_program,
  made_wrongly,
  damaged,
  other_machine,
  not_a_program,
  mounted_noexec,
  lost_permission,
  closed_directory,
  still_written,
};

struct CauseWords {
  Cause cause;
  Remedy remedy;
  // The same sentences for a medium that is a disc and for one that is a
  // folder: whole sentences, so that each language words either as it must.
  const char *on_disc;
  const char *in_folder; // nullptr where the words do not name the medium
};

constexpr CauseWords cause_words[] = {
    {Cause::unknown, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("The installer from this disc could not start, and it cannot tell "
        "why. Try a fresh copy from its maker; if that fails too, tell the "
        "maker what the details below say."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("The installer from this folder could not start, and it cannot tell "
        "why. Try a fresh copy from its maker; if that fails too, tell the "
        "maker what the details below say.")},
    {Cause::renamed, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("This disc was made or copied in a way that changed the names of its "
        "files, so the installer cannot find its own part. Use a fresh copy "
        "from its maker, made so that it keeps the names."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("This folder was made or copied in a way that changed the names of "
        "its files, so the installer cannot find its own part. Use a fresh "
        "copy from its maker, made so that it keeps the names.")},
    {Cause::left_out, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("A hidden folder of the installer was left out when this disc was "
        "copied. Copy it again with hidden files shown in the file manager "
        "(Ctrl+H), so that they are copied too, or use a fresh copy from its "
        "maker."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("A hidden folder of the installer was left out when this folder was "
        "copied. Copy it again with hidden files shown in the file manager "
        "(Ctrl+H), so that they are copied too, or use a fresh copy from its "
        "maker.")},
    {Cause::started_through_link, Remedy::start_itself,
     N_("The installer was started through a link, so it looked for its files "
        "in the wrong folder. Start the installer itself, where it lies: the "
        "command at the end does that in a terminal."),
     nullptr},
    {Cause::link_to_nothing, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("The installer refers to a file that this disc does not hold. Use a "
        "fresh copy from its maker; if that fails too, tell the maker."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("The installer refers to a file that this folder does not hold. Use a "
        "fresh copy from its maker; if that fails too, tell the maker.")},
    {Cause::no_setup_program, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("This disc holds no setup program for the installer to start: it is "
        "incomplete. Get a complete copy from its maker."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("This folder holds no setup program for the installer to start: it is "
        "incomplete. Get a complete copy from its maker.")},
    {Cause::needs_missing_program, Remedy::show_lines,
     N_("The installer needs a part of the system that this computer does not "
        "have (the details below name it). Install that part, or ask the "
        "installer's maker for one that runs without it."),
     nullptr},
    {Cause::made_wrongly, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("The installer from this disc was made wrongly, so this computer "
        "cannot run it. Tell its maker; the details below say what is wrong."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("The installer from this folder was made wrongly, so this computer "
        "cannot run it. Tell its maker; the details below say what is wrong.")},
    {Cause::damaged, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("The installer from this disc is damaged or incomplete, as after a "
        "copy cut short. Use a fresh copy from its maker; if that fails too, "
        "tell the maker."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("The installer from this folder is damaged or incomplete, as after a "
        "copy cut short. Use a fresh copy from its maker; if that fails too, "
        "tell the maker.")},
    {Cause::other_machine, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("This disc is for another kind of computer (the details below name "
        "both). Get the one made for this computer."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("This folder is for another kind of computer (the details below name "
        "both). Get the one made for this computer.")},
    {Cause::not_a_program, Remedy::show_lines,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("Where the installer expects its setup program, this disc holds "
        "something else. Use a fresh copy from its maker; if that fails too, "
        "tell the maker."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("Where the installer expects its setup program, this folder holds "
        "something else. Use a fresh copy from its maker; if that fails too, "
        "tell the maker.")},
    {Cause::mounted_noexec, Remedy::copy_home,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("This computer does not let programs start from where this disc lies. "
        "Copy it into your home folder and start it there: the command at the "
        "end does both, pasted into a terminal."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("This computer does not let programs start from where this folder "
        "lies. Copy it into your home folder and start it there: the command "
        "at the end does both, pasted into a terminal.")},
    {Cause::lost_permission, Remedy::copy_home,
     // TRANSLATORS: the installer on a disc (a CD, a DVD or a disc image).
     N_("The installer from this disc lost its permission to run when it was "
        "copied. Copy it into your home folder, let it run and start it "
        "there: the command at the end does that, pasted into a terminal."),
     // TRANSLATORS: the installer in a folder (a copy, an unpacked download).
     N_("The installer from this folder lost its permission to run when it "
        "was copied. Copy it into your home folder, let it run and start it "
        "there: the command at the end does that, pasted into a terminal.")},
    {Cause::closed_directory, Remedy::none,
     N_("Your user may not open a folder that the installer needs. Ask "
        "whoever looks after this computer to let your user open it, or to "
        "start the installer for you."),
     nullptr},
    {Cause::still_written, Remedy::start_itself,
     N_("The installer is still being written, as by a copy that has not "
        "finished. Wait until the copy has finished, then start it again: the "
        "command at the end does that in a terminal."),
     nullptr},
};

// The cause of the last line the look wrote.
Cause named_cause = Cause::unknown;

// Names cause and shows subject, the outside name its line is about, in one
// step: every cause's line shows one, so no cause is named without its line.
void name_cause(Line &line, Cause cause, const char *subject, size_t length) {
  named_cause = cause;
  add_shown(line, subject, length);
}

void name_cause(Line &line, Cause cause, const char *subject) {
  named_cause = cause;
  add_shown(line, subject);
}

// The line the look writes. Static: it is built only after a failed start,
// and its pages are touched only then.
Line hint_line;

// How much of the setup program is read before it is started: the start of
// its first page, which the exec reads next in any case, so the read costs
// no further read of the medium; enough for the ELF header and the program
// headers a linker writes, and small enough to take no new page of the
// launcher's stack.
constexpr size_t first_page_bytes = 1024;

// Every file the look opens: it must neither wait for a FIFO's writer nor
// make a terminal its controlling terminal.
constexpr int look_open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// lseek's whence for an offset from the file's end (SEEK_END).
constexpr int seek_end = 2;

// Copies text into path, cut to PATH_MAX bytes.
void copy_cut(char (&path)[PATH_MAX + 1], const char *text) {
  const size_t length = strnlen(text, PATH_MAX);
  memcpy(path, text, length);
  path[length] = '\0';
}

// How a loader serves the program that names it.
constexpr const char *loader_kind = " the loader ";

// Whether name is what a medium without Rock Ridge or a name-folding file
// system makes of wanted ("setup" or "ql_setup"): another letter case, a
// leading '.' or '_' (ISO 9660 has no leading dot), a trailing '.' (a name
// without extension) and an ISO 9660 version, ';' and up to five digits.
bool looks_like(const char *name, const char *wanted) {
  if (name[0] == '.' || name[0] == '_') {
    ++name;
  }
  const size_t length = strlen(wanted);
  if (strncasecmp(name, wanted, length) != 0) {
    return false;
  }
  const char *rest = name + length;
  if (*rest == '.') {
    ++rest;
  }
  if (*rest == ';') {
    const size_t digits = strspn(rest + 1, "0123456789");
    if (digits == 0 || digits > 5) {
      return false;
    }
    rest += 1 + digits;
  }
  return *rest == '\0';
}

enum class Scan { found, absent, unknown };

// Looks through directory for an entry that looks like wanted and copies
// its name into found. unknown when the directory cannot be opened or read
// to its end within the bound.
Scan find_look_alike(const char *directory, const char *wanted,
                     char (&found)[NAME_MAX + 1]) {
  const int fd =
      open(*directory != '\0' ? directory : ".", look_open_flags | O_DIRECTORY);
  if (fd < 0) {
    return Scan::unknown;
  }
  alignas(8) char entries[4096];
  Scan result = Scan::unknown;
  for (unsigned reads = 0; reads < max_directory_reads; ++reads) {
    const ssize_t got = getdents64(fd, entries, sizeof entries);
    if (got <= 0) {
      result = got == 0 ? Scan::absent : Scan::unknown;
      break;
    }
    const auto end = static_cast<size_t>(got);
    size_t at = 0;
    while (at + dirent_name_offset < end) {
      const auto *entry = reinterpret_cast<const Dirent64 *>(entries + at);
      const size_t record = entry->d_reclen;
      if (record <= dirent_name_offset || at + record > end) {
        break; // a record that does not advance or overruns would not end
      }
      const size_t length = strnlen(entry->d_name, record - dirent_name_offset);
      if (length <= NAME_MAX && entry->d_name[length] == '\0' &&
          looks_like(entry->d_name, wanted)) {
        memcpy(found, entry->d_name, length + 1);
        close(fd);
        return Scan::found;
      }
      at += record;
    }
    if (at != end) {
      break;
    }
  }
  close(fd);
  return result;
}

bool missing(const char *path) {
  Stat info{};
  return stat(path, &info) != 0 && errno_value == ENOENT;
}

// A symbolic link whose target does not exist.
bool dangling_link(const char *path) {
  Stat info{};
  return lstat(path, &info) == 0 && S_ISLNK(info.st_mode) && missing(path);
}

void add_dangling_link(Line &line, const char *path) {
  name_cause(line, Cause::link_to_nothing, path);
  add_text(line, " is a symbolic link to a file that does not exist: links "
                 "in a bundle must point inside it, by a relative path");
}

// The setup program's leading bytes and size, read from a regular file only.
struct Leading {
  unsigned char bytes[leading_bytes + 1];
  size_t size;
  off_t file_size;
};

// Opens the regular file at path the way the look opens files and reads its
// leading bytes. Returns the descriptor, or -1 for anything else.
int open_leading(const char *path, Leading &leading) {
  const int fd = open(path, look_open_flags);
  if (fd < 0) {
    return -1;
  }
  Stat info{};
  memset(leading.bytes, 0, sizeof leading.bytes);
  const ssize_t got = fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
                          ? pread(fd, leading.bytes, leading_bytes, 0)
                          : -1;
  if (got < 0) {
    close(fd);
    return -1;
  }
  leading.size = static_cast<size_t>(got);
  leading.file_size = info.st_size;
  return fd;
}

bool is_elf(const Leading &leading) {
  return has_elf_magic(leading.bytes, leading.size);
}

bool is_script(const Leading &leading) {
  return leading.size >= 2 && leading.bytes[0] == '#' &&
         leading.bytes[1] == '!';
}

// The interpreter a #! line names, as the kernel takes it: after blanks, up
// to the next blank, the line's end or a NUL, so a carriage return before
// the newline stays part of it.
struct Interpreter {
  char name[leading_bytes];
  size_t length;
  bool ends_in_cr_lf; // the name ends in CR and the line there in LF
};

Interpreter script_interpreter(const Leading &leading) {
  Interpreter interpreter{};
  const char *line = reinterpret_cast<const char *>(leading.bytes) + 2;
  line += strspn(line, " \t");
  interpreter.length = strcspn(line, " \t\n");
  memcpy(interpreter.name, line, interpreter.length);
  interpreter.ends_in_cr_lf = interpreter.length > 0 &&
                              line[interpreter.length - 1] == '\r' &&
                              line[interpreter.length] == '\n';
  return interpreter;
}

// A #! line with nothing after it but blanks, or a carriage return: the
// kernel refuses it, or looks for a file named by the carriage return.
bool names_no_interpreter(const Interpreter &interpreter) {
  return interpreter.length == 0 ||
         (interpreter.length == 1 && interpreter.name[0] == '\r');
}

void add_no_interpreter(Line &line, const char *program) {
  name_cause(line, Cause::made_wrongly, program);
  add_text(line, " has a #! line that names no interpreter: its first line "
                 "must name the program that runs it, such as #!/bin/sh");
}

// A script the exec found no interpreter for. Line endings are blamed only
// where the interpreter is there without the carriage return.
void explain_script(Line &line, const char *program, const Leading &leading) {
  Interpreter interpreter = script_interpreter(leading);
  if (names_no_interpreter(interpreter)) {
    add_no_interpreter(line, program);
    return;
  }
  if (interpreter.length == 0 || !missing(interpreter.name)) {
    return;
  }
  if (interpreter.ends_in_cr_lf) {
    interpreter.name[--interpreter.length] = '\0';
    if (!missing(interpreter.name)) {
      name_cause(line, Cause::made_wrongly, program);
      add_text(line, " has DOS (CR LF) line endings, so its #! line names an "
                     "interpreter ending in a carriage return; convert it to "
                     "LF line endings");
      return;
    }
  }
  name_cause(line, Cause::needs_missing_program, program);
  add_text(line, " names the interpreter ");
  add_shown_cut(line, interpreter.name, interpreter.length);
  add_text(line, " in its #! line, which is not on this system");
  if (interpreter.ends_in_cr_lf) {
    add_text(line, "; its lines also end in CR LF, which must become LF");
  }
}

// An ELF setup program the exec found no loader for (ENOENT) or refused
// (ENOEXEC).
void explain_elf(Line &line, const char *program, int fd,
                 const Leading &leading, int exec_error) {
  const ElfView elf = elf_view(leading.bytes, leading.size);
  if (exec_error == ENOENT) {
    char loader[PATH_MAX + 1];
    const size_t length = elf_loader(fd, elf, loader);
    if (length > 0 && missing(loader)) {
      name_cause(line, Cause::needs_missing_program, program);
      add_text(line, " needs the loader ");
      add_shown_cut(line, loader, length);
      add_text(line, ", which is not on this system");
    }
    return;
  }
  if (!elf_has_machine(elf)) {
    name_cause(line, Cause::damaged, program);
    add_text(line, " is truncated inside its ELF header, before the machine "
                   "it is built for (an incomplete copy?): copy the bundle "
                   "again");
    return;
  }
  if (elf_machine(elf) != this_machine()) {
    const char *theirs = machine_name(elf_machine(elf), elf.is_64_bit);
    name_cause(line, Cause::other_machine, program);
    add_text(line, " is built for ");
    if (theirs != nullptr) {
      add_text(line, theirs);
    } else {
      add_text(line, "machine number ");
      add_number(line, elf_machine(elf));
    }
    add_text(line, ", but this machine is ");
    add_text(line, machine_name(this_machine(), true));
    add_text(line, ": the bundle needs the setup program built for this "
                   "machine");
    return;
  }
  const char *refusal = elf_refusal(elf, leading.file_size);
  if (refusal != nullptr) {
    name_cause(line, Cause::damaged, program);
    add_text(line, " is ");
    add_text(line, refusal);
  }
}

// The setup program exists but the exec found no file (ENOENT) or no
// format it knows (ENOEXEC): its first bytes tell why.
void explain_contents(Line &line, const char *program, int exec_error) {
  Leading leading;
  const int fd = open_leading(program, leading);
  if (fd < 0) {
    return;
  }
  if (is_elf(leading)) {
    explain_elf(line, program, fd, leading, exec_error);
  } else if (is_script(leading) && exec_error == ENOENT) {
    explain_script(line, program, leading);
  } else if (is_script(leading) && exec_error == ENOEXEC) {
    if (names_no_interpreter(script_interpreter(leading))) {
      add_no_interpreter(line, program);
    }
  } else if (!is_script(leading) && exec_error == ENOEXEC) {
    name_cause(line, Cause::made_wrongly, program);
    add_text(line, " is neither an executable nor a script with a #! line");
  }
  close(fd);
}

// Whether the file open as fd is open for writing anywhere: a read lease
// is refused with EAGAIN exactly then. Taking one needs the file's owner or
// CAP_LEASE; without either, nothing can be told. While the lease is held,
// another process opening the file for writing makes the kernel send the
// holder io_signal, whose default action would end the launcher: it is ignored
// meanwhile, and put back as it was once the lease is given up.
enum class Writers { none, some, unknown };

Writers writers_of(int fd) {
  SignalAction saved{};
  if (sigaction(io_signal, &signal_ignored, &saved) != 0) {
    return Writers::unknown;
  }
  Writers writers = Writers::unknown;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    (void)fcntl(fd, F_SETLEASE, F_UNLCK);
    writers = Writers::none;
  } else if (errno_value == EAGAIN) {
    writers = Writers::some;
  }
  (void)sigaction(io_signal, &saved, nullptr);
  return writers;
}

// The kernel starts a script through the interpreter its #! line names, up
// to this many times over, and an ELF program through its loader.
constexpr int max_interpreters = 5;

// The exec found a file open for writing (ETXTBSY): the setup program, or one
// of the interpreters or the loader it runs through. The files are looked
// at in the order the kernel opens them, and the first one open for
// writing is named; where one cannot be told, no line is written.
void explain_busy(Line &line, const char *program) {
  static char path[PATH_MAX + 1];
  const char *kind = nullptr; // how the file at path serves the program
  copy_cut(path, program);
  for (int depth = 0; depth <= max_interpreters + 1; ++depth) {
    Leading leading;
    const int fd = open_leading(path, leading);
    if (fd < 0) {
      return;
    }
    const Writers writers = writers_of(fd);
    const char *next_kind = nullptr;
    char next[PATH_MAX + 1] = {};
    // A loader is started as it is, through nothing further.
    const bool further = writers == Writers::none && kind != loader_kind;
    if (further && is_elf(leading)) {
      if (elf_loader(fd, elf_view(leading.bytes, leading.size), next) > 0) {
        next_kind = loader_kind;
      }
    } else if (further && is_script(leading)) {
      const Interpreter interpreter = script_interpreter(leading);
      memcpy(next, interpreter.name, interpreter.length);
      next_kind = interpreter.length > 0 ? " the interpreter " : nullptr;
    }
    close(fd);
    if (writers == Writers::some) {
      name_cause(line, Cause::still_written, program);
      if (kind != nullptr) {
        add_text(line, " runs through");
        add_text(line, kind);
        add_shown_cut(line, path, strlen(path));
        add_text(line, ", which");
      }
      add_text(line, " is open for writing: it is still being written (is a "
                     "copy still running?)");
      return;
    }
    if (writers == Writers::unknown || next_kind == nullptr) {
      return;
    }
    memcpy(path, next, sizeof path);
    kind = next_kind;
  }
}

// Follows the symbolic link component in directory link by link. A loop
// comes back to a link it has passed, in the same directory: a link
// hard-linked into two directories is two links, since its target leads on
// from each. A chain goes on for more links than the kernel follows. The
// walk goes on past the kernel's limit, so that a chain that runs into a
// loop is named a loop. nullptr where the walk cannot tell, such as links
// on the way to a link's target.
const char *link_trouble(int directory, const char *component) {
  constexpr int kernel_link_limit = 40;
  // A chain that runs into a loop comes back within this many links, or
  // holds more links in a row than the kernel follows all the same.
  constexpr int max_links_walked = 256;
  constexpr const char *chain =
      " is a chain of more than 40 symbolic links, more than the kernel "
      "follows";
  struct Passed {
    dev_t device, inode, directory_device, directory_inode;
  };
  static Passed passed[max_links_walked];
  static char path[PATH_MAX + 1]; // relative to directory, or absolute
  static char target[PATH_MAX + 1];
  copy_cut(path, component);
  for (int count = 0; count < max_links_walked; ++count) {
    // The link's own directory: all of path up to its last '/'.
    const char *slash = strrchr(path, '/');
    const auto kept =
        slash == nullptr ? size_t{0} : static_cast<size_t>(slash - path + 1);
    char parent[PATH_MAX + 1] = ".";
    if (kept > 0) {
      memcpy(parent, path, kept);
      parent[kept] = '\0';
    }
    Stat info{};
    Stat parent_info{};
    if (fstatat(directory, path, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode)) {
      return count > kernel_link_limit ? chain : nullptr;
    }
    if (fstatat(directory, parent, &parent_info, 0) != 0) {
      return nullptr;
    }
    const Passed here = {info.st_dev, info.st_ino, parent_info.st_dev,
                         parent_info.st_ino};
    for (int i = 0; i < count; ++i) {
      if (passed[i].device == here.device && passed[i].inode == here.inode &&
          passed[i].directory_device == here.directory_device &&
          passed[i].directory_inode == here.directory_inode) {
        return " is a loop of symbolic links";
      }
    }
    passed[count] = here;
    const ssize_t length = readlinkat(directory, path, target, PATH_MAX);
    if (length <= 0) {
      return nullptr;
    }
    target[length] = '\0';
    // A relative target lies in the link's own directory.
    const size_t keep = target[0] == '/' ? 0 : kept;
    const auto target_length = static_cast<size_t>(length);
    if (keep + target_length > PATH_MAX) {
      return nullptr;
    }
    memcpy(path + keep, target, target_length + 1);
  }
  return chain;
}

// Walks the directories on the way to program and names the first one the
// exec error belongs to: not a directory (ENOTDIR), a link loop
// (ELOOP) or not searchable (EACCES). Each step starts from the directory
// before it, so the walk costs time linear in the path's depth. Returns whether
// it named one.
bool explain_path_on_the_way(Line &line, const char *program, int exec_error) {
  int directory = program[0] == '/'
                      ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                      : AT_FDCWD;
  bool named = false;
  for (size_t start = 0; directory != -1 && !named;) {
    start += strspn(program + start, "/");
    const size_t length = strcspn(program + start, "/");
    if (length == 0 || length > NAME_MAX) {
      break;
    }
    char component[NAME_MAX + 1];
    memcpy(component, program + start, length);
    component[length] = '\0';
    const size_t end = start + length;
    const bool last = program[end + strspn(program + end, "/")] == '\0';
    Stat info{};
    const bool found = fstatat(directory, component, &info, 0) == 0;
    const int error = errno_value;
    const char *cause = nullptr;
    if (exec_error == ENOTDIR && found && !S_ISDIR(info.st_mode) && !last) {
      cause = " is not a directory, though the path of the setup program "
              "runs through it";
    } else if (exec_error == ELOOP && !found && error == ELOOP) {
      cause = link_trouble(directory, component);
    } else if (exec_error == EACCES && found && S_ISDIR(info.st_mode) &&
               !last && faccessat(directory, component, X_OK, 0) != 0 &&
               errno_value == EACCES) {
      add_text(line, "the directory ");
      name_cause(line, Cause::closed_directory, program, end);
      add_text(line, " cannot be searched by this user, so nothing in it can "
                     "be started");
      named = true;
    }
    if (cause != nullptr) {
      name_cause(line, Cause::made_wrongly, program, end);
      add_text(line, cause);
      named = true;
    }
    if (named || !found || last) {
      break;
    }
    const int next =
        openat(directory, component, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory != AT_FDCWD) {
      close(directory);
    }
    directory = next;
    start = end;
  }
  if (directory >= 0) {
    close(directory);
  }
  return named;
}

// The exec was refused permission (EACCES) for the setup program itself.
void explain_permission(Line &line, const char *program) {
  Stat info{};
  if (stat(program, &info) != 0) {
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    name_cause(line, Cause::not_a_program, program);
    add_text(line, S_ISDIR(info.st_mode)    ? " is a directory, not a program"
                   : S_ISFIFO(info.st_mode) ? " is a named pipe, not a program"
                   : S_ISSOCK(info.st_mode) ? " is a socket, not a program"
                                            : " is a device, not a program");
    return;
  }
  Statvfs file_system{};
  if (statvfs(program, &file_system) == 0 &&
      (file_system.f_flag & ST_NOEXEC) != 0) {
    name_cause(line, Cause::mounted_noexec, program);
    add_text(line, " lies on a file system mounted noexec, where nothing may "
                   "be started; copy the bundle elsewhere or mount it without "
                   "noexec");
    return;
  }
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 ||
      (access(program, X_OK) != 0 && errno_value == EACCES)) {
    name_cause(line, Cause::lost_permission, program);
    add_text(line, " is not marked executable for this user: archives such "
                   "as zip and media such as FAT drop the mode; make the "
                   "medium so that it keeps modes, or chmod +x it");
  }
}

// Whether the launcher was started by a ./ name that is a symbolic link:
// it then looks for .Setup beside the link, not beside its target.
bool started_as_dot_slash_link(const char *invocation_name) {
  Stat info{};
  return invocation_name[0] == '.' && invocation_name[1] == '/' &&
         lstat(invocation_name, &info) == 0 && S_ISLNK(info.st_mode);
}

// The exec found no file (ENOENT): the bundle-level causes first, then the
// setup program's own contents.
void explain_missing(Line &line, const char *invocation_name,
                     const char *program) {
  // program is the bundle's directory followed by .Setup/ql_setup: the
  // setup directory is all before its last '/', the bundle's directory all
  // up to the '/' before that (none for a relative .Setup/ql_setup).
  const char *last_slash = strrchr(program, '/');
  const size_t program_length = strlen(program);
  if (last_slash == nullptr || program_length > PATH_MAX) {
    return;
  }
  const auto setup_length = static_cast<size_t>(last_slash - program);
  size_t bundle_length = setup_length;
  while (bundle_length > 0 && program[bundle_length - 1] != '/') {
    --bundle_length;
  }
  char bundle[PATH_MAX + 1];
  memcpy(bundle, program, bundle_length);
  bundle[bundle_length] = '\0';
  char setup_directory[PATH_MAX + 1];
  memcpy(setup_directory, program, setup_length);
  setup_directory[setup_length] = '\0';
  char found[NAME_MAX + 1];
  Stat info{};
  if (lstat(setup_directory, &info) != 0) {
    if (errno_value != ENOENT) {
      return;
    }
    if (started_as_dot_slash_link(invocation_name)) {
      name_cause(line, Cause::started_through_link, setup_directory);
      add_text(line, " is missing beside ./");
      add_shown_cut(line, invocation_name + 2, strlen(invocation_name + 2));
      add_text(line, ", a symbolic link started by a ./ name, so the launcher "
                     "looks beside the link, not beside its target; start it "
                     "by its absolute path, or from the bundle's own "
                     "directory");
      return;
    }
    const Scan scan = find_look_alike(bundle, "setup", found);
    if (scan == Scan::found) {
      name_cause(line, Cause::renamed, bundle);
      add_shown_cut(line, found, strlen(found));
      add_text(line, " looks like .Setup renamed: ");
      add_text(line, rename_cause);
    } else if (scan == Scan::absent) {
      name_cause(line, Cause::left_out, setup_directory);
      add_text(line, " is missing beside the launcher: copying with 'cp *' "
                     "or a file manager that skips hidden files leaves it "
                     "out; copy the whole bundle with 'cp -a' or rsync");
    }
    return;
  }
  if (dangling_link(setup_directory)) {
    add_dangling_link(line, setup_directory);
    return;
  }
  if (lstat(program, &info) != 0) {
    if (errno_value != ENOENT) {
      return;
    }
    const Scan scan = find_look_alike(setup_directory, "ql_setup", found);
    if (scan == Scan::found) {
      name_cause(line, Cause::renamed, setup_directory);
      add_text(line, "/");
      add_shown_cut(line, found, strlen(found));
      add_text(line, " looks like ql_setup renamed: ");
      add_text(line, rename_cause);
    } else if (scan == Scan::absent) {
      name_cause(line, Cause::no_setup_program, setup_directory);
      add_text(line, " holds no ql_setup: the bundle has no setup program");
    }
    return;
  }
  if (dangling_link(program)) {
    add_dangling_link(line, program);
    return;
  }
  explain_contents(line, program, ENOENT);
}

} // namespace

const char *explain_cut_short(const char *program) {
  const int fd = open(program, look_open_flags);
  if (fd < 0) {
    return nullptr;
  }
  // The size from the end's offset, one call cheaper than a status: a
  // pipe or a terminal has none (ESPIPE), so nothing is read from one, and
  // a device that reads as empty is left unread too.
  const off_t size = lseek(fd, 0, seek_end);
  alignas(8) unsigned char first_page[first_page_bytes];
  const ssize_t got =
      size >= 4 ? pread(fd, first_page, sizeof first_page, 0) : -1;
  // Left open on the way to the exec, which closes it (O_CLOEXEC): one
  // call fewer on every start.
  if (got < 4 || !has_elf_magic(first_page, static_cast<size_t>(got)) ||
      !elf_segments_cut_short(elf_view(first_page, static_cast<size_t>(got)),
                              size)) {
    return nullptr;
  }
  begin(hint_line);
  name_cause(hint_line, Cause::damaged, program);
  add_text(hint_line, " is truncated: the segments it loads reach past its "
                      "end (an incomplete copy?)");
  return text_of(hint_line);
}

const char *explain_failed_hand_over(const char *invocation_name,
                                     const char *program, int exec_error) {
  Line &line = hint_line;
  begin(line);
  named_cause = Cause::unknown;
  switch (exec_error) {
  case ENOENT:
    explain_missing(line, invocation_name, program);
    break;
  case ENOEXEC:
    explain_contents(line, program, ENOEXEC);
    break;
  case EACCES:
    if (!explain_path_on_the_way(line, program, EACCES)) {
      explain_permission(line, program);
    }
    break;
  case ENOTDIR:
  case ELOOP:
    explain_path_on_the_way(line, program, exec_error);
    break;
  case ETXTBSY:
    explain_busy(line, program);
    break;
  default:
    break;
  }
  // A cause is named only with its line: one the look began and left
  // unwritten names none.
  if (line.length == 0) {
    named_cause = Cause::unknown;
  }
  return text_of(line);
}

namespace {

const CauseWords &named_words() {
  for (const CauseWords &words : cause_words) {
    // The launcher has no standard library to search with.
    // cppcheck-suppress useStlAlgorithm
    if (words.cause == named_cause) {
      return words;
    }
  }
  return cause_words[0];
}

} // namespace

PlainWords plain_words() {
  const CauseWords &words = named_words();
  return {words.on_disc,
          words.in_folder != nullptr ? words.in_folder : words.on_disc};
}

Remedy remedy() { return named_words().remedy; }

} // namespace hint
