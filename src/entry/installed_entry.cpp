#include "../platform/strings.h"
#include "command_line.h"
#include "desktop_entry.h"
#include "text.h"

namespace entry {
namespace {

using platform::strlen;

// The names written into the entry: absolute, and text the entry can hold.
bool is_usable_path(const char *path) {
  return path[0] == '/' && strlen(path) < platform::PATH_MAX &&
         is_plain_text(path);
}

// Puts a raw value as it stands, but for its TABs, which the file may hold
// and an installed entry, read by menus, must not: each becomes the
// escape that means the same.
void put_raw(Output &output, const char *raw) {
  for (; *raw != '\0'; ++raw) {
    if (*raw == '\t') {
      put(output, "\\t");
    } else {
      put(output, raw, 1);
    }
  }
}

// The absolute name of relative in the install folder.
struct InstalledName {
  char text[platform::PATH_MAX + 1 + max_line + 1];
};

void name_in_folder(const char *folder, const char *relative,
                    InstalledName &name) {
  size_t folder_length = strlen(folder);
  while (folder_length > 0 && folder[folder_length - 1] == '/') {
    --folder_length;
  }
  Output output{name.text, sizeof name.text, 0};
  put(output, folder, folder_length);
  put(output, "/");
  put(output, relative);
  // Both parts are bounded below the buffer's size.
  (void)finish(output);
}

// Puts an Exec value with its program in the install folder and its
// arguments as given; false where it is no command line.
bool put_installed_command(Output &output, const char *raw,
                           const char *install_folder) {
  Command command;
  if (read_command(raw, command) != nullptr) {
    return false;
  }
  InstalledName program;
  name_in_folder(install_folder, command.program, program);
  put_command_word(output, program.text);
  const char *arguments = command.text + command.arguments;
  put_escaped(output, arguments, strlen(arguments));
  return true;
}

// Puts the value of a key of [Desktop Entry] as installed; false where it
// cannot be.
bool put_main_value(Output &output, const Key &key,
                    const char *install_folder) {
  if (key.locale == nullptr && is_same(key.name, "Exec")) {
    return put_installed_command(output, key.value, install_folder);
  }
  if (key.locale == nullptr && is_same(key.name, "TryExec")) {
    char relative[max_line + 1];
    if (!string_value(key.value, relative, sizeof relative)) {
      return false;
    }
    InstalledName program;
    name_in_folder(install_folder, relative, program);
    put_escaped(output, program.text, strlen(program.text));
    return true;
  }
  put_raw(output, key.value);
  if (key.locale == nullptr && is_same(key.name, "Actions")) {
    const size_t length = strlen(key.value);
    if (length > 0 && key.value[length - 1] != ';') {
      put(output, ";");
    }
    put(output, remove_action);
    put(output, ";");
  }
  return true;
}

// Puts the value of a key as installed; false where it cannot be.
bool put_value(Output &output, bool in_main_group, bool in_action,
               const Key &key, const char *install_folder) {
  if (in_main_group) {
    return put_main_value(output, key, install_folder);
  }
  if (in_action && key.locale == nullptr && is_same(key.name, "Exec")) {
    return put_installed_command(output, key.value, install_folder);
  }
  put_raw(output, key.value);
  return true;
}

} // namespace

// out is written through output, which clang-tidy does not follow.
bool write_installed(const Entry &entry, const Setup &setup,
                     const char *install_folder, const char *setup_program_path,
                     char *out, // NOLINT(readability-non-const-parameter)
                     size_t out_size, size_t &out_length) {
  if (entry.group_count == 0 || !is_usable_path(install_folder) ||
      !is_usable_path(setup_program_path)) {
    return false;
  }
  Output output{out, out_size, 0};
  bool has_actions = false;
  for (size_t g = 0; g < entry.group_count; ++g) {
    const Group &group = entry.groups[g];
    const bool in_action = starts_with(group.name, action_group_prefix);
    if (g > 0) {
      put(output, "\n");
    }
    put(output, "[");
    put(output, group.name);
    put(output, "]\n");
    for (size_t i = group.first_key; i < group.first_key + group.key_count;
         ++i) {
      const Key &key = entry.keys[i];
      // The setup program's own keys stay in the bundle.
      if (starts_with(key.name, setup_key_prefix)) {
        continue;
      }
      put(output, key.name);
      if (key.locale != nullptr) {
        put(output, "[");
        put(output, key.locale);
        put(output, "]");
      }
      put(output, "=");
      if (!put_value(output, g == 0, in_action, key, install_folder)) {
        return false;
      }
      put(output, "\n");
      has_actions |=
          g == 0 && key.locale == nullptr && is_same(key.name, "Actions");
    }
    if (g == 0 && !has_actions) {
      put(output, "Actions=");
      put(output, remove_action);
      put(output, ";\n");
    }
  }
  put(output, "\n[");
  put(output, action_group_prefix);
  put(output, remove_action);
  put(output, "]\nName=Remove ");
  put_escaped(output, setup.name, strlen(setup.name));
  put(output, "\nExec=");
  put_command_word(output, setup_program_path);
  put(output, " ");
  put(output, remove_argument);
  put(output, "\n");
  out_length = output.length;
  return finish(output);
}

} // namespace entry
