// SHA-256, for checking a payload against its manifest while it is
// copied: the bytes are added as they pass, in pieces of any size, and the
// digest is taken at the end. The blocks are hashed by the fastest engine
// this processor has, chosen once at the first use: its SHA instructions
// where it has them, or portable code.
#pragma once

#include "../platform/types.h"

namespace digest {

constexpr platform::size_t sha256_size = 32;
constexpr platform::size_t sha256_block_size = 64;

// One hash in progress. Plain data: sha256_begin() sets every field.
struct Sha256 {
  unsigned state[8];
  unsigned char pending[sha256_block_size]; // the block being filled
  unsigned long long length;                // bytes added so far
};

void sha256_begin(Sha256 &hash);
void sha256_add(Sha256 &hash, const void *bytes, platform::size_t length);
// Writes the digest of the bytes added; the hash must begin again before
// it takes more.
void sha256_finish(Sha256 &hash, unsigned char digest[sha256_size]);

// The block functions the module can run on this processor, chosen once at
// run time.
enum class Sha256Engine { portable, x86_sha, armv8_sha2 };
// The one in use: the first use chooses the fastest one available.
Sha256Engine sha256_engine();
bool sha256_engine_available(Sha256Engine engine);
// For the tests and the benchmark: the engine must be available, or the
// program ends by SIGABRT, as a failed check of its own.
void sha256_use_engine(Sha256Engine engine);
// The engine's name as the driver and the benchmark take it: "portable",
// "x86_sha" or "armv8_sha2".
const char *sha256_engine_name(Sha256Engine engine);

} // namespace digest
