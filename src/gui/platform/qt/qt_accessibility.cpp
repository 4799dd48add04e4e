/*
 * Presents each window's published node tree to screen readers as Qt accessibility interfaces, and
 * tells them what changed. Publisher::publish replaces a window's tree, rebuilds the id lookups,
 * drops the interfaces of vanished nodes and has announce compare the new nodes with a snapshot of
 * the old. Interfaces keep only a window and a node id and look the node up on each call, so they
 * survive a new tree. Control flows back as requests, from an interface through Publisher::request
 * to the shell. A window must be attached before its first publish, or the tree is dropped.
 */
#include "gui/platform/qt/qt_accessibility.hpp"

#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QGuiApplication>
#include <algorithm>
#include <functional>

#include "gui/platform/qt/text_map.hpp"

namespace rudivedava::gui::platform::qt {

// Defined in shell.cpp; the publisher reports requests through it.
void send_request(Shell::Impl& shell, WindowId window, Request r);

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a role added
// without a mapping; the return after it catches values outside the list. Several roles share one
// Qt role and are told apart by state(): a switch, for example, reads as a check box.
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
    case Role::heading: return QAccessible::Heading;
    case Role::status: return QAccessible::StatusBar;
    // AT-SPI reads an alert dialog as an alert, as it does a desktop
    // message box; its modal state sets it apart from an alert line.
    case Role::alert_dialog: return QAccessible::AlertMessage;
    case Role::menu_bar: return QAccessible::MenuBar;
    // Qt 6.4 has no check menu item: a menu item with a check state.
    case Role::check_menu_item: return QAccessible::MenuItem;
    // A button that is expandable, as a desktop expander reads.
    case Role::disclosure: return QAccessible::Button;
  }
  return QAccessible::NoRole;
}

bool is_field(const Node& n) {
  return n.role == Role::text_input || n.role == Role::multiline_text_input || n.role == Role::password_input;
}
// Disabling is the one thing that makes a field uneditable here; state, interface_cast and
// replaceText all rely on this same test.
bool editable(const Node& n) { return is_field(n) && !n.disabled; }
// Nodes whose text the screen reader reads through the text interface: text
// fields, and a pick list, whose text is its chosen value.
bool has_text(const Node& n) { return is_field(n) || n.role == Role::combo_box; }

// The publisher of the shell that is running, for Qt's interface factory.
Publisher* factory_publisher = nullptr;

// AT-SPI has no standard action for revealing an item; screen readers list
// the name as given.
const QString& scroll_into_view_action() {
  static const QString name = QStringLiteral("ScrollIntoView");
  return name;
}

// The caret and selection of a field in UTF-16 offsets.
struct Caret {
  // start is never greater than end, while the caret may sit at either of them.
  int caret = 0, start = 0, end = 0;
  friend bool operator==(const Caret&, const Caret&) = default;
};
// The focus end of the selection is the caret. An anchor at offset 7 with the focus at 3 gives
// caret 3, start 3, end 7. A node without a selection gives zeros, and an end the map cannot place
// counts as boundary 0.
Caret caret_of(const Node& n) {
  if (!n.text_selection) return {};
  const TextMap map(n);
  const int anchor = map.offset(map.boundary(n.text_selection->anchor).value_or(0));
  const int focus = map.offset(map.boundary(n.text_selection->focus).value_or(0));
  return {focus, std::min(anchor, focus), std::max(anchor, focus)};
}

}  // namespace

// What a node showed in the previous tree. The strings are copies because that tree is destroyed
// before the comparison runs.
struct Publisher::Seen {
  std::string label, value, description;
  bool focused = false, disabled = false;
  std::optional<bool> expanded, selected, toggled;
  Caret caret;
};

