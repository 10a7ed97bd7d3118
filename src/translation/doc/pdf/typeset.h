#pragma once
// Setting a translated block in its box: lines broken where the target language allows,
// each line shaped (right to left where the text is, joined and reordered scripts as they
// must be), aligned like the source, and the size shrunk step by step down to a floor until
// the text fits. The result is content stream text in page space, drawn with fonts from a
// FontSet, which embeds what was used once the whole document is set.

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include <qpdf/QPDF.hh>

#include "platform/error.h"
#include "translation/doc/pdf/model.h"

namespace quorvel::pdf {

/// The fonts one output document draws its translations with. Not thread-safe: one
/// document, one thread.
class FontSet {
 public:
  FontSet();
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  /// Embeds every font used so far as a subset (Type0 over a CIDFontType2, Identity-H, with
  /// widths and a ToUnicode CMap, so that the text stays extractable) into `pdf`. Returns the
  /// font dictionaries by the resource names the set blocks' content uses.
  Result<std::map<std::string, QPDFObjectHandle>> embed(QPDF& pdf);

  struct State;  // typeset.cc and the font files
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

struct SetOutcome {
  std::string content;   // operators that draw the block (BT ... ET with its colour), balanced
  bool shrunk = false;   // set smaller than the source's size to fit
  bool overflows = false;  // does not fit even at the smallest size; drawn anyway
};

/// Lays `block` out in its box. Fails only when no font covers the text's script (the
/// message names the script) or a font cannot be read.
Result<SetOutcome> typeset_block(const SetBlock& block, FontSet& fonts);

/// The smallest size a block is shrunk to, as a fraction of its source size.
constexpr double MIN_SHRINK = 0.6;

}  // namespace quorvel::pdf
