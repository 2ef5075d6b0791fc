// The install and the removal for everyone through the system's own
// /usr/bin/pkexec, as it asks polkitd. In a mount namespace of the test's
// own: /opt, /usr/local and /var/log on file systems of the test's, a
// system bus of its own at the path pkexec connects to, polkitd on it with
// the test's rules alone, and an administrator of the test's own, known
// to the namespace's copies of /etc/passwd, /etc/group and /etc/shadow,
// whose password the text agent pkttyagent gives. The person is nobody.

#include "harness.h"
#include "setup_fixtures.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>

namespace {

using harness::Outcome;
using harness::Start;
using namespace setup_fixtures;

const std::string everyone_entry =
    std::string("/usr/local/share/applications/") + product_id + ".desktop";
constexpr const char *bus_socket = "/run/dbus/system_bus_socket";
constexpr const char *polkitd = "/usr/lib/polkit-1/polkitd";
constexpr const char *pkexec = "/usr/bin/pkexec";
constexpr const char *admin_name = "ql-setup-admin";
constexpr const char *admin_password = "the administrator's word";
// admin_password, hashed as crypt(3) does with SHA-512.
constexpr const char *admin_hash =
    "$6$Bs9v9dXlc5CeOwFY$0NDcgV3cm.pnVOvP5s6/9p6z/fXBPvwPGQciNBY09nQd9IU3M7"
    "318xJzpbYeNWRRiviWmGSywoKNGdq.HHh8v0";
const std::string not_authorised = "The administrator's password was not "
                                   "given, so nothing was installed for "
                                   "everyone.";

// A bus that lets every peer own and call every name: the namespace holds
// no other.
constexpr const char *bus_config = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The rule for running a program as root by pkexec: result for nobody,
// the administrator the test's own user.
std::string rules_for(const std::string &result) {
  return std::string("polkit.addAdminRule(function(action, subject) {\n"
                     "  return [\"unix-user:") +
         admin_name +
         "\"];\n});\n"
         "polkit.addRule(function(action, subject) {\n"
         "  if (action.id == \"org.freedesktop.policykit.exec\" &&\n"
         "      subject.user == \"nobody\") {\n"
         "    return polkit.Result." +
         result + ";\n  }\n});\n";
}

// A user id no account of the machine has.
uid_t unused_id() {
  uid_t id = 64000;
  while (getpwuid(id) != nullptr) {
    --id;
  }
  return id;
}

// source bind-mounted over target, taken away with the object.
class Bind {
public:
  Bind(const std::string &source, const std::string &target)
      : target_(target), mounted_(mount(source.c_str(), target.c_str(), nullptr,
                                        MS_BIND, nullptr) == 0) {}
  ~Bind() {
    if (mounted_) {
      umount2(target_.c_str(), MNT_DETACH);
    }
  }
  Bind(const Bind &) = delete;
  Bind &operator=(const Bind &) = delete;
  bool mounted() const { return mounted_; }

private:
  std::string target_;
  bool mounted_;
};

// A service the test runs, in a session of its own, its output kept; it
// ends with the test's process, even one killed, as long as it keeps the
// test's credentials (polkitd, which changes them, ends with its bus).
class Service {
public:
  explicit Service(const std::vector<std::string> &argv) {
    output_ = harness::Fd(memfd_create("service", MFD_CLOEXEC));
    std::vector<char *> args;
    for (const std::string &arg : argv) {
      args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    char *no_environment[] = {nullptr};
    const pid_t test = getpid();
    const int output = output_.get();
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDONLY);
      if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || getppid() != test ||
          setsid() < 0 || null < 0 || dup2(null, 0) < 0 ||
          dup2(output, 1) < 0 || dup2(output, 2) < 0) {
        _exit(125);
      }
      execve(args[0], args.data(), no_environment);
      _exit(126);
    }
  }
  ~Service() { stop(); }
  Service(const Service &) = delete;
  Service &operator=(const Service &) = delete;

  // Whether it has ended, a zombie not yet waited for.
  bool ended() const {
    siginfo_t info{};
    return pid_ > 0 &&
           waitid(P_PID, static_cast<id_t>(pid_), &info,
                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
  }
  // What it has written so far.
  std::string output() const {
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
      const ssize_t got = pread(output_.get(), chunk, sizeof chunk, at);
      if (got <= 0) {
        return text;
      }
      text.append(chunk, static_cast<size_t>(got));
      at += got;
    }
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

private:
  pid_t pid_ = -1;
  harness::Fd output_;
};

