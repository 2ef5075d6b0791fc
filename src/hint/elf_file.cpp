#include "elf_file.h"

#include "../platform/platform.h"

namespace hint {
namespace {

using platform::pread;
using platform::ssize_t;
using platform::strlen;

// The ELF format's numbers the look reads.
constexpr size_t ident_class = 4;
constexpr size_t machine_offset = 18;
constexpr size_t ident_data = 5;
constexpr unsigned char class_64 = 2;
constexpr unsigned char data_big_endian = 2;
constexpr unsigned type_relocatable = 1;
constexpr unsigned type_core = 4;
constexpr unsigned long long segment_load = 1;
constexpr unsigned long long segment_interpreter = 3;
enum Machine : unsigned {
  EM_SPARCV9 = 43,
  EM_386 = 3,
  EM_MIPS = 8,
  EM_PPC = 20,
  EM_PPC64 = 21,
  EM_S390 = 22,
  EM_ARM = 40,
  EM_X86_64 = 62,
  EM_AARCH64 = 183,
  EM_RISCV = 243,
  EM_LOONGARCH = 258,
};

// At most this many program headers are read, so that an odd file cannot
// make the look long.
constexpr unsigned max_program_headers = 64;
constexpr size_t program_header_64_size = 56;
constexpr size_t program_header_32_size = 32;

// A word of the machine's own byte order at bytes.
template <typename Word>
unsigned long long native_word(const unsigned char *at) {
  Word word;
  __builtin_memcpy(&word, at, sizeof word);
  return word;
}

// The unsigned field of width bytes (2, 4 or 8) at offset; bytes past the
// end read 0. A field inside the bytes, in the machine's own byte order, as
// in every program the launcher can start, is one load: the look runs
// before every hand-over. Kept out of line: inlined at each field it would
// repeat its loop.
[[gnu::noinline]] unsigned long long elf_field(const ElfView &elf,
                                               size_t offset, size_t width) {
  // NOLINTNEXTLINE(misc-redundant-expression): the compiler's two numbers
  constexpr bool machine_big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  if (elf.big_endian == machine_big_endian && offset <= elf.size &&
      width <= elf.size - offset) {
    switch (width) {
    case 2:
      return native_word<unsigned short>(elf.bytes + offset);
    case 4:
      return native_word<unsigned>(elf.bytes + offset);
    case 8:
      return native_word<unsigned long long>(elf.bytes + offset);
    default:
      break;
    }
  }
  unsigned long long value = 0;
  for (size_t i = 0; i < width; ++i) {
    const size_t index = elf.big_endian ? offset + i : offset + width - 1 - i;
    value = (value << 8) | (index < elf.size ? elf.bytes[index] : 0);
  }
  return value;
}

unsigned elf_type(const ElfView &elf) {
  return static_cast<unsigned>(elf_field(elf, 16, 2));
}
// Addresses take 8 bytes in a 64-bit header and 4 in a 32-bit one, so the fields behind the entry
// address sit at different offsets.
unsigned long long elf_program_headers(const ElfView &elf) {
  return elf.is_64_bit ? elf_field(elf, 32, 8) : elf_field(elf, 28, 4);
}
unsigned elf_program_header_size(const ElfView &elf) {
  return static_cast<unsigned>(elf_field(elf, elf.is_64_bit ? 54 : 42, 2));
}
unsigned elf_program_header_count(const ElfView &elf) {
  return static_cast<unsigned>(elf_field(elf, elf.is_64_bit ? 56 : 44, 2));
}

} // namespace

// Compared byte by byte: the look before every exec then reads no string
// from the file's constants, where a literal would lie.
bool has_elf_magic(const unsigned char *bytes, size_t size) {
  return size >= 4 && bytes[0] == 0x7f && bytes[1] == 'E' && bytes[2] == 'L' &&
         bytes[3] == 'F';
}

// The view borrows bytes, so the buffer must outlive it. The ELF magic is not checked here, and a
// class byte other than 2 counts as 32-bit.
ElfView elf_view(const unsigned char *bytes, size_t size) {
  return {bytes, size, size > ident_class && bytes[ident_class] == class_64,
          size > ident_data && bytes[ident_data] == data_big_endian};
}

unsigned elf_machine(const ElfView &elf) {
  return static_cast<unsigned>(elf_field(elf, machine_offset, 2));
}

// elf_machine yields 0 for a view under 20 bytes, which would otherwise pass for a foreign
// machine.
bool elf_has_machine(const ElfView &elf) {
  return elf.size >= machine_offset + 2;
}

unsigned this_machine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#else
#error "unsupported machine"
#endif
}

