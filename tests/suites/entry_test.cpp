// The desktop entry of a bundle, called in-process: what the reading
// refuses of hostile bytes and with which line and reason, what it takes,
// the values it gives, the setup keys it checks, and the menu entry written
// from it, as fixed text and as the validator desktops use takes it.

#include "../../src/entry/desktop_entry.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// An entry read from its own copy of the bytes, which it points into.
struct Parsed {
  // Owns the text that entry's names, locales and values point into. A copied Parsed would have an
  // entry still pointing at the first one's bytes, so a Parsed is handed round by pointer.
  std::vector<char> bytes;
  entry::Entry entry{};
  // Tells something only after a refusal. Its key may be null, which problem_text allows for.
  entry::Problem problem{};
  // What entry::read returned: true when it took the bytes. The refusal test looks at problem only
  // when this is false.
  bool read = false;
};

// Copies the text before reading, so the entry does not depend on the caller's string, which is
// often a temporary. The result must be kept for as long as anything from its entry is in use.
std::unique_ptr<Parsed> parse(const std::string &text) {
  auto parsed = std::make_unique<Parsed>();
  // Takes the characters without the string's closing NUL, so the reading has to stop by the size
  // it is given. A NUL inside the text is copied like any other byte, since the string's own
  // length sets the end.
  parsed->bytes.assign(text.begin(), text.end());
  // For the empty text the size is 0 and data() may be null, so read must look at the size before
  // the first byte.
  parsed->read = entry::read(parsed->bytes.data(), parsed->bytes.size(),
                             parsed->entry, parsed->problem);
  return parsed;
}

// One string for the line, the key if there is one, and the reason, so that a single comparison
// covers all three: "4: Exec: no program" from the setup checks, or "2: malformed key" where no
// key is named.
std::string problem_text(const entry::Problem &problem) {
  return std::to_string(problem.line) + ": " +
         (problem.key != nullptr ? std::string(problem.key) + ": " : "") +
         problem.reason;
}

// Writes the entry out again as text with the line number of each group and key, so one comparison
// covers the order, the grouping, the locales and the values. Values are written as they are
// stored, with no escape undone.
std::string keys_given(const Parsed &parsed) {
  std::string given;
  const entry::Entry &entry = parsed.entry;
  for (size_t g = 0; g < entry.group_count; ++g) {
    const entry::Group &group = entry.groups[g];
    given += "[" + std::string(group.name) + "] " + std::to_string(group.line) +
             "\n";
    // The keys of all groups share one array, and a group names its part of it by the first index
    // and a count. Going by entry.keys alone would lose which group a key belongs to.
    for (size_t i = group.first_key; i < group.first_key + group.key_count;
         ++i) {
      const entry::Key &key = entry.keys[i];
      // A key without a locale has a null pointer there, not an empty string, so it is tested
      // before a std::string is made from it.
      given +=
          std::to_string(key.line) + " " + key.name +
          (key.locale != nullptr ? "[" + std::string(key.locale) + "]" : "") +
          "=" + key.value + "\n";
    }
  }
  return given;
}

constexpr const char *group = "[Desktop Entry]\n";

// Numbers the names so that no two are alike; otherwise the reading would stop at a key given
// twice before it reached the limit. A count of 2 gives X-Key-0 and X-Key-1, one on each line.
std::string many_keys(size_t count) {
  std::string keys;
  for (size_t i = 0; i < count; ++i) {
    keys += "X-Key-" + std::to_string(i) + "=v\n";
  }
  return keys;
}

// The count includes [Desktop Entry], which has to come first, so the loop starts at 1: a count of
// 3 adds [X-Group 1] and [X-Group 2]. With one header on each line, the last group's line number
// equals the count.
std::string many_groups(size_t count) {
  std::string groups = group;
  for (size_t i = 1; i < count; ++i) {
    groups += "[X-Group " + std::to_string(i) + "]\n";
  }
  return groups;
}

