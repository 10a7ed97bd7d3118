#include "translation/doc/document.h"

#include <fmt/core.h>

#include "translation/doc/formats.h"

namespace quorvel {

const std::vector<Segment>& document_segments(const Document& document) {
  return std::visit([](const auto& d) -> const std::vector<Segment>& { return d.segments; },
                    document.content);
}

Result<void> write_document(const Document& document, const Translations& translations,
                            const std::string& output_path) {
  std::size_t segments = document_segments(document).size();
  if (translations.size() != segments) {
    return fail(ErrorKind::invalid_argument,
                fmt::format("{} translations for {} segments", translations.size(), segments));
  }
  if (document.format == nullptr) {
    return fail(ErrorKind::invalid_argument, "the document was read by no format");
  }
  return document.format->write(document.content, translations, output_path);
}

}  // namespace quorvel
