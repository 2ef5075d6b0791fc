// Writes the fuzz target's seeds into a directory: the look's own cases,
// each a bundle in the input form of bundle_input.h, generated here so that
// no binary file is kept in the repository.
//
// Usage: make_seeds DIRECTORY

#include "bundle_input.h"

#include <cstdio>
#include <string>

namespace {

using namespace fuzz_input;

void put16(std::string &bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// A little-endian 64-bit ELF executable of machine with headers program
// headers: PT_LOADs, then a PT_INTERP naming loader, placed at
// interp_offset (0 for after the headers).
std::string elf(unsigned type, unsigned machine, const std::string &loader,
                size_t interp_offset = 0, unsigned headers = 2) {
  const size_t interp = 64 + (headers - 1) * 56;
  std::string bytes(64 + headers * 56, '\0');
  bytes.replace(0, 8,
                "\x7f"
                "ELF\x02\x01\x01\x00",
                8);
  put16(bytes, 16, type);
  put16(bytes, 18, machine);
  bytes[20] = 1;             // e_version
  bytes[32] = 64;            // e_phoff
  put16(bytes, 52, 64);      // e_ehsize
  put16(bytes, 54, 56);      // e_phentsize
  put16(bytes, 56, headers); // e_phnum
  for (size_t at = 64; at < interp; at += 56) {
    bytes[at] = 1; // PT_LOAD
  }
  bytes[interp] = 3; // PT_INTERP
  const size_t offset = interp_offset != 0 ? interp_offset : bytes.size();
  put16(bytes, interp + 8, static_cast<unsigned>(offset));
  bytes[interp + 32] = static_cast<char>(loader.size() + 1);
  return bytes + loader + '\0';
}

Bundle with_program(const std::string &program, unsigned mode = 0755) {
  Bundle bundle;
  bundle.program = program;
  bundle.mode = mode;
  return bundle;
}

Bundle with_layout(uint8_t layout,
                   std::vector<std::pair<uint8_t, std::string>> entries = {}) {
  Bundle bundle;
  bundle.layout = layout;
  bundle.entries = std::move(entries);
  bundle.program = "#!/bin/sh\n";
  return bundle;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seeds DIRECTORY\n");
    return 2;
  }
  const Bundle seeds[] = {
      with_program("#!/bin/sh\r\necho setup\r\n"),
      with_program("#! /nonexistent/sh -e\necho\n"),
      with_program("#!/nonexist\x1b]0;pwned\x07\x1b[2J\necho\n"),
      with_program("#!\t/nonexistent\r\t"),
      with_program(elf(2, 62, "/nonexistent/ld.so")),
      with_program(elf(2, 62, "/lib/ld\nsecond line")),
      with_program(elf(2, 62, "/x", 1)),
      // The loader in the last of the program headers the look reads.
      with_program(elf(2, 62, "/nonexistent/ld.so", 0, 64)),
      with_program(elf(2, 183, "/lib/ld-linux-aarch64.so.1")),
      with_program(elf(1, 62, "")),
      with_program(elf(4, 62, "")),
      with_program(elf(2, 62, "").substr(0, 40)),
      with_program("echo no #! line\n"),
      with_program("#!/bin/sh\necho\n", 0644),
      with_layout(program_directory),
      with_layout(program_loop),
      with_layout(program_dangling),
      with_layout(program_fifo),
      with_layout(program_link_inside),
      // A chain that runs into a loop, and one link in two directories.
      with_layout(program_link_entry,
                  {{in_setup | as_link | 1 << entry_number_shift, "a"},
                   {in_setup | as_link | 2 << entry_number_shift, "b"},
                   {in_setup | as_link | 1 << entry_number_shift, "c"}}),
      with_layout(program_link_entry,
                  {{in_setup | as_link | 1 << entry_number_shift, "s"},
                   {as_link | 2 << entry_number_shift, "t"},
                   {as_hard_link, "s"},
                   {in_setup | as_link | 0 << entry_number_shift, "t"}}),
      with_program(elf(2, 62, "").substr(0, 17)),
      with_program("#!\r"),
      with_program("#!  \necho\n"),
      with_layout(program_absent),
      with_layout(program_absent, {{in_setup, "QL_SETUP.;1"}}),
      with_layout(program_absent, {{in_setup, "ql_setup;1\x1b]0;t\x07"}}),
      with_layout(setup_absent),
      with_layout(setup_absent, {{as_directory, "_SETUP"}}),
      with_layout(setup_absent, {{as_directory, "SETUP.;1"}}),
      with_layout(setup_absent, {{0, "setup;\n"}}),
      with_layout(setup_absent | launcher_link),
      with_layout(setup_file),
      with_layout(setup_dangling),
  };
  int number = 0;
  for (const Bundle &seed : seeds) {
    const std::string path =
        std::string(argv[1]) + "/seed-" + std::to_string(number++);
    FILE *file = fopen(path.c_str(), "wb");
    const std::string bytes = encode(seed);
    if (file == nullptr ||
        fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        fclose(file) != 0) {
      perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
