/*
 * Decides whether a frame needs a new picture, how large it should be, and which path makes it:
 * the generic conversion, a camera-specific display or the GPU. The overload taking a shared frame
 * picks between GPU and processor and passes processor work to the other overload. Both record
 * their progress in PictureState, whose tag, target and efficient flag tell whether the last
 * picture still fits. The processor path stores these before converting, so calling it again with
 * the same three returns unchanged even if the first attempt failed.
 */
#include "gui/camera_view/refresh.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "error/error.hpp"
#include "frame/convert.hpp"
#include "frame/pixel_format.hpp"

namespace rudivedava::gui::camera_view {

namespace {

constexpr std::uint32_t kEfficientSide = 1280;

// Rounds up into the range 1 to the 32-bit maximum. The negated comparison also sends NaN to 1,
// and the upper test comes before the cast because converting an out-of-range double is undefined.
std::uint32_t ceil_side(double v) {
  const double c = std::ceil(v);
  if (!(c >= 1)) return 1;
  if (c >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(c);
}

// The sum is formed in 64 bits so that it cannot wrap; b must not be zero.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b); }

// Ids start at 1, which leaves StageFrame's default 0 for no image, and the atomic counter keeps
// them distinct across threads.
std::uint64_t next_image_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

float displayed_zoom(const Zoom& zoom, std::uint32_t width, std::uint32_t height) {
  if (!zoom.fit) return zoom.scale;
  if (width == 0 || height == 0) return 1;
  const float rx = zoom.stage.width / static_cast<float>(width);
  const float ry = zoom.stage.height / static_cast<float>(height);
  // A NaN ratio gives way to the other one, and two of them give 1. A 1600 x 1200 picture on an
  // 800 x 600 stage gets 0.5.
  float z = std::isnan(rx) ? ry : std::isnan(ry) ? rx : std::min(rx, ry);
  if (std::isnan(z)) z = 1;
  return std::max(z, 0.01f);
}

Target preview_target(std::uint32_t width, std::uint32_t height, std::uint32_t pixel_format, const Zoom& zoom,
                      bool efficient) {
  // Display pixels per frame pixel, with the window's and the interface's scaling included.
  const double s = static_cast<double>(displayed_zoom(zoom, width, height)) * zoom.window_scale * zoom.interface_scale;
  if (s >= 1 || width == 0 || height == 0) return {width, height, true};
  const std::uint32_t tw = ceil_side(s * width), th = ceil_side(s * height);
  const bool bayer = frame::is_bayer(frame::unpacked_format(pixel_format));
  // The smaller ratio is taken so that neither side falls below what the display needs. For 4000 x
  // 3000 at s = 0.3125 the display needs 1250 x 938, both ratios are 3, and the target is 1334 x
  // 1000. A Bayer frame drops to the even factor 2 and gets 2000 x 1500.
  std::uint32_t f = std::max(std::min(width / tw, height / th), 1u);
  if (bayer) f = std::max(f & ~1u, 1u);  // whole colour cells
  Target t{width, height, false};
  if (f >= 2) {
    if (bayer)
      t = {ceil_div(width / 2, f / 2), ceil_div(height / 2, f / 2), false};
    else
      t = {ceil_div(width, f), ceil_div(height, f), false};
  }
  // Reached below one-to-one only: the native return above comes first and ignores this cap.
  if (efficient) {
    t.width = std::min(t.width, kEfficientSide);
    t.height = std::min(t.height, kEfficientSide);
  }
  return t;
}

namespace {

// Without a display record the kind is not consulted, and the frame takes the generic path.
Display display_of(const CameraDisplay& camera, std::uint32_t pixel_format) {
  return camera.view ? display_for(camera.view, camera.kind, pixel_format) : Display::generic;
}

// Takes over the pixel buffer without copying it and gives the picture a fresh id. The caller
// still has to set frame_width and frame_height.
StageFrame image_of(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, bool grey) {
  StageFrame made;
  made.image.width = width;
  made.image.height = height;
  made.image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba));
  made.image.grey = grey;
  made.image_id = next_image_id();
  return made;
}

}  // namespace

Refreshed refresh(PictureState& state, const types::Frame& frame, std::uint64_t tag, const Zoom& zoom,
                  const frame::Work& work, const CameraDisplay& camera) {
  const bool efficient = work.efficient;
  const Target target = preview_target(frame.width, frame.height, frame.pixel_format, zoom, efficient);
  if (state.frame_tag == tag && state.target == target && state.efficient == efficient) return Refreshed::unchanged;
  state.frame_tag = tag;
  state.frame_id = frame.frame_id;
  state.target = target;
  state.efficient = efficient;
  // The legend is the display's that makes this picture.
  if (camera.view) camera.view->note.reset();
  const Display display = display_of(camera, frame.pixel_format);
  try {
    StageFrame made;
    if (display == Display::generic) {
      std::optional<types::Frame> reduced;
      // A native target skips this step, and the conversion below reads the frame itself.
      if (!target.native) reduced = frame::downscale(frame, target.width, target.height, work);
      frame::Preview preview = frame::preview_rgba(reduced ? *reduced : frame, target.width, target.height, work);
      if (preview.width == 0 || preview.height == 0 ||
          preview.rgba.size() != std::size_t{preview.width} * preview.height * 4)
        throw Error("invalid preview dimensions");
      // Scalar samples become grey, opaque pixels.
      const std::uint32_t samples = frame::unpacked_format(frame.pixel_format);
      // Judged by the original frame's samples after unpacking, so a packed mono format counts as
      // grey too.
      made = image_of(std::move(preview.rgba), preview.width, preview.height,
                      frame::is_scalar8(samples) || frame::is_scalar16(samples));
      made.frame_width = frame.width;
      made.frame_height = frame.height;
    } else {
      auto shown = display == Display::lines
                       ? line_picture(*camera.view, frame, work)
                       : range_picture(*camera.view, frame, camera.kind, display == Display::colours, camera.invalid,
                                       target.width, target.height);
      // Rethrown so that a display's error and a conversion's exception end in the same handler
      // below.
      if (!shown) throw Error(std::move(shown).error());
      made = image_of(std::move(shown->rgba), shown->width, shown->height, display == Display::gray);
      made.frame_width = shown->display_width;
      made.frame_height = shown->display_height;
    }
    // Assigned last: anything thrown before this point leaves the previous picture in place.
    state.stage_frame = std::move(made);
  } catch (const Error& e) {
    state.preview_error = e.what();
    return Refreshed::failed;
  }
  state.last_preview = LastPreview{frame.frame_id, frame.width, frame.height, frame.pixel_format, frame.timestamp_ns};
  state.preview_error.reset();
  return Refreshed::made;
}

Refreshed refresh(PictureState& state, const types::SharedFrame& frame, std::uint64_t tag, const Zoom& zoom,
                  const frame::Work& work, gpu::GpuFrames& gpu, const CameraDisplay& camera) {
  const bool efficient = work.efficient;
  // Read before either path replaces stage_frame, since it tells who drew the previous picture.
  const bool was_gpu = state.stage_frame && state.stage_frame->gpu;
  // The displays of line-scan, depth and thermal cameras are drawn here.
  if (display_of(camera, frame->pixel_format) != Display::generic || !gpu.supports(*frame)) {
    if (was_gpu) {
      // Leaving the path: the slot goes, and the processor makes the picture.
      gpu.forget();
      // The GPU path stored this tag without making any pixels, so it is cleared to have the call
      // below make them.
      state.frame_tag.reset();
    }
    const Refreshed r = refresh(state, *frame, tag, zoom, work, camera);
    // A depth or thermal map keeps its samples for the pointer's reading.
    const Display display = display_of(camera, frame->pixel_format);
    // Attached to a new picture only. After unchanged or failed, stage_frame is still the earlier
    // picture and keeps the samples that belong to it.
    if (r == Refreshed::made && state.stage_frame && camera.measure &&
        (display == Display::colours || display == Display::gray)) {
      state.stage_frame->samples = frame;
      state.stage_frame->measure = camera.measure;
      state.stage_frame->invalid = camera.invalid;
    }
    return r;
  }
  // The shader scales at drawing time: a new zoom needs no new frame.
  if (was_gpu && state.frame_tag == tag) return Refreshed::unchanged;
  state.frame_tag = tag;
  state.frame_id = frame->frame_id;
  // Zoom plays no part in this path. The empty target also matches no computed one, so a later
  // processor refresh cannot mistake this state for its own.
  state.target.reset();
  state.efficient = efficient;
  if (camera.view) camera.view->note.reset();
  gpu.push(gpu::kMainKey, frame);
  StageFrame made;
  made.image_id = next_image_id();
  made.frame_width = frame->width;
  made.frame_height = frame->height;
  // Marks the picture as GPU-drawn, which was_gpu reads on the next call; the image itself stays
  // empty.
  made.gpu = gpu;
  state.stage_frame = std::move(made);
  state.last_preview = LastPreview{frame->frame_id, frame->width, frame->height, frame->pixel_format, frame->timestamp_ns};
  state.preview_error.reset();
  return Refreshed::made;
}

}  // namespace rudivedava::gui::camera_view
