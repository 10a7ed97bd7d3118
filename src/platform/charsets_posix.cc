/*
 * Decodes and detects encodings with ICU. decode_charset converts the whole text in one call, from
 * the charset through a UTF-16 pivot to UTF-8, and either returns all of it or an error, never a
 * partial result. guess_charsets runs ICU's detector over the start of the text and copies its
 * matches out; a failure to open or run the detector gives an empty list. ICU reports through a
 * status variable, and its calls do nothing once that holds a failure, so one check can cover
 * several calls.
 */
#include <fmt/core.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <memory>

#include "platform/charsets.h"

namespace quorvel {
namespace {

// unique_ptr calls this only for a non-null pointer, so each early return closes exactly what was
// opened.
struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
struct DetectorCloser {
  void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

}  // namespace

Result<std::string> decode_charset(std::string_view bytes, const Charset& charset) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU wants a terminated C string, which a string_view does not promise.
  const std::string icu_name(charset.icu_name);
  std::unique_ptr<UConverter, ConverterCloser> from(ucnv_open(icu_name.c_str(), &status));
  if (U_FAILURE(status)) {
    return fail(ErrorKind::format, fmt::format("this system cannot read {}", charset.name),
                u_errorName(status));
  }
  // Stop at the first bytes that mean nothing, rather than guess a character for them.
  ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::unique_ptr<UConverter, ConverterCloser> to(ucnv_open("UTF-8", &status));
  // Also catches a failure to set the callback above, since the status carries over.
  if (U_FAILURE(status)) {
    return fail(ErrorKind::format, fmt::format("this system cannot read {}", charset.name),
                u_errorName(status));
  }
  // One byte can grow to three: 0x80 in windows-1252 is the euro sign, E2 82 AC in UTF-8. Ten
  // bytes of input get a buffer of 46.
  std::string out(bytes.size() * 3 + 16, '\0');
  char* target = out.data();
  const char* source = bytes.data();
  UChar pivot[1024];
  // Both pointers at the start mean an empty pivot. It is refilled as the conversion runs, so its
  // size does not limit the text.
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  // The two flags reset the converters first and treat the end of the source as the end of the
  // text, so a character cut off there is an error.
  ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                 bytes.data() + bytes.size(), pivot, &pivot_source, &pivot_target,
                 pivot + std::size(pivot), true, true, &status);
  if (U_FAILURE(status)) {
    // The source stands just past the bytes that stopped it.
    char bad[32];
    // Goes in as the room in `bad` and comes back as the number of offending bytes.
    int8_t bad_length = sizeof bad;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(from.get(), bad, &bad_length, &ignored);
    // If two bad bytes start at offset 5, the source stands at 7 and 7 - 2 gives 5. Should ICU not
    // tell the length, the position just past them is reported.
    const auto offset = static_cast<std::size_t>(source - bytes.data()) -
                        static_cast<std::size_t>(U_SUCCESS(ignored) ? bad_length : 0);
    return fail(ErrorKind::format,
                fmt::format("the text is not valid {}: the bytes at offset {} mean nothing in it",
                            charset.name, offset),
                u_errorName(status));
  }
  // `target` stands just past the last byte written; the rest of the buffer is padding.
  out.resize(static_cast<std::size_t>(target - out.data()));
  return out;
}

std::vector<CharsetGuess> guess_charsets(std::string_view bytes) {
  std::vector<CharsetGuess> guesses;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
  if (U_FAILURE(status)) return guesses;
  // The detector reads at most what an int holds; the first megabytes tell as much.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), 1 << 22));
  // Markup says nothing of the language: the detector skips what stands between < and >.
  ucsdet_enableInputFilter(detector.get(), true);
  ucsdet_setText(detector.get(), bytes.data(), length, &status);
  int32_t count = 0;
  // The matches belong to the detector, so their names are copied into strings before it closes.
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status)) return guesses;
  for (int32_t i = 0; i < count; ++i) {
    const char* name = ucsdet_getName(matches[i], &status);
    const int32_t confidence = ucsdet_getConfidence(matches[i], &status);
    if (U_FAILURE(status)) break;
    guesses.push_back({name, confidence});
  }
  return guesses;
}

}  // namespace quorvel
