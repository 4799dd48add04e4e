#pragma once
// The document of a plan file: its version and the calls in the order they
// run. The file's reader and writer come with the plan-file commands.

#include <cstdint>
#include <vector>

#include "tools/call.hpp"

namespace rudivedava::tools::plan {

struct PlanDocument {
  std::uint32_t version = 1;
  std::vector<ToolCall> calls;
  bool operator==(const PlanDocument&) const = default;
};

}  // namespace rudivedava::tools::plan
