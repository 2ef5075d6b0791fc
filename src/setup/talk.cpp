#include "talk.h"

#include "../dialog/dialog.h"
#include "../dialog/text_form.h"
#include "../report/shown_line.h"
#include "bounded.h"
#include "files.h"
#include "words.h"

namespace setup {

using namespace platform;
using dialog::Form;
using dialog::Markup;
using dialog::Program;
using dialog::Text;

namespace {

constexpr int no_hang = 1; // WNOHANG

struct {
  Audience audience;
  bool answer_yes;
  bool x11;
  const char *title;
  const char *english_title; // for a program that cannot show title
  SignalSet caller_mask;
} talk;

// zenity tells "no" from a failure to show its window only by a status of
// its own for Cancel and Escape.
constexpr const char *zenity_statuses[] = {"ZENITY_CANCEL=3", "ZENITY_ESC=3",
                                           nullptr};
constexpr int zenity_cancelled = 3;
// xmessage's buttons end it with these.
constexpr int xmessage_yes = 10;
constexpr int xmessage_no = 11;

// The texts' forms, as the failure window gives them: zenity's and
// xmessage's lines broken to fit, kdialog's as rich text.
constexpr Form zenity_form = {Markup::plain, 60, true, false};
constexpr Form kdialog_form = {Markup::rich_text, 60, false, false};
constexpr Form xmessage_form = {Markup::plain, 72, true, true};

bool write_out(int fd, const char *text) {
  return write_all(fd, text, strlen(text));
}

// One line of the helper's report: the key, a blank and the text, each
// control byte of the text a blank, so that a line stays one line.
bool write_helper_line(const char *key, const char *text) {
  static Bounded<16384 + 32> line;
  clear(line);
  append(line, key);
  append(line, " ");
  const size_t start = line.length;
  append(line, text);
  for (size_t i = start; i < line.length; ++i) {
    const auto byte = static_cast<unsigned char>(line.text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      line.text[i] = ' ';
    }
  }
  append(line, "\n");
  return !line.cut && write_out(STDOUT_FILENO, line.text);
}

// In the child: the caller's signals back, the root as working directory
// (so that the medium can be ejected while a window is up), standard
// input from input, output to nowhere, nothing else of the program's open.
void prepare_child(int input) {
  const SignalAction default_action = {{0, 0, 0, 0}};
  (void)sigaction(pipe_signal, &default_action, nullptr);
  (void)sigprocmask(set_signal_mask, &talk.caller_mask, nullptr);
  const int null = open("/dev/null", O_RDWR);
  if (chdir("/") != 0 || null < 0 || dup2(input >= 0 ? input : null, 0) < 0 ||
      dup2(null, 1) < 0 || dup2(null, 2) < 0) {
    platform::exit(127);
  }
  dialog::close_inherited_descriptors();
}

pid_t start_program(const char *const *argv, char *const *environment,
                    int input) {
  const pid_t child = fork();
  if (child == 0) {
    prepare_child(input);
    execve(argv[0], const_cast<char *const *>(argv), environment);
    platform::exit(127);
  }
  return child;
}

// The wait status of the program, or -1 where it could not be waited for.
int finish_program(pid_t child) {
  int status = 0;
  return child > 0 && wait4(child, &status, 0) == child ? status : -1;
}

char **environment_for(Program program) {
  static char **plain = nullptr;
  static char **zenity = nullptr;
  static const char *const nothing[] = {nullptr};
  char **&kept = program == Program::zenity ? zenity : plain;
  if (kept == nullptr) {
    kept = dialog::dialog_environment(
        program == Program::zenity ? zenity_statuses : nothing);
  }
  return kept;
}

bool can_show(const dialog::Dialog &candidate) {
  return candidate.program != Program::xmessage || talk.x11;
}

// Builds the dialog program's arguments after argv[0] for what is to be
// shown; false where the program cannot show it.
using Build = bool (*)(Program program, const char **argv, const void *what);
// The statuses the program ends with once its window was answered.
using Answers = unsigned (*)(Program program);

struct Question {
  const char *title;
  const char *words;
  const char *yes_label;
  const char *no_label;
  bool no_by_default;
  const Question *in_english; // for a program that cannot show these
};

// xmessage's toolkit takes an argument that starts with '-' for one of its
// options wherever it stands, and a product's name from the medium may
// begin a text: a blank before it keeps it the text.
const char *option_guard(const char *words) {
  return words[0] == '-' ? " " : "";
}

bool build_question(Program program, const char **argv, const void *what) {
  const auto &asked = *static_cast<const Question *>(what);
  const char *const texts[] = {asked.title, asked.words, asked.yes_label,
                               asked.no_label, nullptr};
  const Question &question =
      dialog::shows_all(program, texts) ? asked : *asked.in_english;
  static Text formed;
  static Bounded<128> yes;
  static Bounded<128> no;
  static Bounded<300> buttons;
  const char *const ok_label[] = {"--ok-label=", question.yes_label, nullptr};
  const char *const cancel_label[] = {"--cancel-label=", question.no_label,
                                      nullptr};
  const char *const button_list[] = {question.yes_label, ":10,",
                                     question.no_label, ":11", nullptr};
  size_t count = 1;
  const auto add = [&argv, &count](const char *argument) {
    argv[count++] = argument;
  };
  switch (program) {
  case Program::zenity:
    join(yes, ok_label);
    join(no, cancel_label);
    add("--question");
    if (question.no_by_default) {
      add("--default-cancel");
    }
    add("--no-markup");
    add("--title");
    add(question.title);
    add(yes.text);
    add(no.text);
    add(dialog::program_text(formed, "--text=", question.words, zenity_form));
    return true;
  case Program::kdialog:
    // Its Yes is its default button, whatever its label: a question whose
    // default is no has its buttons the other way round there (is_yes).
    add("--title");
    add(question.title);
    add("--yes-label");
    add(question.no_by_default ? question.no_label : question.yes_label);
    add("--no-label");
    add(question.no_by_default ? question.yes_label : question.no_label);
    add("--yesno");
    add(dialog::program_text(formed, "<qt>", question.words, kdialog_form,
                             "</qt>"));
    return true;
  case Program::xmessage:
    join(buttons, button_list);
    add("-title");
    add(question.title);
    add("-center");
    add("-buttons");
    add(buttons.text);
    add("-default");
    add(question.no_by_default ? question.no_label : question.yes_label);
    add(dialog::program_text(formed, option_guard(question.words),
                             question.words, xmessage_form));
    return true;
  case Program::notify_send:
    return false; // a notification cannot be answered
  }
  return false;
}

unsigned question_answers(Program program) {
  switch (program) {
  case Program::zenity:
    return 1U << 0 | 1U << zenity_cancelled;
  case Program::kdialog:
    return 1U << 0 | 1U << 1 | 1U << 2;
  case Program::xmessage:
    return 1U << xmessage_yes | 1U << xmessage_no;
  case Program::notify_send:
    return 0;
  }
  return 0;
}

// Whether the window's status is the answer yes: for kdialog's question
// whose default is no, its No button, which then bears the yes label.
bool is_yes(Program program, int status, bool no_by_default) {
  switch (program) {
  case Program::xmessage:
    return status == xmessage_yes;
  case Program::kdialog:
    return status == (no_by_default ? 1 : 0);
  case Program::zenity:
  case Program::notify_send:
    break;
  }
  return status == 0;
}

// The answer typed on the terminal: yes for "y" or "yes", in any case.
Answer typed_answer(const char *prompt) {
  write_out(STDOUT_FILENO, prompt);
  char line[64];
  size_t length = 0;
  for (;;) {
    char byte = 0;
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got <= 0) {
      write_out(STDOUT_FILENO, "\n");
      return Answer::nobody;
    }
    if (byte == '\n') {
      break;
    }
    if (length < sizeof line - 1) {
      line[length++] = byte;
    }
  }
  line[length] = '\0';
  return strncasecmp(line, "y", 2) == 0 || strncasecmp(line, "yes", 4) == 0
             ? Answer::yes
             : Answer::no;
}

Answer terminal_question(const char *words, const char *yes_label) {
  static Bounded<512> prompt;
  write_out(STDOUT_FILENO, words);
  const char *const pieces[] = {"\n", yes_label, "? [y/N] ", nullptr};
  join(prompt, pieces);
  return typed_answer(prompt.text);
}

// Which program showed the last answer.
Program answering_program;

// The exit status of the first dialog program that showed its window and
// was answered; -1 where none could.
int answering(Build build, Answers answers, const void *what) {
  for (const dialog::Dialog &candidate : dialog::dialogs) {
    const char *argv[16] = {candidate.path};
    if (!can_show(candidate) || !build(candidate.program, argv, what)) {
      continue;
    }
    const int status = finish_program(
        start_program(argv, environment_for(candidate.program), -1));
    if (status >= 0 &&
        !dialog::failed_unseen(answers(candidate.program), status)) {
      answering_program = candidate.program;
      return (status >> 8) & 0xff;
    }
  }
  return -1;
}

// The person's answer to words: as QL_SETUP_ANSWER gives it, typed on
// the terminal (as yes_label or not), or in the first window a dialog
// program shows with build and answers. The helper, started for the
// person, asks nobody: the person's own process does.
Answer answer_of(const char *words, Build build, Answers answers,
                 const void *what, const char *yes_label, bool no_by_default) {
  switch (talk.audience) {
  case Audience::unattended:
    write_out(STDOUT_FILENO, words);
    write_out(STDOUT_FILENO, "\n");
    write_out(STDOUT_FILENO,
              language::translated(talk.answer_yes ? words::answered_yes
                                                   : words::answered_no));
    write_out(STDOUT_FILENO, "\n");
    return talk.answer_yes ? Answer::yes : Answer::no;
  case Audience::terminal:
    return terminal_question(words, yes_label);
  case Audience::desktop: {
    const int status = answering(build, answers, what);
    return status < 0                                         ? Answer::nobody
           : is_yes(answering_program, status, no_by_default) ? Answer::yes
                                                              : Answer::no;
  }
  case Audience::helper:
    return Answer::no;
  case Audience::nobody:
    break;
  }
  return Answer::nobody;
}

} // namespace

