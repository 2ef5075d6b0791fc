// Reading an ELF setup program the exec refused: its machine, its type and
// the loader it names. Every field is read by the file's own class and byte
// order, and every read is bounded, so that a damaged or hostile file can
// neither make the look long nor lead it outside its buffers.
#pragma once

#include "../platform/types.h"

namespace hint {

using platform::off_t;
using platform::PATH_MAX;
using platform::size_t;

// The leading bytes of an ELF file, as read from it.
struct ElfView {
  const unsigned char *bytes;
  size_t size;
  bool is_64_bit;
  bool big_endian;
};

// Whether the bytes begin with the ELF magic number.
bool has_elf_magic(const unsigned char *bytes, size_t size);
ElfView elf_view(const unsigned char *bytes, size_t size);
unsigned elf_machine(const ElfView &elf);
// Whether the bytes reach past the header's machine field.
bool elf_has_machine(const ElfView &elf);
// The launcher's own machine.
unsigned this_machine();
// The machine's name as the hints show it, or nullptr for one it does not
// know.
const char *machine_name(unsigned machine, bool is_64_bit);
// Why the kernel refused an ELF file of this machine, or nullptr.
const char *elf_refusal(const ElfView &elf, off_t file_size);
// Whether a loadable segment (PT_LOAD) that the program headers list
// reaches past file_size, its bytes cut off: the kernel would map them as
// they stand and the program would crash where it reads them. Only headers
// inside elf's bytes are looked at.
bool elf_segments_cut_short(const ElfView &elf, off_t file_size);
// Copies the loader the ELF file open as fd names (its PT_INTERP) into
// loader, terminated at its first NUL; returns its length, or 0 when the
// file names none or its headers cannot be read.
size_t elf_loader(int fd, const ElfView &elf, char (&loader)[PATH_MAX + 1]);

} // namespace hint
