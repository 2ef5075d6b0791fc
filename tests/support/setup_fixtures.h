// Fixtures for the setup program's tests: a small bundle laid out as a disc
// holds it, the person's home with its base directories, a snapshot of a
// tree to tell "nothing changed" exactly, and the holds a test needs to act
// while the program copies: a lease that stops its open of one file, and a
// file system of a fixed size in a mount namespace of the test's own.
#pragma once

#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace setup_fixtures {

// The setup program under test: $QL_SETUP, or the build beside the tests'
// build directory.
inline const std::string &setup_program() {
  static const std::string path = [] {
    const char *chosen = getenv("QL_SETUP");
    return chosen != nullptr && *chosen != '\0'
               ? std::string(chosen)
               : harness::test_build("../ql_setup");
  }();
  return path;
}

constexpr const char *product_id = "org.example.Demo";
constexpr const char *entry_name = "Ostrel_Quenlow_Setup.desktop";
constexpr int status_done = 0;
constexpr int status_declined = 3;
constexpr int status_failed = 4;
constexpr int status_nobody_asked = 5;

// The words the program ends with, as the person reads them.
namespace words {
const std::string damaged = "The disc is damaged or dirty: clean it or get a "
                            "new one, then start the installer again. Nothing "
                            "was changed.";
const std::string not_made_right =
    "This disc was not made right, so nothing can be installed from it. Tell "
    "whoever made it.";
const std::string medium_gone =
    "The disc was taken out before the installation was complete. Put it "
    "back and start the installer again. Nothing was changed.";
const std::string disk_full = "The disk became full. Free some space and "
                              "start the installer again. Nothing was changed.";
const std::string stopped = "The installation was stopped. Nothing was "
                            "changed.";
const std::string nobody_asked =
    "There was no window or terminal to ask in. Start the installer from a "
    "terminal, or set QL_SETUP_ANSWER=yes.";
const std::string installed =
    "Demo 1.0 is installed. Start it from the menu of programs.";
} // namespace words

inline std::string hex_of(unsigned long long value) {
  char text[20];
  snprintf(text, sizeof text, "%016llx", value);
  return text;
}

// FNV-1a: enough to tell one file's bytes from another's in a snapshot.
inline std::string contents_hash(const std::string &bytes) {
  unsigned long long hash = 14695981039346656037ULL;
  for (const unsigned char byte : bytes) {
    hash = (hash ^ byte) * 1099511628211ULL;
  }
  return hex_of(hash);
}

// A tree as it stands: each path below the root with its type, permission
// bits, and its link target or its contents' hash. Empty where the root is
// missing.
using Snapshot = std::map<std::string, std::string>;

inline void take_snapshot(const std::string &root, const std::string &below,
                          Snapshot &snapshot) {
  DIR *listing = opendir((root + below).c_str());
  if (listing == nullptr) {
    return;
  }
  std::vector<std::string> names;
  while (const dirent *entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(listing);
  for (const std::string &name : names) {
    const std::string relative = below + "/" + name;
    const std::string path = root + relative;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      continue;
    }
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777U);
    if (S_ISDIR(info.st_mode)) {
      snapshot[relative.substr(1)] = std::string("folder ") + mode;
      take_snapshot(root, relative, snapshot);
    } else if (S_ISLNK(info.st_mode)) {
      char target[4096] = {};
      const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
      snapshot[relative.substr(1)] =
          "link -> " + std::string(target, length > 0 ? length : 0);
    } else if (S_ISREG(info.st_mode)) {
      snapshot[relative.substr(1)] = std::string("file ") + mode + " " +
                                     contents_hash(harness::read_file(path));
    } else {
      snapshot[relative.substr(1)] = "other";
    }
  }
}

inline Snapshot snapshot(const std::string &root) {
  Snapshot taken;
  take_snapshot(root, "", taken);
  return taken;
}

// The snapshot without the paths that begin with prefix.
inline Snapshot without(Snapshot taken, const std::string &prefix) {
  for (auto it = taken.begin(); it != taken.end();) {
    it = it->first.rfind(prefix, 0) == 0 ? taken.erase(it) : std::next(it);
  }
  return taken;
}

inline std::string listing(const Snapshot &taken) {
  std::string text;
  for (const auto &[path, what] : taken) {
    text += "  " + path + ": " + what + "\n";
  }
  return text.empty() ? "  (nothing)\n" : text;
}

inline void make_folder(const std::string &path) {
  ASSERT_TRUE(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
      << path << ": " << strerror(errno);
}

inline void write_text(const std::string &path, const std::string &text,
                       mode_t mode = 0644) {
  harness::write_file(AT_FDCWD, path, text, mode);
}

// The regular files below folder, in the order the program's walk and its
// copy take them: each folder's entries in the order the kernel lists
// them, a folder's contents right after it.
inline void walk_files(const std::string &root, const std::string &below,
                       std::vector<std::string> &files) {
  DIR *listing = opendir((root + "/" + below).c_str());
  if (listing == nullptr) {
    return;
  }
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (const dirent *entry = readdir(listing)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
      entries.emplace_back(entry->d_name, entry->d_type);
    }
  }
  closedir(listing);
  for (const auto &[name, type] : entries) {
    const std::string relative = below.empty() ? name : below + "/" + name;
    if (type == DT_DIR) {
      walk_files(root, relative, files);
    } else if (type == DT_REG) {
      files.push_back(relative);
    }
  }
}

