#include "translation/doc/pdf/font_embedding.h"

#include <hb-subset.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "platform/text.h"

namespace quorvel::pdf {
namespace {

std::string hex4(std::uint32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

std::string utf16_hex(std::string_view utf8) {
  std::string out;
  for_each_char(utf8, [&](char32_t c) {
    if (c > 0xFFFF) {
      out += hex4(0xD7C0 + (c >> 10));
      out += hex4(0xDC00 | (c & 0x3FF));
    } else {
      out += hex4(c);
    }
  });
  return out;
}

// Six capital letters from the glyphs kept: subsets of one font differ by them.
std::string subset_tag(const UsedFont& font) {
  std::string seed = font.shaper->metrics().postscript_name;
  for (const auto& [glyph, text] : font.to_unicode) seed += hex4(glyph);
  std::size_t hash = std::hash<std::string>{}(seed);
  std::string tag;
  for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
  return tag;
}

Result<std::string> subset_program(const UsedFont& font) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return fail(ErrorKind::io, "out of memory subsetting a font");
  hb_set_t* glyphs = hb_subset_input_glyph_set(input);
  hb_set_add(glyphs, 0);
  for (const auto& [glyph, text] : font.to_unicode) hb_set_add(glyphs, glyph);
  // Glyph ids stay as they are, so that the content's codes (CIDs) are the glyph ids; the
  // viewer only draws, so layout tables and hinting go.
  hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : {"GSUB", "GPOS", "GDEF", "morx", "kern", "feat", "prop", "BASE", "JSTF"}) {
    hb_set_add(drop, hb_tag_from_string(tag, 4));
  }
  hb_face_t* subset = hb_subset_or_fail(font.shaper->face(), input);
  hb_subset_input_destroy(input);
  if (subset == nullptr) {
    return fail(ErrorKind::format,
                "cannot subset the font " + font.shaper->metrics().postscript_name);
  }
  hb_blob_t* blob = hb_face_reference_blob(subset);
  unsigned int length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string program(data == nullptr ? "" : data, length);
  hb_blob_destroy(blob);
  hb_face_destroy(subset);
  return program;
}

// /W [first [w1 w2 ...] ...] over runs of consecutive glyph ids.
std::string widths_array(const UsedFont& font) {
  std::string out = "[";
  std::int64_t next = -2;
  for (const auto& [glyph, text] : font.to_unicode) {
    if (static_cast<std::int64_t>(glyph) != next) {
      if (next >= 0) out += "]";
      out += " " + std::to_string(glyph) + " [";
    } else {
      out += " ";
    }
    char width[32];
    std::snprintf(width, sizeof width, "%g", pdf_width(*font.shaper, glyph));
    out += width;
    next = static_cast<std::int64_t>(glyph) + 1;
  }
  if (next >= 0) out += "]";
  return out + " ]";
}

double thousandths(const FontMetrics& m, int units) {
  return std::round(units * 1000.0 / m.units_per_em);
}

QPDFObjectHandle descriptor(QPDF& pdf, const UsedFont& font, const std::string& name,
                            std::string program) {
  const FontMetrics& m = font.shaper->metrics();
  int flags = 4;  // symbolic: the glyphs are reached by id, not by a standard encoding
  if (m.fixed_pitch || font.traits.monospace) flags |= 1;
  if (font.traits.serif) flags |= 2;
  if (font.traits.italic || m.italic_angle != 0) flags |= 64;
  char text[512];
  std::snprintf(text, sizeof text,
                "<< /Type /FontDescriptor /FontName /%s /Flags %d /FontBBox [%g %g %g %g] "
                "/ItalicAngle %g /Ascent %g /Descent %g /CapHeight %g /StemV %d >>",
                name.c_str(), flags, thousandths(m, m.bbox[0]), thousandths(m, m.bbox[1]),
                thousandths(m, m.bbox[2]), thousandths(m, m.bbox[3]), m.italic_angle,
                thousandths(m, m.ascent), thousandths(m, m.descent), thousandths(m, m.cap_height),
                font.traits.bold ? 140 : 80);
  QPDFObjectHandle fd = QPDFObjectHandle::parse(text);
  QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, std::move(program));
  if (m.glyf_outlines) {
    fd.replaceKey("/FontFile2", file);
  } else {
    file.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/OpenType"));
    fd.replaceKey("/FontFile3", file);
  }
  return pdf.makeIndirectObject(fd);
}

}  // namespace

double pdf_width(const ShapingFont& font, std::uint32_t glyph) {
  return std::round(font.advance_of(glyph) * 1000000.0 / font.metrics().units_per_em) / 1000;
}

std::string to_unicode_cmap(const std::map<std::uint32_t, std::string>& to_unicode) {
  std::vector<std::string> entries;
  for (const auto& [glyph, text] : to_unicode) {
    if (!text.empty()) entries.push_back("<" + hex4(glyph) + "> <" + utf16_hex(text) + ">\n");
  }
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // At most 100 entries a section.
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    std::size_t n = std::min<std::size_t>(100, entries.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (std::size_t j = i; j < i + n; ++j) out += entries[j];
    out += "endbfchar\n";
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

Result<QPDFObjectHandle> embed_font(QPDF& pdf, const UsedFont& font) {
  auto program = subset_program(font);
  if (!program) return std::unexpected(program.error());
  const FontMetrics& m = font.shaper->metrics();
  std::string name = subset_tag(font) + "+" + m.postscript_name;
  QPDFObjectHandle cid = QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /" + std::string(m.glyf_outlines ? "CIDFontType2" : "CIDFontType0") +
      " /BaseFont /" + name +
      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
      " /DW 1000 /W " +
      widths_array(font) + " >>");
  cid.replaceKey("/FontDescriptor", descriptor(pdf, font, name, std::move(*program)));
  if (m.glyf_outlines) cid.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));
  QPDFObjectHandle type0 = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont /" +
                                                   name + " /Encoding /Identity-H >>");
  type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({pdf.makeIndirectObject(cid)}));
  type0.replaceKey("/ToUnicode",
                   QPDFObjectHandle::newStream(&pdf, to_unicode_cmap(font.to_unicode)));
  return pdf.makeIndirectObject(type0);
}

FontSet::FontSet() : state_(std::make_unique<State>()) {}
FontSet::~FontSet() = default;

Result<std::map<std::string, QPDFObjectHandle>> FontSet::embed(QPDF& pdf) {
  std::map<std::string, QPDFObjectHandle> out;
  try {
    for (const auto& font : state_->fonts) {
      if (font->to_unicode.empty()) continue;
      auto dict = embed_font(pdf, *font);
      if (!dict) return std::unexpected(dict.error());
      out.emplace(font->resource, *dict);
    }
  } catch (const std::exception& e) {
    return fail(ErrorKind::format, "cannot embed the fonts of the translation", e.what());
  }
  return out;
}

}  // namespace quorvel::pdf
