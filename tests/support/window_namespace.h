// A network namespace of the test's own for the windows a test shows.
#pragma once

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

// One window at a time is shown for a user, among the processes that share
// a network namespace (the one-window name is a local socket's): each test
// takes a namespace of its own, so that windows of tests run at once, or of
// other runs on the machine, count for none of them. Without root the
// test stays in the machine's.
inline void own_window_namespace() {
  if (geteuid() == 0) {
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << strerror(errno);
  }
}
