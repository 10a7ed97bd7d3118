#include "translation/doc/pdf/reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "translation/doc/pdf/pdf_builder.h"

namespace quorvel::pdf {
namespace {

using testing::PdfBuilder;
using testing::text_of;
using namespace std::string_literals;

PageText read(QPDFPageObjectHelper page, const ReadLimits& limits = {}) {
  auto text = read_page_text(page, limits);
  EXPECT_TRUE(text.has_value()) << text.error().message;
  return text ? *text : PageText{};
}

const char* const TO_UNICODE =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "1 beginbfchar <0001> <D83DDE00> endbfchar\n"
    "2 beginbfrange <0002> <0004> <0041>\n<0005> <0006> [<FB01> <00780079>] endbfrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

struct DecodingCase {
  const char* name;
  std::function<QPDFObjectHandle(PdfBuilder&)> font;
  std::string shown;  // the operand of Tj
  std::string expected;
};

QPDFObjectHandle identity_font(PdfBuilder& b, const std::string& extra) {
  auto descendant = b.object(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Noto-Bold /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /W [1 [500] 3 4 250] /DW 1000 >>");
  return b.object(
      "<< /Type /Font /Subtype /Type0 /BaseFont /Noto /Encoding /Identity-H "
      "/DescendantFonts [%1] " +
          extra + " >>",
      {descendant});
}

TEST(ReadPageText, DecodesEachKindOfFont) {
  const DecodingCase cases[] = {
      {"win ansi", [](PdfBuilder& b) { return b.simple_font(); }, "(Caf\xe9 \x93q\x94 \x80)",
       "Café “q” €"},
      {"standard encoding by default",
       [](PdfBuilder& b) {
         return b.object("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
       },
       "(it\x27s \xae)", "it’s fi"},
      {"differences with glyph names",
       [](PdfBuilder& b) {
         return b.object(
             "<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /BaseEncoding "
             "/WinAnsiEncoding /Differences [65 /eacute /fi /uni00410042 /f_f_l "
             "/a.sc /u1F600 /g17] >> >>");
       },
       "(ABCDEFGH)", "éfiABffla😀H"},
      {"symbol",
       [](PdfBuilder& b) {
         return b.object("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
       },
       "(abG\xb9)", "αβΓ≠"},
      {"mac roman",
       [](PdfBuilder& b) {
         return b.object(
             "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding "
             "/MacRomanEncoding >>");
       },
       "(\x8e\xd2\xd3)", "é“”"},
      {"to unicode: bfchar, bfrange and its list form, surrogates",
       [](PdfBuilder& b) {
         auto cmap = b.stream(TO_UNICODE);
         auto descendant = b.object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>");
         return b.object(
             "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
             "/DescendantFonts [%1] /ToUnicode %2 >>",
             {descendant, cmap});
       },
       "<0001 0002 0004 0005 0006>", "😀ACfixy"},
      {"to unicode over a simple font's encoding",
       [](PdfBuilder& b) {
         auto cmap = b.stream(
             "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange "
             "<41> <43> <0430> endbfrange endcmap");
         return b.object(
             "<< /Type /Font /Subtype /TrueType /BaseFont /X /Encoding "
             "/WinAnsiEncoding /ToUnicode %1 >>",
             {cmap});
       },
       "(ABCD)", "абвD"},
      {"the encoding built into a Type1 program",
       [](PdfBuilder& b) {
         auto program = b.stream(
             "%!PS-AdobeFont-1.0: CMR10\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef "
             "put} for\ndup 65 /eacute put\ndup 66 /ffi put\nreadonly def\ncurrentfile "
             "eexec\n\x81\x9a dup 67 /x put",
             "<< /Length1 120 >>");
         auto descriptor =
             b.object("<< /Type /FontDescriptor /FontName /CMR10 /FontFile %1 >>", {program});
         return b.object("<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /FontDescriptor %1 >>",
                         {descriptor});
       },
       "(ABCD)", "éffiCD"},
      {"ucs-2 cmap without to unicode",
       [](PdfBuilder& b) {
         auto descendant = b.object("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X >>");
         return b.object(
             "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniJIS-UCS2-H "
             "/DescendantFonts [%1] >>",
             {descendant});
       },
       "<65E5 672C>", "日本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    auto font = c.font(b);
    auto page = b.page("BT /F1 10 Tf 100 700 Td " + c.shown + " Tj ET", b.font_resources(font));
    EXPECT_EQ(text_of(read(page)), c.expected);
  }
}

struct PositionCase {
  const char* content;  // drawn with /F1, a font whose codes are 500 units wide
  std::size_t glyph;
  double x0, x1, baseline, size;
  bool upright = true;
};

TEST(ReadPageText, PlacesGlyphsThroughTheTextAndGraphicsState) {
  const PositionCase cases[] = {
      {"BT /F1 10 Tf 100 700 Td (AB) Tj ET", 1, 105, 110, 700, 10},
      {"BT /F1 10 Tf 100 700 Td 2 Tc (AB) Tj ET", 1, 107, 114, 700, 10},
      {"BT /F1 10 Tf 100 700 Td 3 Tw (A B) Tj ET", 2, 113, 118, 700, 10},
      {"BT /F1 10 Tf 100 700 Td 50 Tz (AB) Tj ET", 1, 102.5, 105, 700, 10},
      {"BT /F1 10 Tf 100 700 Td [(A) -1000 (B)] TJ ET", 1, 115, 120, 700, 10},
      {"BT /F1 10 Tf 100 700 Td 3 Ts (A) Tj ET", 0, 100, 105, 703, 10},
      {"2 0 0 2 0 0 cm BT /F1 10 Tf 10 20 Td (AB) Tj ET", 1, 30, 40, 40, 20},
      {"BT /F1 10 Tf 1 0 0 1 50 60 Tm 100 700 Td 0 -12 TD (A) Tj T* (B) Tj ET", 1, 150, 155, 736,
       10},
      {"BT /F1 10 Tf 12 TL 100 700 Td (A) ' 1 2 (B C) \" ET", 3, 115, 122, 676, 10},
      {"q 1 0 0 1 0 -100 cm Q BT /F1 5 Tf 2 0 0 2 100 700 Tm (A) Tj ET", 0, 100, 105, 700, 10},
      {"BT /F1 10 Tf 0 1 -1 0 300 300 Tm (A) Tj ET", 0, 292, 302, 300, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    PdfBuilder b;
    auto page = b.page(c.content, b.font_resources(b.simple_font()));
    auto text = read(page);
    ASSERT_GT(text.glyphs.size(), c.glyph);
    const Glyph& glyph = text.glyphs[c.glyph];
    EXPECT_NEAR(glyph.box.x0, c.x0, 1e-9);
    EXPECT_NEAR(glyph.box.x1, c.x1, 1e-9);
    EXPECT_NEAR(glyph.baseline, c.baseline, 1e-9);
    EXPECT_NEAR(glyph.size, c.size, 1e-9);
    EXPECT_EQ(glyph.upright, c.upright);
  }
}

TEST(ReadPageText, BoxesRunFromDescentToAscent) {
  PdfBuilder b;
  auto descriptor = b.object(
      "<< /Type /FontDescriptor /FontName /X /Flags 34 /Ascent 900 "
      "/Descent -300 /FontWeight 700 >>");
  auto font = b.object(
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Georgia "
      "/FirstChar 65 /Widths [600] /FontDescriptor %1 >>",
      {descriptor});
  auto text = read(b.page("BT /F1 20 Tf 10 100 Td (A) Tj ET", b.font_resources(font)));
  ASSERT_EQ(text.glyphs.size(), 1u);
  EXPECT_DOUBLE_EQ(text.glyphs[0].box.y0, 94);
  EXPECT_DOUBLE_EQ(text.glyphs[0].box.y1, 118);
  EXPECT_DOUBLE_EQ(text.glyphs[0].box.x1, 22);
  ASSERT_EQ(text.fonts.size(), 1u);
  EXPECT_EQ(text.fonts[0].name, "Georgia");
  EXPECT_TRUE(text.fonts[0].style.bold);
  EXPECT_TRUE(text.fonts[0].style.serif);
  EXPECT_FALSE(text.fonts[0].style.italic);
  EXPECT_FALSE(text.fonts[0].embedded);
}

TEST(ReadPageText, CompositeWidthsComeFromW) {
  PdfBuilder b;
  auto font = identity_font(b, "");
  auto text =
      read(b.page("BT /F1 10 Tf 100 700 Td <0001000200030004> Tj ET", b.font_resources(font)));
  ASSERT_EQ(text.glyphs.size(), 4u);
  EXPECT_DOUBLE_EQ(text.glyphs[1].box.x0, 105);
  EXPECT_DOUBLE_EQ(text.glyphs[2].box.x0, 115);
  EXPECT_DOUBLE_EQ(text.glyphs[3].box.x0, 117.5);
  EXPECT_EQ(text.fonts[0].name, "Noto-Bold");
  EXPECT_TRUE(text.fonts[0].style.bold);
}

TEST(ReadPageText, Type3GlyphsScaleByTheFontMatrix) {
  PdfBuilder b;
  auto font = b.object(
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] "
      "/FontBBox [0 0 100 100] /CharProcs << >> /Encoding << /Differences "
      "[65 /A /B] >> /FirstChar 65 /Widths [50 100] >>");
  auto text = read(b.page("BT /F1 10 Tf 0 0 Td (AB) Tj ET", b.font_resources(font)));
  EXPECT_EQ(text_of(text), "AB");
  ASSERT_EQ(text.glyphs.size(), 2u);
  EXPECT_DOUBLE_EQ(text.glyphs[1].box.x0, 5);
  EXPECT_DOUBLE_EQ(text.glyphs[1].box.x1, 15);
}

TEST(ReadPageText, NumbersShowsAcrossFormsInDrawingOrder) {
  PdfBuilder b;
  auto resources = b.font_resources(b.simple_font());
  auto form = b.form("BT /F1 10 Tf (C) Tj ET", resources, "[1 0 0 1 50 0]");
  auto page_resources = b.direct("<< /Font << /F1 %1 >> /XObject << /Fm1 %2 /Im1 %3 >> >>",
                                 {resources.getKey("/Font").getKey("/F1"), form,
                                  b.stream("xx", "<< /Subtype /Image /Width 1 /Height 1 >>")});
  auto text =
      read(b.page("BT /F1 10 Tf 1 0 0 rg (A) Tj ET /Fm1 Do BT /F1 10 Tf 100 0 Td (B) "
                  "Tj ET 1 0 0 1 0 10 cm /Fm1 Do /Im1 Do",
                  page_resources));
  EXPECT_EQ(text_of(text), "ACBC");
  EXPECT_EQ(text.show_count, 4u);
  EXPECT_EQ(text.image_count, 1u);
  ASSERT_EQ(text.glyphs.size(), 4u);
  std::vector<std::size_t> shows;
  for (const auto& g : text.glyphs) shows.push_back(g.show);
  EXPECT_EQ(shows, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(text.glyphs[0].fill, "1 0 0 rg");
  EXPECT_EQ(text.glyphs[1].fill, "1 0 0 rg");  // a form draws in its drawer's state
  EXPECT_DOUBLE_EQ(text.glyphs[1].box.x0, 50);
  EXPECT_DOUBLE_EQ(text.glyphs[3].baseline, 10);
  EXPECT_EQ(text.fonts.size(), 1u);  // one font object, read once
}

TEST(ReadPageText, InvisibleTextAndInlineImages) {
  PdfBuilder b;
  auto text =
      read(b.page("q BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\xff\nEI Q BT /F1 10 Tf 3 Tr "
                  "(A) Tj 0 Tr (B) Tj ET",
                  b.font_resources(b.simple_font())));
  EXPECT_EQ(text.image_count, 1u);
  ASSERT_EQ(text.glyphs.size(), 2u);
  EXPECT_FALSE(text.glyphs[0].visible);
  EXPECT_TRUE(text.glyphs[1].visible);
}

std::string content_of(QPDFPageObjectHelper page) {
  auto contents = page.getObjectHandle().getKey("/Contents");
  auto buffer = contents.getStreamData(qpdf_dl_generalized);
  return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

TEST(RemoveShows, TakesOutMarkedShowsAndKeepsEverythingElse) {
  PdfBuilder b;
  const std::string image = "BI /W 4 /H 1 /BPC 8 /CS /G ID \x00\xff(Tj)\nEI"s;
  auto page = b.page(
      "q 1 0 0 rg 0 0 10 10 re f Q BT /F1 10 Tf 100 700 Td (Keep) Tj (Gone) Tj "
      "12 TL (Gone2) ' 1.5 -2 (Gone3) \" [(Gone4) 200] TJ ET q " +
          image + " Q",
      b.font_resources(b.simple_font()));
  ASSERT_EQ(read(page).show_count, 5u);
  auto removed = remove_shows(b.pdf, page, {false, true, true, true, true});
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  auto after = read(page);
  EXPECT_EQ(text_of(after), "Keep");
  EXPECT_EQ(after.image_count, 1u);
  std::string content = content_of(page);
  EXPECT_NE(content.find("q 1 0 0 rg 0 0 10 10 re f Q"), std::string::npos);
  EXPECT_NE(content.find(image), std::string::npos);
  EXPECT_NE(content.find("12 TL  T* "), std::string::npos) << content;
  EXPECT_NE(content.find(" 1.5 Tw -2 Tc T* "), std::string::npos) << content;
  EXPECT_EQ(content.find("Gone"), std::string::npos);
}

TEST(RemoveShows, EditsACopyOfAFormForThisDrawingOnly) {
  PdfBuilder b;
  auto font = b.simple_font();
  auto fonts = b.font_resources(font);
  auto form = b.form("BT /F1 10 Tf (C) Tj (D) Tj ET", fonts);
  auto shared = b.object("<< /Font << /F1 %1 >> /XObject << /Fm1 %2 >> >>", {font, form});
  auto first = b.page("/Fm1 Do BT /F1 10 Tf (A) Tj ET /Fm1 Do", shared);
  auto second = b.page("/Fm1 Do", shared);
  auto removed = remove_shows(b.pdf, first, {false, true, false, false, false});
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  EXPECT_EQ(text_of(read(first)), "CACD");
  EXPECT_EQ(text_of(read(second)), "CD");
  auto form_data = form.getStreamData(qpdf_dl_generalized);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(form_data->getBuffer()), form_data->getSize()),
      "BT /F1 10 Tf (C) Tj (D) Tj ET");
  EXPECT_FALSE(shared.getKey("/XObject").hasKey("/QvForm1"));  // the shared dictionary is kept
}

TEST(RemoveShows, ReachesFormsInsideFormsWithInheritedResources) {
  PdfBuilder b;
  auto font = b.simple_font();
  auto inner = b.form("BT /F1 10 Tf (I) Tj (J) Tj ET", QPDFObjectHandle::newNull());
  auto outer = b.form("/Inner Do", QPDFObjectHandle::newNull());
  auto resources =
      b.direct("<< /Font << /F1 %1 >> /XObject << /Outer %2 /Inner %3 >> >>", {font, outer, inner});
  auto page = b.page("/Outer Do", resources);
  // Move the resources up to the page tree's root, whence the page inherits them.
  auto root = page.getObjectHandle().getKey("/Parent");
  root.replaceKey("/Resources", resources);
  page.getObjectHandle().removeKey("/Resources");
  ASSERT_EQ(text_of(read(page)), "IJ");
  ASSERT_TRUE(remove_shows(b.pdf, page, {true, false}).has_value());
  EXPECT_EQ(text_of(read(page)), "J");
  EXPECT_TRUE(page.getObjectHandle().hasKey("/Resources"));
  EXPECT_EQ(root.getKey("/Resources").getKey("/XObject").getKeys().size(), 2u);
}

TEST(RemoveShows, RefusesToRewriteContentItCannotDecodeWhole) {
  PdfBuilder b;
  auto page = b.page("BT /F1 10 Tf (A) Tj ET", b.font_resources(b.simple_font()));
  auto coded = b.stream("not really JBIG2", "<< /Filter /JBIG2Decode >>");
  auto contents = page.getObjectHandle().getKey("/Contents");
  page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newArray({contents, coded}));
  EXPECT_EQ(text_of(read(page)), "A");
  auto removed = remove_shows(b.pdf, page, {true});
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().message,
            "The PDF's page 1 has content that cannot be decoded to its end, so its text cannot "
            "be replaced.");
  EXPECT_TRUE(page.getObjectHandle().getKey("/Contents").isArray());  // left as it was
}

struct HostileCase {
  const char* name;
  std::function<QPDFPageObjectHelper(PdfBuilder&)> page;
  ReadLimits limits;
  const char* error;  // a part of the message, or null when the page reads
  bool hex_filter = false;
};

QPDFPageObjectHelper self_drawing(PdfBuilder& b) {
  auto form = b.form("/Me Do", QPDFObjectHandle::newNull());
  auto resources = b.direct("<< /XObject << /Me %1 >> >>", {form});
  form.getDict().replaceKey("/Resources", resources);
  return b.page("/Me Do", resources);
}

QPDFPageObjectHelper deep_forms(PdfBuilder& b) {
  auto form = b.form("BT ET", QPDFObjectHandle::newNull());
  for (int i = 0; i < 20; ++i) {
    form = b.form("/X Do", b.direct("<< /XObject << /X %1 >> >>", {form}));
  }
  return b.page("/X Do", b.direct("<< /XObject << /X %1 >> >>", {form}));
}

TEST(ReadPageText, HostilePagesFailCleanlyOrReadWhatTheyCan) {
  ReadLimits few_operators, few_glyphs, small;
  few_operators.max_operators = 50;
  few_glyphs.max_glyphs = 10;
  small.max_stream_bytes = 100;
  const HostileCase cases[] = {
      {"a form that draws itself", self_drawing, {}, "draws itself"},
      {"forms nested too deep", deep_forms, {}, "nest more than 16 deep"},
      {"absurd operand types",
       [](PdfBuilder& b) {
         return b.page(
             "/F1 (x) Tf BT (A) 5 Tj [1 (x) [2 [3]] <<>> ] Tj /Foo TJ 1 2 3 cm "
             "(a) (b) (c) \" /F1 /F1 Tf [ (B) 1e999 (C) ] TJ ET ET Q Q Q 7 Do /Nope "
             "Do ID ] >> } { ) > Tz Tr 9 Tr 1 0 0 1 0 0 Tm",
             b.font_resources(b.simple_font()));
       },
       {},
       nullptr},
      {"a missing font",
       [](PdfBuilder& b) { return b.page("BT /F9 10 Tf (A) Tj ET", b.direct("<< >>")); },
       {},
       nullptr},
      {"a truncated cmap",
       [](PdfBuilder& b) {
         auto cmap = b.stream(std::string(TO_UNICODE).substr(0, 150));
         auto descendant = b.object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>");
         auto font = b.object(
             "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H "
             "/DescendantFonts [%1] /ToUnicode %2 >>",
             {descendant, cmap});
         return b.page("BT /F1 10 Tf <00010002> Tj ET", b.font_resources(font));
       },
       {},
       nullptr},
      {"a font that is not a dictionary",
       [](PdfBuilder& b) {
         return b.page("BT /F1 10 Tf (A) Tj ET", b.direct("<< /Font << /F1 [1 2] >> >>"));
       },
       {},
       nullptr},
      {"too many operators",
       [](PdfBuilder& b) {
         std::string content;
         for (int i = 0; i < 30; ++i) content += "q Q ";
         return b.page(content, b.direct("<< >>"));
       },
       few_operators, "more than 50 operators"},
      {"too many glyphs",
       [](PdfBuilder& b) {
         return b.page("BT /F1 1 Tf (AAAAAAAAAAAA) Tj ET", b.font_resources(b.simple_font()));
       },
       few_glyphs, "more than 10 characters"},
      {"a stream too large",
       [](PdfBuilder& b) { return b.page(std::string(200, ' '), b.direct("<< >>")); }, small,
       "decode to more than 100 bytes"},
      {"a filtered stream that decodes too large",
       [](PdfBuilder& b) { return b.page(std::string(200, ' '), b.direct("<< >>")); }, small,
       "decode to more than 100 bytes", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b;
    auto page = c.page(b);
    if (c.hex_filter) {
      // The same bytes behind a filter that doubles them: decoding must stop at the bound.
      auto contents = page.getObjectHandle().getKey("/Contents");
      std::string hex;
      for (char ch : content_of(page)) {
        static const char DIGITS[] = "0123456789ABCDEF";
        hex += DIGITS[(ch >> 4) & 15];
        hex += DIGITS[ch & 15];
      }
      contents.replaceStreamData(hex, QPDFObjectHandle::newName("/ASCIIHexDecode"),
                                 QPDFObjectHandle::newNull());
    }
    auto text = read_page_text(page, c.limits);
    auto removed = remove_shows(b.pdf, page, std::vector<bool>(4, true), c.limits);
    if (c.error == nullptr) {
      EXPECT_TRUE(text.has_value()) << text.error().message;
      EXPECT_TRUE(removed.has_value()) << removed.error().message;
      continue;
    }
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().kind, ErrorKind::limit);
    EXPECT_NE(text.error().message.find(c.error), std::string::npos) << text.error().message;
    EXPECT_TRUE(text.error().message.starts_with("The PDF's page 1 is too complex to read: "))
        << text.error().message;
  }
}

}  // namespace
}  // namespace quorvel::pdf
