/*
 * Publishes a window's menu entries on the session bus and turns the desktop's clicks into calls
 * of the owner's on_clicked. The first show for a window looks for the registrar, puts a
 * WindowMenu on the bus and then announces its path; later calls hand new entries to that
 * WindowMenu, which signals what changed. Incoming calls reach handleMessage, which answers from a
 * flat entry list and builds the tree from the parent ids when a layout is asked for. The structs
 * carry the wire shapes and must be registered with Qt before a message uses them.
 */
#include "gui/platform/qt/dbus_menu.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <vector>

namespace {

const QString menu_interface = QStringLiteral("com.canonical.dbusmenu");
const QString registrar_service = QStringLiteral("com.canonical.AppMenu.Registrar");

// One node of GetLayout's answer, (ia{sv}av): the children travel as
// variants holding nodes of the same shape.
struct LayoutNode {
  int id = 0;
  QVariantMap properties;
  QList<LayoutNode> children;
};
// One entry of GetGroupProperties' answer and ItemsPropertiesUpdated, (ia{sv}).
struct ItemProperties {
  int id = 0;
  QVariantMap properties;
};
// ItemsPropertiesUpdated's removed properties, (ias).
struct RemovedProperties {
  int id = 0;
  QStringList names;
};
// One event of EventGroup, (isvu).
struct MenuEvent {
  int id = 0;
  QString kind;
  QDBusVariant data;
  uint timestamp = 0;
};
using Shortcuts = QList<QStringList>;

// Writes a node with its subtree: streaming a child runs this operator again, until a node has no
// children. A D-Bus signature cannot refer to itself, hence the variants.
QDBusArgument& operator<<(QDBusArgument& a, const LayoutNode& n) {
  a.beginStructure();
  a << n.id << n.properties;
  // Naming the element type lets a node without children still write an empty array of type av, so
  // leaves and submenus share one signature.
  a.beginArray(qMetaTypeId<QDBusVariant>());
  for (const auto& c : n.children) a << QDBusVariant(QVariant::fromValue(c));
  a.endArray();
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, LayoutNode& n) {
  // Only the stand-ins of tests read layouts; the children are left out.
  a.beginStructure();
  a >> n.id >> n.properties;
  a.beginArray();
  while (!a.atEnd()) {
    QDBusVariant child;
    // Reading the variant moves the cursor on; without it atEnd would stay false and the loop
    // would not end.
    a >> child;
  }
  a.endArray();
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const ItemProperties& p) {
  a.beginStructure();
  a << p.id << p.properties;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, ItemProperties& p) {
  a.beginStructure();
  a >> p.id >> p.properties;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const RemovedProperties& p) {
  a.beginStructure();
  a << p.id << p.names;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, RemovedProperties& p) {
  a.beginStructure();
  a >> p.id >> p.names;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const MenuEvent& e) {
  a.beginStructure();
  a << e.id << e.kind << e.data << e.timestamp;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MenuEvent& e) {
  a.beginStructure();
  a >> e.id >> e.kind >> e.data >> e.timestamp;
  a.endStructure();
  return a;
}

}  // namespace

Q_DECLARE_METATYPE(LayoutNode)
Q_DECLARE_METATYPE(ItemProperties)
Q_DECLARE_METATYPE(RemovedProperties)
Q_DECLARE_METATYPE(MenuEvent)

