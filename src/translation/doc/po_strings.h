#pragma once
// The quoted strings of PO files: reading one line's string with its escapes, and writing a
// value back as gettext lays it out (one string, or "" then one string per line of text).

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The value of a line's quoted string: `text` must be a string in double quotes, blanks
/// around it allowed. Nothing when it is not, or holds an escape gettext does not know.
std::optional<std::string> read_po_string(std::string_view text);

/// `value` with quotes, backslashes and control characters escaped, without the quotes.
std::string escape_po_string(std::string_view value);

/// The lines of `keyword` (msgstr, msgstr[1]) holding `value`, each ended by `line_end`.
std::string po_string_lines(std::string_view keyword, std::string_view value,
                            std::string_view line_end);

}  // namespace quorvel
