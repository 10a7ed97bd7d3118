#pragma once
// What adapts the package paragraph reader (paragraphs.h) to one XML dialect: the names of
// its paragraph, run, text, break, field and link elements. The formats' tables fill these.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct BreakElement {
  std::string_view name;
  char stands_for = '\n';  // a line feed, a tab or a space
  /// A break whose `kind_attribute` names a kind other than `text_kind` (a page or column
  /// break) is layout, not text: it stays where it is. Empty: the element is always text.
  std::string_view kind_attribute;
  std::string_view text_kind;
};

/// Fields spread over runs: a run holding the `character` element of type `begin` starts
/// one, its instruction is in `instruction` elements, and the run whose `character` is of
/// type `end` closes it. A `simple` field is one element around its shown result.
struct FieldVocabulary {
  std::string_view character;
  std::string_view type_attribute;
  std::string_view begin;
  std::string_view end;
  std::string_view instruction;
  std::string_view simple;
};

/// What a slot of a part stands for.
enum class SlotUnit {
  /// One paragraph element: the translation replaces the paragraph's content anew.
  paragraph,
  /// One text element. A paragraph of runs, links and fields is modelled (tagged when its
  /// runs differ in their properties, or a field or link sits between its words); a modelled
  /// paragraph of uniform runs, and any other paragraph (text inside elements the model does
  /// not cover), keeps its runs: the translation goes into its first text element, the
  /// others are emptied. Text after the last paragraph counts as a paragraph, and a
  /// paragraph inside another ends the outer one's text at its own end.
  text_element,
};

struct ParagraphVocabulary {
  std::span<const std::string_view> paragraphs;  // elements that are one paragraph each
  /// A run holds properties and then one text element; empty when text is the character
  /// data of the paragraph and its spans (mixed content).
  std::string_view run;
  /// The text element, inside a run or (a plain shared string) directly in the paragraph.
  std::string_view text;
  /// Mixed content: elements whose start and end tags wrap text with formatting or a link.
  std::span<const std::string_view> spans;
  std::span<const BreakElement> breaks;
  /// Elements that hold nothing to read and stay where they are (paragraph properties,
  /// bookmarks); every other element in a paragraph is kept whole as a placeholder.
  std::span<const std::string_view> markers;
  /// Where a line feed of a translation goes when it cannot be a character of the text:
  /// between runs (<a:br/>), or inside the text (<text:line-break/>). Empty: as a character.
  std::string_view line_break_between_runs;
  std::string_view line_break_in_text;
  std::string_view tab_in_text;
  /// The element for spaces that would otherwise collapse (<text:s text:c="n"/>); when set,
  /// character data collapses as OpenDocument specifies: any run of white space reads as one
  /// space, none at the start of a paragraph.
  std::string_view space_element;
  std::string_view space_count_attribute;
  /// The text element needs xml:space="preserve" to keep leading and trailing spaces.
  bool preserve_space = false;
  /// Run-based vocabularies of SlotUnit::text_element: the run's properties element, whose
  /// bytes are the run's formatting; run children that show nothing but the run's text;
  /// elements around runs that link their text, and those that may sit inside a link.
  /// Paragraph slots read `links` only to tell a link's tag from a formatting one: the
  /// spans, or (`link_properties`) the children of a run's properties, that make a link.
  SlotUnit slots = SlotUnit::paragraph;
  std::string_view properties;
  std::span<const std::string_view> run_markers;
  std::span<const std::string_view> links;
  std::span<const std::string_view> link_markers;
  std::span<const std::string_view> link_properties;
  FieldVocabulary fields;
  /// A line feed and a tab of a translation inside a run, between its text elements.
  std::string_view line_break_in_run;
  std::string_view tab_in_run;
  /// Whether a run is code, from the bytes of its properties (the run's start tag and
  /// properties, for paragraph slots): such a run is kept whole as a placeholder, and a
  /// paragraph of nothing else is not translated. Null: no run is code.
  bool (*is_code)(std::string_view properties) = nullptr;
  /// Mixed content: the names of the part's styles that set code (read once per part), and
  /// the span attribute naming a style. A span in such a style, or in a style whose own name
  /// says code, is kept whole as a placeholder. Null: no span is code.
  std::vector<std::string> (*code_styles)(std::string_view part) = nullptr;
  std::string_view style_attribute;
  /// Elements whose paragraphs are no text to translate (a spreadsheet cell holding a number
  /// or a formula shows its value as a paragraph); null when there are none.
  bool (*skip)(std::string_view name, std::string_view tag) = nullptr;
};

}  // namespace quorvel
