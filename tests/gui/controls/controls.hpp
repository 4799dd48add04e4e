#pragma once
// A view in a fake window, read and pressed as a screen reader does it, and
// the one table every view's controls are checked against: each button and
// link by its label and role, whether it is enabled in the state the view
// was built in, and the message a press sends. A control that is drawn but
// sends nothing, one disabled where it should act, and one the table does
// not know all fail.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/message/message.hpp"
#include "gui/platform/accessibility.hpp"
#include "gui/platform/input.hpp"
#include "gui/style/style.hpp"
#include "gui/ui/ui.hpp"

namespace rudivedava::gui::testing {

// One row of a view's table. `sends` is the message's name as
// `message_name` (or the table's own describer) gives it.
struct Control {
  std::string label;
  platform::Role role = platform::Role::button;
  bool enabled = true;
  std::string sends;  // empty only for a control that is disabled
};

// "SettingsWindow.Updates": the root message's name and, for a feature's
// carrier, the name of the feature's message inside it.
std::string message_name(const Message& m);
using Describe = std::function<std::string(const Message&)>;

using View = std::function<ui::Element<Message>(const Palette&)>;

class ControlReader {
 public:
  explicit ControlReader(View view, Size window = {800, 1400}, bool dark = false);
  ~ControlReader();
  ControlReader(const ControlReader&) = delete;
  ControlReader& operator=(const ControlReader&) = delete;

  // Every node of the window's tree, in order.
  std::vector<platform::Node> nodes() const;
  std::optional<platform::Node> find(std::string_view label, std::optional<platform::Role> role = std::nullopt) const;
  // What a press sends, in order; empty when nothing came.
  std::vector<Message> press(std::string_view label, platform::Role role = platform::Role::button);
  // The focus moves to the control, as a screen reader moves it.
  void focus(std::string_view label, platform::Role role = platform::Role::button);
  // What a key pressed now sends, in order.
  std::vector<Message> key(platform::NamedKey key, platform::Modifiers modifiers = {});
  // Lets the view be built again (after the state it reads changed).
  void refresh();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The roles a person presses: buttons, links, check boxes, switches,
// radio buttons, tabs, disclosures.
bool pressable(platform::Role role);

// The view's own table, each pressable control as a row in the table's
// form ({"label", Role::button, true, "Feature.Message"}), one a line: what
// a failed check prints beside its failures.
std::string actual_table(ControlReader& reader, const Describe& describe = message_name);

// Checks every row against the view, and that the view shows no pressable
// control the table leaves out.
void expect_controls(ControlReader& reader, std::span<const Control> table,
                     const Describe& describe = message_name);

}  // namespace rudivedava::gui::testing