void keep_caller_signals(const SignalSet &mask) { talk.caller_mask = mask; }

void begin_talk(const char *title) {
  talk.title = language::translated(title);
  talk.english_title = title;
  talk.x11 = dialog::is_set("DISPLAY");
  const char *answer = getenv("QL_SETUP_ANSWER");
  if (answer != nullptr &&
      (strcmp(answer, "yes") == 0 || strcmp(answer, "no") == 0)) {
    talk.audience = Audience::unattended;
    talk.answer_yes = answer[0] == 'y';
  } else if (isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0) {
    talk.audience = Audience::terminal;
  } else if (talk.x11 || dialog::is_set("WAYLAND_DISPLAY")) {
    talk.audience = Audience::desktop;
  } else {
    talk.audience = Audience::nobody;
  }
}

Audience audience() { return talk.audience; }

void begin_helper_talk(const char *title) {
  talk.title = language::translated(title);
  talk.english_title = title;
  talk.audience = Audience::helper;
}

Answer ask(const char *words, const char *yes_label, const char *no_label,
           bool no_by_default, const char *english) {
  const char *english_words = english != nullptr ? english : words;
  const Question in_english = {talk.english_title, english_words, yes_label,
                               no_label,           no_by_default, nullptr};
  const Question question = {talk.title,
                             language::translated(words),
                             language::translated(yes_label),
                             language::translated(no_label),
                             no_by_default,
                             &in_english};
  return answer_of(question.words, build_question, question_answers, &question,
                   question.yes_label, no_by_default);
}

