#pragma once
// Frame inspection: exposure statistics with clipping and brightness notes,
// the automatic-exposure metering, focus measures and a small preview,
// over an optional region of the frame and by the camera's kind.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera_profile/profile.hpp"
#include "types/types.hpp"

namespace rudivedava::frame {
struct Exposure;
struct Work;
}

namespace rudivedava::inspect {

struct Region {  // fractions of the frame's width and height
  double x = 0, y = 0, width = 0, height = 0;
};

struct Rect {  // pixels
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Channels {
  double red = 0, green = 0, blue = 0;
};

struct ExposureSummary {
  double mean = 0, p01 = 0, p50 = 0, p99 = 0, shadows = 0, highlights = 0;
  std::array<std::uint32_t, 16> histogram16{};
  std::optional<Channels> channels;
  static ExposureSummary from(const frame::Exposure& exposure);
};

struct Focus {
  double laplacian = 0, tenengrad = 0, brenner = 0, variance = 0;
};

struct Meter {
  double mean = 0, p99 = 0;
};

struct Image {
  std::vector<std::uint8_t> bytes;
  std::string mime;  // "image/jpeg" or "image/png"
  std::uint32_t width = 0, height = 0;
};

struct Inspection {
  std::vector<std::string> notes;
  std::optional<ExposureSummary> exposure;
  std::optional<Meter> auto_meter;
  std::optional<Focus> focus;
  std::optional<Image> image;
  Rect region;
  Region normalized;
};

// `image_format`: "auto", "jpeg" or "png"; `max_dimension` 0: no preview.
// `work`: the threads the picture's conversion may use.
Inspection inspect(const types::Frame& frame, camera_profile::CameraKind kind, const std::optional<Region>& region,
                   std::uint32_t max_dimension, std::string_view image_format, const frame::Work& work);

// The operation's arguments; throws the first failing check's message.
void validate(std::uint32_t fresh, std::uint64_t wait_ms, std::uint32_t max_dimension,
              const std::optional<Region>& region);

// The PFNC name, or "0x" and eight hexadecimal digits for an unnamed code.
std::string pixel_format_label(std::uint32_t code);

Rect crop_rect(const types::Frame& frame, Rect rect);
types::Frame crop(const types::Frame& frame, Rect rect);

// Box filter of an 8-bit raster with `channels` interleaved samples.
std::vector<std::uint8_t> box_reduce(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint32_t channels,
                                     std::uint32_t dw, std::uint32_t dh);

bool decodable(std::uint32_t code);

}  // namespace rudivedava::inspect
