// The mutation lane: builds the launcher's sources once for each of a list
// of one-line faults, of the kind the process suite exists to catch, with
// the launcher's own compiler and flags, and runs the static process suite
// and the window suite against each. Every mutant must make one of them
// fail.

#include "harness.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

struct Mutant {
  const char *name, *file, *from, *to;
};

constexpr const char *hand_over = "src/install.run.cpp";
constexpr const char *report = "src/report/report.cpp";
constexpr const char *look = "src/hint/hint.cpp";
constexpr const char *line = "src/report/shown_line.cpp";
constexpr const char *utf8 = "src/platform/utf8.h";
constexpr const char *window = "src/desktop/failure_window.cpp";
constexpr const char *runner = "src/dialog/dialog.cpp";
constexpr const char *runner_header = "src/dialog/dialog.h";
constexpr const char *forms = "src/dialog/text_form.cpp";

// getcwd judged by the error number alone is not among them: nothing
// before it leaves an error number behind, so that mutant behaves as the
// launcher does.
const Mutant mutants[] = {
    {"working directory check off by one", hand_over,
     "path_limit - cwd_length <= 2", "path_limit - cwd_length <= 1"},
    {"joined path check off by one", hand_over,
     "path_end > own_path + path_limit", "path_end >= own_path + path_limit"},
    {"fixed name room check off by one", hand_over,
     "strlen(relative_path) >= room", "strlen(relative_path) > room"},
    {"realpath judged by the error number alone", hand_over,
     "platform::realpath(name, own_path) != nullptr",
     "(platform::realpath(name, own_path), platform::errno_value == 0)"},
    {"the exec's error forced to 1", hand_over,
     R"(write_failure("execv", platform::errno_value))",
     R"(write_failure("execv", 1))"},
    {"join bound one past its buffer", hand_over,
     "path_limit - cwd_length + 1)", "path_limit - cwd_length + 2)"},
    {"entry copy bound one past its buffer", hand_over,
     "strncpy(entry_path, program_path, path_limit)",
     "strncpy(entry_path, program_path, path_limit + 2)"},
    {"announcement dropped", hand_over,
     "  announce(program_path, entry_path);\n", "\n"},
    {"a line without its newline", report, "{end_of_line.text, 1};",
     "{end_of_line.text, 0};"},
    {"the medium's bytes raw on a terminal", report,
     "    write_escaped(pieces, count);\n    return;\n", "\n"},
    {"the medium's bytes escaped to a pipe", report, "  if (to_terminal()) {",
     "  if (true) {"},
    {"setup program's name changed", hand_over, R"(".Setup/ql_setup")",
     R"(".setup/ql_setup")"},
    {"desktop entry's name changed", hand_over,
     R"(".Setup/Ostrel_Quenlow_Setup.desktop")",
     R"(".Setup/Ostrel_Quenlow_Setup.Desktop")"},
    {"route choice widened to any name starting with '.'", hand_over,
     "name[0] == '.' && name[1] == '/'", "name[0] == '.'"},
    {"tolerated error widened to ENOENT", hand_over,
     "tolerated_realpath_error = platform::EINVAL",
     "tolerated_realpath_error = platform::ENOENT"},
    {"length failure status changed", hand_over,
     "directory path too long\");\n    return 1;",
     "directory path too long\");\n    return 2;"},
    {"no path limit when its query fails", hand_over, ": platform::PATH_MAX;",
     ": 0;"},
    {"a setup program cut short handed over", hand_over,
     "  if (cut_short != nullptr) {", "  if (false) {"},
    {"cause of a failed hand-over dropped", hand_over,
     "  report::write_own_line(\n      hint::explain_failed_hand_over(",
     "  (\n      hint::explain_failed_hand_over("},
    {"look-alike names compared with their case", look,
     "strncasecmp(name, wanted, length)", "strncmp(name, wanted, length)"},
    {"carriage return not looked for", look,
     "line[interpreter.length - 1] == '\\r'",
     "line[interpreter.length - 1] == '\\t'"},
    {"a bare name's component taken past its start", hand_over,
     "last_slash + 1 : buffer", "last_slash + 1 : buffer + 1"},
    // The look's escaping and bounds.
    {"control bytes escaped below 0x1f only", line, "byte < 0x20 ||",
     "byte < 0x1f ||"},
    {"DEL passed through", line, "byte == 0x7f ||", "byte == 0x7e ||"},
    {"a backslash not doubled", line, R"(add_bytes(line, "\\\\", 2);)",
     R"(add_bytes(line, "\\", 1);)"},
    {"part of the C1 controls passed through", line, "code <= 0x9f)",
     "code <= 0x8f)"},
    {"bidirectional overrides passed through", line,
     "(code >= 0x2028 && code <= 0x202e)",
     "(code >= 0x2028 && code <= 0x2029)"},
    {"noncharacters passed through", line, "(code & 0xfffe) == 0xfffe",
     "(code & 0xfffe) == 0xfff0"},
    {"overlong two-byte forms taken for UTF-8", utf8, "lead >= 0xc2 &&",
     "lead >= 0xc0 &&"},
    {"surrogates taken for UTF-8", utf8, "lead == 0xed ? 0x9f : 0xbf",
     "lead == 0xed ? 0xbf : 0xbf"},
    {"names cut one byte late", line, "shown_name_bytes = 128",
     "shown_name_bytes = 129"},
    {"a cut name without its mark", line, "    add_text(line, cut_mark);\n",
     "\n"},
    {"a directory read short taken as read whole", look,
     "Scan result = Scan::unknown;", "Scan result = Scan::absent;"},
    {"anything after a look-alike's ';' accepted", look,
     "  return *rest == '\\0';\n}", "  return true;\n}"},
    {"CR LF named without the line feed", look,
     "line[interpreter.length] == '\\n'", "line[interpreter.length] != ' '"},
    {"a dangling link taken for a missing program", look,
     "  if (dangling_link(program)) {", "  if (false) {"},
    {"only the setup program looked at for a writer", look,
     "depth <= max_interpreters + 1;", "depth < 1;"},
    {"a chain of links taken for a loop", look,
     "passed[i].device == here.device && passed[i].inode == here.inode &&",
     "true ||"},
    {"a loop taken for a chain", look,
     "passed[i].device == here.device && passed[i].inode == here.inode &&",
     "false &&"},
    {"a link in two directories taken for one", look,
     "passed[i].directory_device == here.directory_device &&\n"
     "          passed[i].directory_inode == here.directory_inode)",
     "true)"},
    {"the ./ counted in a cut name", look,
     "beside ./\");\n      add_shown_cut(line, invocation_name + 2, "
     "strlen(invocation_name + 2));",
     "beside \");\n      add_shown_cut(line, invocation_name, "
     "strlen(invocation_name));"},
    {"CR LF blamed where the interpreter is missing anyway", look,
     "    if (!missing(interpreter.name)) {", "    if (true) {"},
    // The window after a failed start.
    {"a line not kept for the window", report, "  keep(pieces, count);\n",
     "\n"},
    {"a window on a terminal too", window, "report::to_terminal() ||",
     "false ||"},
    {"a window without a display", window,
     "!(x11 || is_set(\"WAYLAND_DISPLAY\"))", "false"},
    {"an empty display variable taken for a display", runner_header,
     "value != nullptr && *value != '\\0'", "value != nullptr"},
    {"xmessage where there is no X11 display", window,
     "x11 || dialog.program != Program::xmessage", "true"},
    {"dialog programs named without their directory", window,
     "execve(dialog.path, const_cast<char *const *>(argv), "
     "dialog_environment)",
     "execve(dialog.path + 9, const_cast<char *const *>(argv), "
     "dialog_environment)"},
    {"the caller's PATH passed to the dialog", runner,
     "    if (strncmp(caller[i], \"PATH=\", 5) != 0) {", "    if (true) {"},
    {"the caller's descriptors left open", window,
     "  close_inherited_descriptors();\n", "\n"},
    {"the caller's standard error left to the dialog", window,
     "dup2(null, 2) < 0", "false"},
    {"the dialog in the medium's directory", window, "chdir(\"/\") != 0",
     "false"},
    {"the dialog in the launcher's session", window, "setsid() < 0 ||", ""},
    {"a markup '<' left as it is", forms, "return \"&lt;\";", "return \"<\";"},
    {"the medium's bytes raw in the window", window,
     "report::add_shown(shown, piece.text);",
     "report::add_text(shown, piece.text);"},
    {"zenity reading markup", window, "add(\"--no-markup\");", "add(\"\");"},
    // The window's words, forms and the watch of its dialog.
    {"the look's plain words left out", look,
     "words.in_folder != nullptr ? words.in_folder : words.on_disc};",
     "\"\"};"},
    {"the command broken as the text is", forms,
     "add_in_form(text, line, {form.markup, ~size_t{0}, false, form.latin1});",
     "add_in_form(text, line, form);"},
    {"the copy's setup program left unrunnable", window,
     "  append_text(command, setup_program);\n", "\n"},
    {"a lost execute bit given no cause of its own", look,
     "name_cause(line, Cause::lost_permission, program);",
     "name_cause(line, Cause::unknown, program);"},
    {"zenity's lines left unbroken", window,
     "{Markup::plain, word_columns, true, false}",
     "{Markup::plain, word_columns, false, false}"},
    {"xmessage given UTF-8", window,
     "{Markup::plain, line_columns, true, true}",
     "{Markup::plain, line_columns, true, false}"},
    {"kdialog folding blanks", window,
     "<qt><p style=\\\"white-space:pre-wrap\\\">", "<qt><p>"},
    {"a quote in the command left unquoted", forms,
     "exact ? \"'\\\\''\" : \"\\\\'\"", "exact ? \"'\" : \"'\""},
    {"an Escape in zenity taken for a failure", window,
     "  const char *const added[] = {zenity_escape_status, nullptr};",
     "  const char *const added[] = {nullptr};"},
    {"a dialog that aborts taken for a window shown", runner_header,
     "return (failure_signals & signal_bit(static_cast<int>(signal))) != 0;",
     "return false;"},
    {"a dialog ended from outside followed by another", runner_header,
     "return (failure_signals & signal_bit(static_cast<int>(signal))) != 0;",
     "return true;"},
    {"every status taken for an answer", runner_header,
     "return code >= 32 || (answers & (1U << code)) == 0;", "return false;"},
};

