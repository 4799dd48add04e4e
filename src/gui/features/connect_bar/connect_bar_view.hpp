#pragma once
// What the connect bar shows: its model for the bar the welcome view lays
// out (its field, in field/, draws it).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/connect_bar/field/bar_model.hpp"

namespace rudivedava::gui::features::connect_bar {

// What the bar's model reads of the window beyond the bar's context.
struct ViewFacts {
  bool efficient = false;  // nothing moves
  bool scanning = false;   // a network scan runs
  bool report_open = false;  // the network report sheet shows
  // How the recently used cameras are reached (none: not kept for an entry).
  std::vector<std::optional<types::Transport>> recent_transports;
  std::string session_name;
  std::function<bool(std::string_view)> copied_recently;  // the text was copied just now
};

sidebar::BarModel model(const State& state, const Context& context, const ViewFacts& facts);

}  // namespace rudivedava::gui::features::connect_bar
