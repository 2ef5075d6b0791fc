#include "record.h"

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

} // namespace setup
