#pragma once
// The accessibility bridge: it collects each window's accessibility records
// into the tree that the screen reader sees, and answers the screen reader's
// requests from what it collected. A request becomes a message the control
// publishes (click, increment, decrement), an edit through a text field's
// handlers and native input, a focus move, or an action left in the
// widget's record for the widget to carry out on its next operate pass.
//
// A text field edits through its native input one request at a time: while
// the field is busy (an edit not yet seen by the view, a selection not yet
// applied, a released request in flight) new requests queue there, and the
// semantics step releases them, one per pass, into the bridge's channel; a
// released request comes back to sync with its revision and counts only if
// it is still the one in flight.

#include <any>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "gui/runtime/accessibility/scroll.hpp"
#include "gui/platform/accessibility.hpp"
#include "gui/platform/shell.hpp"
#include "gui/runtime/accessibility/native_edit.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::accessibility {

using platform::WindowId;

// A number set through the value interface, written as a field would show
// it: no exponent, no trailing zeros ("12.5", "-3", "0.001").
std::string number_text(double value);

// What the bridge keeps of one record to act on requests on its node.
template <class Msg>
struct Handlers {
  WidgetId widget_id = 0;
  bool addressable = true;
  bool in_scrollable = false;  // inside a scroll area: scrolling into view moves it
  std::vector<platform::Action> actions;  // what the node offers
  std::optional<Msg> click, increment, decrement;
  std::shared_ptr<std::function<std::optional<Msg>(const std::string&)>> set_value, replace_selection;
  std::shared_ptr<text_input::NativeInput> native;

  bool offers(platform::Action a) const {
    for (auto x : actions)
      if (x == a) return true;
    return false;
  }
  // The widget's node scrolls itself into view (a menu's rows).
  bool widget_scrolls = false;
};

// The walk that turns each record offered to it into a node: the record's
// node under its node number, the focus flag from `active`, the click,
// increment and decrement actions while their messages are present, and the
// focus action when the widget offers itself as focusable right after its
// record (every own control does, and only while it is enabled), and the
// scroll-into-view action inside a scroll area.
template <class Msg>
class Collector final : public Operation {
 public:
  struct Entry {
    platform::Node node;
    Handlers<Msg> handlers;
  };
  // It copies what the records say and leaves them as they are.
  bool reads_only() const override { return true; }

  void scrollable(std::optional<WidgetId>, const Rect&, Size, Point, const std::function<void(Point)>&) override {
    ++areas_;
  }
  void custom(std::optional<WidgetId>, const Rect& bounds, std::any state) override {
    if (std::any_cast<ui::ScrollLeft*>(&state)) {
      if (areas_ > 0) --areas_;
      return;
    }
    auto* r = std::any_cast<Record<Msg>*>(&state);
    if (!r) return;
    const Record<Msg>& record = **r;
    Entry e;
    e.node = record.node;
    e.node.id = record.node_number;
    if (e.node.bounds.width <= 0 && e.node.bounds.height <= 0) e.node.bounds = bounds;
    e.node.focused = record.active;
    using platform::Action;
    auto offer = [&](Action a) {
      if (!e.node.offers(a)) e.node.actions.push_back(a);
    };
    if (record.click) offer(Action::click);
    if (record.increment_message) offer(Action::increment);
    if (record.decrement_message) offer(Action::decrement);
    e.handlers.in_scrollable = areas_ > 0 && !e.node.disabled;
    e.handlers.widget_scrolls = e.node.offers(Action::scroll_into_view);
    if (e.handlers.in_scrollable) offer(Action::scroll_into_view);
    e.handlers.widget_id = record.widget_id;
    e.handlers.addressable = record.addressable;
    e.handlers.click = record.click;
    e.handlers.increment = record.increment_message;
    e.handlers.decrement = record.decrement_message;
    e.handlers.set_value = record.set_value;
    e.handlers.replace_selection = record.replace_selection;
    e.handlers.native = record.native;
    e.handlers.actions = e.node.actions;
    last_ = order_.size();
    last_widget_ = record.widget_id;
    if (!entries_.count(e.node.id)) order_.push_back(e.node.id);
    entries_[e.node.id] = std::move(e);
  }

  void focusable(std::optional<WidgetId> id, const Rect&, Focusable&) override {
    if (!last_ || !id || *id != last_widget_) return;
    auto& e = entries_[order_[*last_]];
    if (!e.node.disabled && !e.node.offers(platform::Action::focus)) {
      e.node.actions.push_back(platform::Action::focus);
      e.handlers.actions.push_back(platform::Action::focus);
    }
    last_.reset();
  }

  const std::map<std::uint64_t, Entry>& entries() const { return entries_; }
  std::map<std::uint64_t, Entry>& entries() { return entries_; }
  // Node numbers in the order the walk met them.
  const std::vector<std::uint64_t>& order() const { return order_; }

