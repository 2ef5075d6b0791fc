#include "report.h"

#include "shown_line.h"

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

// On a terminal the line is built escaped and leaves in one write; a line
// longer than the buffer (a name of tens of KB) leaves in as many writes
// as it needs, whole and with its newline.
class EscapedLine {
public:
  void add_text(const char *text) {
    const size_t length = platform::strlen(text);
    if (length > room()) {
      flush();
    }
    report::add_text(line_, text);
  }

  // A byte becomes at most 4 when escaped, so each part is a quarter of
  // the room left at most, cut before a byte that starts a character so
  // that none is split.
  void add_shown(const char *text) {
    size_t left = platform::strlen(text);
    while (left > 0) {
      const size_t fits = room() / 4;
      size_t part = left;
      if (part > fits) {
        size_t cut = fits;
        while (cut > 0 && fits - cut < 3 && is_continuation(text[cut])) {
          --cut;
        }
        part = cut > 0 ? cut : fits;
      }
      if (part == 0) {
        flush();
        continue;
      }
      report::add_shown(line_, text, part);
      text += part;
      left -= part;
    }
  }

  void flush() {
    (void)platform::write(STDERR_FILENO, line_.text, line_.length);
    report::begin(line_);
  }

private:
  static bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xc0U) == 0x80U;
  }
  size_t room() const { return line_capacity - 1 - line_.length; }

  Line line_{};
};

void write_escaped(const Piece *pieces, size_t count) {
  // On the stack: its pages are touched only where a terminal shows the
  // line, and none of the launcher's small data lies between them.
  EscapedLine line;
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].from_outside) {
      line.add_shown(pieces[i].text);
    } else {
      line.add_text(pieces[i].text);
    }
  }
  line.add_text(end_of_line.text);
  line.flush();
}

} // namespace

bool to_terminal() {
  // Asked once: what standard error is does not change during the run.
  enum Answer { not_asked, terminal, not_terminal };
  static Answer answer = not_asked;
  if (answer == not_asked) {
    answer = platform::isatty(STDERR_FILENO) == 1 ? terminal : not_terminal;
  }
  return answer == terminal;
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
