// The install: the bundle's desktop entry read as the configuration, the
// disc's list matched with the payload, one question, the free space, the
// one read of the disc into a folder beside the install folder, and, once
// all of it is there and checked, that folder put in the install's place
// with the menu entry and the icon beside it.

#include "../entry/desktop_entry.h"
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

// The bundle's desktop entry, beside the setup program in .Setup.
constexpr const char *entry_file_name = "/.Setup/Ostrel_Quenlow_Setup.desktop";
constexpr const char *manifest_name = "/.Setup/manifest";
// Where an earlier install's files that a replacement could not carry over
// are kept, inside the new install.
constexpr const char *kept_folder = "kept-from-earlier-install";

// Room the install needs beyond the files' own bytes: a block for each
// item and its last one, and a margin of 1 MiB and a hundredth, so that
// the install never leaves the disk full.
constexpr unsigned long long block_bytes = 4096;
constexpr unsigned long long margin_bytes = 1ULL << 20;

struct Install {
  Path bundle;
  Path payload;
  Path manifest;
  Path licence;
  Path own_program; // the installed copy of the setup program
  Places places;
  entry::Entry entry;
  entry::Setup setup;
  report::Line name; // the product's name as shown, in the person's language
  Payload payload_files;
  Record earlier;
  bool has_earlier;
  unsigned icon_size;
  Modes modes;
};

Install job;

// Text for the person, built from the program's words and shown names,
// and the same in English for a window that cannot show their language.
Bounded<16384> words_text;
Bounded<16384> english_text;
// Whether a text is made in English: the person's, then the English one.
constexpr bool both_languages[] = {false, true};
Bounded<16384> details_text;

const char *compose(Bounded<16384> &text, const char *const *pieces) {
  join(text, pieces);
  return text.text;
}

// A name from outside as shown, in one of a few lines used in turn, so
// that one text can hold several.
const char *shown(const char *outside) {
  static report::Line lines[4];
  static size_t next = 0;
  report::Line &line = lines[next++ % 4];
  report::begin(line);
  report::add_shown(line, outside);
  return report::text_of(line);
}

// Ends with status, after telling words (with english, as tell() takes
// it) and details, and logging them in English, as the log's readers
// read every line of it.
int end_with(int status, Tone tone, const char *words_shown,
             const char *details, const char *english = nullptr) {
  const char *const logged[] = {status == status_done ? "done: " : "ended: ",
                                english != nullptr ? english : words_shown,
                                nullptr};
  log_line(logged);
  if (details != nullptr) {
    const char *const logged_details[] = {"details: ", details, nullptr};
    log_line(logged_details);
  }
  tell(tone, words_shown, details, english);
  return status;
}

int refuse_bundle(const char *details) {
  return end_with(status_failed, Tone::failure, words::not_made_right, details);
}

bool read_entry(const char *path, char *bytes, size_t &length,
                const char *&problem) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = strerror(errno_value);
    return false;
  }
  length = 0;
  for (;;) {
    const ssize_t got = read(fd, bytes + length, entry::max_bytes + 1 - length);
    if (got <= 0) {
      close(fd);
      if (got < 0) {
        problem = strerror(errno_value);
        return false;
      }
      break;
    }
    length += static_cast<size_t>(got);
    if (length > entry::max_bytes) {
      close(fd);
      problem = "the desktop entry is larger than 64 KiB";
      return false;
    }
  }
  return true;
}

// Reads and checks the bundle's desktop entry; a refusal's details in
// details_text.
bool configure(const char *entry_path) {
  static char bytes[entry::max_bytes + 2];
  size_t length = 0;
  const char *problem = nullptr;
  if (!read_entry(entry_path, bytes, length, problem)) {
    const char *const pieces[] = {shown(entry_path), ": ", problem, nullptr};
    compose(details_text, pieces);
    return false;
  }
  entry::Problem found{};
  if (!entry::read(bytes, length, job.entry, found) ||
      !entry::check_setup_keys(job.entry, job.setup, found)) {
    Bounded<32> line{};
    append_number(line, found.line);
    const char *const pieces[] = {shown(entry_path),
                                  ", line ",
                                  line.text,
                                  found.key != nullptr ? ", " : "",
                                  found.key != nullptr ? found.key : "",
                                  ": ",
                                  found.reason,
                                  nullptr};
    compose(details_text, pieces);
    return false;
  }
  // The product's name in the person's language where the entry gives it
  // (Name[de]), else its Name.
  static char name[entry::max_line + 1];
  const char *localized =
      entry::value_in_language(job.entry, "Name", language::environment());
  report::begin(job.name);
  report::add_shown(job.name, entry::string_value(localized, name, sizeof name)
                                  ? name
                                  : job.setup.name);
  return true;
}

