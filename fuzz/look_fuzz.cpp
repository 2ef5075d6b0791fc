// Fuzzes the look after a failed hand-over, in-process. Each input becomes a
// small bundle in a scratch directory (bundle_input.h); the look runs on it
// for every exec error it handles, and each run must write at most one
// line, ending in exactly one newline, holding nothing a terminal would take
// as a control, naming a cause that is true of the bundle, with the words
// for the desktop of that cause, and leaving the bundle exactly as it was.

#include "../src/hint/hint.h"
#include "../tests/shown.h"
#include "bundle_input.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace fuzz_input;

[[noreturn]] void fail(const std::string &what) {
  fprintf(stderr, "look_fuzz: %s\n", what.c_str());
  abort();
}

// The scratch bundle, made at the first input.
const std::string &bundle_directory() {
  static const std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
        "/look-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      fail("cannot make the scratch bundle");
    }
    char canonical[PATH_MAX];
    if (realpath(pattern.c_str(), canonical) == nullptr) {
      fail("realpath");
    }
    return std::string(canonical);
  }();
  return path;
}

void remove_children(int directory_fd) {
  DIR *directory = fdopendir(dup(directory_fd));
  if (directory == nullptr) {
    fail("fdopendir");
  }
  while (const dirent *entry = readdir(directory)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    const int child = openat(directory_fd, entry->d_name,
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) {
      fchmod(child, 0700);
      remove_children(child);
      close(child);
      unlinkat(directory_fd, entry->d_name, AT_REMOVEDIR);
    } else {
      unlinkat(directory_fd, entry->d_name, 0);
    }
  }
  closedir(directory);
}

void write_file(const std::string &path, const std::string &data, mode_t mode) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    return; // a name the input gave twice
  }
  if (write(fd, data.data(), data.size()) !=
      static_cast<ssize_t>(data.size())) {
    fail("write " + path);
  }
  fchmod(fd, mode);
  close(fd);
}

// A name the file system takes: no '/' or NUL, not . or .., not empty.
std::string usable_name(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  return name.empty() || name == "." || name == ".." ? "" : name;
}

void lay_out(const Bundle &bundle) {
  const std::string top = bundle_directory() + "/";
  const std::string setup = top + ".Setup";
  const std::string program = setup + "/ql_setup";
  if ((bundle.layout & launcher_link) != 0) {
    symlink("elsewhere/install.run", (top + "install.run").c_str());
  } else {
    write_file(top + "install.run", "", 0755);
  }
  write_file(top + "payload", bundle.program, bundle.mode);
  if ((bundle.layout & setup_absent) != 0) {
  } else if ((bundle.layout & setup_file) != 0) {
    write_file(setup, "", 0644);
  } else if ((bundle.layout & setup_dangling) != 0) {
    symlink("missing-setup", setup.c_str());
  } else {
    mkdir(setup.c_str(), 0755);
    switch (bundle.layout & program_kind_mask) {
    case program_file:
      write_file(program, bundle.program, bundle.mode);
      break;
    case program_directory:
      mkdir(program.c_str(), bundle.mode);
      break;
    case program_loop:
      symlink("ql_setup", program.c_str());
      break;
    case program_dangling:
      symlink("../missing-program", program.c_str());
      break;
    case program_fifo:
      mkfifo(program.c_str(), bundle.mode);
      break;
    case program_link_inside:
      symlink("../payload", program.c_str());
      break;
    case program_link_entry: {
      const std::string first =
          bundle.entries.empty()
              ? std::string("missing-entry")
              : ((bundle.entries[0].first & in_setup) != 0 ? "" : "../") +
                    usable_name(bundle.entries[0].second);
      symlink(first.c_str(), program.c_str());
      break;
    }
    default:
      break; // program_absent
    }
  }
  // Links go last, once every entry they may name is there; a hard link
  // takes a symbolic link made before it.
  const size_t count = bundle.entries.size();
  const auto path_of = [&](size_t i) {
    return ((bundle.entries[i].first & in_setup) != 0 ? setup + "/" : top) +
           usable_name(bundle.entries[i].second);
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (size_t i = 0; i < count; ++i) {
      const auto &[flags, given] = bundle.entries[i];
      if (usable_name(given).empty()) {
        continue;
      }
      const std::string path = path_of(i);
      const size_t other = (flags >> entry_number_shift) % count;
      const bool link = (flags & as_link) != 0;
      const bool hard_link = !link && (flags & as_hard_link) != 0;
      if (pass == 0 && !link && !hard_link) {
        if ((flags & as_directory) != 0) {
          mkdir(path.c_str(), 0755);
        } else {
          write_file(path, "", 0644);
        }
      } else if (pass == 1 && link) {
        // The numbered entry, named from this link's own directory.
        const bool here_in_setup = (flags & in_setup) != 0;
        const bool there_in_setup =
            (bundle.entries[other].first & in_setup) != 0;
        const std::string way = here_in_setup == there_in_setup ? ""
                                : here_in_setup                 ? "../"
                                                                : ".Setup/";
        symlink((way + usable_name(bundle.entries[other].second)).c_str(),
                path.c_str());
      } else if (pass == 2 && hard_link) {
        struct stat info {};
        if (lstat(path_of(other).c_str(), &info) == 0 &&
            S_ISLNK(info.st_mode)) {
          linkat(AT_FDCWD, path_of(other).c_str(), AT_FDCWD, path.c_str(), 0);
        }
      }
    }
  }
}

