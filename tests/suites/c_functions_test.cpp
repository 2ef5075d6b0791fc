// The platform's functions named after the C library's against the C
// library's own, in-process, a table each: the launcher's lines and paths
// are what a Linux program gets only where these agree. Comparisons agree
// in their sign, which is all either promises; strerror has its own test,
// number by number (error_text_test.cpp).

#include "../../src/platform/paths.h"
#include "../../src/platform/strings.h"
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

// As platform/platform.h declares it; that header's error numbers would
// meet <cerrno>'s macros here.
namespace platform {
// The platform functions report errors here, apart from errno, so a comparison clears both to 0
// beforehand and copies errno right after the C library's call, before another call can change it.
extern int errno_value;
} // namespace platform

namespace {

// The magnitude of a comparison's result is unspecified, so -32 and -1 must count as the same
// answer: both become 0 - 1 = -1.
int sign(int value) { return (value > 0) - (value < 0); }

// What a call gave: its result as text ("null" where it failed, with the
// error number), to compare the platform's with the C library's.
std::string result_of(const char *result, int error) {
  return result != nullptr ? std::string(result)
                           : "null, error " + std::to_string(error);
}

// The working directory for a test, put back when it ends.
class InDirectory {
public:
  // The initializer opens "." before the body changes directory; in the other order previous_
  // would hold the new directory. A descriptor is kept rather than a path, so the way back doesn't
  // depend on a name or its length. The directory passed in must be an open descriptor.
  explicit InDirectory(int directory)
      : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(fchdir(directory), 0);
  }
  // Members are destroyed after this body, so previous_ is still usable here.
  ~InDirectory() { EXPECT_EQ(fchdir(previous_.get()), 0); }
  // A copy would change the directory back a second time, at a moment its owner doesn't expect.
  InDirectory(const InDirectory &) = delete;
  InDirectory &operator=(const InDirectory &) = delete;

private:
  harness::Fd previous_;
};

TEST(CFunctions, PathconfGivesTheCLibrarysPathLimit) {
  const std::string long_name(3 * PATH_MAX, 'n');
  for (const std::string name :
       {"/", ".", "", "/nonexistent/name", "missing", long_name.c_str()}) {
    SCOPED_TRACE("name '" + name.substr(0, 40) + "'");
    errno = 0;
    // pathconf also returns -1 for "no limit", leaving errno alone; with both numbers cleared,
    // that case compares 0 with 0 and a stale error can't pass for a new one.
    platform::errno_value = 0;
    const long expected = ::pathconf(name.c_str(), _PC_PATH_MAX);
    const int expected_error = errno;
    const long got = platform::pathconf(name.c_str(), platform::_PC_PATH_MAX);
    EXPECT_EQ(got, expected);
    if (expected < 0) {
      EXPECT_EQ(platform::errno_value, expected_error);
    }
  }
}

