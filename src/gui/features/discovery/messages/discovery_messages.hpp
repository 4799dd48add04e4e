#pragma once
// What discovery hears: a search asked for, a network scan asked for, the
// network report shown or closed, the welcome view's whole list asked for,
// and the session's answers to the searches and scans it sent.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "gui/notice/notice.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::features::discovery {

// Search for cameras again (the welcome view's button, the menu, the key).
struct DiscoverCameras {
  static constexpr std::string_view name = "DiscoverCameras";
};
// Scan the network and tune the cameras on it.
struct ScanNetwork {
  static constexpr std::string_view name = "ScanNetwork";
};
// The "Camera network" report shown (true) or closed (false).
struct ShowNetworkReport {
  static constexpr std::string_view name = "ShowNetworkReport";
  bool show = false;
};
// List every camera on the welcome view, not the first few.
struct ShowAllCameras {
  static constexpr std::string_view name = "ShowAllCameras";
};
// What the session said to a search: the cameras found and the warnings,
// or why there is no list (a reply that does not read is that too).
struct Discovered {
  static constexpr std::string_view name = "Discovered";
  bool background = false;  // a rediscovery the window started itself
  std::vector<types::CameraInfo> devices;
  std::vector<std::string> warnings;
  std::optional<Error> error;
  std::optional<Notice> told;  // what a search the person asked for found, as the notice says it
};
// What the session said to a network scan: nothing when it ran (its
// report reaches the window with the snapshot), else why not; and the
// notice that tells either.
struct NetworkScanned {
  static constexpr std::string_view name = "NetworkScanned";
  std::optional<Error> error;
  std::optional<Notice> told;
};

using Msg = std::variant<DiscoverCameras, ScanNetwork, ShowNetworkReport, ShowAllCameras, Discovered, NetworkScanned>;

// The alternative's name ("DiscoverCameras"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::discovery
