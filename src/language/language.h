// The person's language: which of the built-in catalogs speaks to them, as
// the desktop's environment says, and the words in it. The choice is made
// as every program on the desktop makes it, so that the launcher and the
// setup program speak what the dialog's buttons speak. Only the words for
// the person are translated; standard error and the logs keep the English
// lines that scripts and makers read.
#pragma once

#include "../platform/types.h"

// Marks text a person reads, so that the template for translators holds it;
// the text itself stays the English one, which translated() looks up.
#define N_(text) text

namespace language {

using platform::size_t;

// One language's words: texts[i] translates the catalogs' english[i].
struct Catalog {
  const char *name; // "de", "pt_BR": ll or ll_CC
  const char *const *texts;
};

// A program's catalogs, built from po/ into the program (catalogs.cmake):
// its English messages and their translations in each language.
struct Catalogs {
  const char *const *english;
  size_t message_count;
  const Catalog *catalogs;
  size_t catalog_count;
};
extern const Catalogs program_catalogs;

// The variables that name the person's language.
struct Environment {
  const char *lc_all;
  const char *lc_messages;
  const char *lang;
  const char *language; // a list, "de_AT:fr"
};
Environment environment();

// A language the person names, as given: "de_AT.UTF-8" (count bytes at
// name, not ended by '\0').
struct Language {
  const char *name;
  size_t length;
};
// LANGUAGE's list is at most so long, the locale's language included;
// further ones are not looked at.
constexpr size_t max_wanted = 16;

// The languages the person wants, best first, into languages (capacity
// at most): each that LANGUAGE names in turn, then the locale's, which is
// the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty;
// none where that is a C or POSIX locale, or there is none, whatever
// LANGUAGE says. Their count.
size_t wanted_languages(const Environment &wanted, Language *languages,
                        size_t capacity);

// The catalog of catalogs that speaks to the person, or nullptr for
// English: that of the first wanted language that has one, ll_CC falling
// back to ll, a codeset (.UTF-8) and a modifier (@euro) ignored. English
// named on the way is English.
const Catalog *choose(const Environment &wanted, const Catalogs &catalogs);

// The catalog of catalogs named name exactly ("de", "pt_BR"), or nullptr.
const Catalog *catalog_named(const Catalogs &catalogs, const char *name);

// The catalog of program_catalogs that translated() speaks from, chosen
// once from the environment; nullptr for English.
const Catalog *spoken();
// Makes translated() speak from catalog (nullptr: English), whatever the
// environment says: for a program that is told its person's language.
void speak(const Catalog *catalog);

// english in the person's language, chosen once from the environment
// among program_catalogs; english itself where that is English or the
// catalog lacks it.
const char *translated(const char *english);

// Writes format into text (capacity bytes, ended by '\0') with each %s in
// turn, or %N$s, the Nth, replaced by values (ended by nullptr) and %% by
// %. False where it did not fit: text then holds as much as fit.
bool fill_in(char *text, size_t capacity, const char *format,
             const char *const *values);

// Whether the UTF-8 text holds only characters of Latin-1 (U+0000 to
// U+00FF), which a program drawing its bytes as Latin-1 can show.
bool is_latin1(const char *text);

} // namespace language
