// The launcher's suites are one program, run against each build of the
// launcher: as released, sanitized, and for AArch64 under an emulator.

#include "harness.h"

#include <gtest/gtest.h>

namespace {

// A launcher for another machine runs only where the kernel can start it
// through an emulator; elsewhere the whole suite is skipped with the reason.
class StartableLauncher : public ::testing::Environment {
public:
  void SetUp() override {
    if (harness::under_emulation() &&
        !harness::kernel_starts(harness::launcher())) {
      GTEST_SKIP() << "the kernel cannot start " << harness::launcher()
                   << ": no emulator for its machine is registered with "
                      "binfmt_misc (that needs root and qemu-user)";
    }
  }
};
[[maybe_unused]] const auto *const startable_launcher =
    ::testing::AddGlobalTestEnvironment(new StartableLauncher);

} // namespace
