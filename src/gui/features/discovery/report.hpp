#pragma once
// The "Camera network" sheet: the latest network scan's adapters and GigE
// cameras with their link health and tuning, the live delivery of those in
// the session, and the Scan network button that runs the scan again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/features/discovery/messages/discovery_messages.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "network/network.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::features::discovery {

struct ReportModel {
  std::optional<rudivedava::network::NetworkScan> scan;
  bool scanning = false;
  std::optional<std::string> error;
  std::vector<session::CameraSnapshot> session;  // the cameras connected now
  std::vector<std::string> stalled;              // their ids whose newest frame is overdue
  std::uint8_t spinner = 0;
  float max_height = 640;
};

// One network adapter of a scan, which lists it once per IPv4 address: its
// entries in the scan's order.
struct Adapter {
  std::vector<const rudivedava::network::NetworkInterface*> addresses;
};
std::vector<Adapter> adapters_of(std::span<const rudivedava::network::NetworkInterface> interfaces);

// "Previous results · scanned at Dec 30, 14:05:09. …" heading text.
std::string scanned_line(bool previous, std::uint64_t scanned_at_ms);

ui::Element<Msg> report_view(const ReportModel& model, const Palette& palette);

}  // namespace rudivedava::gui::features::discovery
