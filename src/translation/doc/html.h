#pragma once
// HTML and XHTML pages, and the XHTML documents of an EPUB (HtmlMode::xml). An HTML page is
// parsed with an HTML5 parser, an XHTML page with an XML parser, both keeping source offsets
// (html_tree.h); the text of each block element is one segment, with inline elements as tags; the
// attributes people read (alt, title, placeholder, aria-label, a meta description) are segments of
// their own. Writing replaces only the bytes of translated text and sets the page's language: every
// other byte stays as it was.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/doc/html_model.h"
#include "translation/request.h"

namespace quorvel {

struct HtmlDocument {
  std::string source;  // the whole file
  HtmlMode mode = HtmlMode::html;
  bool ascii_only = false;        // declares an encoding other than UTF-8: written in ASCII alone
  std::string read_as;            // the encoding it was converted from, when not UTF-8
  std::vector<html::Slot> slots;  // in source order
  std::vector<Segment> segments;
};

/// Reads an HTML or XHTML file. A page in another encoding than UTF-8 (the one it declares, or
/// without a declaration the one text_encoding.h recognises) is converted, and its
/// declaration then says UTF-8; a page that declares another encoding but holds only ASCII
/// stays as it is (written in ASCII alone). A .xhtml file, or another that starts with an
/// XML declaration and is well-formed, is read as XML. Fails with "reading {path}", an
/// encoding's message, split_html's, or, when nothing is left to translate, "no translatable
/// text found".
Result<HtmlDocument> parse_html(const std::string& path);

/// The parsing step alone, on text already read; with no segment it still succeeds. Fails
/// as scan_html does, or with an encoding's message.
Result<HtmlDocument> split_html(std::string text, HtmlMode mode);

/// The page with each slot's translation written in and its language set to `target`
/// (the language is left alone when `target` is empty); expects one entry of
/// `translations` per segment.
std::string render_html(const HtmlDocument& document, const Translations& translations,
                        std::string_view target);

/// Writes the rendered page to `output_path` ("writing {path}" on failure).
Result<void> write_html(const HtmlDocument& document, const Translations& translations,
                        const std::string& output_path, std::string_view target);

}  // namespace quorvel