// Everything of the bundle the look could change: each entry's name,
// type, mode, size, modification and change times and link target.
std::string snapshot(const std::string &path, const std::string &name) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return name + " gone\n";
  }
  std::string state = name + " " + std::to_string(info.st_mode) + " " +
                      std::to_string(info.st_size) + " " +
                      std::to_string(info.st_mtim.tv_nsec) + " " +
                      std::to_string(info.st_ctim.tv_nsec) + "\n";
  if (S_ISLNK(info.st_mode)) {
    char target[PATH_MAX] = {};
    state += std::string(
        target, static_cast<size_t>(std::max<ssize_t>(
                    0, readlink(path.c_str(), target, sizeof target))));
  }
  if (S_ISDIR(info.st_mode)) {
    DIR *directory = opendir(path.c_str());
    std::vector<std::string> names;
    while (directory != nullptr) {
      const dirent *entry = readdir(directory);
      if (entry == nullptr) {
        closedir(directory);
        break;
      }
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
        names.emplace_back(entry->d_name);
      }
    }
    std::sort(names.begin(), names.end());
    for (const std::string &child : names) {
      state += snapshot(path + "/" + child, name + "/" + child);
    }
  }
  return state;
}

// The names in directory, or none when it cannot be listed.
std::vector<std::string> names_in(const std::string &directory) {
  std::vector<std::string> names;
  if (DIR *listing = opendir(directory.c_str())) {
    while (const dirent *entry = readdir(listing)) {
      names.emplace_back(entry->d_name);
    }
    closedir(listing);
  }
  return names;
}

// What a medium without Rock Ridge or a folding file system makes of word.
bool any_look_alike(const std::string &directory, const std::string &word) {
  const std::regex look_alike("[._]?" + word + "\\.?(;[0-9]{1,5})?",
                              std::regex::icase);
  const auto names = names_in(directory);
  return std::any_of(names.begin(), names.end(), [&](const std::string &n) {
    return std::regex_match(n, look_alike);
  });
}

bool lstat_is(const std::string &path, mode_t type) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}
bool stat_is(const std::string &path, mode_t type) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}
bool absent(const std::string &path) {
  struct stat info {};
  return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}
bool dangling(const std::string &path) {
  struct stat info {};
  return lstat_is(path, S_IFLNK) && stat(path.c_str(), &info) != 0;
}

// How following the symbolic links from path ends: back at a link passed
// before in the same directory (a loop), at something else after more
// than 40 links, as many as the kernel follows, or after 256 with neither
// (a chain), or else neither.
enum class LinkWalk { loop, chain, neither };
LinkWalk walk_links(std::string path) {
  std::vector<std::pair<std::pair<dev_t, ino_t>, std::pair<dev_t, ino_t>>>
      passed;
  for (int links = 0; links < 256; ++links) {
    struct stat info {};
    struct stat directory {};
    const std::string parent = path.substr(0, path.rfind('/') + 1);
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return links > 40 ? LinkWalk::chain : LinkWalk::neither;
    }
    if (stat(parent.c_str(), &directory) != 0) {
      return LinkWalk::neither;
    }
    const auto link =
        std::make_pair(std::make_pair(info.st_dev, info.st_ino),
                       std::make_pair(directory.st_dev, directory.st_ino));
    if (std::find(passed.begin(), passed.end(), link) != passed.end()) {
      return LinkWalk::loop;
    }
    passed.push_back(link);
    char target[PATH_MAX + 1] = {};
    if (readlink(path.c_str(), target, PATH_MAX) <= 0) {
      return LinkWalk::neither;
    }
    path = target[0] == '/' ? target : parent + target;
  }
  return LinkWalk::chain;
}

// The interpreter a script's #! line names, as the kernel reads it.
std::string interpreter_of(const std::string &bytes) {
  const size_t begin = bytes.find_first_not_of(" \t", 2);
  if (begin == std::string::npos) {
    return "";
  }
  const size_t end = bytes.find_first_of(std::string(" \t\n\0", 4), begin);
  return bytes.substr(begin, end - begin);
}

// The bytes of the regular file path leads to, or none.
std::string bytes_of(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::string bytes;
  struct stat info {};
  if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<size_t>(got));
    }
  }
  if (fd >= 0) {
    close(fd);
  }
  return bytes;
}