namespace {

struct Licence {
  const char *path;
  const char *title;
  const char *words;
  const char *accept_label;
  const char *decline_label;
  const Licence *in_english; // for a program that cannot show these
};

bool build_licence(Program program, const char **argv, const void *what) {
  const auto &asked = *static_cast<const Licence *>(what);
  const char *const texts[] = {asked.title, asked.words, asked.accept_label,
                               asked.decline_label, nullptr};
  const Licence &licence =
      dialog::shows_all(program, texts) ? asked : *asked.in_english;
  static Bounded<PATH_MAX + 16> file;
  static Bounded<1024> checkbox;
  static Bounded<1024> choices;
  const char *decline = licence.decline_label;
  const char *const buttons[] = {licence.accept_label, ":10,", decline, ":11",
                                 nullptr};
  join(choices, buttons);
  size_t count = 1;
  const auto add = [&argv, &count](const char *argument) {
    argv[count++] = argument;
  };
  switch (program) {
  case Program::zenity: {
    const char *const pieces[] = {"--filename=", licence.path, nullptr};
    const char *const label[] = {"--checkbox=", licence.words, nullptr};
    join(file, pieces);
    join(checkbox, label);
    add("--text-info");
    add("--title");
    add(licence.title);
    add(file.text);
    add(checkbox.text);
    add("--width=640");
    add("--height=480");
    return !file.cut && !checkbox.cut;
  }
  case Program::xmessage:
    add("-title");
    add(licence.title);
    add("-center");
    add("-buttons");
    add(choices.text);
    add("-default");
    add(decline);
    add("-file");
    add(licence.path);
    return true;
  case Program::kdialog:     // shows a file, but has no window to accept it
  case Program::notify_send: // in, so the terminal or nobody is asked
    return false;
  }
  return false;
}

unsigned licence_answers(Program program) {
  return program == Program::zenity ? 1U << 0 | 1U << zenity_cancelled
                                    : 1U << xmessage_yes | 1U << xmessage_no;
}

// The licence on the terminal, its bytes from the medium shown escaped but
// for its line breaks and tabs.
void show_licence_text(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  static char bytes[4096];
  static report::Line shown;
  for (;;) {
    const ssize_t got = read(fd, bytes, sizeof bytes);
    if (got <= 0) {
      break;
    }
    size_t start = 0;
    for (size_t i = 0; i <= static_cast<size_t>(got); ++i) {
      if (i < static_cast<size_t>(got) && bytes[i] != '\n' &&
          bytes[i] != '\t') {
        continue;
      }
      report::begin(shown);
      report::add_shown(shown, bytes + start, i - start);
      write_out(STDOUT_FILENO, report::text_of(shown));
      if (i < static_cast<size_t>(got)) {
        const char kept[2] = {bytes[i], '\0'};
        write_out(STDOUT_FILENO, kept);
      }
      start = i + 1;
    }
  }
  close(fd);
  write_out(STDOUT_FILENO, "\n");
}

} // namespace

