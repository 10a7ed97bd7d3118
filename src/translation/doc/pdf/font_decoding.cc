#include "translation/doc/pdf/font_decoding.h"

#include <algorithm>
#include <exception>

#include "translation/doc/pdf/encodings.h"
#include "translation/doc/pdf/objects.h"
#include "translation/doc/pdf/simple_encoding.h"
#include "translation/doc/pdf/stream_data.h"

namespace quorvel::pdf {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string without_subset_prefix(std::string name) {
  if (name.size() > 7 && name[6] == '+' &&
      std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; })) {
    name.erase(0, 7);
  }
  return name;
}

void read_style(FontInfo& info, QPDFObjectHandle descriptor) {
  info.style = style_from_name(info.name);
  double flags = number_or(dict_key(descriptor, "/Flags"), 0);
  auto bits = flags >= 0 && flags < 4294967296.0 ? static_cast<std::uint32_t>(flags) : 0u;
  if (bits & 1u) info.style.monospace = true;
  if (bits & 2u) info.style.serif = true;
  if (bits & 64u) info.style.italic = true;
  if (bits & (1u << 18)) info.style.bold = true;
  if (number_or(dict_key(descriptor, "/FontWeight"), 400) >= 600) info.style.bold = true;
  if (number_or(dict_key(descriptor, "/ItalicAngle"), 0) <= -4) info.style.italic = true;
  info.embedded = dict_key(descriptor, "/FontFile").isStream() ||
                  dict_key(descriptor, "/FontFile2").isStream() ||
                  dict_key(descriptor, "/FontFile3").isStream();
}

// Ascent and descent from the descriptor, in text space per unit size, kept when sane.
void read_extent(DecodedFont& font, QPDFObjectHandle descriptor, double scale) {
  double ascent = number_or(dict_key(descriptor, "/Ascent"), 0) * scale;
  double descent = number_or(dict_key(descriptor, "/Descent"), 0) * scale;
  if (descent > 0) descent = -descent;
  if (ascent > 0.2 && ascent < 2.5) font.ascent = ascent;
  if (descent < 0 && descent > -1.5) font.descent = descent;
}

void read_to_unicode(DecodedFont& font, QPDFObjectHandle dict, DecodeBudget& budget) {
  auto stream = dict_key(dict, "/ToUnicode");
  if (!stream.isStream()) return;
  font.to_unicode = parse_cmap(budget.font_stream(stream).bytes);
  font.has_to_unicode = !font.to_unicode.unicode.empty();
}

void read_cid_widths(DecodedFont& font, QPDFObjectHandle descendant) {
  font.default_width = number_or(dict_key(descendant, "/DW"), 1000) / 1000;
  auto w = dict_key(descendant, "/W");
  if (!w.isArray()) return;
  auto items = w.getArrayAsVector();
  for (std::size_t i = 0; i + 1 < items.size();) {
    double first = 0, last = 0, width = 0;
    if (!number_value(items[i], first) || first < 0 || first > 4294967295.0) break;
    auto c = static_cast<std::uint32_t>(first);
    if (items[i + 1].isArray()) {
      for (auto& each : items[i + 1].getArrayAsVector()) {
        if (number_value(each, width)) font.cid_widths.push_back({c, c, width / 1000});
        if (c == UINT32_MAX) break;
        ++c;
      }
      i += 2;
    } else if (i + 2 < items.size() && number_value(items[i + 1], last) &&
               number_value(items[i + 2], width) && last >= first && last <= 4294967295.0) {
      font.cid_widths.push_back({c, static_cast<std::uint32_t>(last), width / 1000});
      i += 3;
    } else {
      break;
    }
  }
  std::stable_sort(font.cid_widths.begin(), font.cid_widths.end(),
                   [](const WidthRange& a, const WidthRange& b) { return a.first < b.first; });
}

void read_predefined_encoding(DecodedFont& font, std::string_view name) {
  font.vertical = name.ends_with("-V");
  if (name.starts_with("Identity")) {
    font.codespace = {{0, 0xFFFF, 2}};
  } else if (contains(name, "UCS2") || contains(name, "UTF16")) {
    font.codespace = {{0, 0xFFFF, 2}};
    font.unicode_codes = true;
  } else {
    // The legacy East Asian encodings: ASCII in one byte, the rest in two.
    font.codespace = {{0, 0x80, 1}, {0x8100, 0xFFFF, 2}};
  }
}

