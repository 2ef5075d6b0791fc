#include "hint_line.h"

#include <cstring>
#include <unistd.h>

namespace hint {
namespace {

// Bytes of a name shown before it is cut: more than a line can show whole.
constexpr size_t shown_name_bytes = 128;
constexpr const char cut_mark[] = "[...]";

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The length of the valid UTF-8 sequence at bytes, of at most length bytes,
// or 0 when it is none: an overlong form, a surrogate, a code point past
// U+10FFFF, a stray or missing continuation byte.
size_t utf8_sequence_length(const unsigned char *bytes, size_t length) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) {
    return 1;
  }
  size_t needed = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    needed = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    needed = 3;
    second_low = lead == 0xe0 ? 0xa0 : 0x80;
    second_high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    needed = 4;
    second_low = lead == 0xf0 ? 0x90 : 0x80;
    second_high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  if (length < needed || bytes[1] < second_low || bytes[1] > second_high) {
    return 0;
  }
  for (size_t i = 2; i < needed; ++i) {
    if (!is_continuation(bytes[i])) {
      return 0;
    }
  }
  return needed;
}

// An encoded C1 control: U+0080-U+009F, the two bytes C2 80-C2 9F.
bool is_c1_control(const unsigned char *bytes, size_t sequence_length) {
  return sequence_length == 2 && bytes[0] == 0xc2 && bytes[1] <= 0x9f;
}

// Adds raw bytes; a line that would overflow keeps what fits.
void add_bytes(Line &line, const char *bytes, size_t length) {
  const size_t room = line_capacity - 1 - line.length;
  const size_t taken = length < room ? length : room;
  memcpy(line.text + line.length, bytes, taken);
  line.length += taken;
}

void add_escaped_byte(Line &line, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xf]};
  add_bytes(line, escaped, sizeof escaped);
}

// Adds the bytes escaped, at most limit of them; returns how many it took.
size_t add_escaped(Line &line, const char *text, size_t length, size_t limit) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t at = 0;
  while (at < length) {
    const unsigned char byte = bytes[at];
    const size_t sequence = utf8_sequence_length(bytes + at, length - at);
    const size_t taken = sequence == 0 ? 1 : sequence;
    if (at + taken > limit) {
      break;
    }
    if (byte == '\\') {
      add_bytes(line, "\\\\", 2);
    } else if (sequence == 0 || byte < 0x20 || byte == 0x7f ||
               is_c1_control(bytes + at, sequence)) {
      for (size_t i = 0; i < taken; ++i) {
        add_escaped_byte(line, bytes[at + i]);
      }
    } else {
      add_bytes(line, text + at, sequence);
    }
    at += taken;
  }
  return at;
}

} // namespace

void begin(Line &line) { line.length = 0; }

void add_text(Line &line, const char *text) {
  add_bytes(line, text, strlen(text));
}

void add_shown(Line &line, const char *bytes, size_t length) {
  add_escaped(line, bytes, length, length);
}

void add_shown(Line &line, const char *text) {
  add_shown(line, text, strlen(text));
}

void add_shown_cut(Line &line, const char *bytes, size_t length) {
  if (add_escaped(line, bytes, length, shown_name_bytes) < length) {
    add_text(line, cut_mark);
  }
}

void write_line(Line &line, int fd) {
  line.text[line.length++] = '\n';
  // A hint that cannot be written changes nothing: the status stays 1.
  [[maybe_unused]] const ssize_t written = write(fd, line.text, line.length);
}

} // namespace hint
