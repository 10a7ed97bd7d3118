/*
 * Reads and rewrites the "Name: value" lines of a header's decoded text, and compares language
 * tags. Lookup and rewriting share is_field, so they agree on which line holds a field.
 */
#include "translation/doc/po_header.h"

#include <fmt/core.h>

#include "platform/text.h"

namespace quorvel {
namespace {

// The colon must follow the name at once, so "Language" does not match a "Language-Team:" line.
bool is_field(std::string_view line, std::string_view name) {
  return line.starts_with(name) && line.substr(name.size()).starts_with(':');
}

}  // namespace

// The first matching line wins; a missing field and a blank one both come back empty.
std::string_view header_field(std::string_view fields, std::string_view name) {
  for (auto line : split_lines(fields)) {
    if (is_field(line, name)) return trim(line.substr(name.size() + 1));
  }
  return {};
}

std::string with_header_field(std::string_view fields, std::string_view name,
                              std::string_view value, bool replace) {
  std::string out;
  bool found = false;
  for (auto line : split_lines(fields)) {
    const bool ours = is_field(line, name);
    found = found || ours;
    out += ours && replace ? fmt::format("{}: {}", name, value) : std::string(line);
    out += '\n';
  }
  // Reached without a match, the field is appended even when `replace` is false, which only
  // protects an existing line.
  if (!found) out += fmt::format("{}: {}\n", name, value);
  return out;
}

bool names_target_language(std::string_view value, std::string_view target) {
  const std::string language = ascii_lower(value);
  const std::string wanted = ascii_lower(target);
  auto base = [](std::string_view tag) { return tag.substr(0, tag.find_first_of("_-.@")); };
  if (base(language) != base(wanted)) return false;
  // Regions are ignored except for Chinese: pt_BR matches pt-PT, but zh_CN does not match zh-TW,
  // while zh_TW matches zh-Hant.
  if (base(wanted) != "zh") return true;
  auto traditional = [](std::string_view tag) {
    for (std::string_view mark : {"tw", "hk", "mo", "hant"}) {
      if (tag.find(mark) != std::string_view::npos) return true;
    }
    return false;
  };
  return traditional(language) == traditional(wanted);
}

}  // namespace quorvel
