/*
 * Maps the encoding labels found in documents to the converter that reads them. A caller's label
 * is trimmed and lower-cased, then compared whole with the rows of one constant table; nothing is
 * matched by prefix or guessed. The row found gives a Charset whose ICU name serves the Linux
 * decoder and whose code page serves the Windows one. UTF-8 has no row, so callers tell it from an
 * unknown label with is_utf8_label. The table is never written, so lookups need no lock.
 */
#include "platform/charsets.h"

#include <algorithm>
#include <string>

#include "platform/text.h"

namespace quorvel {
namespace {

// One row of the table. Several rows may lead to the same charset, which is how aliases and
// subsets are expressed.
struct Label {
  // Must be written in lower case: the lookup lowers the caller's text, not this, so a row with a
  // capital would never match.
  std::string_view label;
  Charset charset;
};

// Encodings that several labels share are named once here, so that their rows cannot drift apart.
constexpr Charset WINDOWS_1252{"windows-1252", "windows-1252", 1252};
constexpr Charset WINDOWS_1254{"windows-1254", "windows-1254", 1254};
// The shown name and the converter differ here: messages say windows-874 while ICU opens
// windows-874-2000.
constexpr Charset WINDOWS_874{"windows-874", "windows-874-2000", 874};
// The Windows decoder compares the code page with 54936 to decide whether it may fall back to 936,
// so the two numbers must stay equal.
constexpr Charset GB18030{"GB18030", "gb18030", 54936};
// Read as windows-31j, Microsoft's extension of Shift_JIS, though messages keep the familiar name.
constexpr Charset SHIFT_JIS{"Shift_JIS", "windows-31j", 932};
constexpr Charset BIG5{"Big5", "windows-950-2000", 950};
// Likewise a superset: code page 949 adds Hangul syllables that plain EUC-KR lacks.
constexpr Charset EUC_KR{"EUC-KR", "windows-949-2000", 949};

// Browsers' labels of the encodings found in documents, with the superset each one is read
// as (a page labelled ISO-8859-1 that uses the curly quotes of windows-1252 is common).
constexpr Label LABELS[] = {
    {"windows-1252", WINDOWS_1252},
    {"cp1252", WINDOWS_1252},
    {"x-cp1252", WINDOWS_1252},
    {"iso-8859-1", WINDOWS_1252},
    {"iso8859-1", WINDOWS_1252},
    {"iso_8859-1", WINDOWS_1252},
    {"latin1", WINDOWS_1252},
    {"l1", WINDOWS_1252},
    {"us-ascii", WINDOWS_1252},
    {"ascii", WINDOWS_1252},
    {"ansi_x3.4-1968", WINDOWS_1252},
    {"cp819", WINDOWS_1252},
    {"windows-1250", {"windows-1250", "windows-1250", 1250}},
    {"cp1250", {"windows-1250", "windows-1250", 1250}},
    {"windows-1251", {"windows-1251", "windows-1251", 1251}},
    {"cp1251", {"windows-1251", "windows-1251", 1251}},
    {"windows-1253", {"windows-1253", "windows-1253", 1253}},
    {"cp1253", {"windows-1253", "windows-1253", 1253}},
    {"windows-1254", WINDOWS_1254},
    {"cp1254", WINDOWS_1254},
    {"iso-8859-9", WINDOWS_1254},
    {"latin5", WINDOWS_1254},
    {"windows-1255", {"windows-1255", "windows-1255", 1255}},
    {"windows-1256", {"windows-1256", "windows-1256", 1256}},
    {"windows-1257", {"windows-1257", "windows-1257", 1257}},
    {"windows-1258", {"windows-1258", "windows-1258", 1258}},
    {"windows-874", WINDOWS_874},
    {"tis-620", WINDOWS_874},
    {"iso-8859-11", WINDOWS_874},
    {"iso-8859-2", {"ISO-8859-2", "iso-8859-2", 28592}},
    {"latin2", {"ISO-8859-2", "iso-8859-2", 28592}},
    {"iso-8859-3", {"ISO-8859-3", "iso-8859-3", 28593}},
    {"iso-8859-4", {"ISO-8859-4", "iso-8859-4", 28594}},
    {"iso-8859-5", {"ISO-8859-5", "iso-8859-5", 28595}},
    {"iso-8859-6", {"ISO-8859-6", "iso-8859-6", 28596}},
    {"iso-8859-7", {"ISO-8859-7", "iso-8859-7", 28597}},
    {"iso-8859-8", {"ISO-8859-8", "iso-8859-8", 28598}},
    {"iso-8859-8-i", {"ISO-8859-8", "iso-8859-8", 28598}},
    {"iso-8859-10", {"ISO-8859-10", "iso-8859-10", 0}},
    {"iso-8859-13", {"ISO-8859-13", "iso-8859-13", 28603}},
    {"iso-8859-14", {"ISO-8859-14", "iso-8859-14", 0}},
    {"iso-8859-15", {"ISO-8859-15", "iso-8859-15", 28605}},
    {"latin9", {"ISO-8859-15", "iso-8859-15", 28605}},
    {"iso-8859-16", {"ISO-8859-16", "iso-8859-16", 0}},
    {"koi8-r", {"KOI8-R", "koi8-r", 20866}},
    {"koi8-u", {"KOI8-U", "koi8-u", 21866}},
    {"ibm866", {"IBM866", "ibm-866", 866}},
    {"cp866", {"IBM866", "ibm-866", 866}},
    {"macintosh", {"macintosh", "macintosh", 10000}},
    {"shift_jis", SHIFT_JIS},
    {"shift-jis", SHIFT_JIS},
    {"sjis", SHIFT_JIS},
    {"ms_kanji", SHIFT_JIS},
    {"windows-31j", SHIFT_JIS},
    {"cp932", SHIFT_JIS},
    {"euc-jp", {"EUC-JP", "euc-jp", 20932}},
    {"iso-2022-jp", {"ISO-2022-JP", "iso-2022-jp", 50220}},
    {"gb18030", GB18030},
    {"gbk", GB18030},
    {"gb2312", GB18030},
    {"x-gbk", GB18030},
    {"cp936", GB18030},
    {"big5", BIG5},
    {"big5-hkscs", BIG5},
    {"cp950", BIG5},
    {"euc-kr", EUC_KR},
    {"ks_c_5601-1987", EUC_KR},
    {"cp949", EUC_KR},
    {"windows-949", EUC_KR},
    {"utf-16le", {"UTF-16LE", "utf-16le", 1200}},
    {"utf-16", {"UTF-16LE", "utf-16le", 1200}},
    {"utf-16be", {"UTF-16BE", "utf-16be", 1201}},
};

}  // namespace

bool is_utf8_label(std::string_view label) {
  // " UTF-8 " becomes "utf-8" before the comparison.
  const std::string lower = ascii_lower(trim(label));
  return lower == "utf-8" || lower == "utf8" || lower == "unicode-1-1-utf-8";
}

// For example "Latin1" is lowered to "latin1", whose row gives windows-1252: ICU then opens
// "windows-1252", and Windows uses code page 1252.
std::optional<Charset> charset_for_label(std::string_view label) {
  const std::string lower = ascii_lower(trim(label));
  // The first match wins, so a second row with the same label further down would have no effect.
  const auto* found = std::find_if(std::begin(LABELS), std::end(LABELS),
                                   [&](const Label& row) { return row.label == lower; });
  if (found == std::end(LABELS)) return std::nullopt;
  // Returned by value; its string views point at literals, so they stay valid for the life of the
  // program.
  return found->charset;
}

}  // namespace quorvel
