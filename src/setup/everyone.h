// An install for everyone on the computer needs root for its copy alone:
// every window stays with the person's own process, which starts a copy
// of the program as a helper through /usr/bin/pkexec, never a program
// found by PATH. The helper does the work and reports on its standard
// output, which pkexec passes through, one line a message:
//
//   progress DONE TOTAL   bytes copied so far and in all, in decimal
//   words TEXT            what the person is told at the end
//   english TEXT          the same in English, where the words are not
//   details TEXT          what the disc's maker is told, where anything
//   end STATUS            the helper's exit status, 0 3 4 or 5; the last
//
// TEXT is printable bytes; the person's process takes no other line.
//
// pkexec clears the environment, which would tell the helper the person's
// language: the person's process names it after the job instead, as
// --language=NAME, where it is not English.
#pragma once

namespace setup {

constexpr const char *pkexec_path = "/usr/bin/pkexec";
// The removal helper's argument where the files the product made go too.
constexpr const char *made_files_go = "--made-files-too";
// Names the person's language to the helper: a built-in catalog's name
// follows it ("de", "pt_BR").
constexpr const char *language_option = "--language=";

// Whether an administrator's rights can be asked for here.
bool can_ask_administrator();

enum class HelperEnd {
  reported,       // the helper ran and ended with its report
  not_authorised, // pkexec ran nothing: refused, dismissed or no agent
  stopped,        // the person or a signal stopped the copy
  broken          // the report was not in its form, or ended early
};

struct HelperOutcome {
  HelperEnd end;
  int status;          // the helper's, where it reported
  const char *words;   // likewise
  const char *english; // likewise: the words in English
  const char *details; // likewise, or nullptr
};

// Runs program (the program's own file) through pkexec as
// "program job [--language=NAME] argument" (argument may be nullptr),
// showing the copy's progress under progress_words, and reads its report.
HelperOutcome run_helper(const char *program, const char *job,
                         const char *argument, const char *progress_words);

// Whether the file at path is the program that runs, /proc/self/exe.
bool is_own_program(const char *path);

// Ends the helper's report with its exit status; the status.
int end_report(int status);

} // namespace setup
