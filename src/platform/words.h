#pragma once
// Where words begin and end in a text, for finding whole terms. Linux asks ICU's word break
// iterator, which also splits scripts written without spaces (Chinese, Japanese, Thai) by
// dictionary; Windows, which builds without ICU, uses a plain rule (words_win32.cc). Any
// thread may call it.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvel {

/// The byte offsets in UTF-8 `text` where a word may begin or end, ascending, including 0
/// and text.size(). Only {0, size} when the text is not valid UTF-8.
std::vector<std::size_t> word_boundaries(std::string_view text);

}  // namespace quorvel