class NodeInterface final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface,
                            public QAccessibleValueInterface {
 public:
  // The publisher is held by reference and must outlive the interface; its destructor deletes
  // every interface it still has on record.
  NodeInterface(Publisher& p, WindowId w, std::uint64_t id) : p_(p), window_(w), id_(id) {}
  // The pointer leads into the stored tree and holds only until the next publish, so each method
  // fetches it anew and handles null for a node that is gone.
  const Node* node() const { return p_.node(window_, id_); }

  bool isValid() const override { return node() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return p_.qwindow(window_); }
  // Looks at direct children only, and the first in tree order wins where children overlap.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i)
      if (auto c = child(i); c && c->rect().contains(x, y)) return c;
    return nullptr;
  }
  // A top-level node has parent 0, which interface_for answers with the window's root.
  QAccessibleInterface* parent() const override { return p_.interface_for(window_, p_.parent_of(window_, id_)); }
  // A text field's runs are its text geometry, read through the text
  // interface; a screen reader sees no children under it.
  QAccessibleInterface* child(int index) const override {
    auto n = node();
    if (!n || is_field(*n) || index < 0 || index >= static_cast<int>(n->children.size())) return nullptr;
    return p_.interface_for(window_, n->children[index].id);
  }
  // Must agree with child: a field reports 0 here even when its node holds text runs, since child
  // would return null for them.
  int childCount() const override {
    auto n = node();
    return n && !is_field(*n) ? static_cast<int>(n->children.size()) : 0;
  }
  // Comparing pointers works because interface_for hands out the same object for a node as long as
  // that node stays in the tree.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i)
      if (this->child(i) == child) return i;
    return -1;
  }
  // A caption names its field; Qt 6.4 passes the pair on as AT-SPI's
  // labelled-by and label-for relations.
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> out;
    auto n = node();
    if (!n) return out;
    // The first relation reads the node's own list; the second needs a search through the window's
    // nodes for those that name this one. An id with no node behind it yields a null interface and
    // is left out.
    if (match & QAccessible::Label)
      for (auto id : n->labelled_by)
        if (auto* i = p_.interface_for(window_, id)) out.append({i, QAccessible::Label});
    if (match & QAccessible::Labelled)
      for (auto id : p_.labels_for(window_, id_))
        if (auto* i = p_.interface_for(window_, id)) out.append({i, QAccessible::Labelled});
    return out;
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
  void setText(QAccessible::Text t, const QString& text) override {
    auto n = node();
    // Only asks for the change: the stored tree keeps the old value until a new one is published.
    if (t == QAccessible::Value && n && n->offers(Action::set_value)) request(Action::set_value, text.toStdString());
  }
  QRect rect() const override {
    auto n = node();
    return n ? screen(n->bounds) : QRect();
  }
  QAccessible::Role role() const override {
    auto n = node();
    return n ? qt_role(n->role) : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    auto n = node();
    // An interface can be asked about after its node has gone; the invalid flag tells the client
    // so, and no other flag is filled in.
    if (!n) {
      s.invalid = true;
      return s;
    }
    s.disabled = n->disabled;
    // Qt 6.4 has no invalid-entry state: an invalid field reaches the
    // screen reader through its description, which names the error.
    s.passwordEdit = n->role == Role::password_input;
    // A disabled control can neither take the focus nor be edited.
    s.focusable = !n->disabled && (n->offers(Action::focus) || editable(*n));
    s.focused = n->focused;
    // A field sets exactly one of editable and readOnly, depending on whether it is disabled;
    // other roles set neither.
    s.editable = editable(*n);
    s.readOnly = is_field(*n) && n->disabled;
    // An unset value means the node cannot be checked at all, while false means it can be and is
    // not.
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
    // Expanded and collapsed are set as opposites; a node with no value here sets neither.
    if (n->expanded) {
      s.expandable = true;
      s.expanded = *n->expanded;
      s.collapsed = !*n->expanded;
    }
    if (n->role == Role::combo_box) s.hasPopup = true;
    // These two roles imply the ability by themselves, even when the node carries no toggled or
    // expanded value.
    if (n->role == Role::check_menu_item) s.checkable = true;
    if (n->role == Role::disclosure) s.expandable = true;
    s.modal = n->modal;
    return s;
  }
  // Each cast is needed: the base classes sit at different addresses inside the object, and the
  // caller reads the void pointer as the exact interface it asked for. The node decides what it
  // supports, so a combo box has the text interface but not the editable one, and only a node with
  // a number has the value interface.
  void* interface_cast(QAccessible::InterfaceType t) override {
    auto n = node();
    if (!n) return nullptr;
    if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (t == QAccessible::TextInterface && has_text(*n)) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface && editable(*n))
      return static_cast<QAccessibleEditableTextInterface*>(this);
    if (t == QAccessible::ValueInterface && n->numeric) return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
  }

  // Actions.
  QStringList actionNames() const override {
    QStringList out;
    auto n = node();
    if (!n || n->disabled) return out;
    if (n->offers(Action::click)) out << pressAction();
    if (n->offers(Action::focus)) out << setFocusAction();
    if (n->offers(Action::increment)) out << increaseAction();
    if (n->offers(Action::decrement)) out << decreaseAction();
    // Expanding and collapsing share one action name, so a node offering both lists it once.
    if (n->offers(Action::expand) || n->offers(Action::collapse)) out << showMenuAction();
    if (n->offers(Action::scroll_into_view)) out << scroll_into_view_action();
    return out;
  }
  QString localizedActionName(const QString& name) const override {
    // Qt knows nothing of this action, so its wording is supplied here; the other names keep Qt's
    // own translations.
    return name == scroll_into_view_action() ? QStringLiteral("Scroll into view")
                                             : QAccessibleActionInterface::localizedActionName(name);
  }
  QString localizedActionDescription(const QString& name) const override {
    return name == scroll_into_view_action() ? QStringLiteral("Scrolls the item into view")
                                             : QAccessibleActionInterface::localizedActionDescription(name);
  }
  void doAction(const QString& name) override {
    auto n = node();
    // Checking against the current list turns away a disabled node and an action the node does not
    // offer.
    if (!n || !actionNames().contains(name)) return;
    // The shared menu action is resolved by the current state: an expanded node is asked to
    // collapse, and one that is collapsed or has no expanded value is asked to expand.
    if (name == pressAction()) request(Action::click);
    else if (name == setFocusAction()) request(Action::focus);
    else if (name == increaseAction()) request(Action::increment);
    else if (name == decreaseAction()) request(Action::decrement);
    else if (name == showMenuAction()) request(n->expanded.value_or(false) ? Action::collapse : Action::expand);
    else if (name == scroll_into_view_action()) request(Action::scroll_into_view);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // Text. Offsets are UTF-16 code units of the whole text, as Qt hands them
  // to AT-SPI; the map turns them into the field's characters and runs.
  void selection(int, int* start, int* end) const override {
    // The index is ignored, since a field has at most one selection.
    const Caret c = current();
    *start = c.start;
    *end = c.end;
  }
  int selectionCount() const override {
    const Caret c = current();
    // A bare caret, with start equal to end, does not count as a selection.
    return c.start == c.end ? 0 : 1;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Collapses the selection onto the caret, so the caret stays where it was.
  void removeSelection(int) override { setCursorPosition(cursorPosition()); }
  void setSelection(int, int start, int end) override {
    auto n = node();
    if (!n || !n->offers(Action::set_text_selection)) return;
    // start becomes the anchor and end the focus, so the caret lands at end and a backwards
    // selection keeps its direction. Offsets that cannot be placed in the text send nothing.
    if (auto s = selection_at(*n, start, end)) {
      Request r{id_, Action::set_text_selection};
      r.selection = s;
      p_.request(window_, r);
    }
  }
  int cursorPosition() const override { return current().caret; }
  void setCursorPosition(int position) override { setSelection(0, position, position); }
  QString text(int start, int end) const override {
    const QString all = text(QAccessible::Value);
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    // A negative end means the end of the text. For "hello", 2 and -1 give "llo"; 4 and 2 give
    // nothing, because end is raised to start.
    end = end < 0 ? static_cast<int>(all.size()) : std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  // Counts UTF-16 units, so a character outside the basic plane counts as two, in step with the
  // offsets used by the other text methods.
  int characterCount() const override { return static_cast<int>(text(QAccessible::Value).size()); }
  QRect characterRect(int offset) const override {
    auto n = node();
    if (!n) return {};
    const TextMap map(*n);
    // The offset equal to the length is a valid caret place but has no character, hence no box.
    if (offset < 0 || offset >= map.length()) return {};
    const auto box = map.character_box(map.boundary(offset));
    return box ? screen(*box) : QRect();
  }
  int offsetAtPoint(const QPoint& point) const override {
    auto n = node();
    auto w = window();
    if (!n || !w) return -1;
    const TextMap map(*n);
    // Node geometry is relative to the window while the point comes in screen coordinates, so
    // without a window there is no answer and -1 is returned.
    const QPoint local = w->mapFromGlobal(point);
    const auto at = map.character_at({static_cast<float>(local.x()), static_cast<float>(local.y())});
    return at ? map.offset(*at) : -1;
  }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = *end = 0;
    return {};
  }

  // Editing: the caret or selection goes where the edit is, then the
  // selected text is replaced; the field takes the second request once the
  // first is applied. Replacing all the text sets it instead.
  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    auto n = node();
    if (!n || !editable(*n)) return;
    const TextMap map(*n);
    if (start > end) std::swap(start, end);
    // Covers the whole text in one request. It also takes an insert at 0 into an empty field,
    // since 0 reaches the length there. An insert at 3 in a longer text goes on to the two
    // requests below, with an empty selection at 3.
    if (start <= 0 && end >= map.length() && n->offers(Action::set_value)) {
      request(Action::set_value, text.toStdString());
      return;
    }
    auto range = selection_at(*n, start, end);
    // Both actions are checked before either request goes out, so the selection is not moved for
    // an edit that could not follow.
    if (!range || !n->offers(Action::set_text_selection) || !n->offers(Action::replace_selected_text)) return;
    Request select{id_, Action::set_text_selection};
    select.selection = range;
    p_.request(window_, select);
    request(Action::replace_selected_text, text.toStdString());
  }

  // Numbers.
  QVariant currentValue() const override {
    auto n = node();
    return n && n->numeric ? QVariant(n->numeric->value) : QVariant();
  }
  void setCurrentValue(const QVariant& v) override {
    // Sent as a number, where the text paths send the same action with a string.
    Request r{id_, Action::set_value};
    r.number = v.toDouble();
    p_.request(window_, r);
  }
  QVariant maximumValue() const override {
    auto n = node();
    // A missing limit gives an invalid QVariant; a zero would read as a real maximum. The minimum
    // and the step follow the same rule.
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
  Caret current() const {
    auto n = node();
    // A combo box has text but no caret, so it reports zeros.
    return n && is_field(*n) ? caret_of(*n) : Caret{};
  }
  // Turns two UTF-16 offsets into positions in the node's text, keeping their order. If either has
  // no position there is no selection, rather than half of one.
  static std::optional<TextSelection> selection_at(const Node& n, int anchor, int focus) {
    const TextMap map(n);
    auto a = map.position(map.boundary(anchor));
    auto f = map.position(map.boundary(focus));
    if (!a || !f) return std::nullopt;
    return TextSelection{*a, *f};
  }
  QRect screen(const Rect& r) const {
    auto w = window();
    if (!w) return {};
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    // Bounds are relative to the window's top left corner. With that corner at 100, x 10.6 and
    // width 20.2 give left 110 and width 21. Flooring takes -0.5 to -1, where a plain cast would
    // give 0.
    return QRect(origin.x() + static_cast<int>(std::floor(r.x)), origin.y() + static_cast<int>(std::floor(r.y)),
                 static_cast<int>(std::ceil(r.width)), static_cast<int>(std::ceil(r.height)));
  }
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
  RootInterface(Publisher& p, WindowId w) : p_(p), window_(w) {}
  bool isValid() const override { return p_.qwindow(window_) != nullptr; }
  // Unlike the nodes, the root has a real object behind it, which ties it to the window in Qt's
  // lookups.
  QObject* object() const override { return p_.qwindow(window_); }
  QWindow* window() const override { return p_.qwindow(window_); }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i)
      if (auto c = child(i); c && c->rect().contains(x, y)) return c;
    return nullptr;
  }
  // Joins the window to the application's own interface, so a client can climb from a node to the
  // top.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  // The root stands in for the tree's top node, so its children are that node's children and the
  // top node gets no interface of its own.
  QAccessibleInterface* child(int index) const override {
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
      // The tree's label wins; before a tree is published, or when its label is empty, the
      // window's title serves.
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
    // Focus on the root simply mirrors the window being active; focus inside the tree is announced
    // by node.
    s.focused = s.active;
    return s;
  }

 private:
  Publisher& p_;
  WindowId window_;
};

