#pragma once
// Baseline JPEG on one VA-API render node: opening the node, the surface,
// context and coded buffer kept per image size, the upload of the pixels,
// the parameter buffers with their tables and the packed header, and the
// checks of what the driver returns.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vajpeg/libva.hpp"

namespace rudivedava::vajpeg {

// How parameters are presented to a driver: the quality number of the
// picture parameters, and whether the quantisation matrices go in natural
// (row-major) order instead of zigzag order.
struct Variant {
  std::uint8_t quality = 50;
  bool natural = false;
  // "Variant { quality: 50, natural: false }".
  std::string text() const;
  bool operator==(const Variant&) const = default;
};

struct Target {
  std::uint32_t channels = 0;
  std::uint32_t coded_size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  va::Id surface = 0;
  va::Id context = 0;
  va::Id coded = 0;
};

// The quantisation tables at quality 90 (Annex K scaled by 20 %), zigzag order.
std::array<std::uint8_t, 64> luma_quant();
std::array<std::uint8_t, 64> chroma_quant();
// A zigzag-ordered table back in row-major order.
std::array<std::uint8_t, 64> natural_order(const std::array<std::uint8_t, 64>& zigzag);

// Appends FF, marker, the big-endian length (payload + 2) and the payload.
void segment(std::vector<std::uint8_t>& out, std::uint8_t marker, std::span<const std::uint8_t> payload);
// SOI, APP0 (JFIF 1.01), DQT, SOF0, DHT and SOS of a baseline image.
std::vector<std::uint8_t> jpeg_header(std::uint32_t width, std::uint32_t height, std::uint32_t channels);

class Encoder {
 public:
  // Opens the node with libraries of its own. Errors: "cannot open" (with
  // the system's error), "no VA display", "no baseline JPEG profile",
  // "driver decodes JPEG but cannot encode it", "driver cannot encode 4:2:0
  // JPEG" and the status errors of vaInitialize, vaGetConfigAttributes and
  // vaCreateConfig.
  static std::unique_ptr<Encoder> open(const std::string& path);
  static std::unique_ptr<Encoder> open(const std::string& path, Libva lib);

  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();

  // Encodes width x height pixels of 1 (gray) or 3 (RGB) bytes into the
  // start of `output`; returns the JPEG's length. Sizes the driver cannot
  // take and gray images without a gray config are accel::unsupported.
  std::size_t encode(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                     std::span<const std::uint8_t> pixels, std::span<std::uint8_t> output);
  void drop_target();
  void disable_gray();
  void set_variant(Variant v) { variant_ = v; }

  const Variant& variant() const { return variant_; }
  bool gray() const { return gray_.has_value(); }
  bool raw_headers() const { return raw_headers_; }
  std::uint32_t max_width() const { return max_width_; }
  std::uint32_t max_height() const { return max_height_; }
  const std::optional<Target>& target() const { return target_; }
  // "{vendor} (VA-API {major}.{minor})".
  const std::string& text() const { return text_; }

 private:
  explicit Encoder(Libva lib) : lib_(std::move(lib)) {}
  void make_target(std::uint32_t width, std::uint32_t height, std::uint32_t channels);
  void upload(std::span<const std::uint8_t> pixels);
  void upload_into(const va::Image& image, std::span<const std::uint8_t> pixels);
  std::size_t render(std::span<std::uint8_t> output);

  std::optional<Target> target_;
  std::optional<va::Id> gray_;
  Libva lib_;
  va::Display display_ = nullptr;
  int device_ = -1;
  std::optional<va::Id> colour_;
  std::uint32_t max_width_ = 16384;
  std::uint32_t max_height_ = 16384;
  Variant variant_;
  bool raw_headers_ = false;
  std::string text_;
};

}  // namespace rudivedava::vajpeg
