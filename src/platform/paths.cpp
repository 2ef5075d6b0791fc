// The path limit, the working directory and canonical names, resolved as
// the C library of Linux systems resolves them, so that every path the
// launcher builds, and every error it reports, is the one a Linux program
// gets.

#include "platform.h"

namespace platform {
namespace {

bool is_dot_or_dot_dot(const char *name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A directory read entry by entry, for the walk up to the root.
struct DirectoryReader {
  int fd;
  size_t at;
  size_t end;
  alignas(8) char entries[32768];
};

// The next entry, or nullptr at the end (errno_value 0) or on an error.
const Dirent64 *next_entry(DirectoryReader &reader) {
  if (reader.at >= reader.end) {
    const ssize_t got =
        getdents64(reader.fd, reader.entries, sizeof reader.entries);
    if (got <= 0) {
      if (got == 0) {
        errno_value = 0;
      }
      return nullptr;
    }
    reader.at = 0;
    reader.end = static_cast<size_t>(got);
  }
  const auto *entry =
      reinterpret_cast<const Dirent64 *>(reader.entries + reader.at);
  reader.at += entry->d_reclen;
  return entry;
}

bool rewind(DirectoryReader &reader) {
  reader.at = reader.end = 0;
  return lseek(reader.fd, 0, 0) == 0;
}

// The entry of the directory open as parent that is the directory
// (device, inode): first matched by the inode the directory lists, and
// where none matches, every entry by its status. nullptr with the error,
// ENOENT when there is none.
const Dirent64 *find_in_parent(int parent, dev_t device, ino_t inode,
                               bool mount_point) {
  static DirectoryReader reader;
  reader.fd = parent;
  reader.at = reader.end = 0;
  bool by_listed_inode = true;
  for (;;) {
    errno_value = 0;
    const Dirent64 *entry = next_entry(reader);
    if (entry == nullptr && errno_value == 0 && by_listed_inode) {
      by_listed_inode = false;
      if (!rewind(reader)) {
        return nullptr;
      }
      entry = next_entry(reader);
    }
    if (entry == nullptr) {
      if (errno_value == 0) {
        errno_value = ENOENT;
      }
      return nullptr;
    }
    if (is_dot_or_dot_dot(entry->d_name) ||
        (by_listed_inode && !mount_point && entry->d_ino != inode)) {
      continue;
    }
    Stat info{};
    if (fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode) && info.st_dev == device &&
        info.st_ino == inode) {
      return entry;
    }
  }
}

// Closes fd, keeping the error number.
void close_keeping_error(int fd) {
  const int error = errno_value;
  (void)close(fd);
  errno_value = error;
}

// The working directory found by walking up from it: the name of each
// directory is looked up in its parent, until the root. The kernel's
// answer cannot be used where the path is longer than a page, or where
// the directory lies outside the process's root; the walk then gives the
// whole path, ERANGE where it does not fit, ENOENT where it never reaches
// the root, or the error of a parent that cannot be read.
char *getcwd_by_walking_up(char *buffer, size_t size) {
  char *start = buffer + size;
  *--start = '\0';
  Stat info{};
  if (lstat(".", &info) != 0) {
    return nullptr;
  }
  dev_t this_device = info.st_dev;
  ino_t this_inode = info.st_ino;
  if (lstat("/", &info) != 0) {
    return nullptr;
  }
  const dev_t root_device = info.st_dev;
  const ino_t root_inode = info.st_ino;
  int directory = AT_FDCWD;
  while (this_device != root_device || this_inode != root_inode) {
    const int parent = openat(directory, "..", O_RDONLY | O_CLOEXEC);
    if (directory != AT_FDCWD) {
      close_keeping_error(directory);
    }
    directory = parent;
    if (parent < 0) {
      return nullptr;
    }
    const Dirent64 *entry = nullptr;
    if (fstat(parent, &info) == 0) {
      entry = find_in_parent(parent, this_device, this_inode,
                             info.st_dev != this_device);
    }
    const size_t name_length = entry != nullptr ? strlen(entry->d_name) : 0;
    if (entry != nullptr &&
        static_cast<size_t>(start - buffer) <= name_length) {
      errno_value = ERANGE;
      entry = nullptr;
    }
    if (entry == nullptr) {
      close_keeping_error(parent);
      return nullptr;
    }
    start -= name_length;
    memcpy(start, entry->d_name, name_length);
    *--start = '/';
    this_device = info.st_dev;
    this_inode = info.st_ino;
  }
  if (directory != AT_FDCWD) {
    (void)close(directory);
  }
  if (start == buffer + size - 1) {
    *--start = '/';
  }
  memmove(buffer, start, static_cast<size_t>(buffer + size - start));
  return buffer;
}

// Whether what the rest of a name after a component holds makes that
// component a directory that must be searchable: a trailing '/', or a
// "." or ".." after it.
bool rest_needs_a_directory(const char *rest) {
  while (*rest == '/') {
    while (*rest == '/') {
      ++rest;
    }
    if (*rest == '\0') {
      return true;
    }
    if (*rest++ != '.') {
      return false;
    }
    if (*rest == '\0' || *rest == '/' ||
        (*rest == '.' && (rest[1] == '\0' || rest[1] == '/'))) {
      return true;
    }
  }
  return false;
}

// A name being made canonical: the path resolved so far, and where the
// rest of the name lies once a link has been followed.
class Resolution {
public:
  // Starts from the root, or from the working directory for a relative
  // name.
  bool start(const char *name) {
    if (name[0] == '/') {
      path_[0] = '/';
      end_ = path_ + 1;
      return true;
    }
    // A working directory found by walking up has no bound of its own,
    // and the name may climb out of it to a short path: the buffer grows
    // until the directory fits, and only memory running out ends that.
    for (size_t size = sizeof first_path_; getcwd(path_, size) == nullptr;
         size *= 2) {
      if (errno_value != ERANGE) {
        return false;
      }
      path_ = static_cast<char *>(calloc(2, size));
      if (path_ == nullptr) {
        return false;
      }
    }
    end_ = path_ + strlen(path_);
    return true;
  }

