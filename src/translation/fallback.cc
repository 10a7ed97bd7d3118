#include "translation/fallback.h"

#include <algorithm>
#include <optional>

#include "platform/text.h"
#include "translation/answer_checks.h"
#include "translation/inline_tags.h"

namespace quorvel {

namespace {

// A pair of the source by the indices of its two tags among the parsed parts.
struct Pair {
  std::size_t id = 0;
  std::size_t open = 0;
  std::size_t close = 0;
};

// Where one pair goes in the translation: [begin, end) of it.
struct Wrap {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t id = 0;
};

// A byte of a word: an ASCII letter or digit, or part of a character beyond ASCII.
bool is_word_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (byte >= '0' && byte <= '9') ||
         ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
}

// Whether [begin, end) of `text` does not start or end inside a word: a link on "a" must not
// take the "a" of "la".
bool on_word_bounds(std::string_view text, std::size_t begin, std::size_t end) {
  const bool starts = begin == 0 || !is_word_byte(text[begin]) || !is_word_byte(text[begin - 1]);
  const bool ends = end == text.size() || !is_word_byte(text[end - 1]) || !is_word_byte(text[end]);
  return starts && ends;
}

bool has_words(const InlinePiece& part) {
  return part.kind == InlineKind::text && !trim(part.text).empty();
}

std::vector<Pair> pairs_of(const std::vector<InlinePiece>& parts) {
  std::vector<Pair> pairs;
  std::vector<std::size_t> open;  // indices into pairs
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].kind == InlineKind::open) {
      open.push_back(pairs.size());
      pairs.push_back({parts[i].id, i, i});
    } else if (parts[i].kind == InlineKind::close && !open.empty()) {
      pairs[open.back()].close = i;
      open.pop_back();
    }
  }
  return pairs;
}

// The visible text inside a pair, trimmed.
std::string inner_text(const std::vector<InlinePiece>& parts, const Pair& pair) {
  std::string text;
  for (std::size_t i = pair.open + 1; i < pair.close; ++i) {
    if (parts[i].kind == InlineKind::text) text += parts[i].text;
  }
  return std::string(trim(text));
}

// Where `words` (or their known translation) first occurs in `translation` as whole words,
// clear of the wraps placed so far.
std::optional<Wrap> find_clear(std::string_view translation, const std::string& words,
                               const KnownTranslations& known, const std::vector<Wrap>& wraps) {
  std::vector<std::string_view> candidates;
  if (auto it = known.find(words); it != known.end()) candidates.push_back(it->second);
  candidates.push_back(words);
  for (std::string_view candidate : candidates) {
    if (candidate.empty()) continue;
    for (std::size_t at = translation.find(candidate); at != std::string_view::npos;
         at = translation.find(candidate, at + 1)) {
      const Wrap wrap{at, at + candidate.size(), 0};
      const bool clear = on_word_bounds(translation, wrap.begin, wrap.end) &&
                         std::none_of(wraps.begin(), wraps.end(), [&](const Wrap& w) {
                           return wrap.begin < w.end && w.begin < wrap.end;
                         });
      if (clear) return wrap;
    }
  }
  return std::nullopt;
}

std::string wrapped_body(std::string_view translation, std::vector<Wrap> wraps) {
  std::sort(wraps.begin(), wraps.end(),
            [](const Wrap& a, const Wrap& b) { return a.begin < b.begin; });
  std::string body;
  std::size_t at = 0;
  for (const auto& wrap : wraps) {
    body.append(translation.substr(at, wrap.begin - at));
    body += open_tag(wrap.id);
    body.append(translation.substr(wrap.begin, wrap.end - wrap.begin));
    body += close_tag(wrap.id);
    at = wrap.end;
  }
  body.append(translation.substr(at));
  return body;
}

