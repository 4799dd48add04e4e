#pragma once
// Texts for people of the host-side commands that describe this computer.

#include <optional>
#include <string>

#include "json/json.hpp"

namespace rudivedava::cli::human {

// The `resources` lines: CPU, camera buffers, device memory and disk.
std::string resources_text(const json::Value& report);

}  // namespace rudivedava::cli::human
