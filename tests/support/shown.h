// How a hint line shows bytes from the bundle, decoded here by code point,
// apart from the launcher's own table: each byte of a control, of a
// character that reorders or hides text (bidirectional controls and marks,
// line and paragraph separators, noncharacters) and each byte outside valid
// UTF-8 as \xHH, a backslash as \\, everything else as it is.
#pragma once

#include <string>

namespace shown_text {

// The code point of the valid UTF-8 sequence at bytes[at], and its length
// in length; -1 where the byte there starts no valid sequence.
inline long code_point_at(const std::string &bytes, size_t at, size_t &length) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  length = lead < 0x80   ? 1
           : lead < 0xc0 ? 0
           : lead < 0xe0 ? 2
           : lead < 0xf0 ? 3
           : lead < 0xf8 ? 4
                         : 0;
  if (length == 0 || at + length > bytes.size()) {
    return -1;
  }
  long code = length == 1 ? lead : lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xc0) != 0x80) {
      return -1;
    }
    code = (code << 6) | (next & 0x3f);
  }
  static const long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid = code >= smallest[length] && code <= 0x10ffff &&
                     (code < 0xd800 || code > 0xdfff);
  return valid ? code : -1;
}

inline bool is_control(long code) {
  const bool reorders_or_hides =
      code == 0x61c || code == 0x200e || code == 0x200f ||
      (code >= 0x2028 && code <= 0x202e) ||
      (code >= 0x2066 && code <= 0x2069) ||
      (code >= 0xfdd0 && code <= 0xfdef) || code % 0x10000 >= 0xfffe;
  return code < 0x20 || (code >= 0x7f && code <= 0x9f) || reorders_or_hides;
}

inline std::string shown(const std::string &bytes) {
  std::string result;
  const auto escape = [&result](char byte) {
    static const char digits[] = "0123456789abcdef";
    const auto value = static_cast<unsigned char>(byte);
    result += {'\\', 'x', digits[value >> 4], digits[value & 15]};
  };
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 0;
    const long code = code_point_at(bytes, at, length);
    if (code < 0) {
      escape(bytes[at++]);
      continue;
    }
    if (is_control(code)) {
      for (size_t i = 0; i < length; ++i) {
        escape(bytes[at + i]);
      }
    } else if (code == '\\') {
      result += "\\\\";
    } else {
      result += bytes.substr(at, length);
    }
    at += length;
  }
  return result;
}

// Whether text is valid UTF-8 holding no control: what a terminal shows as
// text alone.
inline bool is_plain_text(const std::string &text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = 0;
    const long code = code_point_at(text, at, length);
    if (code < 0 || is_control(code)) {
      return false;
    }
    at += length;
  }
  return true;
}

} // namespace shown_text
