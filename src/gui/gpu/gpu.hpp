#pragma once
// The GPU frame preview seen from the workbench: camera frames handed over
// unconverted to the window's renderer, which uploads their bytes into an
// integer texture and decodes them in a shader. This module holds what both
// sides agree on and needs no graphics library: which frames can take the
// path, how each pixel format is laid into a texture, the uniform block, the
// shared hand-over state and the renderer's slot map.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "error/error.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::gpu {

// r32uint holds a frame's bytes four to a texel, first byte lowest, in
// rows of the frame's own.
enum class TextureFormat : std::uint8_t { r8uint, r16uint, rgba8uint, r32uint };

// How frames of one pixel format are uploaded and decoded.
struct DecodePlan {
  TextureFormat format = TextureFormat::r8uint;
  std::uint32_t bytes_per_texel = 1;
  std::uint32_t pixel_format = 0;
  // 0 mono, 1 RGB, 2 BGR, 3 Bayer, 4 RGBa, 5 BGRa, 6 Y0 Cb Y1 Cr, 7 Cb Y0 Cr Y1.
  std::int32_t kind = 0;
  std::int32_t shift = 0;  // brings a sample to 8 bits
  // Colour (0 red, 1 green, 2 blue) of the 2x2 cell: even row even column,
  // even row odd column, odd row even column, odd row odd column.
  std::array<std::int32_t, 4> cfa{0, 0, 0, 0};
  std::int32_t packing = 0;  // 0 none, 1 least significant bits first, 2 GigE Vision
  // The bytes go four to a texel into rows of a chosen width, whatever the
  // frame's own row length (packed samples, three-byte pixels, 4:2:2 pairs).
  bool folded = false;
  friend bool operator==(const DecodePlan&, const DecodePlan&) = default;
};

// The plan for a PFNC code; none for a format the shader cannot decode.
std::optional<DecodePlan> frame_layout(std::uint32_t pixel_format);

// Why a frame cannot be uploaded; each has its one reason text.
enum class UploadError : std::uint8_t { no_pixels, unsupported_pixel_format, too_large, truncated, missing_slot };
std::string_view reason(UploadError error);
// "rudivedava: GPU preview upload failed: {reason}"
std::string failure_line(UploadError error);

// Where one frame's bytes go in its texture.
struct Upload {
  // The format's plan, with the layout this frame takes: a frame whose
  // rows are whole 32-bit words that fit a texture row, and which is
  // folded or 8-bit Bayer by its plan, goes one texture row of words per
  // frame row (r32uint, not folded), so that a pixel's bytes are a texel
  // or two of its own row and a Bayer pixel's neighbours one gather away.
  DecodePlan plan;
  std::uint32_t texture_width = 0, texture_height = 0;
  std::uint64_t byte_count = 0;   // the frame bytes the texture takes
  std::uint32_t texture_row = 0;  // bytes in one texture row
  std::uint32_t full_rows = 0;    // rows written straight from the frame
  std::uint32_t remainder = 0;    // bytes of the last, zero-padded row
  std::uint32_t frame_row = 0;    // bytes in one row of the frame
  friend bool operator==(const Upload&, const Upload&) = default;
};

// The texture for a `width` x `height` frame of `pixel_format` holding
// `size` bytes, with `limit` the largest texture side.
Result<Upload, UploadError> upload_for(std::uint32_t pixel_format, std::uint32_t width, std::uint32_t height,
                                       std::size_t size, std::uint32_t limit);

// ---- Process-wide facts written by the pipeline -----------------------------

// Set once a window's pipeline was made: the largest texture side (none
// before, which means no GPU path).
void record_pipeline(std::uint32_t max_texture_side);
std::optional<std::uint32_t> max_texture_side();
bool pipeline_created();
// Tests start over.
void reset_facts_for_tests();

// RUDIVEDAVA_GPU_PREVIEW: "0" turns the path off, "1" forces it on even on a
// software renderer; otherwise it is on only where the renderer is hardware.
enum class Choice : std::uint8_t { automatic, on, off };
Choice choice_from(const char* variable_value);
Choice choice_from_environment();
// Whether a window uses the path on the renderer named `renderer`.
// Software renderers draw the processor's picture faster than the shader.
bool wanted(Choice choice, std::string_view renderer);

// ---- The hand-over between the window and the renderer ----------------------

// The stage's main picture.
inline const std::string kMainKey{"\0main", 5};

