#pragma once
// ICU MessageFormat in catalogue messages: "{count, plural, one {# file} other {# files}}".
// The model sees the texts of the branches; the argument's syntax (its name and type, the
// branch keys and braces) and the '#' standing for the number reach it as placeholders that
// must come back in their order, so the copy's syntax stays what it was.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "translation/inline_tags.h"

namespace quorvel {

struct MessageSyntax {
  std::size_t begin = 0;
  std::size_t length = 0;
};

/// The syntax pieces of the plural, select and selectordinal arguments in `text`, nested ones
/// included, in order: "{count, plural, one {", "#", "} other {", "#", "}}". An argument that
/// does not parse (unbalanced, too deep) is left as text, as is a text over 64 KiB.
std::vector<MessageSyntax> icu_message_syntax(std::string_view text);

/// For formats whose text is tagged already (XLIFF): `tagged` with the syntax of its ICU
/// arguments made placeholders as well, their markup `markup_of(syntax)`, and the numbers
/// of those placeholders in `syntax_tags`, in order; `tagged` as it was when it has none.
/// `plain` is the untagged text (TagBuilder::finish).
TaggedText pin_message_syntax(TaggedText tagged, std::string_view plain,
                              const std::function<std::string(std::string_view)>& markup_of,
                              std::vector<std::size_t>& syntax_tags);

/// Whether `translation` holds the placeholders `syntax_tags` in their order: the syntax
/// comes back as it was, branches between the same braces.
bool keeps_message_syntax(std::string_view translation,
                          const std::vector<std::size_t>& syntax_tags);

}  // namespace quorvel
