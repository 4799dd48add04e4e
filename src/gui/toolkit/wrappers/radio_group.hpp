#pragma once
// A set of mutually exclusive choices, or a row of tabs: the arrow keys,
// Home and End move the focus among the members and choose the member they
// land on; the group's node lists its members.

#include <string>
#include <vector>

#include "gui/platform/shell.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"

namespace rudivedava::gui::wrappers::radio_group {

template <class Msg>
struct RadioGroupState;

template <class Msg>
struct RadioGroup final : ui::Widget<Msg> {
  RadioGroup() = default;
  RadioGroup(std::vector<Msg> c, ui::Element<Msg> members, std::string l)
      : choices(std::move(c)), content(std::move(members)), label(std::move(l)) {}
  RadioGroup(std::vector<Msg> c, std::string l, bool t = false) : choices(std::move(c)), label(std::move(l)), tabs(t) {}
  std::vector<Msg> choices;  // one per member, in content order
  ui::Element<Msg> content;  // the members, in any layout
  std::string label;
  bool tabs = false;

  platform::Role member_role() const { return tabs ? platform::Role::tab : platform::Role::radio_button; }
  platform::Role group_role() const { return tabs ? platform::Role::tab_list : platform::Role::radio_group; }

  std::type_index tag() const override { return typeid(RadioGroupState<Msg>); }
  std::any make_state() const override { return RadioGroupState<Msg>{}; }
  std::span<const ui::Element<Msg>> children() const override { return this->only_child(content); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    if (!content) return {};
    ui::Node child = content->layout(tree.children[0], limits, context);
    ui::Node node{{0, 0, child.bounds.width, child.bounds.height}, {}};
    child.bounds.x = child.bounds.y = 0;
    node.children.push_back(std::move(child));
    return node;
  }
  Outcome<Msg> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node, ui::Context& context,
                      bool captured) const override;
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override;
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override;
};

template <class Msg>
struct RadioGroupState {
  accessibility::Record<Msg> record = [] {
    accessibility::Record<Msg> r;
    r.node.role = platform::Role::tab_list;
    return r;
  }();
  bool window_focused = true;
};

// The focus order of the members and which one has focus.
class Focused final : public Operation {
 public:
  std::optional<std::size_t> focused_index;
  std::vector<WidgetId> ids;
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (!id) return;
    if (f.is_focused()) focused_index = ids.size();
    ids.push_back(*id);
  }
};

// The node numbers of the members with the member role.
template <class Msg>
class Members final : public Operation {
 public:
  explicit Members(platform::Role role) : role_(role) {}
  std::vector<std::uint64_t> numbers;
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* r = std::any_cast<accessibility::Record<Msg>*>(&state); r && (*r)->node.role == role_)
      numbers.push_back((*r)->node_number);
  }

 private:
  platform::Role role_;
};

// The group's own handling; the caller hands the event to the content
// unless the outcome captured it.
template <class Msg>
Outcome<Msg> update(const RadioGroup<Msg>& group, RadioGroupState<Msg>& state, const platform::WindowEvent& event,
                    const Walk& content, bool already_captured = false) {
  using namespace platform;
  Outcome<Msg> out;
  out.captured = already_captured;
  if (std::holds_alternative<FocusGained>(event)) state.window_focused = true;
  if (std::holds_alternative<FocusLost>(event)) state.window_focused = false;
  const auto* key = std::get_if<KeyPress>(&event);
  if (!key || !state.window_focused || already_captured) return out;
  const auto& m = key->modifiers;
  if (m.control || m.alt || m.logo) return out;
  const auto* named = std::get_if<NamedKey>(&key->key);
  if (!named) return out;
  int step = 0;
  bool home = false, end = false;
  switch (*named) {
    case NamedKey::arrow_down:
    case NamedKey::arrow_right: step = 1; break;
    case NamedKey::arrow_up:
    case NamedKey::arrow_left: step = -1; break;
    case NamedKey::home: home = true; break;
    case NamedKey::end: end = true; break;
    default: return out;
  }
  Focused focused;
  content(focused);
  if (!focused.focused_index) return out;
  const auto n = static_cast<long>(focused.ids.size());
  const long i = static_cast<long>(*focused.focused_index);
  const long target = home ? 0 : end ? n - 1 : ((i + step) % n + n) % n;
  if (target < 0 || static_cast<std::size_t>(target) >= group.choices.size()) return out;
  FocusById focus(focused.ids[static_cast<std::size_t>(target)]);
  content(focus);
  out.published.push_back(group.choices[static_cast<std::size_t>(target)]);
  out.capture();
  return out;
}

template <class Msg>
void operate(const RadioGroup<Msg>& group, RadioGroupState<Msg>& state, const Rect& bounds, const Walk& content,
             Operation& operation) {
  Members<Msg> members(group.member_role());
  content(members);
  platform::Node node;
  node.id = state.record.node_number;
  node.role = group.group_role();
  node.label = group.label;
  node.bounds = bounds;
  for (auto number : members.numbers) {
    platform::Node child;
    child.id = number;
    node.children.push_back(std::move(child));
  }
  state.record.node = std::move(node);
  state.record.addressable = false;
  operation.custom(state.record.widget_id, bounds, &state.record);
  content(operation);
}

template <class Msg>
Outcome<Msg> RadioGroup<Msg>::update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                                     ui::Context& context, bool captured) const {
  if (!content) return radio_group::update(*this, std::any_cast<RadioGroupState<Msg>&>(tree.state), event,
                                           [](Operation&) {}, captured);
  const Walk walk = [&](Operation& op) { content->operate(tree.children[0], node.children[0], op, context); };
  Outcome<Msg> own = radio_group::update(*this, std::any_cast<RadioGroupState<Msg>&>(tree.state), event, walk, captured);
  if (own.captured && !captured) return own;  // the members never see the key the group took
  ui::merge(own, content->update(tree.children[0], event, node.children[0], context, captured));
  return own;
}

template <class Msg>
void RadioGroup<Msg>::operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const {
  const Walk walk = [&](Operation& inner) {
    if (content) content->operate(tree.children[0], node.children[0], inner, context);
  };
  radio_group::operate(*this, std::any_cast<RadioGroupState<Msg>&>(tree.state), node.bounds, walk, op);
}

// The group's node holds the members (nodes of the member role); what else
// the content shows stays beside it.
template <class Msg>
void RadioGroup<Msg>::accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const {
  const auto& s = std::any_cast<const RadioGroupState<Msg>&>(tree.state);
  platform::Node group = s.record.node;
  group.id = s.record.node_number;
  group.role = group_role();
  group.label = label;
  group.bounds = node.bounds;
  group.children.clear();
  std::vector<platform::Node> inside, others;
  if (content) content->accessibility(tree.children[0], node.children[0], inside);
  for (auto& n : inside) (n.role == member_role() ? group.children : others).push_back(std::move(n));
  out.push_back(std::move(group));
  for (auto& n : others) out.push_back(std::move(n));
}

}  // namespace rudivedava::gui::wrappers::radio_group
