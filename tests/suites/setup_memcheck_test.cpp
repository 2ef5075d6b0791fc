// The setup program's main paths under memcheck: a build over the C
// library, dynamically linked, so that memcheck replaces its allocator and
// sees heap overruns ($QL_SETUP names it).

#include "harness.h"
#include "setup_fixtures.h"

#include <gtest/gtest.h>

namespace {

using harness::Outcome;
using harness::Start;
using harness::under_memcheck;
using namespace setup_fixtures;

TEST(Memcheck, FindsNoErrorInstallingReinstallingRefusingAndRemoving) {
  REQUIRE_TOOL(valgrind, "valgrind");
  harness::Scratch scratch;
  const Bundle bundle(scratch.path() + "/disc");
  const Home home(scratch.path() + "/home");
  struct Case {
    std::string label;
    Start start;
    int status;
  };
  const Start install = bundle.start(home);
  std::vector<Case> cases = {
      {"install", install, status_done},
      {"repair", install, status_done},
      {"declined", bundle.start(home, "no"), status_declined},
      {"removal", removal(home), status_done},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = harness::run(under_memcheck(valgrind, c.start));
    EXPECT_TRUE(ended_with(outcome, c.status));
    EXPECT_EQ(outcome.err.find("=="), std::string::npos) << outcome.err;
  }
  // A list the walk refuses, and one whose digest the copy finds wrong.
  bundle.set_manifest(bundle.manifest_text() + "0  payload/x\n");
  const Outcome refused = harness::run(under_memcheck(valgrind, install));
  EXPECT_TRUE(ended_with(refused, status_failed));
  EXPECT_EQ(refused.err.find("=="), std::string::npos) << refused.err;
  write_text(bundle.payload + "/share/data.txt", "changed\n");
  bundle.make_manifest();
  write_text(bundle.payload + "/share/data.txt", "changeD\n");
  const Outcome damaged = harness::run(under_memcheck(valgrind, install));
  EXPECT_TRUE(ended_with(damaged, status_failed));
  EXPECT_NE(damaged.out.find(words::damaged), std::string::npos) << damaged.out;
  EXPECT_EQ(damaged.err.find("=="), std::string::npos) << damaged.err;
}

} // namespace