 private:
  std::map<std::uint64_t, Entry> entries_;
  std::vector<std::uint64_t> order_;
  std::optional<std::size_t> last_;
  WidgetId last_widget_ = 0;
  std::size_t areas_ = 0;  // scroll areas the walk is inside
};

// Leaves a request in the record with the node number, for the widget to
// carry out in the same operate pass (a record not addressable is skipped:
// a disabled field, a group whose members are found instead).
template <class Msg>
class WidgetAction final : public Operation {
 public:
  WidgetAction(std::uint64_t node, platform::Action action, std::optional<platform::TextSelection> selection = {})
      : node_(node), action_(action), selection_(selection) {}
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    auto* r = std::any_cast<Record<Msg>*>(&state);
    if (!r || (*r)->node_number != node_ || !(*r)->addressable) return;
    (*r)->pending_action = action_;
    (*r)->pending_selection = selection_;
    delivered_ = true;
  }
  bool delivered() const { return delivered_; }

 private:
  std::uint64_t node_;
  platform::Action action_;
  std::optional<platform::TextSelection> selection_;
  bool delivered_ = false;
};

// Gives the keyboard focus to the control whose record has the node number
// (its focusable follows its record in the walk) and takes it from every
// other. Found by node number, which stays with the widget's state, because
// a view may give a control a fresh widget identifier on every pass.
template <class Msg>
class FocusNode final : public Operation {
 public:
  explicit FocusNode(std::uint64_t node) : node_(node) {}
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* r = std::any_cast<Record<Msg>*>(&state); r && (*r)->node_number == node_) target_ = (*r)->widget_id;
  }
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (target_ && id == target_) {
      f.focus();
      target_.reset();
    } else {
      f.unfocus();
    }
  }

 private:
  std::uint64_t node_;
  std::optional<WidgetId> target_;
};

// After a widget carried out a request that gave it the keyboard focus (a
// caret placed in a field, a pick list opened), no other control keeps the
// focus, or the next key would reach two of them. Walked twice with one
// shared holder: the first walk learns whether the request's control holds
// the focus now, the second takes it from every other.
template <class Msg>
class SoleFocus final : public Operation {
 public:
  using Holder = std::shared_ptr<std::optional<WidgetId>>;
  SoleFocus(std::uint64_t node, Holder holder, bool release)
      : node_(node), holder_(std::move(holder)), release_(release) {}
  void custom(std::optional<WidgetId>, const Rect&, std::any state) override {
    if (auto* r = std::any_cast<Record<Msg>*>(&state); r && (*r)->node_number == node_) target_ = (*r)->widget_id;
  }
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (!release_) {
      if (target_ && id == target_ && f.is_focused()) *holder_ = id;
    } else if (*holder_ && id != *holder_ && f.is_focused()) {
      f.unfocus();
    }
  }

 private:
  std::uint64_t node_;
  Holder holder_;
  bool release_;
  std::optional<WidgetId> target_;
};

// What answering one request asks of the window: messages to publish, in
// order, and walks over its widget tree (focus moves, actions left for
// widgets), to run before them; a focus request also raises the window.
template <class Msg>
struct Effects {
  std::vector<Msg> messages;
  std::vector<std::shared_ptr<Operation>> walks;
  bool raise = false;
  bool empty() const { return messages.empty() && walks.empty() && !raise; }
};

// A request a text field's native input released, on its way back to sync.
struct Released {
  WindowId window = 0;
  platform::Request request;
  std::uint64_t revision = 0;
};

template <class Msg>
class Bridge {
 public:
  // Requests held back by busy fields wait in their native inputs; at most
  // this many released ones wait in the channel.
  static constexpr std::size_t kChannel = 64;

  // Re-collects the window's tree after a view change: `walk` runs the
  // collector over the widget tree (an operate pass, so each record is
  // fresh), `tree` then gives the window node with the elements' nodes.
  // Records the elements did not place (and that no other node lists) join
  // the window node's children in walk order. Returns the tree to publish.
  platform::Node refresh_window(WindowId window, const Walk& walk, const std::function<platform::Node()>& tree);

  // Answers one request on a node of the window's last collected tree;
  // `revision` is set for a request released by a native input.
  Effects<Msg> sync(WindowId window, const platform::Request& request, std::optional<std::uint64_t> revision = {});

  // The semantics step, once per pass over a window: each text field's
  // native input releases its next queued request into the channel; one the
  // channel refuses goes back to the front of its queue.
  void semantics(WindowId window);
  // Takes the released requests waiting in the channel, oldest first.
  std::vector<Released> drain();

  // Cancels the window's native inputs and forgets its nodes (the window
  // closed, or its accessibility connection went away).
  void clear_window(WindowId window);

