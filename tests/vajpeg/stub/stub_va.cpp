// A stand-in VA-API driver for tests. It keeps surfaces in memory in the
// NV12 or Y800 layout, and "encodes" a picture with libjpeg-turbo at
// quality 90 from the uploaded planes. When it is given a packed header it
// puts that header in front of its own entropy-coded data, so the result
// decodes only if the header is right. Environment variables STUB_VA_*
// switch in the faults of real drivers.

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "jpeg_scan.hpp"
#include "stub_va.hpp"
#include "vajpeg/va_types.hpp"

namespace va = rudivedava::vajpeg::va;

namespace {

// Keeps each VA object in a map from id to plain data, and the C functions below create, look up
// and erase the entries. A picture goes from an image or a derived view into a surface;
// vaEndPicture then finds the parameter buffers listed by vaRenderPicture, encodes the surface at
// once and leaves the result as linked segments in the coded buffer, where vaMapBuffer finds it.
// Faults are read from the environment at the call they affect. The counters in stats let tests
// see which path was taken and what is still alive.
bool env(const char* name) { return std::getenv(name) != nullptr; }
// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. A variable that is set but holds
// no number gives 0, not the fallback.
unsigned env_number(const char* name, unsigned fallback) {
  const char* v = std::getenv(name);
  return v ? static_cast<unsigned>(std::strtoul(v, nullptr, 0)) : fallback;
}

struct Surface {
  unsigned format = 0, width = 0, height = 0, pitch = 0;
  std::vector<std::uint8_t> data;
};
struct Buffer {
  int type = 0;
  std::vector<std::uint8_t> data;
  va::Id surface_view = 0;  // a derived image's buffer shows the surface itself
  std::vector<std::uint8_t> coded;
  // Each segment points into coded and at its neighbour in this vector, so neither may be resized
  // once vaEndPicture has linked them.
  std::vector<va::CodedSegment> segments;
};
// The surface is fixed when the context is created; the target passed to vaBeginPicture is not
// used.
struct Context {
  va::Id surface = 0;
  std::vector<va::Id> rendered;
};
struct Config {
  std::uint32_t rt = 0;
};

std::map<va::Id, Surface> surfaces;
// std::map keeps elements at fixed addresses, which vaEndPicture needs: it holds pointers to some
// buffers while looking up others.
std::map<va::Id, Buffer> buffers;
std::map<va::Id, Context> contexts;
std::map<va::Id, Config> configs;
std::map<va::Id, va::Id> images;  // image -> its buffer
// One counter serves all object kinds, so an id is never shared between maps. Starting above 0
// lets a zero surface_view mean "no surface".
va::Id next_id = 100;
StubVaStats stats;

// Recomputed from the map sizes after each create or destroy. An image counts as two objects,
// itself and its buffer.
void count_live() {
  stats.live_objects = unsigned(surfaces.size() + buffers.size() + contexts.size() + configs.size() + images.size());
}

// Rounds up to a multiple of 64: 64 stays 64, 65 becomes 128.
unsigned align64(unsigned v) { return (v + 63) & ~63u; }

// Surfaces and images both get their layout here, so their rows line up when vaPutImage copies
// bytes. For 100x50 in NV12 the pitch is 128, chroma starts at 6400 and the total is 9600 bytes;
// in Y800 the total is 6400.
void layout(unsigned format, unsigned w, unsigned h, va::Image& img) {
  unsigned pitch = align64(w);
  img.format.fourcc = format == va::kRtFormatYuv400 ? va::kFourccY800 : va::kFourccNv12;
  img.width = static_cast<std::uint16_t>(w);
  img.height = static_cast<std::uint16_t>(h);
  img.pitches[0] = pitch;
  img.offsets[0] = 0;
  if (format == va::kRtFormatYuv400) {
    img.num_planes = 1;
    img.data_size = pitch * h;
  } else {
    img.num_planes = 2;
    img.pitches[1] = pitch;
    img.offsets[1] = pitch * h;
    img.data_size = pitch * h * 3 / 2;
  }
}

std::vector<std::uint8_t> encode_surface(const Surface& s, unsigned w, unsigned h, bool garbage) {
  const bool colour = s.format != va::kRtFormatYuv400;
  const int samp = colour ? TJSAMP_420 : TJSAMP_GRAY;
  // libjpeg-turbo reads whole MCU-padded planes: size them so, replicating
  // the last column and row, as a driver's padded surface would hold them.
  const int yw = tjPlaneWidth(0, int(w), samp), yh = tjPlaneHeight(0, int(h), samp);
  std::vector<std::uint8_t> y(std::size_t(yw) * yh), u, v;
  for (int r = 0; r < yh; ++r)
    for (int c = 0; c < yw; ++c)
      y[std::size_t(r) * yw + c] = s.data[std::size_t(std::min<unsigned>(r, h - 1)) * s.pitch + std::min<unsigned>(c, w - 1)];
  const unsigned cw = (w + 1) / 2, ch = (h + 1) / 2;
  int uw = 0;
  if (colour) {
    // With 4:2:0, a width of 15 gives a luma plane 16 wide and a chroma plane 8 wide.
    uw = tjPlaneWidth(1, int(w), samp);
    const int uh = tjPlaneHeight(1, int(h), samp);
    u.resize(std::size_t(uw) * uh);
    v.resize(u.size());
    const std::uint8_t* chroma = &s.data[std::size_t(s.pitch) * s.height];
    for (int r = 0; r < uh; ++r)
      for (int c = 0; c < uw; ++c) {
        // NV12 interleaves U and V, hence two bytes per column. With pitch 64, row 1 and column 3
        // give offset 70 for U and 71 for V.
        const std::size_t at = std::size_t(std::min<unsigned>(r, ch - 1)) * s.pitch + 2 * std::min<unsigned>(c, cw - 1);
        u[std::size_t(r) * uw + c] = chroma[at];
        v[std::size_t(r) * uw + c] = chroma[at + 1];
      }
  }
  // Zeroed planes still make a well-formed JPEG of the right size, so only a check of the decoded
  // pixels can notice this fault.
  if (garbage) {
    std::fill(y.begin(), y.end(), 0);
    std::fill(u.begin(), u.end(), 0);
    std::fill(v.begin(), v.end(), 0);
  }
  const unsigned char* planes[3] = {y.data(), u.data(), v.data()};
  int strides[3] = {yw, uw, uw};
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With out null and size 0 the library allocates the output itself, so it is copied into the
  // vector and then released with tjFree. For gray, the empty second and third planes are not
  // read.
  tjCompressFromYUVPlanes(tj, planes, int(w), strides, int(h), samp, &out, &size, 90, 0);
  std::vector<std::uint8_t> jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// Registers an image and the buffer behind it.
void add_image(va::Image* img, Buffer b) {
  img->buf = next_id++;
  buffers[img->buf] = std::move(b);
  img->image_id = next_id++;
  images[img->image_id] = img->buf;
  count_live();
}

// Copies the bytes out because a value at an arbitrary offset in a byte vector may not be aligned
// for T.
template <class T>
T read(const std::vector<std::uint8_t>& b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

}  // namespace

extern "C" {

StubVaStats* stub_va_stats() { return &stats; }

int vaInitialize(void*, int* major, int* minor) {
  if (env("STUB_VA_INIT_FAIL")) return 1;
  *major = 1;
  *minor = 20;
  return 0;
}
int vaTerminate(void*) {
  ++stats.terminated;
  return 0;
}
const char* vaErrorStr(int) { return env("STUB_VA_NO_ERRSTR") ? nullptr : "stub failure"; }
// The padding and the newline do not appear in the greeting the tests expect, so the helper has to
// trim them.
const char* vaQueryVendorString(void*) { return "  Stub VA driver \n"; }
int vaMaxNumEntrypoints(void*) { return 5; }
int vaQueryConfigEntrypoints(void*, int profile, int* list, int* count) {
  if (profile != va::kProfileJpegBaseline) return 12;
  list[0] = 1;  // decoding
  // Written even under STUB_VA_NO_ENCODE; the count of 1 is what hides it. The caller must go by
  // the count and not by the list.
  list[1] = va::kEntrypointEncPicture;
  *count = env("STUB_VA_NO_ENCODE") ? 1 : 2;
  return 0;
}
int vaGetConfigAttributes(void*, int, int, va::ConfigAttrib* attribs, int n) {
  for (int i = 0; i < n; ++i) {
    switch (attribs[i].type) {
      case va::kAttribRtFormat:
        // Bit 0x1 stands for 4:2:0 and 0x10 for gray, so 0x11 offers both. STUB_VA_NO_420 wins if
        // both variables are set.
        attribs[i].value = env("STUB_VA_NO_420") ? 0x10 : env("STUB_VA_NO_GRAY") ? 0x1 : 0x11;
        break;
      case va::kAttribPackedHeaders: attribs[i].value = env("STUB_VA_NO_PACKED") ? 0x1 : 0x11; break;
      case va::kAttribMaxPictureWidth: attribs[i].value = env_number("STUB_VA_MAX_WIDTH", va::kAttribNotSupported); break;
      default: attribs[i].value = va::kAttribNotSupported;
    }
  }
  return 0;
}
int vaCreateConfig(void*, int, int, va::ConfigAttrib* attribs, int n, va::Id* id) {
  // Recorded before the fault check, so a refused configuration is counted too.
  stats.last_config_attribs = unsigned(n);
  // The render format is taken by position, not by type: the caller must pass it as the first
  // attribute.
  if (attribs[0].value == va::kRtFormatYuv400 && env("STUB_VA_GRAY_CONFIG_FAIL")) return 1;
  *id = next_id++;
  configs[*id] = Config{attribs[0].value};
  count_live();
  return 0;
}
int vaDestroyConfig(void*, va::Id id) {
  configs.erase(id);
  count_live();
  return 0;
}
int vaCreateSurfaces(void*, unsigned format, unsigned w, unsigned h, va::Id* out, unsigned, void*, unsigned) {
  Surface s{format, w, h, align64(w), {}};
  va::Image img{};
  layout(format, w, h, img);
  // Zero-filled, so a surface that was never uploaded encodes as zeroes and not as leftover
  // memory.
  s.data.assign(img.data_size, 0);
  *out = next_id++;
  surfaces[*out] = std::move(s);
  stats.surface_width = w;
  stats.surface_height = h;
  ++stats.surfaces_created;
  count_live();
  return 0;
}
int vaDestroySurfaces(void*, va::Id* ids, int n) {
  for (int i = 0; i < n; ++i) surfaces.erase(ids[i]);
  count_live();
  return 0;
}
int vaCreateContext(void*, va::Id, int, int, int, va::Id* targets, int, va::Id* ctx) {
  *ctx = next_id++;
  contexts[*ctx] = Context{targets[0], {}};
  count_live();
  return 0;
}
int vaDestroyContext(void*, va::Id id) {
  contexts.erase(id);
  count_live();
  return 0;
}
int vaCreateBuffer(void*, va::Id, int type, unsigned size, unsigned n, void* data, va::Id* id) {
  Buffer b;
  b.type = type;
  // A coded buffer only reserves room here. It has no segments until vaEndPicture, and mapping it
  // before then yields a null pointer with a success status.
  if (type == va::kBufCoded) b.coded.reserve(size);
  else if (data) b.data.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size * n);
  *id = next_id++;
  buffers[*id] = std::move(b);
  count_live();
  return 0;
}
int vaDestroyBuffer(void*, va::Id id) {
  buffers.erase(id);
  count_live();
  return 0;
}
int vaMapBuffer(void*, va::Id id, void** out) {
  auto it = buffers.find(id);
  if (it == buffers.end()) return 7;
  Buffer& b = it->second;
  if (b.type == va::kBufCoded) *out = b.segments.empty() ? nullptr : b.segments.data();
  else if (b.surface_view) *out = surfaces[b.surface_view].data.data();
  else *out = b.data.data();
  return 0;
}
int vaUnmapBuffer(void*, va::Id) { return 0; }
int vaDeriveImage(void*, va::Id surface, va::Image* img) {
  if (env("STUB_VA_NO_DERIVE")) return 1;
  const Surface& s = surfaces[surface];
  *img = {};
  layout(s.format, s.width, s.height, *img);
  // Only the label changes; the planes are still laid out as before. A caller has to check the
  // format before it writes.
  if (env("STUB_VA_DERIVE_WRONG")) img->format.fourcc = 0x32315659;  // YV12
  Buffer b;
  b.surface_view = surface;
  add_image(img, std::move(b));
  return 0;
}
int vaMaxNumImageFormats(void*) { return 4; }
int vaQueryImageFormats(void*, va::ImageFormat* list, int* n) {
  list[0] = {};
  list[0].fourcc = va::kFourccNv12;
  list[1] = {};
  list[1].fourcc = va::kFourccY800;
  *n = 2;
  return 0;
}
int vaCreateImage(void*, va::ImageFormat* format, int w, int h, va::Image* img) {
  *img = {};
  // Any format other than Y800 is laid out as NV12.
  unsigned rt = format->fourcc == va::kFourccY800 ? va::kRtFormatYuv400 : va::kRtFormatYuv420;
  layout(rt, unsigned(w), unsigned(h), *img);
  Buffer b;
  b.data.assign(img->data_size, 0);
  add_image(img, std::move(b));
  return 0;
}
int vaPutImage(void*, va::Id surface, va::Id image, int, int, unsigned, unsigned, int, int, unsigned, unsigned) {
  Surface& s = surfaces[surface];
  const Buffer& b = buffers[images[image]];
  // Copies the whole image and ignores the rectangles. The smaller size bounds the copy, but rows
  // match only if image and surface have the same format and dimensions.
  std::memcpy(s.data.data(), b.data.data(), std::min(s.data.size(), b.data.size()));
  ++stats.put_images;
  return 0;
}
int vaDestroyImage(void*, va::Id image) {
  auto it = images.find(image);
  if (it != images.end()) {
    // The image owns its buffer, so both go together and the caller need not destroy the buffer
    // separately.
    buffers.erase(it->second);
    images.erase(it);
  }
  count_live();
  return 0;
}
int vaBeginPicture(void*, va::Id ctx, va::Id) {
  contexts[ctx].rendered.clear();
  return 0;
}
int vaRenderPicture(void*, va::Id ctx, va::Id* ids, int n) {
  // Replaces the list instead of adding to it, so all buffers of a picture must come in one call.
  contexts[ctx].rendered.assign(ids, ids + n);
  stats.buffers_rendered = unsigned(n);
  return 0;
}
int vaEndPicture(void*, va::Id ctx) {
  Context& c = contexts[ctx];
  const Buffer* picture = nullptr;
  const Buffer* header = nullptr;
  for (va::Id id : c.rendered) {
    const Buffer& b = buffers[id];
    if (b.type == va::kBufPictureParameter) picture = &b;
    if (b.type == va::kBufPackedHeaderData) header = &b;
  }
  if (!picture) return 8;
  // Fields are read at fixed byte offsets: width at 4, height at 6, the coded buffer's id at 8 and
  // quality at 28. The helper's parameter struct must have exactly this layout.
  unsigned w = read<std::uint16_t>(picture->data, 4), h = read<std::uint16_t>(picture->data, 6);
  va::Id coded_id = read<std::uint32_t>(picture->data, 8);
  unsigned quality = picture->data[28];
  const Surface& s = surfaces[c.surface];
  // The default floor of 0 never triggers, since no unsigned quality is below it.
  bool garbage = quality < env_number("STUB_VA_QUALITY_FLOOR", 0) ||
                 (s.format == va::kRtFormatYuv400 && env("STUB_VA_GRAY_GARBAGE"));
  std::vector<std::uint8_t> jpeg = encode_surface(s, w, h, garbage);
  std::vector<std::uint8_t> out;
  if (header) {
    out = header->data;
    // The scan was coded with this encoder's own tables, so the caller's header must carry
    // matching tables, size and sampling for the picture to decode correctly.
    auto scan = stub::after_scan_header(jpeg);
    out.insert(out.end(), scan.begin(), scan.end());
  } else {
    out = jpeg;
  }
  // The last two bytes of a JPEG are its end-of-image marker.
  if (env("STUB_VA_NO_EOI")) out.resize(out.size() - 2);

  Buffer& coded = buffers[coded_id];
  coded.coded = std::move(out);
  unsigned pieces = env_number("STUB_VA_SEGMENTS", 3);
  coded.segments.assign(pieces, va::CodedSegment{});
  // The added 1 makes the pieces cover the remainder: 1000 bytes in 3 pieces give a step of 334
  // and sizes 334, 334 and 332.
  std::size_t at = 0, step = coded.coded.size() / pieces + 1;
  for (unsigned i = 0; i < pieces; ++i) {
    std::size_t n = std::min(step, coded.coded.size() - at);
    coded.segments[i].size = std::uint32_t(n);
    coded.segments[i].buf = coded.coded.data() + at;
    coded.segments[i].next = i + 1 < pieces ? &coded.segments[i + 1] : nullptr;
    at += n;
  }
  return 0;
}
// Nothing to wait for: vaEndPicture finishes the encoding before it returns.
int vaSyncSurface(void*, va::Id) { return 0; }

}  // extern "C"
