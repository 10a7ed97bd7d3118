#include "platform/text.h"
#include "platform/unicode.h"
#include "platform/words.h"

namespace quorvel {
namespace {

bool is_word_char(char32_t c) {
  return is_alphabetic(c) || (c >= U'0' && c <= U'9');
}

// Scripts written without spaces: without a dictionary every character may start a word.
bool is_unspaced(char32_t c) {
  const Script script = script_of(c);
  return script == Script::han || script == Script::hiragana || script == Script::katakana ||
         script == Script::thai;
}

}  // namespace

// Without ICU: a boundary wherever a letter or digit meets anything else, and around every
// character of a script written without spaces. An apostrophe between letters joins them,
// as ICU does ("Acme's" is one word).
std::vector<std::size_t> word_boundaries(std::string_view text) {
  std::vector<std::size_t> ends = {0};
  std::size_t pos = 0;
  char32_t before = 0;
  bool before_joined = false;  // `before` is an apostrophe inside a word
  while (pos < text.size()) {
    const std::size_t at = pos;
    auto c = next_char(text, pos);
    if (!c) return {0, text.size()};
    std::size_t after_pos = pos;
    const auto after = next_char(text, after_pos);
    const bool joined_apostrophe =
        (*c == U'\'' || *c == U'\u2019') && is_word_char(before) && after && is_word_char(*after);
    const bool joined = is_word_char(before) == is_word_char(*c) && is_word_char(*c) &&
                        !is_unspaced(before) && !is_unspaced(*c);
    if (at > 0 && !joined && !joined_apostrophe && !before_joined) ends.push_back(at);
    before = *c;
    before_joined = joined_apostrophe;
  }
  if (text.size() > 0 && ends.back() != text.size()) ends.push_back(text.size());
  return ends;
}

}  // namespace quorvel
