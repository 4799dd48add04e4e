/*
 * Answers preview requests with a JPEG or PNG of a camera's latest frame, encoding as rarely as it
 * can. handle_preview parses the query, picks the cache slot for that camera and format, and holds
 * the slot's lock until the response is built, so simultaneous requests for the same picture share
 * one encoding. Pixels pass through samples_of, which shrinks the frame, borrows Mono8 or RGB8
 * data directly where possible and otherwise converts through RGBA. Scenes without colour are
 * reduced to one channel before encoding.
 */
#include "remote/preview.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "error/error.hpp"
#include "frame/convert.hpp"
#include "capture_file/png.hpp"
#include "frame/pixel_format.hpp"
#include "jpeg/jpeg.hpp"
#include "remote/command.hpp"
#include "remote/routes.hpp"

namespace rudivedava::remote {

namespace {

// 8-bit samples ready for an encoder: one channel or three.
struct Samples {
  // Empty while data points into a frame that someone else keeps alive.
  std::vector<std::uint8_t> owned;
  // Points into owned or into a borrowed frame. Moving a Samples keeps it valid, since the vector
  // hands over its buffer; a copy would still point at the original's.
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0, height = 0;
  int channels = 3;
};

bool fits(const types::Frame& f) { return f.width <= kPreviewMaxWidth && f.height <= kPreviewMaxHeight; }

// Whether each pixel's first three bytes are equal: a gray scene goes out
// with one channel.
bool gray_pixels(const std::uint8_t* p, std::size_t pixels, std::size_t stride) {
  // The stride is 3 for RGB and 4 for RGBA, whose alpha is ignored. The scan stops at the first
  // coloured pixel.
  for (std::size_t i = 0; i < pixels; ++i, p += stride) {
    if (p[0] != p[1] || p[0] != p[2]) return false;
  }
  return true;
}

std::vector<std::uint8_t> first_channel(const std::uint8_t* p, std::size_t pixels, std::size_t stride) {
  std::vector<std::uint8_t> out(pixels);
  for (std::size_t i = 0; i < pixels; ++i, p += stride) out[i] = p[0];
  return out;
}

// Samples taken straight from a Mono8 or RGB8 frame within the bounds, or
// nothing when the frame needs converting.
std::optional<Samples> direct_samples(const types::Frame& f) {
  if (!fits(f) || f.width == 0 || f.height == 0) return std::nullopt;
  const std::size_t pixels = std::size_t{f.width} * f.height;
  Samples s{{}, f.data.data(), f.width, f.height, 1};
  // The size test keeps the encoders from reading past a frame whose data is shorter than its
  // dimensions claim; such a frame goes on to the conversion instead.
  if (f.pixel_format == frame::pfnc::Mono8 && f.data.size() >= pixels) return s;
  if (f.pixel_format != frame::pfnc::RGB8 || f.data.size() < 3 * pixels) return std::nullopt;
  // The channel count starts at 1, so the gray branch only has to pack the bytes, and the colour
  // branch sets 3 while still borrowing the frame's data.
  if (gray_pixels(f.data.data(), pixels, 3)) {
    s.owned = first_channel(f.data.data(), pixels, 3);
    s.data = s.owned.data();
  } else {
    s.channels = 3;
  }
  return s;
}

std::expected<Samples, Failure> samples_of(const types::Frame& frame, const frame::Work& work) {
  std::optional<types::Frame> reduced;
  try {
    reduced = frame::downscale(frame, kPreviewMaxWidth, kPreviewMaxHeight, work);
  } catch (const Error&) {
    // Converted below, which reports why it cannot be.
  }
  // Uses the original when reducing failed or gave nothing; the size limits are then applied by
  // direct_samples and preview_rgba.
  const types::Frame& source = reduced ? *reduced : frame;
  if (auto direct = direct_samples(source)) {
    // The samples point into `source`: keep a reduced frame alive with them.
    if (reduced && direct->owned.empty()) {
      // reduced ends with this function, so borrowed pixels are copied out first; a 640 by 360 RGB
      // image takes 691200 bytes. Samples that already own their bytes need no copy, and those
      // borrowed from the caller's frame stay borrowed.
      direct->owned.assign(direct->data, direct->data + std::size_t{direct->width} * direct->height * direct->channels);
      direct->data = direct->owned.data();
    }
    return std::move(*direct);
  }
  frame::Preview rgba;
  try {
    rgba = frame::preview_rgba(source, kPreviewMaxWidth, kPreviewMaxHeight, work);
  } catch (const std::exception& e) {
    // A frame that cannot be shown gets 422, to tell it apart from an encoder failure, which
    // encode_preview reports as 500.
    return std::unexpected(Failure{422, fmt::format("preview unavailable: {}", e.what())});
  }
  const std::size_t pixels = std::size_t{rgba.width} * rgba.height;
  Samples s;
  s.width = rgba.width, s.height = rgba.height;
  if (gray_pixels(rgba.rgba.data(), pixels, 4)) {
    s.owned = first_channel(rgba.rgba.data(), pixels, 4);
    s.channels = 1;
  } else {
    s.owned.resize(pixels * 3);
    const std::uint8_t* in = rgba.rgba.data();
    std::uint8_t* out = s.owned.data();
    // Drops the alpha byte of each pixel, since the encoders are given one or three channels.
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2];
  }
  s.data = s.owned.data();
  return s;
}

const Failure kQueryKeys{400, "preview query accepts one camera and one format"};

}  // namespace

