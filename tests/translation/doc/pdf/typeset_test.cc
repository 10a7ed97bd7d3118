// Typesets translated blocks onto a fresh page and checks the result with poppler's tools
// and qpdf: the text extracts as it was given, inside its box, from embedded subset fonts.

#include "translation/doc/pdf/typeset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <regex>
#include <set>
#include <sstream>

#include "support/temp_dir.h"
#include "translation/doc/pdf/font_catalog.h"
#include "translation/doc/pdf/line_fitting.h"

namespace quorvel::pdf {
namespace {

using quorvel::testing::TempDir;

constexpr double PAGE_WIDTH = 612, PAGE_HEIGHT = 792;

std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

int run(const std::string& command) {
  return std::system((command + " >&2").c_str());
}

// The text without white space, nor the direction marks pdftotext puts around
// right-to-left runs.
std::string without_space(const std::string& s) {
  std::string out = std::regex_replace(s, std::regex("\xE2\x80[\xAA-\xAE\x8E\x8F]"), "");
  out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return std::isspace(c); }),
            out.end());
  return out;
}

std::string text_of(const SetBlock& block) {
  std::string out;
  for (const auto& run : block.runs) out += run.text;
  return out;
}

SetBlock block_of(std::vector<Run> runs, std::string language, Rect box, double size,
                  Align align = Align::left) {
  SetBlock block;
  block.runs = std::move(runs);
  block.language = std::move(language);
  block.box = box;
  block.size = size;
  block.align = align;
  return block;
}

struct Written {
  std::string path;
  std::vector<SetOutcome> outcomes;
  std::string content;
};

// One page holding the blocks, its fonts embedded, written by qpdf.
Written write_page(const TempDir& dir, const std::vector<SetBlock>& blocks, FontSet& fonts) {
  Written out{dir.file("page.pdf"), {}, {}};
  for (const auto& block : blocks) {
    auto set = typeset_block(block, fonts);
    EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().message);
    if (!set) continue;
    out.content += set->content;
    out.outcomes.push_back(*set);
  }
  QPDF pdf;
  pdf.emptyPDF();
  auto embedded = fonts.embed(pdf);
  EXPECT_TRUE(embedded.has_value());
  auto font_dict = QPDFObjectHandle::newDictionary();
  for (const auto& [name, font] : embedded.value_or(std::map<std::string, QPDFObjectHandle>{})) {
    font_dict.replaceKey("/" + name, font);
  }
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", font_dict);
  auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>");
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, out.content));
  QPDFPageDocumentHelper(pdf).addPage(pdf.makeIndirectObject(page), false);
  QPDFWriter writer(pdf, out.path.c_str());
  writer.write();
  return out;
}

Written write_page(const TempDir& dir, const std::vector<SetBlock>& blocks) {
  FontSet fonts;
  return write_page(dir, blocks, fonts);
}

// How many dark pixels of the page, rendered by poppler at 144 dpi, lie outside every box
// (page space; half a point to spare for anti-aliasing).
int ink_outside(const TempDir& dir, const std::string& pdf, const std::vector<Rect>& boxes) {
  constexpr double SCALE = 2;  // pixels per point
  EXPECT_EQ(run("pdftoppm -r 144 -gray -singlefile '" + pdf + "' '" + dir.file("ink") + "'"), 0);
  std::ifstream in(dir.file("ink.pgm"), std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  in.get();
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  EXPECT_TRUE(magic == "P5" && in) << "no rendering of " << pdf;
  int outside = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixels[static_cast<std::size_t>(y) * width + x] > 160) continue;
      const double px = (x + 0.5) / SCALE, py = PAGE_HEIGHT - (y + 0.5) / SCALE;
      const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const Rect& b) {
        return px >= b.x0 - 0.5 && px <= b.x1 + 0.5 && py >= b.y0 - 0.5 && py <= b.y1 + 0.5;
      });
      outside += !inside;
    }
  }
  return outside;
}

struct Word {
  Rect box;  // page space, y up
  std::string text;
};

