/*
 * Turns each window's published node tree into objects that Qt's accessibility layer can query,
 * and turns what a screen reader asks for into requests to the shell. The publisher keeps, per
 * window, the tree, indexes into it by id, and the interface objects made from it on demand.
 * Interfaces hold only a window and a node id and look the node up on every call, so they outlive
 * a replaced tree and report themselves invalid once their node is gone. Publishing swaps the
 * tree, rebuilds the indexes, drops stale interfaces and then announces the differences; requests
 * travel back through `send_request`.
 */
#include "gui/platform/qt/accessibility.hpp"

#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <functional>

namespace rudivedava::gui::platform::qt {

// Defined in shell.cpp; the publisher reports requests through it.
void send_request(Shell::Impl& shell, WindowId window, Request r);

namespace {

// Several roles share a Qt role: a switch reads as a check box, a radio group as a plain grouping.
// The switch has no default, so a value outside the enum falls through to the last return.
QAccessible::Role qt_role(Role r) {
  switch (r) {
    case Role::window: return QAccessible::Window;
    case Role::group: return QAccessible::Grouping;
    case Role::button: return QAccessible::Button;
    case Role::check_box: return QAccessible::CheckBox;
    case Role::switch_: return QAccessible::CheckBox;
    case Role::radio_button: return QAccessible::RadioButton;
    case Role::radio_group: return QAccessible::Grouping;
    case Role::text_input: return QAccessible::EditableText;
    case Role::multiline_text_input: return QAccessible::EditableText;
    case Role::label: return QAccessible::StaticText;
    case Role::combo_box: return QAccessible::ComboBox;
    case Role::list_box: return QAccessible::List;
    case Role::list_box_option: return QAccessible::ListItem;
    case Role::menu: return QAccessible::PopupMenu;
    case Role::menu_item: return QAccessible::MenuItem;
    case Role::scroll_view: return QAccessible::Pane;
    case Role::slider: return QAccessible::Slider;
    case Role::progress_indicator: return QAccessible::ProgressBar;
    case Role::image: return QAccessible::Graphic;
    case Role::link: return QAccessible::Link;
    case Role::tab: return QAccessible::PageTab;
    case Role::tab_list: return QAccessible::PageTabList;
    case Role::toolbar: return QAccessible::ToolBar;
    case Role::dialog: return QAccessible::Dialog;
    case Role::alert: return QAccessible::AlertMessage;
    case Role::table: return QAccessible::Table;
    case Role::row: return QAccessible::Row;
    case Role::cell: return QAccessible::Cell;
    case Role::text_run: return QAccessible::StaticText;
    case Role::unknown: return QAccessible::NoRole;
    case Role::password_input: return QAccessible::EditableText;
  }
  return QAccessible::NoRole;
}

// Decides three things that must agree: whether a node offers the text interface, whether its
// children are hidden, and whether caret moves are announced.
bool editable(const Node& n) {
  return n.role == Role::text_input || n.role == Role::multiline_text_input || n.role == Role::password_input;
}

}  // namespace

// One node as Qt sees it. It stores the id rather than a `Node` pointer because each publish
// replaces the tree and would leave the pointer dangling.
class NodeInterface final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleTextInterface,
                            public QAccessibleValueInterface {
 public:
  NodeInterface(Publisher& p, WindowId w, std::uint64_t id) : p_(p), window_(w), id_(id) {}
  // The result points into the stored tree: use it within the call and never keep it across a
  // publish. Null means the node or its window is gone.
  const Node* node() const { return p_.node(window_, id_); }

  bool isValid() const override { return node() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return p_.qwindow(window_); }
  // Looks at direct children only and returns the first match in tree order, in screen coordinates
  // like `rect()`.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i)
      if (auto c = child(i); c && c->rect().contains(x, y)) return c;
    return nullptr;
  }
  // A top-level node has parent 0, which `interface_for` resolves to the window's root interface.
  QAccessibleInterface* parent() const override { return p_.interface_for(window_, p_.parent_of(window_, id_)); }
  // A text field's runs are its text geometry, read through the text
  // interface; a screen reader sees no children under it.
  QAccessibleInterface* child(int index) const override {
    auto n = node();
    if (!n || editable(*n) || index < 0 || index >= static_cast<int>(n->children.size())) return nullptr;
    return p_.interface_for(window_, n->children[index].id);
  }
  int childCount() const override {
    auto n = node();
    return n && !editable(*n) ? static_cast<int>(n->children.size()) : 0;
  }
  // Comparing pointers is enough because `interface_for` hands out the same object for an id as
  // long as the node lives.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i)
      if (this->child(i) == child) return i;
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    auto n = node();
    if (!n) return {};
    switch (t) {
      case QAccessible::Name: return QString::fromStdString(n->label);
      case QAccessible::Value: return QString::fromStdString(n->value);
      case QAccessible::Description: return QString::fromStdString(n->description);
      default: return {};
    }
  }
  // Only the value can be set from outside; a new name or description is ignored.
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value) request(Action::set_value, text.toStdString());
  }
  QRect rect() const override {
    auto n = node();
    auto w = window();
    if (!n || !w) return {};
    // Node bounds are relative to the window, so its screen origin is added. Fractions are cut
    // off: with the origin at 100, an x of 10.7 gives 110.
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    return QRect(origin.x() + static_cast<int>(n->bounds.x), origin.y() + static_cast<int>(n->bounds.y),
                 static_cast<int>(n->bounds.width), static_cast<int>(n->bounds.height));
  }
  QAccessible::Role role() const override {
    auto n = node();
    return n ? qt_role(n->role) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    auto n = node();
    if (!n) {
      s.invalid = true;
      return s;
    }
    s.disabled = n->disabled;
    // Qt 6.4 has no invalid-entry state: an invalid field reaches the
    // screen reader through its description, which names the error.
    s.passwordEdit = n->role == Role::password_input;
    s.focusable = n->offers(Action::focus) || editable(*n);
    s.focused = n->focused;
    // `toggled` has three states: unset means the node cannot be checked at all, while set to
    // false means checkable but off.
    if (n->toggled) {
      s.checkable = true;
      s.checked = *n->toggled;
    }
    if (n->selected && n->role == Role::radio_button) {
      // A screen reader announces the chosen radio button as checked.
      s.checkable = true;
      s.checked = *n->selected;
    } else if (n->selected) {
      s.selectable = true;
      s.selected = *n->selected;
    }
    // Both flags are set from the one value, so an expandable node is reported as either expanded
    // or collapsed; a node without the value shows neither.
    if (n->expanded) {
      s.expandable = true;
      s.expanded = *n->expanded;
      s.collapsed = !*n->expanded;
    }
    s.editable = editable(*n);
    return s;
  }
  // The casts matter: each base class sits at its own address inside this object, and once the
  // pointer is a `void*` that adjustment can no longer be made. Text is offered for editable
  // fields only, and values only for nodes that carry a number.
  void* interface_cast(QAccessible::InterfaceType t) override {
    auto n = node();
    if (!n) return nullptr;
    if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (t == QAccessible::TextInterface && editable(*n)) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::ValueInterface && n->numeric) return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
  }

  // Actions.
  QStringList actionNames() const override {
    QStringList out;
    auto n = node();
    if (!n) return out;
    if (n->offers(Action::click)) out << pressAction();
    if (n->offers(Action::focus)) out << setFocusAction();
    if (n->offers(Action::increment)) out << increaseAction();
    if (n->offers(Action::decrement)) out << decreaseAction();
    // Expanding and collapsing share one action name; `doAction` picks between them from the
    // node's current state.
    if (n->offers(Action::expand) || n->offers(Action::collapse)) out << showMenuAction();
    // Scrolling into view travels under Qt's scroll-up name, and `doAction` maps it back.
    if (n->offers(Action::scroll_into_view)) out << scrollUpAction();
    return out;
  }
  // The inverse of `actionNames`: the two must use the same names, or an action would be listed
  // and then do nothing. Unknown names are ignored.
  void doAction(const QString& name) override {
    auto n = node();
    if (!n) return;
    if (name == pressAction()) request(Action::click);
    else if (name == setFocusAction()) request(Action::focus);
    else if (name == increaseAction()) request(Action::increment);
    else if (name == decreaseAction()) request(Action::decrement);
    else if (name == showMenuAction()) request(n->expanded.value_or(false) ? Action::collapse : Action::expand);
    else if (name == scrollUpAction()) request(Action::scroll_into_view);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // Text (editable fields): offsets count characters as the screen reader
  // sees them (UTF-16 here, as Qt hands them over).
  void selection(int, int* start, int* end) const override {
    *start = *end = cursorPosition();
    // The anchor may lie after the focus when text was selected backwards, so the ends are sorted:
    // anchor 7 and focus 3 give 3 to 7. Without a selection both ends stay at the cursor position.
    if (auto n = node(); n && n->text_selection) {
      *start = static_cast<int>(std::min(n->text_selection->anchor.character, n->text_selection->focus.character));
      *end = static_cast<int>(std::max(n->text_selection->anchor.character, n->text_selection->focus.character));
    }
  }
  // At most one selection exists; a bare caret, where both ends are equal, counts as none.
  int selectionCount() const override {
    int s, e;
    selection(0, &s, &e);
    return s == e ? 0 : 1;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Collapses the selection onto the caret and leaves the text alone.
  void removeSelection(int) override { setCursorPosition(cursorPosition()); }
  // Nothing changes here: the request goes to the shell, and the new selection is visible only
  // once a later tree carries it. Both ends name this node, so a selection cannot span fields.
  void setSelection(int, int start, int end) override {
    Request r{id_, Action::set_text_selection};
    r.selection = TextSelection{{id_, static_cast<std::size_t>(start)}, {id_, static_cast<std::size_t>(end)}};
    p_.request(window_, r);
  }
  // The focus end of the selection is the caret; a node without one reports 0.
  int cursorPosition() const override {
    auto n = node();
    return n && n->text_selection ? static_cast<int>(n->text_selection->focus.character) : 0;
  }
  void setCursorPosition(int position) override { setSelection(0, position, position); }
  // `mid` takes a length, not an end: start 2 and end 5 read the three characters at 2, 3 and 4.
  QString text(int start, int end) const override { return text(QAccessible::Value).mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(text(QAccessible::Value).size()); }
  // No geometry per character is given: each one reports the whole field's rectangle, and a point
  // cannot be turned into an offset.
  QRect characterRect(int) const override { return rect(); }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }

  // Numbers.
  QVariant currentValue() const override {
    // An empty variant tells Qt there is no such number, which differs from 0; the limits and the
    // step are each optional in the same way.
    auto n = node();
    return n && n->numeric ? QVariant(n->numeric->value) : QVariant();
  }
  // Sends the value as a number, where `setText` sends the same action with text. A variant that
  // does not convert arrives as 0.
  void setCurrentValue(const QVariant& v) override {
    Request r{id_, Action::set_value};
    r.number = v.toDouble();
    p_.request(window_, r);
  }
  QVariant maximumValue() const override {
    auto n = node();
    return n && n->numeric && n->numeric->maximum ? QVariant(*n->numeric->maximum) : QVariant();
  }
  QVariant minimumValue() const override {
    auto n = node();
    return n && n->numeric && n->numeric->minimum ? QVariant(*n->numeric->minimum) : QVariant();
  }
  QVariant minimumStepSize() const override {
    auto n = node();
    return n && n->numeric && n->numeric->step ? QVariant(*n->numeric->step) : QVariant();
  }

 private:
  void request(Action a, std::optional<std::string> text = std::nullopt) {
    Request r{id_, a};
    r.text = std::move(text);
    p_.request(window_, r);
  }
  Publisher& p_;
  WindowId window_;
  std::uint64_t id_;
};

