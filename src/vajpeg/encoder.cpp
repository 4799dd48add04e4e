/*
 * Encodes pixels to JPEG on a VA-API device and keeps the surface, context and output buffer for
 * further images of the same shape. open brings up the display, checks that the driver can encode
 * baseline JPEG and creates the configurations; encode then checks the input, has make_target
 * rebuild the target when the size or channel count changes, and runs upload and render. The
 * header from jpeg_header and the parameter records in render describe the same image, so tables,
 * component numbers and table choices must agree between them. A driver failure with no fallback
 * ends as an exception.
 */
#include "vajpeg/encoder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "accel/protocol.hpp"
#include "jpeg/jpeg.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::vajpeg {
namespace {

using Table = std::array<std::uint8_t, 64>;

// Row-major index of the k-th zigzag position.
constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// ITU-T T.81 Annex K, tables K.1 and K.2, row-major.
constexpr std::array<std::uint8_t, 64> kLuma = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35,  55,  64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<std::uint8_t, 64> kChroma = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Annex K.3 to K.6: code counts per length, then the values.
constexpr std::uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Entry i counts the codes of length i + 1. The counts add up to the size of the value array, here
// 162 with 0x7d = 125 of them at length 16, and a JPEG reader takes that sum as the number of
// value bytes to follow.
constexpr std::uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Scales to 20 percent and reorders for the file. Products are multiples of 20, so adding 48
// rounds to the nearest: 11 gives 268 / 100 = 2, and 13 gives 308 / 100 = 3. The smallest base
// entry, 10, gives 2, so no zero arises, which JPEG forbids.
Table scaled_zigzag(const std::array<std::uint8_t, 64>& natural) {
  Table zz{};
  for (std::size_t k = 0; k < 64; ++k) zz[k] = static_cast<std::uint8_t>((20 * natural[kZigzag[k]] + 48) / 100);
  return zz;
}

// A parameter record as the driver reads it: native integers at fixed offsets.
class Record {
 public:
  // Starts zeroed, so fields and padding that render does not set reach the driver as 0.
  explicit Record(std::size_t size) : bytes_(size, 0) {}
  template <class T>
  void put(std::size_t offset, T value) {
    std::memcpy(bytes_.data() + offset, &value, sizeof value);
  }
  void put_bytes(std::size_t offset, std::span<const std::uint8_t> data) {
    std::memcpy(bytes_.data() + offset, data.data(), data.size());
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data) {
  out.insert(out.end(), data.begin(), data.end());
}

// Rounds up to an even number, 17 to 18, because one 4:2:0 chroma sample covers two pixels each
// way.
std::uint32_t even(std::uint32_t v) { return v + (v & 1); }

}  // namespace

std::string Variant::text() const {
  return fmt::format("Variant {{ quality: {}, natural: {} }}", quality, natural ? "true" : "false");
}

// jpeg_header writes this table and render hands it to the driver; if the two differed, a decoder
// would scale the coefficients wrongly.
Table luma_quant() { return scaled_zigzag(kLuma); }
Table chroma_quant() { return scaled_zigzag(kChroma); }

// Undoes the zigzag order: entry 2 goes to index 8, the start of the second row.
Table natural_order(const Table& zigzag) {
  Table natural{};
  for (std::size_t k = 0; k < 64; ++k) natural[kZigzag[k]] = zigzag[k];
  return natural;
}

void segment(std::vector<std::uint8_t>& out, std::uint8_t marker, std::span<const std::uint8_t> payload) {
  // The length counts its own two bytes but not the marker, high byte first: the 14 bytes of app0
  // give 16, written 00 10. It has 16 bits, so a payload may hold at most 65533 bytes.
  const std::size_t length = payload.size() + 2;
  out.push_back(0xFF);
  out.push_back(marker);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  append(out, payload);
}

std::vector<std::uint8_t> jpeg_header(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  const bool colour = channels == 3;
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  const std::uint8_t app0[] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  segment(out, 0xE0, app0);

  // Each table starts with a byte whose low half is its number, here luma 0 and chroma 1, which
  // the frame header's components refer to. The zero high half means 8-bit entries.
  std::vector<std::uint8_t> dqt = {0x00};
  append(dqt, luma_quant());
  if (colour) {
    dqt.push_back(0x01);
    append(dqt, chroma_quant());
  }
  segment(out, 0xDB, dqt);

  std::vector<std::uint8_t> sof = {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)};
  if (colour) {
    // Three bytes per component after the count: number, sampling factors, quantisation table.
    // 0x22 against 0x11 gives luma twice the chroma resolution both ways, which is 4:2:0.
    const std::uint8_t comps[] = {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    append(sof, comps);
  } else {
    const std::uint8_t comps[] = {1, 1, 0x11, 0};
    append(sof, comps);
  }
  segment(out, 0xC0, sof);

  std::vector<std::uint8_t> dht;
  // The high half of id is 0 for DC and 1 for AC, the low half the table number that the scan
  // header selects.
  auto table = [&](std::uint8_t id, std::span<const std::uint8_t> bits, std::span<const std::uint8_t> values) {
    dht.push_back(id);
    append(dht, bits);
    append(dht, values);
  };
  table(0x00, kDcLumaBits, kDcValues);
  table(0x10, kAcLumaBits, kAcLumaValues);
  if (colour) {
    table(0x01, kDcChromaBits, kDcValues);
    table(0x11, kAcChromaBits, kAcChromaValues);
  }
  segment(out, 0xC4, dht);

  if (colour) {
    const std::uint8_t sos[] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    segment(out, 0xDA, sos);
  } else {
    const std::uint8_t sos[] = {1, 1, 0x00, 0, 63, 0};
    segment(out, 0xDA, sos);
  }
  return out;
}

// ---- opening and releasing ------------------------------------------------------

std::unique_ptr<Encoder> Encoder::open(const std::string& path) { return open(path, Libva::load()); }

std::unique_ptr<Encoder> Encoder::open(const std::string& path, Libva lib) {
  std::unique_ptr<Encoder> enc(new Encoder(std::move(lib)));  // released as a whole on any failure
  const Libva& va = enc->lib_;
  enc->device_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (enc->device_ < 0) throw Error::os(errno).context("cannot open");
  enc->display_ = va.vaGetDisplayDRM(enc->device_);
  if (!enc->display_) throw Error("no VA display");
  int major = 0, minor = 0;
  check(va, "vaInitialize", va.vaInitialize(enc->display_, &major, &minor));

  // The driver writes into an array the caller provides, so it is sized from the driver's own
  // maximum first, and the reported count is clamped before it is used for the resize.
  const int slots = std::max(va.vaMaxNumEntrypoints(enc->display_), 1);
  std::vector<int> entrypoints(static_cast<std::size_t>(slots), 0);
  int count = 0;
  try {
    check(va, "vaQueryConfigEntrypoints",
          va.vaQueryConfigEntrypoints(enc->display_, va::kProfileJpegBaseline, entrypoints.data(), &count));
  } catch (Error& e) {
    throw std::move(e).context("no baseline JPEG profile");
  }
  entrypoints.resize(static_cast<std::size_t>(std::clamp(count, 0, slots)));
  if (std::find(entrypoints.begin(), entrypoints.end(), va::kEntrypointEncPicture) == entrypoints.end())
    throw Error("driver decodes JPEG but cannot encode it");

  va::ConfigAttrib attribs[4] = {{va::kAttribRtFormat, 0},
                                 {va::kAttribPackedHeaders, 0},
                                 {va::kAttribMaxPictureWidth, 0},
                                 {va::kAttribMaxPictureHeight, 0}};
  check(va, "vaGetConfigAttributes",
        va.vaGetConfigAttributes(enc->display_, va::kProfileJpegBaseline, va::kEntrypointEncPicture, attribs, 4));
  std::uint32_t formats = attribs[0].value == va::kAttribNotSupported ? va::kRtFormatYuv420 : attribs[0].value;
  if (!(formats & va::kRtFormatYuv420)) throw Error("driver cannot encode 4:2:0 JPEG");
  enc->raw_headers_ = (attribs[1].value & va::kPackedHeaderRawData) != 0;
  // An absent limit or one under 16 becomes 16384; larger ones are capped at 65535, the most that
  // the 16-bit size fields hold.
  auto limit = [](std::uint32_t v) -> std::uint32_t {
    if (v == va::kAttribNotSupported || v < 16) return 16384;
    return std::min<std::uint32_t>(v, 65535);
  };
  enc->max_width_ = limit(attribs[2].value);
  enc->max_height_ = limit(attribs[3].value);

  enc->colour_ = create_config(va, enc->display_, enc->raw_headers_, va::kRtFormatYuv420);
  if (formats & va::kRtFormatYuv400) {
    try {
      enc->gray_ = create_config(va, enc->display_, enc->raw_headers_, va::kRtFormatYuv400);
    } catch (const Error&) {
      // Gray images then go to software; colour still works.
    }
  }

  const char* vendor = va.vaQueryVendorString(enc->display_);
  std::string name = vendor ? std::string(sys::trim(utf8::lossy(vendor))) : "";
  if (!vendor) name = "VA-API";
  enc->text_ = fmt::format("{} (VA-API {}.{})", name, major, minor);
  return enc;
}

// Runs for a half-opened encoder too, hence the test on each handle. Order matters: buffers,
// contexts and configurations belong to the display, and the display calls need lib_ and the open
// device, so lib_ is emptied and the device closed last.
Encoder::~Encoder() {
  drop_target();
  if (colour_) lib_.vaDestroyConfig(display_, *colour_);
  if (gray_) lib_.vaDestroyConfig(display_, *gray_);
  if (display_) lib_.vaTerminate(display_);
  lib_ = Libva();
  if (device_ >= 0) ::close(device_);
}

// Releases in the reverse order of creation, as the context refers to the surface and the coded
// buffer was made in the context. The reset makes a second call do nothing.
void Encoder::drop_target() {
  if (!target_) return;
  lib_.vaDestroyBuffer(display_, target_->coded);
  lib_.vaDestroyContext(display_, target_->context);
  lib_.vaDestroySurfaces(display_, &target_->surface, 1);
  target_.reset();
}

void Encoder::disable_gray() {
  if (gray_) lib_.vaDestroyConfig(display_, *gray_);
  gray_.reset();
}

// ---- one image -------------------------------------------------------------------

void Encoder::make_target(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
  // The old target goes first, so if anything below throws, target_ is empty and the next encode
  // builds a new one.
  drop_target();
  if (channels == 1 && !gray_) throw accel::unsupported("no gray JPEG encoding");
  const va::Id config = channels == 1 ? *gray_ : *colour_;
  const unsigned format = channels == 1 ? va::kRtFormatYuv400 : va::kRtFormatYuv420;
  const std::uint32_t w = even(width), h = even(height);
  Target t;
  t.channels = channels;
  t.width = width;
  t.height = height;
  check(lib_, "vaCreateSurfaces", lib_.vaCreateSurfaces(display_, format, w, h, &t.surface, 1, nullptr, 0));
  va::Status st = lib_.vaCreateContext(display_, config, static_cast<int>(w), static_cast<int>(h),
                                       va::kContextProgressive, &t.surface, 1, &t.context);
  // t is not in target_ yet, so drop_target would not find these handles; they are released by
  // hand before check throws for the nonzero status.
  if (st != 0) {
    lib_.vaDestroySurfaces(display_, &t.surface, 1);
    check(lib_, "vaCreateContext", st);
  }
  // Room for three bytes per pixel, at least 65536, plus 4096: 1920x1080 gives 6224896 and 100x100
  // gives 69632.
  t.coded_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(std::uint64_t{width} * height * 3, 65536) + 4096);
  st = lib_.vaCreateBuffer(display_, t.context, va::kBufCoded, t.coded_size, 1, nullptr, &t.coded);
  if (st != 0) {
    lib_.vaDestroyContext(display_, t.context);
    lib_.vaDestroySurfaces(display_, &t.surface, 1);
    check(lib_, "vaCreateBuffer", st);
  }
  target_ = t;
}

