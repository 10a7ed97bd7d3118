#pragma once
// XLIFF 1.x and 2.x localisation files: each unit (1.x <trans-unit>, 2.x <segment>) whose
// target is missing or empty is one segment, its <source> with inline codes (<g>, <x/>,
// <ph>, <bpt>, <pc>, <sc/>, <mrk>...) carried as tags. The copy is the file byte for byte
// with a <target> added after each such source, and the target language named where the
// file names none. Units that have a target, or sit under translate="no", are left alone.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/inline_tags.h"
#include "translation/request.h"

namespace quorvel {

namespace xliff {

/// One unit to translate and where its target goes.
struct Unit {
  std::size_t segment = 0;   // index into the document's segments
  std::size_t at = 0;        // where the target is written (after </source> or </seg-source>)
  std::size_t replaced = 0;  // bytes from `at` that the target replaces (an empty <target/>)
  std::string indent;        // line end and indentation written before the target, or empty
  std::string prefix;        // decoded whitespace around the source text, kept as it is
  std::string suffix;
  std::vector<TagMarkup> markup;         // what the segment's tags stand for, as escaped XML
  std::vector<std::size_t> syntax_tags;  // those standing for ICU syntax, in their order
};

}  // namespace xliff

struct XliffDocument {
  std::string xml;  // the whole file
  int version = 0;  // 1 or 2
  /// Start tags' insertion points for the target language (1.x <file> without
  /// target-language, the 2.x root without trgLang), in file order.
  std::vector<std::size_t> language_at;
  /// The target language the file already names, when it names one.
  std::string named_target;
  std::vector<xliff::Unit> units;  // in file order
  std::vector<Segment> segments;
};

/// Reads a UTF-8 XLIFF file. Fails with "reading {path}", the XML parser's error, "not an
/// XLIFF file: ...", "XLIFF version ... is not supported" or, when no unit needs a translation,
/// "nothing to translate: ...".
Result<XliffDocument> parse_xliff(const std::string& path);

/// The parsing step alone, on text already read.
Result<XliffDocument> split_xliff(std::string xml);

/// The output text; expects one entry of `translations` per segment. A unit without a
/// translation gets no target. `target` is the language named where the file names none.
std::string render_xliff(const XliffDocument& document, const Translations& translations,
                         std::string_view target);

/// Writes the rendered text to `output_path` ("writing {path}" on failure). The note says
/// when the file already named another target language than `target`.
Result<std::string> write_xliff(const XliffDocument& document, const Translations& translations,
                                const std::string& output_path, std::string_view target);

}  // namespace quorvel
