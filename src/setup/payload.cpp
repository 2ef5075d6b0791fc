/*
 * Reads a checksum list and a folder tree, and accepts them only if they match. read_payload has
 * the list parsed and sorted by name, then walks the folder and looks up each regular file in the
 * list, and last seeks listed files the walk did not meet. Item names and link targets lie in one
 * large buffer, while digests point into the list's array, so that array must outlive the Payload.
 * A failure fills the Refusal and ends the work, passed up as false or nullptr.
 */
#include "payload.h"

#include "bounded.h"
#include "files.h"

namespace setup {

using namespace platform;

namespace {

// Gives -1 for the terminating zero too, which keeps read_line from running past the end of a
// short line.
int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') {
    return digit - '0';
  }
  if (digit >= 'a' && digit <= 'f') {
    return digit - 'a' + 10;
  }
  if (digit >= 'A' && digit <= 'F') {
    return digit - 'A' + 10;
  }
  return -1;
}

// Returns false so that a caller can refuse and return in one statement. The name is copied, cut
// to fit with its terminator. The old name is wiped before the new one is read, so name must not
// point into refusal.
bool refuse(Refusal &refusal, const char *reason, const char *name = nullptr,
            int error_number = 0) {
  refusal.reason = reason;
  refusal.name[0] = '\0';
  if (name != nullptr) {
    const size_t length = strnlen(name, sizeof refusal.name - 1);
    memcpy(refusal.name, name, length);
    refusal.name[length] = '\0';
  }
  refusal.error_number = error_number;
  return false;
}

// Reads the whole file at path, at most most bytes, terminated.
char *read_whole(const char *path, size_t most, size_t &length,
                 Refusal &refusal) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  Stat info{};
  // Type and size are asked of the open descriptor, not of the path, so they belong to the very
  // file read below.
  if (fd < 0 || fstat(fd, &info) != 0) {
    refuse(refusal, "the disc's list of files cannot be read", path,
           errno_value);
    if (fd >= 0) {
      close(fd);
    }
    return nullptr;
  }
  if (!S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<unsigned long>(info.st_size) > most) {
    close(fd);
    refuse(refusal, "the disc's list of files is no file of a list's size",
           path);
    return nullptr;
  }
  const auto size = static_cast<size_t>(info.st_size);
  // The extra zeroed byte is the terminator. An empty file gives a one-byte buffer and length 0,
  // which is no failure.
  auto *bytes = static_cast<char *>(calloc(size + 1, 1));
  length = 0;
  // A read may return less than asked, so it is repeated until size bytes are in. An earlier end
  // of file sets no error, so EIO is reported for it. If calloc failed, the loop is skipped and
  // the descriptor still closed.
  while (bytes != nullptr && length < size) {
    const ssize_t got = read(fd, bytes + length, size - length);
    if (got <= 0) {
      refuse(refusal, "the disc's list of files cannot be read", path,
             got < 0 ? errno_value : EIO);
      close(fd);
      return nullptr;
    }
    length += static_cast<size_t>(got);
  }
  close(fd);
  if (bytes == nullptr) {
    refuse(refusal, "no memory for the disc's list of files", path, ENOMEM);
  }
  return bytes;
}

// Undoes sha256sum's escape of a name holding a backslash, in place; false
// for any escape but the backslash's own, which would stand for a control
// character.
bool unescape_name(char *name) {
  // The result is never longer than the input, so to cannot overtake from. The four characters
  // a\\b become the three a\b. A lone backslash at the end is refused as well, since the
  // terminator follows it.
  char *to = name;
  for (const char *from = name; *from != '\0'; ++from) {
    if (*from == '\\') {
      if (from[1] != '\\') {
        return false;
      }
      ++from;
    }
    *to++ = *from;
  }
  *to = '\0';
  return true;
}