// The size of a PNG icon, from its header; 0 where it is none.
unsigned png_size(const char *path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  unsigned char header[24] = {};
  const bool read_whole = fd >= 0 && pread(fd, header, sizeof header, 0) ==
                                         static_cast<ssize_t>(sizeof header);
  if (fd >= 0) {
    close(fd);
  }
  constexpr unsigned char signature[] = {0x89, 'P',  'N',  'G',
                                         '\r', '\n', 0x1a, '\n'};
  if (!read_whole || memcmp(header, signature, sizeof signature) != 0) {
    return 0;
  }
  return static_cast<unsigned>(header[16]) << 24 |
         static_cast<unsigned>(header[17]) << 16 |
         static_cast<unsigned>(header[18]) << 8 | header[19];
}

bool find_bundle_paths(const char *entry_path) {
  clear(job.bundle);
  append(job.bundle, entry_path);
  const size_t suffix = strlen(entry_file_name);
  if (job.bundle.cut || job.bundle.length <= suffix ||
      strcmp(job.bundle.text + job.bundle.length - suffix, entry_file_name) !=
          0) {
    return false;
  }
  job.bundle.length -= suffix;
  job.bundle.text[job.bundle.length] = '\0';
  const char *const payload[] = {job.bundle.text, "/", job.setup.payload,
                                 nullptr};
  const char *const manifest[] = {job.bundle.text, manifest_name, nullptr};
  const char *const licence[] = {job.bundle.text, "/", job.setup.license,
                                 nullptr};
  join(job.payload, payload);
  join(job.manifest, manifest);
  join(job.licence, licence);
  return !job.payload.cut && !job.manifest.cut && !job.licence.cut;
}

// The bytes the install takes on the disk, with the margin.
unsigned long long needed_bytes() {
  unsigned long long bytes = 0;
  for (size_t i = 0; i < job.payload_files.count; ++i) {
    const unsigned long long size = job.payload_files.items[i].size;
    bytes += (size + block_bytes - 1) / block_bytes * block_bytes + block_bytes;
  }
  return bytes + margin_bytes + bytes / 100;
}

// The free bytes where the install goes: on the file system of its
// nearest folder that exists.
bool free_bytes(unsigned long long &bytes) {
  Path folder = job.places.data;
  for (;;) {
    Stat info{};
    if (stat(folder.text, &info) == 0) {
      return available_space(folder.text, &bytes) == 0;
    }
    char *slash = strrchr(folder.text, '/');
    if (slash == nullptr || slash == folder.text) {
      return available_space("/", &bytes) == 0;
    }
    *slash = '\0';
  }
}

bool inside_home(const char *path) {
  const size_t length = job.places.home.length;
  return length > 0 && strncmp(path, job.places.home.text, length) == 0 &&
         (path[length] == '/' || path[length] == '\0');
}

// Moves what the product made in the earlier install, set aside beside
// the new one, into the new one (with no record, all of the folder is the
// person's), then removes the rest. Whatever cannot be moved, as a file of
// the same name as one of the new version's, is kept inside the new
// install as kept_folder, where the removal asks about it as about any
// file the product made: nothing of the person's is ever lost.
void settle_previous(const Record &earlier) {
  static Path kept;
  const char *const kept_pieces[] = {job.places.install.text, "/", kept_folder,
                                     nullptr};
  join(kept, kept_pieces);
  if (carry_over_made_files(job.places.previous.text, job.places.install.text,
                            earlier)) {
    (void)remove_tree(job.places.previous.text);
    return;
  }
  const bool moved =
      !kept.cut && access(kept.text, F_OK) != 0 &&
      renameat(AT_FDCWD, job.places.previous.text, AT_FDCWD, kept.text) == 0;
  const char *const pieces[] = {
      "files the product made are kept in ",
      shown(moved ? kept.text : job.places.previous.text), nullptr};
  log_line(pieces);
}