// Builds the answer of place_formatting from the source's parts.
class Placer {
 public:
  Placer(const Segment& source, std::string_view translation, const KnownTranslations& known)
      : source_(source),
        translation_(translation),
        known_(known),
        parts_(parse_inline_tags(source.text)),
        pairs_(pairs_of(parts_)),
        placed_(parts_.size(), false) {
    first_ = parts_.size();
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      if (!has_words(parts_[i])) continue;
      first_ = std::min(first_, i);
      last_ = i;
    }
  }

  std::string run() {
    std::string after;  // after the words, inside the pairs that cover them
    std::vector<Wrap> wraps;
    for (const Pair& pair : pairs_) {
      if (pair.open < first_ && pair.close > last_) continue;  // placed with the edges
      if (auto wrap = find_clear(translation_, inner_text(parts_, pair), known_, wraps)) {
        wraps.push_back({wrap->begin, wrap->end, pair.id});
        mark(pair);
      } else if (is_link(pair.id)) {
        after += ' ' + appended_link(pair);
      } else if (source_.tags == TagPolicy::strip) {
        after += open_tag(pair.id) + close_tag(pair.id);
        mark(pair);
      }
    }
    // What is left before and after the words (spaces, pairs covering them all,
    // placeholders) in source order. Placeholders from among the words follow them.
    std::string lead;
    std::string trail;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      const bool text = parts_[i].kind == InlineKind::text;
      const bool edge = i < first_ || i > last_;
      if (placed_[i] || (text && !edge) || (!text && !covering_or_placeholder(i))) continue;
      if (i < first_) {
        place(i, lead);
      } else if (i > last_) {
        place(i, trail);
      } else {
        after += ' ';
        place(i, after);
      }
    }
    return lead + wrapped_body(translation_, std::move(wraps)) + after + trail;
  }

 private:
  bool is_link(std::size_t id) const {
    return std::find(source_.links.begin(), source_.links.end(), id) != source_.links.end();
  }

  // Every tag left unplaced once the pairs are done is a placeholder or belongs to a pair
  // that covers the words, except the dropped pairs of a segment whose markup must not show.
  bool covering_or_placeholder(std::size_t part) const {
    if (parts_[part].kind == InlineKind::placeholder) return true;
    for (const Pair& pair : pairs_) {
      if (pair.open == part || pair.close == part) return pair.open < first_ && pair.close > last_;
    }
    return false;
  }

  void place(std::size_t part, std::string& out) {
    out += parts_[part].text;
    placed_[part] = true;
  }

  void mark(const Pair& pair) {
    placed_[pair.open] = true;
    placed_[pair.close] = true;
  }

  // The link with its words (translated when known) and the placeholders it held.
  std::string appended_link(const Pair& pair) {
    const std::string words = inner_text(parts_, pair);
    auto it = known_.find(words);
    std::string out = open_tag(pair.id) + (it != known_.end() ? it->second : words);
    for (std::size_t i = pair.open + 1; i < pair.close; ++i) {
      if (parts_[i].kind == InlineKind::placeholder && !placed_[i]) place(i, out);
    }
    mark(pair);
    return out + close_tag(pair.id);
  }

  const Segment& source_;
  std::string_view translation_;
  const KnownTranslations& known_;
  std::vector<InlinePiece> parts_;
  std::vector<Pair> pairs_;
  std::vector<bool> placed_;
  std::size_t first_ = 0;  // the first and last parts with words
  std::size_t last_ = 0;
};

}  // namespace

std::vector<TextPiece> pieces_to_translate(std::string_view tagged) {
  std::vector<TextPiece> pieces;
  const auto parts = parse_inline_tags(tagged);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].kind != InlineKind::text || needs_no_translation(parts[i].text)) continue;
    pieces.push_back({i, std::string(trim(parts[i].text))});
  }
  return pieces;
}

std::string join_pieces(std::string_view tagged, std::span<const TextPiece> pieces,
                        std::span<const std::string> translations) {
  const auto parts = parse_inline_tags(tagged);
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view text = parts[i].text;
    if (next < pieces.size() && pieces[next].part == i && next < translations.size()) {
      const std::size_t begin = text.find(pieces[next].text);
      out.append(text.substr(0, begin));
      out += translations[next];
      out.append(text.substr(begin + pieces[next].text.size()));
      ++next;
    } else {
      out.append(text);
    }
  }
  return out;
}

std::string place_formatting(const Segment& source, std::string_view translation,
                             const KnownTranslations& known) {
  return Placer(source, translation, known).run();
}

}  // namespace quorvel
