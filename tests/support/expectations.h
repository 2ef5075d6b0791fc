// What the test programs expect of a run of the launcher: the bundle's two
// paths, the announcement, a complete hand-over and an orderly stop; and
// a tree's entries, to compare it with another or with itself later.
#pragma once

#include "harness.h"
#include "shown.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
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

// Every entry below root as a user would compare it: type and mode, a
// link's target, a file's bytes, and which files are one (hard links).
inline std::map<std::string, std::string> entries_of(const std::string &root) {
  std::map<std::string, std::string> entries;
  std::map<ino_t, std::string> first_name;
  for (const auto &item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = item.path().string();
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    std::string entry = std::to_string(info.st_mode);
    if (S_ISLNK(info.st_mode)) {
      entry += " -> " + std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
      entry += " " + harness::read_file(path);
      if (info.st_nlink > 1) {
        const auto [at, fresh] =
            first_name.emplace(info.st_ino, path.substr(root.size()));
        entry += " one with " + at->second;
      }
    }
    entries[path.substr(root.size())] = entry;
  }
  return entries;
}

} // namespace expectations