// Each case has one fault, and the expected text fixes both the line and the reason, so a refusal
// for the wrong cause fails as well.
TEST(Read, RefusesHostileBytesWithTheLineAndTheReason) {
  struct Case {
    const char *what;
    // A std::string rather than a pointer, because one case holds a NUL byte, at which a C string
    // would end.
    std::string bytes;
    const char *problem;
  };
  const Case cases[] = {
      {"empty", "", "1: no [Desktop Entry] group first"},
      {"comments only", "# a\n\n", "3: no [Desktop Entry] group first"},
      {"a key before any group", "Name=x\n" + std::string(group),
       "1: a key before any group"},
      {"another group first", "# a\n[Desktop Action a]\n",
       "2: no [Desktop Entry] group first"},
      {"a group given twice", std::string(group) + "[X-A]\n[Desktop Entry]\n",
       "3: group given twice"},
      {"a key given twice", std::string(group) + "Name=a\nName = b\n",
       "3: key given twice"},
      {"a key given twice in one locale",
       std::string(group) + "Name[de]=a\nName[fr]=b\nName[de]=c\n",
       "4: key given twice"},
      {"a broken sequence", std::string(group) + "Name=\xc3\x28\n",
       "2: not UTF-8"},
      {"an overlong '/'", std::string(group) + "Exec=\xc0\xaf\n",
       "2: not UTF-8"},
      {"a surrogate", std::string(group) + "Name=\xed\xa0\x80\n",
       "2: not UTF-8"},
      {"past U+10FFFF", std::string(group) + "Name=\xf4\x90\x80\x80\n",
       "2: not UTF-8"},
      {"a sequence cut by the newline", std::string(group) + "Name=\xe2\x82\n",
       "2: not UTF-8"},
      {"a NUL byte",
       std::string(group) + "Name=a" + std::string(1, '\0') + "b\n",
       "2: a NUL byte"},
      {"CR LF", "[Desktop Entry]\r\nName=x\r\n",
       "1: a CR: lines end in LF alone"},
      {"CR alone", "[Desktop Entry]\rName=x\r",
       "1: a CR: lines end in LF alone"},
      {"an escape sequence", std::string(group) + "Name=\x1b[2J\n",
       "2: a control character"},
      {"DEL", std::string(group) + "Name=a\x7f\n", "2: a control character"},
      {"a C1 control",
       std::string(group) + "Name=a\xc2\x9b"
                            "2J\n",
       "2: a control character"},
      {"a line one byte too long",
       std::string(group) + "Name=" + std::string(entry::max_line - 4, 'a') +
           "\n",
       "2: line too long"},
      {"a line of 1 MB",
       std::string(group) + "Name=" + std::string(1 << 20, 'a') + "\n",
       "2: line too long"},
      {"no newline at the end", std::string(group) + "Name=x",
       "2: no newline at the end"},
      {"a blank in the name", std::string(group) + "Na me=x\n",
       "2: malformed key"},
      {"no '='", std::string(group) + "Name\n", "2: malformed key"},
      {"no name", std::string(group) + "=x\n", "2: malformed key"},
      {"a blank before the name", std::string(group) + " Name=x\n",
       "2: malformed key"},
      {"an underscore in the name", std::string(group) + "X_A=x\n",
       "2: malformed key"},
      {"markup as the name", std::string(group) + "<b>=x\n",
       "2: malformed key"},
      {"an empty locale", std::string(group) + "Name[]=x\n",
       "2: malformed locale"},
      {"an empty country", std::string(group) + "Name[de_]=x\n",
       "2: malformed locale"},
      {"a locale not closed", std::string(group) + "Name[de=x\n",
       "2: malformed locale"},
      {"a blank in the locale", std::string(group) + "Name[d e]=x\n",
       "2: malformed locale"},
      {"a digit in the language", std::string(group) + "Name[d3]=x\n",
       "2: malformed locale"},
      {"text after the locale", std::string(group) + "Name[de]x=y\n",
       "2: malformed key"},
      {"a header not closed", "[Desktop Entry\n", "1: malformed group header"},
      {"an empty header", std::string(group) + "[]\n",
       "2: malformed group header"},
      {"text after the header", "[Desktop Entry] \n",
       "1: malformed group header"},
      {"a bracket in the header", std::string(group) + "[X-[a]\n",
       "2: malformed group header"},
      {"a TAB in the header", std::string(group) + "[X-\ta]\n",
       "2: malformed group header"},
      {"non-ASCII in the header", std::string(group) + "[X-\xc3\xa4]\n",
       "2: malformed group header"},
      {"too many keys", group + many_keys(entry::max_keys + 1),
       "514: too many keys"},
      {"too many groups", many_groups(entry::max_groups + 1),
       "17: too many groups"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse(c.bytes);
    EXPECT_FALSE(parsed->read);
    // After an unexpected success the problem says nothing, so it is compared only for a refusal;
    // the failure is already recorded above.
    if (!parsed->read) {
      EXPECT_EQ(problem_text(parsed->problem), c.problem);
    }
  }
}

TEST(Read, TakesWhatTheFormatAllowsInFileOrder) {
  // Together with the 5 bytes of "Long=" this makes a line of exactly max_line bytes, the longest
  // that is taken. The refusal test has the same line with one byte more.
  const std::string longest = std::string(entry::max_line - 5, 'a');
  const auto parsed = parse("# A comment, in \xc3\x9cnicode too\n"
                            "\n"
                            "[Desktop Entry]\n"
                            "Name = Ostrel <b>Quenlow</b> & \"co\"\n"
                            "Name[de_AT.UTF-8@euro]\t=\tÖstrel\n"
                            "Name[sr@latin]=Ostrel\n"
                            "Comment=a\tTAB, \\s and \\\\ as they stand\n"
                            " \t\n"
                            "X-Empty=\n"
                            "Long=" +
                            longest +
                            "\n"
                            "[Desktop Action new]\n"
                            "Name=New\n"
                            "[X-Other]\n"
                            "Name=Other\n");
  ASSERT_TRUE(parsed->read) << problem_text(parsed->problem);
  // The backslashes of Comment come out as they went in: read leaves escapes alone, and
  // string_value undoes them later for the values that need it.
  EXPECT_EQ(keys_given(*parsed), "[Desktop Entry] 3\n"
                                 "4 Name=Ostrel <b>Quenlow</b> & \"co\"\n"
                                 "5 Name[de_AT.UTF-8@euro]=Östrel\n"
                                 "6 Name[sr@latin]=Ostrel\n"
                                 "7 Comment=a\tTAB, \\s and \\\\ as they "
                                 "stand\n"
                                 "9 X-Empty=\n"
                                 "10 Long=" +
                                     longest +
                                     "\n"
                                     "[Desktop Action new] 11\n"
                                     "12 Name=New\n"
                                     "[X-Other] 13\n"
                                     "14 Name=Other\n");
  // Name is there five times, twice with a locale and twice in other groups. value gives the one
  // in [Desktop Entry] that has no locale.
  EXPECT_STREQ(entry::value(parsed->entry, "Name"),
               "Ostrel <b>Quenlow</b> & \"co\"");
  // A key with nothing after '=' gives "", a key that is not there gives nullptr. Callers can tell
  // the two apart and must test for null before using the value.
  EXPECT_STREQ(entry::value(parsed->entry, "X-Empty"), "");
  EXPECT_EQ(entry::value(parsed->entry, "Missing"), nullptr);
  // Keys are told apart by case, and the other groups' keys are theirs.
  EXPECT_EQ(entry::value(parsed->entry, "name"), nullptr);
  // Here Name stands in the other group alone, so a lookup that went on past [Desktop Entry] would
  // find "Other" instead of nothing.
  const auto only_other = parse("[Desktop Entry]\n[X-Other]\nName=Other\n");
  ASSERT_TRUE(only_other->read);
  EXPECT_EQ(entry::value(only_other->entry, "Name"), nullptr);
}

// The accepted side of both limits, 512 keys and 16 groups; the refusal test goes one past each. A
// limit that was off by one would fail here or there.
TEST(Read, TakesAFileOfTheMostKeysAndGroups) {
  EXPECT_TRUE(parse(group + many_keys(entry::max_keys))->read);
  EXPECT_TRUE(parse(many_groups(entry::max_groups))->read);
}

// For a locale with a country and a modifier the order is language, country and modifier; language
// and country; language and modifier; language alone; then the key without a locale. The encoding
// is ignored on both sides: "de_AT" finds Name[de_AT.UTF-8], and "sr.UTF-8" finds Name[sr].
TEST(LocalizedValue, TakesTheFormsOfTheLocaleInTurn) {
  const auto all = parse("[Desktop Entry]\n"
                         "Name=C\n"
                         "Name[sr]=sr\n"
                         "Name[sr@latin]=sr@latin\n"
                         "Name[sr_RS]=sr_RS\n"
                         "Name[sr_RS@latin]=sr_RS@latin\n"
                         "Name[de_AT.UTF-8]=de_AT\n"
                         "Comment[sr]=sr\n");
  // Lacks both Name[sr_RS@latin] and Name[sr], so the two middle forms have to compete, and a
  // plain "sr" has to fall back to the key without a locale.
  const auto without_both = parse("[Desktop Entry]\n"
                                  "Name=C\n"
                                  "Name[sr@latin]=sr@latin\n"
                                  "Name[sr_RS]=sr_RS\n");
  // Both must have been read, since the cases below refer to the entries and would otherwise look
  // in ones that were refused.
  ASSERT_TRUE(all->read && without_both->read);
  struct Case {
    // Refers to one of the two entries above, which stay alive until the test ends.
    const Parsed &parsed;
    const char *key;
    const char *locale;
    // Each value of Name spells the locale it belongs to, so a failure shows which form was taken.
    // nullptr means nothing may be found.
    const char *found;
  };
  // A form is matched whole: "de" does not take Name[de_AT] and falls back to "C". Comment has no
  // plain key to fall back to, so "de" finds nothing there. An empty or null locale goes straight
  // to the plain key.
  const Case cases[] = {
      {*all, "Name", "sr_RS.UTF-8@latin", "sr_RS@latin"},
      {*all, "Name", "sr_RS.UTF-8", "sr_RS"},
      {*all, "Name", "sr_ME@latin", "sr@latin"},
      {*all, "Name", "sr_ME", "sr"},
      {*all, "Name", "sr@ijekavian", "sr"},
      {*all, "Name", "sr.UTF-8", "sr"},
      {*all, "Name", "de_AT", "de_AT"},
      {*all, "Name", "de", "C"},
      {*all, "Name", "fr_FR.UTF-8", "C"},
      {*all, "Name", "C", "C"},
      {*all, "Name", "", "C"},
      {*all, "Name", nullptr, "C"},
      {*all, "Comment", "sr_RS", "sr"},
      {*all, "Comment", "de", nullptr},
      {*all, "GenericName", "sr", nullptr},
      // The country is closer than the modifier.
      {*without_both, "Name", "sr_RS@latin", "sr_RS"},
      {*without_both, "Name", "sr_ME@latin", "sr@latin"},
      {*without_both, "Name", "sr", "C"},
  };
  for (const Case &c : cases) {
    // A null locale is one of the cases and cannot be added to a std::string, so the trace spells
    // it out.
    SCOPED_TRACE(std::string(c.key) + " " +
                 (c.locale != nullptr ? c.locale : "nullptr"));
    const char *found = entry::localized_value(c.parsed.entry, c.key, c.locale);
    // Split in two because a null result needs a pointer comparison, while a found value is
    // compared by its text.
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      EXPECT_STREQ(found, c.found);
    }
  }
}

