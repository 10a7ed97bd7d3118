#pragma once
// A catalogue's own Plural-Forms header ("nplurals=3; plural=(n%10==1 ? 0 : ...);"): how many
// forms it declares and which one n == 1 selects. A translator's catalogue keeps its team's
// rules, and the forms its translations already have must match them.

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvel {

struct DeclaredPluralForms {
  std::size_t count = 1;  // nplurals
  std::size_t one = 0;    // the form n == 1 selects
};

/// The value of `expression` (gettext's C subset: n, whole numbers, ?:, ||, &&, == != < > <=
/// >=, + - * / %, ! and parentheses) for `n`; nothing when it does not parse, nests too deep
/// or divides by zero on the way taken.
std::optional<unsigned long> evaluate_plural(std::string_view expression, unsigned long n);

/// The forms a Plural-Forms value declares; nothing when it is not well-formed (a template's
/// "nplurals=INTEGER; plural=EXPRESSION;"), declares no form or more than ten, or selects a
/// form past its count for n == 1.
std::optional<DeclaredPluralForms> declared_plural_forms(std::string_view value);

}  // namespace quorvel
