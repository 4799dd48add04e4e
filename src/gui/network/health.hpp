#pragma once
// How a GigE Vision camera's connection reads in the window: the latest
// network scan's verdict joined with what the live stream's transport
// counters say, as one title, a level and the detail behind them.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "network/network.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::network {

struct ConnectionStatus {
  std::string detail;
  std::string title;
  std::uint8_t level = 0;  // 0 good, 1 caution, 2 problem
  friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;
};

// "Unreachable" (2), "Limited link" (1), "Stability unverified" (1),
// "Link ready" (0), "Unstable link" (1).
ConnectionStatus health_status(rudivedava::network::Health health, std::string detail = {});

// "Wired Ethernet", "Wi-Fi", "Loopback", "Other adapter", "Adapter type unknown".
std::string_view adapter_kind(rudivedava::network::InterfaceKind kind);

// What the camera's own stream says of its delivery; `stalled` when its
// newest frame is overdue.
ConnectionStatus stream_health(const session::CameraSnapshot& camera, bool stalled);

// The camera the window asks about: its id, and its address when it has one.
struct Identity {
  std::string id;
  std::optional<std::string> address;
  bool gige = false;  // its family speaks GigE Vision
};

// The connection line of a camera: nothing unless it is a GigE Vision
// camera; else the live stream's health with what the last scan found, the
// scan's verdict alone for a camera not in the session, or a reminder that
// nothing was checked.
std::optional<ConnectionStatus> connection_hint(const Identity& camera, const std::optional<rudivedava::network::NetworkScan>& scan,
                                                std::span<const session::CameraSnapshot> session, bool stalled);

}  // namespace rudivedava::gui::network
