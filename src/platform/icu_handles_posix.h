#pragma once
// Owners of the ICU handles the break iterators use (sentences and words alike).

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace quorvel::icu {

struct TextCloser {
  void operator()(UText* text) const { utext_close(text); }
};
struct BreakCloser {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
using TextHandle = std::unique_ptr<UText, TextCloser>;
using BreakHandle = std::unique_ptr<UBreakIterator, BreakCloser>;

}  // namespace quorvel::icu