// Besides the escapes, the cases test the size from both sides: out_size includes the closing NUL,
// so "plain" with its 5 characters goes into 6 bytes and is refused at 5, and even "" needs 1.
TEST(StringValue, UndoesTheEscapesOrRefusesTheValue) {
  struct Case {
    const char *raw;
    size_t out_size;
    const char *value; // nullptr: refused
  };
  // The escapes taken are \s, \t, \n, \r and \\. The long case gives 10 characters and a NUL,
  // exactly its 11 bytes. In the next one, \\s becomes a backslash and an s, not a blank: what one
  // escape gives is not read again as the start of another. \; and \x41 are refused rather than
  // passed through, as is a backslash at the end.
  const Case cases[] = {
      {"plain", 6, "plain"},
      {"plain", 5, nullptr},
      {"", 1, ""},
      {"", 0, nullptr},
      {"\\sa\\tb\\nc\\rd\\\\e", 11, " a\tb\nc\rd\\e"},
      {"\\\\s", 3, "\\s"},
      {"a\\;b", 16, nullptr},
      {"a\\", 16, nullptr},
      {"\\x41", 16, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.raw) + " in " + std::to_string(c.out_size));
    // One byte more than string_value is told of, filled with '#', so a write just past the end
    // shows. It also keeps the vector from being empty when out_size is 0.
    std::vector<char> out(c.out_size + 1, '#');
    const bool unescaped = entry::string_value(c.raw, out.data(), c.out_size);
    EXPECT_EQ(unescaped, c.value != nullptr);
    // The buffer is read as a string only after success. The second test keeps a value that was
    // wrongly accepted, and already reported above, from being compared with null.
    if (unescaped && c.value != nullptr) {
      EXPECT_STREQ(out.data(), c.value);
    }
    EXPECT_EQ(out[c.out_size], '#') << "written past out_size";
  }
}