// Reads one line of the list, ended where it ends, into listed.
bool read_line(char *line, const char *payload_name, Listed &listed,
               Refusal &refusal) {
  // A backslash before the digest marks a line whose name is escaped; the digits then begin one
  // character later.
  const bool escaped = line[0] == '\\';
  char *at = escaped ? line + 1 : line;
  for (size_t i = 0; i < digest::sha256_size; ++i) {
    const int high = hex_value(at[2 * i]);
    // The second digit is read only if the first is valid, as the first may be the line's
    // terminator. For the pair af, high is 10 and low 15, giving 10 << 4 | 15 = 175.
    const int low = high < 0 ? -1 : hex_value(at[2 * i + 1]);
    if (low < 0) {
      return refuse(refusal, "a line of the disc's list holds no SHA-256",
                    line);
    }
    listed.digest[i] = static_cast<unsigned char>(high << 4 | low);
  }
  at += 2 * digest::sha256_size;
  // Two blanks, or a blank and the '*' of sha256sum's binary mode.
  if (at[0] != ' ' || (at[1] != ' ' && at[1] != '*')) {
    return refuse(refusal, "a line of the disc's list is not in its form",
                  line);
  }
  char *name = at + 2;
  if (escaped && !unescape_name(name)) {
    return refuse(refusal,
                  "a name in the disc's list holds a control "
                  "character",
                  line);
  }
  const size_t prefix = strlen(payload_name);
  // With payload_name Payload, the name Payload/bin/x passes and becomes bin/x, while Payload2/x
  // fails at the character after the prefix.
  if (strncmp(name, payload_name, prefix) != 0 || name[prefix] != '/') {
    return refuse(refusal, "the disc's list names a file outside the payload",
                  name);
  }
  listed.name = name + prefix + 1;
  if (!is_plain_relative_name(listed.name, strlen(listed.name))) {
    return refuse(refusal,
                  "the disc's list names a file that would leave its folder",
                  name);
  }
  listed.found = false;
  return true;
}

// Sorts the list by name, so that a name is found by halving.
void sift_down(Listed *files, size_t root, size_t count) {
  // Restores the heap below root, where no child's name is greater than its parent's, by swapping
  // the greater child up. Slot 1 has its children in slots 3 and 4; slots from count on are left
  // alone.
  for (;;) {
    size_t largest = root;
    const size_t left = 2 * root + 1;
    const size_t right = left + 1;
    if (left < count && strcmp(files[left].name, files[largest].name) > 0) {
      largest = left;
    }
    if (right < count && strcmp(files[right].name, files[largest].name) > 0) {
      largest = right;
    }
    if (largest == root) {
      return;
    }
    const Listed held = files[root];
    files[root] = files[largest];
    files[largest] = held;
    root = largest;
  }
}

// Heap sort, in place. The first loop builds the heap from the last parent back to slot 0; for 5
// files it begins at slot 1. The second moves the greatest remaining name behind the shrinking
// heap. With no files or one, neither loop does anything.
void sort_by_name(Manifest &manifest) {
  for (size_t i = manifest.count / 2; i-- > 0;) {
    sift_down(manifest.files, i, manifest.count);
  }
  for (size_t end = manifest.count; end-- > 1;) {
    const Listed held = manifest.files[0];
    manifest.files[0] = manifest.files[end];
    manifest.files[end] = held;
    sift_down(manifest.files, 0, end);
  }
}

