#pragma once
// The fixed guide to the camera families the program reaches: connection,
// selector and discovery command of each, and step-by-step guidance for a
// camera model that needs an indirect route.

#include <optional>
#include <string_view>

#include "json/json.hpp"

namespace rudivedava::compatibility {

// The guide for an optional camera model text; never fails, touches nothing.
json::Value guide(std::optional<std::string_view> model);

}  // namespace rudivedava::compatibility
