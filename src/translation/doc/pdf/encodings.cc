#include "translation/doc/pdf/encodings.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/text.h"

namespace quorvel::pdf {
namespace {

// Codes 0x80 to 0xFF of each encoding that differ from Latin-1 or ASCII, as Unicode.
constexpr std::array<char16_t, 32> WIN_ANSI_80 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr std::array<char16_t, 128> MAC_ROMAN_80 = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0,      0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

constexpr std::array<char16_t, 32> PDF_DOC_80 = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0};

constexpr std::array<char16_t, 8> PDF_DOC_18 = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                                0x02DD, 0x02DB, 0x02DA, 0x02DC};

struct CodeChar {
  unsigned char code;
  char16_t c;
};

// StandardEncoding above ASCII: sparse, so listed by code.
constexpr CodeChar STANDARD_HIGH[] = {
    {0xA1, 0x00A1}, {0xA2, 0x00A2}, {0xA3, 0x00A3}, {0xA4, 0x2044}, {0xA5, 0x00A5}, {0xA6, 0x0192},
    {0xA7, 0x00A7}, {0xA8, 0x00A4}, {0xA9, 0x0027}, {0xAA, 0x201C}, {0xAB, 0x00AB}, {0xAC, 0x2039},
    {0xAD, 0x203A}, {0xAE, 0xFB01}, {0xAF, 0xFB02}, {0xB1, 0x2013}, {0xB2, 0x2020}, {0xB3, 0x2021},
    {0xB4, 0x00B7}, {0xB6, 0x00B6}, {0xB7, 0x2022}, {0xB8, 0x201A}, {0xB9, 0x201E}, {0xBA, 0x201D},
    {0xBB, 0x00BB}, {0xBC, 0x2026}, {0xBD, 0x2030}, {0xBF, 0x00BF}, {0xC1, 0x0060}, {0xC2, 0x00B4},
    {0xC3, 0x02C6}, {0xC4, 0x02DC}, {0xC5, 0x00AF}, {0xC6, 0x02D8}, {0xC7, 0x02D9}, {0xC8, 0x00A8},
    {0xCA, 0x02DA}, {0xCB, 0x00B8}, {0xCD, 0x02DD}, {0xCE, 0x02DB}, {0xCF, 0x02C7}, {0xD0, 0x2014},
    {0xE1, 0x00C6}, {0xE3, 0x00AA}, {0xE8, 0x0141}, {0xE9, 0x00D8}, {0xEA, 0x0152}, {0xEB, 0x00BA},
    {0xF1, 0x00E6}, {0xF5, 0x0131}, {0xF8, 0x0142}, {0xF9, 0x00F8}, {0xFA, 0x0153}, {0xFB, 0x00DF}};

// The Symbol font's mathematical signs; its letters are Greek (below).
constexpr CodeChar SYMBOL_SIGNS[] = {
    {0x22, 0x2200}, {0x24, 0x2203}, {0x27, 0x220B}, {0x2A, 0x2217}, {0x2D, 0x2212}, {0x40, 0x2245},
    {0x5C, 0x2234}, {0x5E, 0x22A5}, {0x7E, 0x223C}, {0xA0, 0x20AC}, {0xA2, 0x2032}, {0xA3, 0x2264},
    {0xA5, 0x221E}, {0xAC, 0x2190}, {0xAD, 0x2191}, {0xAE, 0x2192}, {0xAF, 0x2193}, {0xB1, 0x00B1},
    {0xB2, 0x2033}, {0xB3, 0x2265}, {0xB4, 0x00D7}, {0xB5, 0x221D}, {0xB6, 0x2202}, {0xB7, 0x2022},
    {0xB8, 0x00F7}, {0xB9, 0x2260}, {0xBA, 0x2261}, {0xBB, 0x2248}, {0xBC, 0x2026}, {0xC5, 0x2295},
    {0xC6, 0x2205}, {0xC7, 0x2229}, {0xC8, 0x222A}, {0xCE, 0x2208}, {0xCF, 0x2209}, {0xD1, 0x2207},
    {0xD6, 0x221A}, {0xD7, 0x22C5}, {0xDB, 0x21D4}, {0xDE, 0x21D2}, {0xE5, 0x2211}, {0xF2, 0x222B}};

