// The digest module as built for the setup program, static on the
// platform alone, through the driver: every engine gives sha256sum's
// digests of random files of every length up to a few blocks and of larger
// ones; the driver uses the engines the kernel lists for this processor;
// and the platform reads the auxiliary vector the kernel gave. The
// AArch64 build runs the same way under qemu-user, whose processor has the
// SHA-2 instructions.

#include "harness.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace {

struct Driver {
  std::string program;           // what the kernel starts
  std::vector<std::string> argv; // its arguments before the driver's own
};

Driver native_driver() { return {SHA256_DRIVER, {SHA256_DRIVER}}; }

harness::Outcome run(const Driver &driver,
                     const std::vector<std::string> &arguments,
                     const std::string &cwd = "/") {
  harness::Start start;
  start.program = driver.program;
  start.argv = driver.argv;
  start.argv.insert(start.argv.end(), arguments.begin(), arguments.end());
  start.cwd = cwd;
  return harness::run(start);
}

// The engines the driver lists as available, in its order.
std::vector<std::string> available_engines(const Driver &driver) {
  const harness::Outcome listed = run(driver, {"--engines"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  std::vector<std::string> engines;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 10, "available ") == 0) {
      engines.push_back(line.substr(10));
    }
  }
  return engines;
}

// Random files of every length from 0 to 300 bytes, around the driver's
// 64 KiB reads, and of a MiB and some, hashed by the driver with each of
// its engines and with its own choice, and by sha256sum.
void expect_the_digests_of_sha256sum(const Driver &driver) {
  REQUIRE_TOOL(sha256sum, "sha256sum");
  const harness::Scratch scratch;
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length) {
    lengths.push_back(length);
  }
  for (const size_t length : {65535, 65536, 65537, (1 << 20) + 17}) {
    lengths.push_back(length);
  }
  std::mt19937 random(20240601);
  std::vector<std::string> names;
  for (const size_t length : lengths) {
    std::string bytes(length, '\0');
    for (char &byte : bytes) {
      byte = static_cast<char>(random());
    }
    names.push_back("random-" + std::to_string(length));
    harness::write_file(scratch.fd(), names.back(), bytes, 0644);
  }
  const harness::Outcome expected =
      run({sha256sum, {sha256sum}}, names, scratch.path());
  ASSERT_EQ(expected.exit_status, 0) << expected.err;

  std::vector<std::vector<std::string>> runs = {names};
  for (const std::string &engine : available_engines(driver)) {
    runs.push_back({"--engine=" + engine});
    runs.back().insert(runs.back().end(), names.begin(), names.end());
  }
  for (const std::vector<std::string> &arguments : runs) {
    SCOPED_TRACE(arguments.front().compare(0, 2, "--") == 0
                     ? arguments.front()
                     : "the driver's own choice");
    const harness::Outcome hashed = run(driver, arguments, scratch.path());
    EXPECT_EQ(hashed.exit_status, 0) << hashed.err;
    EXPECT_EQ(hashed.out, expected.out);
  }
}

// What the driver says of its engines: the one in use, then the available
// ones; and that it refuses each engine it lacks.
void expect_engines(const Driver &driver, const std::string &accelerated) {
  std::string listing = "in use " +
                        (accelerated.empty() ? "portable" : accelerated) +
                        "\navailable portable\n";
  if (!accelerated.empty()) {
    listing += "available " + accelerated + "\n";
  }
  const harness::Outcome listed = run(driver, {"--engines"});
  EXPECT_EQ(listed.exit_status, 0) << listed.err;
  EXPECT_EQ(listed.out, listing);
  for (const std::string engine : {"x86_sha", "armv8_sha2"}) {
    if (engine != accelerated) {
      SCOPED_TRACE(engine);
      const harness::Outcome refused =
          run(driver, {"--engine=" + engine, "/dev/null"});
      EXPECT_EQ(refused.exit_status, 3);
      EXPECT_EQ(refused.err, "sha256_driver: " + engine +
                                 ": not available on this processor\n");
      EXPECT_EQ(refused.out, "");
    }
  }
}

