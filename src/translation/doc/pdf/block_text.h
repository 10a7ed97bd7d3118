#pragma once
// A block's text as the model sees it, and a translation back into styled runs. Words in a
// style other than the block's main one (bold, italic) travel as tag pairs; lines are
// joined with a space, or without one between scripts written without spaces, and a word
// hyphenated across a line break is joined again.

#include <string>
#include <vector>

#include "translation/doc/pdf/blocks.h"
#include "translation/doc/pdf/model.h"
#include "translation/request.h"

namespace quorvel::pdf {

struct BlockText {
  std::vector<Run> runs;              // the text as read, run by run
  FontStyle base;                     // the main style
  std::string text;                   // with tags where the style differs from `base`
  std::vector<FontStyle> tag_styles;  // what tag n stands for, at n - 1
  TagPolicy tags = TagPolicy::none;
};

BlockText block_text(const PageText& page, const TextBlock& block);

/// The text of runs, with tags where their style differs from the main one.
BlockText tagged_text(std::vector<Run> runs);

/// Whether `next` goes on the paragraph `before` left open at a column or page break: that
/// one ends without a sentence's end, and this one begins with a small letter.
bool continues_paragraph(const std::vector<Run>& before, const std::vector<Run>& next);

/// Appends `next` to `runs` as the following line of the same paragraph (a hyphenated
/// word is made whole again).
void join_runs(std::vector<Run>& runs, const std::vector<Run>& next);

/// A translation cut into parts for the blocks one paragraph was spread over, in the
/// proportions of `weights` (each block's source length), at word boundaries where there are.
std::vector<std::vector<Run>> split_runs(const std::vector<Run>& runs,
                                         const std::vector<std::size_t>& weights);

/// The characters of the runs.
std::size_t run_length(const std::vector<Run>& runs);

/// The runs of a translation (tags as block_text made them; unknown or lost tags are read
/// as the main style).
std::vector<Run> translation_runs(const std::string& translation, const FontStyle& base,
                                  const std::vector<FontStyle>& tag_styles);

/// Whether a text is worth sending: it has letters (not only numbers, signs and spaces).
bool has_words(const std::string& text);

}  // namespace quorvel::pdf
