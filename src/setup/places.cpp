/*
 * Works out the paths that an install of one id uses, and has the desktop's caches refreshed.
 * find_places takes them from the environment and find_everyone_places from fixed system folders;
 * both set home and data first, then leave the rest to fill_places. places_of_install starts from
 * an existing install folder and picks between the two. When a path built there does not fit, the
 * result is false and places may be partly filled.
 */
#include "places.h"

#include "talk.h"

namespace setup {

using namespace platform;

namespace {

// The base directory from variable where it names an absolute path, or
// else $HOME's below-folder fallback.
bool base_folder(Path &folder, const char *variable, const Path &home,
                 const char *fallback) {
  // An unset, empty or relative value falls back to home: without XDG_DATA_HOME, /home/u gives
  // /home/u/.local/share.
  const char *value = getenv(variable);
  clear(folder);
  if (value != nullptr && value[0] == '/') {
    append(folder, value);
  } else {
    append(folder, home.text);
    append(folder, fallback);
  }
  return !folder.cut;
}

bool set_path(Path &path, const char *const *pieces) {
  join(path, pieces);
  return !path.cut;
}

bool ends_with(const char *text, const char *end) {
  const size_t length = strlen(text);
  const size_t end_length = strlen(end);
  return length >= end_length && strcmp(text + length - end_length, end) == 0;
}

// The hicolor theme's folder of a size, which its index lists: a PNG of
// any other size is placed with the nearest listed size above it.
const char *size_folder(unsigned size) {
  // The sizes must stay in ascending order, since the first one not below size is taken: 50 gives
  // 64x64. Anything above 512 gets the largest folder.
  static const struct {
    unsigned pixels;
    const char *folder;
  } sizes[] = {{16, "16x16"},   {22, "22x22"},    {24, "24x24"},
               {32, "32x32"},   {48, "48x48"},    {64, "64x64"},
               {96, "96x96"},   {128, "128x128"}, {256, "256x256"},
               {512, "512x512"}};
  for (const auto &listed : sizes) {
    // cppcheck-suppress useStlAlgorithm
    if (size <= listed.pixels) {
      return listed.folder;
    }
  }
  return "512x512";
}

} // namespace

namespace {

// The places below the base folders already in places (data, share and
// log_base); the log is <log_base>/<id>/setup.log for one person, and
// <log_base>/<id>.log in the system's log folder.
bool fill_places(const char *id, const char *icon_name, const char *icon_file,
                 unsigned icon_size, const Path &share, const Path &log_base,
                 bool for_everyone, Places &places) {
  const bool svg = icon_file[0] != '\0' && ends_with(icon_file, ".svg");
  // These arrays hold pointers, and the text is read only when set_path joins it below. Some point
  // at paths not yet filled here, so the order of those calls matters: hicolor before icon_folder,
  // icon_folder before icon, state before log.
  const char *const install[] = {places.data.text, "/", id, nullptr};
  // For the id app, staging is .app.new and previous is .app.old, both beside app in the data
  // folder.
  const char *const staging[] = {places.data.text, "/.", id, ".new", nullptr};
  const char *const previous[] = {places.data.text, "/.", id, ".old", nullptr};
  const char *const applications[] = {share.text, "/applications", nullptr};
  const char *const entry[] = {share.text, "/applications/", id, ".desktop",
                               nullptr};
  const char *const hicolor[] = {share.text, "/icons/hicolor", nullptr};
  const char *const icon_folder[] = {places.hicolor.text, "/",
                                     svg ? "scalable" : size_folder(icon_size),
                                     "/apps", nullptr};
  const char *const icon[] = {places.icon_folder.text, "/", icon_name,
                              svg ? ".svg" : ".png", nullptr};
  const char *const person_state[] = {log_base.text, "/", id, nullptr};
  const char *const system_state[] = {log_base.text, nullptr};
  const char *const person_log[] = {places.state.text, "/setup.log", nullptr};
  const char *const system_log[] = {log_base.text, "/", id, ".log", nullptr};
  bool found =
      !share.cut && !log_base.cut && set_path(places.install, install) &&
      set_path(places.staging, staging) &&
      set_path(places.previous, previous) &&
      set_path(places.applications, applications) &&
      set_path(places.entry, entry) && set_path(places.hicolor, hicolor) &&
      set_path(places.state, for_everyone ? system_state : person_state) &&
      set_path(places.log, for_everyone ? system_log : person_log);
  // Both stay empty unless an icon name and an icon file are given.
  clear(places.icon_folder);
  clear(places.icon);
  if (found && icon_name[0] != '\0' && icon_file[0] != '\0') {
    found = set_path(places.icon_folder, icon_folder) &&
            set_path(places.icon, icon);
  }
  return found;
}

} // namespace

bool find_places(const char *id, const char *icon_name, const char *icon_file,
                 unsigned icon_size, Places &places) {
  const char *home = getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return false;
  }
  clear(places.home);
  append(places.home, home);
  Path state_base{};
  // The order counts: home must be filled before the base folders fall back to it, and data before
  // fill_places, which also gets it as share.
  return !places.home.cut &&
         base_folder(places.data, "XDG_DATA_HOME", places.home,
                     "/.local/share") &&
         base_folder(state_base, "XDG_STATE_HOME", places.home,
                     "/.local/state") &&
         fill_places(id, icon_name, icon_file, icon_size, places.data,
                     state_base, false, places);
}

bool find_everyone_places(const char *id, const char *icon_name,
                          const char *icon_file, unsigned icon_size,
                          Places &places) {
  // These places belong to no one person, so home is left empty and HOME is not read.
  clear(places.home);
  clear(places.data);
  append(places.data, everyone_folder);
  Path share{};
  append(share, "/usr/local/share");
  Path log_base{};
  append(log_base, "/var/log/ql_setup");
  return fill_places(id, icon_name, icon_file, icon_size, share, log_base, true,
                     places);
}

// True only for exactly everyone_folder, a slash and id. The slash test rejects a folder whose
// name merely begins the same way, and strcmp rejects anything below the install.
bool is_everyone_install(const char *install, const char *id) {
  const size_t length = strlen(everyone_folder);
  return strncmp(install, everyone_folder, length) == 0 &&
         install[length] == '/' && strcmp(install + length + 1, id) == 0;
}

bool places_of_install(const char *install, const char *id, Places &places) {
  if (is_everyone_install(install, id)) {
    // The empty icon arguments leave icon_folder and icon empty.
    return find_everyone_places(id, "", "", 0, places);
  }
  if (!find_places(id, "", "", 0, places)) {
    return false;
  }
  // The install folder is where the installed setup program lies, which is
  // where the install put it, whatever the variables say now.
  clear(places.install);
  // Only install is replaced; the other paths remain as find_places built them.
  append(places.install, install);
  return !places.install.cut;
}

// Each tool is run only if it is present and executable, and its result is dropped, so a failed
// refresh is not reported. For the icon cache, -t does without an index.theme and -f rebuilds it
// even if it looks current.
void refresh_caches(const Places &places, bool icon) {
  if (access("/usr/bin/update-desktop-database", X_OK) == 0) {
    const char *const argv[] = {"/usr/bin/update-desktop-database", "-q",
                                places.applications.text, nullptr};
    (void)run_program(argv);
  }
  if (icon && access("/usr/bin/gtk-update-icon-cache", X_OK) == 0) {
    const char *const argv[] = {"/usr/bin/gtk-update-icon-cache",
                                "-q",
                                "-t",
                                "-f",
                                places.hicolor.text,
                                nullptr};
    (void)run_program(argv);
  }
}

} // namespace setup
