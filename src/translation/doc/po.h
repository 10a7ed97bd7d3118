#pragma once
// gettext PO and POT files. Each entry still to translate (no translation yet, or a fuzzy
// one) sends its msgid, and its msgid_plural, as segments; the copy fills msgstr (every
// plural form the target needs) and marks the entry fuzzy for a translator's review. Every
// other byte is kept: the header, translated entries, obsolete entries, comments,
// references, flags, contexts and the msgid lines themselves. The header gets the target's
// Language and Plural-Forms and declares UTF-8; a catalogue already in the target language
// keeps its own. A catalogue whose Language is another language is translated whole: its
// translations are that language's, not the target's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "translation/doc/po_format.h"
#include "translation/doc/po_plural_expression.h"
#include "translation/inline_tags.h"
#include "translation/request.h"

namespace quorvel {

namespace po {

/// Lines copied to the output as they are, with their line ends.
struct Literal {
  std::string text;
};

/// One message of an entry to translate (its msgid or its msgid_plural).
struct Message {
  std::size_t segment = 0;
  std::string source;             // the decoded message
  std::string prefix;             // blanks and line feeds around it, kept out of the segment
  std::string suffix;             // (msgfmt -c wants a msgstr to start and end like its msgid)
  std::vector<TagMarkup> markup;  // what the segment's placeholder tags stand for
};

/// An entry to translate, as lines of the file.
struct Entry {
  std::string comments;           // every comment line before its keywords
  std::string keywords;           // its msgctxt, msgid and msgid_plural lines
  std::string translation;        // its msgstr lines, written when it stays untranslated
  std::string line_end;           // of its own lines, for the lines written anew
  std::vector<Message> messages;  // the msgid, and the msgid_plural of a plural entry
  PercentFormat percent = PercentFormat::guessed;
};

/// The header entry (msgid ""): its lines, and its decoded msgstr.
struct Header {
  std::string comments;
  std::string keywords;
  std::string fields;
  std::string line_end;
};

}  // namespace po

using PoItem = std::variant<po::Literal, po::Entry, po::Header>;

struct PoDocument {
  std::vector<PoItem> items;      // the whole file, in order
  std::vector<Segment> segments;  // the messages to translate, in order
  bool has_header = false;
  std::string language;      // the header's Language, empty when it names none
  bool foreign = false;      // that Language is not the target's: every entry is sent
  std::size_t replaced = 0;  // translations of another language not kept
  std::string read_as;       // the encoding its header declared, when not UTF-8
  std::optional<DeclaredPluralForms> plural_forms;  // the header's own, kept when it names
                                                    // the target's language
};

/// Reads a PO or POT file (in UTF-8 or the charset its header declares) to translate to `target`. Fails with "reading {path}", "line
/// {n}: ..." naming the first line that is not PO, or "no messages to translate".
Result<PoDocument> parse_po(const std::string& path, std::string_view target);

/// The parsing step alone, on text already read.
Result<PoDocument> split_po(std::string_view text, std::string_view target);

/// The translated copy and the note for the result; fails for a target without plural rules.
struct RenderedPo {
  std::string text;
  std::size_t unpinned = 0;  // entries kept because a placeholder did not come back
};
Result<RenderedPo> render_po(const PoDocument& document, const Translations& translations,
                             std::string_view target);

/// Writes the rendered text to `output_path`; the note counts the translations of another
/// language not kept and the entries kept untranslated for their placeholders.
Result<std::string> write_po(const PoDocument& document, const Translations& translations,
                             const std::string& output_path, std::string_view target);

}  // namespace quorvel
