/*
 * Measures a frame, or a region of it, and renders a preview that fits a byte cap. inspect turns
 * fractions into pixels, fits them to the frame and the Bayer pattern with crop_rect, and cuts
 * decodable frames with crop before exposure, metering and preview; sharpness gets the whole frame
 * and the rectangle instead. Exposure or focus that fails leaves a note in place of its value,
 * while a preview that cannot be made throws. Argument ranges are the work of validate, which
 * inspect does not call itself.
 */
#include "inspect/inspect.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "auto/meter.hpp"
#include "error/error.hpp"
#include "frame/convert.hpp"
#include "capture_file/png.hpp"
#include "frame/measure.hpp"
#include "frame/pixel_format.hpp"
#include "jpeg/jpeg.hpp"

namespace rudivedava::inspect {
namespace {

using camera_profile::CameraKind;

constexpr std::size_t kMaxPreview = 1'572'864;

double round4(double v) { return std::round(v * 10000.0) / 10000.0; }

std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

// Walks the bins until the running count reaches p of the total, then interpolates inside that
// bin. With 100 samples all in bin 10 and p = 0.5, the target is 50, f is 0.5 and the result is
// (10 + 0.5) / 64, about 0.164. Empty bins are skipped, so count is never a zero divisor; a
// histogram without samples falls through to 1.0.
double percentile(const frame::Histogram& h, double p) {
  double total = 0;
  for (auto c : h) total += c;
  const double target = p * total;
  double before = 0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const double count = h[i];
    if (count > 0 && before + count >= target) {
      const double f = (target - before) / count;
      return std::clamp((static_cast<double>(i) + f) / 64.0, 0.0, 1.0);
    }
    before += count;
  }
  return 1.0;
}

bool monochrome_raster(std::uint32_t code) {
  const std::uint32_t u = frame::unpacked_format(code);
  return frame::is_scalar8(u) || frame::is_scalar16(u);
}

struct Raster {
  std::vector<std::uint8_t> pixels;
  std::uint32_t channels = 1;
};

// Monochrome formats stay at one channel, so their preview is encoded as gray; the others are
// converted to three.
Raster raster_of(const types::Frame& f, const frame::Work& work) {
  Raster r;
  if (monochrome_raster(f.pixel_format)) {
    auto gray = frame::gray8(f, work);
    if (!gray) throw frame::unsupported_format(f.pixel_format);
    r.pixels = std::move(*gray);
    r.channels = 1;
  } else {
    r.pixels = frame::rgb(f, work);
    r.channels = 3;
  }
  return r;
}

std::uint32_t scaled(std::uint32_t v, double factor) {
  return static_cast<std::uint32_t>(std::max<std::int64_t>(round_half_away(v * factor), 1));
}

// Tries smaller and coarser encodings until one fits kMaxPreview. A 4000x3000 frame with
// max_dimension 1000 starts at 1000x750, and the later rounds scale that by 0.8, 0.64 and 0.512 to
// 800x600, 640x480 and 512x384. A frame already within max_dimension is not enlarged. If the
// fourth size is still too large, the call throws.
Image render_within(const types::Frame& f, bool cropped, std::uint32_t max_dimension, std::string_view format,
                    const frame::Work& work) {
  const Raster raster = raster_of(f, work);
  const std::uint32_t W = f.width, H = f.height, M = std::max(W, H);
  std::uint32_t tw = W, th = H;
  // The longer side lands on max_dimension, and adding M / 2 rounds the other to the nearest
  // pixel. The products are taken in 64 bits because they can pass 32. The lower bound of 1 keeps
  // thin images alive: 4000x1 at 1000 gives (1000 + 2000) / 4000 = 0, raised to 1.
  if (max_dimension < M) {
    tw = std::max<std::uint32_t>(static_cast<std::uint32_t>((std::uint64_t{W} * max_dimension + M / 2) / M), 1);
    th = std::max<std::uint32_t>(static_cast<std::uint32_t>((std::uint64_t{H} * max_dimension + M / 2) / M), 1);
  }
  const std::uint32_t q = cropped && M <= 512 ? 92 : 85;
  const bool png = format == "png";
  for (int k = 0; k < 4; ++k) {
    const double factor = std::pow(0.8, k);
    const std::uint32_t w = scaled(tw, factor), h = scaled(th, factor);
    std::vector<std::uint8_t> reduced;
    const std::uint8_t* pixels = raster.pixels.data();
    if (w != W || h != H) {
      reduced = box_reduce(raster.pixels.data(), W, H, raster.channels, std::min(w, W), std::min(h, H));
      pixels = reduced.data();
    }
    const std::uint32_t ow = (w != W || h != H) ? std::min(w, W) : W;
    const std::uint32_t oh = (w != W || h != H) ? std::min(h, H) : H;
    if (png) {
      auto bytes = frame::encode_png(pixels, ow, oh, static_cast<int>(raster.channels), {});
      if (bytes.size() <= kMaxPreview) return Image{std::move(bytes), "image/png", ow, oh};
      continue;
    }
    // At the first size quality is lowered step by step: 92, 85, 75, 65 for a small crop and 85,
    // 75, 65 otherwise. Smaller sizes go straight to 65, as the size before has already failed at
    // that quality.
    std::vector<std::uint32_t> qualities;
    if (k == 0) {
      qualities.push_back(q);
      for (std::uint32_t extra : {85u, 75u, 65u}) {
        if (extra < q) qualities.push_back(extra);
      }
    } else {
      qualities.push_back(65);
    }
    const std::size_t n = std::size_t{ow} * oh * raster.channels;
    for (std::uint32_t quality : qualities) {
      auto bytes = jpeg::compress(std::span<const std::uint8_t>(pixels, n), ow, oh,
                                  raster.channels == 1 ? jpeg::Layout::Gray : jpeg::Layout::Rgb, quality);
      if (bytes.size() <= kMaxPreview) return Image{std::move(bytes), "image/jpeg", ow, oh};
    }
  }
  throw Error("preview image exceeds the size limit; request a smaller max_dimension");
}

std::string percent_text(double fraction) { return fmt::format("{:.1f} %", fraction * 100.0); }

}  // namespace