Answer ask_licence(const char *path, const char *words) {
  if (talk.audience == Audience::terminal) {
    show_licence_text(path);
  }
  const Licence in_english = {path,
                              talk.english_title,
                              words,
                              words::accept_label,
                              words::decline_label,
                              nullptr};
  const Licence licence = {path,
                           talk.title,
                           language::translated(words),
                           language::translated(words::accept_label),
                           language::translated(words::decline_label),
                           &in_english};
  return answer_of(licence.words, build_licence, licence_answers, &licence,
                   licence.accept_label, false);
}

namespace {

struct Message {
  Tone tone;
  const char *title;
  const char *words;
  const char *details_heading;
  const char *details;
  const Message *in_english; // for a program that cannot show these
};

// The words, then the details set apart below them.
const char *whole_text(const Message &message) {
  static Text whole;
  dialog::clear(whole);
  dialog::append_text(whole, message.words);
  if (message.details != nullptr) {
    dialog::append_text(whole, "\n\n");
    dialog::append_text(whole, message.details_heading);
    dialog::append_text(whole, "\n");
    dialog::append_text(whole, message.details);
  }
  return dialog::finish(whole);
}

// A notification's body is markup to many notification services: the
// product's name from the medium is given with its '&', '<' and '>' as
// entities, so that it shows as it is.
const char *notification_body(const char *words) {
  static Text body;
  dialog::clear(body);
  for (const char *at = words; *at != '\0'; ++at) {
    const char *entity = *at == '&'   ? "&amp;"
                         : *at == '<' ? "&lt;"
                         : *at == '>' ? "&gt;"
                                      : nullptr;
    if (entity != nullptr) {
      dialog::append_text(body, entity);
    } else {
      dialog::append_raw(body, at, 1);
    }
  }
  return dialog::finish(body);
}

bool build_message(Program program, const char **argv, const void *what) {
  const auto &told = *static_cast<const Message *>(what);
  const char *const texts[] = {told.title, told.words, told.details_heading,
                               nullptr};
  const Message &message =
      dialog::shows_all(program, texts) ? told : *told.in_english;
  const bool failure = message.tone == Tone::failure;
  static Text formed;
  static Text details;
  size_t count = 1;
  const auto add = [&argv, &count](const char *argument) {
    argv[count++] = argument;
  };
  switch (program) {
  case Program::zenity:
    add(failure ? "--error" : "--info");
    add("--no-markup");
    add("--title");
    add(message.title);
    add(dialog::program_text(formed, "--text=", whole_text(message),
                             zenity_form));
    return true;
  case Program::kdialog:
    add("--title");
    add(message.title);
    if (message.details != nullptr) {
      add(failure ? "--detailederror" : "--msgbox");
    } else {
      add(failure ? "--error" : "--msgbox");
    }
    if (failure && message.details != nullptr) {
      add(dialog::program_text(formed, "<qt>", message.words, kdialog_form,
                               "</qt>"));
      add(dialog::program_text(details,
                               "<qt><p style=\"white-space:pre-wrap\">",
                               message.details, kdialog_form, "</p></qt>"));
    } else {
      add(dialog::program_text(formed, "<qt>", whole_text(message),
                               kdialog_form, "</qt>"));
    }
    return true;
  case Program::xmessage:
    add("-title");
    add(message.title);
    add("-center");
    add("-buttons");
    add("OK:0");
    add("-default");
    add("OK");
    add(dialog::program_text(formed, option_guard(message.words),
                             whole_text(message), xmessage_form));
    return true;
  case Program::notify_send:
    add(failure ? "--urgency=critical" : "--urgency=normal");
    add("--app-name=ql_setup");
    add("--");
    add(message.title);
    add(notification_body(message.words));
    return true;
  }
  return false;
}

unsigned message_answers(Program program) {
  for (const dialog::Dialog &candidate : dialog::dialogs) {
    // cppcheck-suppress useStlAlgorithm
    if (candidate.program == program) {
      return candidate.answers;
    }
  }
  return 0;
}

} // namespace

