/*
 * Turns raw monochrome, RGB, BGR and Bayer frames into grey, RGB or RGBA bytes, and makes reduced
 * pictures for previews. A full conversion has two steps: a prepare function reduces the frame,
 * checks its format and length and settles its Kind, then a fill function picks its loop by that
 * Kind, mostly running it in row bands on worker threads. The calls that return bytes allocate
 * between the two steps; the _into calls check the caller's span there instead. Downscaling takes
 * its own path, describing the source to shrink, and the preview tries that first so that only a
 * small picture needs converting to RGBA.
 */
#include "frame/convert.hpp"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace rudivedava::frame {

namespace {

// Reads one little-endian 16-bit sample, shifts it down and clamps it to a byte. The clamp matters
// when bits are set above the expected depth: with shift 4, 0x0FF0 gives 255, while 0x1FFF gives
// 511, which a bare cast would wrap to an unrelated value but which is held at 255.
inline std::uint8_t reduce16(const std::uint8_t* s, std::uint32_t shift) {
  const unsigned v = (unsigned{s[0]} | unsigned{s[1]} << 8) >> shift;
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// Runs body(first_row, end_row) in row bands on the worker threads that a
// frame of width x height may use.
template <class Body>
void by_rows(std::size_t width, std::size_t height, const Work& work, Body&& body) {
  // Widened before multiplying, so that the pixel count cannot wrap at 32 bits.
  const std::size_t threads = worker_threads(std::uint64_t{width} * height, work);
  run_bands(height, rows_per_band(height, threads), body);
}

// Borrows the frame's bytes, so the frame must outlive the context.
BayerContext bayer_context(const types::Frame& f) {
  return BayerContext{f.data.data(), f.width, f.height, bayer_pattern(f.pixel_format)};
}

// The layouts the fill functions can read, settled once while preparing so that no pixel loop has
// to look at format codes.
enum class Kind : std::uint8_t { Scalar8, Scalar16, Rgb, Bgr, Bayer };

// A frame ready to convert: reduced to eight bits, within the limit and
// long enough, so that the output is allocated only for work that succeeds.
struct Prepared {
  // The fill functions read the pixels through this reference, so a Prepared has to live until its
  // fill has returned.
  FrameRef ref;
  Kind kind;
};

// Expects a one- or two-byte monochrome format whose dimensions have already passed check_limit.
// Any format that is not one byte per sample is taken as two. Data longer than the image needs is
// accepted, and the excess is never read.
Prepared prepare_gray(FrameRef ref) {
  const types::Frame& f = *ref;
  const std::size_t n = std::size_t{f.width} * f.height;
  if (is_scalar8(f.pixel_format)) {
    if (f.data.size() < n) throw truncated("Mono8");
    return {std::move(ref), Kind::Scalar8};
  }
  if (f.data.size() < 2 * n) throw truncated("unpacked monochrome");
  return {std::move(ref), Kind::Scalar16};
}

Prepared prepare_colour(const types::Frame& frame) {
  // Reduction comes first, so every test below sees the reduced frame's format and length, not
  // those of the frame passed in.
  FrameRef ref = eight_bit(frame);
  const types::Frame& f = *ref;
  check_limit(f.width, f.height);
  const std::size_t n = std::size_t{f.width} * f.height;
  // Copied out, because f refers to what ref holds and ref is moved from in the returns below.
  const std::uint32_t code = f.pixel_format;
  if (is_scalar8(code) || is_scalar16(code)) return prepare_gray(std::move(ref));
  if (code == pfnc::RGB8 || code == pfnc::BGR8) {
    if (f.data.size() < 3 * n) throw truncated("RGB");
    return {std::move(ref), code == pfnc::RGB8 ? Kind::Rgb : Kind::Bgr};
  }
  if (is_bayer8(code)) {
    if (f.data.size() < n) throw truncated("Bayer8");
    return {std::move(ref), Kind::Bayer};
  }
  throw unsupported_format(code);
}

// A buffer of another size means the caller computed the image differently:
// refuse before writing anything.
void check_output(const types::Frame& f, std::size_t element, std::span<std::uint8_t> out) {
  if (out.size() != std::size_t{f.width} * f.height * element) {
    throw Error("conversion buffer does not match the image size");
  }
}

void fill_gray(const Prepared& p, std::uint8_t* out, const Work& work) {
  const types::Frame& f = *p.ref;
  const std::size_t w = f.width, h = f.height;
  // One byte per sample is already the output, so a single copy does it; only the 16-bit case is
  // split into bands.
  if (p.kind == Kind::Scalar8) {
    std::memcpy(out, f.data.data(), w * h);
    return;
  }
  const std::uint32_t shift = scalar16_shift(f.pixel_format);
  const std::uint8_t* s = f.data.data();
  by_rows(w, h, work, [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first * w; i < end * w; ++i) out[i] = reduce16(s + 2 * i, shift);
  });
}

// Grey samples to opaque RGBA pixels.
void grey_to_rgba(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Alpha is the top byte of each 32-bit word, which is the fourth byte in memory only on a
  // little-endian machine; the caller checks for that.
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 16 <= n; i += 16) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // Interleaving the samples with themselves twice turns each byte into four copies, and the OR
    // then forces the fourth to 255: grey 0x40 becomes 0x40404040, then 0xFF404040, stored as 40
    // 40 40 FF. Loads and stores are unaligned because a band may start at any address.
    const __m128i lo = _mm_unpacklo_epi8(g, g), hi = _mm_unpackhi_epi8(g, g);
    __m128i* dst = reinterpret_cast<__m128i*>(out + i * 4);
    _mm_storeu_si128(dst, _mm_or_si128(_mm_unpacklo_epi16(lo, lo), opaque));
    _mm_storeu_si128(dst + 1, _mm_or_si128(_mm_unpackhi_epi16(lo, lo), opaque));
    _mm_storeu_si128(dst + 2, _mm_or_si128(_mm_unpacklo_epi16(hi, hi), opaque));
    _mm_storeu_si128(dst + 3, _mm_or_si128(_mm_unpackhi_epi16(hi, hi), opaque));
  }
