/*
 * Talks to the desktop's file manager over the session bus. `present` blocks the calling thread on
 * short questions to the bus itself and never contacts the file manager. `show_item` only queues
 * its work: the call is made from the application's event loop, and a watcher there waits for the
 * reply and passes on an error.
 */
#include "gui/platform/qt/dbus_file_manager.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>

namespace rudivedava::gui::platform::qt {

namespace {
constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
// Milliseconds allowed for each question; `present` asks at most two, so its waiting for answers
// is bounded by about two seconds.
constexpr int kAskMs = 1000;
}  // namespace

bool FileManager1::present() const {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  // The bus's own questions with a deadline each, so a thread asking is
  // never held long (the connection may be used from any thread).
  const auto ask = [&bus](const char* method, const QVariantList& args) {
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
    call.setArguments(args);
    return bus.call(call, QDBus::Block, kAskMs);
  };
  // An error or a timeout here is not final: it falls through to the second question.
  const QDBusMessage running = ask("NameHasOwner", {QString::fromLatin1(kService)});
  if (running.type() == QDBusMessage::ReplyMessage && !running.arguments().isEmpty() && running.arguments()[0].toBool())
    return true;
  // Not running is fine as long as the bus can start the service on demand.
  const QDBusMessage startable = ask("ListActivatableNames", {});
  return startable.type() == QDBusMessage::ReplyMessage && !startable.arguments().isEmpty() &&
         startable.arguments()[0].toStringList().contains(QString::fromLatin1(kService));
}

void FileManager1::show_item(const std::filesystem::path& file, std::function<void(std::string)> failed) const {
  auto* app = QCoreApplication::instance();
  // Without an application there is no loop to queue on, so `failed` runs at once on the caller's
  // thread.
  if (!app) {
    if (failed) failed("no application event loop to ask the file manager from");
    return;
  }
  // Asked from the interface thread's event loop, where the answer arrives:
  // a thread without one would never hear it.
  QMetaObject::invokeMethod(app, [file, failed = std::move(failed)]() mutable {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
      if (failed) failed("not connected to the session bus");
      return;
    }
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                               QString::fromLatin1(kService), QStringLiteral("ShowItems"));
    // The path's bytes as the file system names them, encoded into the address.
    const QUrl uri = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(file.native())));
    call << QStringList{uri.toString(QUrl::FullyEncoded)} << QString();
    // The watcher has no parent, so the handler below must delete it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [failed = std::move(failed)](QDBusPendingCallWatcher* w) {
                       // Success is silent. An error without a message is reported by its name, so
                       // the reason is not left blank.
                       if (w->isError() && failed) {
                         const auto error = w->error();
                         failed((error.message().isEmpty() ? error.name() : error.message()).toStdString());
                       }
                       // Deferred because the watcher is still emitting the signal that runs this
                       // handler.
                       w->deleteLater();
                     });
  }, Qt::QueuedConnection);
}

}  // namespace rudivedava::gui::platform::qt
