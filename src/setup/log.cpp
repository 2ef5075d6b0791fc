/*
 * Appends lines to one file kept open in log_fd, which stays -1 if its folder or the file cannot
 * be opened, so that writing then does nothing.
 */
#include "log.h"

#include "bounded.h"
#include "files.h"

namespace setup {

using namespace platform;

namespace {
int log_fd = -1;
} // namespace

void open_log(const char *folder, const char *path) {
  if (!make_folders(folder, 0700)) {
    return;
  }
  log_fd = openat(AT_FDCWD, path,
                  O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void log_line(const char *const *pieces) {
  if (log_fd < 0) {
    return;
  }
  static Bounded<8192> line;
  join(line, pieces);
  append(line, "\n");
  // A cut line gives up its last character for the newline.
  if (line.cut) {
    line.text[line.length - 1] = '\n';
  }
  (void)write(log_fd, line.text, line.length);
}

void log_text(const char *text) {
  const char *const pieces[] = {text, nullptr};
  log_line(pieces);
}

} // namespace setup
