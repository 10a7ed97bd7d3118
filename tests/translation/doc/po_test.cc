/*
 * Checks the way of a PO catalogue from its source text to the translated copy. split_po, or
 * parse_po for a file, turns the entries that need work into segments in which format placeholders
 * become numbered tags such as <x1/>. render_po or write_po takes the translations in segment
 * order, restores the placeholders and fills in the msgstr lines and the header. Both halves get
 * the target language: the first decides by it which existing translations to keep, the second
 * which header and plural forms to write. Placeholder search, string escapes and plural rules are
 * also tested directly.
 */
#include "translation/doc/po.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "translation/doc/po_format.h"
#include "translation/doc/po_plural_forms.h"
#include "translation/doc/po_strings.h"
#include "translation/languages.h"

namespace quorvel {
namespace {

// A plural entry shows up as two texts, its msgid followed by its msgid_plural.
std::vector<std::string> texts(const PoDocument& document) {
  std::vector<std::string> out;
  for (const auto& segment : document.segments) out.push_back(segment.text);
  return out;
}

std::string render(const PoDocument& document, const Translations& translations,
                   std::string_view target = "de") {
  // EXPECT is used because ASSERT's bare return does not compile in a function that returns a
  // value. After a failed render the empty string makes the caller's comparison fail too.
  auto rendered = render_po(document, translations, target);
  EXPECT_TRUE(rendered) << rendered.error().message;
  return rendered ? rendered->text : std::string();
}

// The header of an unfilled template: flagged fuzzy, with an empty Language and the stock words
// CHARSET, INTEGER and EXPRESSION still in place.
const std::string HEADER =
    "# Title\n"
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: demo\\n\"\n"
    "\"Language: \\n\"\n"
    "\"Content-Type: text/plain; charset=CHARSET\\n\"\n"
    "\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"\n"
    "\n";

// What HEADER must become for de: the fuzzy flag goes, the unfilled fields get values, the two
// absent MIME fields are added at the end, and the title comment and project field stay as they
// were.
const std::string HEADER_DE =
    "# Title\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: demo\\n\"\n"
    "\"Language: de\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\n";

TEST(Po, FillsMsgstrMarksFuzzyAndKeepsEverythingElse) {
  // The entries cover four states: untranslated, finished, fuzzy and obsolete (#~). The
  // untranslated and the fuzzy one are offered for translation; the other two must pass through
  // untouched.
  std::string body =
      "# translator\n"
      "#. extracted\n"
      "#: hello.c:5\n"
      "#, c-format\n"
      "msgctxt \"menu\"\n"
      "msgid \"Hello, %s!\\n\"\n"
      "msgstr \"\"\n"
      "\n"
      "msgid \"Done\"\n"
      "msgstr \"Fertig\"\n"
      "\n"
      "#, fuzzy\n"
      "#| msgid \"Old\"\n"
      "msgid \"\"\n"
      "\"Two\\n\"\n"
      "\"lines \\\"quoted\\\"\"\n"
      "msgstr \"Alt\"\n"
      "\n"
      "#~ msgid \"Gone\"\n"
      "#~ msgstr \"Weg\"\n";
  auto document = split_po(HEADER + body, "de");
  ASSERT_TRUE(document) << document.error().message;
  // The final line feed of "Hello, %s!\n" is held back from the segment and added again on
  // rendering, so a translation need not carry it.
  EXPECT_EQ(texts(*document), (std::vector<std::string>{"Hello, <x1/>!", "Two\nlines \"quoted\""}));
  // Translations(2) is two nullopt entries, so nothing was answered. The body must then come back
  // byte for byte, with "Alt" still in the fuzzy entry, and only the header changes.
  EXPECT_EQ(render(*document, Translations(2)), HEADER_DE + body);
  // A filled entry is marked fuzzy by extending its flags line to "#, fuzzy, c-format", and the
  // entry that was fuzzy already is not flagged twice. A translation with a line break inside is
  // written as an empty first string and then one string per line.
  EXPECT_EQ(render(*document, {"Hallo, <x1/>!", "Zwei\nZeilen \"zitiert\""}),
            HEADER_DE +
                "# translator\n"
                "#. extracted\n"
                "#: hello.c:5\n"
                "#, fuzzy, c-format\n"
                "msgctxt \"menu\"\n"
                "msgid \"Hello, %s!\\n\"\n"
                "msgstr \"Hallo, %s!\\n\"\n"
                "\n"
                "msgid \"Done\"\n"
                "msgstr \"Fertig\"\n"
                "\n"
                "#, fuzzy\n"
                "#| msgid \"Old\"\n"
                "msgid \"\"\n"
                "\"Two\\n\"\n"
                "\"lines \\\"quoted\\\"\"\n"
                "msgstr \"\"\n"
                "\"Zwei\\n\"\n"
                "\"Zeilen \\\"zitiert\\\"\"\n"
                "\n"
                "#~ msgid \"Gone\"\n"
                "#~ msgstr \"Weg\"\n");
}

TEST(Po, PluralEntriesFillEveryFormOfTheTarget) {
  std::string entry =
      "#, c-format\n"
      "msgid \"%d file\"\n"
      "msgid_plural \"%d files\"\n"
      "msgstr[0] \"\"\n"
      "msgstr[1] \"\"\n";
  auto document = split_po(entry, "de");
  ASSERT_TRUE(document) << document.error().message;
  const Translations translations{"<x1/> Datei", "<x1/> Dateien"};
  struct Case {
    std::string_view target;
    std::string forms;
  };
  // The singular translation goes to the form that the target's rule picks for n = 1, and the
  // plural one to all the others. For ar that is msgstr[1], since form 0 is for zero. ja has a
  // single form for all numbers, so it takes the plural text. The two msgstr lines of the source
  // are replaced, whatever number of forms the target needs.
  const Case cases[] = {
      {"ja", "msgstr[0] \"%d Dateien\"\n"},
      {"de", "msgstr[0] \"%d Datei\"\nmsgstr[1] \"%d Dateien\"\n"},
      {"ru", "msgstr[0] \"%d Datei\"\nmsgstr[1] \"%d Dateien\"\nmsgstr[2] \"%d Dateien\"\n"},
      {"ar",
       "msgstr[0] \"%d Dateien\"\nmsgstr[1] \"%d Datei\"\nmsgstr[2] \"%d Dateien\"\n"
       "msgstr[3] \"%d Dateien\"\nmsgstr[4] \"%d Dateien\"\nmsgstr[5] \"%d Dateien\"\n"},
  };
  for (const auto& c : cases) {
    std::string out = render(*document, translations, c.target);
    // The entry came without a header, so rendering puts one in front and the entry has to be
    // searched for.
    auto at = out.find("#, fuzzy, c-format\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\n");
    ASSERT_NE(at, std::string::npos) << c.target << "\n" << out;
    // The header's msgstr has no index, so the first msgstr[0] belongs to the entry. Comparing
    // through to the end also catches surplus forms.
    EXPECT_EQ(out.substr(out.find("msgstr[0]")), c.forms) << c.target;
  }
}

TEST(Po, EveryTargetLanguageHasPluralRules) {
  for (const auto& language : TARGET_LANGUAGES) {
    auto forms = plural_forms_for(language.tag);
    ASSERT_TRUE(forms) << language.tag;
    // An index not below the count would leave the singular translation without a msgstr to go
    // into.
    EXPECT_LT(forms->one, forms->count) << language.tag;
  }
}

TEST(Po, EntryLosingOrReorderingAPlaceholderStaysUntranslatedAndIsCounted) {
  std::string entries =
      "#, c-format\nmsgid \"%s has %d\"\nmsgstr \"\"\n\n"
      "#, python-brace-format\nmsgid \"Saved {count}\"\nmsgstr \"\"\n\n"
      "msgid \"Plain\"\nmsgstr \"\"\n";
  auto document = split_po(entries, "de");
  ASSERT_TRUE(document);
  EXPECT_EQ(texts(*document),
            (std::vector<std::string>{"<x1/> has <x2/>", "Saved <x1/>", "Plain"}));
  // The first answer swaps the tags of %s and %d, which take their arguments by position, so the
  // swap would pair them with the wrong ones. The second has no answer. Both are counted in
  // unpinned and keep an empty msgstr, while the third is filled as usual.
  auto rendered = render_po(*document, {"<x2/> hat <x1/>", std::nullopt, "Schlicht"}, "de");
  ASSERT_TRUE(rendered);
  EXPECT_EQ(rendered->unpinned, 2u);
  EXPECT_NE(rendered->text.find("msgid \"%s has %d\"\nmsgstr \"\"\n"), std::string::npos);
  EXPECT_NE(rendered->text.find("msgid \"Saved {count}\"\nmsgstr \"\"\n"), std::string::npos);
  EXPECT_NE(rendered->text.find("#, fuzzy\nmsgid \"Plain\"\nmsgstr \"Schlicht\"\n"),
            std::string::npos);
}

TEST(Po, FindsCAndPythonPlaceholders) {
  struct Case {
    std::string_view text;
    // The mode decides doubtful percent signs: in "50% off" declared finds "% o", a conversion
    // with the space flag, while guessed takes the same text for prose. With none even %s is left
    // alone.
    PercentFormat percent;
    std::vector<std::string_view> found;
  };
  // Escapes such as %% and {{ count as placeholders too. An ICU message is cut around its branch
  // texts: "{count, plural, one {# file} other {# files}}" yields five pieces and leaves " file"
  // and " files" to translate. Pieces of different arguments stay separate even where they touch,
  // such as the }} that closes a nested plural and the "} other {" of the select around it. If the
  // braces do not balance, only simple fields such as {x} are found.
  const Case cases[] = {
      {"%s and %5.2f and %lu", PercentFormat::declared, {"%s", "%5.2f", "%lu"}},
      {"%1$s to %2$s", PercentFormat::declared, {"%1$s", "%2$s"}},
      {"%(name)s got 100%%", PercentFormat::declared, {"%(name)s", "%%"}},
      {"{name} {0} {} {x!r:>10} {{literal}}",
       PercentFormat::guessed,
       {"{name}", "{0}", "{}", "{x!r:>10}", "{{", "}}"}},
      {"50% off", PercentFormat::guessed, {}},
      {"50% off", PercentFormat::declared, {"% o"}},
      {"%s", PercentFormat::none, {}},
      {"% { }", PercentFormat::declared, {}},
      // ICU MessageFormat: the syntax of plural and select arguments, '#' in plural branches,
      // nested arguments, and fields inside branches.
      {"You have {count, plural, one {# file} other {# files}} in {folder}.",
       PercentFormat::guessed,
       {"{count, plural, one {", "#", "} other {", "#", "}}", "{folder}"}},
      {"{gender, select, female {{n, plural, offset:1 =0 {she is alone} other {she and #}}} "
       "other {they}}",
       PercentFormat::guessed,
       {"{gender, select, female {", "{n, plural, offset:1 =0 {", "} other {", "#", "}}",
        "} other {", "}}"}},
      {"{place, selectordinal, one {#st} other {#th}} with %d",
       PercentFormat::declared,
       {"{place, selectordinal, one {", "#", "} other {", "#", "}}", "%d"}},
      // Not arguments: a '#' outside a plural branch, an unclosed or keyless one.
      {"#1 {n, plural, one {x} other {y}", PercentFormat::guessed, {"{x}", "{y}"}},
      {"{n, select, {x}}", PercentFormat::guessed, {"{x}"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> found;
    for (const auto& p : find_format_placeholders(c.text, c.percent)) {
      // begin and length are byte positions in c.text, so the views compared here point into the
      // case's own text.
      found.push_back(c.text.substr(p.begin, p.length));
    }
    EXPECT_EQ(found, c.found) << c.text;
  }
  // Numbered conversions name their argument and may change places. Bare ones may not, as "%d nach
  // %s" would read the string argument as a number. Losing a field, as with {b}, is refused too.
  EXPECT_TRUE(keeps_format_placeholders("%1$s to %2$s", "%2$s nach %1$s", PercentFormat::declared));
  EXPECT_FALSE(keeps_format_placeholders("%s to %d", "%d nach %s", PercentFormat::declared));
  EXPECT_FALSE(keeps_format_placeholders("{a} {b}", "{a}", PercentFormat::guessed));
  // ICU's syntax in another order is no message.
  const std::string_view icu = "{n, plural, one {# day} other {# days}}";
  EXPECT_TRUE(keeps_format_placeholders(icu, "{n, plural, one {# Tag} other {# Tage}}",
                                        PercentFormat::guessed));
  EXPECT_FALSE(keeps_format_placeholders(icu, "{n, plural, one {# Tage}} other {# Tag",
                                         PercentFormat::guessed));
}

// An ICU plural message reaches the model as its branch texts between placeholders, and the
// copy puts the translated branches back into the same syntax.
TEST(Po, IcuPluralBranchesAreTranslatedAndTheirSyntaxKept) {
  // The entry has no flags line, so the ICU syntax is recognised from the text alone. <x1/> stands
  // for "{count, plural, one {" and <x2/> for the # right after it.
  auto document = split_po(
      "msgid \"{count, plural, one {# new message} other {# new messages}}\"\nmsgstr \"\"\n", "de");
  ASSERT_TRUE(document);
  EXPECT_EQ(texts(*document),
            (std::vector<std::string>{"<x1/><x2/> new message<x3/><x4/> new messages<x5/>"}));
  auto rendered =
      render_po(*document, {"<x1/><x2/> neue Nachricht<x3/><x4/> neue Nachrichten<x5/>"}, "de");
  ASSERT_TRUE(rendered);
  EXPECT_NE(rendered->text.find("msgstr \"{count, plural, one {# neue Nachricht} other {# neue "
                                "Nachrichten}}\"\n"),
            std::string::npos)
      << rendered->text;
}

TEST(Po, StringsRoundTripTheirEscapes) {
  // The values mix characters that have a short C escape, such as tab and bell, with 0x01, which
  // has none.
  const std::string values[] = {"tab\there", "quote \" and \\ back", "bell\a and \x01",
                                "line\nbreak\n"};
  for (const auto& value : values) {
    auto read = read_po_string("\"" + escape_po_string(value) + "\"");
    ASSERT_TRUE(read) << value;
    EXPECT_EQ(*read, value);
  }
  // Octal 101 is 65, the letter A, and hex 42 is 66, the letter B. White space outside the quotes
  // is skipped.
  EXPECT_EQ(read_po_string("  \"\\101\\x42\"  "), "AB");
  // In order: no closing quote, an unknown escape, a bare quote inside the string, a backslash
  // that escapes the closing quote, and no quotes at all.
  for (std::string_view bad : {"\"open", "\"bad \\q\"", "\"a\" b\"", "\"end\\\"", "noquote"}) {
    EXPECT_FALSE(read_po_string(bad)) << bad;
  }
}

TEST(Po, BadFilesNameTheLine) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"msgid \"a\"\nmsgstr \"\"\nnonsense\n",
       "line 3: neither a comment, a keyword nor a "
       "quoted string"},
      {"msgid \"a\"\n\"x\nmsgstr \"\"\n", "line 2: not a well-formed quoted string"},
      {"\"x\"\n", "line 1: a string with no keyword before it"},
      {"msgid \"a\"\nmsgstr[0] \"\"\n", "line 2: msgstr[n] in an entry without msgid_plural"},
      {"msgid \"a\"\nmsgid_plural \"b\"\nmsgstr \"\"\n", "line 3: a plural entry needs msgstr[n]"},
      {"msgid \"a\"\n\nmsgstr \"\"\n", "line 1: an entry without msgstr"},
      {"msgstr \"\"\n", "line 1: msgstr without msgid"},
      {"msgid \"a\"\nmsgstr \"b\"\n", "no messages to translate"},
      {"", "no messages to translate"},
  };
  for (const auto& c : cases) {
    auto document = split_po(c.text, "de");
    ASSERT_FALSE(document) << c.text;
    EXPECT_EQ(document.error().message, c.message) << c.text;
  }
}

TEST(Po, FileWithoutHeaderGetsOneAndCrLfLinesStay) {
  auto document = split_po("msgid \"One\"\r\nmsgstr \"\"\r\n", "ja");
  ASSERT_TRUE(document);
  // The inserted header is written with LF, while the entry keeps CRLF, and the flags line added
  // to it takes CRLF as well.
  EXPECT_EQ(render(*document, {"Eins"}, "ja"),
            "msgid \"\"\nmsgstr \"\"\n\"Language: ja\\n\"\n\"MIME-Version: 1.0\\n\"\n"
            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
            "\"Content-Transfer-Encoding: 8bit\\n\"\n"
            "\"Plural-Forms: nplurals=1; plural=0;\\n\"\n\n"
            "#, fuzzy\r\nmsgid \"One\"\r\nmsgstr \"Eins\"\r\n");
}

TEST(Po, PluralEntryWithEmptyMsgidIsKeptNotTakenForTheHeader) {
  // An empty msgid normally marks the header. Here msgid_plural makes it an ordinary entry, and
  // taking it for the header would overwrite it with header fields, so a new header has to go in
  // front.
  const std::string odd =
      "msgid \"\"\nmsgid_plural \"%d many\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n";
  auto document = split_po(odd + "msgid \"One\"\nmsgstr \"\"\n", "ru");
  ASSERT_TRUE(document);
  // The one segment is "One", and its answer is an empty string.
  const std::string copy = render(*document, {""}, "ru");
  EXPECT_TRUE(copy.starts_with("msgid \"\"\nmsgstr \"\"\n\"Language: ru\\n\"")) << copy;
  EXPECT_NE(copy.find("\n\n" + odd), std::string::npos) << copy;
  // Splitting the copy again shows that the empty answer left "One" untranslated, and that the odd
  // entry still offers no segment.
  auto again = split_po(copy, "ru");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(texts(*again), std::vector<std::string>{"One"});
}

// A header in `language` with `plural_forms`, then `body`.
std::string catalogue(std::string_view language, std::string_view plural_forms,
                      std::string_view body) {
  return fmt::format("msgid \"\"\nmsgstr \"\"\n\"Language: {}\\n\"\n\"Plural-Forms: {}\\n\"\n\n{}",
                     language, plural_forms, body);
}

TEST(Po, CatalogueInTheTargetLanguageKeepsItsLanguageAndPluralRules) {
  // A team's four-form rule, with its own form for n == 1 (3): the translations already
  // there have four forms, so the new ones must too.
  const std::string rule =
      "nplurals=4; plural=n==1 ? 3 : n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
      "(n%100<10 || n%100>=20) ? 1 : 2;";
  // A finished entry with all four forms. It must not be offered, and it must reach the copy
  // unchanged.
  const std::string done =
      "msgid \"%d dir\"\nmsgid_plural \"%d dirs\"\nmsgstr[0] \"a\"\nmsgstr[1] \"b\"\n"
      "msgstr[2] \"c\"\nmsgstr[3] \"d\"\n\n";
  const std::string text = catalogue("uk_UA", rule,
                                     done +
                                         "#, c-format\nmsgid \"%d file\"\nmsgid_plural \"%d "
                                         "files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n");
  auto document = split_po(text, "uk");
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(texts(*document), (std::vector<std::string>{"<x1/> file", "<x1/> files"}));
  const std::string copy = render(*document, {"<x1/> F", "<x1/> Fs"}, "uk");
  // Neither uk_UA nor the rule may be replaced by the defaults for uk: under another rule the
  // forms already in the file would be chosen for the wrong numbers.
  EXPECT_NE(copy.find("\"Language: uk_UA\\n\"\n\"Plural-Forms: " + rule + "\\n\"\n"),
            std::string::npos)
      << copy;
  EXPECT_NE(copy.find(done), std::string::npos) << copy;
  // The file's rule gives 3 for n = 1, so the singular "%d F" lands in msgstr[3] and the plural
  // fills 0 to 2. The entry had only two msgstr lines and grows to four.
  EXPECT_TRUE(
      copy.ends_with("msgstr[0] \"%d Fs\"\nmsgstr[1] \"%d Fs\"\nmsgstr[2] \"%d Fs\"\n"
                     "msgstr[3] \"%d F\"\n"))
      << copy;

  // A template's rule (English, from a tool) is not the target's: ours stands.
  auto from_template =
      split_po(catalogue("", "nplurals=2; plural=(n != 1);", "msgid \"a\"\nmsgstr \"\"\n"), "uk");
  ASSERT_TRUE(from_template);
  // An empty Language does not vouch for the declared rule, so the three forms for uk replace it
  // although it is well formed.
  EXPECT_NE(render(*from_template, {"b"}, "uk").find("nplurals=3;"), std::string::npos);
}

TEST(Po, CatalogueInAnotherLanguageIsTranslatedWhole) {
  const std::string body =
      "msgid \"Hello\"\nmsgstr \"Bonjour\"\n\n"
      "msgid \"Bye\"\nmsgstr \"Au revoir\"\n\n"
      "msgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"%d fichier\"\n"
      "msgstr[1] \"%d fichiers\"\n\n"
      "msgid \"New\"\nmsgstr \"\"\n";
  // The header says fr and the target is ru, so the French msgstr lines are text to replace and
  // not translations to keep.
  const std::string text = catalogue("fr", "nplurals=2; plural=(n > 1);", body);
  testing::TempDir dir;
  const std::string path = dir.file("fr.po");
  ASSERT_TRUE(write_file_atomic(path, text));
  auto document = parse_po(path, "ru");
  ASSERT_TRUE(document) << document.error().message;
  // Four entries give five segments, since the plural entry counts for two. "New" would be offered
  // in any case, the others only because their translations are in another language.
  EXPECT_EQ(texts(*document),
            (std::vector<std::string>{"Hello", "Bye", "<x1/> file", "<x1/> files", "New"}));
  // "Bye" gets no answer: it is left empty, not in French.
  const Translations answers{"Privet", std::nullopt, "<x1/> fajl", "<x1/> fajly", "Novyj"};
  auto note = write_po(*document, answers, path + ".ru", "ru");
  ASSERT_TRUE(note) << note.error().message;
  // The three are "Hello", "Bye" and the plural entry, which counts once despite its two forms.
  // "New" had nothing to lose.
  EXPECT_EQ(*note,
            "\nNote: the catalogue's Language is fr, not ru: its 3 translations were not kept, "
            "and those entries were translated anew.");
  auto copy = read_text_file(path + ".ru", 1 << 20);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->find("\"Language: ru\\n\"\n\"Plural-Forms: nplurals=3;"), std::string::npos)
      << *copy;
  EXPECT_NE(copy->find("#, fuzzy\nmsgid \"Hello\"\nmsgstr \"Privet\"\n"), std::string::npos);
  EXPECT_NE(copy->find("\nmsgid \"Bye\"\nmsgstr \"\"\n"), std::string::npos) << *copy;
  // ru has three forms where the file had two. Form 0 covers n = 1 and takes the singular, and the
  // other two share the plural.
  EXPECT_NE(copy->find("msgstr[0] \"%d fajl\"\nmsgstr[1] \"%d fajly\"\nmsgstr[2] \"%d fajly\"\n"),
            std::string::npos);
  // This also matches "fichiers", so one search covers both French forms.
  EXPECT_EQ(copy->find("fichier"), std::string::npos);
  EXPECT_EQ(copy->find("revoir"), std::string::npos);
}