// pkttyagent, as root, on a terminal of the test's own, answering for the
// process given; the test reads its prompt and types the password.
class TextAgent {
public:
  TextAgent(const std::string &path, pid_t subject) {
    terminal_ = harness::Fd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    int registered[2] = {-1, -1};
    if (terminal_.get() < 0 || grantpt(terminal_.get()) != 0 ||
        unlockpt(terminal_.get()) != 0 || pipe2(registered, O_CLOEXEC) != 0) {
      return;
    }
    const std::string side = ptsname(terminal_.get());
    const std::string process = "--process=" + std::to_string(subject);
    pid_ = fork();
    if (pid_ == 0) {
      // A session of its own, whose controlling terminal the side is.
      const int fd = setsid() < 0 ? -1 : open(side.c_str(), O_RDWR);
      if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 ||
          dup2(registered[1], 3) < 0) {
        _exit(125);
      }
      execl(path.c_str(), "pkttyagent", process.c_str(), "--notify-fd=3",
            nullptr);
      _exit(126);
    }
    close(registered[1]);
    // The agent closes its end once polkitd has it for the subject.
    char byte = 0;
    while (read(registered[0], &byte, 1) > 0) {
    }
    close(registered[0]);
    fcntl(terminal_.get(), F_SETFL, O_NONBLOCK);
  }
  ~TextAgent() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TextAgent(const TextAgent &) = delete;
  TextAgent &operator=(const TextAgent &) = delete;
  bool started() const { return pid_ > 0; }

  // Types the password once the agent asks for it and reads it with the
  // echo off: what is typed before, as it turns the echo off, may be lost.
  bool answer(const std::string &password) {
    const bool asked = eventually([this] {
      char chunk[1024];
      const ssize_t got = read(terminal_.get(), chunk, sizeof chunk);
      if (got > 0) {
        shown_.append(chunk, static_cast<size_t>(got));
      }
      termios mode{};
      return contains(shown_, "Password: ") &&
             tcgetattr(terminal_.get(), &mode) == 0 &&
             (mode.c_lflag & ECHO) == 0;
    });
    const std::string line = password + "\n";
    return asked && write(terminal_.get(), line.data(), line.size()) ==
                        static_cast<ssize_t>(line.size());
  }
  const std::string &shown() const { return shown_; }

private:
  harness::Fd terminal_;
  pid_t pid_ = -1;
  std::string shown_;
};

