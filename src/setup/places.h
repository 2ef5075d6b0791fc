// Where an install for the person who runs the setup program goes, as the
// freedesktop base directories give it: the product in
// $XDG_DATA_HOME/<id>, its menu entry in $XDG_DATA_HOME/applications, its
// icon in the hicolor theme below $XDG_DATA_HOME/icons, and the log in
// $XDG_STATE_HOME/<id>; each variable unset or relative taken as its
// default below $HOME. An install for everyone on the computer goes where
// the system's own rules put an add-on product: the product in /opt/<id>,
// its menu entry and icon below /usr/local/share, the log in
// /var/log/ql_setup/<id>.log; nothing of it comes from the environment.
#pragma once

#include "bounded.h"

namespace setup {

struct Places {
  Path home;
  Path data;         // $XDG_DATA_HOME
  Path install;      // the install folder
  Path staging;      // the copy being made, beside it
  Path previous;     // an install being replaced, beside it
  Path applications; // the menu entries' folder
  Path entry;        // the product's menu entry
  Path icon_folder;  // the icon's folder in the hicolor theme
  Path icon;         // the product's icon, or empty
  Path hicolor;      // the theme's folder, for its cache
  Path state;        // the log's folder
  Path log;
};

// The places for the product id, its icon named icon_name with the
// extension of icon_file (".png" or ".svg"), of icon_size pixels for a
// PNG; false where $HOME is unset or a path would be too long.
bool find_places(const char *id, const char *icon_name, const char *icon_file,
                 unsigned icon_size, Places &places);

// The folder every install for everyone goes into.
constexpr const char *everyone_folder = "/opt";

// The places of an install for everyone; false where a path would be too
// long.
bool find_everyone_places(const char *id, const char *icon_name,
                          const char *icon_file, unsigned icon_size,
                          Places &places);

// Whether the install folder at install is the one for everyone of id.
bool is_everyone_install(const char *install, const char *id);

// The places of the install folder at install, for the removal: what
// find_everyone_places() or find_places() gives for its id.
bool places_of_install(const char *install, const char *id, Places &places);

// Tells the menus and, where an icon was installed or removed, the icon
// theme, by their tools where they are installed.
void refresh_caches(const Places &places, bool icon);

} // namespace setup
