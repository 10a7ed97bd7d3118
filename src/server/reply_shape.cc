#include "server/reply_shape.h"

namespace quorvel {

Json shape_call_result(Json result, const ReplyShape& shape) {
  if (!shape.structured) result.erase("structuredContent");
  return result;
}

}  // namespace quorvel
