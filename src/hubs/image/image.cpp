/*
 * Turns the bytes of a JPEG or PNG picture into a frame of packed 8-bit RGB or RGBA rows, or gives
 * a short reason for refusing it. The format is chosen from the leading bytes, and the caller's
 * old pixel buffer travels along so that its storage can be reused. Both paths check the sides
 * before they size any pixel storage. JPEG is decoded straight into the reused buffer by a decoder
 * kept per thread, while PNG is read into a buffer of its own and converted only when its channel
 * count differs from the one asked for.
 */
#include "hubs/image/image.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace rudivedava::hubs::image {

namespace {

using Out = Result<types::Frame, const char*>;

// Only the pointer is kept, so the reason must outlive the result; the callers here pass string
// literals.
Unexpected<const char*> refuse(const char* reason) { return Unexpected<const char*>{reason}; }

// The caller's max_side can tighten kMaxSide but not raise it.
bool side_ok(std::uint64_t v, const Options& o) { return v >= 1 && v <= std::min(o.max_side, kMaxSide); }

const char* sides_refused(const Options& o) {
  return o.max_side >= kMaxSide ? "image dimensions are outside 1..8192"
                                : "image dimensions are over the size allowed here";
}

std::size_t channels_of(const Options& o) { return o.rgba ? 4 : 3; }

// A buffer of `size` bytes in `pixels`' storage. A vector of that size
// already is kept as it is: clearing 6 MB a picture costs a tenth of a
// full-HD decode.
std::vector<std::uint8_t> sized(std::vector<std::uint8_t> pixels, std::size_t size) {
  // Bytes kept from an earlier picture are not cleared, so the caller must overwrite the whole
  // buffer.
  pixels.resize(size);
  return pixels;
}

using Decoder = std::unique_ptr<void, int (*)(tjhandle)>;

// One decoder per thread, made again after a refused picture: a handle
// that failed on a damaged header misreads the next one.
Decoder& thread_decoder() {
  // Returned by reference, so that a refused decode can empty this thread's slot and the next call
  // makes a new handle.
  thread_local Decoder tj(nullptr, tjDestroy);
  if (!tj) tj.reset(tjInitDecompress());
  return tj;
}

Out decode_jpeg(std::string_view bytes, std::vector<std::uint8_t> pixels, const Options& o) {
  Decoder& tj = thread_decoder();
  if (!tj) return refuse("the JPEG decoder is unavailable");
  // Drops the handle on every way out that has not set `keep`, which includes refusals for size or
  // colour space and an exception while the buffer grows.
  struct DropUnlessKept {
    Decoder& tj;
    bool keep = false;
    ~DropUnlessKept() {
      if (!keep) tj.reset();
    }
  } drop{tj};
  // The library may answer a header it could not read without filling these.
  int width = -1, height = -1, subsamp = 0, colorspace = -1;
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto size = static_cast<unsigned long>(bytes.size());
  if (tjDecompressHeader3(tj.get(), src, size, &width, &height, &subsamp, &colorspace) != 0 || width < 0 ||
      height < 0 || colorspace < 0)
    return refuse("the JPEG header is damaged");
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) return refuse("unsupported JPEG colour space");
  if (width <= 0 || height <= 0 || !side_ok(static_cast<std::uint64_t>(width), o) ||
      !side_ok(static_cast<std::uint64_t>(height), o))
    return refuse(sides_refused(o));
  const std::size_t channels = channels_of(o);
  types::Frame f;
  f.width = static_cast<std::uint32_t>(width);
  f.height = static_cast<std::uint32_t>(height);
  f.pixel_format = o.rgba ? kRgba8 : kRgb8;
  // Starting from size_t keeps the product out of 32-bit arithmetic. A 1920x1080 RGB picture needs
  // 6,220,800 bytes, with a row pitch of 5760.
  f.data = sized(std::move(pixels), std::size_t{f.width} * f.height * channels);
  // A warning counts too: a picture cut short is only a warning to the library.
  if (tjDecompress2(tj.get(), src, size, f.data.data(), width, width * static_cast<int>(channels), height,
                    o.rgba ? TJPF_RGBA : TJPF_RGB, 0) != 0)
    return refuse("the JPEG data is damaged");
  drop.keep = true;
  return f;
}

// Read cursor over the picture; `at` never passes the end, so the subtraction in png_read cannot
// wrap.
struct PngInput {
  std::string_view bytes;
  std::size_t at = 0;
};

void png_read(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // png_error does not return: it leaves through png_fail, so a short input never reaches the
  // copy.
  if (in->bytes.size() - in->at < n) png_error(png, "truncated");
  std::memcpy(out, in->bytes.data() + in->at, n);
  in->at += n;
}