void read_composite(DecodedFont& font, QPDFObjectHandle dict, DecodeBudget& budget) {
  font.composite = true;
  auto descendants = dict_key(dict, "/DescendantFonts");
  auto descendant = descendants.isArray() && descendants.getArrayNItems() > 0
                        ? descendants.getArrayItem(0)
                        : QPDFObjectHandle::newNull();
  auto descriptor = dict_key(descendant, "/FontDescriptor");
  auto base = name_text(dict_key(descendant, "/BaseFont"));
  font.info.name =
      without_subset_prefix(base.empty() ? name_text(dict_key(dict, "/BaseFont")) : base);
  read_style(font.info, descriptor);
  read_extent(font, descriptor, 0.001);
  read_cid_widths(font, descendant);

  auto encoding = dict_key(dict, "/Encoding");
  if (encoding.isStream()) {
    font.encoding = parse_cmap(budget.font_stream(encoding).bytes);
    font.codespace = font.encoding.codespace;
    font.vertical = font.encoding.vertical || font.encoding.base.ends_with("-V");
    if (font.codespace.empty()) font.codespace = {{0, 0xFFFF, 2}};
  } else {
    read_predefined_encoding(font, name_text(encoding));
  }
}

}  // namespace

FontStyle style_from_name(std::string_view name) {
  FontStyle style;
  style.bold = contains(name, "Bold") || contains(name, "Black") || contains(name, "Heavy") ||
               contains(name, "Semibold") || contains(name, "Demi") || contains(name, "bold") ||
               contains(name, "CMBX");
  style.italic = contains(name, "Italic") || contains(name, "Oblique") ||
                 contains(name, "Slanted") || contains(name, "italic") || contains(name, "CMTI");
  style.monospace = contains(name, "Mono") || contains(name, "Courier") ||
                    contains(name, "Consolas") || contains(name, "Code") || contains(name, "CMTT");
  style.serif =
      !contains(name, "Sans") &&
      (contains(name, "Times") || contains(name, "Serif") || contains(name, "Roman") ||
       contains(name, "Georgia") || contains(name, "Garamond") || contains(name, "Cambria") ||
       contains(name, "Palatino") || contains(name, "Baskerville") || contains(name, "Bookman") ||
       contains(name, "Century") || contains(name, "Minion") || contains(name, "CMR") ||
       contains(name, "CMBX") || contains(name, "CMTI") || contains(name, "CMSL"));
  return style;
}

DecodedFont decode_font(QPDFObjectHandle dict, DecodeBudget& budget) {
  DecodedFont font;
  try {
    if (!dict.isDictionary()) return font;
    auto subtype = name_text(dict_key(dict, "/Subtype"));
    if (subtype == "Type0") {
      read_composite(font, dict, budget);
    } else {
      auto descriptor = dict_key(dict, "/FontDescriptor");
      font.info.name = without_subset_prefix(name_text(dict_key(dict, "/BaseFont")));
      if (font.info.name.empty()) font.info.name = name_text(dict_key(dict, "/Name"));
      read_style(font.info, descriptor);
      read_simple_font(font, dict, descriptor, subtype == "Type3");
      if (subtype == "Type3") font.info.embedded = true;
    }
    read_to_unicode(font, dict, budget);
    if (!font.composite) fill_simple_texts(font, dict, budget);
  } catch (const std::exception&) {
    // A damaged font reads as far as it got.
  }
  return font;
}

std::size_t next_code(const DecodedFont& font, std::string_view bytes, std::uint32_t& code) {
  if (!font.composite) {
    code = static_cast<unsigned char>(bytes[0]);
    return 1;
  }
  std::size_t length = code_length(font.codespace, bytes);
  code = 0;
  for (std::size_t i = 0; i < length; ++i) code = code << 8 | static_cast<unsigned char>(bytes[i]);
  return length;
}

double code_width(const DecodedFont& font, std::uint32_t code) {
  if (!font.composite) return code < 256 ? font.widths[code] : 0;
  std::uint32_t cid = code;
  if (!font.encoding.cids.empty() && !code_cid(font.encoding, code, cid)) cid = code;
  auto it = std::upper_bound(font.cid_widths.begin(), font.cid_widths.end(), cid,
                             [](std::uint32_t c, const WidthRange& r) { return c < r.first; });
  if (it != font.cid_widths.begin() && cid <= std::prev(it)->last) return std::prev(it)->width;
  return font.default_width;
}

void append_code_text(const DecodedFont& font, std::uint32_t code, std::string& out) {
  if (!font.composite) {
    if (code < 256) out += font.texts[code];
    return;
  }
  if (font.has_to_unicode && code_text(font.to_unicode, code, out)) return;
  if (font.unicode_codes) append_text(out, code);
}

}  // namespace quorvel::pdf
