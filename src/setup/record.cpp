#include "record.h"

#include "copy.h"
#include "files.h"

namespace setup {

using namespace platform;

namespace {

constexpr const char *record_heading = "ql_setup record 1\n";
constexpr size_t record_most_bytes = size_t{16} << 20;

template <size_t capacity>
void add_field(Bounded<capacity> &text, const char *key, const char *value) {
  append(text, key);
  append(text, " ");
  append(text, value);
  append(text, "\n");
}

const char *kind_word(ItemKind kind) {
  switch (kind) {
  case ItemKind::folder:
    return "folder ";
  case ItemKind::file:
    return "file ";
  case ItemKind::link:
    return "link ";
  }
  return "";
}

// Copies the value of the line at line, after its key and a blank, up to
// its end, into field.
template <size_t capacity>
bool take_field(const char *line, const char *key, Bounded<capacity> &field) {
  const size_t key_length = strlen(key);
  if (strncmp(line, key, key_length) != 0 || line[key_length] != ' ') {
    return false;
  }
  const char *value = line + key_length + 1;
  const char *end = value;
  while (*end != '\n' && *end != '\0') {
    ++end;
  }
  clear(field);
  append(field, value, static_cast<size_t>(end - value));
  return !field.cut;
}

const char *next_line(const char *line) {
  while (*line != '\n' && *line != '\0') {
    ++line;
  }
  return *line == '\n' ? line + 1 : line;
}

// Opens the folder that holds name below the open folder top, one
// component at a time and never through a link; leaf is name's last
// component. -1 where a component is missing or no folder.
int open_holder(int top, const char *name, Bounded<NAME_MAX + 1> &leaf) {
  int folder = openat(top, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char *component = name;
  for (const char *at = name; folder >= 0; ++at) {
    if (*at != '/' && *at != '\0') {
      continue;
    }
    clear(leaf);
    append(leaf, component, static_cast<size_t>(at - component));
    if (*at == '\0' || leaf.cut) {
      break;
    }
    const int inner = openat(folder, leaf.text,
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(folder);
    folder = inner;
    component = at + 1;
  }
  if (leaf.cut && folder >= 0) {
    close(folder);
    return -1;
  }
  return folder;
}

// Removes one recorded item; true where it is gone, or is a folder the
// product left files in.
bool remove_item(int top, ItemKind kind, const char *name) {
  Bounded<NAME_MAX + 1> leaf{};
  const int folder = open_holder(top, name, leaf);
  if (folder < 0) {
    // Already gone with what held it, or what held it is no longer the
    // recorded folder: a link or file the product put in its place, which
    // is its own now, as what lies beyond it.
    return errno_value == ENOENT || errno_value == ENOTDIR ||
           errno_value == ELOOP;
  }
  Stat info{};
  bool removed = true;
  if (fstatat(folder, leaf.text, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (kind == ItemKind::folder && S_ISDIR(info.st_mode)) {
      removed = unlinkat(folder, leaf.text, AT_REMOVEDIR) == 0 ||
                errno_value == ENOTEMPTY || errno_value == EEXIST;
    } else if (kind != ItemKind::folder && !S_ISDIR(info.st_mode)) {
      removed = unlinkat(folder, leaf.text, 0) == 0;
    }
    // An item the product replaced by one of another kind is its own now,
    // and stays, as the files it made do.
  }
  close(folder);
  return removed;
}

} // namespace

// The record's memory lives until the program ends.
// NOLINTBEGIN(clang-analyzer-unix.Malloc)
bool write_record(const char *path, const Record &record,
                  const Payload &payload) {
  size_t size = 4096;
  for (size_t i = 0; i < payload.count; ++i) {
    size += strlen(payload.items[i].name) + 8;
  }
  auto *text = static_cast<char *>(calloc(size, 1));
  if (text == nullptr) {
    return false;
  }
  static Bounded<8192> fields;
  clear(fields);
  append(fields, record_heading);
  add_field(fields, "id", record.id.text);
  add_field(fields, "version", record.version.text);
  add_field(fields, "name", record.name.text);
  add_field(fields, "entry", record.entry.text);
  add_field(fields, "icon", record.icon.length > 0 ? record.icon.text : "-");
  if (fields.cut) {
    return false;
  }
  memcpy(text, fields.text, fields.length);
  size_t length = fields.length;
  for (size_t i = 0; i < payload.count; ++i) {
    const char *kind = kind_word(payload.items[i].kind);
    const size_t kind_length = strlen(kind);
    const size_t name_length = strlen(payload.items[i].name);
    memcpy(text + length, kind, kind_length);
    memcpy(text + length + kind_length, payload.items[i].name, name_length);
    length += kind_length + name_length;
    text[length++] = '\n';
  }
  return write_file_whole(path, text, length, 0644);
}

bool read_record(const char *path, Record &record) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  Stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<size_t>(info.st_size) > record_most_bytes) {
    close(fd);
    return false;
  }
  const auto size = static_cast<size_t>(info.st_size);
  auto *text = static_cast<char *>(calloc(size + 1, 1));
  size_t length = 0;
  while (text != nullptr && length < size) {
    const ssize_t got = read(fd, text + length, size - length);
    if (got <= 0) {
      break;
    }
    length += static_cast<size_t>(got);
  }
  close(fd);
  if (text == nullptr || length != size || strlen(text) != size) {
    return false;
  }
  const char *line = text;
  if (strncmp(line, record_heading, strlen(record_heading)) != 0) {
    return false;
  }
  line = next_line(line);
  const bool fields =
      take_field(line, "id", record.id) &&
      take_field(line = next_line(line), "version", record.version) &&
      take_field(line = next_line(line), "name", record.name) &&
      take_field(line = next_line(line), "entry", record.entry) &&
      take_field(line = next_line(line), "icon", record.icon);
  if (!fields) {
    return false;
  }
  if (strcmp(record.icon.text, "-") == 0) {
    clear(record.icon);
  }
  record.items = const_cast<char *>(next_line(line));
  record.items_length = length - static_cast<size_t>(record.items - text);
  return true;
}

// NOLINTEND(clang-analyzer-unix.Malloc)

bool remove_recorded(int install_folder, const Record &record) {
  // The lines from the last, so that what a folder holds goes before it.
  bool removed = true;
  char *items = record.items;
  size_t end = record.items_length;
  while (end > 0) {
    size_t start = end - 1; // at the line's '\n'
    while (start > 0 && items[start - 1] != '\n') {
      --start;
    }
    items[end - 1] = '\0';
    const char *line = items + start;
    const char *space = line;
    while (*space != ' ' && *space != '\0') {
      ++space;
    }
    const char *name = *space == ' ' ? space + 1 : space;
    const size_t kind_length = static_cast<size_t>(space - line);
    const ItemKind kind =
        strncmp(line, "folder", kind_length) == 0 && kind_length == 6
            ? ItemKind::folder
        : strncmp(line, "link", kind_length) == 0 && kind_length == 4
            ? ItemKind::link
            : ItemKind::file;
    if (is_plain_relative_name(name, strlen(name))) {
      removed = remove_item(install_folder, kind, name) && removed;
    }
    end = start;
  }
  return removed;
}

namespace {

// The names the record lists, sorted, to be found by halving.
struct Names {
  const char **sorted;
  size_t count;
};

bool listed(const Names &names, const char *name) {
  size_t low = 0;
  size_t high = names.count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = strcmp(names.sorted[middle], name);
    if (order == 0) {
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

void sort_names(Names &names) {
  // Shell sort: the record is written in walk order, mostly sorted within
  // each folder.
  for (size_t gap = names.count / 2; gap > 0; gap /= 2) {
    for (size_t i = gap; i < names.count; ++i) {
      const char *held = names.sorted[i];
      size_t at = i;
      for (; at >= gap && strcmp(names.sorted[at - gap], held) > 0; at -= gap) {
        names.sorted[at] = names.sorted[at - gap];
      }
      names.sorted[at] = held;
    }
  }
}

// NOLINTBEGIN(clang-analyzer-unix.Malloc): kept until the program ends
bool read_names(const Record &record, Names &names) {
  auto *text = static_cast<char *>(calloc(record.items_length + 1, 1));
  names.sorted = static_cast<const char **>(
      calloc(record.items_length / 2 + 1, sizeof(const char *)));
  if (text == nullptr || names.sorted == nullptr) {
    return false;
  }
  if (record.items_length > 0) {
    memcpy(text, record.items, record.items_length);
  }
  names.count = 0;
  for (char *line = text; *line != '\0';) {
    char *end = line;
    while (*end != '\n' && *end != '\0') {
      ++end;
    }
    const bool more = *end == '\n';
    *end = '\0';
    char *space = line;
    while (*space != ' ' && *space != '\0') {
      ++space;
    }
    if (*space == ' ') {
      names.sorted[names.count++] = space + 1;
    }
    line = more ? end + 1 : end;
  }
  sort_names(names);
  return true;
}
// NOLINTEND(clang-analyzer-unix.Malloc)

struct Carry {
  const Names &names;
  Path from; // in the earlier install
  Path to;   // in the new one
  size_t from_root;
  size_t to_root;
  bool all_moved;
  bool only_find; // moves nothing: only finds whether anything was made
  bool found;
};

// Moves one item the product made to where its name is in the new install,
// whose folder is made where the new version has none; an item of the
// same name there is the new version's and stays, and the made one with
// the earlier install.
bool move_made(Carry &carry, size_t folder_length) {
  Stat info{};
  if (lstat(carry.to.text, &info) == 0) {
    return false;
  }
  if (renameat(AT_FDCWD, carry.from.text, AT_FDCWD, carry.to.text) == 0) {
    return true;
  }
  const char held = carry.to.text[folder_length];
  carry.to.text[folder_length] = '\0';
  const bool made = make_folders(carry.to.text, 0755);
  carry.to.text[folder_length] = held;
  return made &&
         renameat(AT_FDCWD, carry.from.text, AT_FDCWD, carry.to.text) == 0;
}

// Moves what the product made below the folder the carry's paths name, as
// deep as the tree, at most payload_most_depth.
// NOLINTBEGIN(misc-no-recursion)
bool carry_folder(Carry &carry, size_t depth) {
  if (depth > payload_most_depth) {
    return false;
  }
  const int fd =
      open(carry.from.text, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const size_t from_length = carry.from.length;
  const size_t to_length = carry.to.length;
  (void)each_entry(fd, [&](const char *name) {
    if (depth == 0 && strcmp(name, own_folder) == 0) {
      return true;
    }
    append(carry.from, "/");
    append(carry.from, name);
    append(carry.to, "/");
    append(carry.to, name);
    const char *relative = carry.from.text + carry.from_root + 1;
    Stat info{};
    if (carry.from.cut || carry.to.cut) {
      carry.all_moved = false;
    } else if (listed(carry.names, relative)) {
      // The payload's own: a folder of it may hold what the product made.
      if (lstat(carry.from.text, &info) == 0 && S_ISDIR(info.st_mode)) {
        carry.all_moved = carry_folder(carry, depth + 1) && carry.all_moved;
      }
    } else if (carry.only_find) {
      carry.found = true;
    } else {
      carry.all_moved = move_made(carry, to_length) && carry.all_moved;
    }
    carry.from.length = from_length;
    carry.from.text[from_length] = '\0';
    carry.from.cut = false;
    carry.to.length = to_length;
    carry.to.text[to_length] = '\0';
    carry.to.cut = false;
    return !carry.found;
  });
  close(fd);
  return true;
}
// NOLINTEND(misc-no-recursion)

} // namespace

// The names are kept until the program ends.
// NOLINTBEGIN(clang-analyzer-unix.Malloc)
bool carry_over_made_files(const char *earlier, const char *install,
                           const Record &record) {
  Names names{};
  if (!read_names(record, names)) {
    return false;
  }
  Carry carry{names, {}, {}, 0, 0, true, false, false};
  clear(carry.from);
  clear(carry.to);
  append(carry.from, earlier);
  append(carry.to, install);
  carry.from_root = carry.from.length;
  carry.to_root = carry.to.length;
  return carry_folder(carry, 0) && carry.all_moved;
}

bool holds_made_files(const char *install, const Record &record) {
  Names names{};
  if (!read_names(record, names)) {
    return true;
  }
  Carry carry{names, {}, {}, 0, 0, true, true, false};
  clear(carry.from);
  append(carry.from, install);
  carry.from_root = carry.from.length;
  // A folder that cannot be read may hold anything.
  return !carry_folder(carry, 0) || !carry.all_moved || carry.found;
}
// NOLINTEND(clang-analyzer-unix.Malloc)

} // namespace setup