void tell(Tone tone, const char *words, const char *details,
          const char *english) {
  const char *english_words = english != nullptr ? english : words;
  const Message in_english = {tone,          talk.english_title,
                              english_words, words::details_heading,
                              details,       nullptr};
  words = language::translated(words);
  const char *heading = language::translated(words::details_heading);
  const Message message = {tone,    talk.title, words,
                           heading, details,    &in_english};
  switch (talk.audience) {
  case Audience::unattended:
  case Audience::terminal:
  case Audience::nobody:
    write_out(STDOUT_FILENO, whole_text(message));
    write_out(STDOUT_FILENO, "\n");
    return;
  case Audience::desktop:
    (void)answering(build_message, message_answers, &message);
    return;
  case Audience::helper:
    (void)write_helper_line("words", words);
    if (strcmp(in_english.words, words) != 0) {
      (void)write_helper_line("english", in_english.words);
    }
    if (details != nullptr) {
      (void)write_helper_line("details", details);
    }
    return;
  }
}

namespace {

// How often the progress moves at most: twice a second and more, never so
// often that its own writes cost the copy.
constexpr long progress_step_nanoseconds = 200L * 1000 * 1000;

struct {
  unsigned long long total;
  unsigned long long shown_done;
  long started;    // nanoseconds, on the monotonic clock
  long last_shown; // likewise
  unsigned last_percent;
  pid_t window;     // zenity's progress window, or 0
  int window_input; // the pipe it reads its percentages from
  bool bar;         // a bar on the terminal
  bool unread;      // the helper's report is read no more
} progress;

long now() {
  Timespec time{};
  (void)clock_gettime(CLOCK_MONOTONIC, &time);
  return time.tv_sec * 1000L * 1000 * 1000 + time.tv_nsec;
}

unsigned percent_of(unsigned long long done) {
  return progress.total == 0
             ? 100
             : static_cast<unsigned>(done * 100 / progress.total);
}

void start_progress_window(const char *words) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    return;
  }
  static Text formed;
  const char *const argv[] = {
      "/usr/bin/zenity",
      "--progress",
      "--no-markup",
      "--title",
      talk.title,
      dialog::program_text(formed, "--text=", words, zenity_form),
      "--percentage=0",
      "--auto-close",
      nullptr};
  progress.window =
      start_program(argv, environment_for(Program::zenity), pipe[0]);
  close(pipe[0]);
  progress.window_input = pipe[1];
  if (progress.window <= 0) {
    close(pipe[1]);
    progress.window = 0;
  }
}

