/*
 * Draws moving test pictures for the pattern cameras and keeps their settings in a block of
 * registers. open() passes a replay selector on to the replay code and otherwise builds a
 * Simulator, whose defaults follow from the kind named in the selector. Register writes are
 * checked on a copy before they count, and next_frame() takes size, format, rate and exposure from
 * that same block. It waits for the due time, renders from the frame counter and the registers,
 * and then sets the next due time. There is no lock around this state, so calls must come one at a
 * time.
 */
#include "transport/simulator/simulator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "camera_profile_detect/detect.hpp"
#include "error/error.hpp"
#include "media/program.hpp"
#include "sys/text.hpp"
#include "transport/simulator/family.hpp"
#include "transport/simulator/replay/replay.hpp"

namespace rudivedava::transport::simulator {

namespace {

// Removes one prefix and in this exact case; info_named() below removes repeated ones for the
// serial.
std::string_view strip_sim(std::string_view s) {
  if (s.starts_with("sim:")) s.remove_prefix(4);
  return s;
}

using sys::trim;

const char* model_name(PatternKind k) {
  switch (k) {
    case PatternKind::line_scan: return "Pattern line scan camera";
    case PatternKind::depth: return "Pattern depth camera";
    case PatternKind::microscope: return "Pattern microscope camera";
    case PatternKind::thermal: return "Pattern thermal camera";
    default: return "Pattern camera";
  }
}

// Mono12 is stored unpacked, with two bytes for its 12 bits. The default covers the formats of one
// byte, Mono8 and BayerRG8.
std::uint32_t bytes_per_pixel(std::uint32_t format) {
  switch (format) {
    case pfnc::Mono12:
    case pfnc::Mono16:
    case pfnc::Coord3D_C16: return 2;
    case pfnc::RGB8: return 3;
    default: return 1;
  }
}

void put_u32(std::array<std::uint8_t, kRegisterBytes>& r, std::uint64_t at, std::uint32_t v) {
  std::memcpy(r.data() + at, &v, 4);  // little-endian host
}
void put_f64(std::array<std::uint8_t, kRegisterBytes>& r, std::uint64_t at, double v) { std::memcpy(r.data() + at, &v, 8); }
// memcpy is used in these helpers because it has no alignment rule and breaks no aliasing rule,
// unlike a cast pointer into the byte array.
std::uint32_t get_u32(const std::array<std::uint8_t, kRegisterBytes>& r, std::uint64_t at) {
  std::uint32_t v;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}
double get_f64(const std::array<std::uint8_t, kRegisterBytes>& r, std::uint64_t at) {
  double v;
  std::memcpy(&v, r.data() + at, 8);
  return v;
}

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Clamped before the cast, as converting a double outside the target's range is undefined. The
// fraction is cut off: 254.9 gives 254.
std::uint8_t clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

}  // namespace

// Lists the words for error messages in the form "sim:A, sim:B or sim:C". It is built from
// kKindWords, so a new kind shows up without a change here.
std::string kind_selectors() {
  std::string out;
  for (std::size_t i = 0; i < kKindWords.size(); ++i) {
    if (i > 0) out += i + 1 == kKindWords.size() ? " or " : ", ";
    out += fmt::format("sim:{}", kKindWords[i].word);
    if (!kKindWords[i].label.empty()) out += fmt::format(" ({})", kKindWords[i].label);
  }
  return out;
}

PatternKind kind_of(std::string_view selector) {
  std::string_view name = strip_sim(selector);
  // Takes what stands before the next colon, so "sim:WORD:2" is judged by WORD. A name that
  // matches no word falls through to the area-scan camera.
  name = name.substr(0, name.find(':'));
  for (const KindWord& k : kKindWords) {
    if (name == k.word) return k.kind;
  }
  return PatternKind::area_scan;
}

// The first format listed is the one a camera starts with, and write_memory() refuses those not
// listed for the kind.
std::vector<std::uint32_t> pixel_formats(PatternKind kind) {
  switch (kind) {
    case PatternKind::depth: return {pfnc::Coord3D_C16};
    case PatternKind::thermal: return {pfnc::Mono16};
    default: return {pfnc::Mono8, pfnc::RGB8, pfnc::Mono12, pfnc::BayerRG8};
  }
}

void validate_selector_shape(std::string_view selector) {
  std::string_view rest = trim(strip_sim(selector));
  if (rest.empty()) throw Error::usage("simulator selector needs a name, for example sim:0");
  if (rest == "replay" || rest.starts_with("replay:")) {
    // The prefix is 11 characters long, so a longer selector has at least one character of path. A
    // bare "sim:replay" and a "replay:PATH" without "sim:" both end here.
    if (!selector.starts_with("sim:replay:") || selector.size() <= 11) {
      throw Error::usage("replay simulator needs a file or directory, for example sim:replay:/data/frames");
    }
    return;
  }
  // A name that reads as a camera kind spelt otherwise than the simulator's
  // words ("sim:linescan", "sim:3d", "sim:Thermal") would open the area-scan
  // camera unasked.
  std::string_view word = strip_sim(selector);
  word = word.substr(0, word.find(':'));
  const bool own = std::any_of(kKindWords.begin(), kKindWords.end(), [&](const KindWord& k) { return k.word == word; });
  if (own) return;
  const bool spelt_otherwise = std::any_of(kKindWords.begin(), kKindWords.end(),
                                           [&](const KindWord& k) { return sys::ascii_lower(word) == k.word; });
  std::optional<camera_profile::CameraKind> named = camera_profile::kind_word(word);
  if (!named) named = camera_profile::model_kind(std::string(word) + " camera");
  // A word read as area scan is let through, because that is the camera it would open anyway. A
  // word known as no kind at all, such as a free name, passes too.
  if (spelt_otherwise || (named && *named != camera_profile::CameraKind::area_scan)) {
    throw Error::usage(fmt::format("sim:{} names no simulator kind; use {}, or another name such as sim:0 for the "
                                   "area-scan pattern camera",
                                   word, kind_selectors()));
  }
}

types::CameraInfo info_named(std::string_view selector) {
  types::CameraInfo info;
  info.id = std::string(selector);
  info.transport = simulator::transport;
  info.vendor = "Rudivedava";
  info.model = selector.starts_with("sim:replay:") ? "Replay camera" : model_name(kind_of(selector));
  // Repeated prefixes are dropped, so "sim:sim:0" and "sim:0" both get the serial "SIM0", while
  // the id keeps the selector as given.
  std::string_view rest = selector;
  while (rest.starts_with("sim:")) rest.remove_prefix(4);
  info.serial = "SIM" + std::string(rest);
  // Comes last because the detection is given the record with its vendor, model and serial filled
  // in.
  info.profile = camera_profile::detect(info, {}, false);
  return info;
}

std::unique_ptr<types::Backend> open(std::string_view selector, types::Duration timeout, runtime::Settings& settings,
                                     std::shared_ptr<media::Programs> programs) {
  validate_selector_shape(selector);
  if (selector.starts_with("sim:replay:")) {
    // The path after the prefix cannot be empty here, since the shape check above has refused
    // that.
    return replay::open(std::string(selector.substr(11)), 640, 480, timeout, 30,
                        media::work_of(settings, std::move(programs)));
  }
  return Simulator::for_selector(selector);
}

std::unique_ptr<Simulator> Simulator::for_selector(std::string_view selector) {
  std::unique_ptr<Simulator> s(new Simulator());
  s->kind_ = kind_of(selector);
  s->model_ = model_name(s->kind_);
  // Read once per camera, so changing the variable later does not affect one already built. Only
  // the exact text "1" freezes the picture.
  const char* still = std::getenv(kStillVariable);
  s->still_ = still && std::string_view(still) == "1";
  bool line = s->kind_ == PatternKind::line_scan;
  // These defaults must pass the checks in write_memory(): it judges the whole block at each
  // write, so one default out of range would make writes to other registers fail as well.
  put_u32(s->regs_, reg::width, 640);
  put_u32(s->regs_, reg::height, line ? 16 : 480);
  put_u32(s->regs_, reg::pixel_format, pixel_formats(s->kind_).front());
  put_f64(s->regs_, reg::exposure, line ? 1000 : 10000);
  put_f64(s->regs_, reg::gain, 0);
  put_f64(s->regs_, reg::rate, line ? 480 : 30);
  // The other kinds leave these registers at their initial values, and write_memory() checks them
  // for the microscope alone.
  if (s->kind_ == PatternKind::microscope) {
    put_f64(s->regs_, reg::focus, 50);
    put_f64(s->regs_, reg::magnification, 1);
    put_f64(s->regs_, reg::illumination, 100);
  }
  // Needs the size and pixel format set above.
  s->recompute_payload(s->regs_);
  s->created_ = s->next_frame_ = Clock::now();
  return s;
}

std::uint32_t Simulator::u32(std::uint64_t at) const { return get_u32(regs_, at); }
double Simulator::f64(std::uint64_t at) const { return get_f64(regs_, at); }

// Works on the block it is given, so write_memory() can use it on its copy. The product is made in
// 64 bits and capped to the register's 32: 640 by 480 in Mono8 gives 307200.
void Simulator::recompute_payload(std::array<std::uint8_t, kRegisterBytes>& r) const {
  std::uint64_t p = std::uint64_t{get_u32(r, reg::width)} * get_u32(r, reg::height) *
                    bytes_per_pixel(get_u32(r, reg::pixel_format));
  put_u32(r, reg::payload, static_cast<std::uint32_t>(std::min<std::uint64_t>(p, 0xFFFFFFFFu)));
}

std::vector<std::uint8_t> Simulator::read_memory(std::uint64_t address, std::size_t length) {
  std::uint64_t end;
  // The sum is tested for overflow first, since a wrapped end could look like a valid small
  // address. A range that ends exactly at the end of the block is allowed.
  if (__builtin_add_overflow(address, length, &end)) throw Error("address overflow");
  if (end > kRegisterBytes) throw Error("invalid simulator address");
  recompute_payload(regs_);
  return std::vector<std::uint8_t>(regs_.begin() + static_cast<std::ptrdiff_t>(address),
                                   regs_.begin() + static_cast<std::ptrdiff_t>(end));
}

void Simulator::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  std::uint64_t end;
  if (__builtin_add_overflow(address, bytes.size(), &end)) throw Error("address overflow");
  // During acquisition a write must lie wholly within the exposure-to-payload range, within the
  // microscope's optics, or be the four-byte acquisition command. Size and format stay fixed that
  // way while frames are being drawn.
  if (streaming_) {
    bool analog = address >= reg::exposure && end <= reg::payload;
    bool optics = kind_ == PatternKind::microscope && address >= reg::focus && end <= 0x158;
    bool command = address == reg::acquisition && bytes.size() == 4;
    if (!analog && !optics && !command) throw Error("stop acquisition before changing image format");
  }
  if (end > kRegisterBytes) throw Error("invalid simulator address");
  // Checks run on the copy, so a write that covers several registers, or part of one, is judged by
  // the values it would leave. If any check throws, regs_ is unchanged.
  auto copy = regs_;
  std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(address));

  bool line = kind_ == PatternKind::line_scan;
  std::uint32_t w = get_u32(copy, reg::width), h = get_u32(copy, reg::height);
  // A line-scan frame may be as little as one row high; the other kinds need 64.
  if (w < 64 || w > 1920 || h < (line ? 1u : 64u) || h > 1080) throw Error("simulator dimensions out of bounds");
  auto formats = pixel_formats(kind_);
  if (std::find(formats.begin(), formats.end(), get_u32(copy, reg::pixel_format)) == formats.end()) {
    throw Error("unsupported simulator pixel format");
  }
  // For the line-scan camera the rate counts lines, not frames, hence the far higher limit.
  double max_rate = line ? 100000 : 120;
  if (!within(get_f64(copy, reg::rate), 1, max_rate)) {
    throw Error(fmt::format("simulator acquisition rate must be a finite number from 1 to {} Hz", max_rate));
  }
  if (!within(get_f64(copy, reg::exposure), 10, 1000000)) {
    throw Error("simulator exposure must be a finite number from 10 to 1000000 microseconds");
  }
  if (!within(get_f64(copy, reg::gain), 0, 24)) throw Error("simulator gain must be a finite number from 0 to 24 dB");
  if (get_u32(copy, reg::acquisition) >= 2) {
    throw Error("simulator acquisition control must be 0 (stop) or 1 (start)");
  }
  if (kind_ == PatternKind::microscope) {
    struct Limit {
      std::uint64_t at;
      const char* name;
      double lo, hi;
    };
    for (const Limit& l : {Limit{reg::focus, "focus position", 0, 100}, Limit{reg::magnification, "magnification", 1, 40},
                           Limit{reg::illumination, "illumination intensity", 0, 100}}) {
      if (!within(get_f64(copy, l.at), l.lo, l.hi)) {
        throw Error(fmt::format("simulator {} must be a finite number from {} to {}", l.name, l.lo, l.hi));
      }
    }
  }
  // Done after the caller's bytes are in, so a value written over the payload register is replaced
  // by the computed one.
  recompute_payload(copy);
  regs_ = copy;
}

