#pragma once
// The guide sheet's card: the quick guide, or the agent briefing page with
// its briefing and status command to copy. It sends the sheet's own
// messages.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/actions/actions.hpp"
#include "gui/features/guide_sheet/messages/guide_sheet_messages.hpp"
#include "gui/features/guide_sheet/guide/guide.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::guide_sheet {

enum class Page : std::uint8_t { quick_guide, agent_briefing, about };

// What the card shows of the window.
struct ViewContext {
  const scene::GuideModel& guide;  // the quick guide's model
  const agents::CommandContext& agent;
  std::string_view session_name;
  std::function<bool(std::string_view)> copied_recently;  // the text was copied just now
  float window_height = 0;
  std::string_view version_line;  // "Rudivedava 0.5.0 on linux x86_64"
  bool agent_scrolled = false;     // the agent page's body is away from its start
};

// The parts the program is built with and their licences, as the About
// page lists them.
struct Part {
  std::string_view name, use, licence;
};
std::span<const Part> bundled_parts();
// How this copy was built: the compiler and whether it is optimised.
std::string build_line();

// The card, and what a press on the backdrop beside it sends (none: nothing).
struct Card {
  ui::Element<Msg> card;
  std::optional<Msg> on_backdrop;
};

Card view(Page page, const ViewContext& context, const Palette& palette);

// What the agent briefing page copies for a harness: how to read this
// session and its tools and the rules to keep; none when the executable is
// unknown.
std::optional<std::string> agent_briefing(const agents::CommandContext& context, std::string_view session);

}  // namespace rudivedava::gui::features::guide_sheet

namespace rudivedava::gui::agents {
// The warning card of the agent page (the program running from a copy the
// system may remove): the orange captured when the card is built, a light
// tint behind the text and a firmer edge, thicker while the desktop asks
// for more contrast. Light and dark palettes keep the same alphas.
style::ContainerStyle warning_card_style(Color captured, const Palette& palette);
}  // namespace rudivedava::gui::agents
