// What the failure window names from the bundle's desktop entry: the
// product, and how to reach its maker. The entry lies on the medium, so it
// is read as hostile input, only after a failed start: within the bound the
// setup program reads it with, by the same reader, and only two keys of
// its [Desktop Entry] group are taken, each only where it is plain text.
#pragma once

#include "../platform/types.h"

namespace desktop {

using platform::size_t;

// The longest contact shown: within the narrowest window's columns, so
// that a web or mail address is never broken across lines.
constexpr size_t max_contact = 60;

struct Product {
  // Name, as the window shows outside text (its unshowable bytes
  // escaped) and cut to a length a title can show; "" where the entry
  // gives none.
  const char *name;
  // X-Setup-Contact: a web address (http:// or https://), or a mail
  // address (name@host, without the mailto: it may be given with); ""
  // where the entry gives none of these forms, of at most max_contact
  // characters.
  const char *contact;
};

// Reads the desktop entry at entry_path (nullptr where the start failed
// before its path was built) for the window. locale, the person's
// (lang_COUNTRY.ENCODING@MODIFIER), picks a translated Name as the menu
// does; nullptr takes the Name without one. An entry that cannot be read,
// is longer than the setup program reads or is no valid desktop entry
// gives neither.
Product read_product(const char *entry_path, const char *locale);

} // namespace desktop