std::string Simulator::xml() { return description_xml(kind_, model_); }

// The counter and created_ are left alone, so frame ids and timestamps run on across a stop and a
// new start. The first frame is due at once.
void Simulator::start(std::uint64_t) {
  streaming_ = true;
  next_frame_ = Clock::now();
}

void Simulator::stop() { streaming_ = false; }

types::FrameResult Simulator::next_frame(types::Duration timeout) {
  if (!streaming_) throw Error("camera is not streaming");
  auto now = Clock::now();
  auto wait = next_frame_ > now ? next_frame_ - now : Clock::duration::zero();
  // A miss does not move next_frame_, so a later call can still deliver that frame.
  if (wait > timeout) {
    std::this_thread::sleep_for(timeout);
    return types::frame_miss(types::FrameMissKind::timed_out, "frame timeout");
  }
  // sleep_for resumes after signals by itself.
  if (wait > Clock::duration::zero()) std::this_thread::sleep_for(wait);

  std::uint32_t w = u32(reg::width), h = u32(reg::height), format = u32(reg::pixel_format);
  types::Frame f;
  render(f.data, w, h, format);
  // Counted after drawing: the first frame is drawn for time 0 and carries id 1.
  ++counter_;
  double rate = f64(reg::rate), exposure = f64(reg::exposure);
  double period = 1.0 / rate;
  // A frame cannot take less time than its exposure. At 30 Hz an exposure of 100000 microseconds
  // stretches the period from 33.3 ms to 100 ms. Depth and thermal frames ignore the exposure.
  if (kind_ != PatternKind::depth && kind_ != PatternKind::thermal) period = std::max(period, exposure / 1e6);
  // The period so far is for one line. With the defaults of 480 lines per second and 16 rows, a
  // frame takes 16 / 480 s, about 33.3 ms.
  if (kind_ == PatternKind::line_scan) period *= h;
  auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
  auto after = Clock::now();
  // The schedule advances from the due time, so waiting errors do not add up. If that moment has
  // already passed, the next frame is due now and the missed ones are not made up.
  next_frame_ = next_frame_ + step < after ? after : next_frame_ + step;
  f.frame_id = counter_;
  f.timestamp_ns = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(after - created_).count());
  f.width = w;
  f.height = h;
  f.pixel_format = format;
  return f;
}

