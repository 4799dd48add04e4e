#include "gui/platform/qt/file_chooser.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <cstdio>

namespace {

struct FilterPattern {
  uint kind = 0;  // 0 a glob pattern
  QString pattern;
};
struct PortalFilter {
  QString name;
  QList<FilterPattern> patterns;
};

QDBusArgument& operator<<(QDBusArgument& a, const FilterPattern& p) {
  a.beginStructure();
  a << p.kind << p.pattern;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, FilterPattern& p) {
  a.beginStructure();
  a >> p.kind >> p.pattern;
  a.endStructure();
  return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const PortalFilter& f) {
  a.beginStructure();
  a << f.name << f.patterns;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PortalFilter& f) {
  a.beginStructure();
  a >> f.name >> f.patterns;
  a.endStructure();
  return a;
}

}  // namespace

Q_DECLARE_METATYPE(FilterPattern)
Q_DECLARE_METATYPE(PortalFilter)
Q_DECLARE_METATYPE(QList<PortalFilter>)

namespace rudivedava::gui::platform::qt {

// One request: waits for the portal's Response signal on the request's path
// and answers exactly once.
class PortalRequest final : public QObject {
  Q_OBJECT
 public:
  std::function<void(std::optional<std::string>)> done;
  void finish(std::optional<std::string> path) {
    if (!done) return;
    auto d = std::move(done);
    done = nullptr;
    d(std::move(path));
    deleteLater();
  }
 public Q_SLOTS:
  void response(uint code, const QVariantMap& results) {
    if (code != 0) return finish(std::nullopt);  // 1 cancelled, 2 ended otherwise
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    if (uris.isEmpty()) return finish(std::nullopt);
    const QUrl url(uris.first());
    if (!url.isLocalFile()) return finish(std::nullopt);
    finish(url.toLocalFile().toStdString());
  }
};

struct PortalFileChooser::Impl {
  std::atomic<std::uint64_t> next_token{1};
};

PortalFileChooser::PortalFileChooser() : impl_(std::make_unique<Impl>()) {
  qDBusRegisterMetaType<FilterPattern>();
  qDBusRegisterMetaType<QList<FilterPattern>>();
  qDBusRegisterMetaType<PortalFilter>();
  qDBusRegisterMetaType<QList<PortalFilter>>();
}
PortalFileChooser::~PortalFileChooser() = default;

void PortalFileChooser::ask_file(WindowId parent, const FileDialog& dialog,
                                 std::function<void(std::optional<std::string>)> done) {
  ask(window_identifier ? window_identifier(parent) : std::string(), dialog, std::move(done));
}

void PortalFileChooser::ask(const std::string& parent_window, const FileDialog& dialog,
                            std::function<void(std::optional<std::string>)> done) {
  auto bus = QDBusConnection::sessionBus();
  auto* request = new PortalRequest;
  request->done = std::move(done);
  if (!bus.isConnected()) {
    std::fprintf(stderr, "rudivedava: no file dialog: there is no desktop session bus\n");
    return request->finish(std::nullopt);
  }
  // Subscribe to the request's path before asking, so a quick answer is not
  // missed: the portal builds it from our unique name and our token.
  const QString token = QStringLiteral("rudivedava%1").arg(impl_->next_token++);
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), path,
              QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), request,
              SLOT(response(uint, QVariantMap)));

  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("modal"), true);
  if (!dialog.directory.empty()) {
    QByteArray folder = QByteArray::fromStdString(dialog.directory);
    folder.append('\0');  // the portal takes a NUL-terminated byte string
    options.insert(QStringLiteral("current_folder"), folder);
  }
  if (dialog.kind == FileDialog::Kind::choose_folder) options.insert(QStringLiteral("directory"), true);
  if (dialog.kind == FileDialog::Kind::save_file && !dialog.file_name.empty())
    options.insert(QStringLiteral("current_name"), QString::fromStdString(dialog.file_name));
  if (!dialog.filters.empty()) {
    QList<PortalFilter> filters;
    for (const auto& f : dialog.filters) {
      PortalFilter pf{QString::fromStdString(f.name), {}};
      for (const auto& ext : f.extensions) pf.patterns.push_back({0, QStringLiteral("*.") + QString::fromStdString(ext)});
      filters.push_back(pf);
    }
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
  }
  const QString method = dialog.kind == FileDialog::Kind::save_file ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile");
  auto msg = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                            QStringLiteral("/org/freedesktop/portal/desktop"),
                                            QStringLiteral("org.freedesktop.portal.FileChooser"), method);
  msg << QString::fromStdString(parent_window) << QString::fromStdString(dialog.title) << options;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg), request);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QDBusObjectPath> reply = *w;
    w->deleteLater();
    if (reply.isError()) {
      std::fprintf(stderr, "rudivedava: no file dialog: the desktop portal answered %s\n",
                   reply.error().message().toUtf8().constData());
      request->finish(std::nullopt);
    }
  });
}

}  // namespace rudivedava::gui::platform::qt

#include "file_chooser.moc"