// Needs the list sorted in this same strcmp order. A listed name lies from low up to but not
// including high, and each turn drops at least middle, so the loop ends; an empty list gives
// nullptr.
Listed *find(const Manifest &manifest, const char *name) {
  size_t low = 0;
  size_t high = manifest.count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = strcmp(manifest.files[middle].name, name);
    if (order == 0) {
      return &manifest.files[middle];
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

// The program's memory lives until it ends, and is never given back.
// NOLINTBEGIN(clang-analyzer-unix.Malloc)
bool read_manifest(const char *path, const char *payload_name,
                   Manifest &manifest, Refusal &refusal) {
  size_t length = 0;
  char *bytes = read_whole(path, manifest_most_bytes, length, refusal);
  if (bytes == nullptr) {
    return false;
  }
  // The names in manifest point into bytes, so on success the buffer must be kept.
  if (read_manifest_text(bytes, length, payload_name, manifest, refusal)) {
    return true;
  }
  // A refusal of the list as a whole names the list.
  if (refusal.name[0] == '\0') {
    refuse(refusal, refusal.reason, path, refusal.error_number);
  }
  return false;
}
// NOLINTEND(clang-analyzer-unix.Malloc)

} // namespace

// The list's memory lives until the program ends.
// NOLINTBEGIN(clang-analyzer-unix.Malloc)
bool read_manifest_text(char *bytes, size_t length, const char *payload_name,
                        Manifest &manifest, Refusal &refusal) {
  // The search for a line's end below has no bound but the newline, so the last line must have one
  // too. An empty text passes as a list of no files.
  if (length > 0 && bytes[length - 1] != '\n') {
    return refuse(refusal, "the disc's list of files ends in mid-line");
  }
  size_t lines = 0;
  for (size_t i = 0; i < length; ++i) {
    lines += bytes[i] == '\n' ? 1 : 0;
    if (bytes[i] == '\0' || bytes[i] == '\r') {
      return refuse(refusal,
                    "the disc's list of files holds a byte no list holds");
    }
  }
  if (lines > payload_most_items) {
    return refuse(refusal, "the disc's list names too many files");
  }
  // There is one entry for each newline counted; the extra one keeps the request above zero for an
  // empty list.
  manifest.files = static_cast<Listed *>(calloc(lines + 1, sizeof(Listed)));
  if (manifest.files == nullptr) {
    return refuse(refusal, "no memory for the disc's list of files", nullptr,
                  ENOMEM);
  }
  manifest.count = 0;
  for (char *line = bytes; line < bytes + length;) {
    char *end = line;
    while (*end != '\n') {
      ++end;
    }
    *end = '\0';
    if (!read_line(line, payload_name, manifest.files[manifest.count],
                   refusal)) {
      return false;
    }
    ++manifest.count;
    line = end + 1;
  }
  sort_by_name(manifest);
  // Sorting has put equal names side by side, so comparing neighbours finds every duplicate. find
  // would return just one of two equal entries, and the other would later look missing.
  for (size_t i = 1; i < manifest.count; ++i) {
    if (strcmp(manifest.files[i - 1].name, manifest.files[i].name) == 0) {
      return refuse(refusal, "the disc's list names a file twice",
                    manifest.files[i].name);
    }
  }
  return true;
}

// NOLINTEND(clang-analyzer-unix.Malloc)

namespace {

// Whether a link in the folder named link_name, pointing at target, leads
// to a place inside the payload, judged by its words alone: the link is
// made again as it stands, and whatever it names must be the payload's.
bool stays_inside(const char *link_name, const char *target) {
  if (target[0] == '/' || target[0] == '\0') {
    return false;
  }
  // For the link lib/a/x the depth starts at 2: ../../bin takes it to 1, 0 and 1 and passes, while
  // ../../../bin reaches -1 and fails. As each step is tested, a target that climbs out and comes
  // back is refused too.
  long depth = 0; // of the folder that holds the link
  for (const char *at = link_name; *at != '\0'; ++at) {
    depth += *at == '/' ? 1 : 0;
  }
  const char *component = target;
  for (const char *at = target;; ++at) {
    if (*at != '/' && *at != '\0') {
      continue;
    }
    const size_t length = static_cast<size_t>(at - component);
    if (length == 2 && component[0] == '.' && component[1] == '.') {
      if (--depth < 0) {
        return false;
      }
    } else if (length != 0 && !(length == 1 && component[0] == '.')) {
      ++depth;
    }
    if (*at == '\0') {
      return true;
    }
    component = at + 1;
  }
}

// The folder walk: each folder's entries read in turn, a folder's items
// before the items inside it.
struct Walk {
  Payload &payload;
  const Manifest &manifest;
  Refusal &refusal;
  Path path; // of the folder being read, on the medium
  size_t root_length;
  char *names; // every item's name, one after the other
  size_t names_used;
  size_t names_size;
};

// Keeps the item's name (the walk's path below the payload folder), its
// link target, and returns it; nullptr where there is no room.
Item *add_item(Walk &walk, ItemKind kind, const Stat &info,
               const char *link_target, size_t link_length) {
  Payload &payload = walk.payload;
  // Leaves out the payload folder and its slash: for /media/P/bin/x with a root of 8 characters,
  // 14 - 8 - 1 = 5, the length of bin/x. A file has an empty target, so it needs 5 + 1 + 0 + 1 = 7
  // bytes.
  const size_t name_length = walk.path.length - walk.root_length - 1;
  const size_t needed = name_length + 1 + link_length + 1;
  // This test keeps names_used within names_size, so the subtraction cannot wrap. The buffer is
  // not grown when full, as moving it would leave earlier items' names dangling.
  if (payload.count == payload_most_items ||
      needed > walk.names_size - walk.names_used) {
    refuse(walk.refusal, "the payload holds too many files");
    return nullptr;
  }
  char *name = walk.names + walk.names_used;
  memcpy(name, walk.path.text + walk.root_length + 1, name_length);
  name[name_length] = '\0';
  char *target = name + name_length + 1;
  memcpy(target, link_target, link_length);
  target[link_length] = '\0';
  walk.names_used += needed;
  Item &item = payload.items[payload.count++];
  item.name = name;
  item.link_target = target;
  item.kind = kind;
  item.mode = info.st_mode & 07777U;
  item.size = static_cast<unsigned long long>(info.st_size);
  item.digest = nullptr;
  return &item;
}

// The walk goes as deep as the payload's folders, at most
// payload_most_depth.
// NOLINTBEGIN(misc-no-recursion)
bool walk_folder(Walk &walk, size_t depth);

// Takes the entry named name of the folder being read.
bool take_entry(Walk &walk, const char *name, size_t depth) {
  // Kept so that the path can be cut back for the folder's next entry. A refusal may return
  // without doing so, as it ends the whole walk.
  const size_t folder_length = walk.path.length;
  append(walk.path, "/");
  append(walk.path, name);
  const char *shown = walk.path.text + walk.root_length + 1;
  if (walk.path.cut) {
    return refuse(walk.refusal, "a payload file's path is too long", name);
  }
  if (!is_plain_relative_name(name, strlen(name))) {
    return refuse(walk.refusal,
                  "a payload file's name holds a control "
                  "character",
                  shown);
  }
  Stat info{};
  // lstat describes a link itself, so it is taken as a link and not as what it points to.
  if (lstat(walk.path.text, &info) != 0) {
    return refuse(walk.refusal, "a payload file cannot be read", shown,
                  errno_value);
  }
  bool taken = false;
  if (S_ISDIR(info.st_mode)) {
    taken = add_item(walk, ItemKind::folder, info, "", 0) != nullptr &&
            walk_folder(walk, depth + 1);
  } else if (S_ISREG(info.st_mode)) {
    Listed *listed = find(walk.manifest, shown);
    if (listed == nullptr) {
      return refuse(walk.refusal,
                    "the payload holds a file the disc's list "
                    "does not name",
                    shown);
    }
    Item *item = add_item(walk, ItemKind::file, info, "", 0);
    if (item != nullptr) {
      // read_payload later reports the entries left unmarked as missing, so only an item that was
      // really added marks its entry.
      listed->found = true;
      item->digest = listed->digest;
      walk.payload.file_bytes += item->size;
      ++walk.payload.file_count;
      taken = true;
    }
  } else if (S_ISLNK(info.st_mode)) {
    char target[PATH_MAX];
    const ssize_t length =
        readlinkat(AT_FDCWD, walk.path.text, target, sizeof target);
    // readlinkat adds no terminator and cuts a long target without an error, so a filled buffer
    // counts as a failure. What passes leaves a byte for the terminator.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
      return refuse(walk.refusal, "a payload link cannot be read", shown,
                    length < 0 ? errno_value : 0);
    }
    target[length] = '\0';
    if (!stays_inside(shown, target)) {
      return refuse(walk.refusal, "a payload link leads out of the payload",
                    shown);
    }
    taken = add_item(walk, ItemKind::link, info, target,
                     static_cast<size_t>(length)) != nullptr;
  } else {
    return refuse(walk.refusal, "the payload holds a device, pipe or socket",
                  shown);
  }
  walk.path.length = folder_length;
  walk.path.text[folder_length] = '\0';
  return taken;
}

// Calls take_entry for each entry, which calls back here for a folder. The payload folder is depth
// 0, so depth 128 is still read and 129 refused. Each level keeps a descriptor open until its
// entries are done, so the limit bounds those and the stack.
bool walk_folder(Walk &walk, size_t depth) {
  if (depth > payload_most_depth) {
    return refuse(walk.refusal, "the payload's folders lie too deep");
  }
  const int fd = open(walk.path.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return refuse(walk.refusal, "a payload folder cannot be read",
                  walk.path.text, errno_value);
  }
  bool taken = true;
  const bool read = each_entry(fd, [&](const char *name) {
    taken = take_entry(walk, name, depth);
    return taken;
  });
  // With taken still true, reading the folder itself failed. Otherwise take_entry has already
  // given its reason, which must not be overwritten.
  if (!read && taken) {
    taken = refuse(walk.refusal, "a payload folder cannot be read",
                   walk.path.text, errno_value);
  }
  close(fd);
  return taken;
}
// NOLINTEND(misc-no-recursion)

} // namespace