// The entry every setup case changes: the least the setup program needs.
const std::vector<std::string> setup_lines = {
    "[Desktop Entry]",
    "Type=Application",
    "Name=Ostrel Quenlow",
    "Exec=bin/ostrel-quenlow %U",
    "X-Setup-Id=org.example.OstrelQuenlow",
    "X-Setup-Version=1.5.0",
};

// The setup entry with the line of key replaced by lines ("" takes it
// out), or with lines added where it has no such key; then groups.
std::string setup_entry(const std::string &key, const std::string &lines,
                        const std::string &groups = "") {
  std::string text;
  // Tells a line that was taken out, for which nothing more is to be done, from a key the entry
  // never had, whose lines go to the end.
  bool replaced = false;
  for (const std::string &line : setup_lines) {
    // The '=' is part of the comparison, so a key matches by its whole name and not as the start
    // of a longer one. With an empty key nothing is replaced, which is how a line such as
    // Exec[de]= is added beside Exec.
    if (!key.empty() && line.compare(0, key.size() + 1, key + "=") == 0) {
      text += lines.empty() ? "" : lines + "\n";
      replaced = true;
    } else {
      text += line + "\n";
    }
  }
  if (!replaced && !lines.empty()) {
    text += lines + "\n";
  }
  return text + groups;
}

// Reads the text and checks its setup keys, and gives "" when both accept it. The values found are
// thrown away; GivesTheValuesUnescaped looks at those.
std::string check_problem(const std::string &text) {
  const auto parsed = parse(text);
  if (!parsed->read) {
    // Marked apart, so that a case whose text fails in the reading cannot pass for one refused by
    // the setup checks.
    return "not read: " + problem_text(parsed->problem);
  }
  auto setup = std::make_unique<entry::Setup>();
  entry::Problem problem{};
  return entry::check_setup_keys(parsed->entry, *setup, problem)
             ? ""
             : problem_text(problem);
}

