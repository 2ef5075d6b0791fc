#include "text.h"

#include "../platform/strings.h"

namespace entry {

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
    if ((bytes[i] & 0xc0) != 0x80) {
      return 0;
    }
  }
  return needed;
}

bool is_control(const unsigned char *sequence, size_t length) {
  // U+0080-U+009F are 0xc2 0x80 to 0xc2 0x9f.
  return (length == 1 && (sequence[0] < 0x20 || sequence[0] == 0x7f)) ||
         (length == 2 && sequence[0] == 0xc2 && sequence[1] <= 0x9f);
}

bool is_plain_text(const char *text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t left = platform::strlen(text);
  while (left > 0) {
    const size_t sequence = utf8_sequence_length(bytes, left);
    if (sequence == 0 || is_control(bytes, sequence)) {
      return false;
    }
    bytes += sequence;
    left -= sequence;
  }
  return true;
}

bool starts_with(const char *text, const char *prefix) {
  return platform::strncmp(text, prefix, platform::strlen(prefix)) == 0;
}

bool is_same(const char *text, const char *wanted) {
  return platform::strncmp(text, wanted, platform::strlen(wanted) + 1) == 0;
}

void put(Output &output, const char *bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // One byte is kept for the NUL.
    if (output.length + 1 < output.size) {
      output.text[output.length] = bytes[i];
    }
    ++output.length;
  }
}

void put(Output &output, const char *text) {
  put(output, text, platform::strlen(text));
}

void put_escaped(Output &output, const char *bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    switch (bytes[i]) {
    case '\\':
      put(output, "\\\\");
      break;
    case '\n':
      put(output, "\\n");
      break;
    case '\t':
      put(output, "\\t");
      break;
    case '\r':
      put(output, "\\r");
      break;
    default:
      put(output, bytes + i, 1);
    }
  }
}

bool finish(Output &output) {
  if (output.size == 0) {
    return false;
  }
  const bool fits = output.length < output.size;
  output.text[fits ? output.length : output.size - 1] = '\0';
  return fits;
}

} // namespace entry
