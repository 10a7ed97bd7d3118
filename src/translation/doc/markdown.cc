// Markdown blocks: the markers of headings, list items, block quotes and table rows are
// literal text around the segments, so the model sees only the words and what it answers
// cannot drop or mangle the structure.

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "translation/doc/limits.h"
#include "translation/doc/text_encoding.h"
#include "translation/doc/markdown_inline.h"
#include "translation/doc/plain_text.h"

namespace quorvel {
namespace {

constexpr std::string_view HTML_BLOCK_TAGS[] = {
    "address",  "article", "aside",  "blockquote", "center", "details", "dialog", "div", "dl",
    "fieldset", "figure",  "footer", "form",       "h1",     "h2",      "h3",     "h4",  "h5",
    "h6",       "header",  "hr",     "html",       "iframe", "main",    "nav",    "ol",  "p",
    "picture",  "pre",     "script", "section",    "style",  "summary", "table",  "ul",  "video"};

// Matches an opening and a closing fence alike, at whatever indentation; line() flips in_fence_ on
// each match.
bool is_fence_line(std::string_view line) {
  auto rest = trim_start(line);
  return rest.starts_with("```") || rest.starts_with("~~~");
}

// True for a comment, or for an opening or closing tag whose name is in HTML_BLOCK_TAGS, in either
// case of letters. Inline tags such as `<b>` return false, so their line is read as ordinary text.
bool starts_html_block(std::string_view line) {
  auto rest = trim_start(line);
  if (rest.starts_with("<!--")) return true;
  if (!rest.starts_with('<')) return false;
  rest.remove_prefix(rest.starts_with("</") ? 2 : 1);
  std::size_t n = 0;
  while (n < rest.size() && std::isalnum(static_cast<unsigned char>(rest[n]))) ++n;
  std::string name = ascii_lower(rest.substr(0, n));
  // A name that runs to the end of the line counts as a finished tag, so `<div` with its
  // attributes on the next line still starts a block. The check below rejects names that go on,
  // such as `<p-x>`, and autolinks such as `<https:`.
  char after = n < rest.size() ? rest[n] : '>';
  if (after != ' ' && after != '>' && after != '/' && after != '\t') return false;
  for (auto tag : HTML_BLOCK_TAGS) {
    if (name == tag) return true;
  }
  return false;
}

// A rule (---, ***, ___) or a setext heading's underline (===, ---).
bool is_rule_line(std::string_view line) {
  auto rest = trim(line);
  if (rest.empty()) return false;
  char c = rest[0];
  if (c != '-' && c != '*' && c != '_' && c != '=') return false;
  std::size_t count = 0;
  for (char x : rest) {
    if (x == c) {
      ++count;
    } else if (x != ' ' && x != '\t') {
      return false;
    }
  }
  // One `=` is enough and two hyphens are, since underlines may be short; `*` and `_` need three.
  // Spaces between the marks are allowed, so `* * *` counts 3.
  return count >= 3 || c == '=' || (c == '-' && count >= 2);
}

// The length of a footnote definition's marker (`[^1]: `, spaces after it included), or 0.
std::size_t footnote_marker_length(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (!line.substr(i).starts_with("[^")) return 0;
  const std::size_t label = i + 2;
  const std::size_t close = line.find("]:", label);
  // An empty label (`[^]:`) is no footnote. For `[^1]: text`, label is 2, close is 3, and the
  // result is 6, the index of the `t`.
  if (close == std::string_view::npos || close == label) return 0;
  if (line.substr(label, close - label).find_first_of(" \t[]") != std::string_view::npos) return 0;
  i = close + 2;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// Loose on purpose of order: `[^1]: text` matches here too, so line() must try
// footnote_marker_length first or the footnote's words would stay literal.
bool is_link_definition(std::string_view line) {
  auto rest = trim_start(line);
  return rest.starts_with('[') && rest.find("]:") != std::string_view::npos;
}

// Needs both a pipe and a hyphen, so a plain `---` is left to is_rule_line, and a row holding a
// letter or digit is never taken for one.
bool is_alignment_row(std::string_view line) {
  auto rest = trim(line);
  if (rest.find('|') == std::string_view::npos || rest.find('-') == std::string_view::npos) {
    return false;
  }
  for (char c : rest) {
    if (c != '|' && c != '-' && c != ':' && c != ' ' && c != '\t') return false;
  }
  return true;
}

// The pipes of a table row that separate cells: not escaped, not inside a code span.
std::vector<std::size_t> cell_pipes(std::string_view line) {
  std::vector<std::size_t> pipes;
  bool in_code = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      // Skips the escaped character, so `\|` neither ends a cell nor, as an escaped backtick,
      // toggles in_code.
      ++i;
    } else if (line[i] == '`') {
      in_code = !in_code;
    } else if (line[i] == '|' && !in_code) {
      pipes.push_back(i);
    }
  }
  return pipes;
}

// The markers at the start of a line: block quotes, then one list marker (with a task box).
struct BlockPrefix {
  std::size_t length = 0;  // the whole prefix, spaces after it included
  std::size_t quote = 0;   // the quote markers alone
  bool list = false;
};

// Reads quote markers, then at most one list marker, then a task box. For `> - [x] done`, quote is
// 2, the list marker moves i to 4 and the box to 8, so length is 8 and list is true.
BlockPrefix block_prefix(std::string_view line) {
  BlockPrefix prefix;
  std::size_t i = 0;
  auto skip_spaces = [&] {
    while (i < line.size() && line[i] == ' ') ++i;
  };
  skip_spaces();
  bool quoted = false;
  while (i < line.size() && line[i] == '>') {
    quoted = true;
    ++i;
    skip_spaces();
  }
  if (quoted) prefix.quote = i;
  std::size_t marker = i;
  if (i + 1 < line.size() && (line[i] == '-' || line[i] == '*' || line[i] == '+') &&
      line[i + 1] == ' ') {
    i += 2;
  } else {
    // An ordered marker has at most nine digits and needs `.` or `)` and a space after them;
    // otherwise i goes back to marker and the digits stay part of the text, as in `2024 was`.
    while (i < line.size() && i - marker < 9 && std::isdigit(static_cast<unsigned char>(line[i]))) {
      ++i;
    }
    if (i > marker && i + 1 < line.size() && (line[i] == '.' || line[i] == ')') &&
        line[i + 1] == ' ') {
      i += 2;
    } else {
      i = marker;
    }
  }
  if (i > marker) {
    prefix.list = true;
    std::string_view rest = line.substr(i);
    if (rest.starts_with("[ ] ") || rest.starts_with("[x] ") || rest.starts_with("[X] ")) i += 4;
    skip_spaces();
  }
  // Indentation alone is no prefix: length stays 0, and line() then treats the line as paragraph
  // text.
  if (quoted || prefix.list) prefix.length = i;
  return prefix;
}

// Parses line by line, keeping a pending paragraph (possibly a list item or a quote) that
// following lines may continue.
class MarkdownParser {
 public:
  explicit MarkdownParser(std::string_view text) : text_(text) {}