TEST(CFunctions, GetcwdFillsAndRefusesAsTheCLibrarys) {
  harness::Scratch scratch;
  const harness::Directory deep =
      harness::make_deep_directory(scratch.directory(), 5000);
  ASSERT_EQ(mkdirat(scratch.fd(), "removed", 0755), 0);
  // The directory is opened before it is unlinked, because the descriptor still lets fchdir enter
  // it once the name is gone. getcwd then has no path to give and must fail.
  const harness::Fd removed = harness::open_directory(scratch.fd(), "removed");
  ASSERT_EQ(unlinkat(scratch.fd(), "removed", AT_REMOVEDIR), 0);
  // This length leaves out the NUL, so a path of 8 bytes is refused at size 8 and fits at size 9.
  // The two cases at the boundary rely on scratch.path() being spelled as getcwd spells it.
  const size_t length = scratch.path().size();
  struct Case {
    std::string label;
    int directory;
    size_t size;
  };
  const Case cases[] = {
      {"no room at all", scratch.fd(), 0},
      {"room for the NUL only", scratch.fd(), 1},
      {"one byte short", scratch.fd(), length},
      {"exactly its size", scratch.fd(), length + 1},
      {"a path limit's room", scratch.fd(), PATH_MAX},
      {"deeper than the path limit, a path limit's room", deep.fd.get(),
       PATH_MAX},
      {"deeper than the path limit, room for it", deep.fd.get(), 8192},
      {"removed", removed.get(), PATH_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Scoped to the loop's body, so the starting directory is back before the next case enters its
    // own.
    const InDirectory inside(c.directory);
    // The extra byte keeps data() non-null when the size is 0. A null buffer would ask the C
    // library for a different behaviour, allocating the result itself.
    std::vector<char> expected(c.size + 1, 'x');
    std::vector<char> got(c.size + 1, 'x');
    errno = 0;
    const char *expected_result = ::getcwd(expected.data(), c.size);
    const int expected_error = errno;
    platform::errno_value = 0;
    const char *got_result = platform::getcwd(got.data(), c.size);
    EXPECT_EQ(result_of(got_result, platform::errno_value),
              result_of(expected_result, expected_error));
    // Success must return the caller's own buffer. On failure both sides are false, since
    // got.data() is never null here.
    EXPECT_EQ(got_result != nullptr, got_result == got.data());
  }
}

TEST(CFunctions, RealpathResolvesAndFailsAsTheCLibrarys) {
  harness::Scratch scratch;
  const int top = scratch.fd();
  ASSERT_EQ(mkdirat(top, "dir", 0755), 0);
  harness::write_file(top, "file", "", 0644);
  ASSERT_EQ(symlinkat("dir", top, "to-dir"), 0);
  // A relative target is resolved from the directory holding the link, so this one leads from dir
  // to the file at the top, not to one beside the working directory.
  ASSERT_EQ(symlinkat("../file", top, "dir/up-to-file"), 0);
  ASSERT_EQ(symlinkat("nowhere", top, "dangling"), 0);
  // symlinkat doesn't check its target, so loop-a can name loop-b before that exists. Following
  // either one never ends and must give an error.
  ASSERT_EQ(symlinkat("loop-b", top, "loop-a"), 0);
  ASSERT_EQ(symlinkat("loop-a", top, "loop-b"), 0);
  ASSERT_EQ(symlinkat(scratch.path().c_str(), top, "absolute"), 0);
  const std::string too_long = "/" + std::string(PATH_MAX, 'l');
  // Declared after scratch and so destroyed first: the process leaves the directory before scratch
  // is torn down.
  const InDirectory inside(top);
  // Names such as "file/.." and "missing/.." tell real resolution from editing the text: dropping
  // the last two components would give the top directory, though one goes through a plain file and
  // the other through nothing.
  for (const std::string name : {"/",
                                 ".",
                                 "..",
                                 "",
                                 "//",
                                 "///dir//./",
                                 "dir",
                                 "dir/",
                                 "dir/..",
                                 "dir/../..",
                                 "file",
                                 "file/",
                                 "file/.",
                                 "file/..",
                                 "to-dir",
                                 "to-dir/..",
                                 "dir/up-to-file",
                                 "absolute/dir",
                                 "dangling",
                                 "dangling/x",
                                 "loop-a",
                                 "missing",
                                 "missing/..",
                                 "/nonexistent",
                                 too_long.c_str()}) {
    SCOPED_TRACE("name '" + name.substr(0, 40) + "'");
    // realpath is told no size, so the caller's buffer must hold PATH_MAX bytes. Its contents are
    // read only on success, which is why it needs no filling.
    char expected[PATH_MAX];
    char got[PATH_MAX];
    errno = 0;
    const char *expected_result = ::realpath(name.c_str(), expected);
    const int expected_error = errno;
    platform::errno_value = 0;
    const char *got_result = platform::realpath(name.c_str(), got);
    EXPECT_EQ(result_of(got_result, platform::errno_value),
              result_of(expected_result, expected_error));
  }
}

TEST(CFunctions, StrnlenCountsAsTheCLibrarys) {
  struct Case {
    const char *text;
    size_t bound;
  };
  // The bounds fall before, at and after the NUL. SIZE_MAX catches an end computed as text plus
  // bound, which would wrap round; the count must still be 3.
  const Case cases[] = {{"", 0},    {"", 5},    {"abc", 0},       {"abc", 2},
                        {"abc", 3}, {"abc", 4}, {"abc", SIZE_MAX}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + ", " + std::to_string(c.bound));
    EXPECT_EQ(platform::strnlen(c.text, c.bound), ::strnlen(c.text, c.bound));
  }
}

TEST(CFunctions, StrspnAndStrcspnCountAsTheCLibrarys) {
  struct Case {
    const char *text;
    const char *set;
  };
  // An empty set matches nothing, so "abc" gives 0 for strspn and 3 for strcspn, while "///a/b"
  // with "/" gives 3 and 0. Bytes from 0x80 up would be negative indexes if a lookup took them as
  // signed char.
  const Case cases[] = {
      {"", ""},
      {"", "/"},
      {"abc", ""},
      {"///a/b", "/"},
      {"a/b", "/"},
      {"abcabd", "cba"},
      {"\xff\x80x", "\x80\xff"},
      {"x\xff", "\xff"},
      {"////", "/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(harness::printable(c.text) + " in " +
                 harness::printable(c.set));
    EXPECT_EQ(platform::strspn(c.text, c.set), ::strspn(c.text, c.set));
    EXPECT_EQ(platform::strcspn(c.text, c.set), ::strcspn(c.text, c.set));
  }
}

