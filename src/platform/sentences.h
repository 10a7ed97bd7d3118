#pragma once
// Where sentences end in a text. Linux asks ICU's sentence break iterator; Windows, which
// builds without ICU, uses a plain rule (sentences_win32.cc). Any thread may call it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvel {

/// The byte offsets in UTF-8 `text` where a sentence starts, after the first: each one
/// lies on a character boundary, after the spaces that end the sentence before. Empty when
/// the text is one sentence (or not valid UTF-8).
std::vector<std::size_t> sentence_starts(std::string_view text);

}  // namespace quorvel