inline std::vector<std::string> copy_order(const std::string &payload) {
  std::vector<std::string> files;
  walk_files(payload, "", files);
  return files;
}

// The person's home, with the base directories the program installs into.
struct Home {
  explicit Home(const std::string &path)
      : path(path), data(path + "/data"), state(path + "/state") {
    make_folder(path);
    make_folder(data);
    make_folder(state);
  }
  // The environment of an unattended run, answer "yes" or "no", or none
  // where answer is empty.
  std::vector<std::string> env(const std::string &answer = "yes") const {
    std::vector<std::string> variables = {
        "HOME=" + path, "XDG_DATA_HOME=" + data, "XDG_STATE_HOME=" + state,
        "PATH=/usr/bin:/bin"};
    if (!answer.empty()) {
      variables.push_back("QL_SETUP_ANSWER=" + answer);
    }
    return variables;
  }
  std::string install() const { return data + "/" + product_id; }
  std::string installed_program() const {
    return install() + "/.ql_setup/ql_setup";
  }
  std::string menu_entry() const {
    return data + "/applications/" + product_id + ".desktop";
  }
  std::string log() const { return state + "/" + product_id + "/setup.log"; }
  std::string path, data, state;
};

// The desktop entry of the demo product at version, with the lines extra
// added to its group.
inline std::string entry_text(const std::string &version = "1.0",
                              const std::string &extra = "") {
  return "[Desktop Entry]\nType=Application\nName=Demo\nExec=bin/demo %U\n"
         "Icon=org.example.Demo\nX-Setup-Id=org.example.Demo\n"
         "X-Setup-Version=" +
         version + "\nX-Setup-Icon=icon.png\n" + extra;
}

// A bundle as a disc holds it: the setup program and its desktop entry in
// .Setup, the list of files sha256sum made, and the payload: a program, a
// data file, an empty folder, a link, a 48-pixel icon; big_bytes of
// varied bytes in big.bin where asked for.
struct Bundle {
  explicit Bundle(const std::string &top, size_t big_bytes = 0)
      : top(top), setup(top + "/.Setup"), payload(top + "/payload"),
        entry(setup + "/" + entry_name), manifest(setup + "/manifest") {
    make_folder(top);
    make_folder(setup);
    make_folder(payload);
    harness::copy_file(setup_program(), AT_FDCWD, setup + "/ql_setup", 0755);
    write_text(entry, entry_text());
    make_folder(payload + "/bin");
    make_folder(payload + "/share");
    make_folder(payload + "/share/empty");
    write_text(payload + "/bin/demo", "#!/bin/sh\necho demo ran\n", 0755);
    write_text(payload + "/share/data.txt", "the product's data\n");
    EXPECT_EQ(symlink("demo", (payload + "/bin/latest").c_str()), 0);
    // A PNG's header, of 48 by 48 pixels.
    write_text(
        payload + "/icon.png",
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x30\0\0\0\x30", 24));
    if (big_bytes > 0) {
      std::string big(big_bytes, '\0');
      unsigned long long state = 88172645463325252ULL;
      for (char &byte : big) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state);
      }
      write_text(payload + "/big.bin", big);
    }
    make_manifest();
  }
  // The list as a disc's maker makes it, at the bundle's top.
  void make_manifest() const {
    harness::Start start;
    start.program = "/bin/sh";
    start.argv = {"sh", "-c",
                  "find payload -type f | LC_ALL=C sort | xargs sha256sum "
                  ">.Setup/manifest"};
    start.cwd = top;
    start.env = {"PATH=/usr/bin:/bin"};
    const harness::Outcome made = harness::run(start);
    EXPECT_EQ(made.exit_status, 0) << made.err;
  }
  std::string manifest_text() const { return harness::read_file(manifest); }
  void set_manifest(const std::string &text) const {
    write_text(manifest, text);
  }
  // The program as the launcher starts it.
  harness::Start start(const Home &home,
                       const std::string &answer = "yes") const {
    harness::Start start;
    start.program = setup + "/ql_setup";
    start.argv = {start.program, entry};
    start.cwd = top;
    start.env = home.env(answer);
    start.new_session = true;
    return start;
  }
  std::string top, setup, payload, entry, manifest;
};

// The removal, as the menu entry's action starts it.
inline harness::Start removal(const Home &home,
                              const std::string &answer = "yes") {
  harness::Start start;
  start.program = home.installed_program();
  start.argv = {start.program, "--remove"};
  start.cwd = "/";
  start.env = home.env(answer);
  start.new_session = true;
  return start;
}

