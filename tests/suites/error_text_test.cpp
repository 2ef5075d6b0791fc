// The platform's error texts against the C library's, number by number:
// the launcher's failure lines show them, and a user compares them with
// what every other program on the system prints.

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// As platform/platform.h declares it; that header's error numbers would
// meet <cerrno>'s macros here.
namespace platform {
const char *strerror(int error_number);
} // namespace platform

namespace {

TEST(ErrorText, IsTheCLibrarysForEveryNumber) {
  // Past the kernel's error numbers too, where both say "Unknown error N".
  for (int number = -3; number < 4096; ++number) {
    EXPECT_EQ(std::string(platform::strerror(number)), ::strerror(number))
        << "error number " << number;
  }
  for (const int number : {INT_MIN, INT_MIN + 1, -4096, INT_MAX}) {
    EXPECT_EQ(std::string(platform::strerror(number)), ::strerror(number))
        << "error number " << number;
  }
}

} // namespace
