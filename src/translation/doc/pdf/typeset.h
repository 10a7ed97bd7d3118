#pragma once
// Setting a translated block in its box: lines broken where the target language allows,
// each line shaped (right to left where the text is, joined and reordered scripts as they
// must be), aligned like the source, and the size shrunk step by step down to a floor until
// the text fits. The result is content stream text in page space, drawn with fonts from a
// FontSet, which embeds what was used once the whole document is set.

#include <cstddef>
#include <string>

#include "platform/error.h"
#include "translation/doc/pdf/font_set.h"
#include "translation/doc/pdf/model.h"

namespace quorvel::pdf {

struct SetOutcome {
  std::string content;     // operators that draw the block (BT ... ET with its colour), balanced
  bool shrunk = false;     // set smaller than the source's size to fit
  bool overflows = false;  // does not fit even at the smallest size; drawn anyway
};

/// Lays `block` out in its box. Fails only when no font covers the text's script (the
/// message names the script) or a font cannot be read.
Result<SetOutcome> typeset_block(const SetBlock& block, FontSet& fonts);

}  // namespace quorvel::pdf