// Lists the formats for which crop knows a sample size. inspect crops and renders only when this
// is true, so the two must agree.
bool decodable(std::uint32_t code) {
  const std::uint32_t u = frame::unpacked_format(code);
  return frame::is_scalar8(u) || frame::is_scalar16(u) || u == frame::pfnc::RGB8 || u == frame::pfnc::BGR8 ||
         frame::is_bayer(u);
}

ExposureSummary ExposureSummary::from(const frame::Exposure& e) {
  ExposureSummary s;
  s.mean = round4(e.mean);
  s.p01 = round4(percentile(e.luma_histogram, 0.01));
  s.p50 = round4(percentile(e.luma_histogram, 0.5));
  s.p99 = round4(percentile(e.luma_histogram, 0.99));
  s.shadows = round4(e.shadows);
  s.highlights = round4(e.highlights);
  double total = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    s.histogram16[i / 4] += e.luma_histogram[i];
    total += e.luma_histogram[i];
  }
  if (e.channel_histograms) {
    // Bin b stands for the mean of its four 8-bit levels, 4b + 1.5: bin 10 covers 40 to 43 and
    // counts as 41.5. The luma total serves as the pixel count of all three channels, and the
    // bound of 1 avoids a division by zero when it is empty.
    const double denominator = std::max(total, 1.0) * 255.0;
    double sums[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      for (std::size_t b = 0; b < 64; ++b) sums[c] += (*e.channel_histograms)[c][b] * (4.0 * b + 1.5);
    }
    s.channels = Channels{round4(sums[0] / denominator), round4(sums[1] / denominator), round4(sums[2] / denominator)};
  }
  return s;
}

std::string pixel_format_label(std::uint32_t code) {
  const std::string_view name = frame::pixel_format_name(code);
  if (name == "Unknown") return fmt::format("0x{:08x}", code);
  return std::string(name);
}

// Position is limited first, because the room left for the size depends on it; a size of 0 becomes
// 1. An empty frame returns early, since W - 1 would wrap around.
Rect crop_rect(const types::Frame& f, Rect r) {
  const std::uint32_t W = f.width, H = f.height;
  if (W == 0 || H == 0) return Rect{0, 0, W, H};
  r.x = std::min(r.x, W - 1);
  r.y = std::min(r.y, H - 1);
  r.width = r.width == 0 ? 1 : std::min(r.width, W - r.x);
  r.height = r.height == 0 ? 1 : std::min(r.height, H - r.y);
  // Bayer crops start and end on even positions, so the 2x2 colour pattern keeps its phase and the
  // format code stays true. x = 5 with width 3 becomes start 4, end 8, width 4. In a frame 9 wide,
  // x = 8 with width 1 becomes start 6, end 8: the odd last column is left out. Sides of 1 skip
  // this, as even - 2 would wrap.
  if (frame::is_bayer(frame::unpacked_format(f.pixel_format)) && W > 1 && H > 1) {
    auto align = [](std::uint32_t& pos, std::uint32_t& len, std::uint32_t full) {
      const std::uint32_t even = full & ~1u;
      const std::uint32_t start = std::min(pos & ~1u, even - 2);
      std::uint32_t end = (pos + len + 1) & ~1u;
      end = std::clamp(end, start + 2, even);
      pos = start;
      len = end - start;
    };
    align(r.x, r.width, W);
    align(r.y, r.height, H);
  }
  return r;
}

