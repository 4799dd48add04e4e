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
#include "message_list/message_list.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::features::discovery {

// Search for cameras again (the welcome view's button, the menu, the key).
struct DiscoverCameras {};
// Scan the network and tune the cameras on it.
struct ScanNetwork {};
// The "Camera network" report shown (true) or closed (false).
struct ShowNetworkReport {
  bool show = false;
};
// List every camera on the welcome view, not the first few.
struct ShowAllCameras {};
// What the session said to a search: the cameras found and the warnings,
// or why there is no list (a reply that does not read is that too).
struct Discovered {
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
  std::optional<Error> error;
  std::optional<Notice> told;
};

RDV_MESSAGE_LIST(Msg, DiscoverCameras, ScanNetwork, ShowNetworkReport, ShowAllCameras, Discovered, NetworkScanned);

}  // namespace rudivedava::gui::features::discovery
