/*
 * Makes folders and writes files for the install, each function returning false on failure.
 * write_all is the loop beneath both file writers. These create their file with O_EXCL and
 * O_NOFOLLOW, so an existing file or link of that name is not written through, and they unlink
 * what they created when a later step fails.
 */
#include "files.h"

#include "bounded.h"

namespace setup {

using namespace platform;

bool make_folders(const char *path, mode_t mode) {
  Path folder{};
  clear(folder);
  append(folder, path);
  if (folder.cut) {
    errno_value = ENAMETOOLONG;
    return false;
  }
  // Each '/' after the first character ends a folder to make, then the
  // whole path.
  for (size_t i = 1; i <= folder.length; ++i) {
    if (i < folder.length && folder.text[i] != '/') {
      continue;
    }
    // The path is cut short in place and mended after each step: "/a/b" makes "/a" at i = 2, then
    // "/a/b" at i = 4, where the held character is the terminator itself.
    const char held = folder.text[i];
    folder.text[i] = '\0';
    Stat info{};
    // A folder already there counts as made, even through a link, since stat follows it.
    if (mkdirat(AT_FDCWD, folder.text, mode) != 0 &&
        (errno_value != EEXIST || stat(folder.text, &info) != 0 ||
         !S_ISDIR(info.st_mode))) {
      if (errno_value == EEXIST) {
        errno_value = ENOTDIR;
      }
      return false;
    }
    folder.text[i] = held;
  }
  return true;
}

bool write_all(int fd, const char *bytes, size_t length) {
  while (length > 0) {
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    const ssize_t written = write(fd, bytes, length);
    if (written <= 0) {
      if (written == 0) {
        errno_value = ENOSPC;
      }
      return false;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool write_file_whole(const char *path, const char *bytes, size_t length,
                      mode_t mode) {
  Path fresh{};
  // Beside path, because a rename cannot cross file systems.
  const char *const pieces[] = {path, ".new", nullptr};
  join(fresh, pieces);
  if (fresh.cut) {
    errno_value = ENAMETOOLONG;
    return false;
  }
  (void)unlinkat(AT_FDCWD, fresh.text, 0);
  const int fd =
      openat(AT_FDCWD, fresh.text,
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    return false;
  }
  bool written = write_all(fd, bytes, length) && fsync(fd) == 0;
  const int error = errno_value;
  // close stands first so that it runs even after a failed write.
  written = close(fd) == 0 && written;
  if (!written || renameat(AT_FDCWD, fresh.text, AT_FDCWD, path) != 0) {
    const int failed = written ? errno_value : error;
    (void)unlinkat(AT_FDCWD, fresh.text, 0);
    errno_value = failed;
    return false;
  }
  return true;
}

bool copy_plain_file(const char *from, const char *to, mode_t mode) {
  const int source = open(from, O_RDONLY | O_CLOEXEC);
  if (source < 0) {
    return false;
  }
  // An existing target fails here, so callers unlink a leftover first, as install_icon does.
  const int target = openat(
      AT_FDCWD, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (target < 0) {
    const int error = errno_value;
    close(source);
    errno_value = error;
    return false;
  }
  // Shared by all calls, so two copies must not run at once.
  static char piece[65536];
  bool copied = true;
  for (;;) {
    const ssize_t got = read(source, piece, sizeof piece);
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    if (!write_all(target, piece, static_cast<size_t>(got))) {
      copied = false;
      break;
    }
  }
  const int error = errno_value;
  copied = fsync(target) == 0 && copied;
  close(source);
  copied = close(target) == 0 && copied;
  if (!copied) {
    (void)unlinkat(AT_FDCWD, to, 0);
    errno_value = error;
  }
  return copied;
}

} // namespace setup
