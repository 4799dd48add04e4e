#pragma once
// What the preparation of `tools` leaves for its runner: the finished
// answer of `list` and `describe`, or the numbered calls of `call` and
// `apply`, checked as far as they can be without a session.

#include <cstdint>
#include <variant>
#include <vector>

#include "json/json.hpp"
#include "tools/call.hpp"

namespace rudivedava::cli::tools {

struct PreparedCall {
  std::uint64_t step = 0;  // 1-based, in order
  ::rudivedava::tools::ToolCall call;
};

using ToolsPrepared = std::variant<json::Value, std::vector<PreparedCall>>;

}  // namespace rudivedava::cli::tools