void Encoder::upload_into(const va::Image& image, std::span<const std::uint8_t> pixels) {
  void* mapped = nullptr;
  check(lib_, "vaMapBuffer", lib_.vaMapBuffer(display_, image.buf, &mapped));
  // Unmaps on the layout errors below as well as on success, and before upload destroys the image.
  struct Unmap {
    const Libva& lib;
    va::Display display;
    va::Id buf;
    ~Unmap() { lib.vaUnmapBuffer(display, buf); }
  } unmap{lib_, display_, image.buf};

  auto* base = static_cast<std::uint8_t*>(mapped);
  const std::uint64_t w = target_->width, h = target_->height, size = image.data_size;
  const std::uint64_t pitch0 = image.pitches[0], off0 = image.offsets[0];
  if (target_->channels == 1) {
    // The last row needs only w bytes, not a full pitch, so a buffer that ends right after it is
    // accepted. Rows are copied one by one because the pitch may exceed the width.
    if (w > pitch0 || (h - 1) * pitch0 + off0 + w > size) throw Error("unexpected surface layout");
    for (std::uint64_t y = 0; y < h; ++y) std::memcpy(base + off0 + y * pitch0, pixels.data() + y * w, w);
    return;
  }
  const std::uint64_t pitch1 = image.pitches[1], off1 = image.offsets[1];
  // Odd sizes round up, so a width of 17 has 9 chroma pairs, 18 bytes a row in the interleaved
  // plane.
  const std::uint64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  // The offset tests come before the subtractions: off1 - off0 and size - off1 are unsigned and
  // would wrap to huge values if the planes were out of order or outside the image.
  bool ok = image.num_planes >= 2 && off0 < off1 && off1 <= size && w <= pitch0 && 2 * cw <= pitch1 &&
            (h - 1) * pitch0 + w <= off1 - off0 && (ch - 1) * pitch1 + 2 * cw <= size - off1;
  if (!ok) throw Error("unexpected surface layout");
  // The helper process is given no limits of its parent: it converts on its
  // own thread, which keeps within any limit.
  jpeg::ycbcr420(pixels.first(static_cast<std::size_t>(w * h * 3)), w, h,
                 {base + off0, static_cast<std::size_t>(off1 - off0)}, pitch0,
                 {base + off1, static_cast<std::size_t>(size - off1)}, pitch1, frame::Work{.online_processors = 1});
}