// Symbol's 'A' to 'Z' and 'a' to 'z'.
constexpr std::u16string_view SYMBOL_UPPER = u"ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ";
constexpr std::u16string_view SYMBOL_LOWER = u"αβχδεφγηιϕκλμνοπθρστυϖωξψζ";

char32_t find_code(const CodeChar* begin, const CodeChar* end, unsigned char code) {
  for (auto* p = begin; p != end; ++p) {
    if (p->code == code) return p->c;
  }
  return 0;
}

char32_t symbol_char(unsigned char code) {
  if (code >= 'A' && code <= 'Z') return SYMBOL_UPPER[code - 'A'];
  if (code >= 'a' && code <= 'z') return SYMBOL_LOWER[code - 'a'];
  if (char32_t c = find_code(std::begin(SYMBOL_SIGNS), std::end(SYMBOL_SIGNS), code)) return c;
  return code >= 0x20 && code < 0x7F ? code : 0;
}

struct NameChar {
  std::string_view name;
  char16_t c;
};

// Glyph names real documents use beyond single letters: ASCII punctuation and digits,
// Latin-1, Latin Extended-A, typographic punctuation, ligatures, Greek and common signs.
constexpr NameChar GLYPH_NAMES_UNSORTED[] = {{"space", 0x20},
                                             {"exclam", 0x21},
                                             {"quotedbl", 0x22},
                                             {"numbersign", 0x23},
                                             {"dollar", 0x24},
                                             {"percent", 0x25},
                                             {"ampersand", 0x26},
                                             {"quotesingle", 0x27},
                                             {"parenleft", 0x28},
                                             {"parenright", 0x29},
                                             {"asterisk", 0x2A},
                                             {"plus", 0x2B},
                                             {"comma", 0x2C},
                                             {"hyphen", 0x2D},
                                             {"period", 0x2E},
                                             {"slash", 0x2F},
                                             {"zero", 0x30},
                                             {"one", 0x31},
                                             {"two", 0x32},
                                             {"three", 0x33},
                                             {"four", 0x34},
                                             {"five", 0x35},
                                             {"six", 0x36},
                                             {"seven", 0x37},
                                             {"eight", 0x38},
                                             {"nine", 0x39},
                                             {"colon", 0x3A},
                                             {"semicolon", 0x3B},
                                             {"less", 0x3C},
                                             {"equal", 0x3D},
                                             {"greater", 0x3E},
                                             {"question", 0x3F},
                                             {"at", 0x40},
                                             {"bracketleft", 0x5B},
                                             {"backslash", 0x5C},
                                             {"bracketright", 0x5D},
                                             {"asciicircum", 0x5E},
                                             {"underscore", 0x5F},
                                             {"grave", 0x60},
                                             {"braceleft", 0x7B},
                                             {"bar", 0x7C},
                                             {"braceright", 0x7D},
                                             {"asciitilde", 0x7E},
                                             {"nbspace", 0xA0},
                                             {"nonbreakingspace", 0xA0},
                                             {"exclamdown", 0xA1},
                                             {"cent", 0xA2},
                                             {"sterling", 0xA3},
                                             {"currency", 0xA4},
                                             {"yen", 0xA5},
                                             {"brokenbar", 0xA6},
                                             {"section", 0xA7},
                                             {"dieresis", 0xA8},
                                             {"copyright", 0xA9},
                                             {"ordfeminine", 0xAA},
                                             {"guillemotleft", 0xAB},
                                             {"guillemetleft", 0xAB},
                                             {"logicalnot", 0xAC},
                                             {"sfthyphen", 0xAD},
                                             {"softhyphen", 0xAD},
                                             {"registered", 0xAE},
                                             {"macron", 0xAF},
                                             {"degree", 0xB0},
                                             {"plusminus", 0xB1},
                                             {"twosuperior", 0xB2},
                                             {"threesuperior", 0xB3},
                                             {"acute", 0xB4},
                                             {"mu", 0xB5},
                                             {"paragraph", 0xB6},
                                             {"periodcentered", 0xB7},
                                             {"cedilla", 0xB8},
                                             {"onesuperior", 0xB9},
                                             {"ordmasculine", 0xBA},
                                             {"guillemotright", 0xBB},
                                             {"guillemetright", 0xBB},
                                             {"onequarter", 0xBC},
                                             {"onehalf", 0xBD},
                                             {"threequarters", 0xBE},
                                             {"questiondown", 0xBF},
                                             {"Agrave", 0xC0},
                                             {"Aacute", 0xC1},
                                             {"Acircumflex", 0xC2},
                                             {"Atilde", 0xC3},
                                             {"Adieresis", 0xC4},
                                             {"Aring", 0xC5},
                                             {"AE", 0xC6},
                                             {"Ccedilla", 0xC7},
                                             {"Egrave", 0xC8},
                                             {"Eacute", 0xC9},
                                             {"Ecircumflex", 0xCA},
                                             {"Edieresis", 0xCB},
                                             {"Igrave", 0xCC},
                                             {"Iacute", 0xCD},
                                             {"Icircumflex", 0xCE},
                                             {"Idieresis", 0xCF},
                                             {"Eth", 0xD0},
                                             {"Ntilde", 0xD1},
                                             {"Ograve", 0xD2},
                                             {"Oacute", 0xD3},
                                             {"Ocircumflex", 0xD4},
                                             {"Otilde", 0xD5},
                                             {"Odieresis", 0xD6},
                                             {"multiply", 0xD7},
                                             {"Oslash", 0xD8},
                                             {"Ugrave", 0xD9},
                                             {"Uacute", 0xDA},
                                             {"Ucircumflex", 0xDB},
                                             {"Udieresis", 0xDC},
                                             {"Yacute", 0xDD},
                                             {"Thorn", 0xDE},
                                             {"germandbls", 0xDF},
                                             {"agrave", 0xE0},
                                             {"aacute", 0xE1},
                                             {"acircumflex", 0xE2},
                                             {"atilde", 0xE3},
                                             {"adieresis", 0xE4},
                                             {"aring", 0xE5},
                                             {"ae", 0xE6},
                                             {"ccedilla", 0xE7},
                                             {"egrave", 0xE8},
                                             {"eacute", 0xE9},
                                             {"ecircumflex", 0xEA},
                                             {"edieresis", 0xEB},
                                             {"igrave", 0xEC},
                                             {"iacute", 0xED},
                                             {"icircumflex", 0xEE},
                                             {"idieresis", 0xEF},
                                             {"eth", 0xF0},
                                             {"ntilde", 0xF1},
                                             {"ograve", 0xF2},
                                             {"oacute", 0xF3},
                                             {"ocircumflex", 0xF4},
                                             {"otilde", 0xF5},
                                             {"odieresis", 0xF6},
                                             {"divide", 0xF7},
                                             {"oslash", 0xF8},
                                             {"ugrave", 0xF9},
                                             {"uacute", 0xFA},
                                             {"ucircumflex", 0xFB},
                                             {"udieresis", 0xFC},
                                             {"yacute", 0xFD},
                                             {"thorn", 0xFE},
                                             {"ydieresis", 0xFF},
                                             {"Amacron", 0x100},
                                             {"amacron", 0x101},
                                             {"Abreve", 0x102},
                                             {"abreve", 0x103},
                                             {"Aogonek", 0x104},
                                             {"aogonek", 0x105},
                                             {"Cacute", 0x106},
                                             {"cacute", 0x107},
                                             {"Cdotaccent", 0x10A},
                                             {"cdotaccent", 0x10B},
                                             {"Ccaron", 0x10C},
                                             {"ccaron", 0x10D},
                                             {"Dcaron", 0x10E},
                                             {"dcaron", 0x10F},
                                             {"Dcroat", 0x110},
                                             {"dcroat", 0x111},
                                             {"Emacron", 0x112},
                                             {"emacron", 0x113},
                                             {"Edotaccent", 0x116},
                                             {"edotaccent", 0x117},
                                             {"Eogonek", 0x118},
                                             {"eogonek", 0x119},
                                             {"Ecaron", 0x11A},
                                             {"ecaron", 0x11B},
                                             {"Gbreve", 0x11E},
                                             {"gbreve", 0x11F},
                                             {"Gdotaccent", 0x120},
                                             {"gdotaccent", 0x121},
                                             {"Gcommaaccent", 0x122},
                                             {"gcommaaccent", 0x123},
                                             {"Imacron", 0x12A},
                                             {"imacron", 0x12B},
                                             {"Iogonek", 0x12E},
                                             {"iogonek", 0x12F},
                                             {"Idotaccent", 0x130},
                                             {"dotlessi", 0x131},
                                             {"Kcommaaccent", 0x136},
                                             {"kcommaaccent", 0x137},
                                             {"Lacute", 0x139},
                                             {"lacute", 0x13A},
                                             {"Lcommaaccent", 0x13B},
                                             {"lcommaaccent", 0x13C},
                                             {"Lcaron", 0x13D},
                                             {"lcaron", 0x13E},
                                             {"Lslash", 0x141},
                                             {"lslash", 0x142},
                                             {"Nacute", 0x143},
                                             {"nacute", 0x144},
                                             {"Ncommaaccent", 0x145},
                                             {"ncommaaccent", 0x146},
                                             {"Ncaron", 0x147},
                                             {"ncaron", 0x148},
                                             {"Omacron", 0x14C},
                                             {"omacron", 0x14D},
                                             {"Ohungarumlaut", 0x150},
                                             {"ohungarumlaut", 0x151},
                                             {"OE", 0x152},
                                             {"oe", 0x153},
                                             {"Racute", 0x154},
                                             {"racute", 0x155},
                                             {"Rcommaaccent", 0x156},
                                             {"rcommaaccent", 0x157},
                                             {"Rcaron", 0x158},
                                             {"rcaron", 0x159},
                                             {"Sacute", 0x15A},
                                             {"sacute", 0x15B},
                                             {"Scedilla", 0x15E},
                                             {"scedilla", 0x15F},
                                             {"Scaron", 0x160},
                                             {"scaron", 0x161},
                                             {"Tcommaaccent", 0x162},
                                             {"tcommaaccent", 0x163},
                                             {"Tcaron", 0x164},
                                             {"tcaron", 0x165},
                                             {"Umacron", 0x16A},
                                             {"umacron", 0x16B},
                                             {"Uring", 0x16E},
                                             {"uring", 0x16F},
                                             {"Uhungarumlaut", 0x170},
                                             {"uhungarumlaut", 0x171},
                                             {"Uogonek", 0x172},
                                             {"uogonek", 0x173},
                                             {"Ydieresis", 0x178},
                                             {"Zacute", 0x179},
                                             {"zacute", 0x17A},
                                             {"Zdotaccent", 0x17B},
                                             {"zdotaccent", 0x17C},
                                             {"Zcaron", 0x17D},
                                             {"zcaron", 0x17E},
                                             {"florin", 0x192},
                                             {"Scommaaccent", 0x218},
                                             {"scommaaccent", 0x219},
                                             {"circumflex", 0x2C6},
                                             {"caron", 0x2C7},
                                             {"breve", 0x2D8},
                                             {"dotaccent", 0x2D9},
                                             {"ring", 0x2DA},
                                             {"ogonek", 0x2DB},
                                             {"tilde", 0x2DC},
                                             {"hungarumlaut", 0x2DD},
                                             {"Alpha", 0x391},
                                             {"Beta", 0x392},
                                             {"Gamma", 0x393},
                                             {"Delta", 0x2206},
                                             {"Epsilon", 0x395},
                                             {"Zeta", 0x396},
                                             {"Eta", 0x397},
                                             {"Theta", 0x398},
                                             {"Iota", 0x399},
                                             {"Kappa", 0x39A},
                                             {"Lambda", 0x39B},
                                             {"Mu", 0x39C},
                                             {"Nu", 0x39D},
                                             {"Xi", 0x39E},
                                             {"Omicron", 0x39F},
                                             {"Pi", 0x3A0},
                                             {"Rho", 0x3A1},
                                             {"Sigma", 0x3A3},
                                             {"Tau", 0x3A4},
                                             {"Upsilon", 0x3A5},
                                             {"Phi", 0x3A6},
                                             {"Chi", 0x3A7},
                                             {"Psi", 0x3A8},
                                             {"Omega", 0x2126},
                                             {"alpha", 0x3B1},
                                             {"beta", 0x3B2},
                                             {"gamma", 0x3B3},
                                             {"delta", 0x3B4},
                                             {"epsilon", 0x3B5},
                                             {"zeta", 0x3B6},
                                             {"eta", 0x3B7},
                                             {"theta", 0x3B8},
                                             {"iota", 0x3B9},
                                             {"kappa", 0x3BA},
                                             {"lambda", 0x3BB},
                                             {"nu", 0x3BD},
                                             {"xi", 0x3BE},
                                             {"omicron", 0x3BF},
                                             {"pi", 0x3C0},
                                             {"rho", 0x3C1},
                                             {"sigma1", 0x3C2},
                                             {"sigma", 0x3C3},
                                             {"tau", 0x3C4},
                                             {"upsilon", 0x3C5},
                                             {"phi", 0x3C6},
                                             {"chi", 0x3C7},
                                             {"psi", 0x3C8},
                                             {"omega", 0x3C9},
                                             {"endash", 0x2013},
                                             {"emdash", 0x2014},
                                             {"quoteleft", 0x2018},
                                             {"quoteright", 0x2019},
                                             {"quotesinglbase", 0x201A},
                                             {"quotereversed", 0x201B},
                                             {"quotedblleft", 0x201C},
                                             {"quotedblright", 0x201D},
                                             {"quotedblbase", 0x201E},
                                             {"dagger", 0x2020},
                                             {"daggerdbl", 0x2021},
                                             {"bullet", 0x2022},
                                             {"ellipsis", 0x2026},
                                             {"perthousand", 0x2030},
                                             {"minute", 0x2032},
                                             {"second", 0x2033},
                                             {"guilsinglleft", 0x2039},
                                             {"guilsinglright", 0x203A},
                                             {"fraction", 0x2044},
                                             {"Euro", 0x20AC},
                                             {"trademark", 0x2122},
                                             {"arrowleft", 0x2190},
                                             {"arrowup", 0x2191},
                                             {"arrowright", 0x2192},
                                             {"arrowdown", 0x2193},
                                             {"arrowboth", 0x2194},
                                             {"partialdiff", 0x2202},
                                             {"product", 0x220F},
                                             {"summation", 0x2211},
                                             {"minus", 0x2212},
                                             {"radical", 0x221A},
                                             {"infinity", 0x221E},
                                             {"integral", 0x222B},
                                             {"approxequal", 0x2248},
                                             {"notequal", 0x2260},
                                             {"lessequal", 0x2264},
                                             {"greaterequal", 0x2265},
                                             {"lozenge", 0x25CA},
                                             {"figuredash", 0x2012},
                                             {"ff", 0xFB00},
                                             {"fi", 0xFB01},
                                             {"fl", 0xFB02},
                                             {"ffi", 0xFB03},
                                             {"ffl", 0xFB04},
                                             {"dotlessj", 0x237},
                                             {"Ng", 0x14A},
                                             {"ng", 0x14B},
                                             {"IJ", 0x132},
                                             {"ij", 0x133},
                                             {"napostrophe", 0x149},
                                             {"checkmark", 0x2713},
                                             {"visiblespace", 0x2423}};

