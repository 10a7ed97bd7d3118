#include "translation/doc/package/edits.h"

#include <fmt/core.h>

#include <algorithm>

namespace quorvel {

std::string apply_edits(std::string_view xml, std::vector<Edit> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.span.begin < b.span.begin; });
  std::string out;
  out.reserve(xml.size() + xml.size() / 4);
  std::size_t copied = 0;
  for (const auto& edit : edits) {
    if (edit.span.begin < copied) continue;
    out.append(xml.substr(copied, edit.span.begin - copied));
    out += edit.bytes;
    copied = edit.span.end;
  }
  out.append(xml.substr(copied));
  return out;
}

std::unexpected<Error> source_changed(std::string what) {
  return fail(ErrorKind::format, what + "; the source changed after it was read");
}

std::string preserving(std::string_view tag, std::string_view name) {
  std::string out = fmt::format("<{}", name);
  for (const auto& attribute : raw_attributes(tag)) {
    if (attribute.name == "xml:space") continue;
    out += fmt::format(" {}={}", attribute.name, attribute.quoted_value);
  }
  return out + " xml:space=\"preserve\">";
}

}  // namespace quorvel
