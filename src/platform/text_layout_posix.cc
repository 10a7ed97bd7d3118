#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <string>

#include "platform/text_layout.h"

namespace quorvel {
namespace {

struct BreakClose {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};
struct BidiClose {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};

// UTF-16 copy of UTF-8 text, with the byte offset of each UTF-16 unit (and one past the end).
struct Utf16 {
  std::u16string text;
  std::vector<std::size_t> byte_of;
};

Utf16 to_utf16(std::string_view s) {
  Utf16 out;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  if (U_FAILURE(status)) return out;
  for (UChar32 c = utext_next32From(ut, 0); c != U_SENTINEL; c = utext_next32(ut)) {
    std::size_t at = static_cast<std::size_t>(utext_getPreviousNativeIndex(ut));
    if (c > 0xFFFF) {
      out.text += static_cast<char16_t>(0xD7C0 + (c >> 10));
      out.text += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
      out.byte_of.push_back(at);
      out.byte_of.push_back(at);
    } else {
      out.text += static_cast<char16_t>(c);
      out.byte_of.push_back(at);
    }
  }
  out.byte_of.push_back(s.size());
  utext_close(ut);
  return out;
}

}  // namespace

std::vector<LineBreak> line_breaks(std::string_view text, std::string_view language) {
  std::vector<LineBreak> out;
  UErrorCode status = U_ZERO_ERROR;
  std::string locale(language);
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UBreakIterator, BreakClose> it(
      ubrk_open(UBRK_LINE, locale.c_str(), nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(it.get(), ut, &status);
  if (U_FAILURE(status)) {
    utext_close(ut);
    return {{text.size(), false}};
  }
  for (int32_t pos = ubrk_following(it.get(), 0); pos != UBRK_DONE; pos = ubrk_next(it.get())) {
    bool forced = ubrk_getRuleStatus(it.get()) >= UBRK_LINE_HARD;
    out.push_back(
        {static_cast<std::size_t>(pos), forced && static_cast<std::size_t>(pos) < text.size()});
  }
  utext_close(ut);
  if (out.empty() || out.back().pos != text.size()) out.push_back({text.size(), false});
  return out;
}

bool is_rtl_paragraph(std::string_view text) {
  Utf16 u = to_utf16(text);
  return ubidi_getBaseDirection(u.text.data(), static_cast<int32_t>(u.text.size())) == UBIDI_RTL;
}

std::vector<BidiRun> visual_runs(std::string_view line, bool rtl_paragraph) {
  Utf16 u = to_utf16(line);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiClose> bidi(ubidi_open());
  ubidi_setPara(bidi.get(), u.text.data(), static_cast<int32_t>(u.text.size()),
                rtl_paragraph ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
  int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  if (U_FAILURE(status)) return {{0, line.size(), rtl_paragraph}};
  std::vector<BidiRun> runs;
  for (int32_t i = 0; i < count; ++i) {
    int32_t start = 0, length = 0;
    UBiDiDirection dir = ubidi_getVisualRun(bidi.get(), i, &start, &length);
    runs.push_back({u.byte_of[static_cast<std::size_t>(start)],
                    u.byte_of[static_cast<std::size_t>(start + length)], dir == UBIDI_RTL});
  }
  return runs;
}

}  // namespace quorvel
