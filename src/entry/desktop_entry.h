// The desktop entry a bundle carries in .Setup: the product's menu entry
// to be, and the setup program's configuration in its X-Setup- keys. It
// comes from the medium, so every byte of it is hostile: it is read in
// place, within fixed bounds, and refused whole with the line and the
// reason at the first thing out of the Desktop Entry format as
// freedesktop.org defines desktop entries. What the setup program uses of
// it is checked before use, and the entry installed for the menu is
// written from it with every program named by its absolute path.
#pragma once

#include "../language/language.h"
#include "../platform/types.h"

namespace entry {

using platform::size_t;

// The longest file the caller reads; a longer one is refused before.
constexpr size_t max_bytes = 64 * 1024;
// The longest line, without its newline.
constexpr size_t max_line = 4096;
// Enough for a menu entry translated into a hundred languages.
constexpr size_t max_keys = 512;
constexpr size_t max_groups = 16;
// The longest name of a file of the bundle, relative to its folder.
constexpr size_t max_relative_name = 1024;
constexpr size_t max_id = 100;
constexpr size_t max_version = 64;
// An icon's name, with room for the ".png" or ".svg" of its file.
constexpr size_t max_icon_name = platform::NAME_MAX - 4;

// The prefix of the setup program's own keys, which stay in the bundle.
constexpr const char setup_key_prefix[] = "X-Setup-";
// The action the installed entry gets for removing the product, which
// runs the setup program with remove_argument.
constexpr const char remove_action[] = "remove";
constexpr const char remove_argument[] = "--remove";

// Why an entry was refused: the 1-based line (0 where there is none), the
// key concerned (nullptr where the line says it all) and a fixed English
// reason.
struct Problem {
  size_t line;
  const char *key;
  const char *reason;
};

// One key as the file gives it; each text is terminated inside the
// caller's buffer.
struct Key {
  const char *name;
  const char *locale; // as in Name[de_AT], or nullptr
  const char *value;  // raw: the format's escapes are still in it
  size_t line;
};

// A group, [Desktop Entry] first, and its keys: keys[first_key] on.
struct Group {
  const char *name; // between the brackets
  size_t first_key;
  size_t key_count;
  size_t line;
};

struct Entry {
  Group groups[max_groups];
  size_t group_count;
  Key keys[max_keys]; // every group's, in file order
  size_t key_count;
};

// Parses the length bytes in place: each line is ended where its newline
// was. Refuses, with the problem, anything but valid UTF-8 lines of at
// most max_line bytes, each ended by a newline, without a control
// character (but TAB in a value): comments, blank lines, group headers
// and keys, [Desktop Entry] the first group, no group or key given twice.
bool read(char *bytes, size_t length, Entry &entry, Problem &problem);

// The raw value of the key without a locale in [Desktop Entry], or nullptr.
const char *value(const Entry &entry, const char *key);

// The value of the key in [Desktop Entry] for the locale
// (lang_COUNTRY.ENCODING@MODIFIER, each part but lang optional): the first
// given of key[lang_COUNTRY@MODIFIER], key[lang_COUNTRY], key[lang@MODIFIER],
// key[lang] and key; nullptr where there is none.
const char *localized_value(const Entry &entry, const char *key,
                            const char *locale);

// The value of the key in [Desktop Entry] in the person's language: as
// localized_value() finds it for each language the person wants in turn
// (language::wanted_languages), and the key itself where none has one, as
// for a C locale.
const char *value_in_language(const Entry &entry, const char *key,
                              const language::Environment &wanted);

// Copies the raw value into out with its escapes (\s \n \t \r \\) undone;
// false where an escape is none of these or the text does not fit.
bool string_value(const char *raw, char *out, size_t out_size);

// What the setup program takes from the entry, unescaped; "" where an
// optional key is absent.
struct Setup {
  char name[max_line + 1];               // Name
  char id[max_id + 1];                   // X-Setup-Id: folder, <id>.desktop
  char version[max_version + 1];         // X-Setup-Version
  char payload[max_relative_name + 1];   // X-Setup-Payload, in the bundle
  char program[max_relative_name + 1];   // Exec's program, in the payload
  char icon_file[max_relative_name + 1]; // X-Setup-Icon, in the payload
  char license[max_relative_name + 1];   // X-Setup-License, in the bundle
  char icon[max_icon_name + 1];          // Icon
};

// Checks the keys the setup program and the installed entry depend on and
// fills setup with them: Type=Application, Name, X-Setup-Id (a desktop id:
// components of [A-Za-z0-9_-] between single dots), X-Setup-Version (1 to
// 64 printable ASCII characters without '/'), X-Setup-Payload (default
// "payload"), X-Setup-Icon (a .png or .svg file, only with Icon),
// X-Setup-License, Exec and each action's Exec (a program inside the
// payload and valid arguments), TryExec, Icon (an icon name). Names inside
// the bundle are relative: no leading '/', no empty, "." or ".."
// component, no control character, at most max_relative_name bytes.
bool check_setup_keys(const Entry &entry, Setup &setup, Problem &problem);

// Writes into out the menu entry installed for the entry, as checked into
// setup, whose payload went to install_folder: every group and key as
// given, but the X-Setup- keys; Exec, TryExec and each action's Exec with
// the program's absolute name in install_folder; and the action "remove",
// which runs setup_program_path --remove. out is terminated; out_length
// is the text's length. false where it does not fit in out_size bytes, or
// where install_folder or setup_program_path is not an absolute name in
// UTF-8 without control characters.
bool write_installed(const Entry &entry, const Setup &setup,
                     const char *install_folder, const char *setup_program_path,
                     char *out, size_t out_size, size_t &out_length);

} // namespace entry
