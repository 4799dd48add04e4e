#pragma once
// What the guide sheet hears: the quick guide, its agent briefing page, its
// "Connecting cameras" card and the About page asked open or closed, and
// what the person asked with the guide's buttons of other parts of the
// window.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::guide_sheet {

// F1, the sidebar's help button or the guide's close control.
struct ShowGuide {
  bool show = false;
};
// "Connect an agent": the guide sheet on its agent briefing page.
struct ShowAgentSheet {
  bool show = false;
};
// The agent page's body scrolled away from its start (non-zero: the rule
// under the title shows) or back.
struct SheetDetail {
  std::uint8_t detail = 0;
};
// The quick guide's "Connecting cameras" card, opening the guide on it
// when the guide is closed.
struct ShowConnectingHelp {
  bool show = false;
};

// Help › About Rudivedava: the sheet on its About page.
struct ShowAbout {
  bool show = false;
};

// What a button of the guide offers, each the work of another part of the
// window.
enum class Offer : std::uint8_t {
  view_release,        // the update banner's View: the available version
  enter_address,       // the first step's "Enter an address": the connect field
  try_simulator,       // "No camera? Try the simulator"
  start_stream,        // the second step's Start
  capture,             // the third step's Capture
  set_frame_count,     // the last step's "Set Frames": the frame count field
  check_network,       // the GigE row's "Check network"
  open_quick_command,  // the agent page's "Open Quick Command…"
};
// The person pressed the button of that offer.
struct Follow {
  Offer offer{};
};
// "Show in file manager": the captured file shown in the desktop's file
// manager.
struct RevealCapture {
  std::string path;
};
// A copy box, or the agent page's "Copy agent briefing": the text to the
// clipboard.
struct CopyText {
  std::string text;
};

RDV_MESSAGE_LIST(Msg, ShowGuide, ShowAgentSheet, SheetDetail, ShowConnectingHelp, ShowAbout, Follow, RevealCapture,
                 CopyText);

}  // namespace rudivedava::gui::features::guide_sheet