std::vector<std::string> words(const std::string &text) {
  std::istringstream stream(text);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) {
    result.push_back(word);
  }
  return result;
}

// The launcher's sources, those of src/ relative to the source tree;
// those the build wrote (the catalogs) by their own paths.
std::vector<std::string> launcher_sources() {
  const std::string tree = std::string(SOURCE_DIR) + "/";
  std::vector<std::string> sources;
  for (const std::string &path : words(MUTANT_SOURCES)) {
    sources.push_back(
        path.rfind(tree + "src/", 0) == 0 ? path.substr(tree.size()) : path);
  }
  return sources;
}

// What became of a mutant: killed by a suite, let through by both, or not
// tried, with why.
enum class Fate { killed, survived, stale, unbuilt };
struct Verdict {
  Fate fate = Fate::killed;
  std::string why;
};

// Builds the mutant in tree, a copy of the source tree's src/ that holds
// every source and header as it is, and runs both suites against it. The
// mutated file is put back once built.
Verdict judge(const Mutant &mutant, const std::string &tree) {
  const std::string unmutated =
      harness::read_file(std::string(SOURCE_DIR) + "/" + mutant.file);
  // The line must be in the source exactly once, or the mutant is stale.
  const size_t at = unmutated.find(mutant.from);
  if (at == std::string::npos) {
    return {Fate::stale, std::string("not in the source: ") + mutant.from};
  }
  if (unmutated.find(mutant.from, at + 1) != std::string::npos) {
    return {Fate::stale,
            std::string("more than once in the source: ") + mutant.from};
  }
  std::string mutated = unmutated;
  mutated.replace(at, strlen(mutant.from), mutant.to);
  const std::string mutated_path = tree + "/" + mutant.file;
  harness::write_file(AT_FDCWD, mutated_path, mutated, 0644);

  const std::string executable = tree + "/install.run";
  harness::Start build;
  build.program = MUTANT_COMPILER;
  build.argv = {MUTANT_COMPILER};
  for (const std::string &flag : words(MUTANT_FLAGS)) {
    build.argv.push_back(flag);
  }
  for (const std::string &source : launcher_sources()) {
    build.argv.push_back(source[0] == '/' ? source : tree + "/" + source);
  }
  build.argv.insert(build.argv.end(), {"-o", executable});
  build.env = {"PATH=/usr/bin:/bin"};
  const harness::Outcome built = harness::run(build);
  harness::write_file(AT_FDCWD, mutated_path, unmutated, 0644);
  if (built.exit_status != 0) {
    return {Fate::unbuilt, "does not build:\n" + built.err};
  }

  // Killed when either suite fails.
  for (const char *program : {PROCESS_SUITE, WINDOW_SUITE}) {
    harness::Start suite;
    suite.program = program;
    // Without the tests that run for seconds on end, by the count of
    // their starts, the window's own bound (a minute, or two on a live
    // display) or the real dialogs' windows:
    // no mutant here needs them.
    suite.argv = {program, "--gtest_brief=1",
                  "--gtest_filter=-*AWriterOfTheBundleNeverEndsTheLauncher"
                  "BySignal:*EndsAWindowNobodyAnswersAndShowsOneAtATime:"
                  "*AWindowOnALiveDisplayStaysUntilAnswered:"
                  "RealDialogs.*"};
    suite.env = {"LAUNCHER=" + executable, "PATH=/usr/bin:/bin"};
    if (harness::run(suite).exit_status != 0) {
      return {};
    }
  }
  return {Fate::survived, ""};
}