std::expected<PreviewQuery, Failure> parse_preview_query(const camera::SourceFamilies& families, std::string_view query) {
  PreviewQuery q;
  bool format_seen = false;
  // A repeated key fails its "not seen yet" condition and falls to the last branch with the
  // unknown ones, so "camera=a&camera=b" is refused. An empty query leaves the defaults.
  for (const auto& [key, value] : query_pairs(query)) {
    if (!value) return std::unexpected(Failure{400, "preview query requires key=value"});
    if (key == "camera" && !q.camera) {
      // Only the camera's value is decoded. Keys and the format are compared as sent, so an
      // escaped spelling of them is refused.
      auto decoded = percent_decode(*value);
      if (!decoded) return std::unexpected(Failure{400, decoded.error()});
      try {
        camera::validate_selector_shape(families, *decoded);
      } catch (const Error& e) {
        return std::unexpected(Failure{400, e.text()});
      }
      q.camera = std::move(*decoded);
    } else if (key == "format" && !format_seen) {
      if (*value == "png") {
        q.format = PreviewFormat::png;
      } else if (*value == "jpeg") {
        q.format = PreviewFormat::jpeg;
      } else {
        return std::unexpected(Failure{400, "preview format must be png or jpeg"});
      }
      format_seen = true;
    } else {
      return std::unexpected(kQueryKeys);
    }
  }
  return q;
}

std::expected<std::string, Failure> encode_preview(const types::Frame& frame, PreviewFormat format,
                                                   const frame::Work& work) {
  auto samples = samples_of(frame, work);
  if (!samples) return std::unexpected(samples.error());
  // The samples may point into frame, so the caller has to keep it alive and unchanged until this
  // returns.
  const Samples& s = *samples;
  try {
    std::vector<std::uint8_t> bytes;
    if (format == PreviewFormat::jpeg) {
      bytes = jpeg::compress({s.data, std::size_t{s.width} * s.height * s.channels}, s.width, s.height,
                             s.channels == 1 ? jpeg::Layout::Gray : jpeg::Layout::Rgb, kPreviewJpegQuality);
    } else {
      bytes = frame::encode_png(s.data, s.width, s.height, s.channels, {});
    }
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    return std::unexpected(Failure{500, fmt::format("could not encode preview: {}", e.what())});
  }
}

std::shared_ptr<PreviewCache::Slot> PreviewCache::slot(const std::string& camera, PreviewFormat format) {
  std::lock_guard g(mutex_);
  // The list runs from least to most recently used. A hit is taken out and appended again below,
  // so that eviction from the front drops the slot unused for longest.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const auto& e) { return e.first.first == camera && e.first.second == format; });
  std::shared_ptr<Slot> found;
  if (it != entries_.end()) {
    found = it->second;
    entries_.erase(it);
  } else {
    found = std::make_shared<Slot>();
  }
  while (entries_.size() > kPreviewEntries - 1) entries_.pop_front();
  // Room was made just before, so the list never exceeds kPreviewEntries. An evicted slot lives on
  // for requests that still hold its pointer, while a new request for the same key gets a fresh
  // one.
  entries_.emplace_back(std::make_pair(camera, format), found);
  return found;
}

Response handle_preview(session::Client& session, const camera::SourceFamilies& families, PreviewCache& cache,
                        std::string_view query, const std::string* if_none_match, const frame::Work& work) {
  auto parsed = parse_preview_query(families, query);
  if (!parsed) return error_response(parsed.error().status, parsed.error().message);
  // Without a camera in the query the session's active one is used; if there is none either, the
  // answer is 204 and not an error.
  const std::optional<std::string> camera = parsed->camera ? parsed->camera : session.active_camera();
  const PreviewFormat format = parsed->format;
  const Response empty{204, "image/png", {}, {}};
  if (!camera) return empty;

  const std::shared_ptr<PreviewCache::Slot> slot = cache.slot(*camera, format);
  auto matches = [&](std::uint64_t tag) { return if_none_match && etag_matches(*if_none_match, entity_tag(tag, format)); };
  // Held through the encoding: a second request for this slot waits, then finds the stored image
  // instead of encoding again. Other cameras and formats have their own slots and are not held up.
  std::unique_lock held(slot->mutex);
  std::optional<Preview>& stored = slot->preview;
  // Within max_age the stored image is served without asking the session for a newer frame, which
  // caps how often one slot encodes.
  const bool fresh = stored && Clock::now() - stored->encoded_at < cache.max_age();
  if (!fresh) {
    auto latest = session.latest_frame(*camera);
    // No current frame means 204, even if the slot still holds an older image.
    if (!latest || !latest->frame) return empty;
    const std::uint64_t tag = latest->tag;
    const types::SharedFrame& frame = latest->frame;
    FrameMeta meta{frame->frame_id, frame->timestamp_ns, frame->width, frame->height};
    // The frame may be a reduced one, so the full size, when known, is what the width and height
    // headers report.
    if (latest->full_size) meta.width = latest->full_size->first, meta.height = latest->full_size->second;
    // The same tag means the camera has produced nothing new, so the stored image is reused
    // although its age limit has passed.
    if (!stored || stored->tag != tag || stored->format != format) {
      // The client already holds this frame, so it is told so without encoding; the slot keeps its
      // older image.
      if (matches(tag)) return frame_response(tag, format, meta, std::nullopt);
      auto image = encode_preview(*frame, format, work);
      if (!image) return error_response(image.error().status, image.error().message);
      cache.count_encoding();
      stored = Preview{std::move(*image), Clock::now(), tag, format, meta};
    }
  }
  std::optional<std::string> image;
  // The image is copied because the slot keeps its own for later requests; a client that already
  // has this tag gets a 304 and no copy is made.
  if (!matches(stored->tag)) image = stored->image;
  return frame_response(stored->tag, format, stored->meta, std::move(image));
}

}  // namespace rudivedava::remote
