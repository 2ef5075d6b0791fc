#include "command_line.h"

#include "../platform/strings.h"

namespace entry {
namespace {

using platform::is_in;

// The characters a word holds in double quotes only.
constexpr const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
// Those escaped with a backslash inside the quotes.
constexpr const char escaped_in_quotes[] = "\"`$\\";

bool ends_word(char character) { return character == ' ' || character == '\0'; }

// Reads the quoted word at at, its opening quote, up to its blank or the
// end; the word's characters go to word where it is given.
const char *read_quoted(const char *&at, char *word, size_t &word_length) {
  for (++at; *at != '"'; ++at) {
    if (*at == '\0') {
      return "a quote not closed";
    }
    if (*at == '\\' && !is_in(*++at, escaped_in_quotes)) {
      return "a backslash inside quotes before none of \" ` $ \\";
    }
    if (*at == '%' && *++at != '%') {
      return "a field code inside quotes";
    }
    if (word != nullptr) {
      word[word_length++] = *at;
    }
  }
  ++at;
  return ends_word(*at) ? nullptr : "text after a closing quote";
}

// Reads the unquoted word at at up to its blank or the end, counting the
// field codes that stand for the files or URLs; the word's characters go to
// word where it is given, which may hold no field code.
const char *read_unquoted(const char *&at, char *word, size_t &word_length,
                          unsigned &file_codes) {
  const char *const start = at;
  for (; !ends_word(*at); ++at) {
    if (is_in(*at, reserved)) {
      return "a reserved character outside quotes";
    }
    if (*at == '%') {
      const char code = *++at;
      if (is_in(code, "fFuU")) {
        ++file_codes;
        if ((code == 'F' || code == 'U') &&
            (at - 1 != start || !ends_word(at[1]))) {
          return "%F or %U not a word of its own";
        }
      } else if (!is_in(code, "ick%")) {
        return "an unknown field code";
      }
      if (word != nullptr && code != '%') {
        return "a field code in the program";
      }
    }
    if (word != nullptr) {
      word[word_length++] = *at;
    }
  }
  return nullptr;
}

bool needs_quotes(const char *name) {
  for (; *name != '\0'; ++name) {
    if (is_in(*name, reserved)) {
      return true;
    }
  }
  return false;
}

} // namespace

const char *read_command(const char *raw, Command &command) {
  if (!string_value(raw, command.text, sizeof command.text)) {
    return "an invalid escape";
  }
  if (ends_word(command.text[0])) {
    return "no program";
  }
  const char *at = command.text;
  size_t program_length = 0;
  unsigned file_codes = 0;
  const char *fault =
      *at == '"'
          ? read_quoted(at, command.program, program_length)
          : read_unquoted(at, command.program, program_length, file_codes);
  if (fault != nullptr) {
    return fault;
  }
  command.program[program_length] = '\0';
  if (program_length == 0) {
    return "no program";
  }
  command.arguments = static_cast<size_t>(at - command.text);
  while (*at != '\0') {
    if (*at == ' ') {
      ++at;
      continue;
    }
    size_t unused = 0;
    fault = *at == '"' ? read_quoted(at, nullptr, unused)
                       : read_unquoted(at, nullptr, unused, file_codes);
    if (fault != nullptr) {
      return fault;
    }
  }
  return file_codes > 1 ? "more than one of %f %F %u %U" : nullptr;
}

void put_command_word(Output &output, const char *name) {
  const bool quoted = needs_quotes(name);
  if (quoted) {
    put(output, "\"");
  }
  for (; *name != '\0'; ++name) {
    if (quoted && is_in(*name, escaped_in_quotes)) {
      put_escaped(output, "\\", 1);
    } else if (*name == '%') {
      put(output, "%");
    }
    put_escaped(output, name, 1);
  }
  if (quoted) {
    put(output, "\"");
  }
}

} // namespace entry