void Encoder::upload(std::span<const std::uint8_t> pixels) {
  const std::uint32_t fourcc = target_->channels == 3 ? va::kFourccNv12 : va::kFourccY800;
  va::Image image{};
  // The short way writes through an image of the surface itself. It is used only if that image has
  // the wanted format; otherwise the image is destroyed and the copy through vaPutImage takes
  // over.
  if (lib_.vaDeriveImage(display_, target_->surface, &image) == 0) {
    if (image.format.fourcc == fourcc) {
      try {
        upload_into(image, pixels);
      } catch (...) {
        lib_.vaDestroyImage(display_, image.image_id);
        throw;
      }
      lib_.vaDestroyImage(display_, image.image_id);
      return;
    }
    lib_.vaDestroyImage(display_, image.image_id);
  }
  // No direct view of the surface in its format: fill an image, then put it.
  const int slots = std::max(lib_.vaMaxNumImageFormats(display_), 1);
  std::vector<va::ImageFormat> formats(static_cast<std::size_t>(slots));
  int count = 0;
  check(lib_, "vaQueryImageFormats", lib_.vaQueryImageFormats(display_, formats.data(), &count));
  formats.resize(static_cast<std::size_t>(std::clamp(count, 0, slots)));
  auto found = std::find_if(formats.begin(), formats.end(), [&](const va::ImageFormat& f) { return f.fourcc == fourcc; });
  if (found == formats.end()) throw Error("driver has no image format for the surface");
  const std::uint32_t w = even(target_->width), h = even(target_->height);
  image = {};
  check(lib_, "vaCreateImage", lib_.vaCreateImage(display_, &*found, static_cast<int>(w), static_cast<int>(h), &image));
  try {
    upload_into(image, pixels);
    check(lib_, "vaPutImage", lib_.vaPutImage(display_, target_->surface, image.image_id, 0, 0, w, h, 0, 0, w, h));
  } catch (...) {
    lib_.vaDestroyImage(display_, image.image_id);
    throw;
  }
  lib_.vaDestroyImage(display_, image.image_id);
}

