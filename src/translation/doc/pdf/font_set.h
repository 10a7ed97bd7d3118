#pragma once
// The fonts one output document draws its translations with: what typesetting opens and
// measures with (the catalogue behind State, font_catalog.h), embedded once the whole document
// is set.

#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <string>

#include "platform/error.h"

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

  struct State;  // font_catalog.h
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::pdf