struct Shared {
  std::mutex lock;
  std::map<std::string, types::SharedFrame, std::less<>> frames;  // newest not yet uploaded
  std::set<std::string, std::less<>> released;                    // slots to drop at the next prepare
  // Set by the renderer when its context is gone: the window's pictures go
  // back to the processor.
  std::atomic<bool> lost{false};
};

// The window's handle: copies share the state.
class GpuFrames {
 public:
  GpuFrames() : shared_(std::make_shared<Shared>()) {}
  // The identity of the shared state in the renderer's maps.
  std::uintptr_t identity() const { return reinterpret_cast<std::uintptr_t>(shared_.get()); }
  const std::shared_ptr<Shared>& shared() const { return shared_; }
  bool disabled() const { return disabled_; }
  void set_disabled(bool off) { disabled_ = off; }

  // Whether `frame` can take the path: a pipeline exists and has not lost
  // its context, this window uses it, and the frame uploads without error.
  bool supports(const types::Frame& frame) const;
  // The newest frame for `key`, replacing one not yet taken.
  void push(const std::string& key, types::SharedFrame frame);
  // Drops `key`'s frame; its slot goes at the next prepare.
  void release(std::string_view key);
  // The stage's picture leaves the path.
  void forget() { release(kMainKey); }

 private:
  std::shared_ptr<Shared> shared_;
  bool disabled_ = false;
};

// What a prepare takes out of the shared state, under its lock.
struct Taken {
  types::SharedFrame frame;          // `key`'s new frame, if any
  std::set<std::string, std::less<>> released;
};
Taken take(Shared& shared, std::string_view key);

// One drawn picture: the frame rectangle on screen in logical pixels, which
// may reach past the clip when zoomed.
struct ImageRect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ImageRect&, const ImageRect&) = default;
};
struct Primitive {
  GpuFrames gpu;
  std::string key;
  ImageRect image;
  // Changes with every frame handed over, so the window repaints the
  // picture when its frame is new.
  std::uint64_t generation = 0;
};

// ---- Uniforms -----------------------------------------------------------

// The shader's uniform block, std140 and 64 bytes.
struct Uniforms {
  float rect[4];         // image corners in clip space: left, top, right, bottom
  std::int32_t size[2];  // frame width, height
  std::int32_t kind;
  std::int32_t shift;
  std::int32_t cfa[4];
  std::int32_t flags[4];  // sRGB target, folded row texels, frame row bytes, packing
};
static_assert(sizeof(Uniforms) == 64);

// `bounds` is the clip rectangle the draw's viewport spans.
Uniforms uniforms_for(const Upload& upload, std::uint32_t width, std::uint32_t height, const ImageRect& image,
                      const ImageRect& bounds, bool srgb_target);

// Bayer pictures shown at no less than half their resolution are
// demosaiced once per frame into a texture; everything else per fragment.
// (A picture drawn one to one is decoded as it is drawn: the pass would
// decode the same pixels and add a draw.)
bool use_decode_pass(std::int32_t kind, const ImageRect& image, float scale, std::uint32_t width, std::uint32_t height);

// Whether each frame pixel covers exactly one device pixel: the picture is
// the frame's size in device pixels, and it and its clip `bounds` lie on
// whole device pixels. The filter's weights are then zero and a picture is
// drawn by reading one pixel per fragment.
bool one_to_one(const ImageRect& image, const ImageRect& bounds, float scale, std::uint32_t width,
                std::uint32_t height);

// ---- Slots ----------------------------------------------------------------

// The GPU objects of one picture (names of the graphics library's objects;
// 0 for none) and what they were made for.
struct Slot {
  std::uint32_t sensor_texture = 0;
  std::uint32_t uniform_buffer = 0;
  std::uint32_t decoded_texture = 0;
  std::uint32_t decoded_target = 0;  // the framebuffer that renders into it
  std::uint32_t width = 0, height = 0;  // the frame's
  std::uint32_t texture_width = 0, texture_height = 0;
  TextureFormat format = TextureFormat::r8uint;
  Upload upload;
  bool dirty = true;
  bool decode_pass = false;
  bool one_to_one = false;
};

using SlotKey = std::pair<std::uintptr_t, std::string>;
using SlotMap = std::map<SlotKey, Slot>;
// Both match only the same owner with a byte-equal key.
Slot* slot_get(SlotMap& slots, std::uintptr_t owner, std::string_view key);
std::optional<Slot> slot_remove(SlotMap& slots, std::uintptr_t owner, std::string_view key);

}  // namespace rudivedava::gui::gpu