// The window itself: the root the bridge starts from.
class RootInterface final : public QAccessibleInterface {
 public:
  // Exists independently of any published tree: until one arrives it has no children, and its name
  // comes from the window title.
  RootInterface(Publisher& p, WindowId w) : p_(p), window_(w) {}
  bool isValid() const override { return p_.qwindow(window_) != nullptr; }
  QObject* object() const override { return p_.qwindow(window_); }
  QWindow* window() const override { return p_.qwindow(window_); }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i)
      if (auto c = child(i); c && c->rect().contains(x, y)) return c;
    return nullptr;
  }
  // Links the window to the application's own accessible object, the top of the hierarchy.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  QAccessibleInterface* child(int index) const override {
    // The tree's top node gets no interface of its own; this object stands for it and lists its
    // children directly.
    auto t = p_.tree(window_);
    if (!t || index < 0 || index >= static_cast<int>(t->children.size())) return nullptr;
    return p_.interface_for(window_, t->children[index].id);
  }
  int childCount() const override {
    auto t = p_.tree(window_);
    return t ? static_cast<int>(t->children.size()) : 0;
  }
  int indexOfChild(const QAccessibleInterface* c) const override {
    for (int i = 0; i < childCount(); ++i)
      if (child(i) == c) return i;
    return -1;
  }
  QString text(QAccessible::Text t) const override {
    auto w = window();
    if (t == QAccessible::Name) {
      auto tree = p_.tree(window_);
      if (tree && !tree->label.empty()) return QString::fromStdString(tree->label);
      return w ? w->title() : QString();
    }
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    auto w = window();
    return w ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : QRect();
  }
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override {
    QAccessible::State s;
    auto w = window();
    s.active = w && w->isActive();
    s.focused = s.active;
    return s;
  }

 private:
  Publisher& p_;
  WindowId window_;
};

