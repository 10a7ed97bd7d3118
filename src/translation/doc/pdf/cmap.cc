#include "translation/doc/pdf/cmap.h"

#include <algorithm>
#include <charconv>

#include "translation/doc/pdf/encodings.h"

namespace quorvel::pdf {
namespace {

enum class TokenKind { hex, number, name, word, open, close, end };

struct Token {
  TokenKind kind = TokenKind::end;
  std::string_view text;  // a name without its slash, a word, a number
  std::string bytes;      // a hex string's bytes
};

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c) {
  return is_space(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' ||
         c == '{' || c == '}' || c == '/' || c == '%';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// A small PostScript-like lexer: CMaps use only hex strings, names, numbers, brackets and
/// words; strings, dictionaries and procedures are skipped as words.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  bool next(Token& token) {
    skip_space_and_comments();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '[' || c == ']') {
      token.kind = c == '[' ? TokenKind::open : TokenKind::close;
      ++pos_;
    } else if (c == '<' && pos_ + 1 < text_.size() && text_[pos_ + 1] != '<') {
      read_hex(token);
    } else if (c == '(') {
      skip_string();
      token.kind = TokenKind::word;
      token.text = {};
    } else if (c == '/') {
      ++pos_;
      token.kind = TokenKind::name;
      token.text = read_regular();
    } else if (is_delimiter(c)) {
      ++pos_;  // <<, >>, {, }, a stray ) or >
      token.kind = TokenKind::word;
      token.text = {};
    } else {
      token.text = read_regular();
      bool numeric = std::all_of(token.text.begin(), token.text.end(), [](char d) {
        return (d >= '0' && d <= '9') || d == '-' || d == '+' || d == '.';
      });
      token.kind = numeric ? TokenKind::number : TokenKind::word;
    }
    return true;
  }

 private:
  void skip_space_and_comments() {
    while (pos_ < text_.size()) {
      if (is_space(text_[pos_])) {
        ++pos_;
      } else if (text_[pos_] == '%') {
        while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  std::string_view read_regular() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && !is_delimiter(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  void read_hex(Token& token) {
    token.kind = TokenKind::hex;
    token.bytes.clear();
    ++pos_;
    int high = -1;
    while (pos_ < text_.size() && text_[pos_] != '>') {
      int digit = hex_digit(text_[pos_++]);
      if (digit < 0) continue;
      if (high < 0) {
        high = digit;
      } else {
        token.bytes += static_cast<char>(high * 16 + digit);
        high = -1;
      }
    }
    if (high >= 0) token.bytes += static_cast<char>(high * 16);
    if (pos_ < text_.size()) ++pos_;
  }

  void skip_string() {
    int depth = 0;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '\\') {
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool code_value(const std::string& bytes, std::uint32_t& value) {
  if (bytes.empty() || bytes.size() > 4) return false;
  value = 0;
  for (unsigned char b : bytes) value = value << 8 | b;
  return true;
}

std::u16string utf16_units(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                   static_cast<unsigned char>(bytes[i + 1]));
  }
  if (bytes.size() % 2 == 1) units += static_cast<unsigned char>(bytes.back());
  return units;
}

enum class Section { none, codespace, bfchar, bfrange, cidchar, cidrange };

/// Collects one section entry's tokens and adds the entry once it is complete.
class CMapBuilder {
 public:
  explicit CMapBuilder(CMap& cmap) : cmap_(cmap) {}

  void begin(Section section) {
    section_ = section;
    parts_.clear();
    in_array_ = false;
  }

  void add(const Token& token) {
    if (section_ == Section::none) return;
    if (token.kind == TokenKind::open && section_ == Section::bfrange && parts_.size() == 2) {
      in_array_ = true;
      array_.clear();
      return;
    }
    if (in_array_) {
      if (token.kind == TokenKind::hex) array_.push_back(utf16_units(token.bytes));
      if (token.kind == TokenKind::close) finish_listed_range();
      return;
    }
    parts_.push_back(token);
    if (parts_.size() == expected_parts()) {
      finish_entry();
      parts_.clear();
    }
  }

 private:
  std::size_t expected_parts() const {
    return section_ == Section::bfrange || section_ == Section::cidrange ? 3 : 2;
  }

  void finish_entry() {
    std::uint32_t low = 0, high = 0;
    if (parts_[0].kind != TokenKind::hex || !code_value(parts_[0].bytes, low)) return;
    high = low;
    if (expected_parts() == 3 &&
        (parts_[1].kind != TokenKind::hex || !code_value(parts_[1].bytes, high) || high < low)) {
      return;
    }
    const Token& last = parts_.back();
    switch (section_) {
      case Section::codespace:
        if (last.kind == TokenKind::hex && code_value(last.bytes, high) && high >= low &&
            last.bytes.size() == parts_[0].bytes.size()) {
          cmap_.codespace.push_back({low, high, static_cast<std::uint8_t>(parts_[0].bytes.size())});
        }
        break;
      case Section::bfchar:
      case Section::bfrange:
        if (last.kind != TokenKind::hex) break;
        cmap_.unicode.push_back({low, high, static_cast<std::uint32_t>(cmap_.texts.size()), false});
        cmap_.texts.push_back(utf16_units(last.bytes));
        break;
      case Section::cidchar:
      case Section::cidrange: {
        if (last.kind != TokenKind::number) break;
        std::uint32_t cid = 0;
        std::from_chars(last.text.data(), last.text.data() + last.text.size(), cid);
        cmap_.cids.push_back({low, high, cid});
        break;
      }
      case Section::none:
        break;
    }
  }

  void finish_listed_range() {
    in_array_ = false;
    std::uint32_t low = 0, high = 0;
    if (code_value(parts_[0].bytes, low) && parts_[1].kind == TokenKind::hex &&
        code_value(parts_[1].bytes, high) && high >= low && !array_.empty()) {
      // Codes past the list's end map to nothing.
      std::uint32_t last =
          low + static_cast<std::uint32_t>(std::min<std::size_t>(high - low, array_.size() - 1));
      cmap_.unicode.push_back({low, last, static_cast<std::uint32_t>(cmap_.texts.size()), true});
      for (auto& text : array_) cmap_.texts.push_back(std::move(text));
    }
    parts_.clear();
  }

  CMap& cmap_;
  Section section_ = Section::none;
  std::vector<Token> parts_;
  bool in_array_ = false;
  std::vector<std::u16string> array_;
};

Section section_begun(std::string_view word) {
  if (word == "begincodespacerange") return Section::codespace;
  if (word == "beginbfchar") return Section::bfchar;
  if (word == "beginbfrange") return Section::bfrange;
  if (word == "begincidchar") return Section::cidchar;
  if (word == "begincidrange") return Section::cidrange;
  return Section::none;
}

template <class Range>
const Range* find_range(const std::vector<Range>& ranges, std::uint32_t code) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), code,
                             [](std::uint32_t c, const Range& r) { return c < r.low; });
  // Ranges may overlap a little; look back a few for one that holds the code.
  for (int looked = 0; it != ranges.begin() && looked < 8; ++looked) {
    --it;
    if (code >= it->low && code <= it->high) return &*it;
  }
  return nullptr;
}

}  // namespace