// An older catalogue in the charset its header names, by a team of another language: read
// in that charset, written in UTF-8, and that team no longer named.
TEST(Po, CatalogueInALegacyCharsetIsReadInItAndLosesTheOtherTeam) {
  // 0xE9 is é in ISO-8859-1, but followed by a space it is not valid UTF-8, so the file cannot
  // simply be read as UTF-8.
  const std::string text =
      "msgid \"\"\nmsgstr \"\"\n\"Language: fr\\n\"\n"
      "\"Language-Team: French <traduc@traduc.org>\\n\"\n"
      "\"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
      "msgid \"Caf\xE9 open\"\nmsgstr \"Caf\xE9 ouvert\"\n";
  testing::TempDir dir;
  const std::string path = dir.file("fr.po");
  ASSERT_TRUE(write_file_atomic(path, text));
  auto document = parse_po(path, "de");
  ASSERT_TRUE(document) << document.error().message;
  EXPECT_EQ(texts(*document), std::vector<std::string>{"Caf\u00e9 open"});
  // ISO-8859-1 is reported as windows-1252, which has the same printable characters and puts more
  // of them in the range 0x80 to 0x9F.
  EXPECT_EQ(document->read_as, "windows-1252");
  ASSERT_TRUE(write_po(*document, {"Caf\u00e9 offen"}, path + ".de", "de"));
  auto copy = read_text_file(path + ".de", 1 << 20);
  ASSERT_TRUE(copy) << "the copy is UTF-8";
  // The team field is emptied but stays in the header.
  EXPECT_NE(copy->find("\"Language-Team: \\n\""), std::string::npos) << *copy;
  EXPECT_NE(copy->find("charset=UTF-8"), std::string::npos) << *copy;
  EXPECT_NE(copy->find("msgstr \"Caf\u00e9 offen\""), std::string::npos) << *copy;
}

