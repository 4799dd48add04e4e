/*
 * Runs the nvJPEG encoder without a GPU by handing it a table of fake CUDA and nvJPEG functions.
 * The fakes use host memory as device memory and record what they see in the shared g, which the
 * encoder tests reset first and then compare with the expected calls. The reset also discards a
 * failure status left by an earlier test. Two further tests check how NVIDIA is detected below a
 * root directory and in which order library pairs are tried.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "nvjpeg/nvjpeg.hpp"
#include "../accel/support.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;

namespace {

// What the fake CUDA runtime and nvJPEG saw.
struct Calls {
  std::vector<std::string> log;
  std::size_t stream_length = 100;
  // A nonzero value is returned by fake_memcpy as its status, before anything is copied or logged.
  int fail_memcpy = 0;
  void* last_image = nullptr;
  std::size_t last_pitch = 0;
} g;


int fake_malloc(void** p, std::size_t n) {
  *p = std::malloc(n);
  g.log.push_back("malloc " + std::to_string(n));
  return 0;
}
int fake_free(void* p) {
  std::free(p);
  g.log.push_back("free");
  return 0;
}
int fake_memcpy(void* d, const void* s, std::size_t n, int kind) {
  if (g.fail_memcpy) return g.fail_memcpy;
  std::memcpy(d, s, n);
  g.log.push_back("memcpy " + std::to_string(n) + " kind " + std::to_string(kind));
  return 0;
}
int fake_sync(nvjpeg::Stream) { return 0; }
int fake_register(void*, std::size_t n, unsigned flags) {
  g.log.push_back("register " + std::to_string(n) + " flags " + std::to_string(flags));
  return 0;
}
int fake_unregister(void*) {
  g.log.push_back("unregister");
  return 0;
}
// The result lies one byte past the host pointer, so a test can tell which address the encoder
// passed on. The fake encoders record the pointer without reading pixels through it.
int fake_device_pointer(void** d, void* h, unsigned) {
  *d = static_cast<char*>(h) + 1;  // a distinct "device" address
  return 0;
}
int fake_sampling(nvjpeg::Params, int css, nvjpeg::Stream) {
  g.log.push_back("sampling " + std::to_string(css));
  return 0;
}
int fake_encode_image(nvjpeg::Handle, nvjpeg::State, nvjpeg::Params, const nvjpeg::Image* img, int fmt, int w, int h,
                      nvjpeg::Stream) {
  g.last_image = img->channel[0];
  g.last_pitch = img->pitch[0];
  g.log.push_back("image fmt " + std::to_string(fmt) + " " + std::to_string(w) + "x" + std::to_string(h));
  return 0;
}
int fake_encode_yuv(nvjpeg::Handle, nvjpeg::State, nvjpeg::Params, const nvjpeg::Image* img, int css, int w, int h,
                    nvjpeg::Stream) {
  g.last_image = img->channel[0];
  g.last_pitch = img->pitch[0];
  g.log.push_back("yuv css " + std::to_string(css) + " " + std::to_string(w) + "x" + std::to_string(h));
  return 0;
}
// With null data only the length is reported; otherwise stream_length bytes are written, whatever
// length came in. The caller therefore has to compare the length with its buffer first.
int fake_retrieve(nvjpeg::Handle, nvjpeg::State, unsigned char* data, std::size_t* length, nvjpeg::Stream) {
  if (data) std::memset(data, 0xAB, g.stream_length);
  *length = g.stream_length;
  return 0;
}
int fake_destroy(void*) { return 0; }

nvjpeg::Api fake_api() {
  nvjpeg::Api a;
  a.cudaMalloc = fake_malloc;
  a.cudaFree = fake_free;
  a.cudaMemcpy = fake_memcpy;
  a.cudaStreamSynchronize = fake_sync;
  a.cudaHostRegister = fake_register;
  a.cudaHostUnregister = fake_unregister;
  a.cudaHostGetDevicePointer = fake_device_pointer;
  a.nvjpegEncoderParamsSetSamplingFactors = fake_sampling;
  a.nvjpegEncodeImage = fake_encode_image;
  a.nvjpegEncodeYUV = fake_encode_yuv;
  a.nvjpegEncodeRetrieveBitstream = fake_retrieve;
  a.nvjpegDestroy = fake_destroy;
  a.nvjpegEncoderStateDestroy = fake_destroy;
  a.nvjpegEncoderParamsDestroy = fake_destroy;
  return a;
}

}  // namespace

TEST(NvidiaPresence, LooksOnlyBelowTheGivenRoot) {
  // One trace at a time is placed in a fresh root, so each must suffice alone. The files are
  // empty: existence counts, not content.
  for (const char* trace : {"dev/nvmap", "sys/module/nvidia", "proc/driver/nvidia/version"}) {
    TempDir root;
    fs::create_directories((root.path() / trace).parent_path());
    std::ofstream(root.path() / trace) << "";
    EXPECT_TRUE(nvjpeg::nvidia(root.path())) << trace;
  }
  TempDir empty;
  fs::create_directories(empty.path() / "dev" / "dri");
  EXPECT_FALSE(nvjpeg::nvidia(empty.path()));
  EXPECT_EQ(nvjpeg::NVJPEG.mode, "__nvjpeg");
  EXPECT_EQ(nvjpeg::NVJPEG.env_switch, "RUDIVEDAVA_NVJPEG");
}

TEST(NvjpegLibraries, NamePairsComeFirstThenDirectories) {
  auto c = nvjpeg::Libraries::candidates("/opt/cuda");
  // Four library generations, 13, 12, 11 and unversioned, with six places each make 24 pairs: the
  // bare name, the given directory and four more. Index 6 therefore starts version 12 and index 12
  // version 11. Without a given directory one place per generation drops out, leaving 20.
  ASSERT_EQ(c.size(), 24u);
  EXPECT_EQ(c[0], (std::pair<std::string, std::string>{"libcudart.so.13", "libnvjpeg.so.13"}));
  EXPECT_EQ(c[1], (std::pair<std::string, std::string>{"/opt/cuda/libcudart.so.13", "/opt/cuda/libnvjpeg.so.13"}));
  EXPECT_EQ(c[6].first, "libcudart.so.12");
  EXPECT_EQ(c[12], (std::pair<std::string, std::string>{"libcudart.so.11.0", "libnvjpeg.so.11"}));
  EXPECT_EQ(c[23].first, "/usr/local/cuda/targets/x86_64-linux/lib/libcudart.so");
  EXPECT_EQ(nvjpeg::Libraries::candidates(std::nullopt).size(), 20u);
}

TEST(NvjpegEncoder, StagingBufferGrowsOnlyForLargerImages) {
  g = {};
  nvjpeg::Api api = fake_api();
  nvjpeg::Encoder enc(api, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> in(3 * 8 * 4, 1), big(3 * 16 * 8, 2), out(200);
  accel::Request small{8, 4, 3, "f", 1000}, large{16, 8, 3, "f", 1000};
  EXPECT_EQ(enc.encode(small, in, out), 100u);
  EXPECT_EQ(enc.encode(small, in, out), 100u);
  EXPECT_EQ(enc.encode(large, big, out), 100u);
  EXPECT_EQ(enc.encode(small, in, out), 100u);
  EXPECT_EQ(enc.device_capacity(), big.size());
  std::vector<std::string> allocations;
  for (auto& l : g.log)
    if (l.starts_with("malloc") || l == "free") allocations.push_back(l);
  // The small image needs 8 * 4 * 3 = 96 bytes and the large one 16 * 8 * 3 = 384. The second
  // small image reuses the 96 bytes, the large one replaces them, and the last small one fits in
  // the 384 kept. The encoder is still alive here, so its final free is not in the log.
  EXPECT_EQ(allocations, (std::vector<std::string>{"malloc 96", "free", "malloc 384"}));
  EXPECT_EQ(g.log.back(), "image fmt 5 8x4");
  EXPECT_EQ(g.last_pitch, 24u);
  EXPECT_NE(std::find(g.log.begin(), g.log.end(), "sampling 2"), g.log.end());
}

TEST(NvjpegEncoder, GrayUsesTheGraySamplingAndLumaPlane) {
  g = {};
  nvjpeg::Api api = fake_api();
  nvjpeg::Encoder enc(api, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> in(10 * 3), out(200);
  enc.encode({10, 3, 1, "f", 1000}, in, out);
  // One gray byte per pixel gives 10 * 3 = 30 bytes and a pitch of 10, and the image goes through
  // the YUV call, not the RGB one.
  EXPECT_EQ(g.log, (std::vector<std::string>{"malloc 30", "memcpy 30 kind 1", "sampling 6", "yuv css 6 10x3"}));
  EXPECT_EQ(g.last_pitch, 10u);
}

TEST(NvjpegEncoder, StreamMustFitTheOutputArea) {
  g = {};
  nvjpeg::Api api = fake_api();
  nvjpeg::Encoder enc(api, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> in(4), out(100);
  // A stream of 100 bytes in an output of exactly 100 is accepted; one byte less is refused.
  EXPECT_EQ(error_of([&] { enc.encode({2, 2, 1, "f", 200}, in, out); }), "(accepted)");
  out.resize(99);
  EXPECT_EQ(error_of([&] { enc.encode({2, 2, 1, "f", 200}, in, out); }), "JPEG exceeds the shared buffer");
  // The output is still too small, so this also shows that a failed copy is reported before the
  // stream length is checked.
  g.fail_memcpy = 2;
  EXPECT_EQ(error_of([&] { enc.encode({2, 2, 1, "f", 200}, in, out); }), "cudaMemcpy failed with status 2");
}

TEST(NvjpegEncoder, PinnedZeroCopyMappingIsReadInPlace) {
  g = {};
  nvjpeg::Api api = fake_api();
  nvjpeg::Encoder enc(api, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> mapping(1000), out(200);
  enc.configure_pinning(true, true);
  enc.mapped(mapping);
  enc.encode({4, 4, 3, "f", 1000}, std::span(mapping).first(48), out);
  EXPECT_EQ(g.last_image, mapping.data() + 1) << "the device address of the pinned mapping";
  // The registration covers all 1000 bytes of the mapping, though the image uses only 4 * 4 * 3 =
  // 48 of them.
  EXPECT_EQ(g.log.front(), "register 1000 flags 2");
  EXPECT_EQ(std::count_if(g.log.begin(), g.log.end(), [](auto& l) { return l.starts_with("memcpy"); }), 0);
  // Once the mapping is withdrawn its device address must not be used, so the same span has to
  // reach the encoder through another address.
  enc.unmapping(mapping);
  enc.encode({4, 4, 3, "f", 1000}, std::span(mapping).first(48), out);
  EXPECT_NE(g.last_image, mapping.data() + 1);
  EXPECT_NE(std::find(g.log.begin(), g.log.end(), "unregister"), g.log.end());

  // Pinned without zero-copy: registered with default flags, still copied.
  g = {};
  nvjpeg::Encoder copying(api, nullptr, nullptr, nullptr);
  copying.configure_pinning(true, false);
  copying.mapped(mapping);
  copying.encode({4, 4, 3, "f", 1000}, std::span(mapping).first(48), out);
  EXPECT_EQ(g.log[0], "register 1000 flags 0");
  EXPECT_EQ(g.log[2], "memcpy 48 kind 1");
}