TEST(SetupKeys, RefusesWhatTheSetupCannotUseWithTheLineAndTheReason) {
  const std::string id_reason = "5: X-Setup-Id: not a desktop id: at most 100 "
                                "of A-Z a-z 0-9 _ - in components between "
                                "single dots";
  const std::string version_reason =
      "6: X-Setup-Version: not 1 to 64 printable ASCII characters without "
      "blanks or '/'";
  const std::string icon_reason =
      "7: Icon: not an icon's name: one name without '/' or extension";
  struct Case {
    // The key whose line setup_entry replaces or takes out. Where the least entry has no such key
    // it only says what the case is about.
    const char *key;
    std::string lines;
    std::string problem; // "": accepted
    std::string groups = "";
  };
  // Exec goes through two layers: the value's escapes are undone first, then the quoting. "a\\qb"
  // in the file becomes "a\qb", whose backslash stands before a character that needs none, so the
  // quoting refuses it; "a\qb" in the file already fails as an invalid escape. The C++ literals
  // double each backslash once more. The length limits are tested on both sides: an id of 100
  // characters is taken and one of 101 refused, a version of 64 taken and one of 65 refused.
  const Case cases[] = {
      {"Type", "", "1: Type: a key missing"},
      {"Type", "Type=Link", "2: Type: not Application"},
      {"Name", "", "1: Name: a key missing"},
      {"Name", "Name=Ostrel\\qQuenlow", "3: Name: an invalid escape"},
      {"Exec", "", "1: Exec: a key missing"},
      {"X-Setup-Id", "", "1: X-Setup-Id: a key missing"},
      {"X-Setup-Version", "", "1: X-Setup-Version: a key missing"},
      {"X-Setup-Id", "X-Setup-Id=", id_reason},
      {"X-Setup-Id", "X-Setup-Id=.org.example", id_reason},
      {"X-Setup-Id", "X-Setup-Id=org..example", id_reason},
      {"X-Setup-Id", "X-Setup-Id=org.example.", id_reason},
      {"X-Setup-Id", "X-Setup-Id=..", id_reason},
      {"X-Setup-Id", "X-Setup-Id=org/example", id_reason},
      {"X-Setup-Id", "X-Setup-Id=org\\sexample", id_reason},
      {"X-Setup-Id", "X-Setup-Id=org.ex\xc3\xa4mple", id_reason},
      {"X-Setup-Id", "X-Setup-Id=" + std::string(101, 'a'), id_reason},
      {"X-Setup-Id", "X-Setup-Id=" + std::string(100, 'a'), ""},
      {"X-Setup-Id", "X-Setup-Id=org.example-2.Quenlow_3", ""},
      {"X-Setup-Version", "X-Setup-Version=", version_reason},
      {"X-Setup-Version", "X-Setup-Version=1.5 beta", version_reason},
      {"X-Setup-Version", "X-Setup-Version=1.5\\t2", version_reason},
      {"X-Setup-Version", "X-Setup-Version=1.5/2", version_reason},
      {"X-Setup-Version", "X-Setup-Version=1.5-\xc3\xa4", version_reason},
      {"X-Setup-Version", "X-Setup-Version=" + std::string(65, '1'),
       version_reason},
      {"X-Setup-Version", "X-Setup-Version=" + std::string(64, '1'), ""},
      {"X-Setup-Version", "X-Setup-Version=1.5.0~rc1+git", ""},
      // The program, inside the payload.
      {"Exec", "Exec=/usr/bin/ostrel-quenlow", "4: Exec: an absolute name"},
      {"Exec", "Exec=\"/usr/bin/ostrel quenlow\"", "4: Exec: an absolute name"},
      {"Exec", "Exec=../ostrel-quenlow",
       "4: Exec: a \".\" or \"..\" component"},
      {"Exec", "Exec=bin/../../ostrel-quenlow",
       "4: Exec: a \".\" or \"..\" component"},
      {"Exec", "Exec=./ostrel-quenlow", "4: Exec: a \".\" or \"..\" component"},
      {"Exec", "Exec=bin//ostrel-quenlow", "4: Exec: an empty component"},
      {"Exec", "Exec=bin/", "4: Exec: an empty component"},
      {"Exec", "Exec=\"bin/a\\nb\"", "4: Exec: a control character in a name"},
      {"Exec", "Exec=", "4: Exec: no program"},
      {"Exec", "Exec=\"\" %f", "4: Exec: no program"},
      {"Exec", "Exec=\\sbin/ostrel-quenlow", "4: Exec: no program"},
      {"Exec", "Exec=bin/%f", "4: Exec: a field code in the program"},
      {"Exec", "Exec=bin/100%%", ""},
      // Its arguments, as the format quotes them.
      {"Exec", "Exec=bin/q \"a", "4: Exec: a quote not closed"},
      {"Exec", "Exec=bin/q \"a\"b", "4: Exec: text after a closing quote"},
      {"Exec", "Exec=bin/q a;b",
       "4: Exec: a reserved character outside quotes"},
      {"Exec", "Exec=bin/q --name=\"a\"",
       "4: Exec: a reserved character outside quotes"},
      {"Exec", "Exec=bin/q a\\tb",
       "4: Exec: a reserved character outside quotes"},
      {"Exec", "Exec=bin/q \"a\\\\qb\"",
       "4: Exec: a backslash inside quotes before none of \" ` $ \\"},
      {"Exec", "Exec=bin/q \"a\\qb\"", "4: Exec: an invalid escape"},
      {"Exec", "Exec=bin/q \"%f\"", "4: Exec: a field code inside quotes"},
      {"Exec", "Exec=bin/q %z", "4: Exec: an unknown field code"},
      {"Exec", "Exec=bin/q %", "4: Exec: an unknown field code"},
      {"Exec", "Exec=bin/q %d", "4: Exec: an unknown field code"},
      {"Exec", "Exec=bin/q %f %U", "4: Exec: more than one of %f %F %u %U"},
      {"Exec", "Exec=bin/q --files=%F",
       "4: Exec: %F or %U not a word of its own"},
      {"Exec", "Exec=bin/q %Ux", "4: Exec: %F or %U not a word of its own"},
      {"Exec", "Exec=bin/q --file=%f %i %c %k", ""},
      {"Exec",
       "Exec=\"bin/ostrel quenlow\"  \"a \\\\\"b\\\\\" \\\\`c\\\\` \\\\$d "
       "\\\\\\\\\" "
       "\"100%%\" %F",
       ""},
      {"TryExec", "TryExec=/usr/bin/ostrel-quenlow",
       "7: TryExec: an absolute name"},
      {"TryExec", "TryExec=bin/../../q",
       "7: TryExec: a \".\" or \"..\" component"},
      {"TryExec", "TryExec=bin/ostrel quenlow", ""},
      {"", "Exec[de]=bin/q", "7: Exec: a locale on a key that takes none"},
      {"", "X-Setup-Id[de]=org.example.OstrelQuenlow",
       "7: X-Setup-Id: a locale on a key that takes none"},
      // The icon: a name of the theme, and the file installed under it.
      {"Icon", "Icon=ostrel-quenlow", ""},
      {"Icon", "Icon=", icon_reason},
      {"Icon", "Icon=/usr/share/pixmaps/q.png", icon_reason},
      {"Icon", "Icon=icons/q", icon_reason},
      {"Icon", "Icon=..", icon_reason},
      {"Icon", "Icon=q.png", icon_reason},
      {"Icon", "Icon=q.svg", icon_reason},
      {"Icon", "Icon=" + std::string(entry::max_icon_name, 'q'), ""},
      {"Icon", "Icon=" + std::string(entry::max_icon_name + 1, 'q'),
       icon_reason},
      {"Icon", "Icon=q\nX-Setup-Icon=icons/q.png", ""},
      {"Icon", "X-Setup-Icon=icons/q.png",
       "7: X-Setup-Icon: an icon file without an Icon to name it"},
      {"Icon", "Icon=q\nX-Setup-Icon=icons/q.gif",
       "8: X-Setup-Icon: not a .png or .svg file"},
      {"Icon", "Icon=q\nX-Setup-Icon=icons/.png",
       "8: X-Setup-Icon: not a .png or .svg file"},
      {"Icon", "Icon=q\nX-Setup-Icon=/usr/share/q.png",
       "8: X-Setup-Icon: an absolute name"},
      {"Icon", "Icon=q\nX-Setup-Icon=../q.svg",
       "8: X-Setup-Icon: a \".\" or \"..\" component"},
      // The bundle's other files.
      {"X-Setup-Payload", "X-Setup-Payload=/media/cdrom",
       "7: X-Setup-Payload: an absolute name"},
      {"X-Setup-Payload",
       "X-Setup-Payload=", "7: X-Setup-Payload: an empty name"},
      {"X-Setup-Payload", "X-Setup-Payload=files/../../..",
       "7: X-Setup-Payload: a \".\" or \"..\" component"},
      {"X-Setup-Payload",
       "X-Setup-Payload=" + std::string(entry::max_relative_name + 1, 'p'),
       "7: X-Setup-Payload: a name too long"},
      {"X-Setup-Payload",
       "X-Setup-Payload=" + std::string(entry::max_relative_name, 'p'), ""},
      {"X-Setup-License", "X-Setup-License=/etc/passwd",
       "7: X-Setup-License: an absolute name"},
      {"X-Setup-License", "X-Setup-License=LICENSE\\n.txt",
       "7: X-Setup-License: a control character in a name"},
      // The actions: their programs inside the payload too, and remove the
      // setup program's own.
      {"Actions", "Actions=remove;",
       "7: Actions: the action remove, which is the setup program's own"},
      {"Actions", "Actions=new;remove",
       "7: Actions: the action remove, which is the setup program's own"},
      {"Actions", "Actions=new;removed;", "", "[Desktop Action new]\n"},
      {"Actions", "", "8: the action remove, which is the setup program's own",
       "\n[Desktop Action remove]\nName=Remove\nExec=bin/q\n"},
      {"Actions", "Actions=wipe;", "10: Exec: an absolute name",
       "[Desktop Action wipe]\nName=Wipe\nExec=/bin/rm\n"},
      {"Actions", "Actions=wipe;",
       "10: Exec: a reserved character outside quotes",
       "[Desktop Action wipe]\nName=Wipe\nExec=bin/q ~\n"},
      // A group that is no action keeps its Exec, which runs nothing.
      {"Actions", "", "", "[X-Other]\nExec=/bin/rm\n"},
  };
  for (const Case &c : cases) {
    const std::string text = setup_entry(c.key, c.lines, c.groups);
    SCOPED_TRACE(harness::printable(text));
    EXPECT_EQ(check_problem(text), c.problem);
  }
}

