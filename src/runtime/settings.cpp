/*
 * Gathers the process's settings from the host and the environment, and keeps the thread limit in
 * an atomic where 0 means none, so readers need no lock.
 */
#include "runtime/settings.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace rudivedava::runtime {

namespace {

std::optional<std::string_view> env(const char* name) {
  const char* raw = std::getenv(name);
  return raw ? std::optional<std::string_view>(raw) : std::nullopt;
}

}  // namespace

Settings Settings::probe() {
  return Settings(efficiency::probe_host_facts("/", ::sysconf(_SC_NPROCESSORS_ONLN)),
                  efficiency::parse_environment_mode(env("RUDIVEDAVA_EFFICIENCY")),
                  vtjpeg::switch_from(env("RUDIVEDAVA_VIDEOTOOLBOX_JPEG")));
}

// The efficiency state keeps callbacks that read environment_ and host_ through `this`. The object
// must therefore stay where it was built; probe() returns it as a temporary constructed directly
// in the caller's storage.
Settings::Settings(efficiency::HostFacts host, std::optional<efficiency::Mode> environment, bool os_jpeg_encoder)
    : host_(std::move(host)),
      environment_(environment),
      os_jpeg_encoder_(os_jpeg_encoder),
      efficiency_(efficiency::State::Inputs{[this] { return environment_; }, [this]() -> const efficiency::HostFacts& {
                                              return host_;
                                            }}) {}

std::optional<std::uint32_t> Settings::cpu_threads() const {
  const std::uint32_t v = cpu_threads_.load(std::memory_order_relaxed);
  if (v == 0) return std::nullopt;
  return v;
}

void Settings::set_cpu_threads(std::optional<std::uint32_t> limit) {
  // A limit of 0 becomes 1, since a stored 0 would read back as unset; 200 becomes 64.
  cpu_threads_.store(limit ? std::clamp<std::uint32_t>(*limit, 1, 64) : 0, std::memory_order_relaxed);
}

}  // namespace rudivedava::runtime
