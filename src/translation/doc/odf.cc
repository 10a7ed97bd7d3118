#include "translation/doc/odf.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "translation/doc/package/code_runs.h"
#include "translation/doc/package/paragraphs.h"
#include "translation/doc/package/xml.h"

namespace quorvel {
namespace {

constexpr std::string_view PARAGRAPHS[] = {"text:p", "text:h"};
constexpr std::string_view SPANS[] = {"text:span", "text:a"};
constexpr std::string_view LINKS[] = {"text:a"};
constexpr BreakElement BREAKS[] = {{"text:line-break", '\n'}, {"text:tab", '\t'}, {"text:s", ' '}};
constexpr std::string_view MARKERS[] = {"text:bookmark",
                                        "text:bookmark-start",
                                        "text:bookmark-end",
                                        "text:reference-mark",
                                        "text:reference-mark-start",
                                        "text:reference-mark-end",
                                        "text:soft-page-break",
                                        "text:change",
                                        "text:change-start",
                                        "text:change-end",
                                        "office:annotation-end",
                                        "text:toc-mark",
                                        "text:alphabetical-index-mark"};

// A cell shows its value as a paragraph; only cells holding text are translated.
bool holds_value(std::string_view name, std::string_view tag) {
  if (name != "table:table-cell" && name != "table:covered-table-cell") return false;
  if (!raw_attribute(tag, "table:formula").empty()) return true;
  std::string_view type = raw_attribute(tag, "office:value-type");
  return !type.empty() && type != "string";
}

// The start tags named `element` in `xml`, in order, with the bytes up to the next one.
std::vector<std::pair<std::string_view, std::string_view>> elements_named(
    std::string_view xml, std::string_view element) {
  std::vector<std::pair<std::string_view, std::string_view>> found;
  const std::string open = "<" + std::string(element) + " ";
  std::size_t at = xml.find(open);
  while (at != std::string_view::npos) {
    const std::size_t tag_end = xml.find('>', at);
    if (tag_end == std::string_view::npos) break;
    const std::size_t next = xml.find(open, tag_end);
    const std::size_t body_end = next == std::string_view::npos ? xml.size() : next;
    found.emplace_back(xml.substr(at, tag_end + 1 - at), xml.substr(tag_end, body_end - tag_end));
    at = next;
  }
  return found;
}

// Text styles of the part that set a monospace font, directly or through the font face
// they name, or that inherit from a code style.
std::vector<std::string> code_styles(std::string_view xml) {
  std::vector<std::string> faces;
  for (const auto& [tag, body] : elements_named(xml, "style:font-face")) {
    if (is_code_font(raw_attribute(tag, "svg:font-family")) ||
        raw_attribute(tag, "style:font-pitch") == "fixed") {
      faces.emplace_back(raw_attribute(tag, "style:name"));
    }
  }
  std::vector<std::string> styles;
  for (const auto& [tag, body] : elements_named(xml, "style:style")) {
    const std::size_t end = body.find("</style:style>");
    const std::string_view own = body.substr(0, end);
    const std::size_t properties = own.find("<style:text-properties ");
    std::string_view face;
    std::string_view family;
    if (properties != std::string_view::npos) {
      const std::string_view rest = own.substr(properties);
      const std::string_view props = rest.substr(0, rest.find('>') + 1);
      face = raw_attribute(props, "style:font-name");
      family = raw_attribute(props, "fo:font-family");
    }
    const bool code = is_code_style(raw_attribute(tag, "style:parent-style-name")) ||
                      (!family.empty() && is_code_font(family)) ||
                      (!face.empty() && std::find(faces.begin(), faces.end(), face) != faces.end());
    if (code) styles.emplace_back(raw_attribute(tag, "style:name"));
  }
  return styles;
}

constexpr ParagraphVocabulary ODF_TEXT{
    .paragraphs = PARAGRAPHS,
    .spans = SPANS,
    .breaks = BREAKS,
    .markers = MARKERS,
    .line_break_in_text = "<text:line-break/>",
    .tab_in_text = "<text:tab/>",
    .space_element = "text:s",
    .space_count_attribute = "text:c",
    .links = LINKS,
    .code_styles = code_styles,
    .style_attribute = "text:style-name",
    .skip = holds_value,
};

Result<std::vector<ChosenPart>> choose_parts(const EntryReader& package) {
  std::vector<ChosenPart> chosen;
  for (std::string_view name : {"content.xml", "styles.xml"}) {
    std::size_t entry = package.find(name);
    if (entry < package.entries.size()) chosen.push_back({entry, &ODF_PART});
  }
  return chosen;
}

}  // namespace

const PartReader ODF_PART = ParagraphPart<ODF_TEXT>::reader;
const PackageFormat ODT_FORMAT{"odt", ODF_LIMITS, choose_parts, "mimetype"};
const PackageFormat ODS_FORMAT{"ods", ODF_LIMITS, choose_parts, "mimetype"};
const PackageFormat ODP_FORMAT{"odp", ODF_LIMITS, choose_parts, "mimetype"};

}  // namespace quorvel
