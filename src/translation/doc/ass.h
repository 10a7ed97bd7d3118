#pragma once
// ASS and SSA subtitles: the text field of each Dialogue line is a segment; everything else
// (the script info, styles, the other fields of Dialogue lines, Comment lines, line ends, a
// byte order mark) is copied byte for byte. Override blocks ({\i1}, {\pos(10,20)}) and the
// breaks \N, \n and \h travel as inline tags; those at either end of the text stay outside
// it.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "translation/inline_tags.h"
#include "translation/request.h"

namespace quorvel {

namespace ass {

/// Bytes copied to the output as they are.
struct Literal {
  std::string text;
};

/// The text field of one Dialogue line, between the markup at its ends.
struct DialogueText {
  std::size_t segment = 0;
  std::string source;             // as in the file
  std::vector<TagMarkup> markup;  // what the segment's inline tags stand for
};

}  // namespace ass

using AssItem = std::variant<ass::Literal, ass::DialogueText>;

struct AssDocument {
  std::vector<AssItem> items;     // the whole file, in order
  std::vector<Segment> segments;  // the dialogue texts, in order
  std::string read_as;            // the encoding the file was in, when not UTF-8
};

/// Reads an ASS or SSA file (UTF-8, or an encoding text_encoding.h recognises). Fails with "reading {path}", "line {n}: ..." for a file
/// that does not start with [Script Info] or a Dialogue line with fewer fields than its
/// Format line names, or "no dialogue text found".
Result<AssDocument> parse_ass(const std::string& path);

/// The parsing step alone, on text already read.
Result<AssDocument> split_ass(std::string_view text);

/// The output text; expects one entry of `translations` per segment.
std::string render_ass(const AssDocument& document, const Translations& translations);

/// Writes the rendered text to `output_path` ("writing {path}" on failure).
Result<void> write_ass(const AssDocument& document, const Translations& translations,
                       const std::string& output_path);

}  // namespace quorvel
