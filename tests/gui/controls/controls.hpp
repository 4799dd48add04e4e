#pragma once
// A view in a fake window, read and pressed as a screen reader does it, and
// the one table every view's controls are checked against: each button and
// link by its label and role, whether it is enabled in the state the view
// was built in, and the message a press sends. A control that is drawn but
// sends nothing, one disabled where it should act, one that sends another
// message, and one the table does not know all fail.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "gui/message/message.hpp"
#include "gui/platform/accessibility.hpp"
#include "gui/platform/input.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::testing {

// One row of a view's table. `sends` is the message's name as
// `message_name` (or the table's own describer) gives it; empty for a
// control whose press must send nothing, which only a disabled one may be.
struct Control {
  std::string label;
  platform::Role role = platform::Role::button;
  bool enabled = true;
  std::string sends;
};

// "SettingsWindow.Updates": the root message's name and, for a feature's
// carrier, the name of the feature's message inside it.
std::string message_name(const Message& m);
using Describe = std::function<std::string(const Message&)>;

// The unqualified name of a type ("Approve" for tasks::input::Approve), for
// inputs that carry no name of their own.
std::string type_name(const std::type_info& type);
template <class... T>
std::string alternative_name(const std::variant<T...>& v) {
  return std::visit([](const auto& a) { return type_name(typeid(a)); }, v);
}

// What a table is checked on: the nodes a screen reader reads in a window
// (or a part of one) and what a press of one of them sends, in order.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual std::vector<platform::Node> read() = 0;
  virtual std::vector<Message> press(const platform::Node& node) = 0;
  // The name a table gives a sent message.
  virtual std::string describe(const Message& m) { return message_name(m); }
};

using View = std::function<ui::Element<Message>(const Palette&)>;

// A bare view alone in a fake window, under a screen reader.
class ControlReader : public Surface {
 public:
  explicit ControlReader(View view, Size window = {800, 1400}, bool dark = false);
  ~ControlReader() override;
  ControlReader(const ControlReader&) = delete;
  ControlReader& operator=(const ControlReader&) = delete;

  // Every node of the window's tree, in order.
  std::vector<platform::Node> nodes() const;
  std::optional<platform::Node> find(std::string_view label, std::optional<platform::Role> role = std::nullopt) const;
  // What a press sends, in order; empty when nothing came (or no such control).
  std::vector<Message> press(std::string_view label, platform::Role role = platform::Role::button);
  // The focus moves to the control, as a screen reader moves it.
  void focus(std::string_view label, platform::Role role = platform::Role::button);
  // What a key pressed now sends, in order.
  std::vector<Message> key(platform::NamedKey key, platform::Modifiers modifiers = {});
  // Lets the view be built again (after the state it reads changed).
  void refresh();

  std::vector<platform::Node> read() override { return nodes(); }
  std::vector<Message> press(const platform::Node& node) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A view over its feature's own inputs (it is given the lift that makes a
// window message of one): a press is named by the input it sent, as `name`
// gives it ("Approve", "ShowChanges").
template <class Input>
class InputReader final : public ControlReader {
 public:
  using Lift = std::function<Message(Input)>;
  using InputView = std::function<ui::Element<Message>(const Palette&, const Lift&)>;
  using Name = std::function<std::string(const Input&)>;

  InputReader(InputView view, Name name, Size window = {800, 1400})
      : InputReader(std::make_shared<std::vector<Input>>(), std::move(view), std::move(name), window) {}

  std::string describe(const Message& m) override {
    const auto* marker = m.get<msg::RefreshInterval>();
    if (!marker || !marker->interval) return message_name(m);
    return name_(made_->at(static_cast<std::size_t>(marker->interval->count())));
  }

 private:
  // A press's message is the index of the input its control was given. The
  // inputs are kept across builds: a mapped view lifts an input when it is
  // sent, after the build that drew its control.
  InputReader(std::shared_ptr<std::vector<Input>> made, InputView view, Name name, Size window)
      : ControlReader(
            [made, view = std::move(view)](const Palette& p) {
              const Lift lift = [made](Input in) {
                made->push_back(std::move(in));
                const auto index = static_cast<std::int64_t>(made->size()) - 1;
                return Message(msg::RefreshInterval{std::chrono::nanoseconds(index)});
              };
              return view(p, lift);
            },
            window),
        made_(std::move(made)),
        name_(std::move(name)) {}

  std::shared_ptr<std::vector<Input>> made_;
  Name name_;
};

// The roles a person presses: buttons, links, check boxes, switches,
// radio buttons, tabs, disclosures.
bool pressable(platform::Role role);

// What a press of the node sends, less the frequent messages (frame ticks,
// pointer activity) that any press may bring along.
std::vector<Message> sent_by(Surface& surface, const platform::Node& node);

// The surface's own table, each pressable control as a row in the table's
// form ({"label", Role::button, true, "Feature.Message"}), one a line: what
// a failed check prints beside its failures.
std::string actual_table(Surface& surface, const Describe& describe = {});

enum class Coverage {
  every_control,  // a pressable control the table leaves out is a fault
  rows_only,      // the table covers the part of a larger window a state is about
};

struct Check {
  std::string_view state;  // the state the view is in, named in each failure
  Coverage coverage = Coverage::every_control;
  Describe describe;  // empty: the surface's own names
};

// Checks every row against the surface: drawn with that role, enabled as
// the row says, and a press sends exactly the row's message (or nothing);
// and, for the whole view, that it shows no pressable control the table
// leaves out.
void expect_controls(Surface& surface, std::span<const Control> table, const Check& check = {});

}  // namespace rudivedava::gui::testing