// The test's own auxiliary vector as the kernel gave it: the C library's
// getauxval() gives some entries as it has changed them (on x86-64, its
// own AT_HWCAP).
std::map<unsigned long, unsigned long> own_auxiliary_vector() {
  std::ifstream file("/proc/self/auxv", std::ios::binary);
  std::map<unsigned long, unsigned long> values;
  for (unsigned long entry[2];
       file.read(reinterpret_cast<char *>(entry), sizeof entry) &&
       entry[0] != AT_NULL;) {
    values[entry[0]] = entry[1];
  }
  return values;
}

// The auxiliary vector's values of types, as the driver reads them,
// against the test's own; a type no kernel gives is 0.
void expect_auxiliary_values(const Driver &driver,
                             const std::vector<unsigned long> &types) {
  constexpr unsigned long absent = 4095;
  const std::map<unsigned long, unsigned long> own = own_auxiliary_vector();
  ASSERT_EQ(own.count(absent), 0U);
  std::vector<std::string> arguments = {"--auxiliary"};
  std::ostringstream expected;
  for (const unsigned long type : types) {
    ASSERT_EQ(own.count(type), 1U) << "no auxiliary entry " << type;
    arguments.push_back(std::to_string(type));
    expected << "0x" << std::hex << own.at(type) << "\n";
  }
  arguments.push_back(std::to_string(absent));
  expected << "0x0\n";
  const harness::Outcome shown = run(driver, arguments);
  EXPECT_EQ(shown.exit_status, 0) << shown.err;
  EXPECT_EQ(shown.out, expected.str());
}

// The words of the first line of /proc/cpuinfo that starts with key.
std::set<std::string> cpu_features(const std::string &key) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    const size_t colon = line.find(':');
    if (line.compare(0, key.size(), key) == 0 && colon != std::string::npos) {
      std::istringstream words(line.substr(colon + 1));
      std::set<std::string> features;
      for (std::string word; words >> word;) {
        features.insert(word);
      }
      return features;
    }
  }
  return {};
}

TEST(Sha256Driver, GivesTheDigestsOfSha256sumWithEveryEngine) {
  expect_the_digests_of_sha256sum(native_driver());
}

TEST(Sha256Driver, UsesTheEnginesTheKernelListsForThisProcessor) {
#if defined(__x86_64__)
  const std::set<std::string> flags = cpu_features("flags");
  ASSERT_FALSE(flags.empty()) << "/proc/cpuinfo lists no flags";
  const bool has_sha = flags.count("sha_ni") == 1 &&
                       flags.count("ssse3") == 1 && flags.count("sse4_1") == 1;
  expect_engines(native_driver(), has_sha ? "x86_sha" : "");
#else
  const std::set<std::string> features = cpu_features("Features");
  ASSERT_FALSE(features.empty()) << "/proc/cpuinfo lists no features";
  expect_engines(native_driver(),
                 features.count("sha2") == 1 ? "armv8_sha2" : "");
#endif
}

TEST(Sha256Driver, ReadsTheAuxiliaryVector) {
  expect_auxiliary_values(native_driver(), {AT_PAGESZ, AT_UID, AT_EUID, AT_GID,
                                            AT_EGID, AT_SECURE, AT_HWCAP});
}

#if defined(AARCH64_SHA256_DRIVER)
// The AArch64 driver, started by qemu-user directly: no entry in the
// kernel's binfmt_misc is needed.
#define REQUIRE_AARCH64_DRIVER(driver)                                         \
  REQUIRE_TOOL(qemu, "qemu-aarch64-static");                                   \
  const Driver driver = {qemu, {qemu, AARCH64_SHA256_DRIVER}};

TEST(Sha256DriverAarch64, GivesTheDigestsOfSha256sumWithEveryEngine) {
  REQUIRE_AARCH64_DRIVER(driver);
  expect_the_digests_of_sha256sum(driver);
}

TEST(Sha256DriverAarch64, UsesTheSha2InstructionsQemuHas) {
  REQUIRE_AARCH64_DRIVER(driver);
  expect_engines(driver, "armv8_sha2");
}

// qemu-user gives the program the host's page size and IDs.
TEST(Sha256DriverAarch64, ReadsTheAuxiliaryVector) {
  REQUIRE_AARCH64_DRIVER(driver);
  expect_auxiliary_values(driver, {AT_PAGESZ, AT_UID, AT_EUID, AT_GID});
}
#endif

} // namespace
