#include "gui/platform/qt/dbus_file_manager.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace rudivedava::gui::platform::qt {

namespace {
constexpr const char* kService = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
}  // namespace

bool FileManager1::present() const {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QDBusReply<bool> running = bus.interface()->isServiceRegistered(QString::fromLatin1(kService));
  if (running.isValid() && running.value()) return true;
  const QDBusReply<QStringList> startable = bus.interface()->activatableServiceNames();
  return startable.isValid() && startable.value().contains(QString::fromLatin1(kService));
}

void FileManager1::show_item(const std::filesystem::path& file, std::function<void(std::string)> failed) const {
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
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), nullptr);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [failed = std::move(failed)](QDBusPendingCallWatcher* w) {
    if (w->isError() && failed) {
      const auto error = w->error();
      failed((error.message().isEmpty() ? error.name() : error.message()).toStdString());
    }
    w->deleteLater();
  });
}

}  // namespace rudivedava::gui::platform::qt
