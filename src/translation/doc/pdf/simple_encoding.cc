#include "translation/doc/pdf/simple_encoding.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "translation/doc/pdf/encodings.h"
#include "translation/doc/pdf/objects.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {
namespace {

using GlyphNames = std::array<std::string, 256>;

// A Type1 program's clear-text part holds its encoding within this many bytes.
constexpr double MAX_CLEAR_TEXT = 64 * 1024;

struct Encoding {
  std::optional<BaseEncoding> base;
  GlyphNames names;  // from /Differences or the font program; empty where none
};

std::array<double, 6> font_matrix(QPDFObjectHandle dict) {
  std::array<double, 6> m = {0.001, 0, 0, 0.001, 0, 0};
  auto array = dict_key(dict, "/FontMatrix");
  if (!array.isArray() || array.getArrayNItems() != 6) return m;
  for (int i = 0; i < 6; ++i) m[i] = number_or(array.getArrayItem(i), m[i]);
  return m;
}

double default_width(const std::string& name) {
  return name.find("Courier") != std::string::npos ? 0.6 : 0.5;
}

void read_differences(QPDFObjectHandle differences, GlyphNames& names) {
  if (!differences.isArray()) return;
  long code = -1;
  for (auto& item : differences.getArrayAsVector()) {
    double number = 0;
    if (number_value(item, number)) {
      code = number >= 0 && number < 256 ? static_cast<long>(number) : -1;
    } else if (item.isName() && code >= 0 && code < 256) {
      names[code++] = name_text(item);
    }
  }
}

// The encoding a Type1 font program carries in its clear-text part: "StandardEncoding" or
// lines of "dup <code> /<name> put".
void read_builtin_encoding(std::string_view program, Encoding& encoding) {
  auto start = program.find("/Encoding");
  if (start == std::string_view::npos) return;
  program = program.substr(start + 9, program.find("eexec", start) - start - 9);
  if (program.substr(0, 30).find("StandardEncoding") != std::string_view::npos) {
    encoding.base = BaseEncoding::standard;
    return;
  }
  for (auto dup = program.find("dup "); dup != std::string_view::npos;
       dup = program.find("dup ", dup + 4)) {
    auto rest = program.substr(dup + 4);
    unsigned code = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), code);
    if (error != std::errc() || code > 255) continue;
    rest = rest.substr(end - rest.data());
    auto slash = rest.find_first_not_of(" \t\r\n");
    if (slash == std::string_view::npos || rest[slash] != '/') continue;
    auto name = rest.substr(slash + 1);
    encoding.names[code] = std::string(name.substr(0, name.find_first_of(" \t\r\n/")));
  }
}

Encoding read_encoding(QPDFObjectHandle dict, DecodeBudget& budget) {
  Encoding encoding;
  auto value = dict_key(dict, "/Encoding");
  BaseEncoding base;
  if (base_encoding_named(name_text(value), base)) encoding.base = base;
  if (value.isDictionary()) {
    if (base_encoding_named(name_text(dict_key(value, "/BaseEncoding")), base)) {
      encoding.base = base;
    }
    read_differences(dict_key(value, "/Differences"), encoding.names);
  }
  if (encoding.base) return encoding;
  auto program = dict_key(dict_key(dict, "/FontDescriptor"), "/FontFile");
  if (program.isStream()) {
    // The encoding sits in the clear-text part at the start: no need to decode the rest.
    double clear = number_or(dict_key(program, "/Length1"), 0);
    std::size_t bound =
        clear > 0 && clear < MAX_CLEAR_TEXT ? static_cast<std::size_t>(clear) : MAX_CLEAR_TEXT;
    Encoding builtin;
    read_builtin_encoding(budget.font_prefix(program, bound), builtin);
    encoding.base = builtin.base;
    for (int code = 0; code < 256; ++code) {
      if (encoding.names[code].empty()) encoding.names[code] = std::move(builtin.names[code]);
    }
  }
  return encoding;
}

BaseEncoding fallback_encoding(QPDFObjectHandle dict, const std::string& name) {
  if (name.starts_with("Symbol")) return BaseEncoding::symbol;
  auto subtype = name_text(dict_key(dict, "/Subtype"));
  return subtype == "TrueType" ? BaseEncoding::win_ansi : BaseEncoding::standard;
}

}  // namespace

void read_simple_font(DecodedFont& font, QPDFObjectHandle dict, QPDFObjectHandle descriptor,
                      bool type3) {
  auto matrix = font_matrix(dict);
  double scale = type3 ? matrix[0] : 0.001;
  auto widths = dict_key(dict, "/Widths");
  double missing = widths.isArray() ? number_or(dict_key(descriptor, "/MissingWidth"), 0) * scale
                                    : default_width(font.info.name);
  font.widths.fill(missing);
  double first = number_or(dict_key(dict, "/FirstChar"), 0);
  if (widths.isArray() && first >= 0 && first < 256) {
    int code = static_cast<int>(first);
    for (auto& item : widths.getArrayAsVector()) {
      if (code > 255) break;
      double width = 0;
      if (number_value(item, width)) font.widths[code] = width * scale;
      ++code;
    }
  }
  if (!type3) {
    font.ascent = 0.8;
    font.descent = -0.2;
    double ascent = number_or(dict_key(descriptor, "/Ascent"), 0) / 1000;
    double descent = -std::abs(number_or(dict_key(descriptor, "/Descent"), 0) / 1000);
    if (ascent > 0.2 && ascent < 2.5) font.ascent = ascent;
    if (descent < 0 && descent > -1.5) font.descent = descent;
    return;
  }
  auto box = dict_key(dict, "/FontBBox");
  if (box.isArray() && box.getArrayNItems() == 4) {
    double top = number_or(box.getArrayItem(3), 0) * matrix[3];
    double bottom = number_or(box.getArrayItem(1), 0) * matrix[3];
    if (top > 0.2 && top < 2.5) font.ascent = top;
    if (bottom < 0 && bottom > -1.5) font.descent = bottom;
  }
}

void fill_simple_texts(DecodedFont& font, QPDFObjectHandle dict, DecodeBudget& budget) {
  Encoding encoding = read_encoding(dict, budget);
  BaseEncoding base = encoding.base.value_or(fallback_encoding(dict, font.info.name));
  for (std::uint32_t code = 0; code < 256; ++code) {
    std::string& text = font.texts[code];
    if (font.has_to_unicode && code_text(font.to_unicode, code, text)) continue;
    if (!encoding.names[code].empty()) {
      text = glyph_name_text(encoding.names[code]);
    } else {
      append_text(text, base_encoding_char(base, static_cast<unsigned char>(code)));
    }
  }
}

}  // namespace quorvel::pdf
