// The mutation lane: builds the launcher's source once for each of a list
// of one-line faults, of the kind the process suite exists to catch, with
// the launcher's own compiler and flags, and runs the static process suite
// against each. Every mutant must make the suite fail.

#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

struct Mutant {
  const char *name, *from, *to;
};

// getcwd judged by the error number alone is not among them: nothing
// before it leaves an error number behind, so that mutant behaves as the
// launcher does.
const Mutant mutants[] = {
    {"working directory check off by one", "path_limit - cwd_length <= 2",
     "path_limit - cwd_length <= 1"},
    {"joined path check off by one", "path_end > own_path + path_limit",
     "path_end >= own_path + path_limit"},
    {"fixed name room check off by one", "strlen(relative_path) >= room",
     "strlen(relative_path) > room"},
    {"realpath judged by the error number alone",
     "realpath(name, own_path) != nullptr",
     "(realpath(name, own_path), errno == 0)"},
    {"the exec's error forced to 1", R"(report_failure("execv", errno))",
     R"(report_failure("execv", 1))"},
    {"join bound one past its buffer", "path_limit - cwd_length + 1)",
     "path_limit - cwd_length + 2)"},
    {"entry copy bound one past its buffer",
     "strncpy(entry_path, program_path, path_limit)",
     "strncpy(entry_path, program_path, path_limit + 2)"},
    {"announcement dropped", "  announce(program_path, entry_path);\n", "\n"},
    {"announcement without its newline", "{newline, 1}", "{newline, 0}"},
    {"setup program's name changed", R"(".Setup/ql_setup")",
     R"(".setup/ql_setup")"},
    {"desktop entry's name changed", R"(".Setup/Ostrel_Quenlow_Setup.desktop")",
     R"(".Setup/Ostrel_Quenlow_Setup.Desktop")"},
    {"route choice widened to any name starting with '.'",
     "name[0] == '.' && name[1] == '/'", "name[0] == '.'"},
    {"tolerated error widened to ENOENT", "tolerated_realpath_error = EINVAL",
     "tolerated_realpath_error = ENOENT"},
    {"length failure status changed",
     "directory path too long\\n\", stderr);\n    return 1;",
     "directory path too long\\n\", stderr);\n    return 2;"},
    {"no path limit when its query fails",
     "static_cast<size_t>(queried_limit) : PATH_MAX;",
     "static_cast<size_t>(queried_limit) : 0;"},
    {"cause of a failed hand-over dropped",
     "  explain_failed_hand_over(program_path, exec_error);\n", "\n"},
    {"look-alike names compared with their case",
     "strncasecmp(name, wanted, length)", "strncmp(name, wanted, length)"},
    {"carriage return not looked for", "interpreter_end[-1] == '\\r'",
     "interpreter_end[-1] == '\\t'"},
    {"a bare name's component taken past its start", "last_slash + 1 : buffer",
     "last_slash + 1 : buffer + 1"},
};

// Splits at white space of any kind; runs of it count as one separator, and an empty or blank text
// gives no words. Quotes and backslashes have no special meaning, so a path or a flag that
// contains a blank comes out as two words.
std::vector<std::string> words(const std::string &text) {
  std::istringstream stream(text);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) {
    result.push_back(word);
  }
  return result;
}

TEST(Mutants, AreAllKilledByTheProcessSuite) {
  const std::string original = harness::read_file(LAUNCHER_SOURCE);
  ASSERT_FALSE(original.empty()) << LAUNCHER_SOURCE;
  harness::Scratch scratch;
  const std::string source = scratch.path() + "/mutant.cpp";
  const std::string executable = scratch.path() + "/install.run";
  std::vector<std::string> survivors;
  for (const Mutant &mutant : mutants) {
    SCOPED_TRACE(mutant.name);
    // The line must be in the source exactly once, or the mutant is stale.
    const size_t at = original.find(mutant.from);
    ASSERT_NE(at, std::string::npos) << "not in the source: " << mutant.from;
    ASSERT_EQ(original.find(mutant.from, at + 1), std::string::npos)
        << "more than once in the source: " << mutant.from;
    std::string mutated = original;
    mutated.replace(at, strlen(mutant.from), mutant.to);
    harness::write_file(AT_FDCWD, source, mutated, 0644);

    harness::Start build;
    build.program = MUTANT_COMPILER;
    build.argv = {MUTANT_COMPILER};
    for (const std::string &flag : words(MUTANT_FLAGS)) {
      build.argv.push_back(flag);
    }
    build.argv.insert(build.argv.end(), {source, "-o", executable});
    build.env = {"PATH=/usr/bin:/bin"};
    const harness::Outcome built = harness::run(build);
    ASSERT_EQ(built.exit_status, 0) << "does not build:\n" << built.err;

    harness::Start suite;
    suite.program = PROCESS_SUITE;
    suite.argv = {PROCESS_SUITE, "--gtest_brief=1"};
    suite.env = {"LAUNCHER=" + executable, "PATH=/usr/bin:/bin"};
    if (harness::run(suite).exit_status == 0) {
      survivors.push_back(mutant.name);
    }
  }
  std::string shown;
  for (const std::string &name : survivors) {
    shown += "\n  " + name;
  }
  EXPECT_TRUE(survivors.empty()) << "mutants the suite let through:" << shown;
}

} // namespace
