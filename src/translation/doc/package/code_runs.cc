#include "translation/doc/package/code_runs.h"

#include <algorithm>
#include <string>

#include "platform/text.h"
#include "translation/doc/package/xml.h"

namespace quorvel {
namespace {

// Lower-case names; a family matches when it starts with one of them.
constexpr std::string_view CODE_FONTS[] = {
    "courier",          "consolas",        "menlo",
    "monaco",           "lucida console",  "lucida sans typewriter",
    "source code",      "fira code",       "inconsolata",
    "cascadia",         "andale mono",     "ocr a",
    "jetbrains mono",   "ubuntu mono",     "roboto mono",
    "dejavu sans mono", "liberation mono", "noto mono",
    "sf mono",          "pt mono",         "ibm plex mono",
    "fixedsys"};

constexpr std::string_view CODE_WORDS_IN_FONTS[] = {"mono", "code", "typewriter"};
constexpr std::string_view CODE_WORDS_IN_STYLES[] = {"code",        "verbatim",    "source_20_text",
                                                     "source text", "sourcetext",  "teletype",
                                                     "keyboard",    "preformatted"};

bool contains_any(const std::string& text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string::npos; });
}

}  // namespace

bool is_code_font(std::string_view family) {
  std::string name = ascii_lower(trim(family));
  if (name.starts_with('\'') || name.starts_with('"')) name = name.substr(1);
  for (std::string_view font : CODE_FONTS) {
    if (name.starts_with(font)) return true;
  }
  return contains_any(name, CODE_WORDS_IN_FONTS);
}

bool is_code_style(std::string_view name) {
  return contains_any(ascii_lower(name), CODE_WORDS_IN_STYLES);
}

bool has_attribute_value(std::string_view markup, std::span<const std::string_view> elements,
                         std::span<const std::string_view> attributes,
                         bool (*test)(std::string_view value)) {
  for (std::size_t at = markup.find('<'); at != std::string_view::npos;
       at = markup.find('<', at + 1)) {
    const std::size_t end = markup.find('>', at);
    if (end == std::string_view::npos) return false;
    const std::string_view tag = markup.substr(at, end + 1 - at);
    const std::size_t name_end = tag.find_first_of(" \t\r\n/>", 1);
    const std::string_view name = tag.substr(1, name_end - 1);
    if (std::find(elements.begin(), elements.end(), name) == elements.end()) continue;
    for (std::string_view attribute : attributes) {
      const std::string_view value = raw_attribute(tag, attribute);
      if (!value.empty() && test(value)) return true;
    }
  }
  return false;
}

}  // namespace quorvel