bool starts_with(const std::string &text, const std::string &start) {
  return text.compare(0, start.size(), start) == 0;
}
bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the cause a line names is true of the bundle. A line is the
// path it names, shown as the look shows it, then the look's own words,
// with bytes from the medium (an interpreter, a loader, a name) only
// between fixed words: so each line is told by what follows the path and
// by how it ends, never by words that bytes from the medium could hold.
bool names_a_true_cause(const std::string &line, int exec_error) {
  const std::string top = bundle_directory() + "/";
  const std::string setup = top + ".Setup";
  const std::string program = setup + "/ql_setup";
  // The bytes of the file the setup program's path leads to: the
  // program's own, or an entry's where ql_setup links to one.
  const std::string bytes = bytes_of(program);
  const bool regular = stat_is(program, S_IFREG);
  const bool script = regular && bytes.compare(0, 2, "#!") == 0;
  const bool elf = regular && bytes.compare(0, 4,
                                            "\x7f"
                                            "ELF") == 0;
  const std::string rename_cause =
      "renamed: the medium was made without Rock Ridge, which keeps names "
      "and modes, or the bundle was copied to a file system that folds "
      "names\n";
  const std::string dangling_words =
      " is a symbolic link to a file that does not exist: links in a "
      "bundle must point inside it, by a relative path\n";
  const std::string not_on_system = ", which is not on this system\n";
  const std::string shown_program = shown_text::shown(program);
  const std::string shown_setup = shown_text::shown(setup);
  const std::string shown_top = shown_text::shown(top);
  if (starts_with(line, shown_program + " ")) {
    const std::string rest = line.substr(shown_program.size());
    const auto is = [&rest](const char *words) {
      return rest == std::string(words) + "\n";
    };
    if (ends_with(rest, " is open for writing: it is still being written "
                        "(is a copy still running?)\n")) {
      return false; // the fuzzer holds no file open for writing
    }
    if (starts_with(rest, " names the interpreter ") &&
        ends_with(rest, " in its #! line" + not_on_system)) {
      return script && exec_error == ENOENT;
    }
    if (starts_with(rest, " names the interpreter ") &&
        ends_with(rest, " in its #! line, which is not on this system; its "
                        "lines also end in CR LF, which must become LF\n")) {
      const std::string interpreter = interpreter_of(bytes);
      return script && exec_error == ENOENT && !interpreter.empty() &&
             interpreter.back() == '\r' &&
             absent(interpreter.substr(0, interpreter.size() - 1));
    }
    if (starts_with(rest, " has DOS (CR LF) line endings")) {
      // Blamed only where the interpreter is there without the CR.
      const std::string interpreter = interpreter_of(bytes);
      const size_t end = bytes.find('\n');
      return script && end != std::string::npos && end < 256 &&
             bytes[end - 1] == '\r' && !interpreter.empty() &&
             interpreter.back() == '\r' &&
             !absent(interpreter.substr(0, interpreter.size() - 1));
    }
    if (is(" has a #! line that names no interpreter: its first line must "
           "name the program that runs it, such as #!/bin/sh")) {
      const std::string interpreter = interpreter_of(bytes);
      return script && (exec_error == ENOENT || exec_error == ENOEXEC) &&
             (interpreter.empty() || interpreter == "\r");
    }
    if (is(" is truncated inside its ELF header, before the machine it is "
           "built for (an incomplete copy?): copy the bundle again")) {
      return elf && exec_error == ENOEXEC && bytes.size() < 20;
    }
    if (starts_with(rest, " needs the loader ") &&
        ends_with(rest, not_on_system)) {
      return elf && exec_error == ENOENT;
    }
    if (starts_with(rest, " is built for ") ||
        is(" is an object file, not a "
           "linked executable") ||
        is(" is a core dump, not an executable") ||
        starts_with(rest, " is truncated: ")) {
      return elf && exec_error == ENOEXEC;
    }
    if (is(" is neither an executable nor a script with a #! line")) {
      return regular && !script && exec_error == ENOEXEC;
    }
    if (is(" is a directory, not a program")) {
      return stat_is(program, S_IFDIR);
    }
    if (is(" is a named pipe, not a program")) {
      return stat_is(program, S_IFIFO);
    }
    if (starts_with(rest, " is not marked executable for this user")) {
      return regular && exec_error == EACCES;
    }
    if (rest == dangling_words) {
      return dangling(program);
    }
    if (is(" is a loop of symbolic links")) {
      return walk_links(program) == LinkWalk::loop && exec_error == ELOOP;
    }
    if (is(" is a chain of more than 40 symbolic links, more than the kernel "
           "follows")) {
      return walk_links(program) == LinkWalk::chain && exec_error == ELOOP;
    }
    return false;
  }
  // .Setup's own path, not a look-alike name that begins like it.
  if (starts_with(line, shown_setup + " ") ||
      starts_with(line, shown_setup + "/")) {
    const std::string rest = line.substr(shown_setup.size());
    if (starts_with(rest, " is missing beside the launcher: ")) {
      return absent(setup) && !any_look_alike(top, "setup");
    }
    if (starts_with(rest, " is missing beside ") &&
        rest.find(", a symbolic link started by a ./ name") !=
            std::string::npos) {
      return absent(setup) && lstat_is(top + "install.run", S_IFLNK);
    }
    if (starts_with(rest, " holds no ql_setup: ")) {
      return stat_is(setup, S_IFDIR) && absent(program) &&
             !any_look_alike(setup, "ql_setup");
    }
    if (starts_with(rest, "/") &&
        ends_with(rest, " looks like ql_setup " + rename_cause)) {
      return absent(program) && any_look_alike(setup, "ql_setup");
    }
    if (rest == dangling_words) {
      return dangling(setup);
    }
    if (starts_with(rest, " is not a directory, though")) {
      return stat_is(setup, S_IFREG) && exec_error == ENOTDIR;
    }
    if (rest == " is a loop of symbolic links\n") {
      return walk_links(setup) == LinkWalk::loop && exec_error == ELOOP;
    }
    if (rest == " is a chain of more than 40 symbolic links, more than the "
                "kernel follows\n") {
      return walk_links(setup) == LinkWalk::chain && exec_error == ELOOP;
    }
    return false;
  }
  if (starts_with(line, shown_top) &&
      ends_with(line, " looks like .Setup " + rename_cause)) {
    return absent(setup) && any_look_alike(top, "setup");
  }
  return false; // a line this check does not know
}

