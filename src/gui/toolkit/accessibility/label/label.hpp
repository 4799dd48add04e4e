#pragma once
// An accessible label before any element: a node of its own that describes
// the content (a sheet's title as a heading, a notice as a status, an error
// as an alert, a meter as a progress indicator), followed by the content's
// nodes. Invisible: layout, drawing and events are the content's.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "gui/toolkit/accessibility/group/group.hpp"

namespace rudivedava::gui::accessibility::label {

// What a screen reader reads of the label.
struct Reading {
  platform::Role role = platform::Role::label;
  std::string label;
  std::optional<std::string> description;
  // Read with a progress indicator: (value, maximum).
  std::optional<std::pair<double, double>> progress;
};

// The label's node. Statuses and alerts carry their text as their value
// too and are announced whole when it changes (politely, or at once for an
// alert); a heading is of level 2; a progress indicator reads its value
// within 0 and the maximum when both are finite and the maximum positive.
platform::Node node(std::uint64_t id, const Reading& reading, const Rect& bounds);

// The label's node then the content's, without the texts the label's
// node already reads (those drawn inside its bounds); a label without
// text of its own takes the first of them.
void place(platform::Node label, std::vector<platform::Node> content, std::vector<platform::Node>& out);

template <class Msg>
class Label final : public group::Invisible<Msg> {
 public:
  Label(ui::Element<Msg> content, Reading reading) : group::Invisible<Msg>(std::move(content)), reading_(std::move(reading)) {}

  void accessibility(const ui::Tree& tree, const ui::Node& n, std::vector<platform::Node>& out) const override {
    place(label::node(this->node_id(tree), reading_, n.bounds), this->content_nodes(tree, n), out);
  }

 private:
  Reading reading_;
};

template <class Msg>
ui::Element<Msg> label(ui::Element<Msg> content, platform::Role role, std::string text,
                       std::optional<std::string> description = std::nullopt) {
  return std::make_unique<Label<Msg>>(std::move(content), Reading{role, std::move(text), std::move(description), {}});
}

}  // namespace rudivedava::gui::accessibility::label
