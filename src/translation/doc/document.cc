#include "translation/doc/document.h"

namespace quorvel {

const std::vector<Segment>& document_segments(const Document& document) {
  return std::visit([](const auto& d) -> const std::vector<Segment>& { return d.segments; },
                    document.content);
}

}  // namespace quorvel
