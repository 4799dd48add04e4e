#pragma once
// The NVIDIA backend of the helper-process JPEG encoders: the presence
// check, the descriptor, the CUDA runtime and nvJPEG entry points (loaded
// by name inside the helper only), and the per-request encoder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "accel/helper.hpp"
#include "accel/serve.hpp"

namespace rudivedava::nvjpeg {

// True when any NVIDIA driver trace exists below `root`.
bool nvidia(const std::filesystem::path& root);

extern const accel::HelperBackend NVJPEG;

// Values of the CUDA runtime and nvJPEG interfaces used here.
inline constexpr int kMemcpyHostToDevice = 1;
inline constexpr int kCssGray = 6;
inline constexpr int kCss420 = 2;
inline constexpr int kInputRgbi = 5;
inline constexpr unsigned kHostRegisterDefault = 0;
inline constexpr unsigned kHostRegisterMapped = 2;
inline constexpr int kDevAttrIntegrated = 18;
inline constexpr int kDevAttrCanMapHostMemory = 19;
inline constexpr int kMaxComponent = 4;

// nvjpegImage_t: up to four planes with their pitches.
struct Image {
  unsigned char* channel[kMaxComponent];
  std::size_t pitch[kMaxComponent];
};

using Stream = void*;
using Handle = void*;
using State = void*;
using Params = void*;

// The entry points, in the order they are resolved.
struct Api {
  int (*cudaMalloc)(void**, std::size_t) = nullptr;
  int (*cudaFree)(void*) = nullptr;
  int (*cudaMemcpy)(void*, const void*, std::size_t, int) = nullptr;
  int (*cudaStreamSynchronize)(Stream) = nullptr;
  int (*cudaHostRegister)(void*, std::size_t, unsigned) = nullptr;
  int (*cudaHostUnregister)(void*) = nullptr;
  int (*cudaHostGetDevicePointer)(void**, void*, unsigned) = nullptr;
  int (*cudaGetDevice)(int*) = nullptr;
  int (*cudaDeviceGetAttribute)(int*, int, int) = nullptr;
  int (*nvjpegGetProperty)(int, int*) = nullptr;
  int (*nvjpegCreateSimple)(Handle*) = nullptr;
  int (*nvjpegDestroy)(Handle) = nullptr;
  int (*nvjpegEncoderStateCreate)(Handle, State*, Stream) = nullptr;
  int (*nvjpegEncoderStateDestroy)(State) = nullptr;
  int (*nvjpegEncoderParamsCreate)(Handle, Params*, Stream) = nullptr;
  int (*nvjpegEncoderParamsDestroy)(Params) = nullptr;
  int (*nvjpegEncoderParamsSetQuality)(Params, int, Stream) = nullptr;
  int (*nvjpegEncoderParamsSetSamplingFactors)(Params, int, Stream) = nullptr;
  int (*nvjpegEncodeImage)(Handle, State, Params, const Image*, int, int, int, Stream) = nullptr;
  int (*nvjpegEncodeYUV)(Handle, State, Params, const Image*, int, int, int, Stream) = nullptr;
  int (*nvjpegEncodeRetrieveBitstream)(Handle, State, unsigned char*, std::size_t*, Stream) = nullptr;
};

// "{} failed with status {}" for a non-zero status.
void check(const char* name, int status);

// The loaded CUDA runtime and nvJPEG: tried as (runtime, nvJPEG) name
// pairs, version 13, 12, 11 and unversioned, each in the loader's own search,
// RUDIVEDAVA_CUDA_LIB_DIR and the usual CUDA directories.
class Libraries {
 public:
  // Fails with "CUDA runtime and nvJPEG libraries not found ({})" or
  // "missing symbol {}" with the loader's message as cause.
  static Libraries load();
  // The candidate paths in the order they are tried.
  static std::vector<std::pair<std::string, std::string>> candidates(std::optional<std::string> lib_dir);

  Libraries(Libraries&& o) noexcept;
  Libraries& operator=(Libraries&&) = delete;
  ~Libraries();

  const Api& api() const { return api_; }

 private:
  Libraries() = default;
  Api api_;
  void* cudart_ = nullptr;
  void* nvjpeg_ = nullptr;
};

// Encodes one raster per request on the default stream. It owns the nvJPEG
// handle, encoder state and parameters it is given, and its staging buffer.
class Encoder : public accel::Encoder {
 public:
  Encoder(const Api& api, Handle handle, State state, Params params)
      : api_(api), handle_(handle), state_(state), params_(params) {}
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder() override;

  std::size_t encode(const accel::Request& request, std::span<const std::uint8_t> input,
                     std::span<std::uint8_t> output) override;

  // Registers each new mapping of the shared file with CUDA when `pin`; with
  // `zero_copy` (an integrated GPU that maps host memory) the GPU then reads
  // the image straight from it. Failures only mean the image is copied.
  void configure_pinning(bool pin, bool zero_copy) {
    pin_ = pin;
    zero_copy_ = zero_copy;
  }
  void mapped(std::span<std::uint8_t> area) override;
  void unmapping(std::span<std::uint8_t> area) override;

  std::size_t device_capacity() const { return device_capacity_; }

 private:
  const Api& api_;
  Handle handle_;
  State state_;
  Params params_;
  void* device_ = nullptr;
  std::size_t device_capacity_ = 0;
  bool pin_ = false;
  bool zero_copy_ = false;
  const void* pinned_host_ = nullptr;
  void* pinned_device_ = nullptr;
};

}  // namespace rudivedava::nvjpeg

namespace rudivedava::accel {
// The "__nvjpeg" mode: greets, then serves requests until standard input
// ends. A start-up failure is reported in the greeting and returns normally;
// a fatal request error is thrown.
void run_nvjpeg_helper();
}  // namespace rudivedava::accel