namespace rudivedava::gui::platform::qt {

namespace {

// Qt marshals a custom type only once it is registered, so the DbusMenu constructor calls this
// before a message is built. The static initialiser runs once, however many menus are made.
void register_types() {
  static const bool once = [] {
    qDBusRegisterMetaType<LayoutNode>();
    qDBusRegisterMetaType<QList<LayoutNode>>();
    qDBusRegisterMetaType<ItemProperties>();
    qDBusRegisterMetaType<QList<ItemProperties>>();
    qDBusRegisterMetaType<RemovedProperties>();
    qDBusRegisterMetaType<QList<RemovedProperties>>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    qDBusRegisterMetaType<Shortcuts>();
    return true;
  }();
  (void)once;
}

// Keys that do not apply are left out: an entry with checked set to false sends toggle-state 0,
// while one without a checked value sends neither toggle key. A separator sends its type alone.
QVariantMap properties_of(const GlobalMenuEntry& e) {
  QVariantMap p;
  if (e.separator) {
    p[QStringLiteral("type")] = QStringLiteral("separator");
    return p;
  }
  p[QStringLiteral("label")] = QString::fromStdString(e.label);
  p[QStringLiteral("enabled")] = e.enabled;
  if (e.submenu) p[QStringLiteral("children-display")] = QStringLiteral("submenu");
  if (e.checked) {
    p[QStringLiteral("toggle-type")] = QStringLiteral("checkmark");
    p[QStringLiteral("toggle-state")] = *e.checked ? 1 : 0;
  }
  if (!e.shortcut.empty()) {
    QStringList keys;
    for (const auto& k : e.shortcut) keys << QString::fromStdString(k);
    // The protocol takes a list of key combinations, each a list of key names, so the keys Control
    // and S travel as [[Control, S]].
    p[QStringLiteral("shortcut")] = QVariant::fromValue(Shortcuts{keys});
  }
  return p;
}

// An empty name list asks for everything. Names the entry lacks are skipped, so asking a separator
// for type and label returns just the type.
QVariantMap filtered(const QVariantMap& all, const QStringList& names) {
  if (names.isEmpty()) return all;
  QVariantMap out;
  for (const auto& n : names)
    if (auto it = all.find(n); it != all.end()) out.insert(n, *it);
  return out;
}

// The shape of the tree: what a change of needs a new layout, not new properties.
bool same_shape(const std::vector<GlobalMenuEntry>& a, std::span<const GlobalMenuEntry> b) {
  // Entries are compared by position, so two that swap places make a new shape. The size test must
  // come first, because the loop indexes b by a's size.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].parent != b[i].parent || a[i].separator != b[i].separator ||
        a[i].submenu != b[i].submenu)
      return false;
  return true;
}

// The signatures here have to agree with the struct operators above and with the argument counts
// tested in handleMessage; a change to one needs the others changed too.
const char* const introspection = R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg type="i" name="parentId" direction="in"/>
    <arg type="i" name="recursionDepth" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="u" name="revision" direction="out"/>
    <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="name" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="eventId" direction="in"/>
    <arg type="v" name="data" direction="in"/>
    <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg type="a(isvu)" name="events" direction="in"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg type="i" name="id" direction="in"/>
    <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="ai" name="updatesNeeded" direction="out"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg type="a(ia{sv})" name="updatedProps"/>
    <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
    <arg type="u" name="revision"/>
    <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
    <arg type="i" name="id"/>
    <arg type="u" name="timestamp"/>
  </signal>
</interface>
)xml";

}  // namespace

// One window's exported menu: its entries as last shown, answering the
// desktop's calls on the interface thread.
class WindowMenu final : public QDBusVirtualObject {
 public:
  // Copies the entries, as the span belongs to the caller, but keeps a reference to the owner,
  // which must outlive this object.
  WindowMenu(QString path, GlobalMenu& owner, std::span<const GlobalMenuEntry> entries)
      : path_(std::move(path)), owner_(owner), entries_(entries.begin(), entries.end()) {}

  // Takes the new entries; announces a new layout when the tree's shape
  // changed, else the properties that changed, else nothing.
  void take(std::span<const GlobalMenuEntry> entries) {
    if (!same_shape(entries_, entries)) {
      entries_.assign(entries.begin(), entries.end());
      // Counts shape changes, not property changes. It starts at 1, so the first reshaping
      // announces 2 and a reader can tell its layout is older.
      ++revision_;
      auto signal = QDBusMessage::createSignal(path_, menu_interface, QStringLiteral("LayoutUpdated"));
      // Parent 0 is the root: the desktop is told to read the whole tree again, not a single
      // branch.
      signal << revision_ << 0;
      QDBusConnection::sessionBus().send(signal);
      return;
    }
    QList<ItemProperties> changed;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (!(entries_[i] == entries[i])) changed.push_back({entries[i].id, properties_of(entries[i])});
    // Replaced after the comparison, which needs the old values, and before the signal, so that
    // calls prompted by it read the new ones.
    entries_.assign(entries.begin(), entries.end());
    if (changed.isEmpty()) return;
    auto signal = QDBusMessage::createSignal(path_, menu_interface, QStringLiteral("ItemsPropertiesUpdated"));
    signal << QVariant::fromValue(changed) << QVariant::fromValue(QList<RemovedProperties>{});
    QDBusConnection::sessionBus().send(signal);
  }

  QString introspect(const QString&) const override { return QString::fromLatin1(introspection); }

