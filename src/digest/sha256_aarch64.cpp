// The AArch64 engine: the Armv8 SHA-2 instructions, four rounds in two
// and the message schedule in two more, present where the kernel's
// hardware capabilities say so. The vectors are the compilers' own (no
// intrinsics header is at hand) and the instructions inline assembly;
// only the block function is built for them, so nothing else needs them.

#include "../platform/platform.h"
#include "sha256_engines.h"

// The two compilers spell the extension differently.
#if defined(__clang__)
#define SHA2_TARGET __attribute__((target("sha2")))
#else
#define SHA2_TARGET __attribute__((target("+sha2")))
#endif
#define SHA2_HELPER SHA2_TARGET __attribute__((always_inline))

namespace digest {
namespace engines {
namespace {

using Words = unsigned __attribute__((vector_size(16)));
using Bytes = unsigned char __attribute__((vector_size(16)));

// The kernel's hardware capabilities in the auxiliary vector, and the
// SHA-2 instructions' bit among them.
constexpr unsigned long AT_HWCAP = 16;
constexpr unsigned long HWCAP_SHA2 = 1UL << 6;

// Sixteen bytes from anywhere: the state and the message have no
// alignment of their own.
template <typename Vector> SHA2_HELPER inline Vector load(const void *from) {
  Vector vector;
  __builtin_memcpy(&vector, from, sizeof vector);
  return vector;
}

SHA2_HELPER inline void store(void *to, Words words) {
  __builtin_memcpy(to, &words, sizeof words);
}

// Each word's bytes in the message's big-endian order.
SHA2_HELPER inline Words load_message(const unsigned char *bytes) {
  const Bytes loaded = load<Bytes>(bytes);
  const Bytes swapped = __builtin_shufflevector(
      loaded, loaded, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  return reinterpret_cast<Words>(swapped);
}

// Four rounds with message, the schedule's words plus their constants:
// the first instruction gives the new A B C D, the second E F G H.
SHA2_HELPER inline Words rounds_abcd(Words abcd, Words efgh, Words message) {
  __asm__("sha256h %q0, %q1, %2.4s" : "+w"(abcd) : "w"(efgh), "w"(message));
  return abcd;
}

SHA2_HELPER inline Words rounds_efgh(Words efgh, Words abcd, Words message) {
  __asm__("sha256h2 %q0, %q1, %2.4s" : "+w"(efgh) : "w"(abcd), "w"(message));
  return efgh;
}

SHA2_HELPER inline void four_rounds(Words &abcd, Words &efgh, Words message) {
  const Words abcd_before = abcd;
  abcd = rounds_abcd(abcd, efgh, message);
  efgh = rounds_efgh(efgh, abcd_before, message);
}

// The schedule's group after latest from the four groups before it.
SHA2_HELPER inline Words next_group(Words oldest, Words older, Words old,
                                    Words latest) {
  __asm__("sha256su0 %0.4s, %1.4s" : "+w"(oldest) : "w"(older));
  __asm__("sha256su1 %0.4s, %1.4s, %2.4s"
          : "+w"(oldest)
          : "w"(old), "w"(latest));
  return oldest;
}

SHA2_HELPER inline Words constants(platform::size_t group) {
  return *reinterpret_cast<const Words *>(round_constants + 4 * group);
}

} // namespace

Sha256Engine machine_engine() { return Sha256Engine::armv8_sha2; }

bool machine_engine_present() {
  return (platform::auxiliary_value(AT_HWCAP) & HWCAP_SHA2) != 0;
}

SHA2_TARGET void machine_blocks(unsigned state[8], const unsigned char *blocks,
                                platform::size_t count) {
  Words abcd = load<Words>(state);
  Words efgh = load<Words>(state + 4);
  for (; count > 0; --count, blocks += sha256_block_size) {
    const Words abcd_before = abcd;
    const Words efgh_before = efgh;
    // The schedule's groups of four words: each group's rounds, then the
    // group four after it in its place.
    Words group0 = load_message(blocks);
    Words group1 = load_message(blocks + 16);
    Words group2 = load_message(blocks + 32);
    Words group3 = load_message(blocks + 48);
    for (platform::size_t group = 0; group < 12; group += 4) {
      four_rounds(abcd, efgh, group0 + constants(group));
      group0 = next_group(group0, group1, group2, group3);
      four_rounds(abcd, efgh, group1 + constants(group + 1));
      group1 = next_group(group1, group2, group3, group0);
      four_rounds(abcd, efgh, group2 + constants(group + 2));
      group2 = next_group(group2, group3, group0, group1);
      four_rounds(abcd, efgh, group3 + constants(group + 3));
      group3 = next_group(group3, group0, group1, group2);
    }
    four_rounds(abcd, efgh, group0 + constants(12));
    four_rounds(abcd, efgh, group1 + constants(13));
    four_rounds(abcd, efgh, group2 + constants(14));
    four_rounds(abcd, efgh, group3 + constants(15));
    abcd += abcd_before;
    efgh += efgh_before;
  }
  store(state, abcd);
  store(state + 4, efgh);
}

} // namespace engines
} // namespace digest