void Simulator::render(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, std::uint32_t format) {
  // Sizes the buffer for the format; the renderers write by index and rely on it.
  out.assign(std::size_t{w} * h * bytes_per_pixel(format), 0);
  if (kind_ == PatternKind::depth || kind_ == PatternKind::thermal) {
    render_range(out, w, h);
    return;
  }
  // The field must match the frame size before render_scene() runs, as both of its paths read
  // base_ and phase_ by pixel index.
  prepare_field(w, h);
  render_scene(out, w, h, format, scene(w));
}

// Depth and thermal sensors: a 16-bit little-endian value per pixel, an
// ellipse that drifts across a ramp.
void Simulator::render_range(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h) const {
  const std::uint64_t t = still_ ? 0 : counter_;
  // The centre swings between 0.2 and 0.4 of the width: for 640 columns it starts at 192 and moves
  // between 128 and 256.
  double bx = (0.3 + 0.1 * std::sin(0.04 * static_cast<double>(t))) * w, by = h / 2.0;
  for (std::uint32_t y = 0; y < h; ++y) {
    double dy = (y - by) / h;
    for (std::uint32_t x = 0; x < w; ++x) {
      double dx = (x - bx) / w;
      // The ellipse reaches a quarter of the width and a third of the height from its centre,
      // which is 160 pixels each way at 640 by 480.
      bool inside = 16 * dx * dx + 9 * dy * dy < 1;
      std::uint32_t v;
      if (kind_ == PatternKind::depth) {
        // The ramp stays within 16 bits: at the largest size its last pixel is 1200 + 2 * 1919 +
        // 1079 = 6117.
        v = inside ? 750 : 1200 + 2 * x + y;
        if (x == 0 && y == 0) v = 0;
      } else {
        // The integer divisions add at most 999 across and 499 down, so the background runs from
        // 28315 to 29813 and the ellipse is 2000 above the ramp at every pixel.
        v = (inside ? 30315 : 28315) + x * 1000 / w + y * 500 / h;
      }
      std::size_t i = (std::size_t{y} * w + x) * 2;
      out[i] = static_cast<std::uint8_t>(v);
      out[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
}

// The still part of the scene, made once per frame size: a ramp with a
// checkerboard, and the phase of the rings around the centre.
void Simulator::prepare_field(std::uint32_t w, std::uint32_t h) {
  // The field depends on the size alone, so it is kept until the size changes.
  if (w == field_w_ && h == field_h_) return;
  const std::size_t count = std::size_t{w} * h;
  base_.resize(count);
  phase_.resize(count);
  double cx = w / 2.0, cy = h / 2.0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t i = std::size_t{y} * w + x;
      // The ramp rises from 40 to just under 170, and alternate squares of 64 pixels are 25
      // brighter. At x 64, y 0 and width 640 this gives 40 + 13 + 25 = 78.
      float b = static_cast<float>(40.0 + 130.0 * x / w);
      if (((x / 64) + (y / 64)) % 2 == 1) b += 25.0f;
      base_[i] = b;
      // One ring is a full turn of 256 steps, and the mask keeps the place within it. At distance
      // 100 the phase is 448, stored as 192; rings lie about 57 pixels apart.
      double ph = std::hypot(x - cx, y - cy) * 0.11 / (2 * std::numbers::pi) * 256;
      phase_[i] = ph <= 0 ? 0 : static_cast<std::uint8_t>(static_cast<std::uint64_t>(ph) & 0xFF);
    }
  }
  field_w_ = w;
  field_h_ = h;
}

// What moves from frame to frame, and the lighting the registers set.
Simulator::Scene Simulator::scene(std::uint32_t w) const {
  const std::uint64_t t = still_ ? 0 : counter_;
  Scene s;
  s.t = t;
  // Equals 1 at the default exposure with no gain. Gain is in decibels of amplitude, so 20 dB
  // multiplies by 10.
  s.brightness =
      f64(reg::exposure) * std::pow(10.0, f64(reg::gain) / 20) / (kind_ == PatternKind::line_scan ? 1000.0 : 10000.0);
  if (kind_ == PatternKind::microscope) s.brightness *= f64(reg::illumination) / 100;
  // One sine value per phase step, so the renderers look ripples up instead of calling sin for
  // each pixel. The shift of 4 steps a frame repeats after 64 frames.
  for (std::size_t k = 0; k < 256; ++k) {
    s.ripple[k] =
        static_cast<float>(30 * std::sin(2 * std::numbers::pi * static_cast<double>(k + (4 * t) % 256) / 256));
  }
  // The marker moves 4 columns a frame and wraps at the width. Column 0 is replaced by 1 because
  // render_plain() subtracts one from this unsigned value.
  s.marker = (4 * t) % w == 0 ? 1 : static_cast<std::uint32_t>((4 * t) % w);
  s.area = kind_ == PatternKind::area_scan;
  s.micro = kind_ == PatternKind::microscope;
  s.magnification = s.micro ? f64(reg::magnification) : 1;
  // Focus 50 is sharp, and the blur grows by one pixel for each unit away from it in either
  // direction.
  s.blur = s.micro ? std::abs(f64(reg::focus) - 50) : 0;
  return s;
}

void Simulator::render_scene(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, std::uint32_t format,
                             const Scene& s) const {
  // From here on the picture is the microscope's, sampled pixel by pixel because zoom and blur
  // read away from the pixel being drawn.
  if (!s.micro) {
    render_plain(out, w, h, format, s);
    return;
  }
  const double brightness = s.brightness;
  const auto& ripple = s.ripple;
  const double mag = s.magnification, blur = s.blur;
  const float fb = static_cast<float>(brightness);

  // Coordinates beyond the frame are clamped to its border, so blur near an edge repeats the edge
  // pixels and cannot index outside the field.
  auto sample = [&](double px, double py) {
    auto cxp = static_cast<std::uint32_t>(std::clamp(px, 0.0, static_cast<double>(w - 1)));
    auto cyp = static_cast<std::uint32_t>(std::clamp(py, 0.0, static_cast<double>(h - 1)));
    std::size_t i = std::size_t{cyp} * w + cxp;
    return static_cast<double>(base_[i] + ripple[phase_[i]]);
  };

  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t i = std::size_t{y} * w + x;
      // Zooms about the centre. At magnification 2 and width 640, column 0 reads from (0 - 320) /
      // 2 + 320 = 160, so the middle half of the field fills the frame.
      double px = (x - w / 2.0) / mag + w / 2.0, py = (y - h / 2.0) / mag + h / 2.0;
      double sum = 0;
      for (int a = -1; a <= 1; ++a) {
        // Averages nine points set blur pixels apart. At blur 0 they coincide and the picture is
        // sharp.
        for (int b = -1; b <= 1; ++b) sum += sample(px + a * blur, py + b * blur);
      }
      const double value = sum / 9;
      double g = std::clamp(value * fb, 0.0, 255.0);
      switch (format) {
        case pfnc::Mono8: out[i] = static_cast<std::uint8_t>(g); break;
        case pfnc::Mono12: {
          // The grey level fills the upper eight of the 12 bits and the column the lower four:
          // level 200 at x 5 gives 3205. The most possible is 255 * 16 + 15 = 4095.
          auto v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(g) * 16 + x % 16);
          out[2 * i] = static_cast<std::uint8_t>(v);
          out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
          break;
        }
        default: {
          const std::uint8_t r = static_cast<std::uint8_t>(g);
          const std::uint8_t gr = clamp8(value * 0.9 * brightness), bl = clamp8(value * 0.75 * brightness);
          if (format == pfnc::RGB8) {
            out[3 * i] = r;
            out[3 * i + 1] = gr;
            out[3 * i + 2] = bl;
          } else {
            // The BayerRG layout: red where row and column are both even, blue where both are odd,
            // green elsewhere.
            bool even_row = y % 2 == 0, even_col = x % 2 == 0;
            out[i] = even_row && even_col ? r : (!even_row && !even_col ? bl : gr);
          }
        }
      }
    }
  }
}

