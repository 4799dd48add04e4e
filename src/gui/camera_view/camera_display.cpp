/*
 * Picks a display from the camera kind and turns received frames into pictures with a matching
 * note and chip. Line-scan blocks are cut to their newest rows, previewed and appended to a ring
 * held in the CameraView, which is then unrolled with the newest row at the bottom. Depth and
 * thermal frames can go through scalar_preview, whose range is stored in the view. The chip reads
 * that note and range, so it names the camera's own display only after a picture has been made.
 */
#include "gui/camera_view/camera_display.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "frame/convert.hpp"
#include "frame/pixel_format.hpp"
#include "gui/camera_view/scalar.hpp"

namespace rudivedava::gui::camera_view {

namespace {

namespace pf = frame::pfnc;
using camera_profile::CameraKind;

constexpr std::size_t kRowBytesPerPixel = 4;

// Lists unpacked codes only. A packed code passed in directly counts as not scalar, so
// newest_lines unpacks the code before asking.
bool scalar_format(std::uint32_t code) {
  switch (code) {
    case pf::Mono8:
    case pf::Mono10:
    case pf::Mono12:
    case pf::Mono14:
    case pf::Mono16:
    case pf::Coord3D_C8:
    case pf::Coord3D_C16:
    case pf::Coord3D_C32f:
    case pf::Confidence8:
    case pf::Confidence16: return true;
    default: return false;
  }
}

// The formats whose newest rows can be cut out of a tall block.
bool line_format(std::uint32_t unpacked) {
  return (scalar_format(unpacked) && unpacked != pf::Coord3D_C32f) || unpacked == pf::RGB8 || unpacked == pf::BGR8 ||
         frame::is_bayer(unpacked);
}

// The newest kRingRows lines of a taller block (an even number of rows cut
// from a Bayer block, so its colour phase stays), or none when the whole
// block is used.
Result<std::optional<types::Frame>, std::string> newest_lines(const types::Frame& frame) {
  if (frame.height <= kRingRows) return std::optional<types::Frame>{};
  if (!line_format(frame::unpacked_format(frame.pixel_format)))
    return unexpected(std::string("unsupported line preview pixel format; capture with --format raw to preserve bytes"));
  // Widened to 64 bits before multiplying, since the product of two 32-bit sizes can overflow 32
  // bits.
  const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
  if (pixels == 0 || pixels > frame::kMaxPixels) return unexpected(std::string("image dimensions exceed conversion limit"));
  // Packed formats are cut in their packed form.
  const std::uint64_t bits = (frame.pixel_format >> 16) & 0xFF;
  // Bits 16 to 23 of a PFNC code give the bits per pixel, and the row is rounded up to whole
  // bytes: 640 pixels at 12 bits take 960 bytes.
  const std::uint64_t row = (std::uint64_t{frame.width} * bits + 7) / 8;
  if (frame.data.size() < row * frame.height) return unexpected(std::string("truncated line frame"));
  std::uint32_t keep = kRingRows;
  // With an even kRingRows, an odd height would lose an odd number of rows and swap the Bayer row
  // order; keeping one row fewer makes the cut even.
  if (frame::is_bayer(frame::unpacked_format(frame.pixel_format)) && frame.height % 2 == 1) keep = kRingRows - 1;
  types::Frame block;
  block.frame_id = frame.frame_id;
  block.timestamp_ns = frame.timestamp_ns;
  block.width = frame.width;
  block.height = keep;
  block.pixel_format = frame.pixel_format;
  const auto* from = frame.data.data() + row * (frame.height - keep);
  block.data.assign(from, from + row * keep);
  return std::optional<types::Frame>(std::move(block));
}

// Stays at the largest id instead of wrapping to 0.
std::uint64_t next_id(std::uint64_t id) {
  return id == std::numeric_limits<std::uint64_t>::max() ? id : id + 1;
}

std::string one_decimal(float v) { return fmt::format("{:.1f}", v); }

}  // namespace

// Everything the previous display left is dropped. The zero line width makes line_picture start a
// new ring, and without a note display_chip reports sensor pixels until another picture is made.
void CameraView::toggle_sensor_pixels() {
  sensor_pixels = !sensor_pixels;
  lines.clear();
  line_width = 0;
  line_geometry.reset();
  line_head = line_count = 0;
  last_line_frame.reset();
  note.reset();
  range.reset();
}

// Forgetting the last frame matters as much as clearing the pixels: the first block of a new ring
// then gets no gap row before it.
void reset_lines(CameraView& view, std::uint32_t width) {
  view.line_width = width;
  view.lines.assign(std::size_t{width} * kRingRows * kRowBytesPerPixel, 0);
  view.line_head = 0;
  view.line_count = 0;
  view.last_line_frame.reset();
}

// line_head is the row written next, so a full ring overwrites its oldest row. An empty span
// writes a row of zeros, which is how a gap is drawn. Nothing happens while the ring does not
// match line_width.
void append_line(CameraView& view, std::span<const std::uint8_t> row) {
  const std::size_t bytes = std::size_t{view.line_width} * kRowBytesPerPixel;
  if (view.lines.size() != bytes * kRingRows || bytes == 0) return;
  std::uint8_t* at = view.lines.data() + std::size_t{view.line_head} * bytes;
  if (row.empty())
    std::memset(at, 0, bytes);
  else
    std::memcpy(at, row.data(), std::min(bytes, row.size()));
  view.line_head = (view.line_head + 1) % kRingRows;
  view.line_count = std::min(view.line_count + 1, kRingRows);
}

// Unrolls the ring oldest to newest, aligned to the bottom, with zero rows above while it is not
// yet full. In a ring of 8 rows with head 2 and count 5, the oldest row is (2 + 8 - 5) % 8 = 5;
// rows 5 to 7 are copied first, then rows 0 and 1.
std::vector<std::uint8_t> compose_lines(const CameraView& view) {
  const std::size_t bytes = std::size_t{view.line_width} * kRowBytesPerPixel;
  std::vector<std::uint8_t> out(bytes * kRingRows, 0);
  if (view.line_count == 0 || view.lines.size() != out.size()) return out;
  // The oldest stored row sits line_count rows behind the head.
  const std::uint32_t oldest = (view.line_head + kRingRows - view.line_count) % kRingRows;
  std::uint8_t* to = out.data() + bytes * (kRingRows - view.line_count);
  // At most two stretches: from the oldest row to the ring's end, then from its start.
  const std::uint32_t first = std::min(view.line_count, kRingRows - oldest);
  std::memcpy(to, view.lines.data() + bytes * oldest, bytes * first);
  std::memcpy(to + bytes * first, view.lines.data(), bytes * (view.line_count - first));
  return out;
}

// Sensor pixels take precedence over the camera kind, and a null view counts as not showing them.
// In that mode 32-bit float coordinates are gray for every kind, while other scalar formats are
// gray only for depth and thermal cameras.
Display display_for(const CameraView* view, CameraKind kind, std::uint32_t pixel_format) {
  const bool mapped = (kind == CameraKind::depth || kind == CameraKind::thermal) && scalar_format(pixel_format);
  if (view && view->sensor_pixels)
    return pixel_format == pf::Coord3D_C32f || mapped ? Display::gray : Display::generic;
  if (kind == CameraKind::line_scan) return Display::lines;
  if ((kind == CameraKind::depth || kind == CameraKind::thermal) && scalar_format(pixel_format)) return Display::colours;
  return Display::generic;
}

// The cut, the conversion and the size check come before any change to the view, so a frame that
// fails leaves the ring and note as they were. Exceptions from the conversion are returned as
// error text.
Result<Made, std::string> line_picture(CameraView& view, const types::Frame& frame, const frame::Work& work) {
  auto cut = newest_lines(frame);
  if (!cut) return unexpected(std::move(cut).error());
  const types::Frame& block = *cut ? **cut : frame;
  frame::Preview preview;
  try {
    preview = frame::preview_rgba(block, 2048, kRingRows, work);
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
  if (preview.width == 0 || preview.height == 0 ||
      preview.rgba.size() != std::size_t{preview.width} * preview.height * kRowBytesPerPixel)
    return unexpected(std::string("invalid line preview dimensions"));
  // Taken from the received frame, not the cut block, so a change in block height starts a new
  // ring even when both heights are cut to the same size.
  const LineGeometry geometry{frame.width, frame.height, frame.pixel_format};
  const LineFrame mark{frame.frame_id, frame.timestamp_ns};
  // Another geometry or a counter that went back: a new stream, a new ring.
  if (view.line_geometry != geometry || view.line_width != preview.width ||
      view.lines.size() != std::size_t{preview.width} * kRingRows * kRowBytesPerPixel ||
      (view.last_line_frame &&
       (mark.frame_id < view.last_line_frame->frame_id || mark.timestamp_ns < view.last_line_frame->timestamp_ns)))
    reset_lines(view, preview.width);
  view.line_geometry = geometry;
  // A frame shown again adds nothing.
  if (view.last_line_frame != mark) {
    // One zero row marks a gap of any length: after frame 7, frame 10 adds a single empty row
    // before its own lines. This has to follow the reset above, which clears the last frame.
    if (view.last_line_frame && mark.frame_id != next_id(view.last_line_frame->frame_id)) append_line(view, {});
    const std::size_t bytes = std::size_t{preview.width} * kRowBytesPerPixel;
    const std::uint32_t rows = std::min(preview.height, kRingRows);
    for (std::uint32_t r = preview.height - rows; r < preview.height; ++r)
      append_line(view, std::span<const std::uint8_t>(preview.rgba.data() + bytes * r, bytes));
  }
  view.last_line_frame = mark;
  view.note = "Recent received lines · gaps mark skipped blocks · display only";
  return Made{compose_lines(view), view.line_width, kRingRows, view.line_width, kRingRows};
}

// On failure the earlier range and note stay in the view. The 0 passed for a missing invalid value
// is only a filler, as the flag before it says whether one was given. The result carries the
// picture's size and also the frame's own size, since the two may differ.
Result<Made, std::string> range_picture(CameraView& view, const types::Frame& frame, CameraKind kind, bool coloured,
                                        std::optional<float> invalid, std::uint32_t target_width,
                                        std::uint32_t target_height) {
  const bool depth = kind == CameraKind::depth;
  auto scalar = scalar_preview(frame, depth ? 1 : 0, coloured, invalid.has_value(), target_width,
                               invalid.value_or(0), target_height);
  if (!scalar) return unexpected(std::move(scalar).error());
  view.range = std::pair(scalar->low, scalar->high);
  if (coloured)
    view.note = fmt::format("Auto color range: raw {}–{} · {} · save raw for measurements", one_decimal(scalar->low),
                            one_decimal(scalar->high), depth ? "low → high" : "cool → warm");
  else
    view.note = fmt::format("Auto grayscale range: raw {}–{}", one_decimal(scalar->low), one_decimal(scalar->high));
  return Made{std::move(scalar->pixels), scalar->width, scalar->height, frame.width, frame.height};
}

// Camera kinds without a display of their own get no chip.
std::optional<DisplayChip> display_chip(CameraKind kind, const CameraView* view, const std::optional<Measure>& measure) {
  const char* own = kind == CameraKind::line_scan ? "Recent lines"
                    : kind == CameraKind::depth   ? "Scalar colors"
                    : kind == CameraKind::thermal ? "Heatmap"
                                                  : nullptr;
  if (!own) return std::nullopt;
  // Sensor pixels shown, or the camera's display has made nothing yet.
  if (!view || view->sensor_pixels || !view->note) return DisplayChip{"Sensor pixels", false, std::nullopt};
  DisplayChip chip{own, true, std::nullopt};
  if (kind == CameraKind::depth) chip.ends = {"low", "high"};
  if (kind == CameraKind::thermal) chip.ends = {"cool", "warm"};
  // Measured ends replace the words only for a range with some width; when low equals high, the
  // words stay.
  if (chip.ends && measure && view->range && view->range->first < view->range->second)
    chip.ends = {measured_text(view->range->first, *measure), measured_text(view->range->second, *measure)};
  return chip;
}

}  // namespace rudivedava::gui::camera_view