Publisher::Publisher(Shell::Impl& shell) : shell_(shell) { QAccessible::installActivationObserver(this); }

Publisher::~Publisher() {
  // Removed first, so that no activation notice can arrive while the windows are being torn down.
  QAccessible::removeActivationObserver(this);
  clear();
  // Stops the factory from reaching a destroyed publisher, while leaving alone one that was
  // installed later.
  if (factory_publisher == this) factory_publisher = nullptr;
}

// Takes the first entry again on each turn, because forget erases it and would invalidate a
// running iterator. forget also receives the id by value, so it does not depend on the erased key.
void Publisher::clear() {
  while (!windows_.empty()) forget(windows_.begin()->first);
}

void Publisher::forget(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  // Qt's registry holds these objects, and deleting through it removes the registration and the
  // object together. Erasing the map entry alone would leave them registered with the window gone.
  for (auto& [id, i] : it->second.interfaces) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
  if (it->second.root) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second.root));
  windows_.erase(it);
}

void Publisher::accessibilityActiveChanged(bool active) {
  if (!active) return;
  // Nothing is collected while no one listens: a request on a window's
  // root (node 0) has its tree collected and published afresh.
  for (const auto& [id, pw] : windows_) request(id, Request{0, Action::focus});
}

// Creating the entry is what makes publish accept trees for this window. Attaching again changes
// the QWindow but keeps the root that clients may already hold.
void Publisher::attach(WindowId window, QWindow* qwindow) {
  auto& pw = windows_[window];
  pw.qwindow = qwindow;
  if (!pw.root) {
    pw.root = new RootInterface(*this, window);
    QAccessible::registerAccessibleInterface(pw.root);
  }
}

