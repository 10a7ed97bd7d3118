#include "translation/doc/ass.h"

#include <fmt/core.h>

#include "platform/files.h"
#include "platform/text.h"
#include "translation/doc/limits.h"
#include "translation/doc/text_encoding.h"

namespace quorvel {
namespace {

// Fields of a Dialogue line when its section names none: Layer (or Marked), Start, End,
// Style, Name, MarginL, MarginR, MarginV, Effect, Text.
constexpr std::size_t DEFAULT_FIELDS = 10;

constexpr std::string_view BOM = "\xEF\xBB\xBF";

struct Token {
  std::string_view bytes;
  bool markup = false;
  std::size_t partner = SIZE_MAX;  // a style switched on, and the block that switches it off
};

// The markup at s[at]: an override block or a break, or nothing.
std::string_view markup_at(std::string_view s, std::size_t at) {
  if (s[at] == '{') {
    std::size_t close = s.find('}', at);
    return close == std::string_view::npos ? std::string_view() : s.substr(at, close + 1 - at);
  }
  if (s[at] == '\\' && at + 1 < s.size() &&
      (s[at + 1] == 'N' || s[at + 1] == 'n' || s[at + 1] == 'h')) {
    return s.substr(at, 2);
  }
  return {};
}

// Which style a block that does nothing else switches: 'i', 'b', 'u' or 's', with `on`
// telling which way; 0 for any other markup.
char style_switch(std::string_view markup, bool& on) {
  if (markup.size() < 4 || markup.size() > 5 || markup[1] != '\\') return 0;
  const char style = markup[2];
  if (std::string_view("ibus").find(style) == std::string_view::npos) return 0;
  std::string_view value = markup.substr(3, markup.size() - 4);
  on = value == "1";
  return value == "1" || value == "0" || value.empty() ? style : 0;
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  std::vector<std::size_t> open;  // style switches not yet switched off
  std::size_t text_start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::string_view markup = markup_at(s, i);
    if (markup.empty()) continue;
    if (i > text_start) tokens.push_back({s.substr(text_start, i - text_start)});
    bool on = false;
    const char style = style_switch(markup, on);
    if (style != 0 && on) {
      open.push_back(tokens.size());
    } else if (style != 0 && !open.empty() && tokens[open.back()].bytes[2] == style) {
      tokens[open.back()].partner = tokens.size();
      open.pop_back();
    }
    tokens.push_back({markup, true});
    i += markup.size() - 1;
    text_start = i + 1;
  }
  if (text_start < s.size()) tokens.push_back({s.substr(text_start)});
  return tokens;
}

TaggedText tag_tokens(const std::vector<Token>& tokens, std::size_t first, std::size_t last,
                      std::string_view plain) {
  TagBuilder builder;
  std::vector<std::size_t> ids(tokens.size(), 0);
  std::vector<bool> closes(tokens.size(), false);
  for (std::size_t i = first; i < last; ++i) {
    const Token& token = tokens[i];
    const bool paired = token.partner < last;
    if (!token.markup) {
      builder.text(token.bytes);
    } else if (closes[i]) {
      builder.close(ids[i]);
    } else if (paired) {
      ids[token.partner] = builder.open(token.bytes, tokens[token.partner].bytes);
      closes[token.partner] = true;
    } else {
      builder.placeholder(token.bytes);
    }
  }
  return std::move(builder).finish(plain);
}

void append_literal(AssDocument& document, std::string_view text) {
  if (text.empty()) return;
  if (!document.items.empty()) {
    if (auto* literal = std::get_if<ass::Literal>(&document.items.back())) {
      literal->text += text;
      return;
    }
  }
  document.items.push_back(ass::Literal{std::string(text)});
}

// Adds a Dialogue line's text field: markup at its ends stays literal, the rest a segment.
void add_text(AssDocument& document, std::string_view text) {
  std::vector<Token> tokens = tokenize(text);
  std::size_t first = 0;
  std::size_t last = tokens.size();
  while (first < last && tokens[first].markup) ++first;
  while (last > first && tokens[last - 1].markup) --last;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < first; ++i) begin += tokens[i].bytes.size();
  std::size_t end = text.size();
  for (std::size_t i = last; i < tokens.size(); ++i) end -= tokens[i].bytes.size();
  append_literal(document, text.substr(0, begin));
  std::string_view source = text.substr(begin, end - begin);
  if (!is_blank(source)) {
    TaggedText tagged = tag_tokens(tokens, first, last, source);
    document.items.push_back(
        ass::DialogueText{document.segments.size(), std::string(source), tagged.markup});
    const TagPolicy policy = tagged.markup.empty() ? TagPolicy::none : TagPolicy::required;
    document.segments.push_back(Segment{std::move(tagged.text), policy});
  } else {
    append_literal(document, source);
  }
  append_literal(document, text.substr(end));
}

