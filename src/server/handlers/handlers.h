#pragma once
// Each tool's arguments worded into a prepared job: every check that needs no engine, in
// the order clients see their errors. The tool table (tools.h) names them.

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "server/handlers/prepared_call.h"

namespace quorvel {

Result<PreparedCall> prepare_translate_text(const nlohmann::json& arguments,
                                            const CallDefaults& defaults);
Result<PreparedCall> prepare_translate_file(const nlohmann::json& arguments,
                                            const CallDefaults& defaults);

}  // namespace quorvel
