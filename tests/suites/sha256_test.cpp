// The digest module in-process, over the C library: the published test
// vectors, lengths on each side of the padding's bounds and bytes added in
// pieces, each through every engine this processor can run.

#include "../../src/digest/sha256.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using digest::Sha256Engine;

const Sha256Engine every_engine[] = {
    Sha256Engine::portable, Sha256Engine::x86_sha, Sha256Engine::armv8_sha2};

std::vector<Sha256Engine> available_engines() {
  std::vector<Sha256Engine> engines;
  for (const Sha256Engine engine : every_engine) {
    if (digest::sha256_engine_available(engine)) {
      engines.push_back(engine);
    }
  }
  return engines;
}

std::string hex(const unsigned char (&sum)[digest::sha256_size]) {
  std::string text;
  for (const unsigned char byte : sum) {
    text += "0123456789abcdef"[byte >> 4];
    text += "0123456789abcdef"[byte & 0xf];
  }
  return text;
}

// The digest of message, added in pieces of the sizes given, in turn and
// again from the first; in one piece where none are given.
std::string digest_of(const std::string &message,
                      const std::vector<size_t> &pieces = {}) {
  digest::Sha256 hash;
  digest::sha256_begin(hash);
  size_t offset = 0;
  for (size_t i = 0; offset < message.size(); ++i) {
    const size_t piece =
        pieces.empty() ? message.size() : pieces[i % pieces.size()];
    const size_t length = std::min(piece, message.size() - offset);
    digest::sha256_add(hash, message.data() + offset, length);
    offset += length;
  }
  unsigned char sum[digest::sha256_size];
  digest::sha256_finish(hash, sum);
  return hex(sum);
}

// Bytes that differ from position to position and block to block.
std::string patterned(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
  }
  return bytes;
}

struct Vector {
  const char *name;
  std::string message;
  const char *digest;
};

// FIPS 180-4's examples and NIST's long message.
const Vector published[] = {
    {"empty", "",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopj"
     "klmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, GivesThePublishedDigestsWithEveryEngine) {
  for (const Sha256Engine engine : available_engines()) {
    SCOPED_TRACE(digest::sha256_engine_name(engine));
    digest::sha256_use_engine(engine);
    for (const Vector &vector : published) {
      SCOPED_TRACE(vector.name);
      EXPECT_EQ(digest_of(vector.message), vector.digest);
    }
  }
}

// The padding takes one block or two: a message that leaves up to 55
// bytes in its last block, or 56 to 63, or fills it.
TEST(Sha256, PadsEveryLengthAroundTheBlockSize) {
  const struct {
    size_t length;
    const char *digest;
  } cases[] = {
      {1, "084fed08b978af4d7d196a7446a86b58009e636b611db16211b65a9aadff29c5"},
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {57, "35df609437dcfea3279283ab79fd554e2bf78f8f7ae2de532d8ee300b09e8f73"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
      {121, "1189a98a00c71bc1848ea8bdc9700b442bee0be7c3f45172303f1ab0b6f1617e"},
      {127, "a8d23e75d936f303d248888d9b165ee543f4cbafcad3c9dd2a79bd84faa11d07"},
      {128, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
      {129, "307f8fc2c1622b92762e818d39a185d4d667ad49a4b07ceae1f4afa008a93ec4"},
      {191, "52be17f8f5d0b166f3b1917d2b6bb862083001967fd0aa39d2da9947eeba437d"},
      {192, "ec6732214091fa8455ee2251fb756475b04ec62610fbceaa64218a11faf571cd"},
  };
  for (const Sha256Engine engine : available_engines()) {
    SCOPED_TRACE(digest::sha256_engine_name(engine));
    digest::sha256_use_engine(engine);
    for (const auto &c : cases) {
      SCOPED_TRACE(c.length);
      EXPECT_EQ(digest_of(patterned(c.length)), c.digest);
    }
  }
}

// Pieces that end inside a block, on its end and past it, so that the
// pending block is filled from several pieces, and whole blocks come
// straight from a piece after it.
TEST(Sha256, GivesTheSameDigestForBytesAddedInPieces) {
  const std::vector<std::vector<size_t>> piece_sizes = {
      {1}, {3}, {63}, {64}, {65}, {127}, {1, 64, 2, 200, 0, 5, 4096}, {997}};
  const std::string message = patterned(3 * 4096 + 37);
  for (const Sha256Engine engine : available_engines()) {
    SCOPED_TRACE(digest::sha256_engine_name(engine));
    digest::sha256_use_engine(engine);
    const std::string whole = digest_of(message);
    for (const std::vector<size_t> &pieces : piece_sizes) {
      SCOPED_TRACE(::testing::PrintToString(pieces));
      EXPECT_EQ(digest_of(message, pieces), whole);
    }
    EXPECT_EQ(digest_of(published[4].message, {997}), published[4].digest);
  }
}

// An engine the processor lacks would end the program on its first
// instruction, or, for the benchmark, leave another engine measured under
// its name.
TEST(Sha256EnginesDeathTest, AnEngineTheProcessorLacksIsNeverUsed) {
  for (const Sha256Engine engine : every_engine) {
    if (!digest::sha256_engine_available(engine)) {
      SCOPED_TRACE(digest::sha256_engine_name(engine));
      EXPECT_EXIT(digest::sha256_use_engine(engine),
                  ::testing::KilledBySignal(SIGABRT), "");
    }
  }
}

} // namespace
