#pragma once
// Runs set as code (a code character style, a monospace font) are kept whole as
// placeholders: a model would translate identifiers and commands.

#include <span>
#include <string_view>

namespace quorvel {

/// Whether a font family is a monospace one: the common coding fonts, and any family with
/// "Mono" or "Code" in its name.
bool is_code_font(std::string_view family);

/// Whether a character style's name or id marks code ("Code", "HTML Code", "Verbatim Char",
/// "Source Text", LibreOffice's "Source_20_Text", "Teletype").
bool is_code_style(std::string_view name);

/// Whether some element in `markup` named in `elements` has an attribute in `attributes`
/// whose value `test` accepts. Reads start tags only, as run properties are a few of them.
bool has_attribute_value(std::string_view markup, std::span<const std::string_view> elements,
                         std::span<const std::string_view> attributes,
                         bool (*test)(std::string_view value));

}  // namespace quorvel
