#pragma once
// A set of mutually exclusive choices, or a row of tabs: the arrow keys,
// Home and End move the focus among the members and choose the member they
// land on; the group's node lists its members.

#include <string>
#include <vector>

#include "gui/platform/shell.hpp"
#include "gui/widget/operation.hpp"

namespace rudivedava::gui::widgets::radio_group {

template <class Msg>
struct RadioGroup {
  std::vector<Msg> choices;  // one per member, in content order
  std::string label;
  bool tabs = false;

  platform::Role member_role() const { return tabs ? platform::Role::tab : platform::Role::radio_button; }
  platform::Role group_role() const { return tabs ? platform::Role::tab_list : platform::Role::radio_group; }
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

}  // namespace rudivedava::gui::widgets::radio_group
