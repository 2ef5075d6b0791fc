#include "report.h"

#include "../hint/hint_line.h"
#include "../platform/platform.h"

namespace report {
namespace {

using platform::STDERR_FILENO;

// A run writes at most four lines: the tolerated realpath notice, the
// announcement, the exec's failure and the hint. A line has at most
// max_line_pieces pieces.
constexpr size_t max_kept_lines = 4;
constexpr size_t max_line_pieces = 7;
constexpr size_t max_kept_pieces = max_kept_lines * (max_line_pieces + 1);

Piece kept[max_kept_pieces];
size_t kept_count;
size_t kept_line_count;

constexpr Piece end_of_line = {"\n", false};

void keep(const Piece *pieces, size_t count) {
  if (kept_line_count == max_kept_lines) {
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    kept[kept_count + i] = pieces[i];
  }
  kept_count += count;
  kept[kept_count++] = end_of_line;
  ++kept_line_count;
}

// On a terminal the line is built escaped and leaves in one write.
void write_escaped(const Piece *pieces, size_t count) {
  static hint::Line line;
  hint::begin(line);
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].from_outside) {
      hint::add_shown(line, pieces[i].text);
    } else {
      hint::add_text(line, pieces[i].text);
    }
  }
  hint::add_text(line, end_of_line.text);
  (void)platform::write(STDERR_FILENO, line.text, line.length);
}

} // namespace

bool to_terminal() {
  // Asked once: what standard error is does not change during the run.
  static int terminal = -1;
  if (terminal < 0) {
    terminal = platform::isatty(STDERR_FILENO);
  }
  return terminal == 1;
}

void write_line(const Piece *pieces, size_t count) {
  if (count > max_line_pieces) {
    count = max_line_pieces;
  }
  keep(pieces, count);
  if (to_terminal()) {
    write_escaped(pieces, count);
    return;
  }
  // Elsewhere the pieces go out exactly, straight from where they lie: the
  // announcement needs no copy before the exec.
  platform::Iovec vector[max_line_pieces + 1];
  for (size_t i = 0; i < count; ++i) {
    vector[i] = {pieces[i].text, platform::strlen(pieces[i].text)};
  }
  vector[count] = {end_of_line.text, 1};
  (void)platform::writev(STDERR_FILENO, vector, static_cast<int>(count + 1));
}

void write_own_line(const char *text) {
  if (*text != '\0') {
    const Piece piece = {text, false};
    write_line(&piece, 1);
  }
}

int write_failure(const char *call, int error_number) {
  // The text lasts, as a kept line must: one buffer for each line that can
  // be kept, and one more for a line written after them.
  constexpr size_t text_size = 160;
  static char texts[max_kept_lines + 1][text_size];
  char *text = texts[kept_line_count];
  size_t length = 0;
  const auto add = [text, &length](const char *part) {
    const size_t taken = platform::strnlen(part, text_size - 1 - length);
    platform::memcpy(text + length, part, taken);
    length += taken;
  };
  char number[24];
  (void)platform::format_decimal(error_number, number, sizeof number);
  add(call);
  add("() FAILED, ");
  add(number);
  add(": ");
  add(platform::strerror(error_number));
  text[length] = '\0';
  write_own_line(text);
  return error_number;
}

Kept kept_lines() { return {kept, kept_count}; }

} // namespace report
