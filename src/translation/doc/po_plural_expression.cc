#include "translation/doc/po_plural_expression.h"

#include <cctype>
#include <limits>

#include "platform/text.h"

namespace quorvel {
namespace {

constexpr int MAX_DEPTH = 64;  // a real rule nests a handful; bounds the recursion
constexpr std::size_t MAX_FORMS = 10;

// Recursive descent that evaluates as it parses. A branch not taken (the other side of ?:,
// the right of a decided && or ||) is parsed with `live` false: checked, never computed, so
// that "n == 0 ? 0 : 10 / n" is sound for n == 0 as in C.
class Evaluator {
 public:
  Evaluator(std::string_view text, unsigned long n) : text_(text), n_(n) {}

  std::optional<unsigned long> run() {
    const unsigned long value = conditional(true);
    skip_space();
    if (failed_ || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  unsigned long conditional(bool live) {
    if (!enter()) return 0;
    const unsigned long test = either(live);
    unsigned long value = test;
    if (take("?")) {
      const unsigned long yes = conditional(live && test != 0);
      if (!take(":")) failed_ = true;
      const unsigned long no = conditional(live && test == 0);
      value = test != 0 ? yes : no;
    }
    --depth_;
    return value;
  }

  unsigned long either(bool live) {
    unsigned long value = both(live);
    while (take("||")) {
      const unsigned long right = both(live && value == 0);
      value = (value != 0 || right != 0) ? 1 : 0;
    }
    return value;
  }

  unsigned long both(bool live) {
    unsigned long value = equality(live);
    while (take("&&")) {
      const unsigned long right = equality(live && value != 0);
      value = (value != 0 && right != 0) ? 1 : 0;
    }
    return value;
  }

  unsigned long equality(bool live) {
    unsigned long value = relation(live);
    for (;;) {
      if (take("==")) {
        value = value == relation(live) ? 1 : 0;
      } else if (take("!=")) {
        value = value != relation(live) ? 1 : 0;
      } else {
        return value;
      }
    }
  }

  unsigned long relation(bool live) {
    unsigned long value = sum(live);
    for (;;) {
      if (take("<=")) {
        value = value <= sum(live) ? 1 : 0;
      } else if (take(">=")) {
        value = value >= sum(live) ? 1 : 0;
      } else if (take("<")) {
        value = value < sum(live) ? 1 : 0;
      } else if (take(">")) {
        value = value > sum(live) ? 1 : 0;
      } else {
        return value;
      }
    }
  }

  unsigned long sum(bool live) {
    unsigned long value = product(live);
    for (;;) {
      if (take("+")) {
        value += product(live);
      } else if (take("-")) {
        value -= product(live);
      } else {
        return value;
      }
    }
  }

  unsigned long product(bool live) {
    unsigned long value = unary(live);
    for (;;) {
      const bool times = take("*");
      const bool divide = !times && take("/");
      const bool remainder = !times && !divide && take("%");
      if (!times && !divide && !remainder) return value;
      const unsigned long right = unary(live);
      if (times) {
        value *= right;
      } else if (right == 0) {
        failed_ = failed_ || live;
        value = 0;
      } else {
        value = divide ? value / right : value % right;
      }
    }
  }

  unsigned long unary(bool live) {
    if (!take("!")) return primary(live);
    if (!enter()) return 0;
    const unsigned long value = unary(live) == 0 ? 1 : 0;
    --depth_;
    return value;
  }

  unsigned long primary(bool live) {
    skip_space();
    if (take("(")) {
      const unsigned long value = conditional(live);
      if (!take(")")) failed_ = true;
      return value;
    }
    if (pos_ < text_.size() && text_[pos_] == 'n') {
      ++pos_;
      return n_;
    }
    if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      failed_ = true;
      return 0;
    }
    unsigned long value = 0;
    for (; pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])); ++pos_) {
      const auto digit = static_cast<unsigned long>(text_[pos_] - '0');
      if (value > (std::numeric_limits<unsigned long>::max() - digit) / 10) failed_ = true;
      value = value * 10 + digit;
    }
    return value;
  }

  bool enter() {
    if (++depth_ <= MAX_DEPTH && !failed_) return true;
    failed_ = true;
    --depth_;
    return false;
  }

  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  // Takes the operator `op` when it comes next, and not as the start of a longer one ("<"
  // is not taken from "<=", "!" not from "!=", "|" alone is no operator).
  bool take(std::string_view op) {
    skip_space();
    if (failed_ || !text_.substr(pos_).starts_with(op)) return false;
    const std::string_view after = text_.substr(pos_ + op.size());
    if ((op == "<" || op == ">" || op == "!" || op == "=") && after.starts_with('=')) {
      return false;
    }
    pos_ += op.size();
    return true;
  }

  std::string_view text_;
  unsigned long n_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool failed_ = false;
};

// The value after "name=" in a "name=value; name=value;" header, up to the next ";".
std::optional<std::string_view> setting(std::string_view text, std::string_view name) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (!part.starts_with(name)) continue;
    part = trim(part.substr(name.size()));
    if (part.starts_with('=')) return trim(part.substr(1));
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned long> evaluate_plural(std::string_view expression, unsigned long n) {
  return Evaluator(expression, n).run();
}

std::optional<DeclaredPluralForms> declared_plural_forms(std::string_view value) {
  auto count_text = setting(value, "nplurals");
  auto expression = setting(value, "plural");
  if (!count_text || !expression || count_text->empty() || count_text->size() > 2) {
    return std::nullopt;
  }
  std::size_t count = 0;
  for (char c : *count_text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  if (count == 0 || count > MAX_FORMS) return std::nullopt;
  auto one = evaluate_plural(*expression, 1);
  if (!one || *one >= count) return std::nullopt;
  return DeclaredPluralForms{count, static_cast<std::size_t>(*one)};
}

}  // namespace quorvel
