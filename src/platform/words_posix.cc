#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

#include "platform/icu_handles_posix.h"
#include "platform/words.h"

namespace quorvel {
std::vector<std::size_t> word_boundaries(std::string_view text) {
  std::vector<std::size_t> ends = {0};
  UErrorCode status = U_ZERO_ERROR;
  // UText over the UTF-8 bytes: its indices are byte offsets.
  icu::TextHandle utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  icu::BreakHandle iterator(U_SUCCESS(status) ? ubrk_open(UBRK_WORD, "", nullptr, 0, &status)
                                              : nullptr);
  if (U_SUCCESS(status)) ubrk_setUText(iterator.get(), utext.get(), &status);
  if (U_SUCCESS(status)) {
    for (int32_t at = ubrk_next(iterator.get()); at != UBRK_DONE; at = ubrk_next(iterator.get())) {
      const auto offset = static_cast<std::size_t>(at);
      if (offset > ends.back() && offset < text.size()) ends.push_back(offset);
    }
  }
  if (text.size() > 0) ends.push_back(text.size());
  return ends;
}

}  // namespace quorvel
