/*
 * Finds and loads the CUDA runtime and nvJPEG at run time, then runs the helper process that
 * encodes with them. Libraries owns the two library handles and the table of function pointers
 * taken from them, and everything else calls through that table. The helper loads the libraries,
 * builds the encoder, sets up pinning, sends a greeting on stdout and only then serves requests
 * from stdin. If loading or building throws an Error, the greeting carries its text and the helper
 * ends.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "accel/dynlib.hpp"
#include "nvjpeg/nvjpeg.hpp"

namespace rudivedava::nvjpeg {

using accel::open_library;
using accel::resolve;

// Each version is tried in every directory before the next older one, so a 13 in the last
// directory wins over a 12 in the first. The empty directory leaves a bare name, which the dynamic
// loader looks up on its own search path. With lib_dir given there are 4 * 6 = 24 pairs, without
// it 20.
std::vector<std::pair<std::string, std::string>> Libraries::candidates(std::optional<std::string> lib_dir) {
  static constexpr std::pair<const char*, const char*> kNames[] = {
      {"libcudart.so.13", "libnvjpeg.so.13"},
      {"libcudart.so.12", "libnvjpeg.so.12"},
      {"libcudart.so.11.0", "libnvjpeg.so.11"},
      {"libcudart.so", "libnvjpeg.so"},
  };
  std::vector<std::string> dirs = {""};
  if (lib_dir) dirs.push_back(*lib_dir + "/");
  for (const char* d : {"/usr/local/cuda/lib64/", "/usr/local/cuda/targets/sbsa-linux/lib/",
                        "/usr/local/cuda/targets/aarch64-linux/lib/", "/usr/local/cuda/targets/x86_64-linux/lib/"})
    dirs.emplace_back(d);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [runtime, codec] : kNames)
    for (const auto& dir : dirs) out.emplace_back(dir + runtime, dir + codec);
  return out;
}

Libraries Libraries::load() {
  std::optional<std::string> lib_dir;
  if (const char* v = std::getenv("RUDIVEDAVA_CUDA_LIB_DIR")) lib_dir = v;
  Libraries libs;
  std::string last_error;
  for (const auto& [runtime, codec] : candidates(lib_dir)) {
    std::string runtime_error, codec_error;
    void* rt = open_library(runtime.c_str(), runtime_error);
    void* nv = open_library(codec.c_str(), codec_error);
    if (rt && nv) {
      libs.cudart_ = rt;
      libs.nvjpeg_ = nv;
      break;
    }
    // Both libraries must come from the same candidate; a half that did open is closed so that
    // versions are not mixed.
    if (rt) ::dlclose(rt);
    if (nv) ::dlclose(nv);
    // Only the last candidate's reason survives to the final message, the runtime's own if that
    // failed to open.
    last_error = rt ? codec_error : runtime_error;
  }
  if (!libs.cudart_)
    throw Error(fmt::format("CUDA runtime and nvJPEG libraries not found ({})", last_error));

  // libs already owns both handles, so an exception from here on closes them through its
  // destructor.
  Api& a = libs.api_;
  void* rt = libs.cudart_;
  void* nv = libs.nvjpeg_;
  resolve(a.cudaMalloc, rt, "cudaMalloc");
  resolve(a.cudaFree, rt, "cudaFree");
  resolve(a.cudaMemcpy, rt, "cudaMemcpy");
  resolve(a.cudaStreamSynchronize, rt, "cudaStreamSynchronize");
  resolve(a.cudaHostRegister, rt, "cudaHostRegister");
  resolve(a.cudaHostUnregister, rt, "cudaHostUnregister");
  resolve(a.cudaHostGetDevicePointer, rt, "cudaHostGetDevicePointer");
  resolve(a.cudaGetDevice, rt, "cudaGetDevice");
  resolve(a.cudaDeviceGetAttribute, rt, "cudaDeviceGetAttribute");
  resolve(a.nvjpegGetProperty, nv, "nvjpegGetProperty");
  resolve(a.nvjpegCreateSimple, nv, "nvjpegCreateSimple");
  resolve(a.nvjpegDestroy, nv, "nvjpegDestroy");
  resolve(a.nvjpegEncoderStateCreate, nv, "nvjpegEncoderStateCreate");
  resolve(a.nvjpegEncoderStateDestroy, nv, "nvjpegEncoderStateDestroy");
  resolve(a.nvjpegEncoderParamsCreate, nv, "nvjpegEncoderParamsCreate");
  resolve(a.nvjpegEncoderParamsDestroy, nv, "nvjpegEncoderParamsDestroy");
  resolve(a.nvjpegEncoderParamsSetQuality, nv, "nvjpegEncoderParamsSetQuality");
  resolve(a.nvjpegEncoderParamsSetSamplingFactors, nv, "nvjpegEncoderParamsSetSamplingFactors");
  resolve(a.nvjpegEncodeImage, nv, "nvjpegEncodeImage");
  resolve(a.nvjpegEncodeYUV, nv, "nvjpegEncodeYUV");
  resolve(a.nvjpegEncodeRetrieveBitstream, nv, "nvjpegEncodeRetrieveBitstream");
  return libs;
}

// The source's handles become null so that its destructor closes nothing. The copied function
// pointers stay valid because the libraries remain loaded.
Libraries::Libraries(Libraries&& o) noexcept
    : api_(o.api_), cudart_(std::exchange(o.cudart_, nullptr)), nvjpeg_(std::exchange(o.nvjpeg_, nullptr)) {}

// Closes in the reverse of the opening order; afterwards no pointer from api_ may be called.
Libraries::~Libraries() {
  if (nvjpeg_) ::dlclose(nvjpeg_);
  if (cudart_) ::dlclose(cudart_);
}

namespace {

// Creates the nvJPEG objects with quality 90; on failure destroys what was
// made and throws "{} failed with status {}".
std::unique_ptr<Encoder> make_encoder(const Api& api) {
  // Null marks what has not been created yet, which is how the catch block knows what to destroy.
  Handle handle = nullptr;
  State state = nullptr;
  Params params = nullptr;
  try {
    check("nvjpegCreateSimple", api.nvjpegCreateSimple(&handle));
    check("nvjpegEncoderStateCreate", api.nvjpegEncoderStateCreate(handle, &state, nullptr));
    check("nvjpegEncoderParamsCreate", api.nvjpegEncoderParamsCreate(handle, &params, nullptr));
    check("nvjpegEncoderParamsSetQuality", api.nvjpegEncoderParamsSetQuality(params, 90, nullptr));
  } catch (...) {
    if (params) api.nvjpegEncoderParamsDestroy(params);
    if (state) api.nvjpegEncoderStateDestroy(state);
    if (handle) api.nvjpegDestroy(handle);
    throw;
  }
  // From here the Encoder owns the three objects and destroys them in the same order as the catch
  // block.
  return std::make_unique<Encoder>(api, handle, state, params);
}

// An integrated GPU that can map host memory reads the shared file in place.
bool zero_copy(const Api& api) {
  // A query that fails counts as no, which leaves the encoder on the copying path.
  int device = 0, integrated = 0, can_map = 0;
  if (api.cudaGetDevice(&device) != 0) return false;
  if (api.cudaDeviceGetAttribute(&integrated, kDevAttrIntegrated, device) != 0) return false;
  if (api.cudaDeviceGetAttribute(&can_map, kDevAttrCanMapHostMemory, device) != 0) return false;
  return integrated == 1 && can_map == 1;
}

}  // namespace
}  // namespace rudivedava::nvjpeg

namespace rudivedava::accel {

void run_nvjpeg_helper() {
  std::FILE* out = stdout;
  std::optional<nvjpeg::Libraries> libs;
  std::unique_ptr<nvjpeg::Encoder> encoder;  // released before the libraries
  std::string version;
  try {
    libs.emplace(nvjpeg::Libraries::load());
    int major = 0, minor = 0;
    // Property 0 is the major version and 1 the minor; 12 and 3 are reported as "12.3".
    libs->api().nvjpegGetProperty(0, &major);
    libs->api().nvjpegGetProperty(1, &minor);
    version = fmt::format("{}.{}", major, minor);
    encoder = nvjpeg::make_encoder(libs->api());
  } catch (const Error& e) {
    // Keeps the order of the normal exit: an encoder's destructor calls into the libraries, so it
    // has to go first.
    encoder.reset();
    libs.reset();
    write_reply(out, Reply{.ok = false, .error = e.text()});
    return;  // the parent learns the reason from the greeting
  }
  const char* pin = std::getenv("RUDIVEDAVA_NVJPEG_PIN");
  // Pinning is on unless the variable is exactly "0"; unset, empty or any other text leaves it on.
  // Both settings are read by mapped, so they are fixed before serve receives the encoder.
  encoder->configure_pinning(!(pin && std::string_view(pin) == "0"), nvjpeg::zero_copy(libs->api()));
  write_reply(out, Reply{.ok = true, .version = version});
  LineReader in(0);
  serve(*encoder, in, out);
}

}  // namespace rudivedava::accel