  // "..": back to the directory before, staying at the root.
  void leave_component() {
    if (end_ > path_ + 1) {
      for (--end_; end_ > path_ && end_[-1] != '/'; --end_) {
      }
    }
  }

  // Adds the component of length bytes at start and follows it where it
  // is a link; rest is what follows it in the name, and is moved to where
  // the resolution goes on. Returns false with the error.
  bool enter(const char *start, size_t length, const char *&rest) {
    if (end_[-1] != '/') {
      *end_++ = '/';
    }
    // The kernel refuses a path of PATH_MAX bytes or more, whatever it is.
    if (static_cast<size_t>(end_ - path_) + length >= PATH_MAX) {
      errno_value = ENAMETOOLONG;
      return false;
    }
    memcpy(end_, start, length);
    end_ += length;
    *end_ = '\0';
    const ssize_t target_length =
        readlinkat(AT_FDCWD, path_, target_, PATH_MAX);
    if (target_length >= 0) {
      return follow(static_cast<size_t>(target_length), rest);
    }
    if (rest_needs_a_directory(rest)) {
      end_[0] = '/';
      end_[1] = '\0';
      return faccessat(AT_FDCWD, path_, F_OK, 0) == 0;
    }
    return errno_value == EINVAL; // not a link
  }

  // The resolved path into resolved, without a trailing '/'.
  char *finish(char *resolved) {
    if (end_ > path_ + 1 && end_[-1] == '/') {
      --end_;
    }
    *end_ = '\0';
    const auto length = static_cast<size_t>(end_ - path_);
    if (length + 1 > PATH_MAX) {
      errno_value = ENAMETOOLONG;
      return nullptr;
    }
    memcpy(resolved, path_, length + 1);
    return resolved;
  }

private:
  // The name goes on with the link's target of target_length bytes, then
  // what followed the link, from the root for an absolute target and from
  // the link's directory for a relative one.
  bool follow(size_t target_length, const char *&rest) {
    constexpr int max_links = 40;
    if (++links_ > max_links) {
      errno_value = ELOOP;
      return false;
    }
    const size_t rest_length = strlen(rest);
    if (target_length + rest_length >= sizeof rest_buffer_) {
      errno_value = ENAMETOOLONG;
      return false;
    }
    // The rest may lie in rest_buffer_ already, behind the old target.
    memmove(rest_buffer_ + target_length, rest, rest_length + 1);
    memcpy(rest_buffer_, target_, target_length);
    rest = rest_buffer_;
    if (target_[0] == '/') {
      end_ = path_ + 1;
    } else {
      leave_component();
    }
    return true;
  }

  // The buffer a resolution starts with, which holds any working
  // directory of under 8 PATH_MAX; a longer one gets a larger buffer, left
  // to the end of the process as every path buffer is.
  static char first_path_[8 * PATH_MAX];
  // A link's target followed by the rest of the name after the link: the
  // target is at most PATH_MAX - 1 bytes, a name from the command line at
  // most 128 KiB with its NUL.
  static char rest_buffer_[PATH_MAX + size_t{128} * 1024];
  static char target_[PATH_MAX + 1];
  // The path resolved so far. It may be longer than PATH_MAX while ".."
  // components follow, as a working directory found by walking up can be;
  // each component entered keeps it under PATH_MAX and a '/' and NUL.
  char *path_ = first_path_;
  char *end_ = nullptr;
  int links_ = 0;
};

char Resolution::first_path_[8 * PATH_MAX];
char Resolution::rest_buffer_[PATH_MAX + size_t{128} * 1024];
char Resolution::target_[PATH_MAX + 1];

} // namespace

long pathconf(const char *name, int which) {
  if (name[0] == '\0') {
    errno_value = ENOENT;
    return -1;
  }
  if (which != _PC_PATH_MAX) {
    errno_value = EINVAL;
    return -1;
  }
  return static_cast<long>(PATH_MAX);
}

char *getcwd(char *buffer, size_t size) {
  if (size == 0) {
    errno_value = EINVAL;
    return nullptr;
  }
  const long length = kernel_getcwd(buffer, size);
  if (length > 0 && buffer[0] == '/') {
    return buffer;
  }
  // Longer than a page, or outside the process's root ("(unreachable)").
  if (length >= 0 || errno_value == ENAMETOOLONG) {
    return getcwd_by_walking_up(buffer, size);
  }
  return nullptr;
}

char *realpath_checked(const char *name, char *resolved, size_t resolved_size) {
  // The result may be PATH_MAX bytes with its NUL.
  if (resolved_size < PATH_MAX) {
    buffer_overflow();
  }
  if (name[0] == '\0') {
    errno_value = ENOENT;
    return nullptr;
  }
  Resolution resolution;
  if (!resolution.start(name)) {
    return nullptr;
  }
  const char *end = nullptr;
  for (const char *start = name; *start != '\0'; start = end) {
    start += strspn(start, "/");
    end = start + strcspn(start, "/");
    const auto length = static_cast<size_t>(end - start);
    if (length == 0) {
      break;
    }
    if (length == 1 && start[0] == '.') {
      continue;
    }
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      resolution.leave_component();
      continue;
    }
    if (!resolution.enter(start, length, end)) {
      return nullptr;
    }
  }
  return resolution.finish(resolved);
}

} // namespace platform