std::vector<Word> words_of(const std::string& pdf) {
  std::string html = output_of("pdftotext -bbox '" + pdf + "' -");
  std::regex word_re(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<Word> words;
  for (std::sregex_iterator it(html.begin(), html.end(), word_re), end; it != end; ++it) {
    const auto& m = *it;
    words.push_back({{std::stod(m[1]), PAGE_HEIGHT - std::stod(m[4]), std::stod(m[3]),
                      PAGE_HEIGHT - std::stod(m[2])},
                     m[5]});
  }
  return words;
}

std::vector<double> sizes_set(const std::string& content) {
  std::vector<double> sizes;
  std::regex tf(R"(/QF\d+ ([\d.]+) Tf)");
  for (std::sregex_iterator it(content.begin(), content.end(), tf), end; it != end; ++it) {
    sizes.push_back(std::stod((*it)[1]));
  }
  return sizes;
}

void expect_fonts_embedded(const std::string& pdf) {
  std::string table = output_of("pdffonts '" + pdf + "'");
  std::istringstream lines(table);
  std::string line;
  int fonts = 0;
  std::getline(lines, line);
  std::getline(lines, line);  // header and rule
  while (std::getline(lines, line)) {
    ++fonts;
    EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(Identity-H\s+yes\s+yes\s+yes)"))) << line;
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^[A-Z]{6}\+)"))) << line;
  }
  EXPECT_GT(fonts, 0) << table;
}

struct ScriptCase {
  const char* name;
  const char* language;
  std::vector<Run> runs;
  Rect box;
  int min_lines;  // the text must wrap at least this often
};

Run plain(const char* text) {
  return {text, {}};
}

std::vector<ScriptCase> script_cases() {
  FontStyle bold{.bold = true}, italic{.italic = true};
  return {
      {"latin_styles",
       "en",
       {plain("The quick "),
        {"brown fox", bold},
        plain(" jumps over "),
        {"the lazy", italic},
        plain(" dog, fifty times.")},
       {72, 600, 300, 660},
       2},
      {"cyrillic",
       "ru",
       {plain("Съешь же ещё этих мягких французских булок, да выпей чаю.")},
       {72, 600, 260, 660},
       2},
      {"hebrew",
       "he",
       {plain("שלום עולם, זהו טקסט עברי לבדיקה של כיוון הכתיבה.")},
       {72, 600, 260, 660},
       2},
      {"arabic",
       "ar",
       {plain("مرحبا بالعالم، هذا نص عربي لاختبار الكتابة من اليمين.")},
       {72, 600, 260, 660},
       2},
      {"devanagari",
       "hi",
       {plain("यह हिन्दी में लिखा गया एक छोटा सा परीक्षण वाक्य है।")},
       {72, 600, 240, 660},
       2},
      {"thai",
       "th",
       {plain("ภาษาไทยเขียนติดกันโดยไม่มีช่องว่างระหว่างคำในประโยคนี้")},
       {72, 600, 200, 660},
       2},
      {"japanese",
       "ja",
       {plain("日本語の文章は単語の間に空白を入れずに書きます。改行は文字の間で行えます。")},
       {72, 600, 220, 660},
       2},
  };
}

TEST(Typeset, EachScriptExtractsInsideItsBoxFromEmbeddedFonts) {
  for (const auto& c : script_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SetBlock block = block_of(c.runs, c.language, c.box, 12);
    block.line_height = 14;
    Written page = write_page(dir, {block});
    ASSERT_EQ(page.outcomes.size(), 1u);
    EXPECT_FALSE(page.outcomes[0].overflows);

    std::string text = output_of("pdftotext -layout '" + page.path + "' -");
    EXPECT_EQ(without_space(text), without_space(text_of(block))) << text;
    std::vector<Word> words = words_of(page.path);
    ASSERT_FALSE(words.empty());
    std::set<long> baselines;
    for (const auto& w : words) {
      EXPECT_GE(w.box.x0, c.box.x0 - 1) << w.text;
      EXPECT_LE(w.box.x1, c.box.x1 + 1) << w.text;
      EXPECT_GE(w.box.y0, c.box.y0 - 4) << w.text;
      EXPECT_LE(w.box.y1, c.box.y1 + 4) << w.text;
      baselines.insert(std::lround(w.box.y0));
    }
    EXPECT_GE(baselines.size(), static_cast<std::size_t>(c.min_lines));
    expect_fonts_embedded(page.path);
    EXPECT_EQ(run("qpdf --check '" + page.path + "'"), 0);
    EXPECT_EQ(run("pdftoppm -r 50 -png '" + page.path + "' '" + dir.file("render") + "'"), 0);
    EXPECT_FALSE(dir.list().size() < 2) << "no rendering";
  }
}

