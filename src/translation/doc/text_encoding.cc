#include "translation/doc/text_encoding.h"

#include <fmt/core.h>

#include <algorithm>
#include <optional>
#include <vector>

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

// The detector's guesses worth reading: UTF-16 and UTF-32 without a byte order mark are its
// answer of last resort (any even length of bytes scores 10), and none of them is text here.
std::vector<CharsetGuess> text_guesses(std::string_view bytes) {
  std::vector<CharsetGuess> guesses = guess_charsets(bytes);
  std::erase_if(guesses, [](const CharsetGuess& guess) {
    return guess.label.starts_with("UTF-16") || guess.label.starts_with("UTF-32");
  });
  return guesses;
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

// UTF-8 with a few stray bytes (a file cut or patched by another tool) rather than text in
// another encoding: it holds characters of more than one byte that are valid UTF-8, which
// text in a legacy encoding almost never does, and the stray bytes are few.
std::optional<std::size_t> stray_bytes_in_utf8(std::string_view bytes) {
  std::size_t valid = 0;
  std::size_t stray = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t before = pos;
    if (!next_char(bytes, pos)) {
      ++stray;
      ++pos;
    } else if (pos - before > 1) {
      ++valid;
    }
  }
  if (valid == 0 || stray > valid / 4 + 1) return std::nullopt;
  return stray;
}

}  // namespace

Result<DecodedText> decode_undeclared(std::string bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    const bool big_endian = bytes[0] == '\xFE';
    return decoded(std::string_view(bytes).substr(2),
                   *charset_for_label(big_endian ? "utf-16be" : "utf-16le"));
  }
  if (is_valid_utf8(bytes)) return DecodedText{std::move(bytes), {}};
  if (auto stray = stray_bytes_in_utf8(bytes)) {
    return DecodedText{replace_invalid_utf8(bytes),
                       fmt::format("UTF-8 ({} byte{} that {} not UTF-8 became U+FFFD)", *stray,
                                   *stray == 1 ? "" : "s", *stray == 1 ? "was" : "were")};
  }
  const auto guesses = text_guesses(bytes);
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
