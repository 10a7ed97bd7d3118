#pragma once
// How a document's bytes become the UTF-8 text every reader works on. A file that declares
// its encoding (an HTML page's meta element, a catalogue's header) is read in it; one that
// cannot (subtitles, plain text, Markdown, CSV) is known by its byte order mark, else by
// being valid UTF-8, else by the charset detector's guess when it is sure enough. Copies are
// always written in UTF-8, and the result says what the source was read as.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace quorvel {

/// Below this confidence (of 100) the detector's guess is not taken: the reader is told the
/// likely encodings instead. Short texts score low even when the guess is right (a Russian
/// subtitle of 300 bytes in windows-1251: 16), bytes of no encoding score nothing.
constexpr int MIN_CHARSET_CONFIDENCE = 15;

struct DecodedText {
  std::string text;     // UTF-8 (a UTF-8 byte order mark kept as the file had it)
  std::string read_as;  // the encoding it was read in; empty when it was UTF-8
};

/// Text without a declaration: by byte order mark, valid UTF-8, UTF-8 with a few stray bytes
/// (read with U+FFFD for them, and read_as saying how many), then the detector. Fails with
/// "the text is not UTF-8, and its encoding could not be told (perhaps {guesses}): save it as
/// UTF-8 and try again" when no guess is sure enough.
Result<DecodedText> decode_undeclared(std::string bytes);

/// Text whose own declaration names `label`. UTF-8 labels keep the bytes (which must then be
/// UTF-8); an unknown label fails with "the text declares the encoding {label}, which this
/// program cannot read: save it as UTF-8 and try again".
Result<DecodedText> decode_declared(std::string bytes, std::string_view label);

/// read_file then decode_undeclared, with "reading {path}: {message}" on failure.
Result<DecodedText> read_undeclared_text(const std::string& path, std::uint64_t max_bytes);

/// "\nNote: read as windows-1251, written as UTF-8." for the result; empty for UTF-8.
std::string encoding_note(std::string_view read_as);

}  // namespace quorvel