TEST(Typeset, StyledRunsGetTheirStylesFonts) {
  TempDir dir;
  SetBlock block = block_of(script_cases()[0].runs, "en", {72, 600, 540, 660}, 12);
  Written page = write_page(dir, {block});
  std::string table = output_of("pdffonts '" + page.path + "'");
  EXPECT_TRUE(std::regex_search(table, std::regex(R"(\+\S*Bold)"))) << table;
  EXPECT_TRUE(std::regex_search(table, std::regex(R"(\+\S*(Oblique|Italic))"))) << table;
}

TEST(Typeset, SourceFamilyIsPreferredWhenInstalled) {
  TempDir dir;
  SetBlock block = block_of({{"Bold serif words", {.bold = true, .serif = true}}}, "en",
                            {72, 600, 540, 660}, 12);
  block.source_font.name = "DejaVuSerif-Bold";
  Written page = write_page(dir, {block});
  std::string table = output_of("pdffonts '" + page.path + "'");
  EXPECT_TRUE(std::regex_search(table, std::regex(R"(\+DejaVuSerif-Bold\s)"))) << table;
}

TEST(Typeset, LongTextShrinksToTheFloorThenBeyondRatherThanRunPastItsBox) {
  std::string sentence = "Translations run longer than their source, so the text must fit. ";
  const std::string token = "YYYYMMDDHHMMSS.S+HH'MM'YYYYMMDDHHMMSS.S+HH'MM'";
  struct Case {
    std::string text;
    Rect box;
    bool shrunk, below_floor;
  } cases[] = {
      {sentence, {72, 500, 372, 560}, false, false},
      {sentence + sentence + sentence + sentence + sentence, {72, 500, 372, 560}, true, false},
      {[&] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += sentence;
         return s;
       }(),
       {72, 500, 372, 560},
       true,
       true},
      // An unbreakable token wider than its box is broken between its characters.
      {token, {72, 600, 172, 640}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    TempDir dir;
    SetBlock block = block_of({plain(c.text.c_str())}, "en", c.box, 12);
    Written page = write_page(dir, {block});
    ASSERT_EQ(page.outcomes.size(), 1u);
    EXPECT_EQ(page.outcomes[0].shrunk, c.shrunk);
    EXPECT_FALSE(page.outcomes[0].overflows);
    std::vector<double> sizes = sizes_set(page.content);
    ASSERT_FALSE(sizes.empty());
    for (double size : sizes) {
      EXPECT_EQ(size < 12 * MIN_SHRINK - 1e-3, c.below_floor) << size;
      EXPECT_LE(size, 12.0);
      if (c.shrunk) EXPECT_LT(size, 12.0);
    }
    EXPECT_EQ(ink_outside(dir, page.path, {c.box}), 0);
    EXPECT_EQ(without_space(output_of("pdftotext '" + page.path + "' -")), without_space(c.text));
  }
}

