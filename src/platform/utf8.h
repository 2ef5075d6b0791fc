// UTF-8 told by the bytes alone, for the launcher's shown lines and the
// setup program's desktop entries, which must agree on what is valid.
#pragma once

#include "types.h"

namespace platform {

// The length of the valid UTF-8 sequence at bytes, of at most length bytes,
// or 0 where it is none: an overlong form, a surrogate, a code point past
// U+10FFFF, a stray or missing continuation byte.
inline size_t utf8_sequence_length(const unsigned char *bytes, size_t length) {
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

} // namespace platform