  Result<PlainDocument> parse() {
    front_matter();
    while (auto current = next_line(text_, pos_)) {
      line(*current);
      // Checked after each line so that a huge file stops early instead of filling memory first;
      // the check after the loop covers the paragraph that the final flush adds.
      if (document_.segments.size() > MAX_DOCUMENT_SEGMENTS) return too_many_segments();
    }
    // The paragraph goes first, because emit leaves its suffix in literal_, which flush_literal
    // then hands over with the rest of the tail.
    flush_paragraph();
    flush_literal();
    if (document_.segments.size() > MAX_DOCUMENT_SEGMENTS) return too_many_segments();
    if (document_.segments.empty()) return fail(ErrorKind::format, "no translatable text found");
    return std::move(document_);
  }

 private:
  struct Pending {
    std::string prefix;
    std::string raw;   // the source bytes after the prefix
    std::string text;  // what the model sees: continuation lines without their markers
    // Passed on with the segment: the quote markers, then spaces as wide as the list marker. `> -
    // item` gives `> ` and two spaces; a footnote gives four spaces.
    std::string continuation;
    std::string quote;  // the quote markers of a quote-only paragraph, which its lines repeat
    bool open = false;
  };

  // YAML between two lines of three hyphens at the very top stays as it is.
  void front_matter() {
    // Works on a local position and writes nothing until the closing line is found. Without one,
    // pos_ stays 0 and the first `---` is read as an ordinary rule.
    std::size_t pos = 0;
    auto first = next_line(text_, pos);
    if (!first || *first != "---") return;
    while (auto line = next_line(text_, pos)) {
      if (*line == "---" || *line == "...") {
        std::size_t end = pos;
        pos = 0;
        while (pos < end) literal_line(*next_line(text_, pos));
        pos_ = end;
        return;
      }
    }
  }