// Whichever Japanese font the machine has and the matcher may pick, a paragraph set in it
// (with the system's fallback for what it lacks) keeps its ink inside its box, its last line
// and a paragraph that has to shrink included.
TEST(Typeset, JapaneseInEachInstalledFontStaysInItsBox) {
  const std::string fonts_list =
      output_of("fc-list -f '%{file}|%{index}|%{postscriptname}\\n' :lang=ja");
  std::istringstream lines(fonts_list);
  const char* sentence =
      "日本語の文章は単語の間に空白を入れずに書きます。改行は文字の間で行えます。";
  std::string longer;
  for (int i = 0; i < 6; ++i) longer += sentence;
  int tried = 0;
  for (std::string line; std::getline(lines, line);) {
    const auto bar = line.find('|'), last_bar = line.rfind('|');
    if (bar == std::string::npos || last_bar == bar) continue;
    const FontFile file{line.substr(0, bar), std::stoi(line.substr(bar + 1, last_bar - bar - 1))};
    const std::string name = line.substr(last_bar + 1);
    SCOPED_TRACE(line);
    TempDir dir;
    FontSet fonts;
    ASSERT_TRUE(use_font(fonts.state(), "ja", FontTraits{}, Script::han, file));
    const Rect fitting{72, 600, 232, 680}, tight{300, 600, 420, 640};
    SetBlock first = block_of({plain(sentence)}, "ja", fitting, 12);
    first.line_height = 14;
    SetBlock second = block_of({plain(longer.c_str())}, "ja", tight, 12);
    second.line_height = 14;
    Written page = write_page(dir, {first, second}, fonts);
    ASSERT_EQ(page.outcomes.size(), 2u);
    EXPECT_TRUE(page.outcomes[1].shrunk);
    EXPECT_NE(output_of("pdffonts '" + page.path + "'").find("+" + name), std::string::npos)
        << "not set in " << name;
    EXPECT_EQ(ink_outside(dir, page.path, {fitting, tight}), 0);
    ++tried;
  }
  EXPECT_GT(tried, 0) << "no Japanese font installed: " << fonts_list;
}

TEST(Typeset, AlignmentPlacesLinesInTheBox) {
  const Rect box{100, 500, 400, 600};
  const char* text = "Centred lines sit in the middle of the box, whatever their length is.";
  for (Align align : {Align::centre, Align::right, Align::justify}) {
    SCOPED_TRACE(static_cast<int>(align));
    TempDir dir;
    Written page = write_page(dir, {block_of({plain(text)}, "en", box, 14, align)});
    std::map<long, Rect> lines;  // by baseline
    for (const auto& w : words_of(page.path)) {
      auto [it, added] = lines.emplace(std::lround(w.box.y0), w.box);
      it->second.x0 = std::min(it->second.x0, w.box.x0);
      it->second.x1 = std::max(it->second.x1, w.box.x1);
    }
    ASSERT_GE(lines.size(), 2u);
    for (const auto& [baseline, line] : lines) {
      if (align == Align::centre) EXPECT_NEAR(line.x0 - box.x0, box.x1 - line.x1, 1.0);
      if (align == Align::right) EXPECT_NEAR(line.x1, box.x1, 1.0);
    }
    if (align == Align::justify) {  // every line but the last spans the box
      const Rect& first = lines.rbegin()->second;
      EXPECT_NEAR(first.x0, box.x0, 1.0);
      EXPECT_NEAR(first.x1, box.x1, 1.0);
      EXPECT_LT(lines.begin()->second.x1, box.x1 - 20);
    }
  }
}

TEST(Typeset, MissingScriptFontNamesTheScriptAndTheFix) {
  if (!output_of("fc-list :lang=ta").empty()) GTEST_SKIP() << "a Tamil font is installed";
  FontSet fonts;
  auto set = typeset_block(block_of({plain("தமிழ் மொழி")}, "ta", {72, 500, 372, 560}, 12), fonts);
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().message,
            "no installed font covers Tamil text (U+0BA4 …); install one (fonts-lohit-taml on "
            "Debian)");
}

// Office exports draw list bullets from symbol fonts, whose characters sit in the private-use
// area: they never stop a block from being set, and those the symbol fonts' bullets are known
// by come out as the characters they stand for.
TEST(Typeset, SymbolFontBulletsTakeTheirMeaning) {
  TempDir dir;
  SetBlock block = block_of({plain("\uF0B7 Premier point \uF0A7 second \uF0FC fait \uE123 fin")},
                            "fr", {72, 600, 540, 660}, 12);
  Written page = write_page(dir, {block});
  ASSERT_EQ(page.outcomes.size(), 1u);
  std::string text = output_of("pdftotext '" + page.path + "' -");
  EXPECT_NE(text.find("\u2022 Premier point \u25AA second \u2713 fait"), std::string::npos) << text;
  EXPECT_EQ(ink_outside(dir, page.path, {block.box}), 0);
}

}  // namespace
}  // namespace quorvel::pdf