bool Publisher::attached(std::uint64_t window) const {
  const auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.root || !it->second.qwindow) return false;
  // Screen readers reach the window only through the root Qt finds for it.
  return QAccessible::queryAccessibleInterface(it->second.qwindow) == it->second.root;
}

QAccessibleInterface* Publisher::root(WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.root;
}

// Gives null for an object that is not an attached window, which window_factory passes on.
QAccessibleInterface* Publisher::root_of(QObject* object) {
  for (auto& [id, pw] : windows_)
    if (pw.qwindow && pw.qwindow == object) return pw.root;
  return nullptr;
}

void Publisher::publish(std::uint64_t window, Node tree) {
  // A tree for a window that is closed (or not opened) has no one to reach.
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  auto& pw = found->second;
  // What each node showed before, to announce what changed.
  const bool first = pw.nodes.empty() && pw.tree.children.empty();
  // The snapshot has to be taken before the new tree is moved in: the entries in nodes point into
  // the old tree, which the assignment destroys.
  std::map<std::uint64_t, Seen> before;
  for (auto& [id, n] : pw.nodes)
    before[id] = {n->label, n->value, n->description, n->focused, n->disabled, n->expanded, n->selected, n->toggled,
                  is_field(*n) ? caret_of(*n) : Caret{}};
  // The maps are refilled from the stored tree, not from the argument, because they keep
  // addresses. No node may be looked up between this line and the end of the walk.
  pw.tree = std::move(tree);
  pw.nodes.clear();
  pw.parents.clear();
  // Records each node's address and its parent's id. A node 5 inside a top-level node 3 gives
  // parent 3 for 5 and parent 0 for 3. The tree's top node is not entered, since the root
  // interface represents it.
  std::function<void(const Node&, std::uint64_t)> walk = [&](const Node& n, std::uint64_t parent) {
    pw.nodes[n.id] = &n;
    pw.parents[n.id] = parent;
    for (const auto& c : n.children) walk(c, n.id);
  };
  for (const auto& c : pw.tree.children) walk(c, 0);
  // Interfaces of nodes that are gone go too.
  for (auto it = pw.interfaces.begin(); it != pw.interfaces.end();) {
    // An interface whose node id is still present is kept, so a screen reader's reference to it
    // carries on with the new content.
    if (!pw.nodes.count(it->first)) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(it->second));
      it = pw.interfaces.erase(it);
    } else {
      ++it;
    }
  }
  // The window's root exists from its opening on, so this announces changes
  // to a screen reader that has not walked the tree yet; only nodes that
  // changed get an interface made for their event.
  if (QAccessible::isActive() && pw.qwindow) announce(window, pw, before, first);
}

