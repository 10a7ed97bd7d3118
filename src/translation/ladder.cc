#include "translation/ladder.h"

#include <unordered_set>

#include "platform/text.h"
#include "translation/answer_checks.h"
#include "translation/fallback.h"
#include "translation/inline_tags.h"
#include "translation/prompt.h"

namespace quorvel {

namespace {

// Distinct texts in first-seen order.
class TextList {
 public:
  void add(const std::string& text) {
    if (seen_.insert(text).second) texts_.push_back(text);
  }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> texts_;
};

// The accepted translations of `texts`, asked in one batch. An answer holding something
// that reads as a tag is refused: it would be taken for markup once put back among tags.
KnownTranslations translate_texts(Generator& generator, const TranslationRequest& request,
                                  const std::vector<std::string>& texts,
                                  const SamplingParams& params, const GenerationControl& control) {
  KnownTranslations known;
  if (texts.empty()) return known;
  std::vector<PromptRequest> prompts;
  prompts.reserve(texts.size());
  for (const auto& text : texts)
    prompts.push_back({build_prompt(request, text), token_budget(text)});
  auto on_result = [&](std::size_t index, const std::string& answer) {
    if (index < texts.size()) {
      auto accepted = accept_answer(Segment{texts[index]}, answer, true);
      if (accepted && !has_inline_tags(*accepted)) known.emplace(texts[index], *accepted);
    }
    return !control.stop.stop_requested();
  };
  // An error leaves the rest unanswered: those segments go on to the next rung.
  (void)generator.generate_many(prompts, params, on_result, control);
  return known;
}

// The segment's pieces joined back, when every one of them was translated.
std::optional<std::string> joined(const Segment& segment, const std::vector<TextPiece>& pieces,
                                  const KnownTranslations& known) {
  if (pieces.empty()) return std::nullopt;
  std::vector<std::string> translations;
  for (const auto& piece : pieces) {
    auto it = known.find(piece.text);
    if (it == known.end()) return std::nullopt;
    translations.push_back(it->second);
  }
  return join_pieces(segment.text, pieces, translations);
}

std::string plain_text(const Segment& segment) {
  return std::string(trim(strip_inline_tags(segment.text)));
}

}  // namespace

std::vector<Climbed> climb_ladder(Generator& generator, const TranslationRequest& request,
                                  std::span<const Segment* const> segments,
                                  const SamplingParams& params, const GenerationControl& control) {
  std::vector<Climbed> out(segments.size());
  std::vector<std::vector<TextPiece>> pieces;
  TextList piece_texts;
  for (const Segment* segment : segments) {
    pieces.push_back(pieces_to_translate(segment->text));
    for (const auto& piece : pieces.back()) piece_texts.add(piece.text);
  }
  const auto known = translate_texts(generator, request, piece_texts.texts(), params, control);

  TextList plain_texts;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (auto translation = joined(*segments[i], pieces[i], known)) {
      out[i] = {std::move(translation), Rung::in_pieces};
    } else if (!segments[i]->pinned) {
      // A glossary term placed without the model could land anywhere: such a segment is
      // kept in the original rather than risk it.
      plain_texts.add(plain_text(*segments[i]));
    }
  }
  if (control.stop.stop_requested()) return out;
  const auto plain = translate_texts(generator, request, plain_texts.texts(), params, control);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (out[i].translation || segments[i]->pinned) continue;
    auto it = plain.find(plain_text(*segments[i]));
    if (it != plain.end()) {
      out[i] = {place_formatting(*segments[i], it->second, known), Rung::without_formatting};
    }
  }
  return out;
}

}  // namespace quorvel
