#pragma once
// Text in the encodings people still write besides UTF-8 (windows-125x, ISO-8859-x, KOI8-R,
// Shift_JIS, GB18030, Big5, UTF-16): converting it to UTF-8, and guessing which one a text
// without a declaration is in. Linux asks ICU; Windows converts through its code pages and
// guesses with the ICU the system ships (Windows 10 1903 on), or not at all without it.
// Any thread may call these.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace quorvel {

/// An encoding the program can read, under the name people and browsers give it.
struct Charset {
  std::string_view name;      // "windows-1251", "Shift_JIS": what messages and notes show
  std::string_view icu_name;  // the converter ICU opens
  unsigned code_page = 0;     // Windows' code page; 0 where it has none
};

/// The encoding a label names, as a browser reads labels: case and surrounding spaces do not
/// matter, and the labels of an encoding's subset read as the superset that pages labelled so
/// are really in (ISO-8859-1 and ASCII as windows-1252, GB2312 and GBK as GB18030).
/// Nothing for UTF-8 (which needs no converting) or a label the table lacks.
std::optional<Charset> charset_for_label(std::string_view label);

/// Whether `label` names UTF-8.
bool is_utf8_label(std::string_view label);

/// `bytes` in `charset`, as UTF-8. Fails (ErrorKind::format) with "the text is not valid
/// {name}: the bytes at offset {n} mean nothing in it" when a sequence has no character, and
/// with "this system cannot read {name}" when it has no converter for it.
Result<std::string> decode_charset(std::string_view bytes, const Charset& charset);

struct CharsetGuess {
  std::string label;   // as the detector names it ("windows-1251", "ISO-8859-1")
  int confidence = 0;  // 0 to 100
};

/// The encodings `bytes` may be in, most likely first; empty when the system has no detector.
std::vector<CharsetGuess> guess_charsets(std::string_view bytes);

}  // namespace quorvel
