#include "dialog.h"

namespace dialog {

using namespace platform;

namespace {

// The dialog programs' own PATH, in place of the caller's.
constexpr const char *system_path = "PATH=/usr/bin:/bin";

constexpr size_t most_added = 4;

} // namespace

char **dialog_environment(const char *const *added) {
  char **caller = environment();
  size_t count = 0;
  while (caller[count] != nullptr) {
    ++count;
  }
  // Room for those, the ones added, PATH and the end.
  auto **environment =
      static_cast<char **>(calloc(count + most_added + 2, sizeof(char *)));
  if (environment == nullptr) {
    platform::exit(127);
  }
  size_t kept = 0;
  for (; kept < most_added && added[kept] != nullptr; ++kept) {
    environment[kept] = const_cast<char *>(added[kept]); // not written
  }
  for (size_t i = 0; i < count; ++i) {
    if (strncmp(caller[i], "PATH=", 5) != 0) {
      environment[kept++] = caller[i];
    }
  }
  environment[kept] = const_cast<char *>(system_path); // not written
  return environment;
}

} // namespace dialog
