#pragma once
// The fields of a PO header ("Name: value" lines of its msgstr): reading and setting one, and
// whether its Language is the target's.

#include <string>
#include <string_view>

namespace quorvel {

/// The value of the field `name`, trimmed; empty when absent.
std::string_view header_field(std::string_view fields, std::string_view name);

/// The fields with `name` set to `value`, added at the end when absent; with `replace` false,
/// a field already there is kept as it is.
std::string with_header_field(std::string_view fields, std::string_view name,
                              std::string_view value, bool replace = true);

/// Whether a Language value (ll, ll_CC, ll_CC.charset, ll_CC@variant) is the language of the
/// target tag. For Chinese the script counts too: zh_TW, zh_HK and zh_Hant are written in
/// traditional characters, zh and zh_CN in simplified.
bool names_target_language(std::string_view value, std::string_view target);

}  // namespace quorvel
