// The choice of the person's language and the words in it, in-process:
// the variables' precedence as gettext gives it, the fallback from ll_CC to
// ll, English where nothing matches; the lookup in a catalog; the
// placeholders filled in, in their order or the translation's; and what
// Latin-1 can write.

#include "../src/language/language.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace language {

// The catalogs this test links in place of a program's: two messages in
// German, Brazilian Portuguese and French, the French one lacking the
// second.
namespace {
const char *const english_texts[] = {"Install", "Install %s %s?"};
const char *const de_texts[] = {"Installieren", "%s %s installieren?"};
const char *const pt_br_texts[] = {"Instalar", "Instalar %s %s?"};
const char *const fr_texts[] = {"Installer", nullptr};
const Catalog test_catalogs[] = {
    {"de", de_texts}, {"pt_BR", pt_br_texts}, {"fr", fr_texts}};
} // namespace
const Catalogs program_catalogs = {english_texts, 2, test_catalogs, 3};

namespace {

// The catalog chosen, by name, or "" for English.
std::string chosen(const Environment &wanted) {
  const Catalog *catalog = choose(wanted, program_catalogs);
  return catalog == nullptr ? "" : catalog->name;
}

TEST(Language, IsChosenAsGettextChoosesIt) {
  struct Case {
    const char *label;
    Environment wanted; // LC_ALL, LC_MESSAGES, LANG, LANGUAGE
    const char *chosen;
  };
  const Case cases[] = {
      {"nothing set", {nullptr, nullptr, nullptr, nullptr}, ""},
      {"LANG", {nullptr, nullptr, "de_DE.UTF-8", nullptr}, "de"},
      {"de_AT to de", {nullptr, nullptr, "de_AT", nullptr}, "de"},
      {"a codeset and a modifier",
       {nullptr, nullptr, "de_DE.ISO-8859-15@euro", nullptr},
       "de"},
      {"ll_CC itself", {nullptr, nullptr, "pt_BR.UTF-8", nullptr}, "pt_BR"},
      {"no ll for ll_CC alone", {nullptr, nullptr, "pt_PT.UTF-8", nullptr}, ""},
      {"LC_MESSAGES over LANG", {nullptr, "de_DE", "fr_FR", nullptr}, "de"},
      {"LC_ALL over LC_MESSAGES", {"fr_FR", "de_DE", nullptr, nullptr}, "fr"},
      {"an empty LC_ALL is unset", {"", "de_DE", "fr_FR", nullptr}, "de"},
      {"LANGUAGE over LANG", {nullptr, nullptr, "fr_FR", "de"}, "de"},
      {"LANGUAGE in order", {nullptr, nullptr, "fr_FR", "pt_BR:de"}, "pt_BR"},
      {"unknown ones passed over",
       {nullptr, nullptr, "fr_FR", "xx::tlh:de_CH"},
       "de"},
      {"then the locale", {nullptr, nullptr, "fr_FR", "xx:yy"}, "fr"},
      {"LC_ALL=C over LANGUAGE", {"C", nullptr, "de_DE", "de"}, ""},
      {"C.UTF-8 is C", {nullptr, nullptr, "C.UTF-8", "de"}, ""},
      {"POSIX over LANGUAGE", {nullptr, "POSIX", "de_DE", "de"}, ""},
      {"LANGUAGE without a locale", {nullptr, nullptr, nullptr, "de"}, ""},
      {"English named first", {nullptr, nullptr, "de_DE", "en_GB:de"}, ""},
      {"an unknown language", {nullptr, nullptr, "xx_YY.UTF-8", nullptr}, ""},
      {"a name only begun", {nullptr, nullptr, "d", nullptr}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(chosen(c.wanted), c.chosen);
  }
}

TEST(Language, WantedLanguagesAreLanguagesThenTheLocaleWithinTheBound) {
  std::string many;
  for (size_t i = 0; i < 2 * max_wanted; ++i) {
    many += "xx:";
  }
  const Environment wanted = {nullptr, nullptr, "de_DE.UTF-8", many.c_str()};
  Language languages[max_wanted];
  const size_t count = wanted_languages(wanted, languages, max_wanted);
  ASSERT_EQ(count, max_wanted);
  // The locale keeps its place at the end, whatever LANGUAGE holds.
  EXPECT_EQ(std::string(languages[count - 1].name, languages[count - 1].length),
            "de_DE.UTF-8");
  EXPECT_EQ(std::string(languages[0].name, languages[0].length), "xx");
}

// The catalog is chosen once, from the environment, at the first look-up.
TEST(Language, TranslatesFromTheCatalogTheEnvironmentChooses) {
  ASSERT_EQ(unsetenv("LC_ALL"), 0);
  ASSERT_EQ(unsetenv("LC_MESSAGES"), 0);
  ASSERT_EQ(setenv("LANG", "fr_FR.UTF-8", 1), 0);
  ASSERT_EQ(setenv("LANGUAGE", "fr", 1), 0);
  EXPECT_STREQ(translated("Install"), "Installer");
  // The French catalog lacks it: English.
  EXPECT_STREQ(translated("Install %s %s?"), "Install %s %s?");
  const char *unknown = "Not in any catalog";
  EXPECT_EQ(translated(unknown), unknown);
}

TEST(Language, FillsInPlaceholdersInTheirOrderOrTheTranslations) {
  struct Case {
    const char *format;
    std::vector<const char *> values;
    std::string filled;
  };
  const Case cases[] = {
      {"Install %s %s?", {"Game", "1.2"}, "Install Game 1.2?"},
      {"%2$s, then %1$s", {"one", "two"}, "two, then one"},
      {"40%% of %s", {"10 MB"}, "40% of 10 MB"},
      {"a lone % stays", {}, "a lone % stays"},
      {"%s and a missing %s", {"one"}, "one and a missing "},
      {"%9$s names none", {"one"}, " names none"},
      {"%s",
       {"%s is no placeholder in a value"},
       "%s is no placeholder in a value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<const char *> values = c.values;
    values.push_back(nullptr);
    char text[128];
    EXPECT_TRUE(fill_in(text, sizeof text, c.format, values.data()));
    EXPECT_EQ(std::string(text), c.filled);
  }
  // Cut to the buffer, ended, and said so.
  const char *const values[] = {"a long name", nullptr};
  char text[8];
  EXPECT_FALSE(fill_in(text, sizeof text, "Install %s?", values));
  EXPECT_EQ(std::string(text), "Install");
}

TEST(Language, TellsWhatLatin1CanWrite) {
  EXPECT_TRUE(is_latin1("plain ASCII"));
  EXPECT_TRUE(is_latin1("Einzelheiten für die Größe ÿ"));
  EXPECT_FALSE(is_latin1("Część"));    // Polish: ę, ś, ć are not
  EXPECT_FALSE(is_latin1("Подробно")); // Cyrillic
  EXPECT_FALSE(is_latin1("詳細"));
  EXPECT_FALSE(is_latin1("–")); // an en dash, U+2013
}

} // namespace
} // namespace language
