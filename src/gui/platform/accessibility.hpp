#pragma once
// The accessibility tree a window publishes and the requests the screen
// reader sends back. Widgets fill Nodes; the Qt implementation hands them to
// Qt's accessibility bridge (AT-SPI on Linux) as QAccessibleInterface objects.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/platform/geometry.hpp"

namespace rudivedava::gui::platform {

enum class Role : std::uint8_t {
  window, group, button, check_box, switch_, radio_button, radio_group, text_input, multiline_text_input,
  label, combo_box, list_box, list_box_option, menu, menu_item, scroll_view, slider, progress_indicator,
  image, link, tab, tab_list, toolbar, dialog, alert, table, row, cell, text_run, unknown,
  password_input,  // a text input whose value is shown masked
  heading,          // a sheet's or section's title; its level in Node::level
  status,           // a line whose changes are announced politely
  alert_dialog,     // a modal confirmation that interrupts (close, quit)
  menu_bar, check_menu_item,
  disclosure,       // shows or hides a part of the view; its state in Node::expanded
};

// How a node's changes are announced: not at all, when the reader is idle,
// or at once.
enum class Live : std::uint8_t { off, polite, assertive };

enum class Action : std::uint8_t {
  click, focus, blur, expand, collapse, increment, decrement, scroll_into_view,
  set_value, replace_selected_text, set_text_selection, show_context_menu,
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

// Where each character of a text run is, for the screen reader's character
// extents, hit tests and offsets. Characters are grapheme clusters; their
// byte lengths let the platform count them in its own units.
struct TextRunGeometry {
  std::vector<std::uint8_t> lengths;  // UTF-8 bytes of each character
  std::vector<float> positions;       // from the run's start edge (its right edge when rtl)
  std::vector<float> widths;          // empty when the run was not laid out as one line
  bool rtl = false;
  friend bool operator==(const TextRunGeometry&, const TextRunGeometry&) = default;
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
  Role role = Role::unknown;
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
  bool modal = false;       // nothing outside it can be reached while it is open
  Live live = Live::off;
  bool live_atomic = false; // a change is read as the whole node, not the changed part
  std::uint8_t level = 0;   // a heading's level, 0 for none
  // The nodes whose text names this one (a caption beside its field).
  std::vector<std::uint64_t> labelled_by;
  std::optional<TextSelection> text_selection;
  std::optional<TextRunGeometry> text_run;  // text-run nodes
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
  Action action = Action::focus;
  std::optional<std::string> text;        // SetValue, ReplaceSelectedText
  std::optional<double> number;           // SetValue with a number
  std::optional<TextSelection> selection; // SetTextSelection
  friend bool operator==(const Request&, const Request&) = default;
};

// Kinds of change worth announcing beyond the new tree itself.
enum class Announcement : std::uint8_t { focus, name_changed, value_changed, caret_moved, selection_changed };

class AccessibilityPublisher {
 public:
  virtual ~AccessibilityPublisher() = default;
  // Replaces the window's tree (root is the window node) and announces what
  // changed relative to the previous tree.
  virtual void publish(std::uint64_t window, Node root) = 0;
  // True while an assistive technology listens; widgets may skip building
  // text geometry when nothing is listening.
  virtual bool active() const = 0;
  // Whether the window has its accessible root, through which screen
  // readers reach it; false when the platform could give it none.
  virtual bool attached(std::uint64_t window) const = 0;
};

}  // namespace rudivedava::gui::platform
