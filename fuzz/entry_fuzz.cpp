// Fuzzes the desktop entry in-process. Each input is read as a bundle's
// entry from a buffer of exactly its size, so that AddressSanitizer sees
// a read one byte past it; an entry read is checked for its setup keys, and
// one that passes is written as installed, into a folder that needs no
// quoting and into one that does. A refusal must name a line of the input
// and a reason; a written entry must be UTF-8 without controls but its
// newlines, hold no X-Setup- key, name every program of [Desktop Entry] and
// of the actions inside the install folder, end with the remove action,
// and, where its lines are not too long for it, be read again.

#include "../src/entry/desktop_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void fail(const char *what, const std::string &text) {
  fprintf(stderr, "entry_fuzz: %s\n%s\n", what, text.c_str());
  abort();
}

struct Folder {
  const char *install_folder;
  const char *setup_program;
  // How a program in the folder starts, as an Exec word (with or without
  // quotes) and as a TryExec value.
  const char *plain_word;
  const char *quoted_word;
  const char *try_exec;
};

const Folder folders[] = {
    {"/opt/q", "/opt/q/ql_setup", "/opt/q/", "\"/opt/q/", "/opt/q/"},
    {"/home/j\xc3\xb6rg/a b$c/", "/home/j\xc3\xb6rg/a b$c/ql_setup",
     "\"/home/j\xc3\xb6rg/a b\\\\$c/", "\"/home/j\xc3\xb6rg/a b\\\\$c/",
     "/home/j\xc3\xb6rg/a b$c/"},
};

bool starts_with(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

size_t count_lines(const uint8_t *data, size_t size) {
  size_t lines = 0;
  for (size_t i = 0; i < size; ++i) {
    lines += data[i] == '\n' ? 1 : 0;
  }
  return lines;
}

// Whether text is UTF-8 whose only control is the newline.
bool is_plain(const std::string &text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80   ? 1
                          : lead < 0xe0 ? 2
                          : lead < 0xf0 ? 3
                                        : 4;
    if ((lead < 0x20 && lead != '\n') || lead == 0x7f ||
        (lead == 0xc2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) < 0xa0)) {
      return false;
    }
    at += length;
  }
  return true;
}

void check_written(const std::string &text, const Folder &folder,
                   size_t source_groups) {
  if (!is_plain(text) || text.empty() || text.back() != '\n') {
    fail("not plain text ending in a newline", text);
  }
  std::string group;
  std::string last_group;
  size_t longest = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    longest = line.size() > longest ? line.size() : longest;
    if (starts_with(line, "[")) {
      group = line;
      last_group = line;
      continue;
    }
    const std::string key = line.substr(0, line.find_first_of("[="));
    if (starts_with(key, "X-Setup-")) {
      fail("an X-Setup- key written", text);
    }
    const bool runs_programs =
        group == "[Desktop Entry]" || starts_with(group, "[Desktop Action ");
    if (runs_programs && key == "Exec" &&
        !starts_with(line, std::string("Exec=") + folder.plain_word) &&
        !starts_with(line, std::string("Exec=") + folder.quoted_word)) {
      fail("an Exec outside the install folder", text);
    }
    if (group == "[Desktop Entry]" && key == "TryExec" &&
        !starts_with(line, std::string("TryExec=") + folder.try_exec)) {
      fail("a TryExec outside the install folder", text);
    }
  }
  if (last_group != "[Desktop Action remove]") {
    fail("no remove action last", text);
  }
  if (longest > entry::max_line) {
    return;
  }
  std::string copy = text;
  auto again = std::make_unique<entry::Entry>();
  entry::Problem problem{};
  if (!entry::read(copy.data(), copy.size(), *again, problem)) {
    fail(problem.reason, text);
  }
  if (again->group_count != source_groups + 1) {
    fail("groups lost or added", text);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > entry::max_bytes) {
    return 0;
  }
  const std::unique_ptr<char[]> bytes(new char[size]);
  memcpy(bytes.get(), data, size);
  const auto parsed = std::make_unique<entry::Entry>();
  entry::Problem problem{};
  if (!entry::read(bytes.get(), size, *parsed, problem)) {
    if (problem.reason == nullptr || problem.line == 0 ||
        problem.line > count_lines(data, size) + 1) {
      fail("a refusal without its line or reason", "");
    }
    return 0;
  }
  const auto setup = std::make_unique<entry::Setup>();
  if (!entry::check_setup_keys(*parsed, *setup, problem)) {
    if (problem.reason == nullptr || problem.line == 0 ||
        problem.line > count_lines(data, size)) {
      fail("a refusal without its line or reason", "");
    }
    return 0;
  }
  static char out[1 << 21];
  for (const Folder &folder : folders) {
    size_t length = 0;
    if (!entry::write_installed(*parsed, *setup, folder.install_folder,
                                folder.setup_program, out, sizeof out,
                                length)) {
      fail("not written",
           std::string(reinterpret_cast<const char *>(data), size));
    }
    if (strlen(out) != length) {
      fail("a length other than the text's", out);
    }
    check_written(std::string(out, length), folder, parsed->group_count);
  }
  return 0;
}
