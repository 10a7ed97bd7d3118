#include "translation/doc/po_strings.h"

#include <vector>

#include "platform/text.h"

namespace quorvel {
namespace {

// gettext's layout: a string that fits on a line of this width stays on the keyword's line.
constexpr std::size_t LINE_WIDTH = 79;

int digit_value(char c, int base) {
  int value = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
  return value < base ? value : -1;
}

// Reads the escape after the backslash at s[i - 1]; advances `i` past it.
std::optional<char> read_escape(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return std::nullopt;
  const char c = s[i++];
  switch (c) {
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'v':
      return '\v';
    case '"':
    case '\\':
    case '\'':
    case '?':
      return c;
    default:
      break;
  }
  const int base = c == 'x' ? 16 : 8;
  if (base == 8 && digit_value(c, 8) < 0) return std::nullopt;
  int value = base == 8 ? digit_value(c, 8) : 0;
  std::size_t digits = base == 8 ? 1 : 0;
  while (i < s.size() && digits < (base == 8 ? 3u : 2u) && digit_value(s[i], base) >= 0) {
    value = value * base + digit_value(s[i++], base);
    ++digits;
  }
  if (digits == 0 || value > 255) return std::nullopt;
  return static_cast<char>(value);
}

}  // namespace

std::optional<std::string> read_po_string(std::string_view text) {
  text = trim(text);
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i + 1 < text.size();) {
    const char c = text[i++];
    if (c == '"') return std::nullopt;  // a quote inside must be escaped
    if (c != '\\') {
      value += c;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;  // the backslash escapes the closing quote
    auto escaped = read_escape(text.substr(0, text.size() - 1), i);
    if (!escaped) return std::nullopt;
    value += *escaped;
  }
  return value;
}

std::string escape_po_string(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += '\\';
          out += static_cast<char>('0' + ((c >> 6) & 7));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string po_string_lines(std::string_view keyword, std::string_view value,
                            std::string_view line_end) {
  std::vector<std::string_view> pieces;  // cut after each line feed
  for (std::size_t begin = 0; begin < value.size();) {
    std::size_t end = value.find('\n', begin);
    end = end == std::string_view::npos ? value.size() : end + 1;
    pieces.push_back(value.substr(begin, end - begin));
    begin = end;
  }
  std::string one = escape_po_string(value);
  if (pieces.size() <= 1 && keyword.size() + one.size() + 3 <= LINE_WIDTH) {
    return std::string(keyword) + " \"" + one + "\"" + std::string(line_end);
  }
  std::string out = std::string(keyword) + " \"\"" + std::string(line_end);
  for (auto piece : pieces) out += "\"" + escape_po_string(piece) + "\"" + std::string(line_end);
  return out;
}

}  // namespace quorvel
