/*
 * Finds the format placeholders of a message in a single scan, which serves both to pin them as
 * tags and to check that a translation gave them back. The entry's flags first settle how a
 * percent sign is read, then find_format_placeholders walks the text and asks percent_end and
 * brace_end where a candidate ends. Pinning and checking must be given the same PercentFormat, or
 * the check would compare other placeholders than those pinned. Nothing is kept between calls.
 */
#include "translation/doc/po_format.h"

#include <algorithm>
#include <cctype>

#include "translation/doc/icu_message.h"

namespace quorvel {
namespace {

// A field or directive longer than this is text: real ones are short, and the bound keeps a
// line of '{' linear.
constexpr std::size_t MAX_PLACEHOLDER_BYTES = 64;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view s, std::size_t at) {
  while (at < s.size() && is_digit(s[at])) ++at;
  return at;
}

// The end of the percent directive at s[at] == '%', or `at` when there is none.
std::size_t percent_end(std::string_view s, std::size_t at, PercentFormat percent, bool& ordered) {
  std::size_t i = at + 1;
  // A doubled percent takes no argument, so it returns before `ordered` is set and may move within
  // a translation.
  if (i < s.size() && s[i] == '%') return i + 1;
  ordered = true;
  if (i < s.size() && s[i] == '(') {  // Python's %(name)s
    std::size_t close = s.find(')', i);
    if (close == std::string_view::npos || close - i > MAX_PLACEHOLDER_BYTES) return at;
    i = close + 1;
    ordered = false;
  } else if (std::size_t digits = skip_digits(s, i);
             digits > i && digits < s.size() && s[digits] == '$') {  // C's %1$s
    // Without the '$' the digits are left unread here, so the 5 of %5d is taken below as a width
    // and the directive stays ordered.
    i = digits + 1;
    ordered = false;
  }
  constexpr std::string_view FLAGS = "-+#0'I ";
  while (i < s.size() && FLAGS.find(s[i]) != std::string_view::npos) {
    // In "50% off" the space would pass as a flag and the o as a conversion, so unless the entry
    // declares a format a space means plain text.
    if (s[i] == ' ' && percent != PercentFormat::declared) return at;
    ++i;
  }
  if (i < s.size() && s[i] == '*') ++i;
  i = skip_digits(s, i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i < s.size() && s[i] == '*') ++i;
    i = skip_digits(s, i);
  }
  while (i < s.size() && std::string_view("hlLqjzZt").find(s[i]) != std::string_view::npos) ++i;
  if (i < s.size() &&
      std::string_view("diouxXeEfFgGaAcspnCSmr").find(s[i]) != std::string_view::npos) {
    return i + 1;
  }
  // Without a conversion letter nothing is a directive: the sign ending "100%" stays text.
  return at;
}

// The end of the brace field (or doubled brace) at s[at], or `at` when there is none.
std::size_t brace_end(std::string_view s, std::size_t at, bool& ordered) {
  if (at + 1 < s.size() && s[at + 1] == s[at]) return at + 2;  // {{ and }}
  if (s[at] != '{') return at;
  std::size_t i = at + 1;
  while (i < s.size() && i - at < MAX_PLACEHOLDER_BYTES &&
         (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.' ||
          s[i] == '[' || s[i] == ']')) {
    ++i;
  }
  // An empty name, as in {} or {:>5}, takes its argument by position, while {0} and {name} may
  // change places.
  ordered = i == at + 1;
  if (i + 1 < s.size() && s[i] == '!' &&
      std::string_view("rsa").find(s[i + 1]) != std::string_view::npos) {
    i += 2;
  }
  if (i < s.size() && s[i] == ':') {
    while (i < s.size() && i - at < MAX_PLACEHOLDER_BYTES && s[i] != '}' && s[i] != '{') ++i;
  }
  // An unclosed field, or one with a character no name allows, such as the space in {a b}, is
  // text.
  return i < s.size() && s[i] == '}' ? i + 1 : at;
}

// The views point into `text`, which must outlive the result.
std::vector<std::string_view> texts_of(std::string_view text, PercentFormat percent,
                                       bool ordered_only) {
  std::vector<std::string_view> out;
  for (const auto& found : find_format_placeholders(text, percent)) {
    if (!ordered_only || found.ordered) out.push_back(text.substr(found.begin, found.length));
  }
  return out;
}

}  // namespace

PercentFormat percent_format(const std::vector<std::string_view>& flags) {
  bool denied = false;
  for (auto flag : flags) {
    // One positive flag settles it wherever it stands, so a denial is only remembered until all
    // flags are read.
    if (flag == "c-format" || flag == "python-format") return PercentFormat::declared;
    if (flag == "no-c-format" || flag == "no-python-format") denied = true;
  }
  return denied ? PercentFormat::none : PercentFormat::guessed;
}

std::vector<FormatPlaceholder> find_format_placeholders(std::string_view text,
                                                        PercentFormat percent) {
  std::vector<FormatPlaceholder> found;
  // ICU's plural and select syntax comes back in its order, as the branches it separates.
  const auto syntax = icu_message_syntax(text);
  // The cursor advances only when i lands exactly on a piece's begin, so a field reaching past
  // that begin is dropped below rather than skipped over.
  auto next_syntax = syntax.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (next_syntax != syntax.end() && next_syntax->begin == i) {
      found.push_back({i, next_syntax->length, true});
      i += next_syntax->length - 1;
      ++next_syntax;
      continue;
    }
    const char c = text[i];
    bool ordered = false;
    std::size_t end = i;
    if (c == '%' && percent != PercentFormat::none) end = percent_end(text, i, percent, ordered);
    if (c == '{' || c == '}') end = brace_end(text, i, ordered);
    if (end == i) continue;
    // A field never runs into the syntax of an argument: that syntax is read first.
    if (next_syntax != syntax.end() && end > next_syntax->begin) continue;
    found.push_back({i, end - i, ordered});
    // The loop adds one more: for "%s!" end is 2, i becomes 1 and the scan resumes at the "!".
    i = end - 1;
  }
  return found;
}

TaggedText pin_format_placeholders(std::string_view text, PercentFormat percent) {
  TagBuilder builder;
  // `done` is the end of the last placeholder, so "Hi %s!" goes in as "Hi ", "%s" and "!", with no
  // byte lost or repeated.
  std::size_t done = 0;
  for (const auto& found : find_format_placeholders(text, percent)) {
    builder.text(text.substr(done, found.begin - done));
    builder.placeholder(text.substr(found.begin, found.length));
    done = found.begin + found.length;
  }
  builder.text(text.substr(done));
  return std::move(builder).finish(text);
}

bool keeps_format_placeholders(std::string_view source, std::string_view translation,
                               PercentFormat percent) {
  // Ordered placeholders must match as a sequence, so "%s: %d" turned into "%d: %s" fails here.
  // The sorted comparison below lets %1$s and %2$s swap but still catches a lost, added or
  // repeated one.
  if (texts_of(source, percent, true) != texts_of(translation, percent, true)) return false;
  auto wanted = texts_of(source, percent, false);
  auto given = texts_of(translation, percent, false);
  std::sort(wanted.begin(), wanted.end());
  std::sort(given.begin(), given.end());
  return wanted == given;
}

}  // namespace quorvel