// Sends the events of one publish: for each node its appearance or its changes, and only after all
// nodes a single focus event, so the focus moves once the rest is known.
void Publisher::announce(WindowId window, PerWindow& pw, const std::map<std::uint64_t, Seen>& before, bool first) {
  auto send = [](QAccessibleEvent& e) { QAccessible::updateAccessibility(&e); };
  std::vector<std::uint64_t> newly_focused;
  for (auto& [id, n] : pw.nodes) {
    if (n->role == Role::text_run) continue;  // read through their field
    // Made at the first event the node needs and then reused; an unchanged node never gets that
    // far.
    QAccessibleInterface* made = nullptr;
    auto iface_of = [&] { return made ? made : made = interface_for(window, id); };
    auto b = before.find(id);
    if (b == before.end()) {
      // A node that appeared (an opened menu's rows, a sheet's controls):
      // announce the top of each new subtree, so clients refresh.
      const auto parent = pw.parents[id];
      // If a menu 20 appears with rows 21 and 22, only 20 is announced: the rows' parent is not in
      // the old snapshot either. Parent 0 is the root, which is always there.
      if (!first && (parent == 0 || before.count(parent))) {
        QAccessibleEvent e(iface_of(), QAccessible::ObjectCreated);
        send(e);
      }
      // Qt 6.4 has no announcement event: an alert that appears is shown,
      // which screen readers read out whole.
      if (!first && n->role == Role::alert) {
        QAccessibleEvent e(iface_of(), QAccessible::ObjectShow);
        send(e);
      }
      // A node that arrives with the focus counts as newly focused, even in the first tree. There
      // are no old values to compare, so the rest is skipped.
      if (n->focused) newly_focused.push_back(id);
      continue;
    }
    const Seen& was = b->second;
    // A live line (a status, an alert) is read again whole when its text
    // changes: its name and its value change together.
    const bool live_change = n->live != Live::off && (n->label != was.label || n->value != was.value);
    if (n->label != was.label || live_change) {
      QAccessibleEvent e(iface_of(), QAccessible::NameChanged);
      send(e);
    }
    // Clients keep a description they were told, like a name: a tooltip
    // that changes (a button's status) must say so.
    if (n->description != was.description) {
      QAccessibleEvent e(iface_of(), QAccessible::DescriptionChanged);
      send(e);
    }
    if (is_field(*n)) {
      // The text change first, then the caret, as an editor reports typing:
      // screen readers echo what was inserted.
      const QString old_text = QString::fromStdString(was.value);
      const QString new_text = QString::fromStdString(n->value);
      if (old_text != new_text) {
        // Finds the one changed stretch by trimming what both texts share at the front and then at
        // the back. From "cat" to "cart" the head is 2 and the tail 1, which leaves an insert of
        // "r" at 2.
        qsizetype head = 0;
        while (head < old_text.size() && head < new_text.size() && old_text[head] == new_text[head]) ++head;
        qsizetype tail = 0;
        // The tail may not run back into the head. From "aa" to "aaa" the head takes 2, so no old
        // text is left for the tail and the result is one "a" inserted at 2.
        while (tail < old_text.size() - head && tail < new_text.size() - head &&
               old_text[old_text.size() - 1 - tail] == new_text[new_text.size() - 1 - tail])
          ++tail;
        const QString removed = old_text.mid(head, old_text.size() - head - tail);
        const QString inserted = new_text.mid(head, new_text.size() - head - tail);
        const int at = static_cast<int>(head);
        if (removed.isEmpty()) {
          QAccessibleTextInsertEvent e(iface_of(), at, inserted);
          send(e);
        } else if (inserted.isEmpty()) {
          QAccessibleTextRemoveEvent e(iface_of(), at, removed);
          send(e);
        } else {
          QAccessibleTextUpdateEvent e(iface_of(), at, removed, inserted);
          send(e);
        }
      }
      const Caret now = caret_of(*n);
      if (now.start != was.caret.start || now.end != was.caret.end) {
        QAccessibleTextSelectionEvent e(iface_of(), now.start, now.end);
        send(e);
      }
      // A text change sends the caret even at an unchanged offset, as when one character replaces
      // another before it.
      if (now.caret != was.caret.caret || old_text != new_text) {
        QAccessibleTextCursorEvent e(iface_of(), now.caret);
        send(e);
      }
    } else if (n->value != was.value || live_change) {
      // A node with a number reports the number, others their text; the trigger in both cases is
      // the text value.
      QAccessibleValueChangeEvent e(iface_of(), n->numeric ? QVariant(n->numeric->value)
                                                      : QVariant(QString::fromStdString(n->value)));
      send(e);
    }
    // Marks which flags changed, not their new values; the client reads those from state().
    // Expanded and collapsed are marked together because they flip together.
    QAccessible::State changed;
    if (n->disabled != was.disabled) changed.disabled = true;
    if (n->expanded != was.expanded) changed.expanded = changed.collapsed = true;
    // Must match state(), which shows a radio button's selection as checked.
    if (n->selected != was.selected) {
      if (n->role == Role::radio_button) changed.checked = true;
      else changed.selected = true;
    }
    if (n->toggled != was.toggled) changed.checked = true;
    if (changed != QAccessible::State()) {
      QAccessibleStateChangeEvent e(iface_of(), changed);
      send(e);
    }
    if (n->focused && !was.focused) newly_focused.push_back(id);
  }
  // The focus goes to the innermost focused node: an open menu's keyboard
  // row rather than the pick list that holds it.
  std::uint64_t focus = 0;
  std::size_t depth = 0;
  // Depth is the number of parents below the root. With a pick list 4 at the top, a menu 7 in it
  // and a row 9 in that, 4 has depth 0 and 9 has depth 2, so 9 gets the focus. On a tie the first
  // one found stays.
  for (auto id : newly_focused) {
    std::size_t d = 0;
    for (auto p = pw.parents[id]; p != 0; p = pw.parents[p]) ++d;
    if (!focus || d > depth) focus = id, depth = d;
  }
  if (focus) {
    QAccessibleEvent e(interface_for(window, focus), QAccessible::Focus);
    send(e);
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
std::vector<std::uint64_t> Publisher::labels_for(WindowId window, std::uint64_t id) const {
  std::vector<std::uint64_t> out;
  auto it = windows_.find(window);
  if (it == windows_.end()) return out;
  // Labels are stored on the labelled node only, so the reverse direction is searched for on each
  // call.
  for (const auto& [other, n] : it->second.nodes)
    if (std::find(n->labelled_by.begin(), n->labelled_by.end(), id) != n->labelled_by.end()) out.push_back(other);
  return out;
}
std::uint64_t Publisher::parent_of(WindowId window, std::uint64_t id) const {
  auto it = windows_.find(window);
  if (it == windows_.end()) return 0;
  auto p = it->second.parents.find(id);
  // An unknown id gives 0 just as a top-level node does, so climbing from it ends at the root.
  return p == it->second.parents.end() ? 0 : p->second;
}
QWindow* Publisher::qwindow(WindowId window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.qwindow;
}
// The one place where node interfaces are made: on first need, then kept under their id so that
// later calls return the same pointer. An id missing from the current tree gets null and leaves no
// empty slot behind. Registering with Qt is what gives the object the unique id it is later
// deleted by.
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

namespace {
QAccessibleInterface* window_factory(const QString& key, QObject* object) {
  // Qt tries the class names of an object from the most derived upwards, so a subclass of QWindow
  // gets here under this key too. Null lets Qt go on looking elsewhere.
  if (!factory_publisher || key != QLatin1String("QWindow") || !object) return nullptr;
  return factory_publisher->root_of(object);
}
}  // namespace

void install_accessibility_factory(Publisher& publisher) {
  // The factory is installed once per process, however often this is called. A later call only
  // changes the publisher it asks, so the last one given is in effect.
  static const bool installed = [] {
    QAccessible::installFactory(window_factory);
    return true;
  }();
  (void)installed;
  factory_publisher = &publisher;
}

}  // namespace rudivedava::gui::platform::qt
