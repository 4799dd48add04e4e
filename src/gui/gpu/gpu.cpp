/*
 * Turns a camera frame's pixel format and size into a texture layout, and holds the state that
 * passes frames from the window to the renderer. frame_layout picks the decode plan from the
 * format code, upload_for fits that plan to one frame and the device's texture limit, and
 * uniforms_for packs the result for the shader. Frames wait in Shared under its lock: push and
 * release fill it, take empties it for a prepare. Until record_pipeline has stored a texture
 * limit, supports refuses every frame.
 */
#include "gui/gpu/gpu.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "doctor/gpu.hpp"
#include "frame/pixel_format.hpp"

namespace rudivedava::gui::gpu {

namespace {

using namespace frame::pfnc;

// The largest signed 32-bit value, the integer type the uniform block uses. Only the folded layout
// is checked against it.
constexpr std::uint64_t kMaxFoldedBytes = 2'147'483'647;

std::array<std::int32_t, 4> cell(std::uint32_t code) {
  const auto p = frame::bayer_pattern(code);
  return {p[0], p[1], p[2], p[3]};
}

DecodePlan single(TextureFormat format, std::uint32_t code, std::int32_t kind, std::int32_t shift) {
  DecodePlan p;
  p.format = format;
  p.bytes_per_texel = format == TextureFormat::r8uint ? 1 : 2;
  p.pixel_format = code;
  p.kind = kind;
  p.shift = shift;
  if (kind == 3) p.cfa = cell(code);
  return p;
}

// Leaves shift, packing and cfa at zero, so a format that needs them sets them on the returned
// plan, as frame_layout does for packed samples.
DecodePlan words(std::uint32_t code, std::int32_t kind, bool folded) {
  DecodePlan p;
  p.format = TextureFormat::rgba8uint;
  p.bytes_per_texel = 4;
  p.pixel_format = code;
  p.kind = kind;
  p.folded = folded;
  return p;
}

// Bayer samples in a 16-bit container: the significant bits by the code.
std::optional<std::int32_t> bayer16_shift(std::uint32_t code) {
  // The shift leaves the top 8 significant bits: a full 10-bit sample gives 1023 >> 2 = 255, a
  // full 12-bit one 4095 >> 4 = 255.
  if (code >= BayerGR10 && code <= BayerBG10) return 2;
  if (code >= BayerGR12 && code <= BayerBG12) return 4;
  if (code >= BayerGR16 && code <= BayerBG16) return 8;
  return std::nullopt;
}

// Rounds up: 10 bytes in 4-byte texels take 3. `b` must not be 0, and a + b - 1 must fit 64 bits.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

std::atomic<std::uint32_t> g_max_side{0};  // 0: no pipeline yet

}  // namespace

std::optional<DecodePlan> frame_layout(std::uint32_t code) {
  switch (code) {
    case Mono8: case Coord3D_C8: case Confidence8: return single(TextureFormat::r8uint, code, 0, 0);
    case BayerGR8: case BayerRG8: case BayerGB8: case BayerBG8: return single(TextureFormat::r8uint, code, 3, 0);
    case Mono10: case Mono12: case Mono14: case Mono16: case Coord3D_C16: case Confidence16:
      return single(TextureFormat::r16uint, code, 0, static_cast<std::int32_t>(frame::scalar16_shift(code)));
    case RGB8: return words(code, 1, true);
    case BGR8: return words(code, 2, true);
    case RGBa8: return words(code, 4, false);
    case BGRa8: return words(code, 5, false);
    case YUV422_8: case YCbCr422_8: return words(code, 6, true);
    case YUV422_8_UYVY: case YCbCr422_8_CbYCrY: return words(code, 7, true);
    default: break;
  }
  if (auto shift = bayer16_shift(code)) return single(TextureFormat::r16uint, code, 3, *shift);
  if (auto packed = frame::packing(code)) {
    const bool bayer = frame::is_bayer(packed->unpacked);
    DecodePlan p = words(code, bayer ? 3 : 0, true);
    p.shift = static_cast<std::int32_t>(packed->significant_bits) - 8;
    p.packing = packed->legacy_packed ? 2 : 1;
    // The colour cell is looked up by the unpacked code, the same one is_bayer was asked about,
    // not by the packed code the frame carries.
    if (bayer) p.cfa = cell(packed->unpacked);
    return p;
  }
  return std::nullopt;
}

std::string_view reason(UploadError error) {
  switch (error) {
    case UploadError::no_pixels: return "frame has no pixels";
    case UploadError::unsupported_pixel_format: return "unsupported pixel format";
    case UploadError::too_large: return "frame too large for a texture";
    case UploadError::truncated: return "truncated frame";
    case UploadError::missing_slot: return "missing slot";
  }
  return "unknown";
}

std::string failure_line(UploadError error) {
  return std::string("rudivedava: GPU preview upload failed: ").append(reason(error));
}

// Tries the layouts in order: rows of 32-bit words, one texel per pixel, then folded. The size
// check comes last because the byte count depends on the layout taken.
Result<Upload, UploadError> upload_for(std::uint32_t pixel_format, std::uint32_t width, std::uint32_t height,
                                       std::size_t size, std::uint32_t limit) {
  const auto plan = frame_layout(pixel_format);
  if (!plan) return unexpected(UploadError::unsupported_pixel_format);
  // A frame without area would divide by zero in the shader and make an
  // empty texture.
  if (width == 0 || height == 0) return unexpected(UploadError::no_pixels);
  Upload u;
  u.plan = *plan;
  // Widened to 64 bits before multiplying, then rounded up to whole bytes: 5 pixels of 12 bits are
  // 60 bits, so 8 bytes.
  const std::uint64_t row = ceil_div(std::uint64_t{width} * frame::bits_per_pixel(pixel_format), 8);
  const bool bayer8 = plan->kind == 3 && plan->format == TextureFormat::r8uint;
  // RGB8 at width 1920 has rows of 5760 bytes, so 1440 texels, and fits here under a limit of
  // 4096. At width 1922 a row is 5766 bytes, not a multiple of 4, and the frame is folded instead.
  if ((plan->folded || bayer8) && row % 4 == 0 && row / 4 <= limit && height <= limit) {
    u.plan.format = TextureFormat::r32uint;
    u.plan.bytes_per_texel = 4;
    u.plan.folded = false;
    u.byte_count = std::uint64_t{height} * row;
    u.texture_width = static_cast<std::uint32_t>(row / 4);
    u.texture_height = height;
    u.texture_row = static_cast<std::uint32_t>(row);
    u.frame_row = u.texture_row;
  } else if (!plan->folded) {
    if (width > limit || height > limit) return unexpected(UploadError::too_large);
    u.byte_count = std::uint64_t{width} * height * plan->bytes_per_texel;
    u.texture_width = width;
    u.texture_height = height;
    u.texture_row = width * plan->bytes_per_texel;
    u.frame_row = u.texture_row;
  } else {
    u.byte_count = std::uint64_t{height} * row;
    if (u.byte_count > kMaxFoldedBytes) return unexpected(UploadError::too_large);
    const std::uint64_t texels = ceil_div(u.byte_count, 4);
    // Raising a limit of 0 to 1 keeps `columns` above zero for the division below; the check after
    // it then refuses the frame.
    const std::uint64_t columns = std::min<std::uint64_t>(texels, std::max<std::uint32_t>(limit, 1));
    const std::uint64_t rows = ceil_div(texels, columns);
    if (columns > limit || rows > limit) return unexpected(UploadError::too_large);
    u.texture_width = static_cast<std::uint32_t>(columns);
    u.texture_height = static_cast<std::uint32_t>(rows);
    u.texture_row = u.texture_width * 4;
    // The folded texture row no longer matches a frame row, so the frame's own row length is kept
    // apart for finding where a pixel's row begins.
    u.frame_row = static_cast<std::uint32_t>(row);
  }
  // A buffer longer than needed is accepted, and the bytes past byte_count are ignored.
  if (size < u.byte_count) return unexpected(UploadError::truncated);
  // Only a folded frame can leave a remainder. RGB8 at 1922x1080 is 6,227,280 bytes; with a limit
  // of 4096 a texture row holds 16,384, giving 380 full rows and 1,360 bytes over.
  u.full_rows = static_cast<std::uint32_t>(u.byte_count / u.texture_row);
  u.remainder = static_cast<std::uint32_t>(u.byte_count % u.texture_row);
  return u;
}

void record_pipeline(std::uint32_t max_texture_side) {
  // A side of 0 would read as "no pipeline"; no device reports one.
  g_max_side.store(std::max<std::uint32_t>(max_texture_side, 1), std::memory_order_release);
}
std::optional<std::uint32_t> max_texture_side() {
  const std::uint32_t m = g_max_side.load(std::memory_order_acquire);
  if (m == 0) return std::nullopt;
  return m;
}
bool pipeline_created() { return max_texture_side().has_value(); }
void reset_facts_for_tests() { g_max_side.store(0); }

// Only the exact texts "0" and "1" decide; an unset variable (null) or any other text means
// automatic.
Choice choice_from(const char* value) {
  if (value && std::strcmp(value, "0") == 0) return Choice::off;
  if (value && std::strcmp(value, "1") == 0) return Choice::on;
  return Choice::automatic;
}
Choice choice_from_environment() { return choice_from(std::getenv("RUDIVEDAVA_GPU_PREVIEW")); }

bool wanted(Choice choice, std::string_view renderer) {
  switch (choice) {
    case Choice::off: return false;
    case Choice::on: return true;
    case Choice::automatic: return !doctor::is_software(renderer, "");
  }
  return false;
}

bool GpuFrames::supports(const types::Frame& frame) const {
  const auto limit = max_texture_side();
  if (!limit || disabled_ || shared_->lost.load(std::memory_order_acquire)) return false;
  return upload_for(frame.pixel_format, frame.width, frame.height, frame.data.size(), *limit).has_value();
}

void GpuFrames::push(const std::string& key, types::SharedFrame frame) {
  types::SharedFrame replaced;  // released after the lock
  std::lock_guard lock(shared_->lock);
  // A key released and pushed again before the next take must lose its release mark, or that take
  // would hand over the new frame together with an order to drop its slot.
  if (auto it = shared_->released.find(key); it != shared_->released.end()) shared_->released.erase(it);
  auto& slot = shared_->frames[key];
  replaced = std::exchange(slot, std::move(frame));
}

void GpuFrames::release(std::string_view key) {
  types::SharedFrame dropped;
  std::lock_guard lock(shared_->lock);
  if (auto it = shared_->frames.find(key); it != shared_->frames.end()) {
    dropped = std::move(it->second);
    shared_->frames.erase(it);
  }
  // Marked even when no frame was waiting, since an earlier frame may already have been taken and
  // still own a slot.
  shared_->released.emplace(key);
}

Taken take(Shared& shared, std::string_view key) {
  Taken t;
  std::lock_guard lock(shared.lock);
  if (auto it = shared.frames.find(key); it != shared.frames.end()) {
    t.frame = std::move(it->second);
    shared.frames.erase(it);
  }
  // Takes the released keys of all pictures, not just `key`, and leaves the set empty. The caller
  // must act on every one, as they are not handed out again.
  t.released.swap(shared.released);
  return t;
}

Uniforms uniforms_for(const Upload& upload, std::uint32_t width, std::uint32_t height, const ImageRect& image,
                      const ImageRect& bounds, bool srgb_target) {
  Uniforms u{};
  // Maps logical pixels to -1..1 across the bounds, whose sides must not be zero. With bounds 800
  // wide at 0, an image at 200 and 400 wide spans -0.5 to 0.5. The vertical terms are negated
  // because clip space points up.
  u.rect[0] = 2 * (image.x - bounds.x) / bounds.width - 1;
  u.rect[1] = 1 - 2 * (image.y - bounds.y) / bounds.height;
  u.rect[2] = 2 * (image.x + image.width - bounds.x) / bounds.width - 1;
  u.rect[3] = 1 - 2 * (image.y + image.height - bounds.y) / bounds.height;
  u.size[0] = static_cast<std::int32_t>(width);
  u.size[1] = static_cast<std::int32_t>(height);
  u.kind = upload.plan.kind;
  u.shift = upload.plan.shift;
  for (int i = 0; i < 4; ++i) u.cfa[i] = upload.plan.cfa[i];
  u.flags[0] = srgb_target ? 1 : 0;
  // Zero tells the shader that texture rows are the frame's own; any other value is the width to
  // fold by.
  u.flags[1] = upload.plan.folded ? static_cast<std::int32_t>(upload.texture_width) : 0;
  u.flags[2] = static_cast<std::int32_t>(upload.frame_row);
  u.flags[3] = upload.plan.packing;
  return u;
}

bool use_decode_pass(std::int32_t kind, const ImageRect& image, float scale, std::uint32_t width,
                     std::uint32_t height) {
  if (kind != 3) return false;
  // Half the resolution on each side is a quarter of the area, hence the factor 4. A 2000x1000
  // frame shown at 500x250 with scale 2 gives exactly 2,000,000 and still qualifies.
  const float shown = image.width * image.height * scale * scale * 4;
  return static_cast<double>(shown) >= static_cast<double>(width) * static_cast<double>(height);
}

bool one_to_one(const ImageRect& image, const ImageRect& bounds, float scale, std::uint32_t width,
                std::uint32_t height) {
  // Compared exactly, without tolerance: at scale 1.5 an offset of 10 lands on 15 and passes,
  // while 11 lands on 16.5 and fails.
  auto whole = [scale](float v) {
    const double d = static_cast<double>(v) * static_cast<double>(scale);
    return d == std::floor(d);
  };
  return static_cast<double>(image.width) * scale == width && static_cast<double>(image.height) * scale == height &&
         whole(image.x - bounds.x) && whole(image.y - bounds.y) && whole(bounds.x) && whole(bounds.y) &&
         whole(bounds.width) && whole(bounds.height);
}

Slot* slot_get(SlotMap& slots, std::uintptr_t owner, std::string_view key) {
  auto it = slots.find(SlotKey{owner, std::string(key)});
  return it == slots.end() ? nullptr : &it->second;
}

std::optional<Slot> slot_remove(SlotMap& slots, std::uintptr_t owner, std::string_view key) {
  auto it = slots.find(SlotKey{owner, std::string(key)});
  if (it == slots.end()) return std::nullopt;
  // Copies the object names out before the entry goes. Erasing frees no GPU object, so the caller
  // needs the returned slot to delete them.
  Slot s = it->second;
  slots.erase(it);
  return s;
}

}  // namespace rudivedava::gui::gpu
