#include "translation/doc/text_encoding.h"

#include <fmt/core.h>

#include "platform/charsets.h"
#include "platform/files.h"
#include "platform/text.h"

namespace quorvel {
namespace {

Result<DecodedText> decoded(std::string_view bytes, const Charset& charset) {
  auto text = decode_charset(bytes, charset);
  if (!text) return std::unexpected(text.error());
  return DecodedText{std::move(*text), std::string(charset.name)};
}

// "windows-1251 or ISO-8859-5": the detector's first few names, for a message.
std::string likely_names(const std::vector<CharsetGuess>& guesses) {
  std::string names;
  for (std::size_t i = 0; i < guesses.size() && i < 3; ++i) {
    if (i > 0) names += i + 1 == std::min<std::size_t>(guesses.size(), 3) ? " or " : ", ";
    names += guesses[i].label;
  }
  return names;
}

}  // namespace

Result<DecodedText> decode_undeclared(std::string bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool big_endian = bytes[0] == '\xFE';
    auto text = decoded(std::string_view(bytes).substr(2),
                        *charset_for_label(big_endian ? "utf-16be" : "utf-16le"));
    return text;
  }
  if (is_valid_utf8(bytes)) return DecodedText{std::move(bytes), {}};
  const auto guesses = guess_charsets(bytes);
  for (const auto& guess : guesses) {
    if (guess.confidence < MIN_CHARSET_CONFIDENCE) break;
    // A guess of UTF-8 (or of an encoding without a converter here) is no answer for text
    // that is not UTF-8: the next one may be.
    const auto charset = charset_for_label(guess.label);
    if (!charset) continue;
    auto text = decoded(bytes, *charset);
    if (text) return text;
  }
  const std::string perhaps =
      guesses.empty() ? std::string() : fmt::format(" (perhaps {})", likely_names(guesses));
  return fail(ErrorKind::format,
              fmt::format("the text is not UTF-8, and its encoding could not be told{}: save it "
                          "as UTF-8 and try again",
                          perhaps));
}

Result<DecodedText> decode_declared(std::string bytes, std::string_view label) {
  if (is_utf8_label(label)) return DecodedText{std::move(bytes), {}};
  const auto charset = charset_for_label(label);
  if (!charset) {
    return fail(ErrorKind::format,
                fmt::format("the text declares the encoding {}, which this program cannot read: "
                            "save it as UTF-8 and try again",
                            trim(label)));
  }
  return decoded(bytes, *charset);
}

Result<DecodedText> read_undeclared_text(const std::string& path, std::uint64_t max_bytes) {
  auto bytes = read_file(path, max_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  auto text = decode_undeclared(std::move(*bytes));
  if (!text) {
    return fail(ErrorKind::format, fmt::format("reading {}: {}", path, text.error().message),
                text.error().cause);
  }
  return text;
}

std::string encoding_note(std::string_view read_as) {
  if (read_as.empty()) return {};
  return fmt::format("\nNote: read as {}, written as UTF-8.", read_as);
}

}  // namespace quorvel
