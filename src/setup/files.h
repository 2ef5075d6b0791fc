// The few file operations the install and the removal share.
#pragma once

#include "../platform/platform.h"

namespace setup {

// Makes the folder at path and every folder above it that is missing.
bool make_folders(const char *path, platform::mode_t mode);

// Writes length bytes as the file at path, by way of a new file beside it
// written out to the disk and renamed over it, so that a reader sees the
// whole old file or the whole new one.
bool write_file_whole(const char *path, const char *bytes,
                      platform::size_t length, platform::mode_t mode);

// Copies the file at from to the new file at to, written out to the disk.
bool copy_plain_file(const char *from, const char *to, platform::mode_t mode);

// Writes all length bytes to fd; a write that takes none is a full disk.
bool write_all(int fd, const char *bytes, platform::size_t length);

// Calls visit(name) for every entry of the open folder fd but "." and "..",
// as the kernel lists them, until visit returns false. False where the
// folder could not be read (errno_value says why) or visit stopped.
template <typename Visit> bool each_entry(int fd, Visit visit) {
  alignas(8) char entries[4096];
  for (;;) {
    const platform::ssize_t got =
        platform::getdents64(fd, entries, sizeof entries);
    if (got <= 0) {
      return got == 0;
    }
    for (platform::ssize_t at = 0; at < got;) {
      const auto *entry =
          reinterpret_cast<const platform::Dirent64 *>(entries + at);
      at += entry->d_reclen;
      const char *name =
          reinterpret_cast<const char *>(entry) + platform::dirent_name_offset;
      if (platform::strcmp(name, ".") != 0 &&
          platform::strcmp(name, "..") != 0 && !visit(name)) {
        return false;
      }
    }
  }
}

} // namespace setup
