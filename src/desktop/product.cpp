#include "product.h"

#include "../entry/desktop_entry.h"
#include "../entry/text.h"
#include "../platform/platform.h"
#include "../report/shown_line.h"

namespace desktop {
namespace {

using namespace platform;

// Static, as every buffer of the failed start's: their pages are touched
// only after a failure. One byte more than an entry may hold, to tell a
// longer file, which the setup program would refuse.
char entry_bytes[entry::max_bytes + 1];
entry::Entry entry_read;
char value_text[entry::max_line + 1];
report::Line shown_name;
char contact_text[max_contact + 1];

// Reads the regular file at path whole into entry_bytes: its length, or -1
// where it cannot be read or is longer than an entry. Opened as the look
// opens files, so that neither a FIFO nor a terminal put in its place can
// hold the launcher up; a huge file costs one read more than the bound.
ssize_t read_entry_file(const char *path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  Stat info{};
  bool read_whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  size_t length = 0;
  while (read_whole && length < sizeof entry_bytes) {
    const ssize_t got =
        read(fd, entry_bytes + length, sizeof entry_bytes - length);
    if (got <= 0) {
      read_whole = got == 0;
      break;
    }
    length += static_cast<size_t>(got);
  }
  close(fd);
  return read_whole && length <= entry::max_bytes ? static_cast<ssize_t>(length)
                                                  : -1;
}

// The text of key in [Desktop Entry] for locale, its escapes undone, or
// nullptr where it is absent, holds an escape the format has not, or is
// not plain text (a newline or TAB from an escape is a control).
const char *entry_text(const char *key, const char *locale) {
  const char *raw = entry::localized_value(entry_read, key, locale);
  return raw != nullptr &&
                 entry::string_value(raw, value_text, sizeof value_text) &&
                 entry::is_plain_text(value_text)
             ? value_text
             : nullptr;
}

constexpr const char host_label_characters[] = "abcdefghijklmnopqrstuvwxyz"
                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                               "0123456789-";
// What a web address holds after its host: a URL's unreserved and
// reserved characters and '%' for its escapes.
constexpr const char url_characters[] = "abcdefghijklmnopqrstuvwxyz"
                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789-._~:/?#[]@!$&'()*+,;=%";
// What the part of a mail address before its '@' holds.
constexpr const char mailbox_characters[] = "abcdefghijklmnopqrstuvwxyz"
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789.!#$%&'*+/=?^_`{|}~-";

// The length of the host name at text: labels of letters, digits and '-'
// between single dots; 0 where it starts with none or a dot ends it.
size_t host_length(const char *text) {
  for (size_t at = 0;;) {
    const size_t label = strspn(text + at, host_label_characters);
    if (label == 0) {
      return 0;
    }
    at += label;
    if (text[at] != '.') {
      return at;
    }
    ++at;
  }
}

bool only(const char *text, const char *characters) {
  return strspn(text, characters) == strlen(text);
}

// http:// or https://, a host, an optional port, then nothing or a path,
// query or fragment.
bool is_web_address(const char *text) {
  const char *host = entry::starts_with(text, "https://")  ? text + 8
                     : entry::starts_with(text, "http://") ? text + 7
                                                           : nullptr;
  if (host == nullptr || host_length(host) == 0) {
    return false;
  }
  const char *rest = host + host_length(host);
  if (*rest == ':') {
    const size_t port = strspn(rest + 1, "0123456789");
    if (port == 0) {
      return false;
    }
    rest += 1 + port;
  }
  return (*rest == '\0' || *rest == '/' || *rest == '?' || *rest == '#') &&
         only(rest, url_characters);
}

// name@host, the name of a mailbox's characters, the host a host name.
bool is_mail_address(const char *text) {
  const size_t mailbox = strspn(text, mailbox_characters);
  if (mailbox == 0 || text[mailbox] != '@') {
    return false;
  }
  const char *host = text + mailbox + 1;
  return host_length(host) > 0 && host[host_length(host)] == '\0';
}

// The contact as the window shows it, or nullptr where it is of neither
// form or too long to show on one line.
const char *shown_contact(const char *contact) {
  const char *address =
      entry::starts_with(contact, "mailto:") ? contact + 7 : contact;
  const bool valid = address != contact
                         ? is_mail_address(address)
                         : is_web_address(address) || is_mail_address(address);
  if (!valid || strlen(address) > max_contact) {
    return nullptr;
  }
  memcpy(contact_text, address, strlen(address) + 1);
  return contact_text;
}

// Whether text has something to show: not empty, not blanks alone.
bool shows_something(const char *text) {
  return text[strspn(text, " ")] != '\0';
}

} // namespace

Product read_product(const char *entry_path, const char *locale) {
  Product product = {"", ""};
  entry::Problem problem{};
  const ssize_t length =
      entry_path != nullptr ? read_entry_file(entry_path) : -1;
  if (length < 0 || !entry::read(entry_bytes, static_cast<size_t>(length),
                                 entry_read, problem)) {
    return product;
  }
  const char *name = entry_text("Name", locale);
  if (name != nullptr && shows_something(name)) {
    report::begin(shown_name);
    report::add_shown_cut(shown_name, name, strlen(name));
    product.name = report::text_of(shown_name);
  }
  const char *contact = entry_text("X-Setup-Contact", nullptr);
  if (contact != nullptr) {
    const char *shown = shown_contact(contact);
    product.contact = shown != nullptr ? shown : "";
  }
  return product;
}

} // namespace desktop
