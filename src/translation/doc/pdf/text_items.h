#pragma once
// A block's text cut into items that one font sets: where the style or the script changes,
// each item with the font chosen for it.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/error.h"
#include "translation/doc/pdf/font_catalog.h"
#include "translation/doc/pdf/model.h"

namespace quorvel::pdf {

struct TextItem {
  std::size_t begin = 0, end = 0;  // bytes of ItemizedText::text
  std::size_t font = 0;            // index into FontSet::State::fonts
  bool rtl = false;                // a right-to-left script (for measuring)
};

// A translated block's text, cut where the font that sets it changes.
struct ItemizedText {
  std::string text;             // the runs' text, joined
  std::vector<TextItem> items;  // covering the text, in logical order
  bool rtl = false;             // the paragraph direction
};

/// Fails when no installed font covers one of the scripts.
Result<ItemizedText> itemize(const SetBlock& block, FontSet::State& fonts);

}  // namespace quorvel::pdf
