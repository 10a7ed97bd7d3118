#pragma once
// The parse behind html.h: one walk over the page's tree (html_tree.h: the HTML5 parser's,
// or the XML parser's for HtmlMode::xml) that finds the slots of a page (block texts with their
// inline tags, readable attributes, the page's language) and the segments they hold. Reading and
// writing an EPUB document both run it over the same bytes, so they agree slot by slot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/doc/html_model.h"
#include "translation/request.h"

namespace quorvel {

struct ScannedHtml {
  std::vector<html::Slot> slots;  // sorted by start
  std::vector<Segment> segments;  // in slot order
  /// What the page's first meta element that names an encoding names (charset, or the
  /// charset of an http-equiv content type), lower case; never set in XML mode, where only
  /// the XML declaration names the encoding. Taken from the tree, not the bytes,
  /// so that writing translations, which never adds or removes an element, cannot change it.
  std::optional<std::string> declared_encoding;
  /// Where every meta element's encoding name stands (its charset attribute's value, or the
  /// name after "charset=" in a content type), so that a converted copy can name another.
  std::vector<ByteSpan> encoding_values;
  /// Where the content of the page's own <head> start tag begins, when the page has one.
  std::optional<std::size_t> head_end;
};

/// The slots of `source` (UTF-8, a byte order mark allowed). Fails with "the page nests
/// elements more than {} deep", with too_many_segments(), or in XML mode with "the page is
/// not well-formed XML: line {n}: {what}".
Result<ScannedHtml> scan_html(std::string_view source, HtmlMode mode);

}  // namespace quorvel
