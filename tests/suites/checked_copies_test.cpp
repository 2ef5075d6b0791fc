// The platform's copies check their bounds against the size the compiler
// knows of the destination, as a fortified C library's do: a copy one byte
// past its buffer ends the program by SIGABRT before writing, and one that
// fits goes through. Built optimised whatever the build type, since only
// then does the compiler follow a buffer's size to the copy.

#include "../../src/platform/paths.h"
#include "../../src/platform/strings.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr const char *overflow = "\\*\\*\\* buffer overflow detected \\*\\*\\*";

// A heap buffer whose size the compiler follows, as it follows the path
// buffers' from the platform's calloc.
__attribute__((noinline, malloc, alloc_size(1))) char *heap(size_t size) {
  return static_cast<char *>(calloc(size, 1));
}

struct Case {
  const char *copy;
  std::function<void(size_t bound)> run; // bound: the buffer's size, or more
};

TEST(CheckedCopies, StopOneBytePastTheBufferAndPassUpToIt) {
  const std::string source(64, 's');
  const Case cases[] = {
      {"stpncpy into an array",
       [&](size_t bound) {
         char buffer[16];
         platform::stpncpy(buffer, source.c_str(), bound);
         EXPECT_EQ(buffer[15], 's');
       }},
      {"strncpy into an array",
       [&](size_t bound) {
         char buffer[16];
         platform::strncpy(buffer, source.c_str(), bound);
         EXPECT_EQ(buffer[15], 's');
       }},
      {"strncpy into the heap",
       [&](size_t bound) {
         char *buffer = heap(16);
         platform::strncpy(buffer, source.c_str(), bound);
         EXPECT_EQ(buffer[15], 's');
         free(buffer);
       }},
      {"stpncpy behind a prefix in the heap",
       [&](size_t bound) {
         char *buffer = heap(16 + 4);
         platform::stpncpy(buffer + 4, source.c_str(), bound);
         EXPECT_EQ(buffer[19], 's');
         free(buffer);
       }},
      {"memcpy",
       [&](size_t bound) {
         char buffer[16];
         platform::memcpy(buffer, source.c_str(), bound);
         EXPECT_EQ(buffer[15], 's');
       }},
      {"memset",
       [](size_t bound) {
         char buffer[16];
         platform::memset(buffer, 'm', bound);
         EXPECT_EQ(buffer[15], 'm');
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.copy);
    c.run(16);
    EXPECT_EXIT(c.run(17), testing::KilledBySignal(SIGABRT), overflow);
  }
}

TEST(CheckedCopies, RealpathWantsAPathMaxBuffer) {
  const auto resolve = [](size_t size) {
    char *buffer = heap(size);
    EXPECT_EQ(platform::realpath("/", buffer), buffer);
    EXPECT_STREQ(buffer, "/");
    free(buffer);
  };
  resolve(platform::PATH_MAX);
  EXPECT_EXIT(resolve(platform::PATH_MAX - 1), testing::KilledBySignal(SIGABRT),
              overflow);
}

} // namespace