Publisher::~Publisher() { clear(); }

// The maps hold plain pointers, so every interface must be deleted through Qt's registry before
// the entries go; clearing first would leave them registered with a publisher they can no longer
// use.
void Publisher::clear() {
  for (auto& [w, pw] : windows_) {
    for (auto& [id, i] : pw.interfaces) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
    if (pw.root) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(pw.root));
  }
  windows_.clear();
}

// Does for one window what `clear` does for all; an unknown window is ignored.
void Publisher::forget(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  for (auto& [id, i] : it->second.interfaces) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
  if (it->second.root) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second.root));
  windows_.erase(it);
}

// Also creates the window's entry, and refreshes the stored `QWindow` on each call. `publish`
// announces nothing until that pointer is set.
QAccessibleInterface* Publisher::root(WindowId window, QWindow* qwindow) {
  auto& pw = windows_[window];
  pw.qwindow = qwindow;
  if (!pw.root) {
    pw.root = new RootInterface(*this, window);
    QAccessible::registerAccessibleInterface(pw.root);
  }
  return pw.root;
}

// Takes over the new tree and reports what changed since the last one. The steps depend on their
// order: the old state is saved, the tree replaced, the indexes rebuilt, and only then are events
// sent, since Qt may query the interfaces while handling them.
void Publisher::publish(std::uint64_t window, Node tree) {
  auto& pw = windows_[window];
  // Remember what was focused and shown before, to announce changes.
  std::map<std::uint64_t, std::tuple<std::string, std::string, bool, std::size_t>> before;
  // Copies the strings, because the old nodes are destroyed when the tree is replaced below.
  for (auto& [id, n] : pw.nodes)
    before[id] = {n->label, n->value, n->focused, n->text_selection ? n->text_selection->focus.character : 0};
  // Moved into place before indexing, so that the pointers taken by `walk` refer to the stored
  // tree and not to the argument.
  pw.tree = std::move(tree);
  pw.nodes.clear();
  pw.parents.clear();
  std::function<void(const Node&, std::uint64_t)> walk = [&](const Node& n, std::uint64_t parent) {
    pw.nodes[n.id] = &n;
    pw.parents[n.id] = parent;
    for (const auto& c : n.children) walk(c, n.id);
  };
  // Starts below the top node with parent 0, the id reserved for the root interface.
  for (const auto& c : pw.tree.children) walk(c, 0);
  // Interfaces of nodes that are gone go too.
  for (auto it = pw.interfaces.begin(); it != pw.interfaces.end();) {
    if (!pw.nodes.count(it->first)) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
      it = pw.interfaces.erase(it);
    } else {
      ++it;
    }
  }
  // The indexes above are updated even with no screen reader listening, so one that starts later
  // finds the current tree.
  if (!QAccessible::isActive() || !pw.qwindow) return;
  for (auto& [id, n] : pw.nodes) {
    auto b = before.find(id);
    auto* iface = interface_for(window, id);
    // A node that was not there before has nothing to compare with: it gets an interface but no
    // event.
    if (b == before.end()) continue;
    auto& [label, value, focused, caret] = b->second;
    // Only gaining focus is announced, not losing it.
    if (n->focused && !focused) {
      QAccessibleEvent e(iface, QAccessible::Focus);
      QAccessible::updateAccessibility(&e);
    }
    if (n->label != label) {
      QAccessibleEvent e(iface, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&e);
    }
    if (n->value != value) {
      QAccessibleEvent e(iface, QAccessible::ValueChanged);
      QAccessible::updateAccessibility(&e);
    }
    std::size_t now = n->text_selection ? n->text_selection->focus.character : 0;
    // A missing selection counts as caret 0 on both sides, so a field whose caret was at 4 and
    // that loses its selection announces 0.
    if (editable(*n) && now != caret) {
      QAccessibleTextCursorEvent e(iface, static_cast<int>(now));
      QAccessible::updateAccessibility(&e);
    }
  }
}

