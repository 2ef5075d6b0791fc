// The fuzz input's form: a small bundle the look runs on. Both the fuzz
// target, which lays the bundle out, and the seed writer, which encodes the
// look's own cases, use it.
//
//   byte 0     how .Setup and ql_setup lie (Layout)
//   byte 1-2   ql_setup's mode, little-endian, masked to 0777
//   byte 3     the number of further entries, at most max_entries
//   entries    each a flags byte (Entry), a length byte and the name
//   the rest   ql_setup's bytes
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_input {

enum Layout : uint8_t {
  program_file = 0,        // .Setup/ql_setup a regular file
  program_absent = 1,      // no .Setup/ql_setup
  program_directory = 2,   // ql_setup a directory
  program_loop = 3,        // ql_setup a link to itself
  program_dangling = 4,    // ql_setup a link to nothing
  program_fifo = 5,        // ql_setup a named pipe
  program_link_inside = 6, // ql_setup a link to ../payload, the file
  program_link_entry = 7,  // ql_setup a link to the first entry
  program_kind_mask = 7,   // the bits above
  setup_absent = 8,        // no .Setup at all
  setup_file = 16,         // .Setup a regular file
  setup_dangling = 32,     // .Setup a link to nothing
  launcher_link = 64,      // install.run a link, started as ./install.run
};

// An entry's flags; the high bits number another entry, counted modulo
// the entries, for the two kinds of link.
enum Entry : uint8_t {
  in_setup = 1,     // in .Setup, not in the bundle's directory
  as_directory = 2, // a directory, not a file
  as_link = 4,      // a symbolic link to the numbered entry: chains, loops
  as_hard_link = 8, // the numbered entry, where it is a symbolic link,
                    // hard-linked here: one link in two directories
};
constexpr unsigned entry_number_shift = 4;

constexpr unsigned max_entries = 8;

struct Bundle {
  uint8_t layout = program_file;
  unsigned mode = 0755;
  std::vector<std::pair<uint8_t, std::string>> entries;
  std::string program;
};

inline std::string encode(const Bundle &bundle) {
  std::string bytes;
  bytes += static_cast<char>(bundle.layout);
  bytes += static_cast<char>(bundle.mode & 0xff);
  bytes += static_cast<char>(bundle.mode >> 8);
  bytes += static_cast<char>(bundle.entries.size());
  for (const auto &[flags, name] : bundle.entries) {
    bytes += static_cast<char>(flags);
    bytes += static_cast<char>(name.size());
    bytes += name;
  }
  return bytes + bundle.program;
}

// Decodes data into bundle; false when it is too short for its header.
inline bool decode(const uint8_t *data, size_t size, Bundle &bundle) {
  if (size < 4) {
    return false;
  }
  bundle.layout = data[0];
  bundle.mode = (data[1] | data[2] << 8) & 0777;
  const unsigned count = data[3] < max_entries ? data[3] : max_entries;
  size_t at = 4;
  for (unsigned i = 0; i < count && at + 2 <= size; ++i) {
    const uint8_t flags = data[at];
    const size_t length = data[at + 1];
    at += 2;
    if (at + length > size) {
      return false;
    }
    bundle.entries.emplace_back(
        flags, std::string(reinterpret_cast<const char *>(data + at), length));
    at += length;
  }
  bundle.program.assign(reinterpret_cast<const char *>(data + at), size - at);
  return true;
}

} // namespace fuzz_input