class RealPkexec : public ::testing::Test {
protected:
  void SetUp() override {
    if (getuid() != 0 || !own_mount_namespace()) {
      GTEST_SKIP() << "a system bus, polkitd and file systems of the test's "
                      "own need root and a mount namespace";
    }
    for (const char *program : {polkitd, pkexec}) {
      if (access(program, X_OK) != 0) {
        if (harness::in_ci()) {
          FAIL() << program << " is not installed";
        }
        GTEST_SKIP() << program << " is not installed";
      }
    }
    {
      REQUIRE_TOOL(bus, "dbus-daemon");
      REQUIRE_TOOL(send, "dbus-send");
      REQUIRE_TOOL(agent, "pkttyagent");
      bus_daemon_ = bus;
      dbus_send_ = send;
      agent_ = agent;
    }
    // Whatever the services leave behind is the test's to wait for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    // The bus's folder, or, where the machine has none, all of /run, as
    // the namespace alone sees them.
    const bool bus_folder = access("/run/dbus", F_OK) == 0;
    for (const char *folder : {"/opt", "/usr/local", "/var/log",
                               bus_folder ? "/run/dbus" : "/run"}) {
      mounts_.push_back(std::make_unique<Tmpfs>(folder, "mode=0755"));
      ASSERT_TRUE(mounts_.back()->mounted()) << folder << strerror(errno);
    }
    if (!bus_folder) {
      make_folder("/run/dbus");
    }
    write_accounts();
    rules_ = scratch_.path() + "/rules";
    make_folder(rules_);
    for (const char *folder :
         {"/etc/polkit-1/rules.d", "/usr/share/polkit-1/rules.d"}) {
      if (access(folder, F_OK) == 0) {
        binds_.push_back(std::make_unique<Bind>(rules_, folder));
        ASSERT_TRUE(binds_.back()->mounted()) << folder << strerror(errno);
      }
    }
    write_text(scratch_.path() + "/bus.conf", bus_config);
    bus_ = std::make_unique<Service>(std::vector<std::string>{
        bus_daemon_, "--config-file=" + scratch_.path() + "/bus.conf",
        "--nofork", "--nopidfile"});
    ASSERT_TRUE(eventually([this] {
                  return access(bus_socket, F_OK) == 0 || bus_->ended();
                }) &&
                !bus_->ended())
        << "the bus did not start: " << bus_->output();

    home_ = std::make_unique<Home>(scratch_.path() + "/home");
    for (const std::string &folder : {home_->path, home_->data, home_->state}) {
      ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0) << folder;
    }
    bundle_ = std::make_unique<Bundle>(scratch_.path() + "/disc");
  }

  // The namespace's accounts: the machine's, with the administrator of
  // the test's own; its shadow file holds that one alone.
  void write_accounts() {
    const std::string id = std::to_string(unused_id());
    const std::string accounts = scratch_.path() + "/accounts";
    make_folder(accounts);
    write_text(accounts + "/passwd",
               harness::read_file("/etc/passwd") + admin_name + ":x:" + id +
                   ":" + id +
                   ":administrator:/nonexistent:/usr/sbin/nologin\n");
    write_text(accounts + "/group", harness::read_file("/etc/group") +
                                        admin_name + ":x:" + id + ":\n");
    write_text(accounts + "/shadow",
               std::string(admin_name) + ":" + admin_hash +
                   ":19000:0:99999:7:::\n",
               0600);
    for (const char *file : {"passwd", "group", "shadow"}) {
      binds_.push_back(std::make_unique<Bind>(accounts + "/" + file,
                                              std::string("/etc/") + file));
      ASSERT_TRUE(binds_.back()->mounted()) << file << strerror(errno);
    }
  }

  // polkitd, started anew with the rule giving result, once it has its
  // name on the bus.
  void start_polkitd(const std::string &result) {
    polkitd_.reset();
    write_text(rules_ + "/50-ql-setup-test.rules", rules_for(result));
    polkitd_ = std::make_unique<Service>(
        std::vector<std::string>{polkitd, "--no-debug"});
    Start asking;
    asking.program = dbus_send_;
    asking.argv = {"dbus-send",
                   "--system",
                   "--print-reply",
                   "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner",
                   "string:org.freedesktop.PolicyKit1"};
    asking.cwd = "/";
    ASSERT_TRUE(eventually([this, &asking] {
                  return contains(harness::run(asking).out, "boolean true") ||
                         polkitd_->ended();
                }) &&
                !polkitd_->ended())
        << "polkitd did not take its name: " << polkitd_->output();
  }

  Start install() const {
    Start start = bundle_->start(*home_);
    start.env.push_back("QL_SETUP_FOR=everyone");
    start.as_nobody = true;
    return start;
  }

  void expect_nothing_for_everyone() const {
    EXPECT_EQ(snapshot("/opt"), Snapshot{}) << listing(snapshot("/opt"));
    EXPECT_EQ(snapshot("/usr/local"), Snapshot{});
  }

  // Stops polkitd and the bus, and checks that nothing the test started
  // is left running.
  void stop_services() {
    polkitd_.reset();
    bus_.reset();
    int status = 0;
    pid_t left = 0;
    while ((left = waitpid(-1, &status, WNOHANG)) > 0) {
    }
    EXPECT_TRUE(left == -1 && errno == ECHILD)
        << "a process the test started is still running";
  }

  harness::Scratch scratch_;
  std::string bus_daemon_, dbus_send_, agent_, rules_;
  std::vector<std::unique_ptr<Tmpfs>> mounts_;
  std::vector<std::unique_ptr<Bind>> binds_;
  std::unique_ptr<Service> bus_;
  std::unique_ptr<Service> polkitd_;
  std::unique_ptr<Home> home_;
  std::unique_ptr<Bundle> bundle_;
};

