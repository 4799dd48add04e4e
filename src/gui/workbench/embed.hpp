#pragma once
// A view the window built for a feature's view (another feature's, mapped
// into the window's message) held inside that feature's own tree: what it
// sends travels through the feature's messages as events::Embedded, and the
// window handles it as it came.

#include <utility>

#include "gui/features/events/events.hpp"
#include "gui/message/message.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {

// The element, sending the feature's Embedded around each of its messages;
// an empty element stays empty.
template <class FeatureMsg>
ui::Element<FeatureMsg> embed(ui::Element<Message> element) {
  return ui::map(std::move(element), [](Message m) { return FeatureMsg{features::events::Embedded{std::move(m)}}; });
}

}  // namespace rudivedava::gui
