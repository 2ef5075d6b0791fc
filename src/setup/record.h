// What an install put where, kept in the install folder itself as
// .ql_setup/record, so that the removal takes away exactly that: the
// payload's folders, files and links, the menu entry and the icon.
#pragma once

#include "bounded.h"
#include "payload.h"

namespace setup {

// The folder inside the install folder that holds the record and the copy
// of the setup program the menu entry's removal starts.
constexpr const char *own_folder = ".ql_setup";

struct Record {
  Bounded<128> id;
  Bounded<128> version;
  Bounded<1024> name; // as shown, its bytes from the medium escaped
  Path entry;         // the installed menu entry
  Path icon;          // the installed icon, or empty
  char *items;        // the payload's items, "kind name" a line each
  size_t items_length;
};

// Writes the record of an install into the record file at path.
bool write_record(const char *path, const Record &record,
                  const Payload &payload);

// Reads the record at path; false where it is missing or not one.
bool read_record(const char *path, Record &record);

// Removes what the record names inside the open install folder, in the
// order that empties a folder before it: files and links as they are,
// folders only where empty, never through a link. True where all of it is
// gone; a folder left holding files the product made counts as gone.
bool remove_recorded(int install_folder, const Record &record);

// Moves the files the product made in the earlier install at earlier,
// those its record does not name, into the same places in the install at
// install, where nothing of that name is; true where none is left behind.
bool carry_over_made_files(const char *earlier, const char *install,
                           const Record &record);

// Whether the install at install holds files the product made, those its
// record does not name, or a folder that cannot be read to tell.
bool holds_made_files(const char *install, const Record &record);

} // namespace setup
