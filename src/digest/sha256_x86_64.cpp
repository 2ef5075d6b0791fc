// The x86-64 engine: the SHA extensions, which do two rounds in one
// instruction and the message schedule in two more, with SSSE3 and
// SSE4.1 for the shuffles around them. The vectors are the compilers' own
// (no intrinsics header is at hand); only the three SHA instructions are
// builtins, spelt alike by g++ and clang++. Only the block function is
// built for those instructions, so nothing else needs them.

#include "sha256_engines.h"

namespace digest {
namespace engines {
namespace {

// Four 32-bit words, as the SHA instructions take them; the signed form is
// the builtins' own type.
using Words = unsigned __attribute__((vector_size(16)));
using SignedWords = int __attribute__((vector_size(16)));
using Bytes = unsigned char __attribute__((vector_size(16)));

#define SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#define SHA_HELPER SHA_TARGET __attribute__((always_inline))

// The registers of cpuid's answer that tell the features asked for.
struct Registers {
  unsigned eax, ebx, ecx;
};

Registers cpuid(unsigned leaf, unsigned subleaf) {
  Registers registers{};
  __asm__("cpuid"
          : "=a"(registers.eax), "=b"(registers.ebx), "=c"(registers.ecx)
          : "a"(leaf), "c"(subleaf)
          : "rdx");
  return registers;
}

bool bit(unsigned word, int number) { return ((word >> number) & 1) != 0; }

// Sixteen bytes from anywhere: the state and the message have no
// alignment of their own.
template <typename Vector> SHA_HELPER inline Vector load(const void *from) {
  Vector vector;
  __builtin_memcpy(&vector, from, sizeof vector);
  return vector;
}

SHA_HELPER inline void store(void *to, Words words) {
  __builtin_memcpy(to, &words, sizeof words);
}

// Each word's bytes in the message's big-endian order.
SHA_HELPER inline Words load_message(const unsigned char *bytes) {
  const Bytes loaded = load<Bytes>(bytes);
  const Bytes swapped = __builtin_shufflevector(
      loaded, loaded, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  return reinterpret_cast<Words>(swapped);
}

// Four rounds: two with the low words of message plus constants, two with
// its high ones. ABEF and CDGH are the halves of the state as the
// instruction holds them.
SHA_HELPER inline void four_rounds(Words &abef, Words &cdgh, Words message) {
  cdgh = reinterpret_cast<Words>(__builtin_ia32_sha256rnds2(
      reinterpret_cast<SignedWords>(cdgh), reinterpret_cast<SignedWords>(abef),
      reinterpret_cast<SignedWords>(message)));
  const Words high = __builtin_shufflevector(message, message, 2, 3, 0, 0);
  abef = reinterpret_cast<Words>(__builtin_ia32_sha256rnds2(
      reinterpret_cast<SignedWords>(abef), reinterpret_cast<SignedWords>(cdgh),
      reinterpret_cast<SignedWords>(high)));
}

// The first half of the next words' schedule: sigma0 of words t-15.
SHA_HELPER inline Words schedule_first(Words older, Words old) {
  return reinterpret_cast<Words>(
      __builtin_ia32_sha256msg1(reinterpret_cast<SignedWords>(older),
                                reinterpret_cast<SignedWords>(old)));
}

// The second half: adds words t-7, taken from the two latest groups, and
// sigma1 of words t-2.
SHA_HELPER inline Words schedule_second(Words started, Words before_latest,
                                        Words latest) {
  const Words seventh_back =
      __builtin_shufflevector(before_latest, latest, 1, 2, 3, 4);
  return reinterpret_cast<Words>(__builtin_ia32_sha256msg2(
      reinterpret_cast<SignedWords>(started + seventh_back),
      reinterpret_cast<SignedWords>(latest)));
}

SHA_HELPER inline Words constants(platform::size_t group) {
  return *reinterpret_cast<const Words *>(round_constants + 4 * group);
}

} // namespace

Sha256Engine machine_engine() { return Sha256Engine::x86_sha; }

bool machine_engine_present() {
  constexpr unsigned features_leaf = 1;
  constexpr unsigned extended_features_leaf = 7;
  if (cpuid(0, 0).eax < extended_features_leaf) {
    return false;
  }
  const unsigned features = cpuid(features_leaf, 0).ecx;
  const bool ssse3 = bit(features, 9);
  const bool sse4_1 = bit(features, 19);
  const bool sha = bit(cpuid(extended_features_leaf, 0).ebx, 29);
  return ssse3 && sse4_1 && sha;
}

SHA_TARGET void machine_blocks(unsigned state[8], const unsigned char *blocks,
                               platform::size_t count) {
  // The state as A B C D, E F G H, rearranged into the instructions'
  // F E B A and H G D C (lowest word first).
  const Words abcd = load<Words>(state);
  const Words efgh = load<Words>(state + 4);
  Words abef = __builtin_shufflevector(abcd, efgh, 5, 4, 1, 0);
  Words cdgh = __builtin_shufflevector(abcd, efgh, 7, 6, 3, 2);
  for (; count > 0; --count, blocks += sha256_block_size) {
    const Words abef_before = abef;
    const Words cdgh_before = cdgh;
    // The schedule's groups of four words, four at a time: after each
    // group's rounds, the group after it is completed and the third after
    // it begun.
    Words group0 = load_message(blocks);
    Words group1 = load_message(blocks + 16);
    Words group2 = load_message(blocks + 32);
    Words group3 = load_message(blocks + 48);
    four_rounds(abef, cdgh, group0 + constants(0));
    four_rounds(abef, cdgh, group1 + constants(1));
    group0 = schedule_first(group0, group1);
    four_rounds(abef, cdgh, group2 + constants(2));
    group1 = schedule_first(group1, group2);
    four_rounds(abef, cdgh, group3 + constants(3));
    group0 = schedule_second(group0, group2, group3);
    group2 = schedule_first(group2, group3);
    for (platform::size_t group = 4; group < 16; group += 4) {
      four_rounds(abef, cdgh, group0 + constants(group));
      group1 = schedule_second(group1, group3, group0);
      group3 = schedule_first(group3, group0);
      four_rounds(abef, cdgh, group1 + constants(group + 1));
      group2 = schedule_second(group2, group0, group1);
      group0 = schedule_first(group0, group1);
      four_rounds(abef, cdgh, group2 + constants(group + 2));
      group3 = schedule_second(group3, group1, group2);
      group1 = schedule_first(group1, group2);
      four_rounds(abef, cdgh, group3 + constants(group + 3));
      group0 = schedule_second(group0, group2, group3);
      group2 = schedule_first(group2, group3);
    }
    abef += abef_before;
    cdgh += cdgh_before;
  }
  store(state, __builtin_shufflevector(abef, cdgh, 3, 2, 7, 6));
  store(state + 4, __builtin_shufflevector(abef, cdgh, 1, 0, 5, 4));
}

} // namespace engines
} // namespace digest
