#pragma once
// The VA-API entry points, resolved by name from "libva.so.2" and
// "libva-drm.so.2" inside the VA-API helper process, with the one rule that
// turns a status into an error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "vajpeg/va_types.hpp"

namespace rudivedava::vajpeg {

// The entry points, in the order they are resolved.
struct LibvaEntries {
  using D = va::Display;
  using S = va::Status;
  using Id = va::Id;

  D (*vaGetDisplayDRM)(int) = nullptr;
  S (*vaInitialize)(D, int*, int*) = nullptr;
  S (*vaTerminate)(D) = nullptr;
  const char* (*vaErrorStr)(S) = nullptr;
  const char* (*vaQueryVendorString)(D) = nullptr;
  int (*vaMaxNumEntrypoints)(D) = nullptr;
  S (*vaQueryConfigEntrypoints)(D, int, int*, int*) = nullptr;
  S (*vaGetConfigAttributes)(D, int, int, va::ConfigAttrib*, int) = nullptr;
  S (*vaCreateConfig)(D, int, int, va::ConfigAttrib*, int, Id*) = nullptr;
  S (*vaDestroyConfig)(D, Id) = nullptr;
  S (*vaCreateSurfaces)(D, unsigned, unsigned, unsigned, Id*, unsigned, void*, unsigned) = nullptr;
  S (*vaDestroySurfaces)(D, Id*, int) = nullptr;
  S (*vaCreateContext)(D, Id, int, int, int, Id*, int, Id*) = nullptr;
  S (*vaDestroyContext)(D, Id) = nullptr;
  S (*vaCreateBuffer)(D, Id, int, unsigned, unsigned, void*, Id*) = nullptr;
  S (*vaDestroyBuffer)(D, Id) = nullptr;
  S (*vaMapBuffer)(D, Id, void**) = nullptr;
  S (*vaUnmapBuffer)(D, Id) = nullptr;
  S (*vaDeriveImage)(D, Id, va::Image*) = nullptr;
  int (*vaMaxNumImageFormats)(D) = nullptr;
  S (*vaQueryImageFormats)(D, va::ImageFormat*, int*) = nullptr;
  S (*vaCreateImage)(D, va::ImageFormat*, int, int, va::Image*) = nullptr;
  S (*vaPutImage)(D, Id, Id, int, int, unsigned, unsigned, int, int, unsigned, unsigned) = nullptr;
  S (*vaDestroyImage)(D, Id) = nullptr;
  S (*vaBeginPicture)(D, Id, Id) = nullptr;
  S (*vaRenderPicture)(D, Id, Id*, int) = nullptr;
  S (*vaEndPicture)(D, Id) = nullptr;
  S (*vaSyncSurface)(D, Id) = nullptr;
};

// The entry points with the two library handles, closed when dropped.
struct Libva : LibvaEntries {

  // Opens the two libraries by name (lazy binding, local symbols) and
  // resolves every entry point. Fails with "libva not found ({})" or
  // "missing symbol {}" with the loader's message as cause.
  static Libva load();
  // The same from explicit library paths.
  static Libva load(const char* libva, const char* libva_drm);

  Libva() = default;
  Libva(Libva&& o) noexcept;
  Libva& operator=(Libva&& o) noexcept;
  Libva(const Libva&) = delete;
  Libva& operator=(const Libva&) = delete;
  ~Libva();

 private:
  void close();
  void* va_ = nullptr;
  void* drm_ = nullptr;
};

// Success for status 0, else "{} failed: {} (status {})" with the driver's
// text for the status or "unknown error".
void check(const Libva& lib, std::string_view name, va::Status status);

// A JPEG-baseline encode config for a render-target format (0x1 for 4:2:0,
// 0x10 for 4:0:0), asking for raw packed headers when the driver takes them.
va::Id create_config(const Libva& lib, va::Display display, bool raw_headers, std::uint32_t rt_format);

// Appends the driver's coded segments, in chain order, to `output` at
// `written` (at most 64 segments). Fails with "JPEG exceeds the shared
// buffer", "empty coded segment" or "too many coded segments"; `written`
// then holds what was copied before.
void copy_segments(const va::CodedSegment* first, std::uint32_t coded_size, std::span<std::uint8_t> output,
                   std::size_t& written);

}  // namespace rudivedava::vajpeg
