// What the test programs expect of a run of the launcher: the bundle's two
// paths, the announcement, a complete hand-over and an orderly stop.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace expectations {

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

// How a hint line shows bytes from the bundle: a control byte, a byte of an
// encoded C1 control and a byte outside valid UTF-8 as \xHH, a backslash as
// \\, everything else as it is. Decoded here by code point, not by table.
inline std::string shown(const std::string &bytes) {
  std::string result;
  const auto escape = [&result](unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    result += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
  };
  for (size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const size_t length = lead < 0x80   ? 1
                          : lead < 0xc0 ? 0
                          : lead < 0xe0 ? 2
                          : lead < 0xf0 ? 3
                          : lead < 0xf8 ? 4
                                        : 0;
    unsigned long code = length == 1 ? lead : lead & (0x7f >> length);
    bool valid = length > 0 && at + length <= bytes.size();
    for (size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      valid = (next & 0xc0) == 0x80;
      code = (code << 6) | (next & 0x3f);
    }
    static const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= smallest[length] && code <= 0x10ffff &&
            (code < 0xd800 || code > 0xdfff);
    if (!valid) {
      escape(lead);
      ++at;
      continue;
    }
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
      for (size_t i = 0; i < length; ++i) {
        escape(static_cast<unsigned char>(bytes[at + i]));
      }
    } else if (code == '\\') {
      result += "\\\\";
    } else {
      result += bytes.substr(at, length);
    }
    at += length;
  }
  return result;
}

// Checks that the launcher stopped with exactly err and status.
inline void expect_stop(const harness::Outcome &outcome, const std::string &err,
                        int status) {
  EXPECT_EQ(outcome.err, err);
  EXPECT_EQ(outcome.exit_status, status);
  EXPECT_EQ(outcome.out, "") << "the setup program must not start";
}

} // namespace expectations
