#include "translation/long_segments.h"

#include <algorithm>
#include <string_view>

#include "platform/sentences.h"
#include "platform/text.h"
#include "translation/inline_tags.h"

namespace quorvel {
namespace {

// The instructions around the text, with room to spare.
constexpr uint64_t PROMPT_TOKENS = 300;
// Below this a piece would be a few words: windows are never that small in practice.
constexpr std::size_t MIN_PIECE_BYTES = 200;

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A tag or a stretch of text of a tagged segment, by its bytes in the segment's text.
struct Part {
  InlineKind kind = InlineKind::text;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t visible = 0;  // text: where its bytes start in the visible text
};

// The segment's visible text, and how its offsets map to those of the tagged text.
class Layout {
 public:
  Layout(std::string_view text, bool tagged) : size_(text.size()) {
    if (!tagged) {
      visible_ = text;  // no copy: a paragraph may be hundreds of megabytes
      parts_.push_back({InlineKind::text, 0, text.size(), 0});
      texts_.push_back(0);
      return;
    }
    std::size_t offset = 0;
    for (const auto& piece : parse_inline_tags(text)) {
      if (piece.kind == InlineKind::text) texts_.push_back(parts_.size());
      parts_.push_back({piece.kind, offset, offset + piece.text.size(), owned_.size()});
      if (piece.kind == InlineKind::text) owned_ += piece.text;
      offset += piece.text.size();
    }
    visible_ = owned_;
  }

  Layout(const Layout&) = delete;  // visible_ may point into owned_
  Layout& operator=(const Layout&) = delete;

  std::string_view visible() const { return visible_; }

  // Where the visible byte `at` is in the tagged text; the end maps to the end.
  std::size_t tagged(std::size_t at) const {
    if (at >= visible_.size()) return size_;
    auto it = std::upper_bound(texts_.begin(), texts_.end(), at,
                               [&](std::size_t v, std::size_t i) { return v < parts_[i].visible; });
    const Part& part = parts_[*std::prev(it)];
    return part.begin + (at - part.visible);
  }

  // A cut before visible byte `at`, moved back over the tags that open right before it so
  // that they start the next piece with their text.
  std::size_t cut_before(std::size_t at) const {
    std::size_t cut = tagged(at);
    for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
      if (it->end > cut) continue;
      if (it->end < cut || it->kind != InlineKind::open) break;
      cut = it->begin;
    }
    return cut;
  }

