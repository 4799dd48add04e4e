#pragma once
// The stage picture: the selected camera's newest frame made into an image
// no larger than the display needs. Below one display pixel per frame pixel
// the frame is reduced by a whole factor (whole colour cells for Bayer
// frames), and in Efficient mode to at most 1280 pixels a side. The image
// wraps the conversion's own buffer: nothing points into the session's
// frame once the picture is made, so the ring may reuse its slot.

#include <cstdint>
#include <optional>
#include <string>

#include "camera_profile/profile.hpp"
#include "frame/work.hpp"
#include "gui/camera_view/camera_display.hpp"
#include "gui/camera_view/measure.hpp"
#include "gui/gpu/gpu.hpp"
#include "gui/platform/geometry.hpp"
#include "gui/platform/image.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::camera_view {

// The zoom choice and what it is displayed on.
struct Zoom {
  bool fit = true;
  float scale = 1;           // while not fitting: image pixels per logical pixel
  Size stage{800, 600};      // the stage area, logical pixels
  float window_scale = 1;    // display pixels per logical pixel
  float interface_scale = 1; // 1.0, 1.15 or 1.3
};

// The displayed zoom for a picture of `width` x `height`: the fit scale
// while fitting (at least 0.01; 1 for a picture without area), else the
// chosen scale.
float displayed_zoom(const Zoom& zoom, std::uint32_t width, std::uint32_t height);

struct Target {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool native = false;  // the frame's own size: one frame pixel or more per display pixel
  friend bool operator==(const Target&, const Target&) = default;
};

// The largest picture wanted of a `width` x `height` frame of `pixel_format`.
Target preview_target(std::uint32_t width, std::uint32_t height, std::uint32_t pixel_format, const Zoom& zoom,
                      bool efficient);

// The stage's picture and what it was made from.
struct StageFrame {
  Image image;                         // empty while the GPU draws the picture
  std::uint64_t image_id = 0;          // new for every image made or frame handed over
  std::uint32_t frame_width = 0;       // the frame's own size (the display size)
  std::uint32_t frame_height = 0;
  // The window's handle the frame went to under the main key, unconverted.
  std::optional<gpu::GpuFrames> gpu;
  // A depth or thermal map: its samples, what they measure and the value
  // that marks a missing one, read out under the pointer.
  types::SharedFrame samples;
  std::optional<Measure> measure;
  std::optional<float> invalid;
};

struct LastPreview {
  std::uint64_t frame_id = 0;
  std::uint32_t width = 0, height = 0, pixel_format = 0;
  std::uint64_t timestamp_ns = 0;
};

// What a window keeps of its picture between refreshes.
struct PictureState {
  std::optional<std::uint64_t> frame_id;  // the frame last prepared
  std::optional<std::uint64_t> frame_tag;
  std::optional<Target> target;           // and the target it was prepared for
  std::optional<bool> efficient;
  std::optional<StageFrame> stage_frame;  // absent until the first picture
  std::optional<LastPreview> last_preview;
  std::optional<std::string> preview_error;
};

enum class Refreshed : std::uint8_t {
  unchanged,  // the same frame for the same target: nothing converted
  made,       // a new picture
  failed,     // preview_error holds why; the previous picture stays
};

// The camera a frame comes from, for the displays of line-scan, depth and
// thermal cameras: its kind, its display record (none: every frame is
// shown as sensor pixels) and its invalid-data value.
struct CameraDisplay {
  camera_profile::CameraKind kind = camera_profile::CameraKind::unknown;
  CameraView* view = nullptr;
  std::optional<float> invalid;
  std::optional<Measure> measure;  // what the camera's samples measure
};

// Makes the picture of `frame` (the session's newest frame of the selected
// camera, `tag` changing with it) for the zoom, unless it was made already.
// `work`: the threads the conversion may use, and whether it is efficient.
Refreshed refresh(PictureState& state, const types::Frame& frame, std::uint64_t tag, const Zoom& zoom,
                  const frame::Work& work, const CameraDisplay& camera = {});
// The same where the window can draw frames on the GPU: a frame that takes
// that path is handed to `gpu` as the session shared it, with no per-pixel
// work here; any other goes through the processor as above.
Refreshed refresh(PictureState& state, const types::SharedFrame& frame, std::uint64_t tag, const Zoom& zoom,
                  const frame::Work& work, gpu::GpuFrames& gpu, const CameraDisplay& camera = {});

}  // namespace rudivedava::gui::camera_view