  // Reads from a copy of pos_, so the line is still there for parse(). While line() runs, pos_ is
  // already past the current line, so this is the one after it.
  std::optional<std::string_view> peek() const {
    std::size_t pos = pos_;
    return next_line(text_, pos);
  }

  // The order of the tests matters. Fences come first so that a closing fence is seen while
  // in_fence_ is set; rules come before block_prefix, which would read `- - -` as a list item.
  // Branches that end a paragraph flush it before adding their own output, or the text would come
  // out in the wrong order.
  void line(std::string_view line) {
    if (is_fence_line(line)) {
      flush_paragraph();
      literal_line(line);
      in_fence_ = !in_fence_;
      return;
    }
    if (in_fence_ || (in_html_ && !is_blank(line))) return literal_line(line);
    if (is_blank(line)) {
      flush_paragraph();
      in_html_ = in_table_ = false;
      return literal_line(line);
    }
    // An HTML line does not interrupt an open paragraph; it goes on to the tests below and usually
    // continues it. Otherwise the block stays literal up to the next blank line.
    if (starts_html_block(line) && !pending_.open) {
      in_html_ = true;
      return literal_line(line);
    }
    if (is_table_row(line)) {
      flush_paragraph();
      in_table_ = true;
      return is_alignment_row(line) ? literal_line(line) : table_row(line);
    }
    in_table_ = false;
    if (std::size_t marker = footnote_marker_length(line)) {
      // A footnote's text is a paragraph of its own; its lines go on indented.
      flush_paragraph();
      return start_paragraph(line.substr(0, marker), line.substr(marker), "    ", "");
    }
    if (is_rule_line(line) || is_link_definition(line)) {
      flush_paragraph();
      return literal_line(line);
    }
    if (heading(line)) return;
    BlockPrefix prefix = block_prefix(line);
    std::string_view quote = line.substr(0, prefix.quote);
    // A line continues the open paragraph when it has no markers, or when it repeats the quote
    // markers of a quote-only paragraph. After `> a`, the line `> b` joins it, while `>> b` or `>
    // - b` starts a new one. Trimming makes `>` and `> ` equal.
    if (prefix.length == 0 || (!prefix.list && pending_.open && !pending_.quote.empty() &&
                               trim(quote) == trim(pending_.quote))) {
      if (pending_.open) return continue_paragraph(line, prefix.length);
      if (prefix.length == 0) return start_paragraph("", line, "", "");
    }
    flush_paragraph();
    std::string continuation(quote);
    continuation.append(prefix.length - prefix.quote, ' ');
    // A list item gets no quote, so after `> - item` a line `> more` starts its own paragraph
    // instead of joining the item.
    start_paragraph(line.substr(0, prefix.length), line.substr(prefix.length), continuation,
                    prefix.list ? "" : quote);
  }

