// Values of the entry's X-Setup-Contact, as the entry's text gives them
// (its escapes still in them), and the contact the launcher's window shows
// for each: "" for one it leaves out, which the media tool refuses. One
// table for both, so that they never disagree on a form.
#pragma once

#include <string>
#include <utility>
#include <vector>

inline const std::vector<std::pair<std::string, std::string>> contact_forms = {
    {"https://example.org/help", "https://example.org/help"},
    {"http://example.org:8080/a?b=c&d='e'#f",
     "http://example.org:8080/a?b=c&d='e'#f"},
    {"mailto:a.b+c@mail.example.org", "a.b+c@mail.example.org"},
    {"a@b", "a@b"},
    {"-help@example.org", "-help@example.org"},
    // The longest, 60 characters.
    {"https://example.org/" + std::string(40, 'p'),
     "https://example.org/" + std::string(40, 'p')},
    {"mailto:" + std::string(48, 'h') + "@example.org",
     std::string(48, 'h') + "@example.org"},
    {"https://example.org/" + std::string(41, 'p'), ""},
    {"ftp://example.org", ""},
    {"https://", ""},
    {"https://exa mple.org", ""},
    {"https://example.org\\s", ""},
    {"https://example..org", ""},
    {"https://example.org.", ""},
    {"https://example.org:", ""},
    {"https://example.org\\\\x", ""},
    {"https://example.org/\"><b>", ""},
    {"https://example.org/\xc3\xa9", ""},
    {"javascript:alert(1)", ""},
    {"example.org", ""},
    {"help@", ""},
    {"@example.org", ""},
    {"help@example.org/x", ""},
    {"help@@example.org", ""},
    {"mailto:https://example.org", ""},
    {"help@example.org\\n", ""},
    {"help@example.org\\tx", ""},
};