// The area and line cameras: the field and its ripple, with the marker
// columns (and the area camera's middle row) drawn bright. A row's grey
// values are made in one loop without branches and the marker is drawn over
// them; the colour channels come from a table of their 256 levels. The
// pixels are those of working each one out on its own, to the byte.
void Simulator::render_plain(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h, std::uint32_t format,
                             const Scene& s) const {
  const std::uint64_t t = s.t;
  const double brightness = s.brightness;
  // Rounded to float before it is widened, as render_scene() does. The unrounded value could move
  // a product across a whole number and change a byte.
  const double fb = static_cast<float>(brightness);
  const auto shade = [fb](double value) { return std::clamp(value * fb, 0.0, 255.0); };
  const double marker_shade = shade(230);
  const std::uint8_t marker_colour = clamp8(230 * brightness);
  std::array<std::uint8_t, 256> level{};
  for (std::size_t k = 0; k < 256; ++k) level[k] = clamp8(static_cast<double>(k) * brightness);
  // The marker's columns, those within one of it.
  const std::uint32_t first = s.marker - 1, last = std::min(s.marker + 1, w - 1);

  // One row of grey levels, overwritten for each row and still in double, so each format does its
  // own truncation.
  std::vector<double> grey(w);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::size_t row = std::size_t{y} * w;
    const bool marker_row = s.area && y == h / 2;
    if (marker_row) {
      std::fill(grey.begin(), grey.end(), marker_shade);
    } else {
      const float* base = base_.data() + row;
      const std::uint8_t* phase = phase_.data() + row;
      std::uint32_t x = 0;
#if defined(__SSE2__)
      // Four at a time, each lane in the same operations as one alone.
      const __m128d scale = _mm_set1_pd(fb), low = _mm_setzero_pd(), high = _mm_set1_pd(255.0);
      // Stops at the last full group of four; the plain loop below finishes the rest, two columns
      // for a width of 642, or the whole row without SSE2.
      for (; x + 4 <= w; x += 4) {
        // The sum is made in float and then widened to double, the same order as in the plain
        // loop, which keeps both results equal.
        const __m128 value = _mm_add_ps(
            _mm_loadu_ps(base + x),
            _mm_setr_ps(s.ripple[phase[x]], s.ripple[phase[x + 1]], s.ripple[phase[x + 2]], s.ripple[phase[x + 3]]));
        const auto shaded = [&](__m128d v) { return _mm_min_pd(_mm_max_pd(_mm_mul_pd(v, scale), low), high); };
        _mm_storeu_pd(grey.data() + x, shaded(_mm_cvtps_pd(value)));
        // movehl brings the upper two floats down, since the conversion to double reads just the
        // lower two.
        _mm_storeu_pd(grey.data() + x + 2, shaded(_mm_cvtps_pd(_mm_movehl_ps(value, value))));
      }
#endif
      for (; x < w; ++x) grey[x] = shade(static_cast<double>(base[x] + s.ripple[phase[x]]));
      // Drawn after the field so that neither loop above has to test for the marker.
      for (std::uint32_t m = first; m <= last; ++m) grey[m] = marker_shade;
    }
    switch (format) {
      case pfnc::Mono8: {
        std::uint8_t* o = out.data() + row;
        std::uint32_t x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= w; x += 4) {
          // The conversion cuts off the fraction like the cast in the loop below. The levels are
          // already within 0 to 255, so the saturating packs change nothing.
          const __m128i whole = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_loadu_pd(grey.data() + x)),
                                                   _mm_cvttpd_epi32(_mm_loadu_pd(grey.data() + x + 2)));
          const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), whole);
          const int four = _mm_cvtsi128_si32(bytes);
          // The low four bytes hold the four pixels; memcpy writes them at any alignment.
          std::memcpy(o + x, &four, 4);
        }
