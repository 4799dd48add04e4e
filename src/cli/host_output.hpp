#pragma once
// Texts for people of the host-side commands that describe this computer.

#include <optional>
#include <string>

#include "json/json.hpp"
#include "resources/buffers/buffers.hpp"

namespace rudivedava::cli::human {

// The `resources` lines: CPU, camera buffers, device memory and disk; of
// the report as it was found, or of its document.
std::string resources_text(const rudivedava::resources::Snapshot& report);
std::string resources_text(const json::Value& report);

}  // namespace rudivedava::cli::human
