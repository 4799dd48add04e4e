/*
 * Builds the bytes of an image file from one frame. Control enters at encode_with_meta, which
 * turns the metadata into checked JSON text before it looks at the format, so bad metadata throws
 * even for formats that do not store it. PNG and JPEG carry that text; raw, PGM and PPM drop it.
 * PNG sends pixel rows straight to the encoder where the frame already holds them, and converts to
 * gray or RGB otherwise.
 */
#include "capture_file/capture_file.hpp"

#include <cstring>

#include <fmt/format.h>

#include "frame/convert.hpp"
#include "capture_file/png.hpp"
#include "jpeg/jpeg.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::frame {

namespace {

// The caller matches pixels to the magic: one byte a pixel for P5, three for P6. A 640 x 480 gray
// frame gets the 15-byte header "P5\n640 480\n255\n".
std::vector<std::uint8_t> netpbm(std::string_view magic, const types::Frame& f, const Bytes& pixels) {
  const std::string header = fmt::format("{}\n{} {}\n255\n", magic, f.width, f.height);
  std::vector<std::uint8_t> out;
  out.reserve(header.size() + pixels.size());
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// Frames whose data already is the file's pixel rows need no conversion.
std::optional<int> direct_channels(const types::Frame& f) {
  // Widened before multiplying: 70000 x 70000 would wrap in 32 bits.
  const std::size_t n = std::size_t{f.width} * f.height;
  // Trailing bytes are tolerated, but a buffer too short for its size must not reach the encoder,
  // which reads height full rows.
  if (f.pixel_format == pfnc::RGB8 && f.data.size() >= 3 * n) return 3;
  if (is_scalar8(f.pixel_format) && f.data.size() >= n) return 1;
  return std::nullopt;
}

// metadata must hold a value whenever meta does, since it is dereferenced below.
std::vector<std::uint8_t> png_file(const types::Frame& frame, const std::optional<std::string>& meta,
                                   const std::optional<json::Value>& metadata, const Work& work) {
  std::vector<PngText> texts;
  if (meta) {
    if (auto line = context_line(*metadata)) texts.push_back({"Description", *line});
    texts.push_back({"rudivedava", *meta});
  }
  // Stands ahead of the direct path, which skips gray8 and rgb.
  check_limit(frame.width, frame.height);
  if (auto channels = direct_channels(frame)) {
    return encode_png(frame.data.data(), frame.width, frame.height, *channels, texts);
  }
  if (std::optional<Bytes> gray = gray8(frame, work)) return encode_png(gray->data(), frame.width, frame.height, 1, texts);
  const Bytes colour = rgb(frame, work);
  return encode_png(colour.data(), frame.width, frame.height, 3, texts);
}

}  // namespace

std::string metadata_text(const json::Value& metadata) {
  std::string text = json::dump(metadata);
  if (!utf8::is_valid(text)) throw Error("capture metadata is not valid UTF-8 text");
  // The limit counts bytes of JSON, not characters; exactly kMaxMetadata still passes.
  if (text.size() > kMaxMetadata) throw Error(fmt::format("capture metadata exceeds {} bytes", kMaxMetadata));
  return text;
}

// {"context":{"lot":"A7","n":3,"op":"x"}} gives "lot=A7; op=x": the number is skipped.
std::optional<std::string> context_line(const json::Value& metadata) {
  if (!metadata.is_object()) return std::nullopt;
  auto it = metadata.find("context");
  if (it == metadata.end() || !it->is_object()) return std::nullopt;
  std::string line;
  for (auto m = it->begin(); m != it->end(); ++m) {
    if (!m->is_string()) continue;
    if (!line.empty()) line += "; ";
    line += m.key();
    line += '=';
    line += m->get_ref<const std::string&>();
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::vector<std::uint8_t> encode_with_meta(const types::Frame& frame, std::string_view format,
                                           const std::optional<json::Value>& metadata, const JpegEncoder& jpeg_encoder,
                                           const Work& work) {
  std::optional<std::string> meta;
  if (metadata) meta = metadata_text(*metadata);
  if (format == "jpeg") {
    // An empty std::function tests false, which selects the software encoder.
    std::vector<std::uint8_t> jpeg = jpeg_encoder ? jpeg_encoder(frame) : jpeg::encode_software(frame, work);
    if (!meta) return jpeg;
    return jpeg::insert_com(std::move(jpeg), std::span(reinterpret_cast<const std::uint8_t*>(meta->data()), meta->size()));
  }
  // The frame's own bytes, in whatever pixel format they have.
  if (format == "raw") return frame.data;
  if (format == "png") return png_file(frame, meta, metadata, work);
  if (format == "pgm") {
    std::optional<Bytes> gray = gray8(frame, work);
    if (!gray) throw Error("PGM requires a monochrome image; use PNG or PPM");
    return netpbm("P5", frame, *gray);
  }
  if (format == "ppm") return netpbm("P6", frame, rgb(frame, work));
  throw Error(fmt::format("unknown image format {}; use png, jpeg, raw, pgm or ppm", format));
}

}  // namespace rudivedava::frame
