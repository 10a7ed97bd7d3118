#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct Glossary;

/// What the translation core needs besides the text: the target tag exactly as the client
/// sent it, and the source tag once known (absent until detected; present-but-empty is
/// a distinct value).
struct TranslationRequest {
  std::string target;
  std::optional<std::string> source;
  /// The terms every translation must use (translation/glossary/); null without a glossary.
  std::shared_ptr<const Glossary> glossary;
};

/// Whether a segment's text carries inline tags (translation/inline_tags.h), and what its writer
/// does with a translation that lacks some of them (translation/ladder.h places what it can).
enum class TagPolicy {
  none,      // plain text: nothing in it is read as a tag
  strip,     // every tag rebuilds its element; lacking some, the words take the main formatting
  required,  // the markup lives in the text: each tag that came back is restored, no other
};

/// One unit of text to translate, taken from a document. Where its translation goes back
/// is recorded by the document, not here.
struct Segment {
  std::string text;
  TagPolicy tags = TagPolicy::none;
  /// Numbers of the pairs that are links (their target lives in the markup); other pairs
  /// are formatting.
  std::vector<std::size_t> links;
  /// Some placeholders stand for glossary terms (translation/glossary/pinned_terms.h): no
  /// fallback may place them without the model.
  bool pinned = false;
};

/// One entry per segment, same order: a translated text, or nothing when no reliable
/// translation was produced (the writer then puts the source text back).
using Translations = std::vector<std::optional<std::string>>;

}  // namespace quorvel