#endif
        for (; x < w; ++x) o[x] = static_cast<std::uint8_t>(grey[x]);
        break;
      }
      case pfnc::Mono12: {
        std::uint8_t* o = out.data() + 2 * row;
        for (std::uint32_t x = 0; x < w; ++x) {
          const auto v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(grey[x]) * 16 + x % 16);
          o[2 * x] = static_cast<std::uint8_t>(v);
          o[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
      }
      default: {
        // The same across a row, so it is worked out once. In row 240 of 480 at time 10 the index
        // is 127 + 40 = 167.
        const std::uint8_t green = level[(std::uint64_t{y} * 255 / h + 4 * t) % 256];
        // The index depends on x + y, which makes diagonal bands that move 4 levels a frame.
        const auto blue = [&](std::uint32_t x) { return level[(4 * t + x + y) % 256]; };
        const auto is_marker = [&](std::uint32_t x) { return marker_row || (x >= first && x <= last); };
        if (format == pfnc::RGB8) {
          std::uint8_t* o = out.data() + 3 * row;
          for (std::uint32_t x = 0; x < w; ++x) {
            o[3 * x] = static_cast<std::uint8_t>(grey[x]);
            o[3 * x + 1] = green;
            o[3 * x + 2] = blue(x);
          }
          // Both ends are included. Red needs no second pass, as the marker is already in the grey
          // row.
          const std::uint32_t from = marker_row ? 0 : first, to = marker_row ? w - 1 : last;
          for (std::uint32_t x = from; x <= to; ++x) o[3 * x + 1] = o[3 * x + 2] = marker_colour;
        } else {
          std::uint8_t* o = out.data() + row;
          const bool even_row = y % 2 == 0;
          for (std::uint32_t x = 0; x < w; ++x) {
            const bool even_col = x % 2 == 0;
            // A pixel keeps one of the three colours by its place in the 2 by 2 pattern; green and
            // blue take the marker here because the grey row carries it for red alone.
            const std::uint8_t gr = is_marker(x) ? marker_colour : green, bl = is_marker(x) ? marker_colour : blue(x);
            o[x] = even_row && even_col ? static_cast<std::uint8_t>(grey[x]) : (!even_row && !even_col ? bl : gr);
          }
        }
      }
    }
  }
}

}  // namespace rudivedava::transport::simulator
