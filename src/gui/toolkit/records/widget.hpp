#pragma once
// The records the workbench's own widgets offer to widget operations, and the
// outcome of handing a widget one window event.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/platform/accessibility.hpp"

namespace rudivedava::gui::text_input {
class NativeInput;  // a text field's input state shared with the bridge
}

namespace rudivedava::gui {

using WidgetId = std::uint64_t;
using Instant = std::chrono::steady_clock::time_point;

// A fresh identifier for a widget that has none of its own.
WidgetId next_widget_id();

// What the keyboard history uses to give focus back to a control that lost
// it by being disabled.
struct FocusRecord {
  WidgetId widget_id = 0;
  bool return_focus = false;
  bool enabled = false;
};

namespace accessibility {

// A fresh node number, unique in the process.
std::uint64_t next_node_number();

// What the accessibility bridge reads of a widget and the messages its
// actions publish.
template <class Msg>
struct Record {
  std::uint64_t node_number = next_node_number();
  WidgetId widget_id = next_widget_id();
  platform::Node node;
  std::optional<Msg> click;
  std::optional<Msg> increment_message;
  std::optional<Msg> decrement_message;
  std::shared_ptr<std::function<std::optional<Msg>(const std::string&)>> set_value;
  // Text fields: replaces the selection with the text, and the handle the
  // bridge queues edit and selection requests on.
  std::shared_ptr<std::function<std::optional<Msg>(const std::string&)>> replace_selection;
  std::shared_ptr<text_input::NativeInput> native;
  // An action the accessibility service asked for, carried out by the
  // widget on its next operate step; a text selection request carries its
  // selection.
  std::optional<platform::Action> pending_action;
  std::optional<platform::TextSelection> pending_selection;
  bool active = false;
  bool addressable = true;
};

}  // namespace accessibility

// What handling one event did: messages to publish in order, whether the
// event is captured (no other widget sees it) and whether to redraw.
template <class Msg>
struct Outcome {
  std::vector<Msg> published;
  bool captured = false;
  bool redraw = false;

  void capture() {
    captured = true;
    redraw = true;
  }
};

}  // namespace rudivedava::gui
