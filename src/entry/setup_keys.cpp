#include "../platform/strings.h"
#include "command_line.h"
#include "desktop_entry.h"
#include "text.h"

namespace entry {
namespace {

using platform::memcpy;
using platform::strlen;
using platform::strncmp;

bool ends_with(const char *text, const char *suffix) {
  const size_t length = strlen(text);
  const size_t suffix_length = strlen(suffix);
  return length >= suffix_length &&
         is_same(text + length - suffix_length, suffix);
}

bool refuse(Problem &problem, size_t line, const char *key,
            const char *reason) {
  problem = {line, key, reason};
  return false;
}

// The key without a locale in the group, or nullptr.
const Key *find_key(const Entry &entry, const Group &group, const char *name) {
  for (size_t i = group.first_key; i < group.first_key + group.key_count; ++i) {
    if (entry.keys[i].locale == nullptr && is_same(entry.keys[i].name, name)) {
      return &entry.keys[i];
    }
  }
  return nullptr;
}

// The keys with one value for every locale: the setup program reads them
// without one, and a translated program would be installed as it stands,
// outside the install folder.
bool takes_no_locale(const char *name) {
  return starts_with(name, setup_key_prefix) || is_same(name, "Type") ||
         is_same(name, "Exec") || is_same(name, "TryExec") ||
         is_same(name, "Actions") || is_same(name, "Icon");
}

// Why name is no name of a file inside a folder of the bundle, or nullptr.
const char *relative_name_fault(const char *name) {
  const size_t length = strlen(name);
  if (length == 0) {
    return "an empty name";
  }
  if (length > max_relative_name) {
    return "a name too long";
  }
  if (name[0] == '/') {
    return "an absolute name";
  }
  if (!is_plain_text(name)) {
    return "a control character in a name";
  }
  for (const char *component = name;;) {
    const size_t component_length = platform::strcspn(component, "/");
    if (component_length == 0) {
      return "an empty component";
    }
    if ((component_length == 1 && component[0] == '.') ||
        (component_length == 2 && component[0] == '.' && component[1] == '.')) {
      return "a \".\" or \"..\" component";
    }
    if (component[component_length] == '\0') {
      return nullptr;
    }
    component += component_length + 1;
  }
}

// A desktop id: components of [A-Za-z0-9_-] between single dots.
bool is_desktop_id(const char *id) {
  const size_t length = strlen(id);
  if (length == 0 || length > max_id || id[0] == '.' || id[length - 1] == '.') {
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    const char character = id[i];
    const bool allowed = (character >= 'A' && character <= 'Z') ||
                         (character >= 'a' && character <= 'z') ||
                         (character >= '0' && character <= '9') ||
                         character == '_' || character == '-' ||
                         (character == '.' && id[i + 1] != '.');
    if (!allowed) {
      return false;
    }
  }
  return true;
}

bool is_version(const char *version) {
  const size_t length = strlen(version);
  if (length == 0 || length > max_version) {
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    if (version[i] <= ' ' || version[i] > '~' || version[i] == '/') {
      return false;
    }
  }
  return true;
}

// An icon's name, which the caller also makes the name of its file in the
// icon theme: one plain component, without the extension the theme adds.
bool is_icon_name(const char *name) {
  const size_t length = strlen(name);
  return length > 0 && length <= max_icon_name && is_plain_text(name) &&
         platform::strcspn(name, "/") == length && !is_same(name, ".") &&
         !is_same(name, "..") && !ends_with(name, ".png") &&
         !ends_with(name, ".svg") && !ends_with(name, ".xpm");
}

// The checks of one entry, with what they fill in.
struct Check {
  const Entry &entry;
  Setup &setup;
  Problem &problem;
  const Group &main;
  // The key of [Desktop Entry] last taken, or nullptr where it is absent,
  // and its value unescaped.
  const Key *key;
  char text[max_line + 1];
};

bool refuse_key(Check &check, const char *reason) {
  return refuse(check.problem, check.key->line, check.key->name, reason);
}

enum class Taken { value, absent, refused };

// Takes the key of [Desktop Entry] and its value, where it is given.
Taken take(Check &check, const char *name, bool required) {
  check.key = find_key(check.entry, check.main, name);
  if (check.key == nullptr) {
    if (required) {
      (void)refuse(check.problem, check.main.line, name, "a key missing");
      return Taken::refused;
    }
    return Taken::absent;
  }
  if (!string_value(check.key->value, check.text, sizeof check.text)) {
    (void)refuse_key(check, "an invalid escape");
    return Taken::refused;
  }
  return Taken::value;
}

// Copies the value last taken into a field of setup, which it fits.
template <size_t size> void keep(const Check &check, char (&field)[size]) {
  memcpy(field, check.text, strlen(check.text) + 1);
}

bool check_plain_keys(Check &check) {
  if (take(check, "Type", true) != Taken::value) {
    return false;
  }
  if (!is_same(check.text, "Application")) {
    return refuse_key(check, "not Application");
  }
  if (take(check, "Name", true) != Taken::value) {
    return false;
  }
  keep(check, check.setup.name);
  if (take(check, "X-Setup-Id", true) != Taken::value) {
    return false;
  }
  if (!is_desktop_id(check.text)) {
    return refuse_key(check, "not a desktop id: at most 100 of A-Z a-z 0-9 "
                             "_ - in components between single dots");
  }
  keep(check, check.setup.id);
  if (take(check, "X-Setup-Version", true) != Taken::value) {
    return false;
  }
  if (!is_version(check.text)) {
    return refuse_key(check, "not 1 to 64 printable ASCII characters "
                             "without blanks or '/'");
  }
  keep(check, check.setup.version);
  switch (take(check, "Icon", false)) {
  case Taken::refused:
    return false;
  case Taken::absent:
    check.setup.icon[0] = '\0';
    break;
  case Taken::value:
    if (!is_icon_name(check.text)) {
      return refuse_key(
          check, "not an icon's name: one name without '/' or extension");
    }
    keep(check, check.setup.icon);
  }
  return true;
}

// Checks an optional name inside a folder of the bundle into field; where
// the key is absent, field gets fallback.
template <size_t size>
bool check_relative(Check &check, const char *name, char (&field)[size],
                    const char *fallback) {
  switch (take(check, name, false)) {
  case Taken::refused:
    return false;
  case Taken::absent:
    memcpy(field, fallback, strlen(fallback) + 1);
    return true;
  case Taken::value:
    break;
  }
  if (const char *fault = relative_name_fault(check.text)) {
    return refuse_key(check, fault);
  }
  keep(check, field);
  return true;
}

bool check_files(Check &check) {
  if (!check_relative(check, "X-Setup-Payload", check.setup.payload,
                      "payload") ||
      !check_relative(check, "X-Setup-License", check.setup.license, "") ||
      !check_relative(check, "X-Setup-Icon", check.setup.icon_file, "")) {
    return false;
  }
  if (check.key == nullptr) {
    return true;
  }
  const char *file = check.setup.icon_file;
  const char *last = platform::strrchr(file, '/');
  const char *base = last == nullptr ? file : last + 1;
  if (strlen(base) <= 4 ||
      !(ends_with(base, ".png") || ends_with(base, ".svg"))) {
    return refuse_key(check, "not a .png or .svg file");
  }
  if (check.setup.icon[0] == '\0') {
    return refuse_key(check, "an icon file without an Icon to name it");
  }
  return true;
}

// Checks the command line of an Exec key: a program inside the payload
// and valid arguments. Where program is given, the program goes there.
bool check_command(Check &check, const Key &key, char *program) {
  Command command;
  const char *fault = read_command(key.value, command);
  if (fault == nullptr) {
    fault = relative_name_fault(command.program);
  }
  if (fault != nullptr) {
    return refuse(check.problem, key.line, key.name, fault);
  }
  if (program != nullptr) {
    memcpy(program, command.program, strlen(command.program) + 1);
  }
  return true;
}

// Whether the Actions list names the action.
bool lists_action(const char *actions, const char *action) {
  const size_t length = strlen(action);
  for (const char *at = actions; *at != '\0';) {
    const size_t item = platform::strcspn(at, ";");
    if (item == length && strncmp(at, action, length) == 0) {
      return true;
    }
    at += item;
    if (*at == ';') {
      ++at;
    }
  }
  return false;
}

bool check_programs(Check &check) {
  const Key *exec = find_key(check.entry, check.main, "Exec");
  if (exec == nullptr) {
    return refuse(check.problem, check.main.line, "Exec", "a key missing");
  }
  if (!check_command(check, *exec, check.setup.program)) {
    return false;
  }
  switch (take(check, "TryExec", false)) {
  case Taken::refused:
    return false;
  case Taken::absent:
    break;
  case Taken::value:
    if (const char *fault = relative_name_fault(check.text)) {
      return refuse_key(check, fault);
    }
  }
  const Key *actions = find_key(check.entry, check.main, "Actions");
  if (actions != nullptr && lists_action(actions->value, remove_action)) {
    return refuse(check.problem, actions->line, actions->name,
                  "the action remove, which is the setup program's own");
  }
  for (size_t i = 1; i < check.entry.group_count; ++i) {
    const Group &group = check.entry.groups[i];
    if (!starts_with(group.name, action_group_prefix)) {
      continue;
    }
    if (is_same(group.name + strlen(action_group_prefix), remove_action)) {
      return refuse(check.problem, group.line, nullptr,
                    "the action remove, which is the setup program's own");
    }
    const Key *action_exec = find_key(check.entry, group, "Exec");
    if (action_exec != nullptr &&
        !check_command(check, *action_exec, nullptr)) {
      return false;
    }
  }
  return true;
}

} // namespace

bool check_setup_keys(const Entry &entry, Setup &setup, Problem &problem) {
  if (entry.group_count == 0) {
    return refuse(problem, 0, nullptr, "no [Desktop Entry] group");
  }
  for (size_t i = 0; i < entry.key_count; ++i) {
    const Key &key = entry.keys[i];
    if (key.locale != nullptr && takes_no_locale(key.name)) {
      return refuse(problem, key.line, key.name,
                    "a locale on a key that takes none");
    }
  }
  Check check{entry, setup, problem, entry.groups[0], nullptr, {}};
  return check_plain_keys(check) && check_files(check) && check_programs(check);
}

} // namespace entry
