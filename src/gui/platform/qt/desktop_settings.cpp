/*
 * Keeps a cache of a few desktop settings and turns it into AccessibilityPrefs. The constructor
 * sends the reads together and waits for them; after that, current answers from the cache and at
 * times starts a new round whose replies are stored by callbacks from the event loop. A key
 * without an answer leaves its preference at the default. The title-bar action bypasses the cache
 * and is read with a short blocking call.
 */
#include "gui/platform/qt/desktop_settings.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>
#include <QVariant>
#include <array>
#include <memory>
#include <optional>

namespace rudivedava::gui::platform::qt {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

// The order must match kSettings: answers are stored by position in that table and looked up by
// this value, so contrast, which is 2, reads what the third call returned.
enum class Key { animations, gnome_high_contrast, contrast, overlay_scrolling };

struct Setting {
  Key key;
  const char* space;
  const char* name;
};
constexpr std::array<Setting, 4> kSettings{{
    {Key::animations, "org.gnome.desktop.interface", "enable-animations"},
    {Key::gnome_high_contrast, "org.gnome.desktop.a11y.interface", "high-contrast"},
    {Key::contrast, "org.freedesktop.appearance", "contrast"},
    {Key::overlay_scrolling, "org.gnome.desktop.interface", "overlay-scrolling"},
}};

// Read answers a variant that older portals wrap in a second variant.
QVariant unwrap(QVariant v) {
  // Peels one wrapper per turn and stops at the first plain value; the bound of four keeps odd
  // nesting from looping on.
  for (int depth = 0; depth < 4 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>();
       ++depth)
    v = v.value<QDBusVariant>().variant();
  return v;
}

}  // namespace

struct DesktopSettings::Impl {
  // Each key: unknown until the portal answered it.
  std::array<std::optional<QVariant>, kSettings.size()> values;
  QElapsedTimer since_ask;
  bool asking = false;
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  std::vector<QDBusPendingCall> ask(int timeout_ms) {
    std::vector<QDBusPendingCall> calls;
    auto bus = QDBusConnection::sessionBus();
    // Started before the connection test, so a missing bus also counts as an ask and is retried no
    // sooner than a second later.
    since_ask.start();
    if (!bus.isConnected()) return calls;
    for (const auto& s : kSettings) {
      auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
      msg << QString::fromLatin1(s.space) << QString::fromLatin1(s.name);
      calls.push_back(bus.asyncCall(msg, timeout_ms));
    }
    return calls;
  }

  void take(std::size_t index, const QDBusPendingCall& call) {
    QDBusPendingReply<QVariant> reply = call;
    if (reply.isError()) {
      values[index].reset();  // the key is unknown here: its default holds
      return;
    }
    values[index] = unwrap(reply.value());
  }

  AccessibilityPrefs prefs() const {
    AccessibilityPrefs p;
    auto boolean = [&](Key k) -> std::optional<bool> {
      const auto& v = values[static_cast<std::size_t>(k)];
      if (!v || !v->canConvert<bool>()) return std::nullopt;
      return v->toBool();
    };
    // The desktop says whether animations are on, the preference whether to reduce them, hence the
    // negation; the same goes for overlay scrolling below.
    if (auto a = boolean(Key::animations)) p.reduce_motion = !*a;
    // Two keys can raise the contrast and neither lowers it, so one that is off does not undo the
    // other.
    if (auto h = boolean(Key::gnome_high_contrast); h && *h) p.increase_contrast = true;
    if (const auto& c = values[static_cast<std::size_t>(Key::contrast)]; c && c->canConvert<uint>() && c->toUInt() == 1)
      p.increase_contrast = true;
    if (auto o = boolean(Key::overlay_scrolling)) p.legacy_scrollers = !*o;
    // The Linux desktops publish no reduced-transparency setting.
    return p;
  }
};

DesktopSettings::DesktopSettings(std::chrono::milliseconds first_wait) : impl_(std::make_unique<Impl>()) {
  // The calls are in flight together and each ends by its own time-out.
  auto calls = impl_->ask(static_cast<int>(first_wait.count()));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    calls[i].waitForFinished();
    impl_->take(i, calls[i]);
  }
}

DesktopSettings::~DesktopSettings() = default;

std::optional<std::string> DesktopSettings::title_double_click() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  auto msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
  msg << QStringLiteral("org.gnome.desktop.wm.preferences") << QStringLiteral("action-double-click-titlebar");
  QDBusPendingReply<QVariant> reply = bus.asyncCall(msg, 250);
  reply.waitForFinished();
  if (reply.isError()) return std::nullopt;
  const QString action = unwrap(reply.value()).toString();
  if (action == QLatin1String("minimize")) return "Minimize";
  if (action == QLatin1String("none")) return "None";
  return std::nullopt;
}

AccessibilityPrefs DesktopSettings::current() {
  // One round at a time: without the flag, slow replies could overlap with those of a newer round.
  if (!impl_->asking && impl_->since_ask.elapsed() >= 1000) {
    impl_->asking = true;
    auto calls = impl_->ask(1000);
    auto remaining = std::make_shared<std::size_t>(calls.size());
    if (calls.empty()) impl_->asking = false;
    std::weak_ptr<int> alive = impl_->alive;
    // The watchers have no parent and may outlive this object, so the callback tests the weak
    // pointer before it touches the raw one.
    Impl* impl = impl_.get();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      auto* watcher = new QDBusPendingCallWatcher(calls[i]);
      QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [=](QDBusPendingCallWatcher* w) {
        if (!alive.expired()) {
          impl->take(i, *w);
          // Replies come in whatever order; the last of the four, failed or not, opens the way for
          // the next round.
          if (--*remaining == 0) impl->asking = false;
        }
        w->deleteLater();
      });
    }
  }
  return impl_->prefs();
}

}  // namespace rudivedava::gui::platform::qt
