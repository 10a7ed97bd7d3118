#include "translation/doc/docx.h"

#include <algorithm>

#include "translation/doc/package/code_runs.h"
#include "translation/doc/package/paragraphs.h"

namespace quorvel {
namespace {

constexpr std::string_view PARAGRAPHS[] = {"w:p"};
// Tab stops and page breaks are layout; a text-wrapping break is a line of the text.
constexpr BreakElement BREAKS[] = {
    {"w:br", '\n', "w:type", "textWrapping"}, {"w:cr", '\n'}, {"w:tab", '\t'}};
constexpr std::string_view RUN_MARKERS[] = {"w:lastRenderedPageBreak", "w:softHyphen",
                                            "w:noBreakHyphen"};
constexpr std::string_view LINKS[] = {"w:hyperlink"};
constexpr std::string_view LINK_MARKERS[] = {"w:proofErr"};
constexpr std::string_view STYLE_ELEMENTS[] = {"w:rStyle"};
constexpr std::string_view STYLE_ATTRIBUTES[] = {"w:val"};
constexpr std::string_view FONT_ELEMENTS[] = {"w:rFonts"};
constexpr std::string_view FONT_ATTRIBUTES[] = {"w:ascii", "w:hAnsi"};

bool is_code_run(std::string_view properties) {
  return has_attribute_value(properties, STYLE_ELEMENTS, STYLE_ATTRIBUTES, is_code_style) ||
         has_attribute_value(properties, FONT_ELEMENTS, FONT_ATTRIBUTES, is_code_font);
}

// Deleted text (<w:delText>) and field instructions are no text elements; a tracked insertion
// or a content control around text leaves its paragraph unmodelled, read flat.
constexpr ParagraphVocabulary WORDPROCESSING{
    .paragraphs = PARAGRAPHS,
    .run = "w:r",
    .text = "w:t",
    .breaks = BREAKS,
    .slots = SlotUnit::text_element,
    .properties = "w:rPr",
    .run_markers = RUN_MARKERS,
    .links = LINKS,
    .link_markers = LINK_MARKERS,
    .fields = {.character = "w:fldChar",
               .type_attribute = "w:fldCharType",
               .begin = "begin",
               .end = "end",
               .instruction = "w:instrText",
               .simple = "w:fldSimple"},
    .line_break_in_run = "<w:br/>",
    .tab_in_run = "<w:tab/>",
    .is_code = is_code_run,
};

bool is_numbered_part(const std::string& name, std::string_view prefix) {
  return name.starts_with(prefix) && name.ends_with(".xml");
}

// The names starting with `prefix`, sorted byte-wise (header10 before header2), each once.
std::vector<std::string> sorted_names(const EntryReader& package, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& entry : package.entries) {
    if (is_numbered_part(entry.name, prefix)) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The parts that hold text, in reading order, each name once.
Result<std::vector<ChosenPart>> choose_parts(const EntryReader& package) {
  std::vector<std::string> names{"word/document.xml"};
  for (auto& name : sorted_names(package, "word/header")) names.push_back(std::move(name));
  for (auto& name : sorted_names(package, "word/footer")) names.push_back(std::move(name));
  for (const char* name : {"word/footnotes.xml", "word/endnotes.xml", "word/comments.xml"}) {
    names.emplace_back(name);
  }
  std::vector<ChosenPart> chosen;
  for (const auto& name : names) {
    std::size_t index = package.find(name);
    if (index < package.entries.size()) chosen.push_back({index, &DOCX_PART});
  }
  return chosen;
}

}  // namespace

const PartReader DOCX_PART = ParagraphPart<WORDPROCESSING>::reader;
const PackageFormat DOCX_FORMAT{"docx", DOCX_LIMITS, choose_parts, {}};

}  // namespace quorvel