const char *machine_name(unsigned machine, bool is_64_bit) {
  switch (machine) {
  case EM_X86_64:
    return "x86-64";
  case EM_386:
    return "i386";
  case EM_AARCH64:
    return "AArch64";
  case EM_ARM:
    return "32-bit ARM";
  case EM_RISCV:
    return is_64_bit ? "64-bit RISC-V" : "32-bit RISC-V";
  case EM_PPC:
    return "32-bit PowerPC";
  case EM_PPC64:
    return "64-bit PowerPC";
  case EM_S390:
    return is_64_bit ? "s390x" : "s390";
  case EM_MIPS:
    return "MIPS";
  case EM_LOONGARCH:
    return "LoongArch";
  case EM_SPARCV9:
    return "SPARC64";
  default:
    return nullptr;
  }
}

const char *elf_refusal(const ElfView &elf, off_t file_size) {
  if (elf_type(elf) == type_relocatable) {
    return "an object file, not a linked executable";
  }
  if (elf_type(elf) == type_core) {
    return "a core dump, not an executable";
  }
  // With the table at 64 and 13 entries of 56 bytes, the headers end at 64 + 728 = 792, so a
  // 700-byte file is reported as truncated.
  const unsigned long long headers_end =
      elf_program_headers(elf) +
      1ULL * elf_program_header_count(elf) * elf_program_header_size(elf);
  if (static_cast<unsigned long long>(file_size) <
          (elf.is_64_bit ? 64U : 52U) ||
      static_cast<unsigned long long>(file_size) < headers_end) {
    return "truncated: its headers reach past its end (an incomplete copy?)";
  }
  return nullptr;
}

bool elf_segments_cut_short(const ElfView &elf, off_t file_size) {
  const size_t entry_size =
      elf.is_64_bit ? program_header_64_size : program_header_32_size;
  if (elf_program_header_size(elf) != entry_size) {
    return false;
  }
  const unsigned long long table = elf_program_headers(elf);
  const unsigned count = elf_program_header_count(elf);
  for (unsigned i = 0; i < count && i < max_program_headers; ++i) {
    const unsigned long long at = table + 1ULL * i * entry_size;
    if (at + entry_size > elf.size) {
      break;
    }
    const ElfView header = {elf.bytes + at, entry_size, elf.is_64_bit,
                            elf.big_endian};
    if (elf_field(header, 0, 4) != segment_load) {
      continue;
    }
    // p_offset and p_filesz, of the class's word size.
    const size_t word = elf.is_64_bit ? 8 : 4;
    const unsigned long long offset = elf_field(header, word, word);
    const unsigned long long size = elf_field(header, 4 * word, word);
    // Compared so that a huge offset cannot wrap the sum round.
    const auto file_end = static_cast<unsigned long long>(file_size);
    if (offset > file_end || size > file_end - offset) {
      return true;
    }
  }
  return false;
}

size_t elf_loader(int fd, const ElfView &elf, char (&loader)[PATH_MAX + 1]) {
  // The kernel reads program headers of exactly its own size only.
  const size_t entry_size =
      elf.is_64_bit ? program_header_64_size : program_header_32_size;
  if (elf_program_header_size(elf) != entry_size) {
    return 0;
  }
  const unsigned listed = elf_program_header_count(elf);
  const unsigned count =
      listed < max_program_headers ? listed : max_program_headers;
  unsigned char table[max_program_headers * program_header_64_size];
  const ssize_t got = pread(fd, table, count * entry_size,
                            static_cast<off_t>(elf_program_headers(elf)));
  if (got <= 0) {
    return 0;
  }
  // The division drops an entry cut off by a short read: 130 bytes at 56 each give 2 headers.
  const size_t headers = static_cast<size_t>(got) / entry_size;
  for (size_t i = 0; i < headers; ++i) {
    const ElfView header = {table + i * entry_size, entry_size, elf.is_64_bit,
                            elf.big_endian};
    if (elf_field(header, 0, 4) != segment_interpreter) {
      continue;
    }
    const unsigned long long offset =
        elf.is_64_bit ? elf_field(header, 8, 8) : elf_field(header, 4, 4);
    const unsigned long long size =
        elf.is_64_bit ? elf_field(header, 32, 8) : elf_field(header, 16, 4);
    // Capping at PATH_MAX leaves the array's last byte for the terminator.
    const size_t length = size < PATH_MAX ? size : PATH_MAX;
    const ssize_t read = pread(fd, loader, length, static_cast<off_t>(offset));
    if (read <= 0) {
      return 0;
    }
    loader[read] = '\0';
    return strlen(loader);
  }
  return 0;
}

} // namespace hint