#endif
  // Finishes what the blocks left, or does everything without SSE2: of 20 pixels, 16 go through a
  // block and 4 come here. Multiplying by 0x010101 copies the sample into the three low bytes.
  for (; i < n; ++i) {
    const std::uint32_t word = std::uint32_t{in[i]} * 0x010101u | 0xFF000000u;
    std::memcpy(out + i * 4, &word, 4);
  }
}

// RGB (Out = 3) or RGBA (Out = 4).
template <int Out>
void fill_colour(const Prepared& p, std::span<std::uint8_t> out, const Work& work) {
  const types::Frame& f = *p.ref;
  check_output(f, Out, out);
  const std::size_t w = f.width, h = f.height, n = w * h;
  std::uint8_t* o = out.data();
  const std::uint8_t* s = f.data.data();
  switch (p.kind) {
    case Kind::Scalar8:
      if constexpr (Out == 4 && std::endian::native == std::endian::little) {
        // A live monochrome picture is converted on every frame: sixteen
        // pixels at a time where the processor has SSE2 (every x86-64).
        by_rows(w, h, work, [&](std::size_t first, std::size_t end) {
          grey_to_rgba(s + first * w, o + first * w * 4, (end - first) * w);
        });
        return;
      }
      // Reached only for RGB output or on a big-endian machine. The shift computed below then goes
      // unused, since wide is false.
      [[fallthrough]];
    case Kind::Scalar16: {
      const bool wide = p.kind == Kind::Scalar16;
      const std::uint32_t shift = scalar16_shift(f.pixel_format);
      by_rows(w, h, work, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first * w; i < end * w; ++i) {
          const std::uint8_t v = wide ? reduce16(s + 2 * i, shift) : s[i];
          std::uint8_t* q = o + i * Out;
          q[0] = q[1] = q[2] = v;
          if constexpr (Out == 4) q[3] = 255;
        }
      });
      return;
    }
    case Kind::Rgb:
    case Kind::Bgr: {
      // RGB to RGB needs no change of order or alpha. The length comes from the image size, as the
      // source may hold more bytes than that.
      if (Out == 3 && p.kind == Kind::Rgb) {
        std::memcpy(o, s, 3 * n);
        return;
      }
      const bool swap = p.kind == Kind::Bgr;
      by_rows(w, h, work, [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first * w; i < end * w; ++i) {
          const std::uint8_t* src = s + 3 * i;
          std::uint8_t* q = o + i * Out;
          q[0] = src[swap ? 2 : 0];
          q[1] = src[1];
          q[2] = src[swap ? 0 : 2];
          if constexpr (Out == 4) q[3] = 255;
        }
      });
      return;
    }
    case Kind::Bayer:
      if constexpr (Out == 3) {
        demosaic_rgb(bayer_context(f), out, work);
      } else {
        demosaic_rgba(bayer_context(f), out, work);
      }
      return;
  }
}

// Preparing may throw, so it precedes the allocation. The buffer is sized from the prepared frame,
// the same dimensions that fill_colour checks it against.
template <int Out>
Bytes colour(const types::Frame& frame, const Work& work) {
  Prepared p = prepare_colour(frame);
  Bytes out = output_bytes(std::size_t{p.ref->width} * p.ref->height * Out);
  fill_colour<Out>(p, out, work);
  return out;
}

