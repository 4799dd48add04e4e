/*
 * Compresses raw frames to JPEG through nvJPEG and detects whether the host shows an NVIDIA
 * driver. mapped may register a shared area with CUDA; encode then reads frames there in place if
 * it got a device address, and otherwise copies them to a device buffer kept between calls. A
 * nonzero status from a step of encode becomes an Error through check, which ends that frame.
 */
#include <sys/stat.h>

#include <array>

#include <fmt/format.h>

#include "nvjpeg/nvjpeg.hpp"

namespace rudivedava::nvjpeg {
namespace {

bool nvidia_root() { return nvidia("/"); }

}  // namespace

// One existing trace is enough. The traces carry no leading slash because joining an absolute path
// would discard root.
bool nvidia(const std::filesystem::path& root) {
  static constexpr std::array<const char*, 6> kTraces = {
      "dev/nvidiactl", "dev/nvmap", "dev/nvhost-ctrl-gpu", "dev/nvgpu", "proc/driver/nvidia/version",
      "sys/module/nvidia"};
  for (const char* trace : kTraces) {
    struct stat st {};
    if (::stat((root / trace).c_str(), &st) == 0) return true;
  }
  return false;
}

const accel::HelperBackend NVJPEG{
    .name = "nvJPEG",
    .mode = "__nvjpeg",
    .env_switch = "RUDIVEDAVA_NVJPEG",
    .present = nvidia_root,
    .helper_env = {},
    .supported = accel::kHelperBackendsSupported,
};

void check(const char* name, int status) {
  if (status != 0) throw Error(fmt::format("{} failed with status {}", name, status));
}

// The params and state go before the handle they were created from. These calls run library code,
// so the libraries must still be open.
Encoder::~Encoder() {
  if (device_) api_.cudaFree(device_);
  if (params_) api_.nvjpegEncoderParamsDestroy(params_);
  if (state_) api_.nvjpegEncoderStateDestroy(state_);
  if (handle_) api_.nvjpegDestroy(handle_);
}

// Registration is optional: when it fails the pointers stay null and encode copies as usual.
// Without zero copy the area is still pinned, but pinned_device_ stays null.
void Encoder::mapped(std::span<std::uint8_t> area) {
  if (!pin_) return;
  unsigned flags = zero_copy_ ? kHostRegisterMapped : kHostRegisterDefault;
  if (api_.cudaHostRegister(area.data(), area.size(), flags) != 0) return;
  pinned_host_ = area.data();
  void* device = nullptr;
  if (zero_copy_ && api_.cudaHostGetDevicePointer(&device, area.data(), 0) == 0) pinned_device_ = device;
}

// Must run while the area is still mapped, as CUDA looks the registration up by its address.
void Encoder::unmapping(std::span<std::uint8_t>) {
  if (pinned_host_) api_.cudaHostUnregister(const_cast<void*>(pinned_host_));
  pinned_host_ = nullptr;
  pinned_device_ = nullptr;
}

std::size_t Encoder::encode(const accel::Request& request, std::span<const std::uint8_t> input,
                            std::span<std::uint8_t> output) {
  const int width = static_cast<int>(request.width), height = static_cast<int>(request.height);
  const std::size_t pitch = static_cast<std::size_t>(request.channels) * request.width;

  void* image = nullptr;
  // The device address stands for the start of the area, so only an input that begins exactly
  // there can use it.
  if (pinned_device_ && input.data() == pinned_host_) {
    image = pinned_device_;
  } else {
    if (input.size() > device_capacity_) {
      if (device_) api_.cudaFree(device_);
      // Cleared before the new allocation: if cudaMalloc fails, the destructor must not free the
      // old buffer again.
      device_ = nullptr;
      device_capacity_ = 0;
      void* fresh = nullptr;
      check("cudaMalloc", api_.cudaMalloc(&fresh, input.size()));
      device_ = fresh;
      device_capacity_ = input.size();
    }
    check("cudaMemcpy", api_.cudaMemcpy(device_, input.data(), input.size(), kMemcpyHostToDevice));
    image = device_;
  }

  Image planes{};
  planes.channel[0] = static_cast<unsigned char*>(image);
  // Rows are tightly packed; three channels at width 640 give a pitch of 1920 bytes.
  planes.pitch[0] = pitch;
  if (request.channels == 1) {
    check("nvjpegEncoderParamsSetSamplingFactors", api_.nvjpegEncoderParamsSetSamplingFactors(params_, kCssGray, nullptr));
    check("nvjpegEncodeYUV",
          api_.nvjpegEncodeYUV(handle_, state_, params_, &planes, kCssGray, width, height, nullptr));
  } else {
    check("nvjpegEncoderParamsSetSamplingFactors", api_.nvjpegEncoderParamsSetSamplingFactors(params_, kCss420, nullptr));
    check("nvjpegEncodeImage",
          api_.nvjpegEncodeImage(handle_, state_, params_, &planes, kInputRgbi, width, height, nullptr));
  }
  check("cudaStreamSynchronize", api_.cudaStreamSynchronize(nullptr));

  std::size_t length = 0;
  // With no destination this call only reports the length, so the size can be checked before any
  // byte is written to output.
  check("nvjpegEncodeRetrieveBitstream", api_.nvjpegEncodeRetrieveBitstream(handle_, state_, nullptr, &length, nullptr));
  if (length > output.size()) throw Error("JPEG exceeds the shared buffer");
  check("nvjpegEncodeRetrieveBitstream",
        api_.nvjpegEncodeRetrieveBitstream(handle_, state_, output.data(), &length, nullptr));
  check("cudaStreamSynchronize", api_.cudaStreamSynchronize(nullptr));
  return length;
}

}  // namespace rudivedava::nvjpeg