std::unexpected<Error> bad_line(std::size_t number, std::string_view what) {
  return fail(ErrorKind::format, fmt::format("line {}: {}", number, what));
}

}  // namespace

namespace {

struct Reader {
  AssDocument document;
  bool events = false;                  // inside [Events]
  std::size_t fields = DEFAULT_FIELDS;  // of a Dialogue line, from the section's Format line
  bool started = false;                 // [Script Info] seen
};

// The text field of a Dialogue line's content (after "Dialogue:"): what follows the comma
// that ends the field before it.
std::optional<std::size_t> text_field_start(std::string_view content, std::size_t fields) {
  std::size_t at = 0;
  for (std::size_t comma = 1; comma < fields; ++comma) {
    at = content.find(',', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  return at;
}

Result<void> read_line(Reader& reader, std::string_view line, std::size_t number) {
  std::string_view content = line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0));
  if (content.ends_with('\r')) content.remove_suffix(1);
  std::string_view start =
      trim_start(number == 1 && content.starts_with(BOM) ? content.substr(BOM.size()) : content);
  if (!reader.started) {
    if (is_blank(start) || start.starts_with(';')) {
      append_literal(reader.document, line);
      return {};
    }
    if (!equals_ascii_ci(trim_end(start), "[Script Info]")) {
      return bad_line(number, "not an ASS or SSA script: it must start with [Script Info]");
    }
    reader.started = true;
  }
  if (start.starts_with('[')) {
    reader.events = equals_ascii_ci(trim_end(start), "[Events]");
    reader.fields = DEFAULT_FIELDS;
  } else if (reader.events && starts_with_ascii_ci(start, "Format:")) {
    reader.fields = 1;
    for (char c : start) reader.fields += c == ',' ? 1 : 0;
  } else if (reader.events && start.starts_with("Dialogue:")) {
    std::size_t head = content.size() - start.size() + 9;
    auto text = text_field_start(content.substr(head), reader.fields);
    if (!text) {
      return bad_line(number, fmt::format("a Dialogue line with fewer than the {} fields its "
                                          "Format line names",
                                          reader.fields));
    }
    if (reader.document.segments.size() == MAX_DOCUMENT_SEGMENTS) return too_many_segments();
    append_literal(reader.document, content.substr(0, head + *text));
    add_text(reader.document, content.substr(head + *text));
    append_literal(reader.document, line.substr(content.size()));
    return {};
  }
  append_literal(reader.document, line);
  return {};
}

// A translation as one line of dialogue text: a line feed would end the line, and a brace
// the model added would open an override block in the copy.
std::string one_line(std::string_view translation, bool braces) {
  std::string out;
  for (char c : trim(translation)) {
    if (c == '\r') continue;
    if (!braces && (c == '{' || c == '}')) c = c == '{' ? '(' : ')';
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

}  // namespace

Result<AssDocument> split_ass(std::string_view text) {
  Reader reader;
  std::size_t pos = 0;
  for (std::size_t number = 1; pos < text.size(); ++number) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end + 1;
    if (auto read = read_line(reader, text.substr(pos, end - pos), number); !read) {
      return std::unexpected(read.error());
    }
    pos = end;
  }
  if (reader.document.segments.empty()) return fail(ErrorKind::format, "no dialogue text found");
  return std::move(reader.document);
}

Result<AssDocument> parse_ass(const std::string& path) {
  auto text = read_undeclared_text(path, MAX_TEXT_FILE_BYTES);
  if (!text) return std::unexpected(text.error());
  auto document = split_ass(text->text);
  if (document) document->read_as = std::move(text->read_as);
  return document;
}

std::string render_ass(const AssDocument& document, const Translations& translations) {
  std::string out;
  for (const auto& item : document.items) {
    if (const auto* literal = std::get_if<ass::Literal>(&item)) {
      out += literal->text;
      continue;
    }
    const auto& dialogue = std::get<ass::DialogueText>(item);
    const auto& translation = translations[dialogue.segment];
    const std::string& sent = document.segments[dialogue.segment].text;
    if (!translation || *translation == sent) {
      out += dialogue.source;
    } else {
      // Override blocks go to the model as text only when the dialogue already read as tags.
      const std::size_t open = sent.find('{');
      const bool braces = open != std::string::npos && sent.find('}', open) != std::string::npos;
      out += restore_inline_tags(one_line(*translation, braces), dialogue.markup);
    }
  }
  return out;
}

Result<void> write_ass(const AssDocument& document, const Translations& translations,
                       const std::string& output_path) {
  return write_file_atomic(output_path, render_ass(document, translations));
}

}  // namespace quorvel
