// The platform's plain types, as the kernel's interfaces use them on both
// machines the launcher runs on (x86-64 and AArch64, both LP64). A header
// of its own, so that any module's header can use them beside the C
// library's headers in a test.
#pragma once

namespace platform {

using size_t = decltype(sizeof 0);
using ssize_t = long;
using off_t = long;
using mode_t = unsigned;
using uid_t = unsigned;
using gid_t = unsigned;
using pid_t = int;
using dev_t = unsigned long;
using ino_t = unsigned long;

// The longest path the kernel takes, with its NUL, and the longest name.
constexpr size_t PATH_MAX = 4096;
constexpr size_t NAME_MAX = 255;

} // namespace platform
