#pragma once
// Terms from a TBX termbase: TBX-Basic and TBX v2 (`martif`, `termEntry`, `langSet`) and
// TBX v3 (`tbx`, `conceptEntry`, `langSec`), read with expat. Pure function; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "translation/glossary/terms.h"

namespace quorvel {

/// For each entry holding both languages, each source term (synonyms included) with the
/// entry's first target term. The source language is `source` when given, else the one the
/// root element declares; language tags match exactly, else by their primary language. A
/// document type declaration is allowed, entity declarations are not (no expansion happens).
/// Fails when the file is not well-formed TBX or holds no term in one of the languages.
Result<std::vector<GlossaryTerm>> parse_glossary_tbx(std::string_view content,
                                                     std::string_view target,
                                                     const std::optional<std::string>& source);

}  // namespace quorvel