// An earlier install's record, after putting right what an install
// stopped between its two renames left: the earlier install back in its
// place, or an earlier one already replaced removed.
void find_earlier() {
  Stat info{};
  const bool previous = lstat(job.places.previous.text, &info) == 0;
  const bool current = lstat(job.places.install.text, &info) == 0;
  if (previous && !current) {
    log_text("putting back the install an interrupted one replaced");
    (void)renameat(AT_FDCWD, job.places.previous.text, AT_FDCWD,
                   job.places.install.text);
  } else if (previous) {
    // A replacement that ended before its earlier install was settled.
    static Path previous_record_path;
    static Record previous_record;
    const char *const pieces[] = {job.places.previous.text, "/", own_folder,
                                  "/record", nullptr};
    join(previous_record_path, pieces);
    if (!read_record(previous_record_path.text, previous_record)) {
      previous_record = Record{};
    }
    settle_previous(previous_record);
  }
  static Path record_path;
  const char *const pieces[] = {job.places.install.text, "/", own_folder,
                                "/record", nullptr};
  join(record_path, pieces);
  job.has_earlier = read_record(record_path.text, job.earlier);
}

Answer ask_to_install(unsigned long long needed, unsigned long long free) {
  char needed_text[32];
  char free_text[32];
  static report::Line folder;
  report::begin(folder);
  report::add_shown(folder, job.places.install.text);
  const char *name = report::text_of(job.name);
  const char *version = shown(job.setup.version);
  const bool repair = job.has_earlier &&
                      strcmp(job.earlier.version.text, job.setup.version) == 0;
  // What is asked: an install, a repair of the same version, or the
  // replacement of another; then where it goes and the room it takes.
  const char *const installing[] = {name, version, nullptr};
  const char *const replacing[] = {name, shown(job.earlier.version.text),
                                   version, nullptr};
  const char *question = !job.has_earlier ? words::install_question
                         : repair         ? words::repair_question
                                          : words::replace_question;
  const char *const *values =
      !job.has_earlier || repair ? installing : replacing;
  static Bounded<16384> room_words;
  for (const bool in_english : both_languages) {
    auto &text = in_english ? english_text : words_text;
    const char *const room[] = {
        report::text_of(folder), size_words(needed, needed_text, in_english),
        size_words(free, free_text, in_english), nullptr};
    say(text, question, values, in_english);
    append(text, "\n\n");
    append(text, say(room_words, words::goes_into, room, in_english));
  }
  const char *yes_label = !job.has_earlier ? words::install_label
                          : repair         ? words::repair_label
                                           : words::replace_label;
  return ask(words_text.text, yes_label, words::cancel_label, false,
             english_text.text);
}

int refuse_space(unsigned long long needed, unsigned long long free) {
  char needed_text[32];
  char free_text[32];
  static report::Line folder;
  report::begin(folder);
  report::add_shown(folder, job.places.data.text);
  const char *refusal = inside_home(job.places.data.text)
                            ? words::no_room_in_home
                            : words::no_room_in;
  for (const bool in_english : both_languages) {
    const char *const values[] = {report::text_of(job.name),
                                  size_words(needed, needed_text, in_english),
                                  size_words(free, free_text, in_english),
                                  report::text_of(folder), nullptr};
    say(in_english ? english_text : words_text, refusal, values, in_english);
  }
  return end_with(status_failed, Tone::failure, words_text.text, nullptr,
                  english_text.text);
}

bool keep_copying(unsigned long long copied) {
  return !stop_requested() && progress_update(copied);
}

const char *copy_words(CopyEnd end) {
  switch (end) {
  case CopyEnd::damaged:
  case CopyEnd::read_error:
    return words::damaged;
  case CopyEnd::medium_gone:
    return words::medium_gone;
  case CopyEnd::disk_full:
    return words::disk_full;
  case CopyEnd::stopped:
    return words::stopped;
  case CopyEnd::copied:
  case CopyEnd::write_error:
    break;
  }
  return words::cannot_write;
}

