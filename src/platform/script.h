#pragma once
// The Unicode scripts the program names, shared by the ICU reader and the generated tables.

namespace quorvel {

/// Scripts by ICU's numbering (UScriptCode), so that the two sources agree on every value.
/// Only the scripts the program names are listed; script_of returns any other as its number.
enum class Script : int {
  common = 0,
  inherited = 1,
  arabic = 2,
  bengali = 4,
  cyrillic = 8,
  devanagari = 10,
  greek = 14,
  gujarati = 15,
  gurmukhi = 16,
  han = 17,
  hangul = 18,
  hebrew = 19,
  hiragana = 20,
  kannada = 21,
  katakana = 22,
  latin = 25,
  malayalam = 26,
  tamil = 35,
  telugu = 36,
  thai = 38,
  unknown = 103,
};

}  // namespace quorvel
