#pragma once
// Texts for people of the host-side commands that describe this computer.

#include <string>

#include "resources/buffers/buffers.hpp"

namespace rudivedava::cli::human {

// The `resources` lines: CPU, camera buffers, device memory and disk.
std::string resources_text(const rudivedava::resources::Snapshot& report);

}  // namespace rudivedava::cli::human