const Node* Publisher::node(WindowId window, std::uint64_t id) const {
  auto it = windows_.find(window);
  if (it == windows_.end()) return nullptr;
  auto n = it->second.nodes.find(id);
  return n == it->second.nodes.end() ? nullptr : n->second;
}
const Node* Publisher::tree(WindowId window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second.tree;
}
// Returns 0 both for a top-level node and for an unknown one, so callers cannot tell the two
// apart.
std::uint64_t Publisher::parent_of(WindowId window, std::uint64_t id) const {
  auto it = windows_.find(window);
  if (it == windows_.end()) return 0;
  auto p = it->second.parents.find(id);
  return p == it->second.parents.end() ? 0 : p->second;
}
QWindow* Publisher::qwindow(WindowId window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.qwindow;
}
// Makes a node's interface on first use and returns the same one until the node disappears. Id 0
// gives the root, which is null until `root` has been called; an id absent from the current tree
// gives null, so no interface is made for a node that is gone.
QAccessibleInterface* Publisher::interface_for(WindowId window, std::uint64_t id) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return nullptr;
  auto& pw = it->second;
  if (id == 0) return pw.root;
  if (!pw.nodes.count(id)) return nullptr;
  auto& slot = pw.interfaces[id];
  if (!slot) {
    slot = new NodeInterface(*this, window, id);
    QAccessible::registerAccessibleInterface(slot);
  }
  return slot;
}
void Publisher::request(WindowId window, Request r) { send_request(shell_, window, std::move(r)); }

void install_accessibility_factory() {}

}  // namespace rudivedava::gui::platform::qt
