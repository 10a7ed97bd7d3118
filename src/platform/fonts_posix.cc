#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/fonts.h"

namespace quorvel {
namespace {

struct PatternFree {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetFree {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct CharSetFree {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};

// fontconfig knows languages by their lower-case tag ("pt-br"), mostly the bare language.
std::string fc_language(std::string_view language) {
  std::string out;
  for (char c : language) {
    if (c == '_') c = '-';
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

std::unique_ptr<FcPattern, PatternFree> query_pattern(std::string_view language,
                                                      const FontTraits& traits) {
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  const char* family = traits.monospace ? "monospace" : traits.serif ? "serif" : "sans-serif";
  // fontconfig compares families ignoring case and blanks, and its rules map well-known
  // families to installed look-alikes; the generic family follows as the fallback.
  if (!traits.family.empty()) {
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(traits.family.c_str()));
  }
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, traits.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, traits.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (!language.empty()) {
    std::string lang = fc_language(language);
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
  }
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

bool covers(FcPattern* font, FcCharSet* needed) {
  FcCharSet* has = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch) return false;
  return FcCharSetIsSubset(needed, has);
}

bool has_glyf_outlines(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  return std::string_view(reinterpret_cast<const char*>(format)) == "TrueType";
}

std::optional<FontFile> file_of(FcPattern* font) {
  FcChar8* path = nullptr;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch) return std::nullopt;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  return FontFile{reinterpret_cast<const char*>(path), index};
}

}  // namespace

std::optional<FontFile> find_font(std::string_view language, const FontTraits& traits,
                                  std::u32string_view text, Script /*script*/) {
  if (!FcInit()) return std::nullopt;
  std::unique_ptr<FcCharSet, CharSetFree> needed(FcCharSetCreate());
  for (char32_t c : text) {
    if (c > 0x20) FcCharSetAddChar(needed.get(), c);
  }
  auto pattern = query_pattern(language, traits);
  FcResult result = FcResultNoMatch;
  // The fonts in order of fit; the first that covers the text with TrueType outlines wins,
  // else the first that covers it at all.
  std::unique_ptr<FcFontSet, FontSetFree> sorted(
      FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return std::nullopt;
  FcPattern* fallback = nullptr;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    if (!covers(font, needed.get())) continue;
    if (has_glyf_outlines(font)) return file_of(font);
    if (fallback == nullptr) fallback = font;
  }
  return fallback == nullptr ? std::nullopt : file_of(fallback);
}

std::string font_install_advice(std::string_view debian_package) {
  return "install one (" + std::string(debian_package) + " on Debian)";
}

}  // namespace quorvel
