#include "gui/features/assistant/quick/sheet_image.hpp"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <string_view>
#include <vector>

#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::sheet {

namespace {

constexpr std::size_t kPngReadBuffer = 32 * 1024;
constexpr png_alloc_size_t kPngDecodeLimit = 16 * 1024 * 1024;

struct PngInput {
  std::string_view bytes;
  std::size_t at = 0;
};

void png_read(png_structp png, png_bytep out, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (in->bytes.size() - in->at < n) png_error(png, "truncated");
  std::memcpy(out, in->bytes.data() + in->at, n);
  in->at += n;
}
void png_quiet(png_structp, png_const_charp) {}
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The toolkit draws premultiplied pixels.
void premultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
  }
}

// Only 8-bit gray, gray with alpha, RGB and RGBA frames of exactly the
// declared size; indexed colour and 16-bit samples are not converted.
bool decode_png(std::string_view bytes, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp& p;
    png_infop& i;
    ~Guard() { png_destroy_read_struct(&p, i ? &i : nullptr, nullptr); }
  } guard{png, info};
  if (info == nullptr) return false;
  PngInput input{bytes};
  std::vector<std::uint8_t> raw;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &input, png_read);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, kPngDecodeLimit);
  png_set_compression_buffer_size(png, kPngReadBuffer);
  png_read_info(png, info);
  if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height) return false;
  if (png_get_bit_depth(png, info) != 8) return false;
  const int type = png_get_color_type(png, info);
  std::size_t channels = 0;
  switch (type) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_RGBA: channels = 4; break;
    default: return false;
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t row_bytes = channels * width;
  if (png_get_rowbytes(png, info) != row_bytes) return false;
  raw.resize(row_bytes * height);
  rows.resize(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = raw.data() + y * row_bytes;
  png_read_image(png, rows.data());
  out.assign(std::size_t{width} * height * 4, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* px = out.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, px += 4) {
      const std::uint8_t* in = rows[y] + std::size_t{x} * channels;
      switch (channels) {
        case 1: px[0] = px[1] = px[2] = in[0], px[3] = 255; break;
        case 2: px[0] = px[1] = px[2] = in[0], px[3] = in[1]; break;
        case 3: px[0] = in[0], px[1] = in[1], px[2] = in[2], px[3] = 255; break;
        default: std::memcpy(px, in, 4);
      }
    }
  }
  return true;
}

bool decode_jpeg(std::string_view bytes, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out) {
  tjhandle tj = tjInitDecompress();
  if (tj == nullptr) return false;
  struct Guard {
    tjhandle h;
    ~Guard() { tjDestroy(h); }
  } guard{tj};
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj, src, static_cast<unsigned long>(bytes.size()), &w, &h, &subsamp, &colorspace) != 0) return false;
  if (w < 1 || h < 1 || static_cast<std::uint32_t>(w) != width || static_cast<std::uint32_t>(h) != height) return false;
  out.assign(std::size_t{width} * height * 4, 0);
  return tjDecompress2(tj, src, static_cast<unsigned long>(bytes.size()), out.data(), w, w * 4, h, TJPF_RGBA, 0) == 0;
}

}  // namespace

SheetImage decode_image(const tools::read::Image& source) {
  SheetImage out;
  out.label = tools::redact::for_output_text(source.caption);
  out.mime = source.mime;
  out.data = source.data;
  out.width = source.width;
  out.height = source.height;
  const std::string_view bytes = source.data ? std::string_view(*source.data) : std::string_view();
  if (source.width < 1 || source.width > kMaxImageSide || source.height < 1 || source.height > kMaxImageSide ||
      bytes.size() > kMaxEncodedBytes)
    return out;
  std::vector<std::uint8_t> pixels;
  bool decoded = false;
  if (source.mime == "image/png") {
    decoded = decode_png(bytes, source.width, source.height, pixels);
  } else if (source.mime == "image/jpeg") {
    decoded = decode_jpeg(bytes, source.width, source.height, pixels);
  }
  if (!decoded) return out;
  premultiply(pixels);
  gui::Image image;
  image.width = source.width;
  image.height = source.height;
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  out.image = std::move(image);
  return out;
}

}  // namespace rudivedava::gui::features::assistant::sheet
