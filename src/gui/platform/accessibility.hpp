#pragma once
// The accessibility tree a window publishes and the requests the screen
// reader sends back. Widgets fill Nodes; the Qt implementation hands them to
// Qt's accessibility bridge (AT-SPI on Linux) as QAccessibleInterface objects.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/platform/geometry.hpp"

namespace gui::platform {

enum class Role : std::uint8_t {
  Window, Group, Button, CheckBox, Switch, RadioButton, RadioGroup, TextInput, MultilineTextInput,
  Label, ComboBox, ListBox, ListBoxOption, Menu, MenuItem, ScrollView, Slider, ProgressIndicator,
  Image, Link, Tab, TabList, Toolbar, Dialog, Alert, Table, Row, Cell, TextRun, Unknown,
  PasswordInput,  // a text input whose value is shown masked
};

enum class Action : std::uint8_t {
  Click, Focus, Blur, Expand, Collapse, Increment, Decrement, ScrollIntoView,
  SetValue, ReplaceSelectedText, SetTextSelection, ShowContextMenu,
};

// A position in a text node: the run node and a grapheme index inside it.
struct TextPosition {
  std::uint64_t node = 0;
  std::size_t character = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};
struct TextSelection {
  TextPosition anchor;
  TextPosition focus;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

struct NumericValue {
  double value = 0;
  std::optional<double> minimum;
  std::optional<double> maximum;
  std::optional<double> step;
  friend bool operator==(const NumericValue&, const NumericValue&) = default;
};

struct Node {
  std::uint64_t id = 0;  // node number, unique in the process for the run
  Role role = Role::Unknown;
  std::string label;
  std::string value;
  std::string description;
  std::optional<bool> toggled;
  std::optional<bool> selected;
  std::optional<bool> expanded;
  std::optional<NumericValue> numeric;
  bool disabled = false;
  bool invalid = false;  // the entered value is refused (the description says why)
  bool focused = false;
  std::optional<TextSelection> text_selection;
  std::vector<Action> actions;
  Rect bounds;  // window coordinates, logical pixels
  std::vector<Node> children;
  friend bool operator==(const Node&, const Node&) = default;

  bool offers(Action a) const {
    for (auto x : actions)
      if (x == a) return true;
    return false;
  }
};

// What the screen reader asked for, on which node.
struct Request {
  std::uint64_t node = 0;
  Action action = Action::Focus;
  std::optional<std::string> text;        // SetValue, ReplaceSelectedText
  std::optional<double> number;           // SetValue with a number
  std::optional<TextSelection> selection; // SetTextSelection
  friend bool operator==(const Request&, const Request&) = default;
};

// Kinds of change worth announcing beyond the new tree itself.
enum class Announcement : std::uint8_t { Focus, NameChanged, ValueChanged, CaretMoved, SelectionChanged };

class AccessibilityPublisher {
 public:
  virtual ~AccessibilityPublisher() = default;
  // Replaces the window's tree (root is the window node) and announces what
  // changed relative to the previous tree.
  virtual void publish(std::uint64_t window, Node root) = 0;
  // True while an assistive technology listens; widgets may skip building
  // text geometry when nothing is listening.
  virtual bool active() const = 0;
};

}  // namespace gui::platform