TEST(Po, LanguageHeaderNamesTheTargetsLanguageByItsBaseAndChineseScript) {
  struct Case {
    std::string_view language;
    std::string_view target;
    bool same;
  };
  // Region, encoding suffix and letter case do not matter, so pt_BR, de_DE.UTF-8 and DE match
  // their targets. Chinese goes by script: zh_Hant and zh_HK match zh-TW, while zh_TW does not
  // match zh. yue is not taken for zh.
  const Case cases[] = {
      {"pt_BR", "pt", true},    {"de_DE.UTF-8", "de", true}, {"DE", "de", true},
      {"zh_CN", "zh", true},    {"zh_TW", "zh", false},      {"zh_Hant", "zh-TW", true},
      {"zh_HK", "zh-TW", true}, {"zh_CN", "zh-TW", false},   {"fr", "de", false},
      {"yue", "zh", false},     {"id", "it", false},
  };
  // A catalogue in the target's language sends only its untranslated entry.
  for (const auto& c : cases) {
    auto document = split_po(catalogue(c.language, "nplurals=1; plural=0;",
                                       "msgid \"a\"\nmsgstr \"A\"\n\nmsgid \"b\"\nmsgstr \"\"\n"),
                             c.target);
    ASSERT_TRUE(document) << c.language;
    // In the same language "a" is finished and only "b" is offered. In another one "A" is not
    // kept, so both are offered. The plural rule plays no part, as neither entry is plural.
    EXPECT_EQ(document->segments.size(), c.same ? 1u : 2u) << c.language << " for " << c.target;
  }
}

}  // namespace
}  // namespace quorvel