// An install for everyone, and its removal as the menu entry's action
// starts it from there, as nobody unless as_nobody is false.
const std::string opt_install = std::string("/opt/") + product_id;
inline harness::Start removal_of_everyone(const Home &home,
                                          bool as_nobody = true) {
  harness::Start start = removal(home);
  start.program = opt_install + "/.ql_setup/ql_setup";
  start.argv = {start.program, "--remove"};
  start.as_nobody = as_nobody;
  return start;
}

// Whether the run ended with status, its output shown where not.
inline ::testing::AssertionResult ended_with(const harness::Outcome &outcome,
                                             int status) {
  if (outcome.exit_status == status) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "status " << outcome.exit_status << " (signal " << outcome.signal
         << "), not " << status << "\nout:\n"
         << outcome.out << "\nerr:\n"
         << outcome.err;
}

// The program started in the background, in a session of its own, with
// nothing on standard input and its output kept, for a test that acts
// while it runs.
class Running {
public:
  explicit Running(const harness::Start &start) {
    out_ = harness::Fd(memfd_create("out", MFD_CLOEXEC));
    err_ = harness::Fd(memfd_create("err", MFD_CLOEXEC));
    std::vector<char *> argv;
    for (const std::string &arg : start.argv) {
      argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &variable : start.env) {
      envp.push_back(const_cast<char *>(variable.c_str()));
    }
    envp.push_back(nullptr);
    const int out = out_.get();
    const int err = err_.get();
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDONLY);
      if (setsid() < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 ||
          dup2(err, 2) < 0 || chdir(start.cwd.c_str()) != 0) {
        _exit(125);
      }
      signal(SIGPIPE, SIG_DFL);
      execve(start.program.c_str(), argv.data(), envp.data());
      _exit(126);
    }
  }
  ~Running() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Running(const Running &) = delete;
  Running &operator=(const Running &) = delete;
  pid_t pid() const { return pid_; }
  harness::Outcome wait() {
    harness::Outcome outcome;
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.out = read_all(out_.get());
    outcome.err = read_all(err_.get());
    return outcome;
  }

private:
  static std::string read_all(int fd) {
    std::string text;
    char chunk[65536];
    for (off_t at = 0;;) {
      const ssize_t got = pread(fd, chunk, sizeof chunk, at);
      if (got <= 0) {
        return text;
      }
      text.append(chunk, static_cast<size_t>(got));
      at += got;
    }
  }
  pid_t pid_ = -1;
  harness::Fd out_;
  harness::Fd err_;
};

// Waits for what holds, checking every 10 ms, for at most two minutes: the
// bound only keeps a test that went wrong from hanging for good.
inline bool eventually(const std::function<bool()> &holds) {
  for (int tries = 0; tries < 12000; ++tries) {
    if (holds()) {
      return true;
    }
    usleep(10000);
  }
  return false;
}

// A write lease on the file at path: whoever opens it waits in the open
// until the lease is given up (or the kernel's lease-break-time, 45 s by
// default, has passed), which holds the program's copy at that file.
class Lease {
public:
  explicit Lease(const std::string &path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // The kernel tells the holder of a broken lease with SIGIO, which
    // would end the test.
    signal(SIGIO, SIG_IGN);
    held_ = fd_.get() >= 0 && fcntl(fd_.get(), F_SETLEASE, F_WRLCK) == 0;
  }
  ~Lease() { release(); }
  Lease(const Lease &) = delete;
  Lease &operator=(const Lease &) = delete;
  bool held() const { return held_; }
  // Whether someone has opened the file and waits for the lease to go.
  bool wanted() const { return fcntl(fd_.get(), F_GETLEASE) != F_WRLCK; }
  void release() {
    if (held_) {
      (void)fcntl(fd_.get(), F_SETLEASE, F_UNLCK);
      held_ = false;
    }
  }

private:
  harness::Fd fd_;
  bool held_ = false;
};

// Puts the test process in a mount namespace of its own, where its mounts
// are seen by the programs it starts and by nobody else; false where the
// kernel refuses (not root).
inline bool own_mount_namespace() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs over path with the options given, taken away with the object.
class Tmpfs {
public:
  Tmpfs(const std::string &path, const std::string &options) : path_(path) {
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                     options.c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) {
      umount2(path_.c_str(), MNT_DETACH);
    }
  }
  Tmpfs(const Tmpfs &) = delete;
  Tmpfs &operator=(const Tmpfs &) = delete;
  bool mounted() const { return mounted_; }
  // Takes the file system away while open files stay usable, as a disc
  // pulled out under a lazy unmount.
  void detach() {
    if (mounted_ && umount2(path_.c_str(), MNT_DETACH) == 0) {
      mounted_ = false;
    }
  }

private:
  std::string path_;
  bool mounted_ = false;
};

} // namespace setup_fixtures