constexpr auto sorted_glyph_names() {
  std::array<NameChar, std::size(GLYPH_NAMES_UNSORTED)> names{};
  std::copy(std::begin(GLYPH_NAMES_UNSORTED), std::end(GLYPH_NAMES_UNSORTED), names.begin());
  std::sort(names.begin(), names.end(),
            [](const NameChar& a, const NameChar& b) { return a.name < b.name; });
  return names;
}

constexpr auto GLYPH_NAMES = sorted_glyph_names();

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::uint32_t hex_value(std::string_view digits) {
  std::uint32_t value = 0;
  for (char c : digits) {
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

bool all_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_hex);
}

// One component of a glyph name: a listed name, a letter, uniXXXX... or uXXXX[XX].
void append_component(std::string& out, std::string_view name) {
  if (name.size() == 1 &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    out += name[0];
    return;
  }
  auto found = std::lower_bound(GLYPH_NAMES.begin(), GLYPH_NAMES.end(), name,
                                [](const NameChar& a, std::string_view b) { return a.name < b; });
  if (found != GLYPH_NAMES.end() && found->name == name) {
    append_text(out, found->c);
    return;
  }
  if (name.size() >= 7 && name.starts_with("uni") && (name.size() - 3) % 4 == 0 &&
      all_hex(name.substr(3))) {
    for (std::size_t i = 3; i < name.size(); i += 4) {
      append_text(out, hex_value(name.substr(i, 4)));
    }
    return;
  }
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && all_hex(name.substr(1))) {
    append_text(out, hex_value(name.substr(1)));
  }
}

}  // namespace