// Warnings are ignored, so unlike a JPEG, a PNG that only causes warnings is still decoded.
void png_quiet(png_structp, png_const_charp) {}
// libpng requires its error handler not to return. The library's message is dropped; `stage`
// supplies the reason instead.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

Out decode_png(std::string_view bytes, std::vector<std::uint8_t> out, const Options& o) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return refuse("the PNG header is damaged");
  png_infop info = png_create_info_struct(png);
  // Frees the libpng structures on every return, including the one after a longjmp; a null info is
  // left out.
  struct Guard {
    png_structp& p;
    png_infop& i;
    ~Guard() { png_destroy_read_struct(&p, i ? &i : nullptr, nullptr); }
  } guard{png, info};
  if (!info) return refuse("the PNG header is damaged");
  PngInput input{bytes, 0};
  // Declared before the jump point and only assigned after it, so that a
  // longjmp leaves nothing of theirs undefined.
  const char* volatile stage = "the PNG header is damaged";
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  // A libpng error in any later call comes back here with a non-zero value. The frame is built
  // only after the last read, so no jump skips its destructor.
  if (setjmp(png_jmpbuf(png))) return refuse(stage);
  png_set_read_fn(png, &input, png_read);
  // Wider than ours, so that an oversized picture gets our own reason.
  png_set_user_limits(png, 1u << 20, 1u << 20);
  png_set_chunk_malloc_max(png, 268'435'456);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!side_ok(width, o) || !side_ok(height, o)) return refuse(sides_refused(o));
  // Palette and low-bit gray are widened and transparency becomes an alpha channel; with 16-bit
  // samples stripped below, each channel is one byte.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_interlace_handling(png);
  // Applies the transformations to the info, so the colour type and row size must be asked for
  // after it: a palette picture with transparency now reports RGB with alpha.
  png_read_update_info(png, info);
  const int type = png_get_color_type(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  // The height is at least 1 here, so the division is sound, and the product below cannot
  // overflow.
  if (row_bytes == 0 || row_bytes > (std::size_t{1} << 62) / height) return refuse("the PNG header is damaged");
  if (type == PNG_COLOR_TYPE_PALETTE) return refuse("the PNG palette could not be expanded");
  stage = "the PNG data is damaged";
  pixels.resize(row_bytes * height);
  rows.resize(height);
  // The rows point into `pixels`, which must not be resized until the picture has been read.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * row_bytes;
  png_read_image(png, rows.data());
  std::size_t channels = 0;
  switch (type) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    default: return refuse("the PNG data is damaged");
  }
  // The conversion finds pixel i at i * channels, so rows must have no padding: 100 RGB pixels
  // must take exactly 300 bytes.
  if (row_bytes != std::size_t{width} * channels) return refuse("the PNG data is damaged");
  const std::size_t wanted = channels_of(o);
  types::Frame f;
  f.width = width;
  f.height = height;
  f.pixel_format = o.rgba ? kRgba8 : kRgb8;
  // With matching channels the read buffer itself becomes the frame and the caller's buffer goes
  // unused.
  if (channels == wanted) {
    f.data = std::move(pixels);
  } else {
    f.data = sized(std::move(out), std::size_t{width} * height * wanted);
    const std::size_t n = std::size_t{width} * height;
    // Gray spreads to the three colours; alpha is dropped, or opaque where
    // the picture has none.
    const bool alpha = channels == 2 || channels == 4;
    // A gray and alpha pixel (90, 128) becomes (90, 90, 90, 128) as RGBA and (90, 90, 90) as RGB.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = pixels.data() + i * channels;
      std::uint8_t* q = f.data.data() + i * wanted;
      if (channels <= 2) {
        q[0] = q[1] = q[2] = p[0];
      } else {
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
      }
      if (wanted == 4) q[3] = alpha ? p[channels - 1] : 255;
    }
  }
  if (f.data.size() != std::size_t{width} * height * wanted) return refuse("the PNG data is damaged");
  return f;
}

}  // namespace

// Each size test comes before the bytes are looked at, so an empty or very short input is simply
// unknown.
Kind kind_of(std::string_view bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return Kind::jpeg;
  static constexpr unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::memcmp(b, kPng, 8) == 0) return Kind::png;
  return Kind::unknown;
}

// `pixels` only lends its storage; its contents do not matter, and after a refusal it is not
// handed back.
Out decode(std::string_view bytes, std::vector<std::uint8_t> pixels, Options options) {
  switch (kind_of(bytes)) {
    case Kind::jpeg: return decode_jpeg(bytes, std::move(pixels), options);
    case Kind::png: return decode_png(bytes, std::move(pixels), options);
    case Kind::unknown: break;
  }
  return refuse("the image is neither JPEG nor PNG");
}

}  // namespace rudivedava::hubs::image
