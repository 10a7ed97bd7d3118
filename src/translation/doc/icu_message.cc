#include "translation/doc/icu_message.h"

#include <algorithm>
#include <cctype>

namespace quorvel {
namespace {

// Real messages nest two or three deep (a select of genders around a plural); the bound keeps
// a line of braces from recursing far.
constexpr int MAX_DEPTH = 8;
constexpr std::size_t NONE = static_cast<std::size_t>(-1);
// Real messages are a few hundred bytes; a longer text is not read for arguments, so that the
// table of braces (eight bytes per byte of text) stays small whatever a file holds.
constexpr std::size_t MAX_MESSAGE_BYTES = 64 * 1024;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Branch keys: "one", "other", "=0", "female", "other-thing".
bool is_key_char(char c) {
  return is_name_char(c) || c == '=' || c == '-';
}

// The '}' that closes each '{', or NONE: found in one pass, so that parsing never looks past
// the end of a group and a group that is no argument is passed over whole. Each byte is then
// read at most once per level of nesting.
std::vector<std::size_t> closing_braces(std::string_view s) {
  std::vector<std::size_t> close(s.size(), NONE);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '{') {
      open.push_back(i);
    } else if (s[i] == '}' && !open.empty()) {
      close[open.back()] = i;
      open.pop_back();
    }
  }
  return close;
}

class Parser {
 public:
  Parser(std::string_view text, std::vector<MessageSyntax>& out)
      : s_(text), close_(closing_braces(text)), out_(out) {}

  // The text of [at, end): its '#' where it is a plural branch, its arguments.
  void message(std::size_t at, std::size_t end, int depth, bool plural_branch) {
    std::size_t i = at;
    while (i < end) {
      if (s_[i] == '#' && plural_branch) {
        out_.push_back({i, 1});
        ++i;
      } else if (s_[i] == '{' && close_[i] != NONE && close_[i] < end) {
        if (depth < MAX_DEPTH) argument(i, depth + 1);
        i = close_[i] + 1;  // an argument, or a group read as text ("{name}", "{{")
      } else {
        ++i;
      }
    }
  }

 private:
  std::size_t skip_spaces(std::size_t i, std::size_t end) const {
    while (i < end && is_space(s_[i])) ++i;
    return i;
  }

  std::size_t word_end(std::size_t i, std::size_t end) const {
    while (i < end && is_name_char(s_[i])) ++i;
    return i;
  }

  // Appends the syntax of the plural, select or selectordinal argument whose braces are
  // s_[at] and s_[close_[at]]; nothing when the group is not one.
  void argument(std::size_t at, int depth) {
    const std::size_t end = close_[at];
    const std::size_t saved = out_.size();
    std::size_t i = skip_spaces(at + 1, end);
    const std::size_t name_end = word_end(i, end);
    if (name_end == i) return;
    i = skip_spaces(name_end, end);
    if (i >= end || s_[i] != ',') return;
    i = skip_spaces(i + 1, end);
    const std::size_t type_end = word_end(i, end);
    const std::string_view type = s_.substr(i, type_end - i);
    const bool plural = type == "plural" || type == "selectordinal";
    if (!plural && type != "select") return;
    i = skip_spaces(type_end, end);
    if (i >= end || s_[i] != ',') return;
    i = skip_spaces(i + 1, end);
    if (plural && s_.substr(i, end - i).starts_with("offset:")) {
      i = skip_spaces(i + 7, end);
      while (i < end && std::isdigit(static_cast<unsigned char>(s_[i]))) ++i;
      i = skip_spaces(i, end);
    }
    std::size_t piece = at;  // where the syntax before the next branch's text begins
    while (i < end) {
      const std::size_t key = i;
      while (i < end && is_key_char(s_[i])) ++i;
      i = skip_spaces(i, end);
      if (i == key || i >= end || s_[i] != '{' || close_[i] == NONE || close_[i] >= end) {
        out_.resize(saved);
        return;
      }
      out_.push_back({piece, i + 1 - piece});
      message(i + 1, close_[i], depth, plural);
      piece = close_[i];
      i = skip_spaces(close_[i] + 1, end);
    }
    if (piece == at) return;  // no branch
    out_.push_back({piece, end + 1 - piece});
  }

  std::string_view s_;
  std::vector<std::size_t> close_;
  std::vector<MessageSyntax>& out_;
};

}  // namespace

std::vector<MessageSyntax> icu_message_syntax(std::string_view text) {
  std::vector<MessageSyntax> out;
  if (text.size() > MAX_MESSAGE_BYTES || text.find('{') == std::string_view::npos) return out;
  Parser(text, out).message(0, text.size(), 0, false);
  return out;
}

TaggedText pin_message_syntax(TaggedText tagged, std::string_view plain,
                              const std::function<std::string(std::string_view)>& markup_of,
                              std::vector<std::size_t>& syntax_tags) {
  // Tags hold no braces and the keys no '<': syntax lies within the text between tags.
  const auto syntax = icu_message_syntax(tagged.text);
  if (syntax.empty()) return tagged;
  const std::string_view text = tagged.text;
  TagBuilder builder;
  std::size_t made = 0;  // tags numbered so far
  std::vector<std::size_t> renumbered(tagged.markup.size() + 1, 0);
  auto next = syntax.begin();
  for (const auto& piece : parse_inline_tags(text)) {
    const std::size_t begin = static_cast<std::size_t>(piece.text.data() - text.data());
    const std::size_t end = begin + piece.text.size();
    const bool known = piece.id >= 1 && piece.id <= tagged.markup.size();
    if (piece.kind == InlineKind::text || !known) {
      std::size_t at = begin;
      for (; next != syntax.end() && next->begin < end; ++next) {
        builder.text(text.substr(at, next->begin - at));
        builder.placeholder(markup_of(text.substr(next->begin, next->length)));
        syntax_tags.push_back(++made);
        at = next->begin + next->length;
      }
      builder.text(text.substr(at, end - at));
    } else if (piece.kind == InlineKind::open) {
      const auto& markup = tagged.markup[piece.id - 1];
      renumbered[piece.id] = builder.open(markup.open, markup.close);
      ++made;
    } else if (piece.kind == InlineKind::close) {
      builder.close(renumbered[piece.id]);
    } else {
      builder.placeholder(tagged.markup[piece.id - 1].open);
      ++made;
    }
  }
  TaggedText pinned = std::move(builder).finish(plain);
  if (pinned.markup.empty()) syntax_tags.clear();  // left as text after all
  return pinned;
}

bool keeps_message_syntax(std::string_view translation,
                          const std::vector<std::size_t>& syntax_tags) {
  if (syntax_tags.empty()) return true;
  std::vector<std::size_t> found;
  for (const auto& piece : parse_inline_tags(translation)) {
    if (piece.kind == InlineKind::placeholder &&
        std::find(syntax_tags.begin(), syntax_tags.end(), piece.id) != syntax_tags.end()) {
      found.push_back(piece.id);
    }
  }
  return found == syntax_tags;
}

}  // namespace quorvel