void check_line(const std::string &line, int exec_error) {
  if (line.empty()) {
    return;
  }
  const std::string context = " (exec error " + std::to_string(exec_error) +
                              "): " + shown_text::shown(line);
  if (line.find('\n') != line.size() - 1) {
    fail("not exactly one line ending in a newline" + context);
  }
  if (!shown_text::is_plain_text(line.substr(0, line.size() - 1))) {
    fail("a control or a byte outside UTF-8 in the line" + context);
  }
  if (!names_a_true_cause(line, exec_error)) {
    fail("a cause that is not true of the bundle" + context);
  }
}

// The words for the person at the desktop after a look, for a disc and
// for a folder: those of a cause unknown exactly where the look wrote no
// line, and never anything of the bundle's, no path, no number.
void check_plain_words(const std::string &line, int exec_error) {
  const hint::PlainWords found = hint::plain_words();
  // Those of a look at an error the look leaves alone, taken once, after
  // the words above were read.
  static const std::string unknown =
      (hint::explain_failed_hand_over("./install.run", "/.Setup/ql_setup",
                                      EPERM),
       hint::plain_words().on_disc);
  const std::string error = " (exec error " + std::to_string(exec_error) + ")";
  if ((found.on_disc == unknown) != line.empty()) {
    fail("words for another cause than the line's" + error + ": " +
         found.on_disc);
  }
  for (const std::string words : {found.on_disc, found.in_folder}) {
    const std::string context = error + ": " + words;
    if (words.empty() ||
        words.find_first_of("/0123456789") != std::string::npos) {
      fail("words with a path or a number" + context);
    }
  }
}

// The line the look gives, with the newline the launcher writes after it.
// It runs in the bundle's directory, where ./install.run names the
// launcher.
std::string look(const char *invocation_name, const std::string &program,
                 int exec_error) {
  const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (saved < 0 || chdir(bundle_directory().c_str()) != 0) {
    fail("chdir");
  }
  std::string line = hint::explain_failed_hand_over(
      invocation_name, program.c_str(), exec_error);
  if (fchdir(saved) != 0) {
    fail("fchdir");
  }
  close(saved);
  return line.empty() ? line : line + "\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Bundle bundle;
  if (!decode(data, size, bundle)) {
    return -1; // not kept in the corpus
  }
  const std::string &top = bundle_directory();
  const int top_fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  remove_children(top_fd);
  close(top_fd);
  lay_out(bundle);
  const std::string before = snapshot(top, ".");
  const std::string program = top + "/.Setup/ql_setup";
  const std::string invocation_name = (bundle.layout & launcher_link) != 0
                                          ? "./install.run"
                                          : top + "/install.run";
  for (const int exec_error :
       {ENOENT, ENOEXEC, EACCES, ENOTDIR, ELOOP, ETXTBSY}) {
    const std::string line = look(invocation_name.c_str(), program, exec_error);
    check_line(line, exec_error);
    check_plain_words(line, exec_error);
  }
  if (snapshot(top, ".") != before) {
    fail("the look changed the bundle");
  }
  return 0;
}
