// The removal, started from the installed menu entry's action as
// <install folder>/.ql_setup/ql_setup --remove: what the install's record
// names, after asking, and the files the product made itself only where
// the person agrees.

#include "../report/shown_line.h"
#include "copy.h"
#include "everyone.h"
#include "files.h"
#include "log.h"
#include "places.h"
#include "record.h"
#include "run.h"
#include "talk.h"
#include "words.h"

namespace setup {

using namespace platform;

namespace {

// The words for the person, and the same in English (talk.h).
Bounded<16384> words_text;
Bounded<16384> english_text;

bool find_install_folder(Path &found) {
  char own[PATH_MAX];
  const ssize_t length =
      readlinkat(AT_FDCWD, "/proc/self/exe", own, sizeof own - 1);
  if (length <= 0) {
    return false;
  }
  own[length] = '\0';
  // <install>/.ql_setup/ql_setup
  char *program = strrchr(own, '/');
  if (program == nullptr || strcmp(program, "/ql_setup") != 0) {
    return false;
  }
  *program = '\0';
  char *folder = strrchr(own, '/');
  if (folder == nullptr || strcmp(folder + 1, own_folder) != 0 ||
      folder == own) {
    return false;
  }
  *folder = '\0';
  clear(found);
  append(found, own);
  return !found.cut;
}

// Ends with status, after telling words (with english, as tell() takes
// it) and details, and logging the words in English, as the log's readers
// read every line of it.
int end_with(int status, Tone tone, const char *words_shown,
             const char *english = nullptr, const char *details = nullptr) {
  const char *const logged[] = {
      "ended: ", english != nullptr ? english : words_shown, nullptr};
  log_line(logged);
  tell(tone, words_shown, details, english);
  return status;
}

bool is_empty_folder(const char *path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno_value == ENOENT;
  }
  bool empty = true;
  (void)each_entry(fd, [&empty](const char *) {
    empty = false;
    return false;
  });
  close(fd);
  return empty;
}

// What becomes of the files the product made: the person is asked, or,
// for the helper, has answered already.
enum class MadeFiles { ask, remove, keep };

// The question about the files the product made in the install folder.
Answer ask_about_made_files(const Path &install_folder, const Record &record) {
  static report::Line folder_shown;
  report::begin(folder_shown);
  report::add_shown(folder_shown, install_folder.text);
  const char *const values[] = {record.name.text, report::text_of(folder_shown),
                                nullptr};
  return ask(say(words_text, words::leftovers, values), words::remove_label,
             words::keep_label, false,
             say(english_text, words::leftovers, values, true));
}

// Removes the recorded files, the menu entry, the icon and the setup
// program's own folder, then what the product made as made says; true
// where nothing is left that should go.
bool remove_files(const Path &install_folder, Record &record, MadeFiles made) {
  log_text("removing the installed files");
  const int folder = open(install_folder.text,
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool removed = folder >= 0 && remove_recorded(folder, record);
  if (folder >= 0) {
    close(folder);
  }
  // The menu entry first, so that no menu offers what is going.
  removed = (unlinkat(AT_FDCWD, record.entry.text, 0) == 0 ||
             errno_value == ENOENT) &&
            removed;
  if (record.icon.length > 0) {
    removed = (unlinkat(AT_FDCWD, record.icon.text, 0) == 0 ||
               errno_value == ENOENT) &&
              removed;
  }
  static Path own;
  const char *const own_pieces[] = {install_folder.text, "/", own_folder,
                                    nullptr};
  join(own, own_pieces);
  if (!own.cut) {
    removed = remove_tree(own.text) && removed;
  }
  if (!is_empty_folder(install_folder.text)) {
    if (made == MadeFiles::remove ||
        (made == MadeFiles::ask &&
         ask_about_made_files(install_folder, record) == Answer::yes)) {
      log_text("removing the files the product made");
      removed = remove_tree(install_folder.text) && removed;
    }
  } else {
    removed =
        unlinkat(AT_FDCWD, install_folder.text, AT_REMOVEDIR) == 0 && removed;
  }
  return removed;
}

Path install_folder;
Record record;
Places places;

// The install this copy of the setup program lies in, and its record;
// false where there is none.
bool find_install() {
  static Path record_path;
  if (!find_install_folder(install_folder)) {
    return false;
  }
  const char *const record_pieces[] = {install_folder.text, "/", own_folder,
                                       "/record", nullptr};
  join(record_path, record_pieces);
  return !record_path.cut && read_record(record_path.text, record);
}

void log_start() {
  const char *const started[] = {"remove ", record.id.text, " ",
                                 record.version.text, nullptr};
  log_line(started);
}

// Removes the install and tells how it went; the status.
int remove_and_tell(bool placed, MadeFiles made) {
  bool removed = remove_files(install_folder, record, made);
  if (placed) {
    refresh_caches(places, record.icon.length > 0);
  }
  static report::Line left_in;
  report::begin(left_in);
  report::add_shown(left_in, install_folder.text);
  const char *const done[] = {record.name.text, report::text_of(left_in),
                              nullptr};
  const char *said = removed ? words::removed : words::not_removed;
  return end_with(removed ? status_done : status_failed,
                  removed ? Tone::information : Tone::failure,
                  say(words_text, said, done),
                  say(english_text, said, done, true));
}

// Asks whether to remove the product: 0 for yes, or the status an answer
// other than yes ends with.
int ask_to_remove() {
  const char *const product[] = {record.name.text, record.version.text,
                                 nullptr};
  const Answer answer =
      ask(say(words_text, words::remove_question, product), words::remove_label,
          words::cancel_label, false,
          say(english_text, words::remove_question, product, true));
  if (answer == Answer::yes) {
    return 0;
  }
  return answer == Answer::no ? end_with(status_declined, Tone::information,
                                         words::nothing_removed)
                              : end_with(status_nobody_asked, Tone::failure,
                                         words::nobody_asked);
}

// The removal of an install for everyone by the helper, which pkexec runs
// with root's rights; the person's own log says how it went.
int remove_through_administrator() {
  Places mine{};
  if (find_places(record.id.text, "", "", 0, mine)) {
    open_log(mine.state.text, mine.log.text);
  }
  log_start();
  const int asked = ask_to_remove();
  if (asked != 0) {
    return asked;
  }
  if (!can_ask_administrator()) {
    return end_with(status_failed, Tone::failure,
                    words::no_administrator_removal);
  }
  // The helper asks nobody: the person answers here, before it starts.
  const bool remove_made =
      holds_made_files(install_folder.text, record) &&
      ask_about_made_files(install_folder, record) == Answer::yes;
  static Path own;
  const char *const own_pieces[] = {install_folder.text, "/", own_folder,
                                    "/ql_setup", nullptr};
  join(own, own_pieces);
  log_text("removing for everyone by way of /usr/bin/pkexec");
  const HelperOutcome outcome = run_helper(
      own.text, "--helper-remove", remove_made ? made_files_go : nullptr, "");
  if (outcome.end == HelperEnd::reported) {
    return end_with(outcome.status,
                    outcome.status == status_done ? Tone::information
                                                  : Tone::failure,
                    outcome.words, outcome.english, outcome.details);
  }
  return end_with(status_failed, Tone::failure,
                  outcome.end == HelperEnd::not_authorised
                      ? words::not_authorised_removal
                      : words::removal_unreported);
}

} // namespace

int helper_remove(bool remove_made) {
  begin_helper_talk(words::setup_title);
  umask(022);
  if (!find_install() ||
      !is_everyone_install(install_folder.text, record.id.text)) {
    return end_with(status_failed, Tone::failure, words::no_record);
  }
  const bool placed =
      places_of_install(install_folder.text, record.id.text, places);
  if (placed) {
    open_log(places.state.text, places.log.text);
  }
  log_start();
  return remove_and_tell(placed,
                         remove_made ? MadeFiles::remove : MadeFiles::keep);
}

int remove_installed() {
  begin_talk(words::setup_title);
  if (!find_install()) {
    return end_with(status_failed, Tone::failure, words::no_record);
  }
  const bool everyone =
      is_everyone_install(install_folder.text, record.id.text);
  begin_talk(record.name.text);
  if (everyone && geteuid() != 0) {
    return remove_through_administrator();
  }
  if (everyone) {
    umask(022);
  }
  const bool placed =
      places_of_install(install_folder.text, record.id.text, places);
  if (placed) {
    open_log(places.state.text, places.log.text);
  }
  log_start();

  const int asked = ask_to_remove();
  if (asked != 0) {
    return asked;
  }
  return remove_and_tell(placed, MadeFiles::ask);
}

} // namespace setup