// Pairs on each side of every way two strings differ: equal, a prefix, a
// byte past 0x7f (compared unsigned), case, and the letters' neighbours,
// which fold differently to lower case than to upper.
struct Pair {
  const char *left;
  const char *right;
};
// "[" (0x5b) sorts before "a" (0x61) but after "A" (0x41), so folding to upper case would flip the
// sign. "@" and "`" differ by 0x20 alone, as letters' cases do, yet must stay unequal; so must
// 0xc3 and 0xe3, which aren't letters in the C locale.
const Pair compared[] = {
    {"", ""},       {"", "a"},      {"a", ""},          {"abc", "abc"},
    {"ab", "abc"},  {"abd", "abc"}, {"\x80", "a"},      {"a", "\xff"},
    {"ABC", "abc"}, {"abC", "ABd"}, {"[", "a"},         {"_", "A"},
    {"@", "`"},     {"Z", "z"},     {"a\xc3", "A\xe3"},
};

TEST(CFunctions, StrcmpAndStrncmpOrderAsTheCLibrarys) {
  for (const Pair &p : compared) {
    SCOPED_TRACE(harness::printable(p.left) + " against " +
                 harness::printable(p.right));
    EXPECT_EQ(sign(platform::strcmp(p.left, p.right)),
              sign(::strcmp(p.left, p.right)));
    // Length 0 makes any pair equal, and 4 is past the longest string here, so the comparison must
    // stop at the NUL. "ab" and "abc" are equal at length 2 and ordered from 3 on.
    for (size_t length = 0; length <= 4; ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      EXPECT_EQ(sign(platform::strncmp(p.left, p.right, length)),
                sign(::strncmp(p.left, p.right, length)));
    }
  }
}

TEST(CFunctions, StrncasecmpOrdersAsTheCLibrarysInTheCLocale) {
  for (const Pair &p : compared) {
    SCOPED_TRACE(harness::printable(p.left) + " against " +
                 harness::printable(p.right));
    // Folding shows in where the order is decided: "abC" and "ABd" are equal up to length 2, and
    // at 3 "c" comes before "d". Without folding, "a" against "A" would decide it at length 1, the
    // other way.
    for (size_t length = 0; length <= 4; ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      EXPECT_EQ(sign(platform::strncasecmp(p.left, p.right, length)),
                sign(::strncasecmp(p.left, p.right, length)));
    }
  }
}

TEST(CFunctions, MemcmpOrdersAsTheCLibrarys) {
  // Bytes past a NUL count here.
  const std::string with_nul("a\0b", 3);
  // The explicit 3 keeps the bytes after the NUL; built from the literal alone, the string would
  // end at "a". The two differ at index 2, so they are equal up to length 2 and ordered at 3.
  const std::string with_nul_after("a\0c", 3);
  struct Case {
    std::string left, right;
  };
  std::vector<Case> cases = {{with_nul, with_nul_after},
                             {with_nul_after, with_nul}};
  for (const Pair &p : compared) {
    cases.push_back({p.left, p.right});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(harness::printable(c.left) + " against " +
                 harness::printable(c.right));
    // memcmp doesn't stop at a NUL, so the length may not pass the shorter string's end.
    for (size_t length = 0; length <= std::min(c.left.size(), c.right.size());
         ++length) {
      SCOPED_TRACE("length " + std::to_string(length));
      EXPECT_EQ(sign(platform::memcmp(c.left.data(), c.right.data(), length)),
                sign(::memcmp(c.left.data(), c.right.data(), length)));
    }
  }
}

// format_decimal writes what snprintf's "%ld" writes into the same room,
// cut where it is cut, and gives the length written.
TEST(CFunctions, FormatDecimalWritesAsSnprintf) {
  // LONG_MIN has no positive counterpart in a long, so negating it before taking digits would
  // overflow; LONG_MIN + 1 is the nearest value that can be negated.
  for (const long value : {0L, 7L, -7L, 10L, 99L, 100L, -1000000L, LONG_MAX,
                           LONG_MIN, LONG_MIN + 1}) {
    // With a 64-bit long, LONG_MAX takes 19 characters and LONG_MIN 20, plus the NUL. Size 20
    // therefore just holds the first and cuts the last digit of the second, which needs 21.
    for (const size_t size : {0, 1, 2, 3, 8, 19, 20, 21, 32}) {
      SCOPED_TRACE(std::to_string(value) + " into " + std::to_string(size));
      char expected[32];
      char got[32];
      // All 32 bytes are compared later, so the filling exposes a write past the given size, or
      // any write at all when the size is 0.
      memset(expected, 'x', sizeof expected);
      memset(got, 'x', sizeof got);
      const int full = snprintf(expected, size, "%ld", value);
      ASSERT_GE(full, 0);
      const size_t written = platform::format_decimal(value, got, size);
      EXPECT_EQ(std::string(got, sizeof got),
                std::string(expected, sizeof expected));
      // snprintf returns the uncut length, so it is capped to what fitted: -1000000 has 8
      // characters, and into 3 bytes goes "-1", giving min(8, 2) = 2. Size 0 is handled apart
      // because size - 1 would wrap to the largest size_t and let the full length through.
      EXPECT_EQ(written,
                size == 0 ? 0 : std::min(static_cast<size_t>(full), size - 1));
    }
  }
}

} // namespace