const char *copy_details(const CopyFailure &failure) {
  const char *what = "";
  switch (failure.end) {
  case CopyEnd::damaged:
    what = "its bytes differ from the disc's list (SHA-256)";
    break;
  case CopyEnd::stopped:
    what = "stopped";
    break;
  default:
    what =
        failure.error_number != 0 ? strerror(failure.error_number) : "failed";
    break;
  }
  const bool named = failure.name[0] != '\0';
  static report::Line name;
  report::begin(name);
  report::add_shown(name, failure.name);
  const char *const pieces[] = {named ? job.setup.payload : "",
                                named ? "/" : "",
                                report::text_of(name),
                                named ? ": " : "",
                                what,
                                nullptr};
  return compose(details_text, pieces);
}

// The setup program itself and the record into the copy's own folder,
// which the removal starts from.
bool add_own_folder(const char *program_path) {
  static Path folder;
  static Path program;
  static Path record;
  const char *const folder_pieces[] = {job.places.staging.text, "/", own_folder,
                                       nullptr};
  const char *const program_pieces[] = {folder.text, "/ql_setup", nullptr};
  const char *const record_pieces[] = {folder.text, "/record", nullptr};
  join(folder, folder_pieces);
  join(program, program_pieces);
  join(record, record_pieces);
  if (folder.cut || program.cut || record.cut ||
      mkdirat(AT_FDCWD, folder.text, 0755) != 0 ||
      (!copy_plain_file("/proc/self/exe", program.text, 0755) &&
       !copy_plain_file(program_path, program.text, 0755))) {
    return false;
  }
  Record made{};
  append(made.id, job.setup.id);
  append(made.version, job.setup.version);
  append(made.name, report::text_of(job.name));
  append(made.entry, job.places.entry.text);
  append(made.icon, job.places.icon.text);
  return write_record(record.text, made, job.payload_files);
}

// The icon into its theme folder, by way of a new file renamed into place.
bool install_icon() {
  if (job.places.icon.length == 0) {
    return true;
  }
  static Path from;
  static Path fresh;
  const char *const from_pieces[] = {job.places.install.text, "/",
                                     job.setup.icon_file, nullptr};
  const char *const fresh_pieces[] = {job.places.icon.text, ".new", nullptr};
  join(from, from_pieces);
  join(fresh, fresh_pieces);
  (void)unlinkat(AT_FDCWD, fresh.text, 0);
  return !from.cut && !fresh.cut &&
         make_folders(job.places.icon_folder.text, 0755) &&
         copy_plain_file(from.text, fresh.text, 0644) &&
         renameat(AT_FDCWD, fresh.text, AT_FDCWD, job.places.icon.text) == 0;
}

bool install_menu_entry() {
  static char text[entry::max_bytes * 2];
  size_t length = 0;
  static Path program;
  const char *const pieces[] = {job.places.install.text, "/", own_folder,
                                "/ql_setup", nullptr};
  join(program, pieces);
  return !program.cut &&
         entry::write_installed(job.entry, job.setup, job.places.install.text,
                                program.text, text, sizeof text, length) &&
         make_folders(job.places.applications.text, 0755) &&
         write_file_whole(job.places.entry.text, text, length, 0644);
}

// Puts the checked copy in the install folder's place, the earlier
// install aside until the menu entry and icon are in place too; on any
// failure, the earlier install back as it was.
bool publish() {
  const bool earlier =
      job.has_earlier || access(job.places.install.text, F_OK) == 0;
  if (earlier && renameat(AT_FDCWD, job.places.install.text, AT_FDCWD,
                          job.places.previous.text) != 0) {
    return false;
  }
  if (renameat(AT_FDCWD, job.places.staging.text, AT_FDCWD,
               job.places.install.text) != 0) {
    if (earlier) {
      (void)renameat(AT_FDCWD, job.places.previous.text, AT_FDCWD,
                     job.places.install.text);
    }
    return false;
  }
  if (!install_icon() || !install_menu_entry()) {
    const int error = errno_value;
    (void)remove_tree(job.places.install.text);
    if (earlier) {
      (void)renameat(AT_FDCWD, job.places.previous.text, AT_FDCWD,
                     job.places.install.text);
    }
    errno_value = error;
    return false;
  }
  const int data = open(job.places.data.text, O_RDONLY | O_DIRECTORY);
  if (data >= 0) {
    (void)fsync(data);
    close(data);
  }
  if (earlier) {
    // An icon of the earlier install's own name goes with it.
    if (job.has_earlier && job.earlier.icon.length > 0 &&
        strcmp(job.earlier.icon.text, job.places.icon.text) != 0) {
      (void)unlinkat(AT_FDCWD, job.earlier.icon.text, 0);
    }
    settle_previous(job.earlier);
  }
  return true;
}

