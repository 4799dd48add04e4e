#pragma once
// The few records and entry-point types of the VA-API C interface that the
// JPEG encoder passes across, laid out as that interface defines them. The
// library itself is never linked: it is opened by name at run time.

#include <cstdint>

namespace rudivedava::vajpeg::va {

using Display = void*;
using Status = int;
using Id = std::uint32_t;  // configs, surfaces, contexts, buffers, images

inline constexpr int kProfileJpegBaseline = 12;
inline constexpr int kEntrypointEncPicture = 7;
inline constexpr std::uint32_t kRtFormatYuv420 = 0x1;
inline constexpr std::uint32_t kRtFormatYuv400 = 0x10;
inline constexpr std::uint32_t kAttribNotSupported = 0x80000000u;
inline constexpr std::uint32_t kAttribRtFormat = 0;
inline constexpr std::uint32_t kAttribPackedHeaders = 10;
inline constexpr std::uint32_t kAttribMaxPictureWidth = 18;
inline constexpr std::uint32_t kAttribMaxPictureHeight = 19;
inline constexpr std::uint32_t kPackedHeaderRawData = 0x10;
inline constexpr std::uint32_t kPackedHeaderTypeRaw = 4;
inline constexpr std::uint32_t kFourccNv12 = 0x3231564E;
inline constexpr std::uint32_t kFourccY800 = 0x30303859;
inline constexpr int kContextProgressive = 1;
inline constexpr int kBufCoded = 21;
inline constexpr int kBufPictureParameter = 23;
inline constexpr int kBufQMatrix = 11;
inline constexpr int kBufHuffmanTable = 12;
inline constexpr int kBufSliceParameter = 24;
inline constexpr int kBufPackedHeaderParameter = 25;
inline constexpr int kBufPackedHeaderData = 26;

// Sizes of the JPEG encoding parameter records.
inline constexpr unsigned kPictureParameterSize = 48;
inline constexpr unsigned kQMatrixSize = 152;
inline constexpr unsigned kHuffmanTableSize = 436;
inline constexpr unsigned kPackedHeaderParameterSize = 28;
inline constexpr unsigned kSliceParameterSize = 32;

struct ConfigAttrib {
  std::uint32_t type = 0;
  std::uint32_t value = 0;
};

struct ImageFormat {
  std::uint32_t fourcc = 0;
  std::uint32_t byte_order = 0;
  std::uint32_t bits_per_pixel = 0;
  std::uint32_t depth = 0;
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;
  std::uint32_t reserved[4] = {};
};

struct Image {
  Id image_id = 0;
  ImageFormat format;
  Id buf = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t data_size = 0;
  std::uint32_t num_planes = 0;
  std::uint32_t pitches[3] = {};
  std::uint32_t offsets[3] = {};
  std::int32_t num_palette_entries = 0;
  std::int32_t entry_bytes = 0;
  std::int8_t component_order[4] = {};
  std::uint32_t reserved[4] = {};
};

struct CodedSegment {
  std::uint32_t size = 0;
  std::uint32_t bit_offset = 0;
  std::uint32_t status = 0;
  std::uint32_t reserved = 0;
  void* buf = nullptr;
  void* next = nullptr;
  std::uint32_t va_reserved[4] = {};
};

static_assert(sizeof(ConfigAttrib) == 8);
static_assert(sizeof(ImageFormat) == 48);
static_assert(sizeof(Image) == 120);

}  // namespace rudivedava::vajpeg::va