// The result carries the unpacked format, not that of frame_in, though the error for an
// unsupported format names the original code. The data is checked against the full frame size
// before the copy, so the row copies stay inside the buffer.
types::Frame crop(const types::Frame& frame_in, Rect rect) {
  const frame::FrameRef unpacked = frame::unpacked(frame_in);
  const types::Frame& f = *unpacked;
  frame::check_limit(f.width, f.height);
  const std::uint32_t u = f.pixel_format;
  std::uint32_t bpp = 0;
  // is_bayer8 has to be asked first: the Bayer formats left for is_bayer below take two bytes a
  // sample.
  if (frame::is_scalar8(u) || frame::is_bayer8(u)) bpp = 1;
  else if (frame::is_scalar16(u) || frame::is_bayer(u)) bpp = 2;
  else if (u == frame::pfnc::RGB8 || u == frame::pfnc::BGR8) bpp = 3;
  else throw frame::unsupported_format(frame_in.pixel_format);
  const std::size_t row = std::size_t{f.width} * bpp;
  if (f.data.size() < row * f.height) throw frame::truncated(pixel_format_label(u));
  const Rect r = crop_rect(f, rect);
  types::Frame out;
  out.frame_id = f.frame_id;
  out.timestamp_ns = f.timestamp_ns;
  out.width = r.width;
  out.height = r.height;
  out.pixel_format = u;
  out.data.resize(std::size_t{r.width} * r.height * bpp);
  for (std::uint32_t y = 0; y < r.height; ++y) {
    std::copy_n(f.data.data() + (r.y + y) * row + std::size_t{r.x} * bpp, std::size_t{r.width} * bpp,
                out.data.data() + std::size_t{y} * r.width * bpp);
  }
  return out;
}

// Averages the source so that each pixel falls into exactly one target cell. From 5 columns to 2,
// x * 2 / 5 gives 0, 0, 0, 1, 1, so the cells take 3 and 2 columns. Rows gather in sums until the
// next one maps to another target row; then the averages are written and the sums cleared. The
// target should be no larger than the source, which render_within ensures.
std::vector<std::uint8_t> box_reduce(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint32_t ch,
                                     std::uint32_t dw, std::uint32_t dh) {
  std::vector<std::uint8_t> out(std::size_t{dw} * dh * ch);
  std::vector<std::uint32_t> column(sw), per_column(dw, 0);
  for (std::uint32_t x = 0; x < sw; ++x) {
    column[x] = static_cast<std::uint32_t>(std::uint64_t{x} * dw / sw);
    ++per_column[column[x]];
  }
  std::vector<std::uint64_t> sums(std::size_t{dw} * ch, 0);
  std::uint32_t rows = 0;
  std::uint32_t target = 0;
  for (std::uint32_t y = 0; y < sh; ++y) {
    const std::uint8_t* line = src + std::size_t{y} * sw * ch;
    if (ch == 1) {
      for (std::uint32_t x = 0; x < sw; ++x) sums[column[x]] += line[x];
    } else {
      for (std::uint32_t x = 0; x < sw; ++x) {
        std::uint64_t* s = &sums[std::size_t{column[x]} * ch];
        const std::uint8_t* p = line + std::size_t{x} * ch;
        for (std::uint32_t c = 0; c < ch; ++c) s[c] += p[c];
      }
    }
    ++rows;
    const bool last = y + 1 == sh;
    const std::uint32_t next = last ? target + 1 : static_cast<std::uint32_t>(std::uint64_t{y + 1} * dh / sh);
    if (next != target || last) {
      std::uint8_t* o = out.data() + std::size_t{target} * dw * ch;
      for (std::uint32_t tx = 0; tx < dw; ++tx) {
        const std::uint64_t n = std::uint64_t{per_column[tx]} * rows;
        for (std::uint32_t c = 0; c < ch; ++c) {
          std::uint64_t& s = sums[std::size_t{tx} * ch + c];
          // Adding n / 2 rounds to the nearest value: a sum of 11 over 4 pixels gives 13 / 4 = 3,
          // not 2.
          o[std::size_t{tx} * ch + c] = n ? static_cast<std::uint8_t>((s + n / 2) / n) : 0;
          s = 0;
        }
      }
      rows = 0;
      target = next;
    }
  }
  return out;
}