std::size_t Encoder::render(std::span<std::uint8_t> output) {
  const Target& t = *target_;
  const bool colour = t.channels == 3;
  const Table luma = luma_quant(), chroma = chroma_quant();

  // The numbers are byte offsets of the fields in VA-API's JPEG picture parameters, so they must
  // follow that layout exactly.
  Record picture(va::kPictureParameterSize);
  picture.put<std::uint32_t>(0, t.surface);
  picture.put<std::uint16_t>(4, static_cast<std::uint16_t>(t.width));
  picture.put<std::uint16_t>(6, static_cast<std::uint16_t>(t.height));
  picture.put<std::uint32_t>(8, t.coded);
  picture.put<std::uint32_t>(12, 8);  // Huffman coding, baseline, sequential, non-interleaved
  picture.put<std::uint8_t>(16, 8);
  picture.put<std::uint8_t>(17, 1);
  picture.put<std::uint16_t>(18, static_cast<std::uint16_t>(t.channels));
  const std::uint8_t ids[4] = {1, 2, 3, 0}, selectors[4] = {0, 1, 1, 0};
  picture.put_bytes(20, ids);
  picture.put_bytes(24, selectors);
  picture.put<std::uint8_t>(28, variant_.quality);

  Record qmatrix(va::kQMatrixSize);
  qmatrix.put<std::int32_t>(0, 1);
  qmatrix.put<std::int32_t>(4, colour ? 1 : 0);
  // The driver gets row-major or zigzag order as the variant says; the header's tables stay in
  // zigzag order either way. Chroma is filled in for gray too, but its load flag above is then 0.
  qmatrix.put_bytes(8, variant_.natural ? natural_order(luma) : luma);
  qmatrix.put_bytes(72, variant_.natural ? natural_order(chroma) : chroma);

  Record huffman(va::kHuffmanTableSize);
  huffman.put<std::uint8_t>(0, 1);
  huffman.put<std::uint8_t>(1, colour ? 1 : 0);
  // One table takes 16 + 12 + 16 + 162 = 206 bytes and two of padding. The first starts at 2,
  // after the load flags, so the second starts at 2 + 208 = 210.
  auto put_table = [&](std::size_t at, const std::uint8_t* dc_bits, const std::uint8_t* ac_bits,
                       const std::uint8_t* ac_values) {
    huffman.put_bytes(at, {dc_bits, 16});
    huffman.put_bytes(at + 16, kDcValues);
    huffman.put_bytes(at + 28, {ac_bits, 16});
    huffman.put_bytes(at + 44, {ac_values, 162});
  };
  put_table(2, kDcLumaBits, kAcLumaBits, kAcLumaValues);
  put_table(210, kDcChromaBits, kAcChromaBits, kAcChromaValues);

  std::vector<std::uint8_t> header = jpeg_header(t.width, t.height, t.channels);
  Record packed(va::kPackedHeaderParameterSize);
  packed.put<std::uint32_t>(0, va::kPackedHeaderTypeRaw);
  // The length is in bits, not bytes.
  packed.put<std::uint32_t>(4, static_cast<std::uint32_t>(header.size() * 8));

  Record slice(va::kSliceParameterSize);
  slice.put<std::uint16_t>(0, 0);
  slice.put<std::uint16_t>(2, static_cast<std::uint16_t>(t.channels));
  // Number, DC table and AC table for each component, matching the scan header; with one channel
  // the count above limits it to the first.
  const std::uint8_t components[9] = {1, 0, 0, 2, 1, 1, 3, 1, 1};
  slice.put_bytes(4, components);

  // Frees the parameter buffers on return and on throw. The coded buffer is not listed, because it
  // belongs to the target and serves the next image.
  struct Buffers {
    const Libva& lib;
    va::Display display;
    std::vector<va::Id> ids;
    ~Buffers() {
      for (va::Id id : ids) lib.vaDestroyBuffer(display, id);
    }
  } buffers{lib_, display_, {}};
  auto create = [&](int type, std::vector<std::uint8_t>& data) {
    va::Id id = 0;
    check(lib_, "vaCreateBuffer",
          lib_.vaCreateBuffer(display_, t.context, type, static_cast<unsigned>(data.size()), 1, data.data(), &id));
    buffers.ids.push_back(id);
  };
  create(va::kBufPictureParameter, picture.bytes());
  create(va::kBufQMatrix, qmatrix.bytes());
  create(va::kBufHuffmanTable, huffman.bytes());
  // Sent only if the driver accepts raw headers; the description has to come just before the data
  // it describes.
  if (raw_headers_) {
    create(va::kBufPackedHeaderParameter, packed.bytes());
    create(va::kBufPackedHeaderData, header);
  }
  create(va::kBufSliceParameter, slice.bytes());

  check(lib_, "vaBeginPicture", lib_.vaBeginPicture(display_, t.context, t.surface));
  // vaEndPicture is called even if rendering failed, so that a begun picture is not left open in
  // the reused context; the statuses are checked afterwards.
  va::Status rendered = lib_.vaRenderPicture(display_, t.context, buffers.ids.data(), static_cast<int>(buffers.ids.size()));
  va::Status ended = lib_.vaEndPicture(display_, t.context);
  check(lib_, "vaEndPicture", ended);
  check(lib_, "vaRenderPicture", rendered);
  // Waits for the driver to finish, since the coded buffer is not complete before that.
  check(lib_, "vaSyncSurface", lib_.vaSyncSurface(display_, t.surface));

  void* segments = nullptr;
  check(lib_, "vaMapBuffer", lib_.vaMapBuffer(display_, t.coded, &segments));
  std::size_t written = 0;
  // segments points into the mapped buffer, so the copy has to finish before the unmap, which a
  // throw must not skip.
  try {
    copy_segments(static_cast<const va::CodedSegment*>(segments), t.coded_size, output, written);
  } catch (...) {
    lib_.vaUnmapBuffer(display_, t.coded);
    throw;
  }
  lib_.vaUnmapBuffer(display_, t.coded);
  return written;
}

