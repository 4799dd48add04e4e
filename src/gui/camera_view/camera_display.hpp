#pragma once
// The pictures of line-scan, depth and thermal cameras, made for viewing
// only: a line-scan camera's newest lines scroll up a ring of 512 rows (a
// transparent row where blocks were skipped), a depth or thermal map is
// stretched over its own range through a colour ramp, and a floating-point
// depth map shown as sensor pixels over a gray range. Each camera keeps its
// record of these between refreshes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camera_profile/profile.hpp"
#include "gui/camera_view/measure.hpp"
#include "error/error.hpp"
#include "frame/work.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::camera_view {

// The rows of the line ring.
inline constexpr std::uint32_t kRingRows = 512;

// The frames the ring was filled from.
struct LineGeometry {
  std::uint32_t width = 0, height = 0, pixel_format = 0;
  friend bool operator==(const LineGeometry&, const LineGeometry&) = default;
};
struct LineFrame {
  std::uint64_t frame_id = 0, timestamp_ns = 0;
  friend bool operator==(const LineFrame&, const LineFrame&) = default;
};

// One camera's display record.
struct CameraView {
  bool sensor_pixels = false;  // the sensor's own pixels instead of the camera's display
  // The legend of the picture the camera's display made last; none after
  // a generic picture.
  std::optional<std::string> note;
  std::vector<std::uint8_t> lines;  // kRingRows rows of RGBA pixels
  std::uint32_t line_width = 0;     // pixels a row
  std::optional<LineGeometry> line_geometry;
  std::uint32_t line_head = 0;   // the row the next line goes to
  std::uint32_t line_count = 0;  // rows filled
  std::optional<LineFrame> last_line_frame;
  // The raw range the last colour or gray picture was stretched over.
  std::optional<std::pair<float, float>> range;

  // Sensor pixels, or back to the camera's display: the ring starts empty.
  void toggle_sensor_pixels();
};

// The ring emptied for rows `width` pixels wide.
void reset_lines(CameraView& view, std::uint32_t width);
// Writes one row of `line_width` RGBA pixels at the head; an empty row is
// a transparent one.
void append_line(CameraView& view, std::span<const std::uint8_t> row);
// The ring as a line_width x kRingRows picture: the rows not yet filled
// transparent at the top, then the stored rows oldest first, the newest at
// the bottom.
std::vector<std::uint8_t> compose_lines(const CameraView& view);

// How a frame is shown.
enum class Display : std::uint8_t { generic, lines, colours, gray };
// The display for a frame of `pixel_format` from a camera of `kind`
// (`view`: its record, none yet for a camera not shown before). A depth or
// thermal camera's sensor pixels are stretched over their range in gray:
// millimetres or hundredths of a kelvin shown as they are would be black.
Display display_for(const CameraView* view, camera_profile::CameraKind kind, std::uint32_t pixel_format);

// A picture one of these displays made, and the size it is shown at.
struct Made {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
  std::uint32_t display_width = 0, display_height = 0;
};

// A line-scan block taken into the ring, and the ring composed. Fails with
// "unsupported line preview pixel format; …", "image dimensions exceed
// conversion limit", "truncated line frame", "invalid line preview
// dimensions" or a conversion's error; the ring is then left as it was.
Result<Made, std::string> line_picture(CameraView& view, const types::Frame& frame, const frame::Work& work);
// A single-channel frame stretched over its range: through the ramp of
// the camera's kind (depth: low to high, thermal: cool to warm) when
// `coloured`, else gray; `invalid` is the camera's invalid-data value.
Result<Made, std::string> range_picture(CameraView& view, const types::Frame& frame, camera_profile::CameraKind kind,
                                        bool coloured, std::optional<float> invalid, std::uint32_t target_width,
                                        std::uint32_t target_height);

// The display chip of a line, depth or thermal camera (none for other
// kinds): what it reads, whether it is selected, and the colour ramp's two
// ends when the display has them.
struct DisplayChip {
  std::string text;
  bool selected = false;
  std::optional<std::pair<std::string, std::string>> ends;
  friend bool operator==(const DisplayChip&, const DisplayChip&) = default;
};
// With the camera's measure the ends read as the range's values in its
// unit ("812 mm", "1,930 mm") instead of the ramp's words.
std::optional<DisplayChip> display_chip(camera_profile::CameraKind kind, const CameraView* view,
                                        const std::optional<Measure>& measure = std::nullopt);
// The chip's tooltip.
inline constexpr std::string_view kDisplayChipTip =
    "Switch between the camera-specific display and sensor pixels. Captures keep their original geometry.";

}  // namespace rudivedava::gui::camera_view