bool names_own_folder(const Payload &payload) {
  const size_t length = strlen(own_folder);
  for (size_t i = 0; i < payload.count; ++i) {
    const char *name = payload.items[i].name;
    if (strncmp(name, own_folder, length) == 0 &&
        (name[length] == '\0' || name[length] == '/')) {
      return true;
    }
  }
  return false;
}

// The places and the log of an install for everyone, and an earlier such
// install's record; 0, or the status it ended with.
int place_for_everyone() {
  umask(022);
  if (!find_everyone_places(job.setup.id, job.setup.icon, job.setup.icon_file,
                            job.icon_size, job.places)) {
    return end_with(status_failed, Tone::failure, words::cannot_write, nullptr);
  }
  job.modes = Modes::everyone;
  open_log(job.places.state.text, job.places.log.text);
  const char *const started[] = {
      "install ",        job.setup.id, " ",
      job.setup.version, " from ",     shown(job.bundle.text),
      " for everyone",   nullptr};
  log_line(started);
  find_earlier();
  return 0;
}

// Reads the bundle: its desktop entry, where its files lie, the disc's
// list against the payload; then the places (the person's or, for the
// helper, everyone's) and the log. 0, or the status it ended with.
int read_bundle(const char *entry_path, bool for_everyone) {
  if (!configure(entry_path)) {
    return refuse_bundle(details_text.text);
  }
  if (audience() != Audience::helper) {
    begin_talk(report::text_of(job.name));
  }
  if (!find_bundle_paths(entry_path)) {
    const char *const pieces[] = {shown(entry_path),
                                  ": not the desktop entry of a bundle's "
                                  ".Setup folder",
                                  nullptr};
    return refuse_bundle(compose(details_text, pieces));
  }
  static Path icon_on_medium;
  const char *const icon_pieces[] = {job.payload.text, "/", job.setup.icon_file,
                                     nullptr};
  join(icon_on_medium, icon_pieces);
  job.icon_size =
      job.setup.icon_file[0] != '\0' ? png_size(icon_on_medium.text) : 0;
  job.modes = Modes::medium;
  if (for_everyone) {
    const int placed = place_for_everyone();
    if (placed != 0) {
      return placed;
    }
  } else if (!find_places(job.setup.id, job.setup.icon, job.setup.icon_file,
                          job.icon_size, job.places)) {
    return end_with(status_failed, Tone::failure, words::no_home, nullptr);
  } else {
    open_log(job.places.state.text, job.places.log.text);
    const char *const started[] = {
        "install ", job.setup.id,           " ",    job.setup.version,
        " from ",   shown(job.bundle.text), nullptr};
    log_line(started);
  }

  log_text("checking the disc's list against the payload");
  Refusal refusal{};
  if (!read_payload(job.manifest.text, job.setup.payload, job.payload.text,
                    job.payload_files, refusal)) {
    const bool named = refusal.name[0] != '\0';
    const bool error = refusal.error_number != 0;
    const char *const pieces[] = {refusal.reason,
                                  named ? ": " : "",
                                  shown(refusal.name),
                                  error ? ": " : "",
                                  error ? strerror(refusal.error_number) : "",
                                  nullptr};
    return end_with(status_failed, Tone::failure, words::damaged,
                    compose(details_text, pieces));
  }
  if (names_own_folder(job.payload_files)) {
    const char *const pieces[] = {"the payload holds ", own_folder,
                                  ", the setup program's own folder", nullptr};
    return refuse_bundle(compose(details_text, pieces));
  }
  if (!for_everyone) {
    find_earlier();
  }
  return 0;
}

// The status an answer other than yes ends with.
int end_unanswered(Answer answer, const char *declined) {
  return answer == Answer::no
             ? end_with(status_declined, Tone::information, declined, nullptr)
             : end_with(status_nobody_asked, Tone::failure, words::nobody_asked,
                        nullptr);
}

