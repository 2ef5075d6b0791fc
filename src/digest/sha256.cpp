// SHA-256 as FIPS 180-4 defines it: the padding, the choice of engine,
// and the portable block function, which any processor runs.

#include "sha256.h"

#include "../platform/platform.h"
#include "sha256_engines.h"

namespace digest {

// Message bytes gather into 64-byte blocks, and each block is folded into eight state words by the
// block function that hash_blocks points to. A hash goes through sha256_begin(), any number of
// sha256_add() calls, then sha256_finish(), which pads through the same block function. Between
// calls, hash.length modulo 64 is the number of bytes waiting in hash.pending, so no separate fill
// count is kept. The engine choice belongs to the module, not to a hash: whichever call needs it
// first makes it.
static_assert(sizeof(unsigned) == 4, "the state's words are 32 bits");

namespace engines {

alignas(16) const unsigned round_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
    0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {

// count must lie between 1 and 31, since 0 would shift left by the full 32 bits, which is
// undefined. Rotating 1 right by 7 gives 0x02000000.
unsigned rotate_right(unsigned word, int count) {
  return (word >> count) | (word << (32 - count));
}

// Each byte is widened to unsigned before its shift, as a plain byte would become a signed int and
// 0x80 << 24 would overflow it. The bytes 61 62 63 80 give 0x61626380 on any processor.
unsigned load_big_endian(const unsigned char *bytes) {
  return static_cast<unsigned>(bytes[0]) << 24 |
         static_cast<unsigned>(bytes[1]) << 16 |
         static_cast<unsigned>(bytes[2]) << 8 | bytes[3];
}

} // namespace

void portable_blocks(unsigned state[8], const unsigned char *blocks,
                     platform::size_t count) {
  for (; count > 0; --count, blocks += sha256_block_size) {
    unsigned schedule[64];
    for (platform::size_t i = 0; i < 16; ++i) {
      schedule[i] = load_big_endian(blocks + 4 * i);
    }
    // Must run upwards: each word is built from ones 16, 15, 7 and 2 places before it, so word 16
    // needs words 0, 1, 9 and 14. The sums wrap at 32 bits, as the algorithm needs.
    for (int i = 16; i < 64; ++i) {
      const unsigned early = schedule[i - 15];
      const unsigned late = schedule[i - 2];
      schedule[i] =
          schedule[i - 16] +
          (rotate_right(early, 7) ^ rotate_right(early, 18) ^ (early >> 3)) +
          schedule[i - 7] +
          (rotate_right(late, 17) ^ rotate_right(late, 19) ^ (late >> 10));
    }
    unsigned a = state[0];
    unsigned b = state[1];
    unsigned c = state[2];
    unsigned d = state[3];
    unsigned e = state[4];
    unsigned f = state[5];
    unsigned g = state[6];
    unsigned h = state[7];
    for (int i = 0; i < 64; ++i) {
      // The middle term takes each bit from f where e has a 1, and from g where it has a 0.
      const unsigned first =
          h + (rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25)) +
          ((e & f) ^ (~e & g)) + round_constants[i] + schedule[i];
      // The last term sets each bit to the value at least two of a, b and c hold.
      const unsigned second =
          (rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22)) +
          ((a & b) ^ (a & c) ^ (b & c));
      // Shifted from h upwards so that each variable is copied before it is overwritten; e has to
      // take the old d before d becomes c.
      h = g;
      g = f;
      f = e;
      e = d + first;
      d = c;
      c = b;
      b = a;
      a = first + second;
    }
    // Added to the state from before the rounds, not stored over it; the next block starts from
    // these sums.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

} // namespace engines

namespace {

// Chosen at the first use, and then only by sha256_use_engine(); null
// until then. The processor's features do not change while the program
// runs, so they are asked once.
engines::BlockFunction *hash_blocks = nullptr;
Sha256Engine engine_in_use = Sha256Engine::portable;

// Sets both variables together, so that the engine reported is the one that hashes. Any value but
// portable selects machine_blocks, so callers check first that the machine engine is present.
void use(Sha256Engine engine) {
  engine_in_use = engine;
  hash_blocks = engine == Sha256Engine::portable ? engines::portable_blocks
                                                 : engines::machine_blocks;
}

engines::BlockFunction *chosen_blocks() {
  if (hash_blocks == nullptr) {
    use(engines::machine_engine_present() ? engines::machine_engine()
                                          : Sha256Engine::portable);
  }
  return hash_blocks;
}

// Fills from the last byte back, taking the low 8 bits each time: 24 in 8 bytes becomes seven
// zeros and 0x18.
void store_big_endian(unsigned long long value, unsigned char *bytes,
                      int count) {
  for (int i = count - 1; i >= 0; --i) {
    bytes[i] = static_cast<unsigned char>(value);
    value >>= 8;
  }
}

} // namespace

void sha256_begin(Sha256 &hash) {
  static const unsigned initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                            0xa54ff53a, 0x510e527f, 0x9b05688c,
                                            0x1f83d9ab, 0x5be0cd19};
  platform::memcpy(hash.state, initial_state, sizeof hash.state);
  platform::memset(hash.pending, 0, sizeof hash.pending);
  hash.length = 0;
}

