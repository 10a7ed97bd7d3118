#include "translation/doc/pdf/shaping.h"

#include <hb-ot.h>

#include <algorithm>
#include <cmath>

namespace quorvel::pdf {
namespace {

std::uint32_t read_u32(const char* p) {
  auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

std::int16_t read_s16(const char* p) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(p[0]) << 8 |
                                   static_cast<unsigned char>(p[1]));
}

// A font table's bytes, or an empty view; the blob is released on scope exit.
struct Table {
  hb_blob_t* blob;
  std::string_view bytes;
  Table(hb_face_t* face, const char* tag)
      : blob(hb_face_reference_table(face, hb_tag_from_string(tag, 4))) {
    unsigned int length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    bytes = std::string_view(data == nullptr ? "" : data, data == nullptr ? 0 : length);
  }
  ~Table() { hb_blob_destroy(blob); }
};

std::string postscript_name(hb_face_t* face) {
  char name[128] = {};
  unsigned int size = sizeof(name);
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
  std::string out;
  for (const char* p = name; *p != 0; ++p) {
    if (*p > ' ' && *p < 127 && std::string_view("[](){}<>/%").find(*p) == std::string_view::npos) {
      out += *p;
    }
  }
  return out.empty() ? "Font" : out;
}

FontMetrics read_metrics(hb_face_t* face, hb_font_t* font) {
  FontMetrics m;
  m.units_per_em = static_cast<int>(hb_face_get_upem(face));
  hb_font_extents_t extents{};
  if (hb_font_get_h_extents(font, &extents)) {
    m.ascent = extents.ascender;
    m.descent = extents.descender;
  }
  hb_position_t cap = 0;
  m.cap_height = hb_ot_metrics_get_position(font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap)
                     ? cap
                     : m.ascent * 7 / 10;
  Table head(face, "head");
  if (head.bytes.size() >= 54) {
    for (int i = 0; i < 4; ++i) m.bbox[i] = read_s16(head.bytes.data() + 36 + 2 * i);
  }
  Table post(face, "post");
  if (post.bytes.size() >= 16) {
    m.italic_angle = static_cast<std::int32_t>(read_u32(post.bytes.data() + 4)) / 65536.0;
    m.fixed_pitch = read_u32(post.bytes.data() + 12) != 0;
  }
  m.glyf_outlines = !Table(face, "glyf").bytes.empty();
  m.postscript_name = postscript_name(face);
  return m;
}

}  // namespace

ShapingFont::ShapingFont(hb_face_t* face, hb_font_t* font) : face_(face), font_(font) {
  metrics_ = read_metrics(face, font);
}

ShapingFont::~ShapingFont() {
  hb_font_destroy(font_);
  hb_face_destroy(face_);
}

Result<std::unique_ptr<ShapingFont>> ShapingFont::open(const std::string& path, int index) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (blob == nullptr) return fail(ErrorKind::io, "cannot read the font " + path);
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned int>(index));
  hb_blob_destroy(blob);
  if (hb_face_get_glyph_count(face) == 0) {
    hb_face_destroy(face);
    return fail(ErrorKind::format, "the font " + path + " has no glyphs");
  }
  hb_font_t* font = hb_font_create(face);
  // Positions in font units: the caller scales them to the size it sets.
  hb_font_set_scale(font, static_cast<int>(hb_face_get_upem(face)),
                    static_cast<int>(hb_face_get_upem(face)));
  return std::unique_ptr<ShapingFont>(new ShapingFont(face, font));
}

bool ShapingFont::covers(char32_t c) const {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(font_, c, &glyph);
}

int ShapingFont::advance_of(std::uint32_t glyph) const {
  return hb_font_get_glyph_h_advance(font_, glyph);
}

std::pair<int, int> ShapingFont::ink_of(std::uint32_t glyph) const {
  hb_glyph_extents_t extents{};
  if (!hb_font_get_glyph_extents(font_, glyph, &extents)) return {0, 0};
  // y_bearing is the top; height runs downwards (negative).
  return {extents.y_bearing, -(extents.y_bearing + extents.height)};
}

std::vector<ShapedGlyph> shape(const ShapingFont& font, std::string_view text, std::size_t begin,
                               std::size_t end, bool rtl, std::string_view language) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()),
                     static_cast<unsigned int>(begin), static_cast<int>(end - begin));
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_language(
      buffer, hb_language_from_string(language.data(), static_cast<int>(language.size())));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font.font(), buffer, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  std::vector<ShapedGlyph> out(count);
  for (unsigned int i = 0; i < count; ++i) {
    out[i] = {info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset,
              info[i].cluster};
  }
  hb_buffer_destroy(buffer);
  return out;
}

}  // namespace quorvel::pdf
