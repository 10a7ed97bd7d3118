// Windows has no fontconfig: the fonts folder is scanned with FreeType, and the families that
// ship with Windows for each script are tried first, in a fixed order of preference.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fonts.h"
#include "platform/text.h"

namespace quorvel {
namespace {

struct ScriptFamilies {
  Script script;
  std::array<std::string_view, 4> families;
};

const ScriptFamilies PREFERRED_FAMILIES[] = {
    {Script::devanagari, {"Nirmala UI", "Mangal", "Aparajita", ""}},
    {Script::thai, {"Leelawadee UI", "Leelawadee", "Tahoma", "Cordia New"}},
    {Script::hiragana, {"Yu Gothic", "MS Gothic", "Meiryo", "MS Mincho"}},
    {Script::katakana, {"Yu Gothic", "MS Gothic", "Meiryo", "MS Mincho"}},
    {Script::han, {"Yu Gothic", "Microsoft YaHei", "MS Gothic", "SimSun"}},
    {Script::hangul, {"Malgun Gothic", "Gulim", "Batang", ""}},
    {Script::hebrew, {"Arial", "Segoe UI", "Times New Roman", "David"}},
    {Script::arabic, {"Arial", "Segoe UI", "Times New Roman", "Tahoma"}},
};
const std::array<std::string_view, 4> DEFAULT_FAMILIES = {"Arial", "Segoe UI", "Times New Roman",
                                                          "Tahoma"};
const std::array<std::string_view, 4> SERIF_FAMILIES = {"Times New Roman", "Cambria", "Georgia",
                                                        ""};
const std::array<std::string_view, 4> MONO_FAMILIES = {"Consolas", "Courier New", "Lucida Console",
                                                       ""};

struct Candidate {
  FontFile file;
  int rank = 0;  // lower is better
};

std::string without_blanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return ascii_lower(out);
}

std::array<std::string_view, 4> families_for(Script script, const FontTraits& traits) {
  for (const auto& row : PREFERRED_FAMILIES) {
    if (row.script == script) return row.families;
  }
  if (traits.monospace) return MONO_FAMILIES;
  if (traits.serif) return SERIF_FAMILIES;
  return DEFAULT_FAMILIES;
}

bool covers(FT_Face face, std::u32string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [&](char32_t c) { return c <= 0x20 || FT_Get_Char_Index(face, c) != 0; });
}

int rank_of(FT_Face face, const std::array<std::string_view, 4>& families,
            const FontTraits& traits) {
  int rank = 100;
  std::string family = face->family_name ? face->family_name : "";
  if (!traits.family.empty() && without_blanks(family) == without_blanks(traits.family)) rank = -1;
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (!families[i].empty() && equals_ascii_ci(family, families[i])) rank = static_cast<int>(i);
  }
  rank *= 10;
  if (((face->style_flags & FT_STYLE_FLAG_BOLD) != 0) != traits.bold) rank += 2;
  if (((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0) != traits.italic) rank += 1;
  // CFF outlines embed less simply than TrueType ones.
  FT_ULong glyf_length = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyf_length) != 0) rank += 1000;
  if ((face->face_flags & FT_FACE_FLAG_SCALABLE) == 0) rank += 10000;
  return rank;
}

std::vector<std::filesystem::path> font_files() {
  std::vector<std::filesystem::path> files;
  std::string windir = env_var("WINDIR").value_or("C:\\Windows");
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(windir + "\\Fonts", error)) {
    std::string ext = ascii_lower(entry.path().extension().string());
    if (ext == ".ttf" || ext == ".ttc" || ext == ".otf") files.push_back(entry.path());
  }
  return files;
}

}  // namespace

std::optional<FontFile> find_font(std::string_view /*language*/, const FontTraits& traits,
                                  std::u32string_view text, Script script) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  auto families = families_for(script, traits);
  std::optional<Candidate> best;
  for (const auto& path : font_files()) {
    std::string name = path.string();
    FT_Long faces = 1;
    for (FT_Long index = 0; index < faces; ++index) {
      FT_Face face = nullptr;
      if (FT_New_Face(library, name.c_str(), index, &face) != 0) break;
      faces = face->num_faces;
      if (covers(face, text)) {
        int rank = rank_of(face, families, traits);
        if (!best || rank < best->rank) best = Candidate{{name, static_cast<int>(index)}, rank};
      }
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(library);
  if (!best) return std::nullopt;
  return best->file;
}

std::string font_install_advice(std::string_view) {
  return "add one under Settings, Personalization, Fonts";
}

}  // namespace quorvel