TEST(Mutants, AreAllKilledByTheSuites) {
  REQUIRE_MOUNT_RIGHTS(harness::could_mount(),
                       "the window suite, which every window mutant must "
                       "fail,");
  // The suites mostly wait on the programs they start, and hold however
  // many run at once: a few mutants are judged at a time, each in a copy
  // of the sources of its own.
  constexpr size_t count = sizeof mutants / sizeof mutants[0];
  std::vector<Verdict> verdicts(count);
  std::atomic<size_t> next{0};
  const auto worker = [&verdicts, &next] {
    const harness::Scratch scratch;
    const std::string tree = scratch.path();
    std::filesystem::copy(std::string(SOURCE_DIR) + "/src", tree + "/src",
                          std::filesystem::copy_options::recursive);
    for (size_t i = next++; i < count; i = next++) {
      verdicts[i] = judge(mutants[i], tree);
    }
  };
  std::vector<std::thread> workers;
  const size_t at_once =
      std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  for (size_t i = 0; i < at_once; ++i) {
    workers.emplace_back(worker);
  }
  for (std::thread &running : workers) {
    running.join();
  }

  std::string survivors;
  for (size_t i = 0; i < count; ++i) {
    const Verdict &verdict = verdicts[i];
    if (verdict.fate == Fate::survived) {
      survivors += std::string("\n  ") + mutants[i].name;
    } else if (verdict.fate != Fate::killed) {
      ADD_FAILURE() << mutants[i].name << ": " << verdict.why;
    }
  }
  EXPECT_TRUE(survivors.empty())
      << "mutants the suites let through:" << survivors;
}

} // namespace