// Whether the install finds room; 0, or the status it ended with.
int check_room(unsigned long long &needed, unsigned long long &free) {
  needed = needed_bytes();
  if (!free_bytes(free)) {
    free = 0;
  }
  return free < needed ? refuse_space(needed, free) : 0;
}

// The same, where nobody is asked.
int check_room_alone() {
  unsigned long long needed = 0;
  unsigned long long free = 0;
  return check_room(needed, free);
}

// The licence, the free space and the question. 0 where the person said
// yes, or the status it ended with.
int agree() {
  if (job.setup.license[0] != '\0') {
    const char *const name[] = {report::text_of(job.name), nullptr};
    const Answer accepted = ask_licence(
        job.licence.text, audience() == Audience::desktop
                              ? words::licence_accept
                              : say(words_text, words::licence_question, name));
    if (accepted != Answer::yes) {
      return end_unanswered(accepted, words::licence_declined);
    }
  }
  unsigned long long needed = 0;
  unsigned long long free = 0;
  const int room = check_room(needed, free);
  if (room != 0) {
    return room;
  }
  const Answer answer = ask_to_install(needed, free);
  return answer == Answer::yes
             ? 0
             : end_unanswered(answer, words::nothing_installed);
}

// The one read of the disc into the folder beside the install, then that
// folder in the install's place.
int copy_and_publish(const char *program_path) {
  log_text("copying the payload");
  (void)remove_tree(job.places.staging.text);
  if (!make_folders(job.places.data.text, 0755)) {
    const char *const pieces[] = {shown(job.places.data.text), ": ",
                                  strerror(errno_value), nullptr};
    return end_with(status_failed, Tone::failure, words::cannot_write,
                    compose(details_text, pieces));
  }
  const char *const name[] = {report::text_of(job.name), nullptr};
  progress_begin(say(words_text, words::copying, name),
                 job.payload_files.file_bytes);
  CopyFailure failure{};
  const bool copied =
      copy_payload(job.payload_files, job.payload.text, job.places.staging.text,
                   job.modes, keep_copying, failure);
  progress_end(copied);
  if (!copied) {
    return end_with(status_failed, Tone::failure, copy_words(failure.end),
                    copy_details(failure));
  }
  log_text("putting the copy in place");
  if (!add_own_folder(program_path) || !publish()) {
    const int error = errno_value;
    (void)remove_tree(job.places.staging.text);
    const char *const pieces[] = {shown(job.places.install.text), ": ",
                                  strerror(error), nullptr};
    const bool full = error == ENOSPC || error == EDQUOT;
    return end_with(status_failed, Tone::failure,
                    full ? words::disk_full : words::cannot_write,
                    compose(details_text, pieces));
  }
  refresh_caches(job.places, job.places.icon.length > 0);
  const char *const done[] = {report::text_of(job.name),
                              shown(job.setup.version), nullptr};
  return end_with(status_done, Tone::information,
                  say(words_text, words::installed, done), nullptr,
                  say(english_text, words::installed, done, true));
}

// Whether the person wants the install for everyone on the computer:
// QL_SETUP_FOR (me or everyone) answers for a script; otherwise asked of
// root, who has the rights already, and of anyone else where pkexec can
// give the helper root's rights.
bool choose_everyone() {
  const char *chosen = getenv("QL_SETUP_FOR");
  if (chosen != nullptr &&
      (strcmp(chosen, "me") == 0 || strcmp(chosen, "everyone") == 0)) {
    return chosen[0] == 'e';
  }
  const bool as_root = geteuid() == 0;
  if (audience() == Audience::unattended ||
      (!as_root && !can_ask_administrator())) {
    return false;
  }
  static Path folder;
  const char *const folder_pieces[] = {everyone_folder, "/", job.setup.id,
                                       nullptr};
  join(folder, folder_pieces);
  const char *const where[] = {shown(folder.text), nullptr};
  const char *question =
      as_root ? words::everyone_question_as_root : words::everyone_question;
  static Bounded<16384> where_words;
  static Bounded<16384> where_english;
  const char *const pieces[] = {
      language::translated(question), "\n\n",
      say(where_words, words::everyone_goes_into, where), nullptr};
  const char *const english_pieces[] = {
      question, "\n\n",
      say(where_english, words::everyone_goes_into, where, true), nullptr};
  // Just for me is the answer that asks nobody for a password: Return
  // gives it, in a window as on a terminal.
  return ask(compose(words_text, pieces), words::everyone_label,
             words::just_me_label, true,
             compose(english_text, english_pieces)) == Answer::yes;
}

