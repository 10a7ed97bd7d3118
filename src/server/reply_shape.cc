#include "server/reply_shape.h"

#include <utility>

namespace quorvel {

Json shape_call_result(Json result, const ReplyShape& shape) {
  if (!shape.structured) result.erase("structuredContent");
  if (!shape.resource_links && result.contains("content") && result["content"].is_array()) {
    Json kept = Json::array();
    for (Json& item : result["content"]) {
      if (item.value("type", "") != "resource_link") kept.push_back(std::move(item));
    }
    result["content"] = std::move(kept);
  }
  return stamp_result(std::move(result), shape);
}

Json stamp_result(Json result, const ReplyShape& shape) {
  if (shape.server_info.is_null()) return result;
  result["resultType"] = "complete";
  result["_meta"]["io.modelcontextprotocol/serverInfo"] = shape.server_info;
  return result;
}

}  // namespace quorvel
