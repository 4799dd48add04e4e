#pragma once
// The first position of one byte in a text.

#include <cstddef>
#include <optional>
#include <string_view>

namespace rudivedava::updates {

std::optional<std::size_t> byte_search(std::string_view text, unsigned char byte);

}  // namespace rudivedava::updates