// Whether the window was closed by its Cancel; a window that never showed
// is given up, and the copy goes on without one.
bool window_cancelled() {
  int status = 0;
  if (progress.window == 0 || wait4(progress.window, &status, no_hang) <= 0) {
    return false;
  }
  progress.window = 0;
  close(progress.window_input);
  const unsigned code = (static_cast<unsigned>(status) >> 8) & 0xffU;
  return (status & 0x7f) == 0 && code == zenity_cancelled;
}

// "3.1 MB of 12.5 MB", in the person's language.
const char *amounts_words(unsigned long long done) {
  char done_text[32];
  char total_text[32];
  static Bounded<128> shown;
  const char *const values[] = {size_words(done, done_text),
                                size_words(progress.total, total_text),
                                nullptr};
  return say(shown, words::amounts, values);
}

void draw_bar(unsigned long long done, long elapsed) {
  static Bounded<256> line;
  clear(line);
  const unsigned percent = percent_of(done);
  append(line, "\r");
  append(line, percent < 100 ? percent < 10 ? "  " : " " : "");
  append_number(line, percent);
  append(line, "% [");
  constexpr unsigned bar_width = 24;
  for (unsigned i = 0; i < bar_width; ++i) {
    append(line, i < percent * bar_width / 100 ? "#" : ".");
  }
  append(line, "] ");
  append(line, amounts_words(done));
  if (done > 0 && done < progress.total) {
    const auto left = static_cast<unsigned long long>(elapsed) / 1000000000ULL *
                      (progress.total - done) / done;
    Bounded<24> seconds{};
    append_number(seconds, left);
    static Bounded<64> left_words;
    const char *const values[] = {seconds.text, nullptr};
    append(line, ", ");
    append(line, say(left_words, words::seconds_left, values));
  }
  append(line, "   "); // over what a longer line left
  write_out(STDOUT_FILENO, line.text);
}

void write_plain_line(unsigned long long done) {
  static Bounded<256> line;
  clear(line);
  Bounded<24> percent{};
  append_number(percent, percent_of(done));
  append(percent, "%");
  static Bounded<256> copied;
  const char *const values[] = {percent.text, amounts_words(done), nullptr};
  append(line, say(copied, words::copied, values));
  append(line, "\n");
  write_out(STDOUT_FILENO, line.text);
}

void show_progress(unsigned long long done) {
  const unsigned percent = percent_of(done);
  if (talk.audience == Audience::helper) {
    Bounded<64> amounts{};
    append_number(amounts, done);
    append(amounts, " ");
    append_number(amounts, progress.total);
    progress.unread = !write_helper_line("progress", amounts.text);
    progress.shown_done = done;
    return;
  }
  if (progress.window != 0) {
    static Bounded<32> line;
    clear(line);
    append_number(line, percent);
    append(line, "\n");
    write_out(progress.window_input, line.text);
  }
  if (progress.bar) {
    draw_bar(done, now() - progress.started);
  } else if (talk.audience != Audience::desktop &&
             percent != progress.last_percent) {
    write_plain_line(done);
  }
  progress.last_percent = percent;
  progress.shown_done = done;
}

} // namespace

