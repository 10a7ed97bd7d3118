#include "translation/doc/pdf/font_catalog.h"

#include <fmt/core.h>

#include <algorithm>

#include "platform/text.h"

namespace quorvel::pdf {
namespace {

struct ScriptHelp {
  Script script;
  std::string_view name;
  std::string_view debian_package;  // a small package with a covering font
};

const ScriptHelp SCRIPT_HELP[] = {
    {Script::latin, "Latin", "fonts-dejavu-core"},
    {Script::cyrillic, "Cyrillic", "fonts-dejavu-core"},
    {Script::greek, "Greek", "fonts-dejavu-core"},
    {Script::hebrew, "Hebrew", "fonts-dejavu-core"},
    {Script::arabic, "Arabic", "fonts-dejavu-core"},
    {Script::devanagari, "Devanagari", "fonts-lohit-deva"},
    {Script::bengali, "Bengali", "fonts-lohit-beng-bengali"},
    {Script::gujarati, "Gujarati", "fonts-lohit-gujr"},
    {Script::gurmukhi, "Gurmukhi", "fonts-lohit-guru"},
    {Script::kannada, "Kannada", "fonts-lohit-knda"},
    {Script::malayalam, "Malayalam", "fonts-lohit-mlym"},
    {Script::tamil, "Tamil", "fonts-lohit-taml"},
    {Script::telugu, "Telugu", "fonts-lohit-telu"},
    {Script::thai, "Thai", "fonts-tlwg-loma-ttf"},
    {Script::hiragana, "Japanese", "fonts-sawarabi-gothic"},
    {Script::katakana, "Japanese", "fonts-sawarabi-gothic"},
    {Script::han, "Chinese", "fonts-wqy-microhei"},
    {Script::hangul, "Korean", "fonts-nanum"},
};

const ScriptHelp* help_for(Script script, std::string_view language) {
  // Han in Japanese text is Japanese to the reader, and a Japanese font covers it.
  if (script == Script::han && language.starts_with("ja")) script = Script::hiragana;
  for (const auto& row : SCRIPT_HELP) {
    if (row.script == script) return &row;
  }
  return nullptr;
}

std::string query_key(std::string_view language, const FontTraits& t, Script script) {
  std::string key(language);
  key += '|' + t.family + '|';
  for (bool b : {t.bold, t.italic, t.monospace, t.serif}) key += b ? '1' : '0';
  key += '|' + std::to_string(static_cast<int>(script));
  return key;
}

// The characters of `text` the font lacks, as UTF-8.
std::string missing_from(const ShapingFont& font, std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c > 0x20 && !font.covers(c)) append_utf8(out, c);
  }
  return out;
}

// The characters of the text's own script: those a font must have, where symbols may be
// missing from it.
std::u32string letters_of(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    Script s = script_of(c);
    if (s != Script::common && s != Script::inherited && s != Script::unknown) out += c;
  }
  return out;
}

Result<std::size_t> open_font(FontSet::State& state, const FontFile& file,
                              const FontTraits& traits) {
  std::string key = file.path + "#" + std::to_string(file.index);
  if (auto it = state.by_file.find(key); it != state.by_file.end()) return it->second;
  auto shaper = ShapingFont::open(file.path, file.index);
  if (!shaper) return std::unexpected(shaper.error());
  auto font = std::make_unique<UsedFont>();
  font->resource = "QF" + std::to_string(state.fonts.size() + 1);
  font->traits = traits;
  font->shaper = std::move(*shaper);
  state.fonts.push_back(std::move(font));
  state.by_file.emplace(key, state.fonts.size() - 1);
  return state.fonts.size() - 1;
}

}  // namespace

Result<void> use_font(FontSet::State& state, std::string_view language, const FontTraits& traits,
                      Script script, const FontFile& file) {
  auto index = open_font(state, file, traits);
  if (!index) return std::unexpected(index.error());
  state.by_query.insert_or_assign(query_key(language, traits, script), *index);
  return {};
}

Result<std::size_t> font_for(FontSet::State& state, std::string_view language,
                             const FontTraits& traits, Script script, std::u32string_view text) {
  std::string key = query_key(language, traits, script);
  auto cached = state.by_query.find(key);
  if (cached != state.by_query.end()) {
    // Text the usual font lacks characters of is looked up once per set of such characters.
    std::string missing = missing_from(*state.fonts[cached->second]->shaper, text);
    if (missing.empty()) return cached->second;
    key += '|' + missing;
    if (auto again = state.by_query.find(key); again != state.by_query.end()) return again->second;
  }
  // A font for the whole text, else one for its letters (symbols may then show as boxes);
  // a style the script's fonts lack (Devanagari in italics) falls back to the upright face.
  std::u32string letters = letters_of(text);
  std::optional<FontFile> file = find_font(language, traits, text, script);
  if (!file) file = find_font(language, traits, letters, script);
  if (!file) file = find_font(language, FontTraits{}, letters, script);
  if (!file) {
    const ScriptHelp* help = help_for(script, language);
    std::string package = help ? std::string(help->debian_package) : "fonts-noto-core";
    const std::string what = help ? std::string(help->name) + " text" : "the characters";
    const char32_t first = letters.empty() ? (text.empty() ? U'?' : text.front()) : letters.front();
    return fail(ErrorKind::not_found,
                fmt::format("no installed font covers {} (U+{:04X} …); {}", what,
                            static_cast<std::uint32_t>(first), font_install_advice(package)));
  }
  auto index = open_font(state, *file, traits);
  if (index) state.by_query.emplace(key, *index);
  return index;
}

}  // namespace quorvel::pdf
