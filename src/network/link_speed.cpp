/*
 * Reads a camera's link speed in bytes per second, trying DeviceLinkSpeed and then GevLinkSpeed,
 * and returns the first usable value or nothing.
 */
#include <cmath>

#include "camera/camera.hpp"
#include "network/network.hpp"

namespace rudivedava::network {

std::optional<std::uint64_t> camera_link_speed(camera::Camera& camera) {
  const auto& nodes = camera.nodes();
  for (auto [name, factor] : {std::pair<std::string_view, double>{"DeviceLinkSpeed", 1},
                              std::pair<std::string_view, double>{"GevLinkSpeed", 125'000}}) {
    if (!nodes.contains(name)) continue;
    try {
      json::Value v = nodes.value(camera.backend(), name);
      if (!v.is_number()) continue;
      std::optional<std::string_view> unit;
      for (const auto& f : nodes.facts()) {
        if (f.name == name) unit = f.unit;
      }
      auto per_unit = unit_bytes_per_second(unit.value_or(""), factor);
      // The default factor applies to a blank or unknown unit: a bare GevLinkSpeed of 1000 gives
      // 125,000,000.
      double bytes = v.get<double>() * per_unit.value_or(factor);
      // The upper bound lies below 2^64, so the cast cannot overflow.
      if (std::isfinite(bytes) && bytes >= 1 && bytes < 1.8e19) return static_cast<std::uint64_t>(bytes);
    } catch (const std::exception&) {
      // an unreadable speed is no speed
    }
  }
  return std::nullopt;
}

}  // namespace rudivedava::network
