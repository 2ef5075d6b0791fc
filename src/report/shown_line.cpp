#include "shown_line.h"

#include "../platform/platform.h"
#include "../platform/utf8.h"

namespace report {
namespace {

using platform::memcpy;
using platform::strlen;
using platform::utf8_sequence_length;

// Bytes of a name shown before it is cut: more than a line can show whole.
constexpr size_t shown_name_bytes = 128;
constexpr const char cut_mark[] = "[...]";

// The code point of a valid sequence of length bytes.
unsigned long code_point(const unsigned char *bytes, size_t length) {
  static const unsigned char lead_bits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  unsigned long code = bytes[0] & lead_bits[length];
  for (size_t i = 1; i < length; ++i) {
    code = (code << 6) | (bytes[i] & 0x3fU);
  }
  return code;
}

// A character that controls a terminal, or that reorders or hides the text
// around it where the text is laid out: a C1 control, a bidirectional
// embedding, override, isolate or mark, a line or paragraph separator, a
// noncharacter. ASCII controls are told apart by their byte.
bool is_hidden_control(unsigned long code) {
  return (code >= 0x80 && code <= 0x9f) || code == 0x61c || code == 0x200e ||
         code == 0x200f || (code >= 0x2028 && code <= 0x202e) ||
         (code >= 0x2066 && code <= 0x2069) ||
         (code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe;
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
               (sequence > 1 &&
                is_hidden_control(code_point(bytes + at, sequence)))) {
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

void add_number(Line &line, long number) {
  char digits[24];
  add_bytes(line, digits,
            platform::format_decimal(number, digits, sizeof digits));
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

const char *text_of(Line &line) {
  line.text[line.length] = '\0';
  return line.text;
}

} // namespace report