// Gives most values something to undo, and compares what check_setup_keys leaves in the Setup.
TEST(SetupKeys, GivesTheValuesUnescaped) {
  const auto parsed = parse("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Ostrel\\sQuenlow \\\\ Co\n"
                            "Exec=\"bin/ostrel quenlow\\\\\\\\%%\" %U\n"
                            "Icon=ostrel-quenlow\n"
                            "X-Setup-Id=org.example.OstrelQuenlow\n"
                            "X-Setup-Version=1.5.0\n"
                            "X-Setup-Payload=files\\sof it\n"
                            "X-Setup-Icon=icons/ostrel-quenlow.svg\n"
                            "X-Setup-License=docs/LICENSE\n");
  ASSERT_TRUE(parsed->read) << problem_text(parsed->problem);
  auto setup = std::make_unique<entry::Setup>();
  entry::Problem problem{};
  ASSERT_TRUE(entry::check_setup_keys(parsed->entry, *setup, problem))
      << problem_text(problem);
  EXPECT_STREQ(setup->name, "Ostrel Quenlow \\ Co");
  EXPECT_STREQ(setup->id, "org.example.OstrelQuenlow");
  EXPECT_STREQ(setup->version, "1.5.0");
  EXPECT_STREQ(setup->payload, "files of it");
  // The file has four backslashes and %%. Undoing the value's escapes leaves two backslashes,
  // undoing the quoting leaves one, and %% stands for a single '%'. The quotes and the argument %U
  // are not part of the program's name.
  EXPECT_STREQ(setup->program, "bin/ostrel quenlow\\%");
  EXPECT_STREQ(setup->icon, "ostrel-quenlow");
  EXPECT_STREQ(setup->icon_file, "icons/ostrel-quenlow.svg");
  EXPECT_STREQ(setup->license, "docs/LICENSE");

  // Checked into the same Setup, which still holds the first entry's values. The empty strings
  // below therefore also show that a key that is absent clears its field, and does not just leave
  // it as it was.
  const auto least = parse(setup_entry("", ""));
  ASSERT_TRUE(entry::check_setup_keys(least->entry, *setup, problem))
      << problem_text(problem);
  // The one optional key here with a default: without X-Setup-Payload the folder is called
  // "payload". The other three become "".
  EXPECT_STREQ(setup->payload, "payload");
  EXPECT_STREQ(setup->icon, "");
  EXPECT_STREQ(setup->icon_file, "");
  EXPECT_STREQ(setup->license, "");
}