  const Handlers<Msg>* handlers(WindowId window, std::uint64_t node) const {
    auto w = windows_.find(window);
    if (w == windows_.end()) return nullptr;
    auto h = w->second.find(node);
    return h == w->second.end() ? nullptr : &h->second;
  }

 private:
  std::map<WindowId, std::map<std::uint64_t, Handlers<Msg>>> windows_;
  std::deque<Released> channel_;
};

namespace detail {

// The record's node (when the walk collected one) in place of the element's,
// with its children merged the same way; the element's children stay where
// the record's node has none of its own. Both trees are the collection's own
// and die with it, so nodes move rather than copy: a copy per level would
// copy a deep tree once per ancestor.
template <class Entry>
platform::Node merged(platform::Node&& node, std::map<std::uint64_t, Entry>& entries,
                      std::unordered_set<std::uint64_t>& placed) {
  auto it = entries.find(node.id);
  if (it == entries.end() || !placed.insert(node.id).second) {
    for (auto& c : node.children) c = merged(std::move(c), entries, placed);
    return std::move(node);
  }
  platform::Node out = std::move(it->second.node);
  // The record knows only the control's own words; an element around it (a
  // tooltip) may have named an unnamed control or described a named one.
  if ((out.label.empty() || out.label == "Button" || out.label == "Options") && !node.label.empty())
    out.label = std::move(node.label);
  if (out.description.empty()) out.description = std::move(node.description);
  if (out.children.empty()) out.children = std::move(node.children);
  for (auto& c : out.children) c = merged(std::move(c), entries, placed);
  return out;
}

// A field whose name is the text of the caption just before it (the label
// left of an entry box) is labelled by that caption, as screen readers
// relate the two.
inline bool captioned(platform::Role r) {
  using platform::Role;
  return r == Role::text_input || r == Role::multiline_text_input || r == Role::password_input ||
         r == Role::combo_box || r == Role::slider;
}
inline void link_captions(platform::Node& n, const platform::Node*& caption) {
  if (n.role == platform::Role::label && n.children.empty()) {
    caption = &n;
    return;
  }
  if (captioned(n.role) && caption && !n.label.empty() && caption->label == n.label && n.labelled_by.empty())
    n.labelled_by.push_back(caption->id);
  if (captioned(n.role)) caption = nullptr;
  for (auto& c : n.children) link_captions(c, caption);
}

// Every node below the window as far as it shows: cut to the window and to
// each scroll area around it, so a screen reader does not point past what
// shows. A text run's characters are measured again inside the part of the
// run that shows (from its right edge when it reads right to left), so
// character extents stay on the run's visible bounds. A node nothing of
// which shows keeps its laid-out bounds, to be found and scrolled to.
void clip_to_view(platform::Node& window);

// Texts that only read (a leaf label with no record of its own, numbered by
// the process's counter) are numbered by what they say where they say it:
// their parent's number, their text and how often that text came before
// under that parent. A view rebuilt around them then keeps their nodes,
// where counter numbers follow widget positions and would rename them.
// `recorded` tells the records' nodes, which keep their numbers.
void number_texts(platform::Node& window, const std::function<bool(std::uint64_t)>& recorded);
// The number of a text under `parent`, the `occurrence`-th such text there.
std::uint64_t text_number(std::uint64_t parent, std::string_view text, std::uint64_t occurrence);

inline void listed(const platform::Node& n, std::unordered_set<std::uint64_t>& ids) {
  for (const auto& c : n.children) {
    ids.insert(c.id);
    listed(c, ids);
  }
}

}  // namespace detail

template <class Msg>
platform::Node Bridge<Msg>::refresh_window(WindowId window, const Walk& walk,
                                           const std::function<platform::Node()>& tree) {
  Collector<Msg> collector;
  walk(collector);
  auto& entries = collector.entries();
  platform::Node root = tree();
  // Nodes some other node lists (a group's members, a menu's options, the
  // elements' own nesting) are placed there, not at the top.
  std::unordered_set<std::uint64_t> nested;
  nested.reserve(2 * entries.size() + 64);
  detail::listed(root, nested);
  for (const auto& [id, e] : entries) detail::listed(e.node, nested);
  // An unplaced record joins by its number alone: merging puts its node there.
  for (auto id : collector.order())
    if (!nested.count(id)) root.children.push_back(platform::Node{.id = id});
  std::unordered_set<std::uint64_t> placed;
  placed.reserve(entries.size());
  platform::Node out = detail::merged(std::move(root), entries, placed);
  detail::number_texts(out, [&](std::uint64_t id) { return entries.count(id) > 0; });
  detail::clip_to_view(out);
  const platform::Node* caption = nullptr;
  detail::link_captions(out, caption);

  // Fields that left the tree drop what they still had pending.
  auto& table = windows_[window];
  for (auto& [id, h] : table)
    if (h.native && !entries.count(id)) h.native->cancel();
  table.clear();
  for (auto& [id, e] : entries) table.emplace_hint(table.end(), id, std::move(e.handlers));
  return out;
}

