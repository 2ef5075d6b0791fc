/*
 * Checks and compares text and builds output in a caller's buffer. Writing passes through the
 * bytewise put, which shares its running length with finish. Call finish last, since until then
 * the buffer has no NUL.
 */
#include "text.h"

#include "../platform/strings.h"
#include "../platform/utf8.h"

namespace entry {

// The second byte needs no lower bound, as a valid sequence has at least 0x80 there.
bool is_control(const unsigned char *sequence, size_t length) {
  // U+0080-U+009F are 0xc2 0x80 to 0xc2 0x9f.
  return (length == 1 && (sequence[0] < 0x20 || sequence[0] == 0x7f)) ||
         (length == 2 && sequence[0] == 0xc2 && sequence[1] <= 0x9f);
}

bool is_plain_text(const char *text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t left = platform::strlen(text);
  while (left > 0) {
    const size_t sequence = platform::utf8_sequence_length(bytes, left);
    // A length of 0 must end the loop, since left would never shrink.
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
  // The extra byte compares the NUL too, so "Exec" differs from "Execs".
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
  // Going bytewise cannot split a character: UTF-8's multibyte sequences hold no ASCII bytes.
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
  // Without this, size - 1 would wrap.
  if (output.size == 0) {
    return false;
  }
  const bool fits = output.length < output.size;
  // With size 4, "abcd" counts 4 and is cut to "abc".
  output.text[fits ? output.length : output.size - 1] = '\0';
  return fits;
}

} // namespace entry
