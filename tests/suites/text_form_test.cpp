// The dialog programs' text forms, in-process, against fixed strings: a
// word or a line broken where each program needs it, kdialog's markup, the
// Latin-1 that xmessage draws, and a shell word quoted so that it reads
// back as it was. The source is text as the window has it: valid UTF-8,
// the medium's other bytes already escaped.

#include "../../src/dialog/text_form.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using dialog::Form;
using dialog::Markup;

constexpr Form zenity = {Markup::plain, 60, true, false};
constexpr Form kdialog = {Markup::rich_text, 60, false, false};
constexpr Form xmessage = {Markup::plain, 72, true, true};

std::string in_form(const std::string &source, const Form &form) {
  static dialog::Text text;
  return dialog::program_text(text, "", source.c_str(), form);
}

std::string quoted(const std::string &prefix, const std::string &word) {
  static dialog::Text text;
  dialog::clear(text);
  dialog::add_quoted(text, prefix.c_str(), word.c_str());
  return dialog::finish(text);
}

std::string times(size_t count, const std::string &piece) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

struct FormCase {
  const char *name;
  std::string source;
  std::string zenity, kdialog, xmessage;
};

TEST(TextForm, PutsEachTextInEveryProgramsForm) {
  const std::string nine = "aaaaaaaaa";
  const FormCase cases[] = {
      {"markup characters and an escaped backslash", "a & b < c > d \\\\ e",
       "a & b < c > d \\\\ e", "a &amp; b &lt; c &gt; d \\\\\\\\ e",
       "a & b < c > d \\\\ e"},
      {"a Latin-1 name", "J\xc3\xb6rg", "J\xc3\xb6rg", "J\xc3\xb6rg",
       "J\xf6rg"},
      // The last character of Latin-1 is its byte; the next is escaped.
      {"Latin-1's last character and the next", "\xc3\xbf\xc4\x80",
       "\xc3\xbf\xc4\x80", "\xc3\xbf\xc4\x80", "\xff\\xc4\\x80"},
      {"a CJK name", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac",
       "\xe6\x97\xa5\xe6\x9c\xac", "\\xe6\\x97\\xa5\\xe6\\x9c\\xac"},
      // xmessage's escapes take a column each.
      {"a CJK word longer than xmessage's line", times(10, "\xe6\x97\xa5"),
       times(10, "\xe6\x97\xa5"), times(10, "\xe6\x97\xa5"),
       times(6, "\\xe6\\x97\\xa5") + "\n" + times(4, "\\xe6\\x97\\xa5")},
      // A wide character takes two columns, so that a line of Japanese or
      // Chinese is as wide on the screen as one of letters.
      {"a CJK sentence longer than zenity's line", times(40, "\xe6\x97\xa5"),
       times(30, "\xe6\x97\xa5") + "\n" + times(10, "\xe6\x97\xa5"),
       times(30, "\xe6\x97\xa5") + "<br>" + times(10, "\xe6\x97\xa5"),
       times(6, "\\xe6\\x97\\xa5") + "\n" + times(6, "\\xe6\\x97\\xa5") + "\n" +
           times(6, "\\xe6\\x97\\xa5") + "\n" + times(6, "\\xe6\\x97\\xa5") +
           "\n" + times(6, "\\xe6\\x97\\xa5") + "\n" +
           times(6, "\\xe6\\x97\\xa5") + "\n" + times(4, "\\xe6\\x97\\xa5")},
      {"a quote", "it's \"here\"", "it's \"here\"", "it's \"here\"",
       "it's \"here\""},
      {"an escaped control byte", "a\\x1bb", "a\\x1bb", "a\\\\x1bb", "a\\x1bb"},
      {"a line break", "one\ntwo", "one\ntwo", "one<br>two", "one\ntwo"},
      {"a 200-character word", times(200, "a"),
       times(60, "a") + "\n" + times(60, "a") + "\n" + times(60, "a") + "\n" +
           times(20, "a"),
       times(60, "a") + "<br>" + times(60, "a") + "<br>" + times(60, "a") +
           "<br>" + times(20, "a"),
       times(72, "a") + "\n" + times(72, "a") + "\n" + times(56, "a")},
      // Lines break after the blank that fills them, so that no byte is
      // lost; kdialog wraps its own lines.
      {"a sentence longer than a line", times(7, nine + " "),
       times(6, nine + " ") + "\n" + nine + " ", times(7, nine + " "),
       times(7, nine + " ")},
      // An escape is one piece, never split by a break.
      {"an escape at a word's break", times(59, "a") + "\\x1b",
       times(59, "a") + "\n\\x1b", times(59, "a") + "<br>\\\\x1b",
       times(59, "a") + "\\x1b"},
  };
  for (const FormCase &test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(in_form(test.source, zenity), test.zenity);
    EXPECT_EQ(in_form(test.source, kdialog), test.kdialog);
    EXPECT_EQ(in_form(test.source, xmessage), test.xmessage);
  }
}

TEST(TextForm, QuotesAShellWordToReadBackAsItWas) {
  const struct {
    const char *prefix, *word, *expected;
  } cases[] = {
      {"", "/media/disc", "/media/disc"},
      {"./", "install.run", "./install.run"},
      {"", "/media/my disc", "'/media/my disc'"},
      // The punctuation a shell takes as it stands, and some it does not.
      {"", "v1.0_a-b+c,d:e@f%g=h", "v1.0_a-b+c,d:e@f%g=h"},
      {"", "a*b", "'a*b'"},
      {"", "~x", "'~x'"},
      {"", "a$b", "'a$b'"},
      {"./", "it's", "'./it'\\''s'"},
      {"", "J\xc3\xb6rg", "'J\xc3\xb6rg'"},
      {"", "a\x1b[31mb", "$'a\\x1b[31mb'"},
      {"", "it's\x1b", "$'it\\'s\\x1b'"},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.word);
    EXPECT_EQ(quoted(test.prefix, test.word), test.expected);
  }
}

} // namespace