CMap parse_cmap(std::string_view text) {
  CMap cmap;
  CMapBuilder builder(cmap);
  Lexer lexer(text);
  Token token, previous;
  std::string previous_name;
  while (lexer.next(token)) {
    if (token.kind == TokenKind::word) {
      Section begun = section_begun(token.text);
      if (begun != Section::none) {
        builder.begin(begun);
      } else if (token.text.starts_with("end")) {
        builder.begin(Section::none);
      } else if (token.text == "usecmap") {
        cmap.base = previous_name;
      } else if (token.text == "def" && previous_name == "WMode" &&
                 previous.kind == TokenKind::number) {
        cmap.vertical = previous.text == "1";
      } else {
        builder.add(token);  // a string or stray word in an entry: the entry is broken
      }
    } else {
      builder.add(token);
    }
    if (token.kind == TokenKind::name) previous_name = token.text;
    previous = token;
  }
  auto by_low = [](const auto& a, const auto& b) { return a.low < b.low; };
  std::stable_sort(cmap.unicode.begin(), cmap.unicode.end(), by_low);
  std::stable_sort(cmap.cids.begin(), cmap.cids.end(), by_low);
  return cmap;
}

std::size_t code_length(const std::vector<CodeSpaceRange>& codespace, std::string_view bytes) {
  std::size_t shortest = 4;
  for (std::size_t n = 1; n <= 4 && n <= bytes.size(); ++n) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    for (const auto& range : codespace) {
      if (range.length == n && value >= range.low && value <= range.high) return n;
      shortest = std::min<std::size_t>(shortest, range.length);
    }
  }
  if (codespace.empty()) shortest = 1;
  return std::max<std::size_t>(1, std::min(shortest, bytes.size()));
}

bool code_text(const CMap& cmap, std::uint32_t code, std::string& out) {
  const UnicodeRange* range = find_range(cmap.unicode, code);
  if (range == nullptr) return false;
  std::size_t index = range->text + (range->listed ? code - range->low : 0);
  if (index >= cmap.texts.size() || cmap.texts[index].empty()) return false;
  const std::u16string& units = cmap.texts[index];
  std::size_t offset = range->listed ? 0 : code - range->low;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (i + 1 == units.size()) unit += static_cast<char32_t>(offset);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size()) {
      char32_t low = units[i + 1] + (i + 2 == units.size() ? offset : 0);
      if (low >= 0xDC00 && low < 0xE000) {
        append_text(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    append_text(out, unit);
  }
  return true;
}

bool code_cid(const CMap& cmap, std::uint32_t code, std::uint32_t& cid) {
  const CidRange* range = find_range(cmap.cids, code);
  if (range == nullptr) return false;
  cid = range->cid + (code - range->low);
  return true;
}

}  // namespace quorvel::pdf
