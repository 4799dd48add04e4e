#pragma once
// What the connect bar hears: the address field's edits and Enter, the
// answers of the file checks it asked the window's threads for, the
// session's answers to the connects and disconnects it sent, a camera
// that no longer takes this connection's requests, and the welcome view's,
// access fixes' and toolbar's buttons.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "gui/features/events/events.hpp"
#include "json/json.hpp"
#include "message_list/message_list.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::features::connect_bar {

// The field's text as typed.
struct ConnectAddressChanged {
  std::string text;
};
// Enter in the field.
struct ConnectEntered {};
// Whether the address submitted with white space at an end names a file as
// typed; none: the check ended without an answer.
struct AddressChecked {
  std::uint64_t check = 0;  // the check it answers
  std::optional<bool> is_file;
};
// Whether the rested text names a file; none: the check ended without an
// answer.
struct PlanChecked {
  std::string text;
  std::optional<bool> is_file;
};
// What the session said to a connect the bar sent: nothing when the camera
// connected (its reply read as the connect's record), else why not.
struct Connected {
  std::uint64_t attempt = 0;  // the connect it answers
  std::optional<Error> error;
  std::optional<types::CameraInfo> connected;  // the camera its reply names, once connected
};
// What the session said to a disconnect the bar sent: nothing when the
// camera went (its reply read as the disconnect's record), else why not.
struct Disconnected {
  std::uint64_t disconnect = 0;  // the disconnect it answers
  std::optional<Error> error;
};
// The camera's requests said they no longer take this connection's (one
// restarted under the window): it is offered to be connected again.
struct ReopenNeeded {
  std::string camera;
};

// The camera disconnects; with `reconnect` it is connected again once it
// has gone (the stage's buttons and the menus).
struct DisconnectCamera {
  std::string camera;
  bool reconnect = false;
};
// The first simulated camera that is not in the session yet opens.
struct TrySimulator {};
// A found or recent camera chosen on the welcome view (or in another
// window): it connects unless a connect of it is under way.
struct OpenCamera {
  std::string camera;
};
// A recent camera forgotten on the welcome view, with its saved sign-in.
struct ForgetRecent {
  std::string camera;
};
// The desktop's camera privacy settings open (a camera refused access).
struct OpenCameraPrivacy {};

// A camera another application holds is tried again (the bar's upkeep
// sends this when the next try is due), or no longer waited for (Cancel).
struct TryHeldAgain {};
struct StopWaiting {};

// An access fix's command copied (the video group's or the USB rule's).
struct CopyAccessFix {
  std::string command;
};
// The bar's buttons for what other parts of the window do: a network scan,
// its last report, Settings, the quick guide, the assistant, the agent
// briefing and the session command to copy.
struct ScanNetwork {};
struct OpenScanReport {};
struct OpenSettings {};
struct OpenGuide {};
struct AskAssistant {};
struct ConnectAgent {};
struct CopySessionCommand {};

RDV_MESSAGE_LIST(Msg, ConnectAddressChanged, ConnectEntered, AddressChecked, PlanChecked, Connected, ReopenNeeded,
                 Disconnected, DisconnectCamera, TrySimulator, OpenCamera, ForgetRecent, OpenCameraPrivacy,
                 TryHeldAgain, StopWaiting, CopyAccessFix, ScanNetwork, OpenScanReport, OpenSettings, OpenGuide,
                 AskAssistant, ConnectAgent, CopySessionCommand, events::Embedded);

}  // namespace rudivedava::gui::features::connect_bar
