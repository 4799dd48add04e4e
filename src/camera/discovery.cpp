#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "camera_profile/detect/detect.hpp"

namespace rudivedava::camera {

namespace {

// What one transport's discovery produced.
template <class T>
struct Outcome {
  std::optional<T> value;
  std::optional<std::string> error;  // the failure with its causes
  bool stopped = false;              // ended by something other than an Error
};

template <class T, class Fn>
void collect(Outcome<T>& out, Fn&& fn) noexcept {
  try {
    out.value = fn();
  } catch (const Error& e) {
    out.error = e.text();
  } catch (...) {
    out.stopped = true;
  }
}

// Threads that live for one call only; all are joined before it returns.
class Scope {
 public:
  ~Scope() {
    for (auto& t : threads_) t.join();
  }
  template <class T, class Fn>
  void spawn(Outcome<T>& out, Fn fn) {
    try {
      threads_.emplace_back([&out, fn = std::move(fn)]() mutable { collect(out, fn); });
    } catch (const std::system_error& e) {
      out.error = fmt::format("could not start a discovery thread: {}", e.what());
    }
  }

 private:
  std::vector<std::thread> threads_;
};

void merge(const char* label, Outcome<std::vector<CameraInfo>>& out, Discovery& d) {
  if (out.value) {
    for (auto& c : *out.value) d.cameras.push_back(std::move(c));
  } else if (out.error) {
    d.warnings.push_back(fmt::format("{} discovery: {}", label, *out.error));
  } else if (out.stopped) {
    d.warnings.push_back(fmt::format("{} discovery worker stopped", label));
  }
}

// Host cameras come as {"devices":[{"id":..., "name":...}]}; anything of
// another shape yields nothing.
void merge_host_cameras(const json::Value& doc, Discovery& d) {
  if (!doc.is_object()) return;
  auto devices = doc.find("devices");
  if (devices == doc.end() || !devices->is_array()) return;
  for (const auto& device : *devices) {
    if (!device.is_object()) continue;
    auto id = device.find("id");
    if (id == device.end() || !id->is_string()) continue;
    auto name = device.find("name");
    CameraInfo info;
    info.id = id->get<std::string>();
    info.transport = types::Transport::media;
    info.vendor = "linux";
    info.model = name != device.end() && name->is_string() ? name->get<std::string>() : "Host camera";
    info.serial = info.id;
    info.address = info.id;
    d.cameras.push_back(std::move(info));
  }
}

std::optional<std::filesystem::path> hub_state_dir(const SourceFamilies& families) {
  if (const char* env = std::getenv("RUDIVEDAVA_SESSION_DIR"); env && *env) return std::filesystem::path(env);
  if (!families.default_state_dir) return std::nullopt;
  try {
    return families.default_state_dir();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

Discovery discover_with(const SourceFamilies& families, Duration timeout, bool simulated, bool include_hubs) {
  Outcome<std::vector<CameraInfo>> gige, onvif, scanner;
  Outcome<json::Value> native;
  Outcome<HubDiscovery> hubs;
  Discovery d;
  const bool want_hubs = include_hubs && families.hubs;
  const std::optional<std::filesystem::path> state_dir =
      want_hubs ? hub_state_dir(families) : std::optional<std::filesystem::path>();
  {
    Scope scope;
    if (auto f = families.gige) scope.spawn(gige, [f, timeout] { return f->discover(timeout); });
    if (auto f = families.onvif) scope.spawn(onvif, [f, timeout] { return f->camera_infos(timeout); });
    if (auto f = families.media) scope.spawn(native, [f, timeout] { return f->native_devices_with_timeout(timeout); });
    if (auto f = families.scanner) scope.spawn(scanner, [f, timeout] { return f->discover(timeout); });
    if (state_dir) {
      scope.spawn(hubs, [f = families.hubs, dir = *state_dir, timeout] { return f->discovered_in(dir, timeout); });
    }
  }

  merge("GigE", gige, d);
  merge("ONVIF", onvif, d);
  merge("Scanner", scanner, d);
  if (families.usb) {
    Outcome<std::vector<CameraInfo>> usb;
    collect(usb, [&] { return families.usb->discover(); });
    if (usb.stopped) usb.error = "ended unexpectedly";
    if (usb.value) {
      for (auto& c : *usb.value) d.cameras.push_back(std::move(c));
    } else {
      d.warnings.push_back(fmt::format("USB discovery: {}", *usb.error));
    }
  }
  if (simulated && families.simulator) {
    // Discovery never fails as a whole, even if the simulator breaks its word.
    Outcome<CameraInfo> sim;
    collect(sim, [&] { return families.simulator->info_named("sim:0"); });
    if (sim.value) {
      d.cameras.push_back(std::move(*sim.value));
    } else {
      d.warnings.push_back(fmt::format("Simulator discovery: {}", sim.error.value_or("ended unexpectedly")));
    }
  }
  if (native.stopped) {
    d.warnings.push_back("Native camera discovery worker stopped");
  } else if (native.error) {
    d.warnings.push_back(fmt::format("Native camera discovery: {}", *native.error));
  } else if (native.value) {
    merge_host_cameras(*native.value, d);
  }

  // One entry per id: the transport earlier in the merge order wins.
  std::stable_sort(d.cameras.begin(), d.cameras.end(),
                   [](const CameraInfo& a, const CameraInfo& b) { return a.id < b.id; });
  d.cameras.erase(std::unique(d.cameras.begin(), d.cameras.end(),
                              [](const CameraInfo& a, const CameraInfo& b) { return a.id == b.id; }),
                  d.cameras.end());

  // Hub warnings come after every other transport's.
  if (hubs.value) {
    for (auto& c : hubs.value->cameras) d.cameras.push_back(std::move(c));
    for (auto& w : hubs.value->warnings) d.warnings.push_back(std::move(w));
  } else if (hubs.error) {
    d.warnings.push_back(fmt::format("Hub discovery: {}", *hubs.error));
  } else if (want_hubs && !state_dir) {
    d.warnings.push_back("Hub discovery: no private state directory is known; set RUDIVEDAVA_SESSION_DIR");
  }

  for (auto& c : d.cameras) c.profile = camera_profile::detect(c, {});
  return d;
}

}  // namespace rudivedava::camera
