#pragma once
// The bounds of reading one page, shared by the page walk, the forms it enters and the edit
// that takes text out.

#include <cstddef>

namespace quorvel::pdf {

/// Bounds that keep a hostile page from costing unbounded time or memory; a page beyond
/// them fails with a clear message.
struct ReadLimits {
  std::size_t max_operators = 4'000'000;      // per page, forms included
  std::size_t max_glyphs = 1'000'000;         // per page
  std::size_t max_form_depth = 16;            // forms drawn inside forms
  std::size_t max_stream_bytes = 256u << 20;  // decoded per page: its content, each form
                                              // it draws (once) and its fonts' streams
};

}  // namespace quorvel::pdf
