#include "copy.h"

#include "bounded.h"
#include "files.h"

namespace setup {

using namespace platform;

namespace {

// A piece small enough for the progress to move several times a second
// even from a slow disc, large enough that the reads stay efficient.
constexpr size_t piece_size = size_t{256} * 1024;

bool fail(CopyFailure &failure, CopyEnd end, const char *name,
          int error_number) {
  failure.end = end;
  const size_t length = strnlen(name, sizeof failure.name - 1);
  memcpy(failure.name, name, length);
  failure.name[length] = '\0';
  failure.error_number = error_number;
  return false;
}

// How a failed read of the medium ends the copy: the medium gone where the
// kernel says its device or mount is, a read error otherwise.
CopyEnd read_end(int error_number) {
  switch (error_number) {
  case ENOENT:
  case ENXIO:
  case ENODEV:
  case ENOTCONN:
  case ESTALE:
  case ENOMEDIUM:
    return CopyEnd::medium_gone;
  default:
    return CopyEnd::read_error;
  }
}

CopyEnd write_end(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT
             ? CopyEnd::disk_full
             : CopyEnd::write_error;
}

// The mode a copy gets: the medium's permission bits, never more than its
// owner may do, with no one else writing; for everyone, readable by all
// and a program runnable by all.
mode_t copy_mode(const Item &item, Modes modes) {
  if (modes == Modes::medium) {
    return item.mode & 0755U;
  }
  return item.kind == ItemKind::folder || (item.mode & 0111U) != 0 ? 0755U
                                                                   : 0644U;
}

struct Copy {
  Path from;
  Path to;
  Modes modes;
  KeepGoing keep_going;
  CopyFailure &failure;
  char *piece;
  unsigned long long copied;
};

bool copy_file(Copy &copy, const Item &item) {
  const int source = open(copy.from.text, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0) {
    return fail(copy.failure, read_end(errno_value), item.name, errno_value);
  }
  const int target =
      openat(AT_FDCWD, copy.to.text,
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
             copy_mode(item, copy.modes));
  if (target < 0) {
    const int error = errno_value;
    close(source);
    return fail(copy.failure, write_end(error), item.name, error);
  }
  digest::Sha256 hash{};
  digest::sha256_begin(hash);
  unsigned long long total = 0;
  bool copied = true;
  for (;;) {
    const ssize_t got = read(source, copy.piece, piece_size);
    if (got < 0) {
      copied =
          fail(copy.failure, read_end(errno_value), item.name, errno_value);
      break;
    }
    if (got == 0) {
      break;
    }
    const auto length = static_cast<size_t>(got);
    digest::sha256_add(hash, copy.piece, length);
    if (!write_all(target, copy.piece, length)) {
      copied =
          fail(copy.failure, write_end(errno_value), item.name, errno_value);
      break;
    }
    total += length;
    copy.copied += length;
    if (!copy.keep_going(copy.copied)) {
      copied = fail(copy.failure, CopyEnd::stopped, item.name, 0);
      break;
    }
  }
  close(source);
  if (close(target) != 0 && copied) {
    copied = fail(copy.failure, write_end(errno_value), item.name, errno_value);
  }
  if (!copied) {
    return false;
  }
  unsigned char digest[digest::sha256_size];
  digest::sha256_finish(hash, digest);
  // A file that grew or shrank since the walk, or whose bytes differ from
  // the list's, is not the file the disc was made with.
  if (total != item.size ||
      memcmp(digest, item.digest, digest::sha256_size) != 0) {
    return fail(copy.failure, CopyEnd::damaged, item.name, 0);
  }
  return true;
}

bool copy_item(Copy &copy, const Item &item) {
  switch (item.kind) {
  case ItemKind::folder:
    if (mkdirat(AT_FDCWD, copy.to.text, copy_mode(item, copy.modes) | 0700U) !=
        0) {
      return fail(copy.failure, write_end(errno_value), item.name, errno_value);
    }
    return true;
  case ItemKind::link:
    if (symlinkat(item.link_target, AT_FDCWD, copy.to.text) != 0) {
      return fail(copy.failure, write_end(errno_value), item.name, errno_value);
    }
    return true;
  case ItemKind::file:
    return copy_file(copy, item);
  }
  return false;
}

// Writes the copy out to the disk, as one file system, before anything
// points at it.
bool write_out(const char *to, CopyFailure &failure) {
  const int fd = open(to, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0 || fsync(fd) != 0) {
    const int error = errno_value;
    if (fd >= 0) {
      close(fd);
    }
    return fail(failure, write_end(error), "", error);
  }
  close(fd);
  return true;
}

} // namespace

bool copy_payload(const Payload &payload, const char *from, const char *to,
                  Modes modes, KeepGoing keep_going, CopyFailure &failure) {
  static char *piece = static_cast<char *>(calloc(piece_size, 1));
  if (piece == nullptr) {
    return fail(failure, CopyEnd::write_error, "", ENOMEM);
  }
  if (mkdirat(AT_FDCWD, to, 0755) != 0) {
    return fail(failure, write_end(errno_value), "", errno_value);
  }
  Copy copy{{}, {}, modes, keep_going, failure, piece, 0};
  bool copied = true;
  for (size_t i = 0; copied && i < payload.count; ++i) {
    const Item &item = payload.items[i];
    const char *const from_pieces[] = {from, "/", item.name, nullptr};
    const char *const to_pieces[] = {to, "/", item.name, nullptr};
    join(copy.from, from_pieces);
    join(copy.to, to_pieces);
    copied = !copy.from.cut && !copy.to.cut
                 ? copy_item(copy, item)
                 : fail(failure, CopyEnd::write_error, item.name, ENAMETOOLONG);
  }
  copied = copied && write_out(to, failure);
  if (!copied) {
    (void)remove_tree(to);
  }
  return copied;
}

namespace {

// The removal goes as deep as the tree, at most payload_most_depth.
// NOLINTBEGIN(misc-no-recursion)
bool remove_folder_contents(int fd, size_t depth);

// Removes the entry name of the open folder fd: a file or link as it is, a
// folder with what it holds, opened without following a link.
bool remove_entry(int fd, const char *name, size_t depth) {
  if (unlinkat(fd, name, 0) == 0) {
    return true;
  }
  const int folder =
      openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    return false;
  }
  const bool emptied = remove_folder_contents(folder, depth + 1);
  close(folder);
  return emptied && unlinkat(fd, name, AT_REMOVEDIR) == 0;
}

// Empties the open folder fd. Its entries are read again from the start
// after each pass, since removing some moves the rest.
bool remove_folder_contents(int fd, size_t depth) {
  if (depth > payload_most_depth) {
    return false;
  }
  for (;;) {
    bool found = false;
    bool removed = false;
    const bool read = each_entry(fd, [&](const char *name) {
      found = true;
      removed = remove_entry(fd, name, depth) || removed;
      return true;
    });
    if (!read) {
      return false;
    }
    if (!found) {
      return true;
    }
    if (!removed || lseek(fd, 0, 0) != 0) {
      return false;
    }
  }
}
// NOLINTEND(misc-no-recursion)

} // namespace

bool remove_tree(const char *path) {
  Stat info{};
  if (lstat(path, &info) != 0) {
    return errno_value == ENOENT;
  }
  if (!S_ISDIR(info.st_mode)) {
    return unlinkat(AT_FDCWD, path, 0) == 0;
  }
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool emptied = remove_folder_contents(fd, 0);
  close(fd);
  return emptied && unlinkat(AT_FDCWD, path, AT_REMOVEDIR) == 0;
}

} // namespace setup