// An empty result means that the format is not monochrome. A monochrome frame with too little data
// still throws, so callers can tell the two apart.
std::optional<Prepared> prepare_gray8(const types::Frame& frame) {
  check_limit(frame.width, frame.height);
  if (!is_scalar8(frame.pixel_format) && !is_scalar16(frame.pixel_format)) return std::nullopt;
  return prepare_gray(unpacked(frame));
}

}  // namespace

// Reads the frame's bytes as they are, without reducing them or checking their length, so the
// caller must pass x and y inside the image and enough data. Any code that is not monochrome, RGB8
// or BGR8 is treated as Bayer.
Rgb sample_rgb(const types::Frame& f, std::size_t x, std::size_t y) {
  const std::uint32_t code = f.pixel_format;
  const std::size_t i = y * f.width + x;
  if (is_scalar8(code)) {
    const std::uint8_t v = f.data[i];
    return {v, v, v};
  }
  if (is_scalar16(code)) {
    const std::uint8_t v = reduce16(f.data.data() + 2 * i, scalar16_shift(code));
    return {v, v, v};
  }
  if (code == pfnc::RGB8) return {f.data[3 * i], f.data[3 * i + 1], f.data[3 * i + 2]};
  if (code == pfnc::BGR8) return {f.data[3 * i + 2], f.data[3 * i + 1], f.data[3 * i]};
  return frame::bayer_bounded(bayer_context(f), x, y);
}

// For a caller that supplies the colour pattern itself; the frame's pixel format is not consulted.
Rgb bayer_bounded(const types::Frame& f, const BayerPattern& pattern, std::size_t x, std::size_t y) {
  return bayer_bounded(BayerContext{f.data.data(), f.width, f.height, pattern}, x, y);
}

// Returns false with the output untouched when the format is not monochrome, and throws when the
// span does not hold exactly one byte per pixel.
bool gray8_into(const types::Frame& frame, std::span<std::uint8_t> out, const Work& work) {
  std::optional<Prepared> p = prepare_gray8(frame);
  if (!p) return false;
  check_output(*p->ref, 1, out);
  fill_gray(*p, out.data(), work);
  return true;
}

std::optional<Bytes> gray8(const types::Frame& frame, const Work& work) {
  std::optional<Prepared> p = prepare_gray8(frame);
  if (!p) return std::nullopt;
  Bytes out = output_bytes(std::size_t{frame.width} * frame.height);
  fill_gray(*p, out.data(), work);
  return out;
}

Bytes rgb(const types::Frame& frame, const Work& work) { return colour<3>(frame, work); }
Bytes rgba(const types::Frame& frame, const Work& work) { return colour<4>(frame, work); }
void rgb_into(const types::Frame& frame, std::span<std::uint8_t> out, const Work& work) {
  fill_colour<3>(prepare_colour(frame), out, work);
}
void rgba_into(const types::Frame& frame, std::span<std::uint8_t> out, const Work& work) {
  fill_colour<4>(prepare_colour(frame), out, work);
}