// A source entry, the folders it is installed with, and the menu entry
// that must come of it.
struct Installed {
  // Names the case in the trace of a failure.
  const char *what;
  const char *source;
  // An absolute folder, put before each relative program. It may end in a slash, as in the second
  // case, without a double one appearing in the result.
  const char *install_folder;
  // The program the added remove action starts, given in full: the third case has it outside the
  // install folder.
  const char *setup_program;
  // The whole text, compared byte for byte, so the order of the keys and the blank lines between
  // groups count too.
  const char *expected;
};

// Comments and X-Setup- keys go, in action groups as well, and remove is added to Actions and as a
// last group. A folder's special characters are escaped twice in Exec: '$' becomes \$ by the
// quoting and then \\$ as a value, and a backslash becomes four; '%' is doubled. TryExec has no
// quoting and no field codes, so there a backslash becomes two, '%' stays single and a blank needs
// no quotes. A TAB in Comment is written as \t.
const Installed installed_cases[] = {
    {"translations kept, the setup's keys dropped",
     R"([Desktop Entry]
Type=Application
Name=Ostrel Quenlow
Name[de]=Ostrel Quenlow auf Deutsch
GenericName=Quenlow Editor
GenericName[fr]=Éditeur de quenlows
Comment=Edits <b>quenlows</b> & "more"
Keywords=quenlow;
Keywords[de]=Quenlow;Ostrel;
# not kept
Exec=bin/ostrel-quenlow %U
TryExec=bin/ostrel-quenlow
Icon=ostrel-quenlow
Categories=Utility;
X-Setup-Id=org.example.OstrelQuenlow
X-Setup-Version=1.5.0
X-Setup-Icon=icons/ostrel-quenlow.svg
Terminal=false
)",
     "/home/user/.local/share/org.example.OstrelQuenlow",
     "/home/user/.local/share/org.example.OstrelQuenlow/ql_setup",
     R"([Desktop Entry]
Type=Application
Name=Ostrel Quenlow
Name[de]=Ostrel Quenlow auf Deutsch
GenericName=Quenlow Editor
GenericName[fr]=Éditeur de quenlows
Comment=Edits <b>quenlows</b> & "more"
Keywords=quenlow;
Keywords[de]=Quenlow;Ostrel;
Exec=/home/user/.local/share/org.example.OstrelQuenlow/bin/ostrel-quenlow %U
TryExec=/home/user/.local/share/org.example.OstrelQuenlow/bin/ostrel-quenlow
Icon=ostrel-quenlow
Categories=Utility;
Terminal=false
Actions=remove;

[Desktop Action remove]
Name=Remove Ostrel Quenlow
Exec=/home/user/.local/share/org.example.OstrelQuenlow/ql_setup --remove
)"},
    {"blanks and non-ASCII in the folder, the actions given",
     R"([Desktop Entry]
Type=Application
Name=Ostrel Quenlow
Exec="bin/ostrel quenlow" --open %f
TryExec=bin/ostrel quenlow
Actions=new-window;
X-Setup-Id=org.example.OstrelQuenlow
X-Setup-Version=1.5.0

[Desktop Action new-window]
Name=New Window
Name[de]=Neues Fenster
Exec=bin/ostrel-quenlow --new-window
X-Setup-Note=only for the setup program
)",
     "/home/jörg/Programme/Ostrel Quenlow/",
     "/home/jörg/Programme/Ostrel Quenlow/ql_setup",
     R"([Desktop Entry]
Type=Application
Name=Ostrel Quenlow
Exec="/home/jörg/Programme/Ostrel Quenlow/bin/ostrel quenlow" --open %f
TryExec=/home/jörg/Programme/Ostrel Quenlow/bin/ostrel quenlow
Actions=new-window;remove;

[Desktop Action new-window]
Name=New Window
Name[de]=Neues Fenster
Exec="/home/jörg/Programme/Ostrel Quenlow/bin/ostrel-quenlow" --new-window

[Desktop Action remove]
Name=Remove Ostrel Quenlow
Exec="/home/jörg/Programme/Ostrel Quenlow/ql_setup" --remove
)"},
    {"a shell's characters and '%' in the folder, escapes in the values, a "
     "TAB",
     R"([Desktop Entry]
Type=Application
Name=Ostrel\\Quenlow
Comment=a TAB)"
     "\t"
     R"(as it stands
Exec=bin/q "--title=a b" "a\tb" %F
TryExec=bin/q
Actions=
X-Setup-Id=org.example.OstrelQuenlow
X-Setup-Version=1.5.0
)",
     R"(/opt/$HOME/a\b/"q"/`x`/50%)", "/opt/ql_setup",
     R"([Desktop Entry]
Type=Application
Name=Ostrel\\Quenlow
Comment=a TAB\tas it stands
Exec="/opt/\\$HOME/a\\\\b/\\"q\\"/\\`x\\`/50%%/bin/q" "--title=a b" "a\tb" %F
TryExec=/opt/$HOME/a\\b/"q"/`x`/50%/bin/q
Actions=remove;

[Desktop Action remove]
Name=Remove Ostrel\\Quenlow
Exec=/opt/ql_setup --remove
)"},
};

