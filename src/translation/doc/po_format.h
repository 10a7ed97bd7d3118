#pragma once
// Format placeholders in gettext messages: C and Python percent directives (%s, %5.2f,
// %1$s, %(name)s, %%), Python brace fields ({name}, {0}, {}, {{) and the syntax of ICU's
// plural and select arguments (icu_message.h). They reach the model as inline placeholders,
// and a translation is used only when it gives each of them back unchanged, the unnumbered
// ones and ICU's syntax in their order (printf and % take those by position).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "translation/inline_tags.h"

namespace quorvel {

/// What the entry's flags say of its percent directives.
enum class PercentFormat {
  declared,  // c-format or python-format: every directive counts, "% d" included
  guessed,   // no flag either way: directives, except those with a space flag ("50% off")
  none,      // no-c-format or no-python-format: a percent sign is text
};

/// The percent format the flags of an entry (the words of its "#," lines) declare.
PercentFormat percent_format(const std::vector<std::string_view>& flags);

struct FormatPlaceholder {
  std::size_t begin = 0;
  std::size_t length = 0;
  bool ordered = false;  // taken by position: unnumbered directives, "*" widths, "{}"
};

/// The placeholders of `text`, in order.
std::vector<FormatPlaceholder> find_format_placeholders(std::string_view text,
                                                        PercentFormat percent);

/// `text` with each placeholder made an inline placeholder tag; plain (no markup) when it
/// has none or already reads as tags.
TaggedText pin_format_placeholders(std::string_view text, PercentFormat percent);

/// Whether `translation` holds the same placeholders as `source`, the ordered ones in the
/// same order.
bool keeps_format_placeholders(std::string_view source, std::string_view translation,
                               PercentFormat percent);

}  // namespace quorvel
