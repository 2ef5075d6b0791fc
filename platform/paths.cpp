// The path limit, the working directory and canonical names, resolved as
// the C library of Linux systems resolves them, so that every path the
// launcher builds, and every error it reports, is the one a Linux program
// gets.

#include "platform.h"

namespace platform {
namespace {

using machine::system_call;

long checked(long result) {
  if (result < 0 && result > -4096) {
    errno_value = static_cast<int>(-result);
    return -1;
  }
  return result;
}

// Copies length bytes towards lower addresses or apart.
void move_down(char *to, const char *from, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    to[i] = from[i];
  }
}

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
  return checked(system_call(machine::call_lseek, reader.fd, 0, 0)) == 0;
}

// The working directory found by walking up from it: the name of each
// directory is looked up in its parent, until the root. The kernel's
// answer cannot be used where the path is longer than a page, or where
// the directory lies outside the process's root; the walk then gives the
// whole path, ERANGE where it does not fit, ENOENT where it never reaches
// the root, or the error of a parent that cannot be read.
char *getcwd_by_walking_up(char *buffer, size_t size) {
  static DirectoryReader reader;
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
  const auto give_up = [&directory]() -> char * {
    const int error = errno_value;
    if (directory != AT_FDCWD) {
      (void)close(directory);
    }
    errno_value = error;
    return nullptr;
  };
  while (this_device != root_device || this_inode != root_inode) {
    const int parent = openat(directory, "..", O_RDONLY | O_CLOEXEC);
    if (parent < 0) {
      return give_up();
    }
    if (directory != AT_FDCWD) {
      (void)close(directory);
    }
    directory = parent;
    if (fstat(parent, &info) != 0) {
      return give_up();
    }
    if (!S_ISDIR(info.st_mode)) {
      errno_value = ENOTDIR;
      return give_up();
    }
    const dev_t parent_device = info.st_dev;
    const ino_t parent_inode = info.st_ino;
    const bool mount_point = parent_device != this_device;
    reader.fd = parent;
    reader.at = reader.end = 0;
    // Entries are first matched by the inode the directory lists; where
    // none matches, every entry is looked at by its status.
    bool by_listed_inode = true;
    const Dirent64 *entry = nullptr;
    for (;;) {
      errno_value = 0;
      entry = next_entry(reader);
      if (entry == nullptr && errno_value == 0 && by_listed_inode) {
        by_listed_inode = false;
        if (!rewind(reader)) {
          return give_up();
        }
        entry = next_entry(reader);
      }
      if (entry == nullptr) {
        if (errno_value == 0) {
          errno_value = ENOENT;
        }
        return give_up();
      }
      if (is_dot_or_dot_dot(entry->d_name) ||
          (by_listed_inode && !mount_point && entry->d_ino != this_inode)) {
        continue;
      }
      if (fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(info.st_mode) && info.st_dev == this_device &&
          info.st_ino == this_inode) {
        break;
      }
    }
    const size_t name_length = strlen(entry->d_name);
    if (static_cast<size_t>(start - buffer) <= name_length) {
      errno_value = ERANGE;
      return give_up();
    }
    start -= name_length;
    memcpy(start, entry->d_name, name_length);
    *--start = '/';
    this_device = parent_device;
    this_inode = parent_inode;
  }
  if (directory != AT_FDCWD) {
    (void)close(directory);
  }
  if (start == buffer + size - 1) {
    *--start = '/';
  }
  move_down(buffer, start, static_cast<size_t>(buffer + size - start));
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
  const long length =
      checked(system_call(machine::call_getcwd, reinterpret_cast<long>(buffer),
                          static_cast<long>(size)));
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
  // The path resolved so far. It may be longer than PATH_MAX while ".."
  // components follow, as a working directory found by walking up can
  // be; a path longer than this is refused as the kernel refuses any path
  // of PATH_MAX bytes or more.
  static char path[8 * PATH_MAX];
  // A link's target followed by the rest of the name after the link: the
  // target is at most PATH_MAX - 1 bytes, and a name from the command
  // line at most 128 KiB with its NUL.
  static char rest_buffer[PATH_MAX + 128 * 1024];
  static char target[PATH_MAX + 1];
  constexpr int max_links = 40;
  char *end_of_path = nullptr;
  if (name[0] != '/') {
    if (getcwd(path, sizeof path) == nullptr) {
      if (errno_value == ERANGE) {
        errno_value = ENAMETOOLONG;
      }
      return nullptr;
    }
    end_of_path = path + strlen(path);
  } else {
    path[0] = '/';
    end_of_path = path + 1;
  }
  int links = 0;
  const char *end = nullptr;
  for (const char *start = name; *start != '\0'; start = end) {
    while (*start == '/') {
      ++start;
    }
    end = start;
    while (*end != '\0' && *end != '/') {
      ++end;
    }
    const auto length = static_cast<size_t>(end - start);
    if (length == 0) {
      break;
    }
    if (length == 1 && start[0] == '.') {
      continue;
    }
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      if (end_of_path > path + 1) {
        for (--end_of_path; end_of_path > path && end_of_path[-1] != '/';
             --end_of_path) {
        }
      }
      continue;
    }
    if (end_of_path[-1] != '/') {
      *end_of_path++ = '/';
    }
    if (static_cast<size_t>(end_of_path - path) + length >= PATH_MAX) {
      errno_value = ENAMETOOLONG;
      return nullptr;
    }
    memcpy(end_of_path, start, length);
    end_of_path += length;
    *end_of_path = '\0';
    const ssize_t target_length = readlinkat(AT_FDCWD, path, target, PATH_MAX);
    if (target_length >= 0) {
      if (++links > max_links) {
        errno_value = ELOOP;
        return nullptr;
      }
      // Goes on with the target, then what followed the link.
      const size_t rest_length = strlen(end);
      const auto target_size = static_cast<size_t>(target_length);
      if (target_size + rest_length >= sizeof rest_buffer) {
        errno_value = ENAMETOOLONG;
        return nullptr;
      }
      // The rest may lie in rest_buffer already, behind the old target.
      if (end != rest_buffer + target_size) {
        const char *from = end;
        char *to = rest_buffer + target_size;
        if (to < from) {
          move_down(to, from, rest_length + 1);
        } else {
          for (size_t i = rest_length + 1; i > 0; --i) {
            to[i - 1] = from[i - 1];
          }
        }
      }
      memcpy(rest_buffer, target, target_size);
      end = rest_buffer;
      if (target[0] == '/') {
        end_of_path = path + 1;
      } else if (end_of_path > path + 1) {
        for (--end_of_path; end_of_path > path && end_of_path[-1] != '/';
             --end_of_path) {
        }
      }
    } else if (rest_needs_a_directory(end)) {
      end_of_path[0] = '/';
      end_of_path[1] = '\0';
      if (faccessat(AT_FDCWD, path, F_OK, 0) != 0) {
        return nullptr;
      }
    } else if (errno_value != EINVAL) {
      return nullptr; // EINVAL: not a link
    }
  }
  if (end_of_path > path + 1 && end_of_path[-1] == '/') {
    --end_of_path;
  }
  *end_of_path = '\0';
  const auto result_length = static_cast<size_t>(end_of_path - path);
  if (result_length + 1 > PATH_MAX) {
    errno_value = ENAMETOOLONG;
    return nullptr;
  }
  memcpy(resolved, path, result_length + 1);
  return resolved;
}

} // namespace platform
