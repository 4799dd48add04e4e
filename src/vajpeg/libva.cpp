/*
 * Loads libva and its DRM companion at run time and wraps the calls that need error handling. A
 * Libva owns both library handles along with the entry points resolved from them, so those
 * pointers are valid only while the owning object lives. check turns a failed status into an
 * Error, and create_config relies on it. copy_segments gathers the driver's linked list of coded
 * pieces into one contiguous output.
 */
#include "vajpeg/libva.hpp"

#include <dlfcn.h>

#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "accel/dynlib.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::vajpeg {

using accel::resolve;

Libva Libva::load() { return load("libva.so.2", "libva-drm.so.2"); }

Libva Libva::load(const char* libva, const char* libva_drm) {
  Libva lib;
  std::string error;
  lib.va_ = accel::open_library(libva, error);
  if (!lib.va_) throw Error(fmt::format("libva not found ({})", error));
  // If this or a later step throws, the destructor of lib closes what was already opened.
  lib.drm_ = accel::open_library(libva_drm, error);
  if (!lib.drm_) throw Error(fmt::format("libva not found ({})", error));

  void* va = lib.va_;
  resolve(lib.vaGetDisplayDRM, lib.drm_, "vaGetDisplayDRM");
  resolve(lib.vaInitialize, va, "vaInitialize");
  resolve(lib.vaTerminate, va, "vaTerminate");
  resolve(lib.vaErrorStr, va, "vaErrorStr");
  resolve(lib.vaQueryVendorString, va, "vaQueryVendorString");
  resolve(lib.vaMaxNumEntrypoints, va, "vaMaxNumEntrypoints");
  resolve(lib.vaQueryConfigEntrypoints, va, "vaQueryConfigEntrypoints");
  resolve(lib.vaGetConfigAttributes, va, "vaGetConfigAttributes");
  resolve(lib.vaCreateConfig, va, "vaCreateConfig");
  resolve(lib.vaDestroyConfig, va, "vaDestroyConfig");
  resolve(lib.vaCreateSurfaces, va, "vaCreateSurfaces");
  resolve(lib.vaDestroySurfaces, va, "vaDestroySurfaces");
  resolve(lib.vaCreateContext, va, "vaCreateContext");
  resolve(lib.vaDestroyContext, va, "vaDestroyContext");
  resolve(lib.vaCreateBuffer, va, "vaCreateBuffer");
  resolve(lib.vaDestroyBuffer, va, "vaDestroyBuffer");
  resolve(lib.vaMapBuffer, va, "vaMapBuffer");
  resolve(lib.vaUnmapBuffer, va, "vaUnmapBuffer");
  resolve(lib.vaDeriveImage, va, "vaDeriveImage");
  resolve(lib.vaMaxNumImageFormats, va, "vaMaxNumImageFormats");
  resolve(lib.vaQueryImageFormats, va, "vaQueryImageFormats");
  resolve(lib.vaCreateImage, va, "vaCreateImage");
  resolve(lib.vaPutImage, va, "vaPutImage");
  resolve(lib.vaDestroyImage, va, "vaDestroyImage");
  resolve(lib.vaBeginPicture, va, "vaBeginPicture");
  resolve(lib.vaRenderPicture, va, "vaRenderPicture");
  resolve(lib.vaEndPicture, va, "vaEndPicture");
  resolve(lib.vaSyncSurface, va, "vaSyncSurface");
  return lib;
}

Libva::Libva(Libva&& o) noexcept { *this = std::move(o); }

// Its own libraries are closed before the other's are taken over. Exchanging the source's handles
// for null leaves one owner, so each library is closed once.
Libva& Libva::operator=(Libva&& o) noexcept {
  if (this != &o) {
    close();
    static_cast<LibvaEntries&>(*this) = o;
    va_ = std::exchange(o.va_, nullptr);
    drm_ = std::exchange(o.drm_, nullptr);
  }
  return *this;
}

Libva::~Libva() { close(); }

void Libva::close() {
  if (drm_) ::dlclose(drm_);
  if (va_) ::dlclose(va_);
  // Nulling the handles makes a second call harmless, as when a moved-from object is destroyed.
  drm_ = va_ = nullptr;
}

void check(const Libva& lib, std::string_view name, va::Status status) {
  if (status == 0) return;
  const char* text = lib.vaErrorStr ? lib.vaErrorStr(status) : nullptr;
  throw Error(fmt::format("{} failed: {} (status {})", name, text ? utf8::lossy(text) : "unknown error", status));
}

va::Id create_config(const Libva& lib, va::Display display, bool raw_headers, std::uint32_t rt_format) {
  // The packed-header attribute comes second so that passing a count of 1 leaves it out.
  va::ConfigAttrib attribs[2] = {{va::kAttribRtFormat, rt_format},
                                 {va::kAttribPackedHeaders, va::kPackedHeaderRawData}};
  va::Id config = 0;
  check(lib, "vaCreateConfig",
        lib.vaCreateConfig(display, va::kProfileJpegBaseline, va::kEntrypointEncPicture, attribs,
                           raw_headers ? 2 : 1, &config));
  return config;
}

// written counts the bytes copied so far, also when an Error is thrown partway.
void copy_segments(const va::CodedSegment* segment, std::uint32_t coded_size, std::span<std::uint8_t> output,
                   std::size_t& written) {
  written = 0;
  for (int taken = 0; segment; ++taken) {
    // Bounds the walk should the list loop back on itself: 64 segments are accepted, a 65th
    // throws.
    if (taken == 64) throw Error("too many coded segments");
    // Checked before copying: with 60 bytes written to a 100-byte output, a 50-byte segment throws
    // and nothing of it is copied.
    if (segment->size > coded_size || written + segment->size > output.size())
      throw Error("JPEG exceeds the shared buffer");
    // A segment of size zero is skipped, and its buffer pointer may then be null.
    if (segment->size > 0) {
      if (!segment->buf) throw Error("empty coded segment");
      std::memcpy(output.data() + written, segment->buf, segment->size);
      written += segment->size;
    }
    segment = static_cast<const va::CodedSegment*>(segment->next);
  }
}

}  // namespace rudivedava::vajpeg
