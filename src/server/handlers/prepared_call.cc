#include "server/handlers/prepared_call.h"

namespace quorvel {

std::size_t PreparedCall::units() const {
  if (const auto* file = std::get_if<FileJob>(&job)) {
    return document_segments(file->document).size();
  }
  return 1;
}

}  // namespace quorvel