  // Returning true means a reply was sent; false leaves the message to Qt, which answers with an
  // error. The argument count is part of each menu method's match, so a call with the wrong number
  // falls through to false.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    const auto args = m.arguments();
    const QString member = m.member();
    if (m.interface() == QStringLiteral("org.freedesktop.DBus.Properties")) return properties(m, bus);
    // D-Bus lets a caller omit the interface, so an empty one is taken as the menu's.
    if (m.interface() != menu_interface && !m.interface().isEmpty()) return false;
    if (member == QStringLiteral("GetLayout") && args.size() == 3) {
      const int parent = args[0].toInt();
      const int depth = args[1].toInt();
      const QStringList names = qdbus_cast<QStringList>(args[2]);
      if (parent != 0 && !find(parent)) return unknown(m, bus, parent);
      bus.send(m.createReply({revision_, QVariant::fromValue(node(parent, depth, names))}));
      return true;
    }
    if (member == QStringLiteral("GetGroupProperties") && args.size() == 2) {
      const auto ids = qdbus_cast<QList<int>>(args[0]);
      const QStringList names = qdbus_cast<QStringList>(args[1]);
      QList<ItemProperties> out;
      // Walks the entries and not the ids, so the answer comes in menu order and an unknown id is
      // dropped without an error.
      for (const auto& e : entries_)
        if (ids.isEmpty() || ids.contains(e.id)) out.push_back({e.id, filtered(properties_of(e), names)});
      bus.send(m.createReply(QVariant::fromValue(out)));
      return true;
    }
    if (member == QStringLiteral("GetProperty") && args.size() == 2) {
      const int id = args[0].toInt();
      const auto* e = find(id);
      if (!e) return unknown(m, bus, id);
      const auto p = properties_of(*e);
      const auto it = p.find(args[1].toString());
      if (it == p.end()) {
        bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                    QStringLiteral("Menu entry %1 has no property \"%2\"").arg(id).arg(args[1].toString())));
        return true;
      }
      bus.send(m.createReply(QVariant::fromValue(QDBusVariant(*it))));
      return true;
    }
    if (member == QStringLiteral("Event") && args.size() == 4) {
      const int id = args[0].toInt();
      if (!find(id)) return unknown(m, bus, id);
      bus.send(m.createReply());
      if (args[1].toString() == QStringLiteral("clicked")) click(id);
      return true;
    }
    if (member == QStringLiteral("EventGroup") && args.size() == 1) {
      const auto events = qdbus_cast<QList<MenuEvent>>(args[0]);
      QList<int> errors;
      // Clicks wait until the reply is out, so the caller is not held up by the handler. Ids are
      // kept and not pointers, since a handler may call show and replace entries_.
      std::vector<int> clicks;
      for (const auto& e : events) {
        if (!find(e.id)) errors.push_back(e.id);
        else if (e.kind == QStringLiteral("clicked")) clicks.push_back(e.id);
      }
      bus.send(m.createReply(QVariant::fromValue(errors)));
      for (int id : clicks) click(id);
      return true;
    }
    if (member == QStringLiteral("AboutToShow") && args.size() == 1) {
      bus.send(m.createReply(false));  // the entries are always current
      return true;
    }
    if (member == QStringLiteral("AboutToShowGroup") && args.size() == 1) {
      QList<int> errors;
      for (int id : qdbus_cast<QList<int>>(args[0]))
        if (id != 0 && !find(id)) errors.push_back(id);
      bus.send(m.createReply({QVariant::fromValue(QList<int>{}), QVariant::fromValue(errors)}));
      return true;
    }
    return false;
  }

 private:
  // The result points into entries_ and is invalid once take assigns new entries.
  const GlobalMenuEntry* find(int id) const {
    for (const auto& e : entries_)
      if (e.id == id) return &e;
    return nullptr;
  }
  // Checks the entry's current state, because the desktop may act on a menu it read earlier: an
  // entry removed or disabled since then is ignored. The pointer is not used after the callback,
  // which may replace the entries.
  void click(int id) {
    const auto* e = find(id);
    if (e && !e->separator && !e->submenu && e->enabled && owner_.on_clicked) owner_.on_clicked(id);
  }
  bool unknown(const QDBusMessage& m, const QDBusConnection& bus, int id) {
    bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                QStringLiteral("No menu entry has the id %1; read the layout again").arg(id)));
    return true;
  }
  // Scans the flat list for entries whose parent is id and recurses into them. Depth counts the
  // levels still wanted: with 1 the root gets its children, which are built with 0 and return
  // without theirs. A negative depth is passed on as -1, so it does not reach 0 and the full
  // subtree comes back. The parent links must not form a cycle, or the recursion would not end.
  LayoutNode node(int id, int depth, const QStringList& names) const {
    LayoutNode n;
    n.id = id;
    if (const auto* e = find(id)) n.properties = filtered(properties_of(*e), names);
    else n.properties[QStringLiteral("children-display")] = QStringLiteral("submenu");
    if (depth == 0) return n;
    for (const auto& e : entries_)
      if (e.parent == id) n.children.push_back(node(e.id, depth < 0 ? -1 : depth - 1, names));
    return n;
  }
  // These values are the same for every window. The interface named in the call's arguments is not
  // looked at; a Set or an unknown name returns false.
  bool properties(const QDBusMessage& m, const QDBusConnection& bus) {
    const QVariantMap all{{QStringLiteral("Version"), 3u},
                          {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                          {QStringLiteral("Status"), QStringLiteral("normal")},
                          {QStringLiteral("IconThemePath"), QStringList{}}};
    const auto args = m.arguments();
    if (m.member() == QStringLiteral("GetAll")) {
      bus.send(m.createReply(all));
      return true;
    }
    if (m.member() == QStringLiteral("Get") && args.size() == 2 && all.contains(args[1].toString())) {
      bus.send(m.createReply(QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))));
      return true;
    }
    return false;
  }

  QString path_;
  GlobalMenu& owner_;
  std::vector<GlobalMenuEntry> entries_;
  uint revision_ = 1;
};

