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

} // namespace setup
