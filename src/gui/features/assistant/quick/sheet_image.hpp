#pragma once
// An image that an assistant event carries, made ready for a sheet to draw:
// decoded once on the worker's thread that received it, its label redacted.
// One that is too large, of another kind or does not decode as declared
// keeps its label and shows no picture.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gui/platform/image.hpp"
#include "tools/read_core/options.hpp"

namespace rudivedava::gui::features::assistant::sheet {

inline constexpr std::uint32_t kMaxImageSide = 2048;
inline constexpr std::size_t kMaxEncodedBytes = 1'572'864;

struct SheetImage {
  std::optional<gui::Image> image;  // none when it could not be decoded
  std::uint32_t width = 0;          // as the event declared them
  std::uint32_t height = 0;
  std::string label;  // redacted for output
  std::string mime;
  std::shared_ptr<const std::string> data;  // the encoded bytes
};

// Any thread.
SheetImage decode_image(const tools::read::Image& source);

}  // namespace rudivedava::gui::features::assistant::sheet