void validate(std::uint32_t fresh, std::uint64_t wait_ms, std::uint32_t max_dimension,
              const std::optional<Region>& region) {
  if (fresh > 10) throw Error("fresh frames must be 0..10");
  if (wait_ms < 1 || wait_ms > 10'000) throw Error("inspection wait must be 1..10000 milliseconds");
  if (max_dimension != 0 && (max_dimension < 64 || max_dimension > 2048)) {
    throw Error("preview size must be 0 or 64..2048 pixels");
  }
  if (region) {
    const Region& r = *region;
    // The small slack above 1 admits fractions whose binary sum lands just over it; inspect clamps
    // the pixels later.
    const bool ok = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
                    r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= 1.000000001 &&
                    r.y + r.height <= 1.000000001;
    if (!ok) throw Error("region must be x, y, width, height inside 0..1 with positive width and height");
  }
}

Inspection inspect(const types::Frame& f, CameraKind kind, const std::optional<Region>& region,
                   std::uint32_t max_dimension, std::string_view image_format, const frame::Work& work) {
  Inspection out;
  const std::uint32_t W = f.width, H = f.height;
  Rect rect{0, 0, W, H};
  if (region) {
    // Keeps at least one pixel inside the frame: at = 0.999 and len = 0.001 of 100 pixels round to
    // 100 and 0, and end as position 99 with size 1.
    auto place = [](double at, double len, std::uint32_t full, std::uint32_t& pos, std::uint32_t& size) {
      const std::int64_t p = std::clamp<std::int64_t>(round_half_away(at * full), 0, std::max<std::int64_t>(full, 1) - 1);
      const std::int64_t s = std::clamp<std::int64_t>(round_half_away(len * full), 1,
                                                      std::max<std::int64_t>(std::int64_t{full} - p, 1));
      pos = static_cast<std::uint32_t>(p);
      size = static_cast<std::uint32_t>(s);
    };
    place(region->x, region->width, W, rect.x, rect.width);
    place(region->y, region->height, H, rect.y, rect.height);
  }
  rect = crop_rect(f, rect);
  // Compared after crop_rect, so a Bayer frame with an odd side above 1 counts as cropped even
  // when no region was given.
  const bool whole = rect == Rect{0, 0, W, H};
  const bool can_decode = decodable(f.pixel_format);
  std::optional<types::Frame> cropped;
  if (!whole && can_decode) cropped = crop(f, rect);
  const types::Frame& measured = cropped ? *cropped : f;

  if (kind == CameraKind::line_scan) {
    out.notes.emplace_back("Line-scan images are built line by line; exposure and focus are not measured");
  } else if (kind == CameraKind::depth) {
    out.notes.emplace_back("Depth images hold distances, not brightness; exposure and focus are not measured");
  } else if (kind == CameraKind::thermal) {
    out.notes.emplace_back("Thermal images hold temperatures, not brightness; exposure and focus are not measured");
  } else if (!can_decode) {
    out.notes.push_back(fmt::format("{} frames cannot be decoded; exposure, focus and the preview are unavailable",
                                    pixel_format_label(f.pixel_format)));
  } else {
    try {
      out.exposure = ExposureSummary::from(frame::exposure(measured));
    } catch (const std::exception& e) {
      out.notes.push_back("exposure not measured: " + error_text(e));
    }
    if (auto m = auto_::meter(measured)) out.auto_meter = Meter{round4(m->mean), round4(m->p99)};
    try {
      const frame::Sharpness s = frame::sharpness(f, frame::Region{rect.x, rect.y, rect.width, rect.height});
      out.focus = Focus{round4(s.laplacian), round4(s.tenengrad), round4(s.brenner), round4(s.variance)};
    } catch (const std::exception& e) {
      out.notes.push_back("focus not measured: " + error_text(e));
    }
    if (out.exposure) {
      const ExposureSummary& x = *out.exposure;
      // The summary is already rounded to four places: a share of 0.00504 reads as 0.005 and gives
      // no note.
      if (x.highlights > 0.005) {
        out.notes.push_back("highlights clipped: " + percent_text(x.highlights) + " of the image at full scale");
      }
      if (x.shadows > 0.005) out.notes.push_back("shadows crushed: " + percent_text(x.shadows) + " of the image at black");
      if (x.mean < 0.25) out.notes.push_back(fmt::format("dark: mean brightness {:.2f} is below {}", x.mean, 0.25));
      else if (x.mean > 0.65) out.notes.push_back(fmt::format("bright: mean brightness {:.2f} is above {}", x.mean, 0.65));
    }
  }
  // This depends on the pixel format and not on the kind, so a depth or thermal frame can have a
  // preview without measures.
  if (max_dimension != 0 && measured.width != 0 && measured.height != 0 && can_decode) {
    out.image = render_within(measured, cropped.has_value(), max_dimension, image_format, work);
  }
  out.region = rect;
  // The bound of 1 avoids dividing by zero for an empty frame. The reported region is the fitted
  // one and can differ from the one asked for.
  const double w = std::max<std::uint32_t>(W, 1), h = std::max<std::uint32_t>(H, 1);
  out.normalized = Region{round4(rect.x / w), round4(rect.y / h), round4(rect.width / w), round4(rect.height / h)};
  return out;
}

}  // namespace rudivedava::inspect
