// The engines behind sha256.cpp: each hashes whole blocks into the state.
// The portable one is in sha256.cpp; the one of the machine's own
// instructions, and the test of whether the processor has them, is in
// the machine's source (sha256_x86_64.cpp, sha256_aarch64.cpp), which the
// build picks.
#pragma once

#include "sha256.h"

namespace digest {
namespace engines {

// The 64 round constants, on a 16-byte boundary for the vector engines.
alignas(16) extern const unsigned round_constants[64];

using BlockFunction = void(unsigned state[8], const unsigned char *blocks,
                           platform::size_t count);

void portable_blocks(unsigned state[8], const unsigned char *blocks,
                     platform::size_t count);

// The machine's engine, whether this processor (and its kernel) can run
// it, and its block function.
Sha256Engine machine_engine();
bool machine_engine_present();
void machine_blocks(unsigned state[8], const unsigned char *blocks,
                    platform::size_t count);

} // namespace engines
} // namespace digest
