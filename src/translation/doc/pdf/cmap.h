#pragma once
// CMaps: how a composite font's byte strings split into character codes and which CID each
// code selects, and how a ToUnicode CMap maps codes to text. The parser reads what it can:
// a truncated or damaged CMap yields the mappings before the damage. Any thread may call
// these on its own CMap.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::pdf {

struct CodeSpaceRange {
  std::uint32_t low = 0, high = 0;
  std::uint8_t length = 1;  // bytes
};

/// Codes low..high map to texts[text] (incremented by code - low in its last UTF-16 unit),
/// or, for a listed range, each to texts[text + code - low].
struct UnicodeRange {
  std::uint32_t low = 0, high = 0;
  std::uint32_t text = 0;
  bool listed = false;
};

struct CidRange {
  std::uint32_t low = 0, high = 0;
  std::uint32_t cid = 0;  // of low
};

struct CMap {
  std::vector<CodeSpaceRange> codespace;
  std::vector<UnicodeRange> unicode;  // sorted by low once parsed
  std::vector<std::u16string> texts;
  std::vector<CidRange> cids;  // sorted by low once parsed
  std::string base;            // the CMap named by usecmap, if any
  bool vertical = false;       // /WMode 1
};

/// Parses the text of a CMap (embedded encoding or ToUnicode). Never fails: what cannot be
/// read is left out.
CMap parse_cmap(std::string_view text);

/// How many bytes the code starting `bytes` takes under the codespace ranges (1 to 4); 1
/// when `bytes` matches none, as the first byte of an unknown code.
std::size_t code_length(const std::vector<CodeSpaceRange>& codespace, std::string_view bytes);

/// The text of `code` in UTF-8; false when the CMap does not map it.
bool code_text(const CMap& cmap, std::uint32_t code, std::string& out);

/// The CID `code` selects; false when the CMap does not map it.
bool code_cid(const CMap& cmap, std::uint32_t code, std::uint32_t& cid);

}  // namespace quorvel::pdf
