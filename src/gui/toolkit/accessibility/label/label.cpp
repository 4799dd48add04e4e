/*
 * Label::accessibility calls node to turn a Reading into a platform node, then place to publish it
 * ahead of the content's nodes. Neither keeps state: place decides by the role, live setting and
 * bounds that node filled in.
 */
#include "gui/toolkit/accessibility/label/label.hpp"

#include <algorithm>
#include <cmath>

namespace rudivedava::gui::accessibility::label {

using platform::Role;

platform::Node node(std::uint64_t id, const Reading& reading, const Rect& bounds) {
  platform::Node n;
  n.id = id;
  n.role = reading.role;
  n.label = reading.label;
  n.description = reading.description.value_or("");
  n.bounds = bounds;
  switch (reading.role) {
    case Role::heading: n.level = 2; break;
    case Role::alert:
    case Role::status:
      n.value = reading.label;
      n.live = reading.role == Role::alert ? platform::Live::assertive : platform::Live::polite;
      n.live_atomic = true;
      break;
    case Role::progress_indicator:
      n.value = reading.label;
      if (reading.progress) {
        const auto [v, max] = *reading.progress;
        // std::clamp needs its lower bound not above its upper, hence the positive maximum; 7 of 5
        // reads as 5, and a NaN leaves numeric unset.
        if (std::isfinite(v) && std::isfinite(max) && max > 0)
          n.numeric = platform::NumericValue{std::clamp(v, 0.0, max), 0.0, max, std::nullopt};
      }
      break;
    default: break;
  }
  return n;
}

namespace {

// A text as the elements publish it: a label node with nothing more.
bool plain_text(const platform::Node& n) {
  // Nodes with children, actions or live announcements carry more than text, so place keeps them.
  return n.role == Role::label && n.children.empty() && n.actions.empty() && n.live == platform::Live::off;
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

void place(platform::Node label, std::vector<platform::Node> content, std::vector<platform::Node>& out) {
  std::vector<platform::Node> rest;
  rest.reserve(content.size());
  for (auto& c : content) {
    if (!plain_text(c) || !inside(c.bounds, label.bounds)) {
      rest.push_back(std::move(c));
      continue;
    }
    if (label.label.empty()) {
      label.label = c.label;
      // node copied the empty text into value earlier, so roles that carry their text there need
      // it set again.
      if (label.live != platform::Live::off || label.role == Role::progress_indicator) label.value = c.label;
    }
  }
  // Pushed only after the loop, which may still fill in its text.
  out.push_back(std::move(label));
  for (auto& c : rest) out.push_back(std::move(c));
}

}  // namespace rudivedava::gui::accessibility::label
