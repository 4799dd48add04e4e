#pragma once
// A view built in the window's message placed inside a feature's view: its
// messages travel through the feature's own as features::events::Embedded,
// unread, and come back to the window when the feature's update raises
// them. Header only, for the window's views (the workbench, the welcome
// view) that hand a feature's view a piece of their own.

#include <utility>

#include "gui/features/events/events.hpp"
#include "gui/message/message.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui {

// The element, sending the feature's Embedded around each of its messages;
// an empty element stays empty.
template <class FeatureMsg>
ui::Element<FeatureMsg> embed(ui::Element<Message> element) {
  return ui::map(std::move(element), [](Message m) { return FeatureMsg{features::events::Embedded{std::move(m)}}; });
}

}  // namespace rudivedava::gui
