#include "platform/sentences.h"

namespace quorvel {
namespace {

bool is_capital(char c) {
  return c >= 'A' && c <= 'Z';
}

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

}  // namespace

// Without ICU: a sentence ends after '.', '!' or '?' followed by spaces and a capital letter
// (or a character beyond ASCII, which may be one). Abbreviations ("Dr. Smith") split too;
// a piece boundary there costs little.
std::vector<std::size_t> sentence_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '.' && text[i] != '!' && text[i] != '?') continue;
    std::size_t next = i + 1;
    while (next < text.size() && is_space(text[next])) ++next;
    if (next == i + 1 || next == text.size()) continue;
    const auto byte = static_cast<unsigned char>(text[next]);
    if (is_capital(text[next]) || byte >= 0xC0) starts.push_back(next);
    i = next - 1;
  }
  return starts;
}

}  // namespace quorvel