  // Inside a table a pipe anywhere is enough. Outside one, the line must start with a pipe or
  // stand above an alignment row, so a sentence that merely holds a pipe stays a paragraph.
  bool is_table_row(std::string_view line) const {
    if (line.find('|') == std::string_view::npos) return false;
    if (in_table_ || trim_start(line).starts_with('|')) return true;
    auto next = peek();
    return next && is_alignment_row(*next);
  }

  bool heading(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    std::size_t hashes = i;
    while (i < line.size() && line[i] == '#') ++i;
    hashes = i - hashes;
    // Seven hashes, or text right after them as in `#tag`, make no heading; the caller then goes
    // on with the line, as nothing has been flushed yet.
    if (hashes == 0 || hashes > 6 || (i < line.size() && line[i] != ' ' && line[i] != '\t')) {
      return false;
    }
    flush_paragraph();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string_view content = line.substr(i);
    // A closing run of hashes stays with the markers.
    std::string_view body = trim_end(content);
    std::size_t end = body.size();
    while (end > 0 && body[end - 1] == '#') --end;
    // The closing run counts only after a space or when nothing precedes it. `## Title ##` gives
    // the body `Title` and the suffix ` ##` with the newline, while `# C#` keeps its `#`.
    if (end < body.size() && (end == 0 || body[end - 1] == ' '))
      body = trim_end(body.substr(0, end));
    std::string suffix(content.substr(body.size()));
    suffix += '\n';
    emit(std::string(line.substr(0, i)), std::string(body), std::string(body), suffix, "", true);
    return true;
  }

  // Each cell becomes its own segment and each pipe is literal text after it. The remainder past
  // the last pipe is a cell as well, so rows without outer pipes work; with them it is empty and
  // adds no segment.
  void table_row(std::string_view line) {
    std::size_t start = 0;
    for (std::size_t pipe : cell_pipes(line)) {
      cell(line.substr(start, pipe - start));
      literal_ += '|';
      start = pipe + 1;
    }
    cell(line.substr(start));
    literal_ += '\n';
  }

  void cell(std::string_view cell) {
    std::string_view content = trim(cell);
    if (content.empty()) {
      literal_ += cell;
      return;
    }
    // Holds because content is a view into cell; the padding on both sides goes to the prefix and
    // suffix, so the columns keep their spacing.
    std::size_t lead = static_cast<std::size_t>(content.data() - cell.data());
    std::string prefix(cell.substr(0, lead));
    std::string suffix(cell.substr(lead + content.size()));
    emit(prefix, std::string(content), std::string(content), suffix, "", true);
  }

  // Overwrites pending_, so an open paragraph must be flushed before the call or its text is lost.
  void start_paragraph(std::string_view prefix, std::string_view rest, std::string continuation,
                       std::string_view quote) {
    pending_ = Pending{std::string(prefix),     std::string(rest),  std::string(rest),
                       std::move(continuation), std::string(quote), true};
  }

  // raw keeps the whole line and text drops its markers and indentation: `> a` then `> b` gives
  // raw `a`, newline, `> b`, but text `a`, newline, `b`.
  void continue_paragraph(std::string_view line, std::size_t marker_length) {
    pending_.raw += '\n';
    pending_.raw += line;
    pending_.text += '\n';
    pending_.text += trim_start(line.substr(marker_length));
  }

  void flush_paragraph() {
    // Makes the call harmless when no paragraph is open, so callers need not check.
    if (!pending_.open) return;
    Pending p = std::move(pending_);
    pending_ = Pending{};
    emit(std::move(p.prefix), std::move(p.raw), std::move(p.text), "\n", std::move(p.continuation),
         false);
  }

