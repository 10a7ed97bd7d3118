#pragma once
// The few Unicode character properties the program asks about. Linux reads them from ICU;
// builds without ICU (Windows) from tables generated from it (unicode_tables.inc).

#include "platform/script.h"

namespace quorvel {

/// The White_Space property.
bool is_white_space(char32_t c);
/// The Alphabetic property.
bool is_alphabetic(char32_t c);
/// The simple lowercase mapping; `c` itself when it has none.
char32_t to_lower(char32_t c);

/// The Script property of `c`; unassigned code points are Script::unknown.
Script script_of(char32_t c);

}  // namespace quorvel
