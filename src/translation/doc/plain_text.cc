#include "translation/doc/plain_text.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text.h"
#include "translation/doc/limits.h"
#include "translation/doc/text_encoding.h"

namespace quorvel {
namespace {

bool is_fence_line(std::string_view line) {
  auto rest = trim_start(line);
  return rest.starts_with("```") || rest.starts_with("~~~");
}

// A line of one punctuation mark repeated, as text files draw rules and underline or
// overline headings ("=====", "-----", "~~~~~"): it holds no words and ends a paragraph.
// Backticks only ever fence code; a short run of tildes does too.
bool is_rule_line(std::string_view line) {
  const auto marks = trim_end(trim_start(line));
  constexpr std::string_view kMarks = "=-~^*+#\"'._:";
  if (marks.size() < 3 || kMarks.find(marks[0]) == std::string_view::npos) return false;
  if (marks[0] == '~' && marks.size() < 4) return false;
  return marks.find_first_not_of(marks[0]) == std::string_view::npos;
}

std::string_view leading_space(std::string_view line) {
  return line.substr(0, line.size() - trim_start(line).size());
}

class PlainParser {
 public:
  void line(std::string_view line) {
    if (in_fence_) {
      append_line(literal_, line);
      if (is_fence_line(line)) {
        flush_literal();
        in_fence_ = false;
      }
    } else if (is_rule_line(line) && !(paragraph_.empty() && trim_start(line)[0] == '~')) {
      // Under a paragraph a run of tildes underlines it; on its own it may open a fence.
      flush_paragraph();
      append_line(literal_, line);
      flush_literal();
    } else if (is_fence_line(line)) {
      flush_paragraph();
      append_line(literal_, line);
      in_fence_ = true;
    } else if (!is_blank(line)) {
      append_line(paragraph_, line);
    } else {
      flush_paragraph();
      append_line(literal_, line);
      flush_literal();
    }
  }

  PlainDocument finish() {
    flush_paragraph();
    flush_literal();  // an unclosed fence runs to the end of the file
    return std::move(document_);
  }

  bool too_many_segments() const { return document_.segments.size() > MAX_DOCUMENT_SEGMENTS; }

 private:
  static void append_line(std::string& to, std::string_view line) {
    // Room for the line and its line feed at once: appending the line feed to a line of
    // hundreds of megabytes would otherwise double the buffer.
    const std::size_t needed = to.size() + line.size() + 1;
    if (needed > to.capacity()) to.reserve(std::max(needed, 2 * to.capacity()));
    to += line;
    to += '\n';
  }

  // The paragraph's indentation stays out of the model's text: its first line's is written
  // before it as it was, and the indentation its other lines share after each line feed of
  // its translation, so nested lists and indented blocks keep their shape.
  void flush_paragraph() {
    if (!is_blank(paragraph_)) {
      paragraph_.pop_back();  // every line ends with '\n'
      std::string lead(leading_space(paragraph_));
      paragraph_.erase(0, lead.size());
      append_literal(document_, lead);
      plain_text::SegmentRef ref;
      ref.segment = document_.segments.size();
      ref.source = std::move(paragraph_);
      ref.continuation = shared_continuation(ref.source);
      std::string text;
      std::size_t pos = 0;
      bool first_line = true;
      while (auto line = next_line(ref.source, pos)) {
        if (!first_line) text += '\n';
        text += first_line ? *line : line->substr(ref.continuation.size());
        first_line = false;
      }
      text.resize(trim_end(text).size());
      document_.segments.push_back(Segment{std::move(text)});
      document_.blocks.emplace_back(std::move(ref));
    }
    paragraph_ = std::string();
  }

  // The leading spaces and tabs every line after the first starts with.
  static std::string shared_continuation(std::string_view source) {
    std::size_t pos = source.find('\n');
    if (pos == std::string_view::npos) return {};
    std::string_view shared;
    bool first = true;
    ++pos;
    while (auto line = next_line(source, pos)) {
      const auto space = leading_space(*line);
      if (first) {
        shared = space;
        first = false;
      } else {
        std::size_t n = 0;
        while (n < shared.size() && n < space.size() && shared[n] == space[n]) ++n;
        shared = shared.substr(0, n);
      }
    }
    return std::string(shared);
  }

  void flush_literal() { append_literal(document_, literal_); }

  PlainDocument document_;
  std::string paragraph_;
  std::string literal_;
  bool in_fence_ = false;
};

}  // namespace

void append_literal(PlainDocument& document, std::string& literal) {
  if (literal.empty()) return;
  auto* last =
      document.blocks.empty() ? nullptr : std::get_if<plain_text::Literal>(&document.blocks.back());
  if (last != nullptr) {
    last->text += literal;
  } else {
    document.blocks.emplace_back(std::in_place_type<plain_text::Literal>, std::move(literal));
  }
  literal.clear();
}

Result<PlainDocument> split_plain_text(std::string_view text) {
  PlainParser parser;
  std::size_t pos = 0;
  while (auto line = next_line(text, pos)) {
    parser.line(*line);
    if (parser.too_many_segments()) return too_many_segments();
  }
  auto document = parser.finish();
  if (document.segments.size() > MAX_DOCUMENT_SEGMENTS) return too_many_segments();
  if (document.segments.empty()) return fail(ErrorKind::format, "no translatable text found");
  return document;
}

Result<PlainDocument> parse_plain_text(const std::string& path) {
  auto text = read_undeclared_text(path, MAX_TEXT_FILE_BYTES);
  if (!text) return std::unexpected(text.error());
  auto document = split_plain_text(text->text);
  if (document) document->read_as = std::move(text->read_as);
  return document;
}

std::string render_plain_text(const PlainDocument& document, const Translations& translations) {
  // Room for the source's size: exact where paragraphs are kept (a kept paragraph may be
  // hundreds of megabytes, and growing by doubling would hold twice that), close otherwise.
  std::size_t source_size = 0;
  for (const auto& block : document.blocks) {
    if (const auto* literal = std::get_if<plain_text::Literal>(&block)) {
      source_size += literal->text.size();
    } else {
      const auto& ref = std::get<plain_text::SegmentRef>(block);
      source_size += ref.source.size() + (ref.line_end ? 1 : 0);
    }
  }
  std::string out;
  out.reserve(source_size);
  for (const auto& block : document.blocks) {
    if (const auto* literal = std::get_if<plain_text::Literal>(&block)) {
      out += literal->text;
      continue;
    }
    const auto& ref = std::get<plain_text::SegmentRef>(block);
    const auto& translation = translations[ref.segment];
    if (!translation || *translation == document.segments[ref.segment].text) {
      out += ref.source;  // kept: not a byte changes
    } else {
      std::string text(trim_end(*translation));
      if (!ref.markup.empty()) text = restore_inline_tags(text, ref.markup);
      for (char c : text) {
        if (c != '\n') {
          out += c;
        } else if (ref.single_line) {
          out += ' ';
        } else {
          out += '\n';
          out += ref.continuation;
        }
      }
    }
    if (ref.line_end) out += '\n';
  }
  return out;
}

Result<void> write_plain_text(const PlainDocument& document, const Translations& translations,
                              const std::string& output_path) {
  return write_file_atomic(output_path, render_plain_text(document, translations));
}

}  // namespace quorvel