  // Literal prefix, the segment, literal suffix. Markup that wraps the whole text (a bold
  // paragraph, a heading that is one link) goes with the prefix and suffix, not into a tag.
  void emit(std::string prefix, std::string raw, std::string text, std::string suffix,
            std::string continuation, bool single_line) {
    if (is_blank(text)) {
      literal_ += prefix + raw + suffix;
      return;
    }
    std::string_view raw_end = trim_end(raw);
    // Trailing whitespace moves in front of the suffix, so the model never sees it and the copy
    // keeps it. This must come before raw is cut.
    suffix.insert(0, raw.substr(raw_end.size()));
    raw.resize(raw_end.size());
    text.resize(trim_end(text).size());
    TaggedText tagged = tag_markdown_inline(text);
    // raw is tested too, since it may differ from text by the markers of later lines. For
    // `**Note**`, the prefix gains `**`, raw and text become `Note`, and the suffix starts with
    // `**`. One layer is taken off, not more.
    if (wraps_whole(tagged) && raw.starts_with(tagged.markup[0].open) &&
        raw.ends_with(tagged.markup[0].close)) {
      const auto [open, close] = tagged.markup[0];
      prefix += open;
      suffix.insert(0, close);
      raw = raw.substr(open.size(), raw.size() - open.size() - close.size());
      text = text.substr(open.size(), text.size() - open.size() - close.size());
      // Tagged afresh, because tag numbers are positions in markup plus one and the first entry is
      // now gone.
      tagged = tag_markdown_inline(text);
    }
    literal_ += prefix;
    // The literal text must enter the document before the segment's block, or the blocks would be
    // out of source order.
    flush_literal();
    plain_text::SegmentRef ref;
    // The index the segment will get when it is pushed below; nothing may be added to segments in
    // between.
    ref.segment = document_.segments.size();
    ref.source = std::move(raw);
    std::vector<std::size_t> links;  // a link opens with its bracket, a span with its delimiter
    for (std::size_t i = 0; i < tagged.markup.size(); ++i) {
      if (tagged.markup[i].open == "[") links.push_back(i + 1);
    }
    ref.markup = std::move(tagged.markup);
    ref.continuation = std::move(continuation);
    ref.single_line = single_line;
    ref.line_end = false;
    // Read from ref.markup, since tagged.markup has been moved from by now.
    const TagPolicy policy = ref.markup.empty() ? TagPolicy::none : TagPolicy::required;
    document_.blocks.emplace_back(std::move(ref));
    document_.segments.push_back(Segment{std::move(tagged.text), policy, std::move(links)});
    // Kept back rather than written, so it merges with the literal text up to the next segment.
    literal_ += suffix;
  }

  static bool wraps_whole(const TaggedText& tagged) {
    // Tag 1 must both open and close the text: `**a** and **b**` starts with tag 1 but ends with
    // tag 2, so it is left alone. An empty close means a placeholder, which wraps nothing.
    return !tagged.markup.empty() && !tagged.markup[0].close.empty() &&
           tagged.text.starts_with(open_tag(1)) && tagged.text.ends_with(close_tag(1));
  }

  void literal_line(std::string_view line) {
    literal_ += line;
    literal_ += '\n';
  }

  void flush_literal() { append_literal(document_, literal_); }

  // A view: the caller's text must outlive the parser.
  std::string_view text_;
  std::size_t pos_ = 0;  // the start of the next line
  PlainDocument document_;
  Pending pending_;
  std::string literal_;
  bool in_fence_ = false;
  bool in_html_ = false;
  bool in_table_ = false;
};

}  // namespace

Result<PlainDocument> split_markdown(std::string_view text) {
  // One parser for each text, as parse() moves its document out.
  return MarkdownParser(text).parse();
}

Result<PlainDocument> parse_markdown(const std::string& path) {
  auto text = read_undeclared_text(path, MAX_TEXT_FILE_BYTES);
  if (!text) return std::unexpected(text.error());
  // The parser views text->text, so text must live through this call; read_as is taken afterwards,
  // and only on success.
  auto document = split_markdown(text->text);
  if (document) document->read_as = std::move(text->read_as);
  return document;
}

}  // namespace quorvel