// The installed entry for the case, or "" with a failure.
std::string write_installed(const Installed &c) {
  // Goes the way every entry has to: read, check the setup keys, then write, since the writing
  // needs the Setup the check fills.
  const auto parsed = parse(c.source);
  if (!parsed->read) {
    // A function that returns a value cannot use the ASSERT macros, so the failure is added by
    // hand and the function left.
    ADD_FAILURE() << "not read: " << problem_text(parsed->problem);
    return "";
  }
  auto setup = std::make_unique<entry::Setup>();
  entry::Problem problem{};
  if (!entry::check_setup_keys(parsed->entry, *setup, problem)) {
    ADD_FAILURE() << "refused: " << problem_text(problem);
    return "";
  }
  // More room than the source takes, since the result grows by the folder before each program, by
  // escapes and by the remove action.
  std::vector<char> out(entry::max_bytes * 2);
  size_t length = 0;
  if (!entry::write_installed(parsed->entry, *setup, c.install_folder,
                              c.setup_program, out.data(), out.size(),
                              length)) {
    ADD_FAILURE() << "not written";
    return "";
  }
  // length does not count the closing NUL, so the string ends with the entry's last newline.
  return std::string(out.data(), length);
}

TEST(Installed, WritesTheMenuEntryWithAbsolutePrograms) {
  for (const Installed &c : installed_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(write_installed(c), c.expected);
  }
}

// Runs the validator over the same results the test above compares with fixed text, so a mistake
// shared by the expected texts and the code can still show.
TEST(Installed, WritesEntriesTheValidatorTakes) {
  REQUIRE_TOOL(validator, "desktop-file-validate");
  const harness::Scratch scratch;
  for (const Installed &c : installed_cases) {
    SCOPED_TRACE(c.what);
    // After a failure write_installed gives "", so the file is empty then; the cause has already
    // been reported.
    harness::write_file(scratch.fd(), "installed.desktop", write_installed(c),
                        0644);
    harness::Start start;
    start.program = validator;
    start.argv = {validator, scratch.path() + "/installed.desktop"};
    // The second case has non-ASCII names in it, so the validator is given a UTF-8 locale.
    start.env = {"LC_ALL=C.UTF-8"};
    const harness::Outcome outcome = harness::run(start);
    EXPECT_EQ(outcome.exit_status, 0) << outcome.out << outcome.err;
    // Its warnings and hints count too: a menu shows the entry as written.
    EXPECT_EQ(outcome.out + outcome.err, "");
    // Takes the file away so that the next case cannot be judged by this one's text. If that
    // fails, the test ends here.
    ASSERT_EQ(unlinkat(scratch.fd(), "installed.desktop", 0), 0);
  }
}

// One valid entry is read and checked once, then written with different folders, programs and
// buffer sizes, so a refusal can only come from those.
TEST(Installed, RefusesWhatDoesNotFitOrCannotBeNamed) {
  const Installed &plain = installed_cases[0];
  const auto parsed = parse(plain.source);
  auto setup = std::make_unique<entry::Setup>();
  entry::Problem problem{};
  ASSERT_TRUE(parsed->read &&
              entry::check_setup_keys(parsed->entry, *setup, problem));
  // A length in bytes, as the buffer is measured: the É in the text counts as two.
  const size_t expected_length = std::string(plain.expected).size();
  struct Case {
    const char *what;
    const char *install_folder;
    const char *setup_program;
    // The size write_installed is told, with the closing NUL included. Cases about names use 1 <<
    // 16, 65536 bytes, far more than the text needs, so a lack of room cannot be what refuses
    // them.
    size_t out_size;
    bool written;
  };
  // The first two cases are one byte apart: expected_length + 1 holds the text and its NUL,
  // expected_length only the text, which is refused and not cut short. Both names have to be
  // absolute, free of control characters and UTF-8, as the values of an entry must be when it is
  // read.
  const Case cases[] = {
      {"room for the text and its NUL", plain.install_folder,
       plain.setup_program, expected_length + 1, true},
      {"no room for the NUL", plain.install_folder, plain.setup_program,
       expected_length, false},
      {"no room at all", plain.install_folder, plain.setup_program, 0, false},
      {"a relative folder", "share/q", plain.setup_program, 1 << 16, false},
      {"a relative setup program", plain.install_folder, "ql_setup", 1 << 16,
       false},
      {"a newline in the folder", "/home/a\nb", plain.setup_program, 1 << 16,
       false},
      {"an escape sequence in the setup program", plain.install_folder,
       "/tmp/\x1b[2J", 1 << 16, false},
      {"not UTF-8 in the folder", "/home/\xff", plain.setup_program, 1 << 16,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // As for string_value, a '#' after the last byte allowed, which must still be there after
    // success and refusal alike.
    std::vector<char> out(c.out_size + 1, '#');
    size_t length = 0;
    EXPECT_EQ(entry::write_installed(parsed->entry, *setup, c.install_folder,
                                     c.setup_program, out.data(), c.out_size,
                                     length),
              c.written);
    EXPECT_EQ(out[c.out_size], '#') << "written past out_size";
    if (c.written) {
      EXPECT_EQ(std::string(out.data(), length), plain.expected);
      // out[length] is inside the buffer, since the case that is written has one byte more than
      // the text. The NUL there is not counted in length.
      EXPECT_EQ(out[length], '\0');
    }
  }
}

} // namespace
