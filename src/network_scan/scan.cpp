/*
 * Scans the network from the host itself: it gathers the adapters, narrows both camera lists by
 * one rule and hands them with a control probe to scan_with, which builds the result. A failed
 * adapter inventory travels on as a warning instead of ending the scan. Apart from that, a
 * camera's own speed feature is turned into bytes per second, with a second feature tried when the
 * first gives nothing usable.
 */
#include "network_scan/scan.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "transport/gige/discovery.hpp"

namespace rudivedava::network {

NetworkScan scan(const camera::SourceFamilies& families, std::span<const types::CameraInfo> cameras,
                 std::span<const types::CameraInfo> connected, std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) throw Error(Category::usage, "network scan timeout must be positive");
  std::vector<std::string> warnings;
  std::vector<NetworkInterface> interfaces;
  try {
    interfaces = interfaces_with(link_metadata());
  } catch (const Error& e) {
    // The assignment never happened, so interfaces is still empty and the cameras are probed
    // without adapter facts.
    warnings.push_back(fmt::format("the adapter inventory is incomplete: {}", e.text()));
  }
  auto probe = [](std::string_view address, std::chrono::milliseconds left) {
    auto ip = transport::gige::Ipv4::parse(address);
    if (!ip) throw Error(fmt::format("{} is not an IPv4 address", address));
    return transport::gige::probe_network(*ip, left).text();
  };
  // Only GigE Vision cameras answer the control probe, and only a connected
  // one of them makes one active: a stream from the same address is not it.
  const auto scanned = [&](const types::CameraInfo& c) { return families.describe(c).capabilities.network_scan; };
  std::vector<types::CameraInfo> gige, connected_gige;
  std::copy_if(cameras.begin(), cameras.end(), std::back_inserter(gige), scanned);
  std::copy_if(connected.begin(), connected.end(), std::back_inserter(connected_gige), scanned);
  return scan_with(gige, connected_gige, timeout, std::move(interfaces), std::move(warnings), probe);
}

std::optional<std::uint64_t> camera_link_speed(camera::Camera& camera) {
  struct Source {
    std::string_view name;
    double default_factor;
  };
  static constexpr Source kSources[] = {{"DeviceLinkSpeed", 1}, {"GevLinkSpeed", 125'000}};
  const auto& nodes = camera.nodes();
  for (const auto& s : kSources) {
    if (!nodes.contains(s.name)) continue;
    try {
      auto v = nodes.value(camera.backend(), s.name);
      if (!v.is_number()) continue;
      double n = v.get<double>();
      // Written as !(n > 0) so that NaN is turned away along with zero and negatives.
      if (!(n > 0) || !std::isfinite(n)) continue;
      std::optional<std::string> unit;
      for (const auto& f : nodes.facts()) {
        if (f.name == s.name) {
          if (f.unit) unit = std::string(*f.unit);
          break;
        }
      }
      // A feature without a unit passes "" and gets its default factor: GevLinkSpeed 1000 becomes
      // 1000 * 125000 = 125000000 bytes per second.
      auto factor = unit_bytes_per_second(unit.value_or(""), s.default_factor);
      if (!factor) continue;
      double bytes = n * *factor;
      // Converting a double beyond the 64-bit range is undefined, so values close to 2^64 (about
      // 1.845e19) saturate first.
      if (bytes >= 1.8e19) return UINT64_MAX;
      return static_cast<std::uint64_t>(bytes);
    } catch (const Error&) {
      // An unreadable feature counts as not reported.
    }
  }
  return std::nullopt;
}

}  // namespace rudivedava::network