// Where everyone's install cannot be made, the person's own offered
// instead; unattended, the words and status 4.
int offer_just_me(const char *program_path, const char *why) {
  log_text(why);
  if (audience() == Audience::unattended) {
    return end_with(status_failed, Tone::failure, why, nullptr);
  }
  const char *const pieces[] = {language::translated(why), " ",
                                language::translated(words::just_for_you),
                                nullptr};
  const char *const english_pieces[] = {why, " ", words::just_for_you, nullptr};
  const Answer answer =
      ask(compose(words_text, pieces), words::just_me_label,
          words::cancel_label, false, compose(english_text, english_pieces));
  return answer == Answer::yes
             ? copy_and_publish(program_path)
             : end_unanswered(answer, words::nothing_installed);
}

// The install for everyone by the helper, which pkexec runs with root's
// rights, while this process keeps every window.
int hand_to_administrator(const char *program_path, const char *entry_path) {
  if (!can_ask_administrator()) {
    return offer_just_me(program_path, words::no_administrator);
  }
  if (!is_own_program(program_path)) {
    const char *const pieces[] = {shown(program_path),
                                  ": not the file of the program that runs",
                                  nullptr};
    return end_with(status_failed, Tone::failure, words::cannot_write,
                    compose(details_text, pieces));
  }
  log_text("installing for everyone by way of /usr/bin/pkexec");
  const char *const name[] = {report::text_of(job.name), nullptr};
  static Bounded<16384> progress_words;
  say(progress_words, words::copying, name);
  const HelperOutcome outcome = run_helper(program_path, "--helper-install",
                                           entry_path, progress_words.text);
  switch (outcome.end) {
  case HelperEnd::reported:
    return end_with(outcome.status,
                    outcome.status == status_done ? Tone::information
                                                  : Tone::failure,
                    outcome.words, outcome.details, outcome.english);
  case HelperEnd::not_authorised:
    return offer_just_me(program_path, words::not_authorised);
  case HelperEnd::stopped:
    return end_with(status_failed, Tone::failure, words::stopped, nullptr);
  case HelperEnd::broken:
    break;
  }
  return end_with(status_failed, Tone::failure, words::cannot_write,
                  "the helper ended without its report");
}

} // namespace

int install(const char *program_path, const char *entry_path) {
  begin_talk(words::setup_title);
  int status = read_bundle(entry_path, false);
  if (status == 0) {
    status = agree();
  }
  if (status != 0) {
    return status;
  }
  if (!choose_everyone()) {
    return copy_and_publish(program_path);
  }
  if (geteuid() != 0) {
    return hand_to_administrator(program_path, entry_path);
  }
  // Root already: the same install as the helper's, in this process.
  status = place_for_everyone();
  if (status == 0) {
    status = check_room_alone();
  }
  return status != 0 ? status : copy_and_publish(program_path);
}

int helper_install(const char *program_path, const char *entry_path) {
  begin_helper_talk(words::setup_title);
  umask(022);
  // The entry must be that of the bundle whose setup program this is.
  static Path own;
  const char *const own_pieces[] = {job.bundle.text, "/.Setup/ql_setup",
                                    nullptr};
  if (!configure(entry_path) || !find_bundle_paths(entry_path)) {
    return refuse_bundle(details_text.text[0] != '\0'
                             ? details_text.text
                             : "not the desktop entry of a bundle's .Setup "
                               "folder");
  }
  join(own, own_pieces);
  if (own.cut || !is_own_program(own.text) || !is_own_program(program_path)) {
    return refuse_bundle("the helper is not the bundle's own setup program");
  }
  int status = read_bundle(entry_path, true);
  if (status == 0) {
    status = check_room_alone();
  }
  return status != 0 ? status : copy_and_publish(program_path);
}

} // namespace setup