void sha256_add(Sha256 &hash, const void *bytes, platform::size_t length) {
  engines::BlockFunction *blocks = chosen_blocks();
  const auto *data = static_cast<const unsigned char *>(bytes);
  // Taken before length grows, as it is the place in pending where the new bytes go.
  const platform::size_t filled = hash.length % sha256_block_size;
  hash.length += length;
  if (filled > 0) {
    const platform::size_t room = sha256_block_size - filled;
    const platform::size_t taken = length < room ? length : room;
    platform::memcpy(hash.pending + filled, data, taken);
    // The block is still not full. Going on would copy to the start of pending, over the bytes
    // already waiting there.
    if (taken < room) {
      return;
    }
    blocks(hash.state, hash.pending, 1);
    data += taken;
    length -= taken;
  }
  // Whole blocks straight from the caller's bytes, in one call, so that a
  // vector engine keeps the state in its registers from block to block.
  const platform::size_t whole = length / sha256_block_size;
  if (whole > 0) {
    blocks(hash.state, data, whole);
    data += whole * sha256_block_size;
    length -= whole * sha256_block_size;
  }
  // Fewer than 64 bytes are left, so pending never holds a full block between calls. With 50
  // waiting and 100 added, 14 complete the first block, 64 are hashed directly and 22 stay here.
  platform::memcpy(hash.pending, data, length);
}

void sha256_finish(Sha256 &hash, unsigned char digest[sha256_size]) {
  engines::BlockFunction *blocks = chosen_blocks();
  constexpr platform::size_t length_offset = sha256_block_size - 8;
  // At most 63, so the 0x80 byte always has room.
  platform::size_t filled = hash.length % sha256_block_size;
  // A 1 bit after the message, zeros, and the message's length in bits in
  // the last 8 bytes of a block: in the pending block where they fit, or
  // in one more.
  hash.pending[filled++] = 0x80;
  // With 55 bytes pending, the marker brings filled to 56 and the length still fits; with 56 it
  // reaches 57, and this block goes out without the length.
  if (filled > length_offset) {
    platform::memset(hash.pending + filled, 0, sha256_block_size - filled);
    blocks(hash.state, hash.pending, 1);
    filled = 0;
  }
  platform::memset(hash.pending + filled, 0, length_offset - filled);
  store_big_endian(hash.length * 8, hash.pending + length_offset, 8);
  blocks(hash.state, hash.pending, 1);
  for (platform::size_t i = 0; i < 8; ++i) {
    store_big_endian(hash.state[i], digest + 4 * i, 4);
  }
}

// Makes the choice first if none was made, so the answer holds even before anything is hashed.
Sha256Engine sha256_engine() {
  (void)chosen_blocks();
  return engine_in_use;
}

bool sha256_engine_available(Sha256Engine engine) {
  return engine == Sha256Engine::portable ||
         (engine == engines::machine_engine() &&
          engines::machine_engine_present());
}

void sha256_use_engine(Sha256Engine engine) {
  if (!sha256_engine_available(engine)) {
    platform::abort();
  }
  use(engine);
}

const char *sha256_engine_name(Sha256Engine engine) {
  // Without a default case, a compiler can warn of an engine added but not named here.
  switch (engine) {
  case Sha256Engine::portable:
    break;
  case Sha256Engine::x86_sha:
    return "x86_sha";
  case Sha256Engine::armv8_sha2:
    return "armv8_sha2";
  }
  return "portable";
}

} // namespace digest
