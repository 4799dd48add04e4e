#pragma once
// Shared pieces of the JPEG helper tests: descriptors for the fake helper's
// behaviours, private temporary directories, environment overrides,
// bounded waits and small frames.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accel/accelerator.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "frame/pixel_format.hpp"
#include "types/types.hpp"

namespace rudivedava::testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool g_present = true;
inline bool present_flag() { return g_present; }

// A descriptor that lives until the process ends, as the real ones do.
inline const accel::HelperBackend& test_backend(const std::string& mode,
                                          std::vector<std::pair<std::string, std::string>> env = {},
                                          std::string switch_name = "RDV_TEST_SWITCH") {
  // Kept for the life of the process, as real descriptors are: their
  // accelerators and background threads may still reach them at exit.
  static auto& texts = *new std::deque<std::string>;
  static auto& envs = *new std::deque<std::vector<accel::EnvPair>>;
  static auto& backends = *new std::deque<std::unique_ptr<accel::HelperBackend>>;
  auto keep = [&](std::string s) -> std::string_view { return texts.emplace_back(std::move(s)); };
  auto& pairs = envs.emplace_back();
  for (auto& [k, v] : env) pairs.emplace_back(keep(k), keep(v));
  return *backends.emplace_back(new accel::HelperBackend{.name = "Fake",
                                                   .mode = keep(mode),
                                                   .env_switch = keep(switch_name),
                                                   .present = present_flag,
                                                   .helper_env = pairs,
                                                   .supported = true});
}

using rdv_fixtures::ScopedEnv;

class TempDir : public rdv_fixtures::TempDir {
 public:
  TempDir() : rdv_fixtures::TempDir("rdv-accel") {}
  // Files of the shared-buffer kind left in the directory.
  std::size_t shm_files() const {
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(path()))
      if (e.path().extension() == ".shm") ++n;
    return n;
  }
};

// The text of the error a call throws ("unsupported: " in front when it is
// of that kind), or "(accepted)".
template <class Fn>
std::string error_of(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return (accel::is_unsupported(e) ? "unsupported: " : "") + e.text();
  }
  return "(accepted)";
}

using rdv_fixtures::wait_for;

inline bool wait_state(const accel::Accelerator& a, accel::StateKind kind, std::chrono::milliseconds limit = 5s) {
  return wait_for([&] { return a.state() == kind; }, limit);
}

// Processes whose parent is this process, zombies included.
inline std::size_t child_count() {
  std::size_t n = 0;
  const std::string self = std::to_string(::getpid());
  for (auto& e : fs::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) ++n;
  }
  return n;
}

inline types::Frame make_frame(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                               std::size_t bytes_per_pixel) {
  types::Frame f;
  f.width = width;
  f.height = height;
  f.pixel_format = format;
  f.data.resize(std::size_t{width} * height * bytes_per_pixel);
  for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>((i * 7 + i / 97) & 0xFF);
  return f;
}

inline types::Frame rgb_frame(std::uint32_t w, std::uint32_t h) { return make_frame(w, h, frame::pfnc::RGB8, 3); }

}  // namespace rudivedava::testing_support
