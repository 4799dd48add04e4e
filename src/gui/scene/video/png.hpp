#pragma once
// Writing one window screenshot as an 8-bit RGBA PNG file.

#include <filesystem>
#include <optional>
#include <string>

#include "gui/platform/image.hpp"

namespace rudivedava::gui::scene {

// Creates the missing parent folders, then creates or truncates the file and
// writes the picture. fast picks quick compression (recorded frames) over the
// codec's default (single screenshots). Returns the error text, with its
// cause after ": ", or nothing on success; a partly written file stays.
std::optional<std::string> write_png(const Image& picture, const std::filesystem::path& path, bool fast);

}  // namespace rudivedava::gui::scene
