/*
 * Asks the user for a file or folder through the desktop portal and falls back to Qt's own dialog
 * when the portal cannot serve. A PortalRequest lives on the heap for one question: ask subscribes
 * it to the portal's Response signal, sends the call, and the request deletes itself once it has
 * answered. Three events compete to end it, namely the response, an error reply to the call and
 * the portal leaving the bus; the first one takes the callback and the others find it empty.
 */
#include "gui/platform/qt/file_chooser.hpp"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileDialog>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <atomic>
#include <cstdio>
#include <utility>

namespace {

// Travels as (us). Member order matters twice: the operators below stream in it, and ask fills the
// struct by position.
struct FilterPattern {
  uint kind = 0;  // 0 a glob pattern
  QString pattern;
};
// Travels as (sa(us)), a display name with its patterns; the filters option is a list of these.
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

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

}  // namespace

// One request: waits for the portal's Response signal on the request's path
// and answers exactly once; where the portal cannot show the dialog (it is
// not there, refuses the call, or goes away before it answers) the request
// hands its answer to `instead`.
class PortalRequest final : public QObject {
  Q_OBJECT
 public:
  // Doubles as the state of the request: non-empty means unanswered, empty means settled.
  PortalFileChooser::Answer done;
  PortalFileChooser::Instead instead;
  void finish(std::optional<std::string> path) {
    if (!done) return;
    // The callback is taken out and the member cleared before the call, so a second event, or one
    // raised from inside the callback, does nothing. A moved-from std::function may still hold
    // something, hence the explicit nullptr.
    auto d = std::move(done);
    done = nullptr;
    d(std::move(path));
    deleteLater();
  }
  // Ends the request without a portal answer. The callback is passed on and not called, so the
  // fallback now owes the caller an answer; with no fallback the answer is none.
  void give_up(std::string why) {
    if (!done) return;
    auto d = std::move(done);
    done = nullptr;
    // Deferred, because this runs inside handlers connected to the request itself.
    deleteLater();
    if (!instead) {
      std::fprintf(stderr, "rudivedava: no file dialog: %s\n", why.c_str());
      return d(std::nullopt);
    }
    instead(std::move(d), std::move(why));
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
  // Gives each request of this chooser its own token and so its own object path, which keeps the
  // answers of two open dialogs apart.
  std::atomic<std::uint64_t> next_token{1};
};

PortalFileChooser::PortalFileChooser() : impl_(std::make_unique<Impl>()) {
  qDBusRegisterMetaType<FilterPattern>();
  qDBusRegisterMetaType<QList<FilterPattern>>();
  qDBusRegisterMetaType<PortalFilter>();
  qDBusRegisterMetaType<QList<PortalFilter>>();
}
PortalFileChooser::~PortalFileChooser() = default;

void PortalFileChooser::ask_file(WindowId parent, const FileDialog& dialog, Answer done) {
  // The fallback may run long after this returns, so it copies the dialog description. It also
  // holds this, so the chooser must live until the request has ended.
  ask(window_identifier ? window_identifier(parent) : std::string(), dialog, std::move(done),
      [this, parent, dialog](Answer d, std::string why) {
        // Gets a copy of the callback, so that when Qt's dialog is not possible the original is
        // still there to answer none below.
        if (ask_qt(window ? window(parent) : nullptr, dialog, d)) return;
        std::fprintf(stderr, "rudivedava: no file dialog: %s\n", why.c_str());
        if (unavailable) unavailable(parent, std::move(why));
        d(std::nullopt);
      });
}

// Returns false without touching the callback when no dialog can be made; after true, the answer
// comes from the dialog's finished signal.
bool PortalFileChooser::ask_qt(QWindow* parent, const FileDialog& dialog, Answer done) {
  // Qt's own dialog is made of widgets: only a widgets application has it.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  auto* d = new QFileDialog(nullptr, QString::fromStdString(dialog.title), QString::fromStdString(dialog.directory));
  // Keeps Qt from handing the job to a platform dialog; this path is taken when the desktop's own
  // has already failed.
  d->setOption(QFileDialog::DontUseNativeDialog, true);
  d->setAttribute(Qt::WA_DeleteOnClose);
  switch (dialog.kind) {
    case FileDialog::Kind::open_file:
      d->setAcceptMode(QFileDialog::AcceptOpen);
      d->setFileMode(QFileDialog::ExistingFile);
      break;
    case FileDialog::Kind::save_file:
      d->setAcceptMode(QFileDialog::AcceptSave);
      d->setFileMode(QFileDialog::AnyFile);
      if (!dialog.file_name.empty()) d->selectFile(QString::fromStdString(dialog.file_name));
      break;
    case FileDialog::Kind::choose_folder:
      d->setAcceptMode(QFileDialog::AcceptOpen);
      d->setFileMode(QFileDialog::Directory);
      d->setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (!dialog.filters.empty() && dialog.kind != FileDialog::Kind::choose_folder) {
    QStringList names;
    for (const auto& f : dialog.filters) {
      QStringList patterns;
      for (const auto& ext : f.extensions) patterns.push_back(QStringLiteral("*.") + QString::fromStdString(ext));
      // Qt reads the patterns from the parentheses: a filter named Images with png and jpg becomes
      // "Images (*.png *.jpg)".
      names.push_back(QStringLiteral("%1 (%2)").arg(QString::fromStdString(f.name), patterns.join(QLatin1Char(' '))));
    }
    d->setNameFilters(names);
  }
  QObject::connect(d, &QFileDialog::finished, d, [d, done = std::move(done)](int result) mutable {
    if (!done) return;
    const QStringList files = d->selectedFiles();
    auto answer = std::exchange(done, nullptr);
    if (result == QDialog::Accepted && !files.isEmpty()) answer(files.first().toStdString());
    else answer(std::nullopt);
  });
  // Over the window that asked, which it holds while it shows.
  if (parent) {
    // Called for its side effect: it creates the native window, without which windowHandle would
    // be null. The transient parent is set before the dialog opens.
    d->winId();
    if (QWindow* own = d->windowHandle()) own->setTransientParent(parent);
  }
  // Returns at once, unlike exec, so the caller's event loop goes on; WA_DeleteOnClose frees the
  // dialog later.
  d->open();
  return true;
}

void PortalFileChooser::ask(const std::string& parent_window, const FileDialog& dialog, Answer done, Instead instead) {
  auto bus = QDBusConnection::sessionBus();
  auto* request = new PortalRequest;
  request->done = std::move(done);
  request->instead = std::move(instead);
  if (!bus.isConnected()) {
    // Answered from the event loop, never inside the caller's own step.
    QMetaObject::invokeMethod(request, [request] { request->give_up("there is no desktop session bus"); },
                              Qt::QueuedConnection);
    return;
  }
  // Subscribe to the request's path before asking, so a quick answer is not
  // missed: the portal builds it from our unique name and our token.
  const QString token = QStringLiteral("rudivedava%1").arg(impl_->next_token++);
  // The unique name loses its colon and its dots become underscores: for :1.42 and the first token
  // the path ends in 1_42/rudivedava1. It must match the portal's own rule exactly, or the
  // response goes unheard.
  QString sender = bus.baseService().mid(1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  bus.connect(QString::fromLatin1(kPortal), path, QStringLiteral("org.freedesktop.portal.Request"),
              QStringLiteral("Response"), request, SLOT(response(uint, QVariantMap)));
  // A portal that goes away before it answers never will.
  auto* gone = new QDBusServiceWatcher(QString::fromLatin1(kPortal), bus, QDBusServiceWatcher::WatchForUnregistration,
                                       request);
  QObject::connect(gone, &QDBusServiceWatcher::serviceUnregistered, request,
                   [request] { request->give_up("the desktop portal went away before it answered"); });

  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("modal"), true);
  if (!dialog.directory.empty()) {
    // Sent as bytes and not as a string, which is the type the portal expects for a path.
    QByteArray folder = QByteArray::fromStdString(dialog.directory);
    folder.append('\0');  // the portal takes a NUL-terminated byte string
    options.insert(QStringLiteral("current_folder"), folder);
  }
  // The portal has no separate method for folders: it is OpenFile with this option set.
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
  auto msg = QDBusMessage::createMethodCall(QString::fromLatin1(kPortal), QStringLiteral("/org/freedesktop/portal/desktop"),
                                            QStringLiteral("org.freedesktop.portal.FileChooser"), method);
  msg << QString::fromStdString(parent_window) << QString::fromStdString(dialog.title) << options;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg), request);
  // The reply to the call carries just the request's handle, so success needs no action here and
  // the choice arrives through response. An error means no response will follow, so the fallback
  // takes over.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request, [request](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QDBusObjectPath> reply = *w;
    w->deleteLater();
    if (reply.isError())
      request->give_up("the desktop portal answered " + reply.error().message().toStdString());
  });
}

}  // namespace rudivedava::gui::platform::qt

#include "file_chooser.moc"
