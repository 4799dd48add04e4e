#pragma once
// One complete write to a file descriptor: interrupted writes resume, a
// write that makes no progress fails.

#include <cstddef>
#include <optional>
#include <string>

namespace rudivedava::gui::scene {

// The error text, or nothing when every byte was written.
std::optional<std::string> write_all(int fd, const void* data, std::size_t size);

}  // namespace rudivedava::gui::scene