std::size_t Encoder::encode(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                            std::span<const std::uint8_t> pixels, std::span<std::uint8_t> output) {
  // The lower bound also keeps height - 1 in upload_into from wrapping.
  if (width < 16 || height < 16 || width > max_width_ || height > max_height_)
    throw accel::unsupported(fmt::format("{}x{} outside the encoder's range", width, height));
  // Rows are expected without padding. 64-bit arithmetic keeps the product from wrapping.
  if (pixels.size() < std::uint64_t{width} * height * channels) throw Error("truncated pixels");
  if (!target_ || target_->width != width || target_->height != height || target_->channels != channels)
    make_target(width, height, channels);
  upload(pixels);
  std::size_t written = render(output);

  // The end marker is added only when the output lacks it, after checking that its two bytes fit.
  // It has to be in place before well_formed looks at the result.
  const bool has_eoi = written >= 2 && output[written - 2] == 0xFF && output[written - 1] == 0xD9;
  if (!has_eoi) {
    if (written + 2 > output.size()) throw Error("JPEG exceeds the shared buffer");
    output[written++] = 0xFF;
    output[written++] = 0xD9;
  }
  if (!jpeg::well_formed(output.first(written), width, height)) throw Error("driver produced a malformed JPEG");
  return written;
}

}  // namespace rudivedava::vajpeg
