// Putting translations back into a part whose slots are its text elements: the part's
// paragraphs are found again with the scanner extraction used, and only the bytes of
// translated paragraphs are replaced.

#include "translation/doc/package/text_elements.h"

#include <fmt/core.h>

#include "translation/doc/limits.h"
#include "translation/doc/package/edits.h"
#include "translation/doc/package/text_element_scan.h"

namespace quorvel {
namespace {

// Text as run content: each line feed and tab the vocabulary's element between text
// elements, as readers show those characters inside a text element as spaces. The first
// element opens with `start_tag` and is always written; text without breaks closes with
// `end_tag`.
class RunText {
 public:
  explicit RunText(const ParagraphVocabulary& vocabulary)
      : v_(vocabulary),
        preserved_(fmt::format("<{} xml:space=\"preserve\">", vocabulary.text)),
        end_(fmt::format("</{}>", vocabulary.text)) {}

  std::string_view preserved_tag() const { return preserved_; }
  std::string_view end_tag() const { return end_; }

  void append(std::string& out, std::string_view start_tag, std::string_view text,
              std::string_view end_tag) const {
    if (text.find_first_of("\n\t") == std::string_view::npos) {
      out += start_tag;
      append_escaped(out, text);
      out += end_tag;
      return;
    }
    std::size_t pos = 0;
    for (bool first = true;; first = false) {
      std::size_t next = text.find_first_of("\n\t", pos);
      std::string_view piece = text.substr(pos, next == std::string_view::npos ? next : next - pos);
      if (first || !piece.empty()) {
        out += first ? start_tag : std::string_view(preserved_);
        append_escaped(out, piece);
        out += end_;
      }
      if (next == std::string_view::npos) return;
      out += text[next] == '\n' ? v_.line_break_in_run : v_.tab_in_run;
      pos = next + 1;
    }
  }

 private:
  const ParagraphVocabulary& v_;
  std::string preserved_;
  std::string end_;
};

bool is_edge_space(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The translation with the paragraph's own spaces, tabs and breaks before and after its
// words where the answer (always trimmed) has none: a note's text starts with a tab after its
// number, and without it the words would run into the number.
std::string with_edges(std::string_view text, std::string_view translation) {
  std::size_t lead = 0;
  while (lead < text.size() && is_edge_space(text[lead])) ++lead;
  std::size_t trail = 0;
  while (trail < text.size() - lead && is_edge_space(text[text.size() - 1 - trail])) ++trail;
  std::string out;
  if (translation.empty() || !is_edge_space(translation.front())) out += text.substr(0, lead);
  out += translation;
  if (translation.empty() || !is_edge_space(translation.back())) {
    out += text.substr(text.size() - trail);
  }
  return out;
}

class ParagraphWriter {
 public:
  ParagraphWriter(std::string_view xml, const ParagraphVocabulary& vocabulary,
                  const TextElementParagraph& paragraph, std::vector<Edit>& edits)
      : xml_(xml), v_(vocabulary), run_text_(vocabulary), paragraph_(paragraph), edits_(edits) {}

  // The whole translation in the first text element, the others emptied, the source's
  // breaks and tabs replaced by those of the translation.
  void plain(std::string_view translation) {
    const auto& elements = paragraph_.text_elements;
    if (!closed(elements.front())) return;  // nowhere to put the text: the paragraph stays
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const auto& element = elements[i];
      std::string_view start = bytes(element.start);
      if (element.self_closing) {
        if (i != 0 || translation.empty()) continue;
        std::string out;
        run_text_.append(out, preserving(start, v_.text), translation, run_text_.end_tag());
        edits_.push_back({element.start, std::move(out)});
        continue;
      }
      if (!closed(element)) continue;
      std::string out;
      run_text_.append(out, preserving(start, v_.text), i == 0 ? translation : "",
                       bytes(element.end));
      edits_.push_back({{element.start.begin, element.end.end}, std::move(out)});
    }
    for (const auto& b : paragraph_.breaks) edits_.push_back({b, {}});
  }

  // New runs in place of the paragraph's content, each span of the translation with the
  // formatting, link or field its tag stands for. An answer whose tags were dropped goes
  // into one run of the paragraph's own formatting, its fields after it.
  void tagged(std::string_view translation) {
    std::string stripped;
    auto pieces = answer_pieces(
        paragraph_.text, translation, paragraph_.tags.size(),
        [&](std::size_t id) { return tag(id).kind == RunTagKind::object; }, stripped);
    std::string out;
    std::vector<std::size_t> open;
    link_ = 0;
    for (const auto& piece : pieces) {
      switch (piece.kind) {
        case InlineKind::open:
          open.push_back(piece.id);
          break;
        case InlineKind::close:
          if (!open.empty()) open.pop_back();
          break;
        case InlineKind::placeholder:
          switch_link(out, 0);
          out += bytes(tag(piece.id).markup);
          break;
        case InlineKind::text:
          if (!piece.text.empty()) append_run(out, open, piece.text);
          break;
      }
    }
    switch_link(out, 0);
    const auto& content = paragraph_.content;
    for (std::size_t i = 0; i < content.size(); ++i) {
      edits_.push_back({content[i], i == 0 ? std::move(out) : std::string()});
    }
  }

 private:
  std::string_view bytes(ByteSpan span) const {
    return xml_.substr(span.begin, span.end - span.begin);
  }

  const RunTag& tag(std::size_t id) const { return paragraph_.tags[id - 1]; }

  // A paragraph can end inside a text element in hostile (well-formed) XML; such an element
  // has no end tag in the paragraph and is left alone.
  static bool closed(const TextElement& element) {
    return element.self_closing || element.end.end > element.start.end;
  }

  std::size_t innermost(const std::vector<std::size_t>& open, RunTagKind kind) const {
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      if (tag(*it).kind == kind) return *it;
    }
    return 0;
  }

