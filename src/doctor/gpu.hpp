#pragma once
// The GPU probe: a child copy of the program asks the graphics libraries of
// this machine for one adapter (Vulkan first, then OpenGL ES through EGL,
// Mesa's software renderers included) and answers with one JSON line; the
// parent waits at most 3 seconds for that line and folds every failure into
// {"available": false, "reason": ...}.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"

namespace rudivedava::doctor {

// The adapter limits that decide the limit tier.
struct AdapterLimits {
  std::uint32_t max_texture_1d = 0;
  std::uint32_t max_texture_2d = 0;
  std::uint32_t max_texture_3d = 0;
  std::uint32_t max_array_layers = 0;
  std::uint32_t max_bind_groups = 0;
  std::uint64_t max_uniform_buffer = 0;
  std::uint64_t max_storage_buffer = 0;
  std::uint32_t max_vertex_buffers = 0;
  std::uint32_t max_vertex_attributes = 0;
  std::uint32_t max_compute_shared_memory = 0;
  std::uint32_t max_compute_invocations = 0;
  std::uint32_t max_compute_size[3] = {0, 0, 0};
  std::uint32_t max_compute_groups = 0;  // per dimension, the smallest
};

struct Adapter {
  std::string name;
  std::string backend;      // "vulkan", "gl" ...
  std::string device_type;  // "other", "integrated", "discrete", "virtual", "cpu"
  std::string driver;
  AdapterLimits limits;
};

// 8192 when the limits meet the default set, 2048 when they meet the reduced
// set, nothing otherwise.
std::optional<std::uint32_t> limit_tier(const AdapterLimits& limits);
// A CPU device, or a name naming one of the known software renderers.
bool is_software(std::string_view name, std::string_view device_type);
// The child's answer for an adapter.
json::Value answer_for(const Adapter& adapter);

// Asks this machine's graphics libraries; the adapter, or the reason there is none.
Result<Adapter, std::string> find_adapter();

// The child side: writes the answer line to standard output; throws when it
// cannot be written.
void run_gpu_probe();

inline constexpr std::chrono::seconds kProbeDeadline{3};
inline constexpr std::size_t kAnswerCap = 65536;

// "the graphics driver did not answer within 3 s".
Error gpu_timeout_error(std::chrono::seconds deadline = kProbeDeadline);

// The parent side with its inputs: the program run with "__gpu-probe" and
// the deadline. Never fails.
json::Value probe_graphics(const std::filesystem::path& executable, std::chrono::milliseconds deadline = kProbeDeadline);
// The program the probe runs: RUDIVEDAVA_EXECUTABLE when set; else this
// program's own executable, the target of `self` (or the link itself when
// it runs but its target cannot be read); else, with no such link (no /proc),
// the bare name "rudivedava", which `probe_graphics` looks up on the search
// path. A name without "/" is looked up there, whatever gave it.
std::filesystem::path probe_executable(const std::filesystem::path& self = "/proc/self/exe");
// The parent side as the doctor report runs it.
json::Value graphics();

}  // namespace rudivedava::doctor