// polkitd says yes for the person: the helper installs as root and
// removes again; where it says no, nothing changes and the person is told.
TEST_F(RealPkexec, InstallsAndRemovesWhereAllowedAndNothingWhereNot) {
  start_polkitd("NO");
  const Outcome refused = harness::run(install());
  EXPECT_TRUE(ended_with(refused, status_failed));
  EXPECT_TRUE(contains(refused.out, not_authorised + "\n")) << refused.out;
  expect_nothing_for_everyone();
  EXPECT_EQ(snapshot(home_->data), Snapshot{});

  start_polkitd("YES");
  const Outcome installed = harness::run(install());
  ASSERT_TRUE(ended_with(installed, status_done));
  EXPECT_TRUE(contains(installed.out, words::installed)) << installed.out;
  struct stat info {};
  ASSERT_EQ(stat((opt_install + "/bin/demo").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0U);
  EXPECT_EQ(info.st_mode & 07777U, 0755U);
  EXPECT_EQ(access(everyone_entry.c_str(), F_OK), 0);

  start_polkitd("NO");
  const Outcome kept = harness::run(removal_of_everyone(*home_));
  EXPECT_TRUE(ended_with(kept, status_failed));
  EXPECT_TRUE(contains(kept.out, "The administrator's password was not "
                                 "given, so nothing was removed."))
      << kept.out;
  EXPECT_EQ(access(everyone_entry.c_str(), F_OK), 0);

  start_polkitd("YES");
  const Outcome removed = harness::run(removal_of_everyone(*home_));
  EXPECT_TRUE(ended_with(removed, status_done));
  EXPECT_TRUE(contains(removed.out, "Demo was removed.")) << removed.out;
  EXPECT_EQ(snapshot("/opt"), Snapshot{}) << listing(snapshot("/opt"));
  EXPECT_NE(access(everyone_entry.c_str(), F_OK), 0);
  stop_services();
}

// The real pkexec, which clears the environment, passes the language the
// person's process names to the helper: its progress and words are the
// person's.
TEST_F(RealPkexec, TheHelperSpeaksThePersonsLanguage) {
  start_polkitd("YES");
  Start start = install();
  start.env.push_back("LANG=de_DE.UTF-8");
  const Outcome installed = harness::run(start);
  ASSERT_TRUE(ended_with(installed, status_done));
  for (const char *said :
       {"100% kopiert (", "Demo 1.0 ist installiert. Sie können es aus dem "
                          "Programmmenü starten."}) {
    EXPECT_TRUE(contains(installed.out, said)) << installed.out;
  }
  Start removal = removal_of_everyone(*home_);
  removal.env.push_back("LANG=de_DE.UTF-8");
  const Outcome removed = harness::run(removal);
  EXPECT_TRUE(ended_with(removed, status_done));
  EXPECT_TRUE(contains(removed.out, "Demo wurde entfernt.")) << removed.out;
  EXPECT_EQ(snapshot("/opt"), Snapshot{}) << listing(snapshot("/opt"));
  stop_services();
}

// The administrator's password asked by the text agent and given: the
// install for everyone goes ahead. pkexec asks for its caller, the
// person's process, which waits at a gate, a shell that tells its process
// id and then becomes the setup program, until the agent answers for it.
TEST_F(RealPkexec, TheTextAgentGivesTheAdministratorsPassword) {
  start_polkitd("AUTH_ADMIN");
  const std::string gate = scratch_.path() + "/gate";
  for (const std::string &fifo : {gate, gate + ".pid"}) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(chown(fifo.c_str(), 65534, 65534), 0);
  }
  Start start = install();
  start.env.push_back("GATE=" + gate);
  start.argv = {"sh",
                "-c",
                "echo $$ >\"$GATE.pid\" && read -r go <\"$GATE\" && "
                "exec \"$@\"",
                "sh",
                start.program,
                bundle_->entry};
  start.program = "/bin/sh";
  Outcome outcome;
  std::thread person([&outcome, start] { outcome = harness::run(start); });

  const harness::Fd told(
      open((gate + ".pid").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  std::string pid;
  EXPECT_TRUE(eventually([&] {
    char chunk[32];
    const ssize_t got = read(told.get(), chunk, sizeof chunk);
    pid.append(chunk, got > 0 ? static_cast<size_t>(got) : 0);
    return contains(pid, "\n");
  }));
  std::unique_ptr<TextAgent> agent;
  if (!pid.empty()) {
    agent = std::make_unique<TextAgent>(agent_, std::stoi(pid));
    EXPECT_TRUE(agent->started());
  }
  harness::Fd opened;
  EXPECT_TRUE(eventually([&] {
    opened = harness::Fd(open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    return opened.get() >= 0;
  }));
  EXPECT_EQ(write(opened.get(), "go\n", 3), 3);
  opened = harness::Fd();
  EXPECT_TRUE(agent != nullptr && agent->answer(admin_password))
      << (agent != nullptr ? agent->shown() : "");
  person.join();
  EXPECT_TRUE(ended_with(outcome, status_done));
  EXPECT_TRUE(contains(outcome.out, words::installed)) << outcome.out;
  EXPECT_EQ(access((opt_install + "/bin/demo").c_str(), X_OK), 0);
  if (agent != nullptr) {
    EXPECT_TRUE(contains(agent->shown(),
                         std::string("Authenticating as: administrator (") +
                             admin_name + ")"))
        << agent->shown();
  }
  agent.reset();
  stop_services();
}

} // namespace