  ByteSpan formatting(const std::vector<std::size_t>& open) const {
    if (std::size_t format = innermost(open, RunTagKind::format)) return tag(format).markup;
    return link_ != 0 ? tag(link_).formatting : paragraph_.formatting;
  }

  // Closes the link open in `out` and opens link tag `to` (0: none).
  void switch_link(std::string& out, std::size_t to) {
    if (to == link_) return;
    if (link_ != 0) out += fmt::format("</{}>", element_name(bytes(tag(link_).markup)));
    if (to != 0) out += bytes(tag(to).markup);
    link_ = to;
  }

  static std::string_view element_name(std::string_view start_tag) {
    std::size_t end = start_tag.find_first_of(" \t\r\n/>", 1);
    return start_tag.substr(1, end == std::string_view::npos ? end : end - 1);
  }

  void append_run(std::string& out, const std::vector<std::size_t>& open, std::string_view text) {
    switch_link(out, innermost(open, RunTagKind::link));
    out += fmt::format("<{}>", v_.run);
    out += bytes(formatting(open));
    run_text_.append(out, run_text_.preserved_tag(), text, run_text_.end_tag());
    out += fmt::format("</{}>", v_.run);
  }

  std::string_view xml_;
  const ParagraphVocabulary& v_;
  RunText run_text_;
  const TextElementParagraph& paragraph_;
  std::vector<Edit>& edits_;
  std::size_t link_ = 0;  // the link tag open in the runs being written
};

}  // namespace

Result<std::vector<TextSlot>> extract_text_elements(std::string_view xml,
                                                    const ParagraphVocabulary& vocabulary,
                                                    std::vector<Segment>& segments) {
  const std::size_t segments_before = segments.size();
  std::vector<TextSlot> slots;
  bool overflow = false;
  auto scanned = scan_text_elements(xml, vocabulary, [&](TextElementParagraph&& paragraph) {
    if (segments.size() == MAX_DOCUMENT_SEGMENTS) {
      overflow = true;
      return false;
    }
    const std::size_t segment = segments.size();
    const TagPolicy tags = paragraph.tags.empty() ? TagPolicy::none : TagPolicy::strip;
    std::vector<std::size_t> links;
    for (std::size_t i = 0; i < paragraph.tags.size(); ++i) {
      if (paragraph.tags[i].kind == RunTagKind::link) links.push_back(i + 1);
    }
    segments.push_back(Segment{std::move(paragraph.text), tags, std::move(links)});
    for (std::size_t i = 0; i < paragraph.text_slots.size(); ++i) {
      std::size_t position = paragraph.text_slots[i];
      if (slots.size() <= position) slots.resize(position + 1);
      slots[position] = {i == 0 ? SlotRole::carrier : SlotRole::cleared, segment};
    }
    return true;
  });
  if (!scanned || overflow) {
    segments.resize(segments_before);
    if (!scanned) return std::unexpected(scanned.error());
    return too_many_segments();
  }
  slots.resize(*scanned);
  return slots;
}

Result<std::string> rewrite_text_elements(std::string_view xml,
                                          const ParagraphVocabulary& vocabulary,
                                          const std::vector<TextSlot>& slots,
                                          const std::vector<Segment>& segments,
                                          const Translations& translations) {
  std::vector<Edit> edits;
  bool changed = false;
  auto scanned = scan_text_elements(xml, vocabulary, [&](TextElementParagraph&& paragraph) {
    std::size_t carrier = paragraph.text_slots.front();
    TextSlot slot = carrier < slots.size() ? slots[carrier] : TextSlot{};
    if (slot.role != SlotRole::carrier) return true;  // not a segment: left as it is
    if (slot.segment >= segments.size() || slot.segment >= translations.size() ||
        segments[slot.segment].text != paragraph.text) {
      changed = true;
      return false;
    }
    const auto& translation = translations[slot.segment];
    // A paragraph kept in its language, or translated to itself, is not touched at all.
    if (!translation || *translation == paragraph.text) return true;
    ParagraphWriter writer(xml, vocabulary, paragraph, edits);
    const std::string translated = with_edges(paragraph.text, *translation);
    if (paragraph.tags.empty()) {
      writer.plain(translated);
    } else {
      writer.tagged(translated);
    }
    return true;
  });
  if (!scanned) return std::unexpected(scanned.error());
  if (*scanned != slots.size()) {
    return source_changed(
        fmt::format("the part has {} text elements where {} were read", *scanned, slots.size()));
  }
  if (changed) return source_changed("the part no longer holds the text that was read");
  // A text element nested in a replaced one (hostile input) goes with it.
  return apply_edits(xml, std::move(edits));
}

}  // namespace quorvel