// Shrinks by a whole factor so that the result fits the box, keeping the frame's id and timestamp.
// An empty result means that nothing was made, either because the frame already fits or because it
// cannot be shrunk here.
std::optional<types::Frame> downscale(const types::Frame& frame, std::uint32_t max_width,
                                      std::uint32_t max_height, const Work& work) {
  // A limit of zero counts as one, which keeps the divisions below defined.
  const std::uint64_t mw = std::max<std::uint32_t>(max_width, 1), mh = std::max<std::uint32_t>(max_height, 1);
  const std::uint64_t w = frame.width, h = frame.height;
  if (mw >= w && mh >= h) return std::nullopt;
  auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
  const bool bayer = is_bayer(frame.pixel_format);
  // Bayer frames shrink by whole 2x2 tiles, so the factor is even and at least 2. For 4000x3000
  // into 640x480, Bayer has 2000x1500 tiles, needs a step of 4 tiles (f = 8) and gives 500x375;
  // monochrome takes f = 7 and gives 572x429.
  const std::uint64_t f = bayer ? 2 * std::max({ceil_div(w / 2, mw), ceil_div(h / 2, mh), std::uint64_t{1}})
                                : std::max(ceil_div(w, mw), ceil_div(h, mh));
  std::optional<FrameRef> ref;
  try {
    ref.emplace(eight_bit(frame));
  } catch (const Error&) {
    // Not reported here: preview_rgba then converts the original frame, which meets the same error
    // and throws it.
    return std::nullopt;
  }
  const types::Frame& e = **ref;
  ShrinkParams p;
  std::size_t bytes_in = 1;
  if (is_scalar8(e.pixel_format)) {
    p.source = ShrinkParams::Source::Mono8, p.channels = 1;
  } else if (is_scalar16(e.pixel_format)) {
    p.source = ShrinkParams::Source::Mono16, p.channels = 1, bytes_in = 2;
    p.shift = scalar16_shift(e.pixel_format);
  } else if (is_bayer8(e.pixel_format)) {
    p.source = ShrinkParams::Source::Bayer, p.channels = 3;
    p.bayer = bayer_positions(bayer_pattern(e.pixel_format));
  } else if (e.pixel_format == pfnc::RGB8 || e.pixel_format == pfnc::BGR8) {
    p.source = ShrinkParams::Source::Rgb, p.channels = 3, bytes_in = 3;
    if (e.pixel_format == pfnc::BGR8) p.rgb_offsets = {2, 1, 0};
  } else {
    return std::nullopt;
  }
  p.sample = work.efficient;
  // The pixel limit is tested before the length, so the byte count is only multiplied out for
  // images within it.
  if (w == 0 || h == 0 || w * h > kMaxPixels || f < 2 || e.data.size() < bytes_in * w * h) return std::nullopt;
  const std::uint64_t tile = bayer ? 2 : 1;
  const std::uint64_t across = w / tile, down = h / tile, step = f / tile;
  p.out_width = ceil_div(across, step);
  p.out_height = ceil_div(down, step);
  // A Bayer frame one pixel wide or high holds no whole tile, so it ends here.
  if (p.out_width == 0 || p.out_height == 0) return std::nullopt;
  // Points into the frame held by ref, which must stay alive until shrink returns.
  p.data = e.data.data();
  p.width = w;
  p.height = h;
  p.step = step;
  types::Frame out;
  out.frame_id = frame.frame_id;
  out.timestamp_ns = frame.timestamp_ns;
  out.width = static_cast<std::uint32_t>(p.out_width);
  out.height = static_cast<std::uint32_t>(p.out_height);
  // A BGR source also comes out as RGB8, since its offsets were reversed above.
  out.pixel_format = p.channels == 1 ? pfnc::Mono8 : pfnc::RGB8;
  out.data = output_bytes(p.out_width * p.out_height * p.channels);
  // Capped at the output height, so that no thread is without a row.
  const std::size_t threads =
      std::min<std::size_t>(worker_threads(p.out_width * p.out_height / 4, work), p.out_height);
  shrink(p, out.data, threads, rows_per_band(p.out_height, threads));
  return out;
}

Preview preview_rgba(const types::Frame& frame, std::uint32_t max_width, std::uint32_t max_height,
                     const Work& work) {
  const std::uint64_t mw = std::max<std::uint32_t>(max_width, 1), mh = std::max<std::uint32_t>(max_height, 1);
  std::optional<types::Frame> reduced = downscale(frame, static_cast<std::uint32_t>(mw),
                                                  static_cast<std::uint32_t>(mh), work);
  const types::Frame& hand = reduced ? *reduced : frame;
  const std::uint64_t w = hand.width, h = hand.height;
  // A reduced frame already fits the box, so its step is 1, or 0 if a side is empty. A larger step
  // means downscale declined a frame that is too big.
  const std::uint64_t step = std::max((w + mw - 1) / mw, (h + mh - 1) / mh);
  Preview p;
  if (step <= 1) {
    p.width = hand.width;
    p.height = hand.height;
    p.rgba = rgba(hand, work);
    return p;
  }
  // Fallback: converts at full size, then keeps the top-left pixel of each step x step cell. For
  // 1000x500 into 300x300 the step is 4 and the result 250x125.
  const Bytes full = rgb(hand, work);
  p.width = static_cast<std::uint32_t>((w + step - 1) / step);
  p.height = static_cast<std::uint32_t>((h + step - 1) / step);
  p.rgba = output_bytes(std::size_t{p.width} * p.height * 4);
  std::uint8_t* o = p.rgba.data();
  // Visits exactly as many rows and columns as the rounded-up sizes above, so o ends at the end of
  // the buffer.
  for (std::uint64_t y = 0; y < h; y += step) {
    for (std::uint64_t x = 0; x < w; x += step, o += 4) {
      const std::uint8_t* s = full.data() + (y * w + x) * 3;
      o[0] = s[0], o[1] = s[1], o[2] = s[2], o[3] = 255;
    }
  }
  return p;
}

}  // namespace rudivedava::frame
