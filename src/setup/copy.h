// The one read of the disc: every byte of the payload read once, hashed as
// it is copied into a folder of its own beside the install folder, on the
// same file system, and checked against the disc's list before the copy is
// put in the install folder's place. Whatever stops it, the partial copy
// is removed and every earlier install stays as it was.
#pragma once

#include "payload.h"

namespace setup {

enum class CopyEnd {
  copied,
  damaged,     // a file differs from the disc's list
  read_error,  // the medium failed to give a file
  medium_gone, // the medium was taken out or its mount went away
  disk_full,
  write_error,
  stopped // the person cancelled, or a signal asked the program to end
};

struct CopyFailure {
  CopyEnd end;
  char name[platform::PATH_MAX]; // the payload file, or empty
  int error_number;
};

// The modes the copies get: the medium's permission bits, writable by the
// owner only (for the person who installs), or for everyone on the
// computer folders 0755, programs 0755 and other files 0644, whatever the
// medium says.
enum class Modes { medium, everyone };

// Told the bytes copied so far, after every piece; false stops the copy.
using KeepGoing = bool (*)(unsigned long long copied);

// Copies the payload from the folder from into the folder to, which must
// not exist yet, and writes every file out to the disk; on failure
// removes what it made of to.
bool copy_payload(const Payload &payload, const char *from, const char *to,
                  Modes modes, KeepGoing keep_going, CopyFailure &failure);

// Removes the tree at path, which may not exist, never following a link:
// a link is removed as a link. True where nothing of it is left.
bool remove_tree(const char *path);

} // namespace setup
