#pragma once
// The parts of a page that reading finds and writing replaces, shared by the parse
// (html_scan.h) and the format's reader and writer (html.h).

#include <cstddef>
#include <string>
#include <vector>

#include "translation/doc/package/xml.h"

namespace quorvel {

/// How written text is escaped: an HTML page may use HTML's own entities (&nbsp;), an XHTML
/// document of a package only what every XML reader knows.
enum class HtmlMode { html, xml };

namespace html {

enum class SlotKind {
  text,       // the text of a block: its translation, inline tags restored from `tags`
  attribute,  // an attribute value without its quotes (`quoted` false: written unquoted)
  language,   // the page's language: the target replaces it (an empty span inserts)
};

/// A span of the source that writing may replace. Slots are sorted by where they start;
/// attribute slots may lie inside the tags of a text slot, nothing else overlaps.
struct Slot {
  SlotKind kind = SlotKind::text;
  ByteSpan span;
  std::size_t segment = 0;       // text and attribute slots
  std::vector<ByteSpan> tags;    // text: tag n is the source bytes tags[n - 1] (a close tag
  std::vector<ByteSpan> closes;  //   closes[n - 1]; empty for a placeholder)
  bool quoted = true;            // attribute: the value sits between quotes
  std::string inserted;          // language: written before the target (` lang="` ...)
  std::string after;             // language: written after it
};

}  // namespace html

}  // namespace quorvel
