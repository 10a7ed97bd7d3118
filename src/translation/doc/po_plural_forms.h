#pragma once
// gettext's plural rules for every target language: the Plural-Forms header a translated PO
// file declares, and which of its forms a singular source fills. The rules follow CLDR's
// cardinal categories for whole numbers, written as gettext expressions.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel {

struct PluralForms {
  std::string_view language;    // the gettext language code for the Language header (zh_TW)
  std::size_t count = 1;        // nplurals
  std::string_view expression;  // plural=...
  std::size_t one = 0;          // the form n == 1 selects
};

/// The rules of a target tag (languages.h), or nothing for a tag outside the table.
std::optional<PluralForms> plural_forms_for(std::string_view target);

}  // namespace quorvel
