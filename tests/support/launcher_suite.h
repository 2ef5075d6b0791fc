// What the launcher's suites share: faults to inject into its system
// calls, and a bundle at the top of a scratch directory.
#pragma once

#include "harness.h"

#include <string>
#include <sys/syscall.h>
#include <vector>

namespace launcher_suite {

// Faults injected into the launcher's system calls.
inline harness::Fault fail_syscall(long number, int error) {
  return {number, number, error};
}
inline std::vector<harness::Fault> fail_writes_to_stderr(int error) {
  return {{SYS_write, SYS_write, error, 2}, {SYS_writev, SYS_writev, error, 2}};
}

// A bundle at the top of a scratch directory: S/install.run, S/.Setup.
class BundleTest : public ::testing::Test {
protected:
  void SetUp() override { harness::make_bundle(scratch.fd()); }
  std::string in(const std::string &relative) const {
    return scratch.path() + "/" + relative;
  }
  harness::Scratch scratch;
  const std::string top = scratch.path() + "/";
};

} // namespace launcher_suite
