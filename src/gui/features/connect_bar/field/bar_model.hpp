#pragma once
// What the connect bar shows, as plain data: the address field's text and
// status, the failures' fixes, the scan and the session command. The
// welcome view's model holds it, with none of the bar's messages.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/features/connect_bar/field/status.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::sidebar {

struct BarModel {
  std::string address;  // the field's text as typed
  StatusLine status;
  std::optional<std::string> failure;  // the address's whole failure message
  bool network_scan = false;           // GigE Vision is in play
  bool scanning = false;               // a network scan runs
  std::uint8_t spinner = 0;            // the busy spinners' frame
  bool report = false;                 // a network scan left a report to open again
  std::string session_name;
  bool session_copied = false;         // the session command was copied just now
  bool camera_access_denied = false;   // a failure says the host refused the camera
  bool camera_fix_copied = false;      // the video group command was copied just now
  bool camera_settings = false;        // the desktop's camera settings can be opened
  std::optional<std::string> usb_fix;  // the command that lets this user open a USB camera
  bool usb_fix_copied = false;         // that command was copied just now
  float shake = 0;                     // the address row's sideways offset, in points
  // Waiting for a camera another application holds: what the bar says, and why.
  std::optional<std::string> waiting;
  std::string waiting_detail;
  friend bool operator==(const BarModel&, const BarModel&) = default;
};

// The address row's offset for a shake of strength r (1 when the failure
// has just come, falling to 0): three swings left and right, 5 points wide
// at first and narrowing with the square of the time left.
float shake_offset(float strength);

// Whether any kept failure says the host refused the camera.
bool camera_access_denied(const std::map<std::string, ConnectFailure>& failures);
// What a refused host camera offers to copy: the video group command.
std::string camera_access_fix();

// The USB access fix for the failures kept per address: the latest failure
// saying "No permission to" offers one when it carries a "Fix: " line. What
// is offered is always the program's own udev command, never the failure's
// text, which can hold what a device says of itself: the rule for the one
// device when the failed address, or the known camera it names, carries
// the device's ids, else the rule for every USB3 Vision camera.
std::optional<std::string> usb_access_fix(const std::map<std::string, ConnectFailure>& failures,
                                          std::span<const types::CameraInfo> known);

// "rudivedava --session {} status", the name quoted for a POSIX shell.
std::string session_command(std::string_view session_name);

}  // namespace rudivedava::gui::sidebar
