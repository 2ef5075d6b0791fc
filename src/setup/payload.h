// The product's files on the medium, checked before anything is written:
// the disc's list of them (.Setup/manifest, every file with its SHA-256 in
// the form sha256sum reads), and the payload folder as it stands, which
// must hold exactly the files the list names, and links that stay inside
// it. Both come from the medium, so both are read as hostile: bounded,
// every name checked, nothing followed out of the payload.
#pragma once

#include "../digest/sha256.h"
#include "../platform/platform.h"

namespace setup {

using platform::size_t;

// What the list and the folder may hold at most: far above any product,
// and within the program's fixed memory.
constexpr size_t manifest_most_bytes = size_t{8} << 20;
constexpr size_t payload_most_items = 65536;
constexpr size_t payload_most_depth = 128;

enum class ItemKind : unsigned char { folder, file, link };

struct Item {
  const char *name; // relative to the payload folder
  const char *link_target;
  unsigned long long size;
  platform::mode_t mode;
  ItemKind kind;
  const unsigned char *digest; // the list's, for a file
};

struct Payload {
  Item *items; // each folder before what it holds
  size_t count;
  size_t file_count;
  unsigned long long file_bytes;
};

// Why the medium was refused, for the disc's maker: a fixed reason, and the
// name it concerns (as the medium gives it, shown escaped), or none.
struct Refusal {
  const char *reason;
  char name[platform::PATH_MAX]; // empty for none
  int error_number;              // of the call that failed, or 0
};

// One file the list names: its name below the payload folder, its digest,
// and whether the folder holds it.
struct Listed {
  const char *name;
  unsigned char digest[digest::sha256_size];
  bool found;
};

struct Manifest {
  Listed *files;
  size_t count;
};

// Reads the list's text, length bytes at bytes, in place: its names
// begin with payload_name and a '/'. The files come out sorted by name.
bool read_manifest_text(char *bytes, size_t length, const char *payload_name,
                        Manifest &manifest, Refusal &refusal);

// Reads the list at manifest_path, whose names begin with payload_name and
// a '/', then walks the folder at payload_path and matches the two.
bool read_payload(const char *manifest_path, const char *payload_name,
                  const char *payload_path, Payload &payload, Refusal &refusal);

// Whether name is a relative name that stays where it is put: not empty,
// no leading or doubled '/', no "." or ".." component, no control
// character.
bool is_plain_relative_name(const char *name, size_t length);

} // namespace setup
