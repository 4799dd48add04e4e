#pragma once
// What the guide sheet hears: the quick guide, its agent briefing page, its
// "Connecting cameras" card and the About page asked open or closed.

#include <cstdint>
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

RDV_MESSAGE_LIST(Msg, ShowGuide, ShowAgentSheet, SheetDetail, ShowConnectingHelp, ShowAbout);

}  // namespace rudivedava::gui::features::guide_sheet