 private:
  std::string owned_;  // the visible text of a tagged segment
  std::string_view visible_;
  std::vector<Part> parts_;
  std::vector<std::size_t> texts_;  // the parts that are text
  std::size_t size_ = 0;
};

// The furthest visible offset after `from` whose text since `from` fits `budget` bytes of
// the tagged text.
std::size_t furthest_within(const Layout& layout, std::size_t from, std::size_t budget) {
  std::size_t low = from;
  std::size_t high = layout.visible().size();
  const std::size_t base = layout.tagged(from);
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (layout.tagged(middle) - base <= budget) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// Where the next piece after `from` starts: the last sentence start within the budget, else
// the last word start, else the last character boundary (never `from` itself).
std::size_t next_cut(const Layout& layout, const std::vector<std::size_t>& starts, std::size_t from,
                     std::size_t budget) {
  const std::string_view text = layout.visible();
  const std::size_t limit = furthest_within(layout, from, budget);
  auto it = std::upper_bound(starts.begin(), starts.end(), limit);
  if (it != starts.begin() && *std::prev(it) > from) return *std::prev(it);
  for (std::size_t at = std::min(limit, text.size() - 1); at > from + 1; --at) {
    if (is_space(text[at - 1]) && !is_space(text[at])) return at;
  }
  std::size_t at = limit;
  while (at > from + 1 && at < text.size() && is_continuation(text[at])) --at;
  at = std::max(at, from + 1);
  while (at < text.size() && is_continuation(text[at])) ++at;
  return at;
}

// The visible offsets where the segment's pieces after the first start.
std::vector<std::size_t> cuts_of(const Layout& layout, std::size_t tagged_size,
                                 std::size_t budget) {
  const auto starts = sentence_starts(layout.visible());
  std::vector<std::size_t> cuts;
  std::size_t from = 0;
  while (tagged_size - layout.tagged(from) > budget) {
    const std::size_t cut = next_cut(layout, starts, from, budget);
    if (cut >= layout.visible().size()) break;
    cuts.push_back(cut);
    from = cut;
  }
  return cuts;
}

// Adds the pieces of one segment to `split`.
void split_segment(const Segment& segment, std::size_t budget, SegmentPieces& split) {
  const bool tagged = segment.tags != TagPolicy::none;
  const Layout layout(segment.text, tagged);
  std::vector<std::size_t> bounds{0};
  for (std::size_t cut : cuts_of(layout, segment.text.size(), budget)) {
    bounds.push_back(layout.cut_before(cut));
  }
  bounds.push_back(segment.text.size());
  std::vector<std::size_t> open;  // pairs open where the piece starts
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    std::string_view raw(segment.text.data() + bounds[k], bounds[k + 1] - bounds[k]);
    const std::size_t kept = k + 2 < bounds.size() ? trim_end(raw).size() : raw.size();
    split.joints.emplace_back(raw.substr(kept));
    raw = raw.substr(0, kept);
    split.reopened.push_back(open);
    std::string text;
    for (std::size_t id : open) text += open_tag(id);
    text += raw;
    if (tagged) {
      for (const auto& piece : parse_inline_tags(raw)) {
        if (piece.kind == InlineKind::open) open.push_back(piece.id);
        if (piece.kind == InlineKind::close && !open.empty() && open.back() == piece.id) {
          open.pop_back();
        }
      }
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) text += close_tag(*it);
    split.closed.push_back(open);
    split.pieces.push_back(Segment{std::move(text), segment.tags, segment.links, segment.pinned});
  }
}

// Takes out the pair `id` closed early at the end of `joined` (after `since`) and opened
// again at the start of `next`, when both are still there.
void rejoin_pair(std::string& joined, std::size_t since, std::string& next, std::size_t id) {
  const std::string close = close_tag(id);
  const std::string open = open_tag(id);
  const std::size_t closed_at = joined.rfind(close);
  const std::size_t opened_at = next.find(open);
  if (closed_at == std::string::npos || closed_at < since || opened_at == std::string::npos) {
    return;
  }
  joined.erase(closed_at, close.size());
  next.erase(opened_at, open.size());
}

}  // namespace

std::size_t piece_budget(std::optional<uint32_t> window) {
  const uint64_t tokens = window.value_or(ASSUMED_WINDOW_TOKENS);
  if (tokens <= PROMPT_TOKENS) return MIN_PIECE_BYTES;
  // A piece takes at most a token per two bytes, and its answer half as many again.
  const uint64_t fits = (tokens - PROMPT_TOKENS) * 4 / 5;
  return static_cast<std::size_t>(std::clamp<uint64_t>(fits, MIN_PIECE_BYTES, DEFAULT_PIECE_BYTES));
}

bool has_long_segment(std::span<const Segment> segments, std::size_t budget) {
  return std::any_of(segments.begin(), segments.end(),
                     [&](const Segment& segment) { return segment.text.size() > budget; });
}

SegmentPieces split_long_segments(std::span<const Segment> segments, std::size_t budget) {
  SegmentPieces split;
  budget = std::max(budget, MIN_PIECE_BYTES);
  for (const auto& segment : segments) {
    split.first.push_back(split.pieces.size());
    if (segment.text.size() <= budget) {
      split.pieces.push_back(segment);
      split.joints.emplace_back();
      split.reopened.emplace_back();
      split.closed.emplace_back();
      continue;
    }
    split_segment(segment, budget, split);
  }
  split.first.push_back(split.pieces.size());
  return split;
}

Translations join_segment_pieces(const SegmentPieces& split, const Translations& translations) {
  Translations out;
  for (std::size_t i = 0; i + 1 < split.first.size(); ++i) {
    const std::size_t begin = split.first[i];
    const std::size_t end = split.first[i + 1];
    bool translated = false;
    std::string joined;
    std::size_t last_begin = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const auto& translation = k < translations.size() ? translations[k] : std::nullopt;
      translated = translated || translation.has_value();
      std::string text = translation ? *translation : split.pieces[k].text;
      if (k > begin) {
        for (std::size_t id : split.closed[k - 1]) rejoin_pair(joined, last_begin, text, id);
        const bool spaced = (!joined.empty() && is_space(joined.back())) ||
                            (!text.empty() && is_space(text.front()));
        if (!spaced) joined += split.joints[k - 1];
      }
      last_begin = joined.size();
      joined += text;
    }
    out.push_back(translated ? std::optional<std::string>(std::move(joined)) : std::nullopt);
  }
  return out;
}

}  // namespace quorvel