struct DbusMenu::Impl {
  std::function<std::optional<std::uint32_t>(WindowId)> xid;
  // Windows asked about once: exported, or not (no registrar, no X11 id).
  std::map<WindowId, std::unique_ptr<WindowMenu>> exported;
  std::map<WindowId, bool> asked;
};

DbusMenu::DbusMenu(std::function<std::optional<std::uint32_t>(WindowId)> xid) : impl_(std::make_unique<Impl>()) {
  impl_->xid = std::move(xid);
  register_types();
}

DbusMenu::~DbusMenu() {
  // The bus knows the menus by pointer, so they are taken off it here, before impl_ frees them.
  auto bus = QDBusConnection::sessionBus();
  for (const auto& [window, menu] : impl_->exported) bus.unregisterObject(QString::fromStdString(path_of(window)));
}

std::string DbusMenu::path_of(WindowId window) { return "/MenuBar/" + std::to_string(window); }

bool DbusMenu::show(WindowId window, std::span<const GlobalMenuEntry> entries) {
  if (auto it = impl_->exported.find(window); it != impl_->exported.end()) {
    it->second->take(entries);
    return true;
  }
  // Whether the desktop runs a global menu is asked once per window: the
  // menu follows every update, and the answer rarely changes in a session.
  if (impl_->asked.contains(window)) return false;
  // Set before the checks, so that each early return below leaves the window marked and later
  // calls return false at once.
  impl_->asked[window] = false;
  // Off X11 the bus is not even asked.
  const auto xid = impl_->xid ? impl_->xid(window) : std::nullopt;
  if (!xid) return false;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (!bus.interface()->isServiceRegistered(registrar_service).value()) return false;
  const QString path = QString::fromStdString(path_of(window));
  auto menu = std::make_unique<WindowMenu>(path, *this, entries);
  // The object goes on the bus before the registrar hears of it, so a desktop that reads the
  // layout at once finds it. If this fails, the unique_ptr frees the menu.
  if (!bus.registerVirtualObject(path, menu.get(), QDBusConnection::SingleNode)) return false;
  auto call = QDBusMessage::createMethodCall(registrar_service, QStringLiteral("/com/canonical/AppMenu/Registrar"),
                                             registrar_service, QStringLiteral("RegisterWindow"));
  // The explicit types give the arguments the signature uo; a plain QString would travel as s.
  call << static_cast<uint>(*xid) << QVariant::fromValue(QDBusObjectPath(path));
  // Not waited for: a registrar that fails only leaves the window's own bar.
  bus.send(call);
  impl_->exported[window] = std::move(menu);
  impl_->asked[window] = true;
  return true;
}

}  // namespace rudivedava::gui::platform::qt