// An edit of a text field reaches the window's update in its native input's
// envelope, so the update can drop one that went stale and mark it applied
// (until then the field holds the screen reader's next requests back). A
// field publishing another message type (a part of the window with its own
// messages, mapped into the window's) knows no envelope: it goes on here,
// where the message is the window's.
template <class Msg>
Msg edit_message(const std::shared_ptr<text_input::NativeInput>& native, Msg m) {
  if constexpr (std::is_same_v<Msg, Message>) return text_input::wrap_edit(native, std::move(m));
  else return m;
}

template <class Msg>
Effects<Msg> Bridge<Msg>::sync(WindowId window, const platform::Request& request,
                               std::optional<std::uint64_t> revision) {
  using platform::Action;
  Effects<Msg> out;
  const Handlers<Msg>* h = handlers(window, request.node);
  if (!h) return out;
  if (h->native) {
    if (revision) {
      if (!h->native->accept_returned(*revision)) return out;
    } else if (h->native->busy()) {
      h->native->queue(request);  // dropped when 64 already wait
      return out;
    }
  }
  auto edit = [&](const auto& handler, const std::string& text) {
    if (!handler) return;
    if (auto m = (*handler)(text)) out.messages.push_back(edit_message(h->native, std::move(*m)));
  };
  auto deliver = [&](Action a, std::optional<platform::TextSelection> selection = {}) {
    out.walks.push_back(std::make_shared<WidgetAction<Msg>>(request.node, a, selection));
    auto holder = std::make_shared<std::optional<WidgetId>>();
    out.walks.push_back(std::make_shared<SoleFocus<Msg>>(request.node, holder, false));
    out.walks.push_back(std::make_shared<SoleFocus<Msg>>(request.node, holder, true));
  };
  switch (request.action) {
    case Action::set_value:
      if (request.text) edit(h->set_value, *request.text);
      else if (request.number && std::isfinite(*request.number)) edit(h->set_value, number_text(*request.number));
      return out;
    case Action::replace_selected_text:
      if (request.text) edit(h->replace_selection, *request.text);
      return out;
    case Action::set_text_selection:
      if (!h->offers(Action::set_text_selection)) return out;
      if (h->native) h->native->begin_selection();
      deliver(Action::set_text_selection, request.selection);
      return out;
    case Action::click:
      if (h->click) {
        out.messages.push_back(*h->click);
        return out;
      }
      break;
    case Action::increment:
      if (h->increment) out.messages.push_back(*h->increment);
      return out;
    case Action::decrement:
      if (h->decrement) out.messages.push_back(*h->decrement);
      return out;
    case Action::focus:
      if (!h->offers(Action::focus)) return out;
      out.raise = true;
      // Shown first, wherever it was scrolled; the toolkit moves the keyboard
      // focus; the widget hears of it too (an open menu's row takes the
      // keyboard cursor).
      if (h->in_scrollable) out.walks.push_back(std::make_shared<scroll::Locate<Msg>>(scroll::ByNode{request.node}));
      out.walks.push_back(std::make_shared<FocusNode<Msg>>(request.node));
      deliver(Action::focus);
      return out;
    case Action::scroll_into_view:
      // A widget that shows its own parts (a menu's rows) moves them itself.
      if (h->in_scrollable && !h->widget_scrolls) {
        out.walks.push_back(std::make_shared<scroll::Locate<Msg>>(scroll::ByNode{request.node}));
        return out;
      }
      break;
    default: break;
  }
  if (h->offers(request.action)) deliver(request.action);
  return out;
}

template <class Msg>
void Bridge<Msg>::semantics(WindowId window) {
  auto w = windows_.find(window);
  if (w == windows_.end()) return;
  for (auto& [id, h] : w->second) {
    if (!h.native) continue;
    auto next = h.native->take_request();
    if (!next) continue;
    if (channel_.size() >= kChannel) {
      h.native->put_back(next->first);
      continue;
    }
    channel_.push_back({window, std::move(next->first), next->second});
  }
}

template <class Msg>
std::vector<Released> Bridge<Msg>::drain() {
  std::vector<Released> out(std::make_move_iterator(channel_.begin()), std::make_move_iterator(channel_.end()));
  channel_.clear();
  return out;
}

template <class Msg>
void Bridge<Msg>::clear_window(WindowId window) {
  auto w = windows_.find(window);
  if (w == windows_.end()) return;
  for (auto& [id, h] : w->second)
    if (h.native) h.native->cancel();
  windows_.erase(w);
  std::erase_if(channel_, [&](const Released& r) { return r.window == window; });
}

}  // namespace rudivedava::gui::accessibility
