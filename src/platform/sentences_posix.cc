#include <unicode/ubrk.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <memory>

#include "platform/icu_handles_posix.h"
#include "platform/sentences.h"

namespace quorvel {
std::vector<std::size_t> sentence_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  UErrorCode status = U_ZERO_ERROR;
  // UText over the UTF-8 bytes: its indices are byte offsets, so nothing is converted.
  icu::TextHandle utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return starts;
  // The root locale's rules: the text's language is not known here, and they differ little.
  icu::BreakHandle iterator(ubrk_open(UBRK_SENTENCE, "", nullptr, 0, &status));
  if (U_FAILURE(status)) return starts;
  ubrk_setUText(iterator.get(), utext.get(), &status);
  if (U_FAILURE(status)) return starts;
  for (int32_t at = ubrk_next(iterator.get()); at != UBRK_DONE; at = ubrk_next(iterator.get())) {
    const auto offset = static_cast<std::size_t>(at);
    if (offset > 0 && offset < text.size()) starts.push_back(offset);
  }
  return starts;
}

}  // namespace quorvel
