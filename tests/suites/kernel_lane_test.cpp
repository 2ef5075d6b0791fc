// The AArch64 launcher's failed hand-overs on a real AArch64 kernel. The
// cases' bundles are laid out here, each at the path it has in the
// machine, and packed with a static busybox into an initramfs; Debian's
// arm64 kernel boots it under qemu-system-aarch64, and its init runs the
// launcher in each bundle and writes one line per run on the serial
// console: the case, the status, and standard output and error in hex, so
// the console passes them unchanged. Here the lines are compared with the
// cases. Under qemu-user two answers cannot be seen, since the host's
// kernel starts a setup program for the other machine and the emulator
// reports a missing loader itself: here both are the kernel's own.

#include "expectations.h"
#include "failed_hand_over_cases.h"
#include "harness.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using failed_hand_over::Case;

const std::string kernel_lane_dir = KERNEL_LANE_DIR;

// Writes the "newc" cpio format the kernel unpacks into its first root.
// Every entry has an inode of its own, since the kernel's unpacker links
// regular files only: a link hard-linked into two directories of the tree
// is two links with the same target in the archive.
class Cpio {
public:
  void add(const std::string &name, mode_t mode, const std::string &data,
           dev_t device = 0) {
    const unsigned fields[] = {++inode,
                               mode,
                               0, // uid
                               0, // gid
                               S_ISDIR(mode) ? 2U : 1U,
                               0, // mtime
                               static_cast<unsigned>(data.size()),
                               0, // the device the file lies on
                               0,
                               major(device),
                               minor(device),
                               static_cast<unsigned>(name.size() + 1),
                               0}; // no checksum
    archive += "070701";
    for (const unsigned field : fields) {
      char hex[9];
      std::snprintf(hex, sizeof hex, "%08x", field);
      archive += hex;
    }
    archive += name;
    archive += '\0';
    pad();
    archive += data;
    pad();
  }
  // Every file below root, named by its path without the leading '/'.
  void add_tree(const std::string &root) {
    for (const auto &item : fs::recursive_directory_iterator(root)) {
      const std::string path = item.path().string();
      struct stat info {};
      ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
      std::string data;
      if (S_ISLNK(info.st_mode)) {
        data = fs::read_symlink(path).string();
      } else if (S_ISREG(info.st_mode)) {
        data = harness::read_file(path);
      }
      add(path.substr(1), info.st_mode, data);
    }
  }
  std::string finished() {
    add("TRAILER!!!", 0, "");
    return archive;
  }

private:
  void pad() { archive.append((4 - archive.size() % 4) % 4, '\0'); }
  std::string archive;
  unsigned inode = 0;
};

// The machine's init: runs the launcher in each bundle that /cases lists,
// as a user starts it from the bundle's directory with an empty
// environment, then powers the machine off.
const char *const init_script = R"(#!/bin/sh
PATH=/bin
mount -t proc proc /proc
mount -t devtmpfs devtmpfs /dev
while read -r number dir; do
  cd "$dir" || break
  env -i ./install.run </dev/null >/run.out 2>/run.err
  status=$?
  out=$(od -An -v -tx1 /run.out | tr -d ' \n')
  err=$(od -An -v -tx1 /run.err | tr -d ' \n')
  echo "lane-case $number status=$status out=$out err=$err"
done </cases
echo lane-done
poweroff -f
)";
const char *const applets[] = {"sh", "mount", "env", "od", "tr", "poweroff"};

struct RunShown {
  int status = -1;
  std::string out, err;
};

std::string from_hex(const std::string &hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

// The value of "key=" in a line of the init's, up to the next blank.
std::string field(const std::string &line, const std::string &key) {
  const size_t start = line.find(" " + key + "=");
  if (start == std::string::npos) {
    return "";
  }
  const size_t value = start + key.size() + 2;
  return line.substr(value, line.find(' ', value) - value);
}

// The runs the console shows, by case number; "lane-done" marks an init
// that went through the whole list.
std::map<int, RunShown> runs_on(const std::string &console, bool &done) {
  std::map<int, RunShown> runs;
  done = false;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    if (end == std::string::npos) {
      end = console.size();
    }
    std::string line = console.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    done = done || line == "lane-done";
    const size_t at = line.find("lane-case ");
    if (at == std::string::npos) {
      continue;
    }
    line = line.substr(at);
    RunShown run;
    run.status = std::stoi(field(line, "status"));
    run.out = from_hex(field(line, "out"));
    run.err = from_hex(field(line, "err"));
    runs[std::stoi(line.substr(10))] = run;
  }
  return runs;
}

void on_alarm(int) {}

// Boots the kernel on the initramfs with the console written to the file
// console, and waits for the machine to power off. The boot and the runs
// take seconds; the bound is minutes and only ends a machine that hangs
// (a kernel that never powers off), so no load can reach it.
void boot(const std::string &qemu, const std::string &initramfs,
          const std::string &console, const std::string &messages) {
  constexpr unsigned hang_guard_seconds = 900;
  const std::vector<std::string> args = {
      qemu, "-M", "virt", "-cpu", "max", "-m", "1024", "-display", "none",
      "-monitor", "none", "-serial", "file:" + console,
      // Without it qemu looks for a network card's boot ROM it may lack.
      "-nic", "none", "-no-reboot", "-kernel", kernel_lane_dir + "/vmlinuz",
      "-initrd", initramfs, "-append",
      "console=ttyAMA0 rdinit=/init panic=-1 loglevel=1"};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_RDONLY);
    const int log = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || log < 0 || dup2(null, 0) < 0 || dup2(log, 1) < 0 ||
        dup2(log, 2) < 0) {
      _exit(127);
    }
    std::vector<char *> argv;
    for (const std::string &arg : args) {
      argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  struct sigaction action {};
  action.sa_handler = on_alarm; // no SA_RESTART: the wait is interrupted
  sigaction(SIGALRM, &action, nullptr);
  alarm(hang_guard_seconds);
  int wait_status = 0;
  const bool ended = waitpid(child, &wait_status, 0) == child;
  alarm(0);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &wait_status, 0);
  }
  ASSERT_TRUE(ended) << "the machine did not power off in "
                     << hang_guard_seconds << " s";
  ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
      << "qemu failed: " << harness::read_file(messages);
}

