#include "everyone.h"

#include "bounded.h"
#include "run.h"
#include "talk.h"

namespace setup {

using namespace platform;

namespace {

// pkexec's own statuses where it ran nothing: the authentication
// dismissed or not authorised, and no agent or a failed authentication.
constexpr int pkexec_dismissed = 126;
constexpr int pkexec_failed = 127;

// A line of the report at most: the longest words and details the
// program composes, with the key.
using ReportLine = Bounded<16384 + 32>;

struct Report {
  ReportLine words;
  ReportLine english;
  ReportLine details;
  bool has_english;
  bool has_details;
  bool ended;
  int status;
  bool progress_shown;
  bool stopped;
  bool broken;
  bool any_line;
};

bool is_printable(const char *text) {
  for (; *text != '\0'; ++text) {
    const auto byte = static_cast<unsigned char>(*text);
    if (byte < 0x20 || byte == 0x7f) {
      return false;
    }
  }
  return true;
}

// A decimal number of at most 19 digits at text, ending at end; the place
// after it.
const char *read_number(const char *text, char end,
                        unsigned long long &number) {
  number = 0;
  const char *at = text;
  for (; *at >= '0' && *at <= '9' && at - text < 19; ++at) {
    number = number * 10 + static_cast<unsigned>(*at - '0');
  }
  return at != text && *at == end ? at : nullptr;
}

// The text after key and a blank in line, or nullptr where line is not
// of that key.
const char *after_key(const char *line, const char *key) {
  const size_t length = strlen(key);
  return strncmp(line, key, length) == 0 && line[length] == ' '
             ? line + length + 1
             : nullptr;
}

// Takes one line of the report; false where it is not in its form.
bool take_line(Report &report, const char *line, const char *progress_words) {
  if (report.ended || !is_printable(line)) {
    return false;
  }
  const char *text = nullptr;
  if ((text = after_key(line, "progress")) != nullptr) {
    unsigned long long done = 0;
    unsigned long long total = 0;
    const char *rest = read_number(text, ' ', done);
    if (rest == nullptr || read_number(rest + 1, '\0', total) == nullptr ||
        done > total) {
      return false;
    }
    if (!report.progress_shown) {
      progress_begin(progress_words, total);
      report.progress_shown = true;
    }
    report.stopped = stop_requested() || !progress_update(done);
    return true;
  }
  if ((text = after_key(line, "words")) != nullptr) {
    clear(report.words);
    append(report.words, text);
    return true;
  }
  if ((text = after_key(line, "english")) != nullptr) {
    clear(report.english);
    append(report.english, text);
    report.has_english = true;
    return true;
  }
  if ((text = after_key(line, "details")) != nullptr) {
    clear(report.details);
    append(report.details, text);
    report.has_details = true;
    return true;
  }
  if ((text = after_key(line, "end")) != nullptr) {
    unsigned long long status = 0;
    if (read_number(text, '\0', status) == nullptr ||
        (status != status_done && status != status_declined &&
         status != status_failed && status != status_nobody_asked) ||
        report.words.length == 0) {
      return false;
    }
    report.status = static_cast<int>(status);
    report.ended = true;
    return true;
  }
  return false;
}

// Reads the report from fd until its end, the person stops the copy, or
// a line is not in its form.
void read_report(int fd, Report &report, const char *progress_words) {
  static ReportLine line;
  static char bytes[4096];
  clear(line);
  for (;;) {
    const ssize_t got = read(fd, bytes, sizeof bytes);
    if (got <= 0) {
      report.broken = report.broken || line.length > 0;
      return;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] != '\n') {
        append(line, bytes + i, 1);
        continue;
      }
      report.any_line = true;
      if (line.cut || !take_line(report, line.text, progress_words)) {
        report.broken = true;
        return;
      }
      if (report.stopped) {
        return;
      }
      clear(line);
    }
  }
}

} // namespace

bool can_ask_administrator() { return access(pkexec_path, X_OK) == 0; }

bool is_own_program(const char *path) {
  Stat own{};
  Stat given{};
  return stat("/proc/self/exe", &own) == 0 && stat(path, &given) == 0 &&
         own.st_dev == given.st_dev && own.st_ino == given.st_ino;
}

HelperOutcome run_helper(const char *program, const char *job,
                         const char *argument, const char *progress_words) {
  static Report report;
  report = Report{};
  HelperOutcome outcome = {HelperEnd::broken, status_failed, "", "", nullptr};
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    return outcome;
  }
  const char *argv[] = {pkexec_path, program, job, nullptr, nullptr, nullptr};
  size_t count = 3;
  const language::Catalog *spoken = language::spoken();
  static Bounded<64> language_argument;
  if (spoken != nullptr) {
    const char *const pieces[] = {language_option, spoken->name, nullptr};
    join(language_argument, pieces);
    argv[count++] = language_argument.text;
  }
  argv[count] = argument;
  // Nothing of the person's environment goes to the helper.
  static const char *const fixed[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                      nullptr};
  const pid_t child = start_with_output(argv, fixed, pipe[1]);
  close(pipe[1]);
  if (child > 0) {
    read_report(pipe[0], report, progress_words);
  }
  // A helper that reads no more of its own report stops its copy.
  close(pipe[0]);
  int status = 0;
  const bool waited = child > 0 && wait4(child, &status, 0) == child;
  if (report.progress_shown) {
    progress_end(report.ended && report.status == status_done);
  }
  const int code = (status & 0x7f) == 0 ? (status >> 8) & 0xff : -1;
  if (report.stopped) {
    outcome.end = HelperEnd::stopped;
  } else if (report.ended && !report.broken) {
    outcome = {HelperEnd::reported, report.status, report.words.text,
               report.has_english ? report.english.text : report.words.text,
               report.has_details ? report.details.text : nullptr};
  } else if (waited && !report.any_line &&
             (code == pkexec_dismissed || code == pkexec_failed)) {
    outcome.end = HelperEnd::not_authorised;
  }
  return outcome;
}

int end_report(int status) {
  Bounded<16> line{};
  append(line, "end ");
  append_number(line, static_cast<unsigned>(status));
  append(line, "\n");
  (void)write(STDOUT_FILENO, line.text, line.length);
  return status;
}

} // namespace setup