// The loop goes one step past the last character and treats the end as a slash, so the last
// component is judged like the others; name[length] must therefore be readable. In a/../b the
// second slash closes a component of two dots, in a//b an empty one, and both fail. Three dots
// pass, as do bytes from 0x80 up.
bool is_plain_relative_name(const char *name, size_t length) {
  if (length == 0 || name[0] == '/' || name[length - 1] == '/') {
    return false;
  }
  const char *component = name;
  for (size_t i = 0; i <= length; ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (i < length && (byte < 0x20 || byte == 0x7f)) {
      return false;
    }
    if (i < length && byte != '/') {
      continue;
    }
    const size_t part = static_cast<size_t>(name + i - component);
    if (part == 0 || (part == 1 && component[0] == '.') ||
        (part == 2 && component[0] == '.' && component[1] == '.')) {
      return false;
    }
    component = name + i + 1;
  }
  return true;
}

// NOLINTBEGIN(clang-analyzer-unix.Malloc): kept until the program ends
bool read_payload(const char *manifest_path, const char *payload_name,
                  const char *payload_path, Payload &payload,
                  Refusal &refusal) {
  Manifest manifest{};
  if (!read_manifest(manifest_path, payload_name, manifest, refusal)) {
    return false;
  }
  Stat info{};
  if (lstat(payload_path, &info) != 0 || !S_ISDIR(info.st_mode)) {
    return refuse(refusal, "the payload folder is missing or no folder",
                  payload_path, errno_value);
  }
  payload = Payload{};
  payload.items = static_cast<Item *>(calloc(payload_most_items, sizeof(Item)));
  Walk walk{payload, manifest, refusal, {}, 0, nullptr, 0, 0};
  walk.names_size = manifest_most_bytes;
  walk.names = static_cast<char *>(calloc(walk.names_size, 1));
  if (payload.items == nullptr || walk.names == nullptr) {
    return refuse(refusal, "no memory for the payload's files", nullptr,
                  ENOMEM);
  }
  clear(walk.path);
  append(walk.path, payload_path);
  walk.root_length = walk.path.length;
  if (!walk_folder(walk, 0)) {
    return false;
  }
  // The walk has refused files the list lacks; this finds the opposite case. A listed name that is
  // a folder or link in the payload also ends here, since only regular files set found.
  for (size_t i = 0; i < manifest.count; ++i) {
    if (!manifest.files[i].found) {
      return refuse(refusal, "a file the disc's list names is missing",
                    manifest.files[i].name);
    }
  }
  return true;
}
// NOLINTEND(clang-analyzer-unix.Malloc)

} // namespace setup