TEST(KernelLane, NamesTheCauseOfEachFailedHandOver) {
  REQUIRE_TOOL(qemu, "qemu-system-aarch64");
  for (const char *file : {"vmlinuz", "busybox"}) {
    if (access((kernel_lane_dir + "/" + file).c_str(), R_OK) != 0) {
      const std::string missing =
          kernel_lane_dir + "/" + file +
          " is missing: fetch Debian's arm64 kernel and busybox with "
          "sh tests/scripts/kernel_lane_fetch.sh " +
          kernel_lane_dir;
      if (harness::in_ci()) {
        FAIL() << missing;
      }
      GTEST_SKIP() << missing;
    }
  }
  ASSERT_EQ(harness::launcher_machine(), "AArch64");
  const failed_hand_over::Programs programs{
      harness::read_file(harness::launcher()), harness::launcher_machine(),
      harness::read_file(DYNAMIC_PROGRAM), "/lib/ld-linux-aarch64.so.1"};
  ASSERT_NE(programs.dynamic_program.find(programs.loader), std::string::npos);
  std::vector<Case> cases = failed_hand_over::cases(programs);
  // What only a kernel of the launcher's machine shows: a real program
  // for the other machine, and a program of this machine whose loader is
  // not installed.
  cases.push_back({"a real program for the other machine",
                   [](auto &b) {
                     failed_hand_over::replace_setup_program(
                         b, harness::read_file(harness::stand_in()), 0755);
                   },
                   "8: Exec format error",
                   failed_hand_over::built_for("x86-64", "AArch64")});
  cases.push_back({"a program whose loader is not installed",
                   [&programs](auto &b) {
                     failed_hand_over::replace_setup_program(
                         b, programs.dynamic_program, 0755);
                   },
                   "2: No such file or directory",
                   "@.Setup/ql_setup needs the loader "
                   "/lib/ld-linux-aarch64.so.1, which is not on this system"});

  harness::Scratch bundles;
  std::string listed;
  for (size_t number = 0; number < cases.size(); ++number) {
    const std::string name = std::to_string(number);
    ASSERT_EQ(mkdirat(bundles.fd(), name.c_str(), 0755), 0);
    harness::make_bundle(harness::open_directory(bundles.fd(), name).get());
    cases[number].break_bundle(bundles.path() + "/" + name + "/");
    listed += name + " " + bundles.path() + "/" + name + "\n";
  }
  Cpio cpio;
  for (const char *dir : {"bin", "dev", "proc"}) {
    cpio.add(dir, S_IFDIR | 0755, "");
  }
  cpio.add("dev/console", S_IFCHR | 0600, "", makedev(5, 1));
  cpio.add("bin/busybox", S_IFREG | 0755,
           harness::read_file(kernel_lane_dir + "/busybox"));
  for (const char *applet : applets) {
    cpio.add(std::string("bin/") + applet, S_IFLNK | 0777, "busybox");
  }
  cpio.add("init", S_IFREG | 0755, init_script);
  cpio.add("cases", S_IFREG | 0644, listed);
  // The folders above the bundles, then the bundles themselves.
  for (size_t slash = bundles.path().find('/', 1); slash != std::string::npos;
       slash = bundles.path().find('/', slash + 1)) {
    cpio.add(bundles.path().substr(1, slash - 1), S_IFDIR | 01777, "");
  }
  cpio.add(bundles.path().substr(1), S_IFDIR | 0755, "");
  cpio.add_tree(bundles.path());

  harness::Scratch machine;
  const std::string initramfs = machine.path() + "/initramfs";
  harness::write_file(machine.fd(), "initramfs", cpio.finished(), 0644);
  const std::string console = machine.path() + "/console";
  ASSERT_NO_FATAL_FAILURE(
      boot(qemu, initramfs, console, machine.path() + "/qemu-messages"));

  const std::string shown = harness::read_file(console);
  bool done = false;
  const std::map<int, RunShown> runs = runs_on(shown, done);
  EXPECT_TRUE(done) << "the machine's init did not finish:\n" << shown;
  for (size_t number = 0; number < cases.size(); ++number) {
    const Case &c = cases[number];
    SCOPED_TRACE(c.label);
    const auto run = runs.find(static_cast<int>(number));
    if (run == runs.end()) {
      ADD_FAILURE() << "the console shows no run of case " << number;
      continue;
    }
    harness::Outcome outcome;
    outcome.exit_status = run->second.status;
    outcome.out = run->second.out;
    outcome.err = run->second.err;
    failed_hand_over::expect_failed_hand_over(
        outcome, bundles.path() + "/" + std::to_string(number) + "/", c.failure,
        c.hint);
  }
}

} // namespace
