#pragma once
// A glossary: the terms a translation must use, read once per call from a CSV/TSV file or
// a TBX termbase before anything is translated. A term whose target equals its source is a
// do-not-translate term (a product name): the text keeps it as written.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/glossary/terms.h"
#include "translation/request.h"

namespace quorvel {

struct Glossary {
  std::string path;  // as the caller named it
  std::vector<GlossaryTerm> terms;
};

/// Glossary files beyond this size are refused.
inline constexpr std::size_t GLOSSARY_MAX_BYTES = 32u << 20;
/// Reads `path`: TBX for .tbx and .xml, tab-separated for .tsv and .tab, comma-separated
/// otherwise. A TBX takes the terms of the language sets of `source` (when given; else the
/// file's declared source language) and `target`. Errors are `invalid_argument` and read
/// "glossary {path}: line L, column C: {what}" (or without the place when it has none).
Result<Glossary> read_glossary(const std::string& path, std::string_view target,
                               const std::optional<std::string>& source);

/// Reads the glossary at `path` into `request`, whose target and source pick a TBX's languages.
Result<void> attach_glossary(TranslationRequest& request, const std::string& path);

/// The same, from the file's content; `path` only names it in errors and picks the reader.
Result<Glossary> parse_glossary(const std::string& path, std::string_view content,
                                std::string_view target, const std::optional<std::string>& source);

/// Terms from CSV/TSV content (header `source,target`, further columns such as `note`).
Result<std::vector<GlossaryTerm>> parse_glossary_csv(std::string_view content, char separator);

}  // namespace quorvel
