/*
 * Checks the evaluator for the plural expressions of gettext catalogues, which are C expressions
 * over the single variable n, and the reader of the header value that declares them. One table
 * covers precedence, short-circuiting and rejected input, another the form count and the index of
 * the form for n = 1. Whatever cannot be evaluated is expected as std::nullopt.
 */
#include "translation/doc/po_plural_expression.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvel {
namespace {

constexpr std::string_view UKRAINIAN_FOUR =  // a team's rule with its own form for n == 1
    "n==1 ? 3 : n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2";
constexpr std::string_view LATVIAN =
    "(n%10==0 || n%100>=11 && n%100<=19) ? 0 : (n%10==1 && n%100!=11) ? 1 : 2";

TEST(PluralExpression, EvaluatesAsC) {
  struct Case {
    std::string_view expression;
    unsigned long n;
    std::optional<unsigned long> value;
  };
  // Worked values: 2 + 3 * 2 - 1 is 7 because * binds first, and 9 / 2 % 3 is 4 % 3, so 1, as
  // division truncates and equal operators go left to right.
  const Case cases[] = {
      {"0", 5, 0},
      {"(n != 1)", 1, 0},
      {"(n != 1)", 2, 1},
      {"n>1", 0, 0},
      {UKRAINIAN_FOUR, 1, 3},
      {UKRAINIAN_FOUR, 21, 0},
      {UKRAINIAN_FOUR, 23, 1},
      {UKRAINIAN_FOUR, 11, 2},
      {LATVIAN, 1, 1},
      {LATVIAN, 0, 0},
      {LATVIAN, 5, 2},
      {"n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5", 104, 3},
      {"!n", 0, 1},
      {"!!n", 7, 1},
      {"n <= 2 && n >= 2", 2, 1},
      {"2 + 3 * n - 1", 2, 7},
      {"n / 2 % 3", 9, 1},
      // The branch not taken is never computed, as in C.
      {"n == 0 ? 0 : 10 / n", 0, 0},
      {"n == 0 || 10 / n", 0, 1},
      {"n != 0 && 10 % n", 0, 0},
      {"10 / n", 0, std::nullopt},
      // Not expressions.
      {"", 1, std::nullopt},
      {"(n != 1", 1, std::nullopt},
      {"n ? 1", 1, std::nullopt},
      {"n | 1", 1, std::nullopt},
      {"n = 1", 1, std::nullopt},
      {"x", 1, std::nullopt},
      {"EXPRESSION", 1, std::nullopt},
      {"99999999999999999999999", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate_plural(c.expression, c.n), c.value) << c.expression << " for " << c.n;
  }
}

TEST(PluralExpression, DeepNestingIsRefusedNotFollowed) {
  // Recursion through 100,000 levels could exhaust the stack, so there must be a depth limit for
  // parentheses and for ! alike.
  const std::string deep = std::string(100'000, '(') + "n" + std::string(100'000, ')');
  EXPECT_EQ(evaluate_plural(deep, 1), std::nullopt);
  const std::string negations = std::string(100'000, '!') + "n";
  EXPECT_EQ(evaluate_plural(negations, 1), std::nullopt);
  EXPECT_EQ(evaluate_plural("((((n))))", 4), 4u);
}

TEST(PluralExpression, DeclaredFormsGiveTheirCountAndTheFormOfOne) {
  struct Case {
    std::string value;
    std::optional<std::size_t> count;
    std::size_t one = 0;
  };
  // The two fields may come in either order, with spaces around them. A count of 0 or 11 is
  // refused, and so is an index outside the count, such as 5 with two forms.
  const Case cases[] = {
      {"nplurals=2; plural=(n != 1);", 2},
      {" nplurals = 4 ; plural = " + std::string(UKRAINIAN_FOUR) + ";", 4, 3},
      {"nplurals=3; plural=" + std::string(LATVIAN) + ";", 3, 1},
      {"plural=0; nplurals=1", 1},
      {"nplurals=INTEGER; plural=EXPRESSION;", std::nullopt},
      {"nplurals=0; plural=0;", std::nullopt},
      {"nplurals=11; plural=n;", std::nullopt},
      {"nplurals=2; plural=5;", std::nullopt},
      {"nplurals=2;", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto forms = declared_plural_forms(c.value);
    ASSERT_EQ(forms.has_value(), c.count.has_value()) << c.value;
    // Both sides are present or absent together after the assertion above, so *c.count holds a
    // value from here on.
    if (!forms) continue;
    EXPECT_EQ(forms->count, *c.count) << c.value;
    EXPECT_EQ(forms->one, c.one) << c.value;
  }
}

}  // namespace
}  // namespace quorvel
