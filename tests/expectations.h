// What the test programs expect of a run of the launcher: the bundle's two
// paths, the announcement, a complete hand-over and an orderly stop.
#pragma once

#include "harness.h"
#include "shown.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace expectations {

using shown_text::shown;

inline const std::string program_name = ".Setup/ql_setup";
inline const std::string entry_name = ".Setup/Ostrel_Quenlow_Setup.desktop";

// The setup program's argv for the bundle in dir ("" for the working
// directory, otherwise ending in '/').
inline std::vector<std::string> setup_argv(const std::string &dir) {
  return {dir + program_name, dir + entry_name};
}

inline std::string announcement(const std::string &dir) {
  return "Calling " + dir + program_name + " " + dir + entry_name + "\n";
}

// Checks a complete hand-over to the stand-in in dir, after the lines in
// err_before.
inline void expect_hand_over(const harness::Outcome &outcome,
                             const std::string &dir,
                             const std::string &err_before = "") {
  EXPECT_EQ(outcome.err, err_before + announcement(dir));
  EXPECT_EQ(outcome.exit_status, harness::stand_in_status);
  EXPECT_EQ(harness::parse_record(outcome.out).argv, setup_argv(dir));
}

// Checks that the launcher stopped with exactly err and status.
inline void expect_stop(const harness::Outcome &outcome, const std::string &err,
                        int status) {
  EXPECT_EQ(outcome.err, err);
  EXPECT_EQ(outcome.exit_status, status);
  EXPECT_EQ(outcome.out, "") << "the setup program must not start";
}

} // namespace expectations