void progress_begin(const char *words, unsigned long long total) {
  words = language::translated(words);
  progress.total = total;
  progress.started = now();
  progress.last_shown = progress.started;
  progress.last_percent = ~0U;
  progress.window = 0;
  progress.bar =
      talk.audience == Audience::terminal && isatty(STDOUT_FILENO) != 0;
  progress.unread = false;
  if (talk.audience == Audience::desktop) {
    start_progress_window(words);
  } else if (talk.audience != Audience::helper) {
    write_out(STDOUT_FILENO, words);
    write_out(STDOUT_FILENO, "\n");
  }
  show_progress(0);
}

bool progress_update(unsigned long long done) {
  if (window_cancelled()) {
    return false;
  }
  const long time = now();
  if (time - progress.last_shown >= progress_step_nanoseconds) {
    progress.last_shown = time;
    show_progress(done);
  }
  // The person's process stops the helper's copy by no longer reading.
  return !progress.unread;
}

void progress_end(bool completed) {
  if (completed) {
    show_progress(progress.total);
  }
  if (progress.bar) {
    write_out(STDOUT_FILENO, "\n");
  }
  if (progress.window != 0) {
    close(progress.window_input);
    if (!completed) {
      (void)kill(progress.window, terminate_signal);
    }
    (void)finish_program(progress.window);
    progress.window = 0;
  }
}

pid_t start_with_output(const char *const *argv, const char *const *environment,
                        int output) {
  const pid_t child = fork();
  if (child == 0) {
    const SignalAction default_action = {{0, 0, 0, 0}};
    (void)sigaction(pipe_signal, &default_action, nullptr);
    (void)sigprocmask(set_signal_mask, &talk.caller_mask, nullptr);
    if (chdir("/") != 0 || dup2(output, 1) < 0) {
      platform::exit(127);
    }
    dialog::close_inherited_descriptors();
    execve(argv[0], const_cast<char *const *>(argv),
           const_cast<char *const *>(environment));
    platform::exit(127);
  }
  return child;
}

int run_program(const char *const *argv) {
  static const char *const nothing[] = {nullptr};
  // Nothing of the person's environment reaches what the helper starts.
  static const char *const fixed[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                      nullptr};
  static char **environment = talk.audience == Audience::helper
                                  ? const_cast<char **>(fixed)
                                  : dialog::dialog_environment(nothing);
  const int status = finish_program(start_program(argv, environment, -1));
  return status < 0 || (status & 0x7f) != 0 ? -1 : (status >> 8) & 0xff;
}

const char *size_words(unsigned long long bytes, char (&text)[32],
                       bool in_english) {
  static const char *const units[] = {
      words::bytes_unit,     words::kilobytes_unit, words::megabytes_unit,
      words::gigabytes_unit, words::terabytes_unit, words::petabytes_unit};
  const auto said = [in_english](const char *english) {
    return in_english ? english : language::translated(english);
  };
  size_t unit = 0;
  unsigned long long whole = bytes;
  unsigned long long tenths = 0;
  while (whole >= 1000 && unit + 1 < sizeof units / sizeof units[0]) {
    tenths = whole % 1000 / 100;
    whole /= 1000;
    ++unit;
  }
  Bounded<32> shown{};
  append_number(shown, whole);
  // One decimal below ten, so that 1.2 GB is not read as 1 GB.
  if (unit > 0 && whole < 10) {
    append(shown, said(words::decimal_separator));
    append_number(shown, tenths);
  }
  append(shown, " ");
  append(shown, said(units[unit]));
  memcpy(text, shown.text, shown.length + 1);
  return text;
}

} // namespace setup