bool base_encoding_named(std::string_view name, BaseEncoding& encoding) {
  if (name == "StandardEncoding")
    encoding = BaseEncoding::standard;
  else if (name == "WinAnsiEncoding")
    encoding = BaseEncoding::win_ansi;
  else if (name == "MacRomanEncoding")
    encoding = BaseEncoding::mac_roman;
  else if (name == "PDFDocEncoding")
    encoding = BaseEncoding::pdf_doc;
  else
    return false;
  return true;
}

char32_t base_encoding_char(BaseEncoding encoding, unsigned char code) {
  switch (encoding) {
    case BaseEncoding::standard:
      if (code == 0x27) return 0x2019;
      if (code == 0x60) return 0x2018;
      if (code >= 0x20 && code < 0x7F) return code;
      return find_code(std::begin(STANDARD_HIGH), std::end(STANDARD_HIGH), code);
    case BaseEncoding::win_ansi:
      if (code >= 0x80 && code < 0xA0) return WIN_ANSI_80[code - 0x80];
      return code >= 0x20 && code != 0x7F ? code : 0;
    case BaseEncoding::mac_roman:
      if (code >= 0x80) return MAC_ROMAN_80[code - 0x80];
      return code >= 0x20 && code != 0x7F ? code : 0;
    case BaseEncoding::pdf_doc:
      if (code >= 0x18 && code < 0x20) return PDF_DOC_18[code - 0x18];
      if (code >= 0x80 && code < 0xA0) return PDF_DOC_80[code - 0x80];
      if (code == 0xA0) return 0x20AC;
      return code >= 0x20 && code != 0x7F && code != 0xAD ? code : 0;
    case BaseEncoding::symbol:
      return symbol_char(code);
  }
  return 0;
}

void append_text(std::string& out, char32_t c) {
  static constexpr std::string_view LIGATURES[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  if (c >= 0xFB00 && c <= 0xFB06) {
    out += LIGATURES[c - 0xFB00];
    return;
  }
  if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return;
  append_utf8(out, c);
}

std::string glyph_name_text(std::string_view name) {
  // A suffix after the first period names a variant of the same character.
  name = name.substr(0, name.find('.'));
  std::string out;
  while (!name.empty()) {
    auto underscore = name.find('_');
    append_component(out, name.substr(0, underscore));
    if (underscore == std::string_view::npos) break;
    name.remove_prefix(underscore + 1);
  }
  return out;
}

}  // namespace quorvel::pdf
