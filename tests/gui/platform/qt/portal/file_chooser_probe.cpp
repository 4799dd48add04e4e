// Asks for four files and prints each answer, one per line. With no
// argument it asks the desktop portal; with --without-portal (no portal on
// the bus) Qt's own dialog answers, which the probe fills in as a person
// would; with --no-widgets neither can show one and the window is told.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "gui/platform/qt/file_chooser.hpp"

namespace gui = rudivedava::gui;
using gui::platform::FileDialog;

namespace {

const char* kind_word(QFileDialog& d) {
  if (d.fileMode() == QFileDialog::Directory) return "folder";
  return d.acceptMode() == QFileDialog::AcceptSave ? "save" : "open";
}

// The Qt dialog on screen, answered as a person would: the title "cancel"
// is cancelled, any other accepted with a file named after what it shows.
void answer_qt_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QFileDialog*>(w);
    if (!d || !d->isVisible()) continue;
    if (d->windowTitle() == QStringLiteral("cancel")) return d->reject();
    // No wildcard in the name: typed into the dialog it would filter.
    const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(kind_word(*d)), d->windowTitle());
    std::printf("shown in %s [%s]: ", d->directory().absolutePath().toUtf8().constData(),
                d->nameFilters().join(QLatin1Char(',')).toUtf8().constData());
    // Typed into its name field, as a person does.
    auto* typed = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!typed) {
      std::printf("no name field\n");
      return d->reject();
    }
    if (d->acceptMode() == QFileDialog::AcceptSave) {
      std::printf("proposed %s, ", typed->text().toUtf8().constData());
      typed->setText(name);
    } else if (d->fileMode() == QFileDialog::Directory) {
      typed->clear();
    } else {
      // A file the dialog's filter shows.
      QFile(d->directory().absoluteFilePath(name + QStringLiteral(".png"))).open(QIODevice::WriteOnly);
      typed->setText(name + QStringLiteral(".png"));
    }
    // The dialog's own accept (protected in QFileDialog) checks the choice.
    return static_cast<QDialog*>(d)->accept();
  }
  QTimer::singleShot(20, answer_qt_dialog);
}

}  // namespace

int main(int argc, char** argv) {
  const bool without_portal = argc > 1 && std::strcmp(argv[1], "--without-portal") == 0;
  const bool no_widgets = argc > 1 && std::strcmp(argv[1], "--no-widgets") == 0;
  std::unique_ptr<QCoreApplication> app;
  if (without_portal) {
    app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // as the program's windows keep it
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  const std::string folder = argc > 2 ? argv[2] : "/data/caps";
  gui::platform::qt::PortalFileChooser chooser;
  chooser.unavailable = [](gui::platform::WindowId window, std::string why) {
    std::printf("window %llu told: %s\n", static_cast<unsigned long long>(window), why.c_str());
  };
  // Qt's own dialog is given the folder for every ask; the portal the
  // first only.
  const std::string later = without_portal || no_widgets ? folder : "";
  std::deque<FileDialog> asks = {
      {FileDialog::Kind::open_file, "Open", folder, "", {{"Images", {"png", "jpg"}}}},
      {FileDialog::Kind::save_file, "Save", later, "frame 1.tiff", {}},
      {FileDialog::Kind::choose_folder, "Folder", later, "", {}},
      {FileDialog::Kind::open_file, "cancel", later, "", {}},
  };
  std::function<void()> next = [&] {
    if (asks.empty()) return QCoreApplication::quit();
    FileDialog d = asks.front();
    asks.pop_front();
    const auto answer = [&](std::optional<std::string> path) {
      std::printf("%s\n", path ? ("'" + *path + "'").c_str() : "cancelled");
      std::fflush(stdout);
      QTimer::singleShot(0, next);
    };
    if (without_portal || no_widgets) {
      chooser.ask_file(7, d, answer);
      if (without_portal) QTimer::singleShot(20, answer_qt_dialog);
    } else {
      chooser.ask("", d, answer);
    }
  };
  QTimer::singleShot(0, next);
  QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
  return app->exec();
}
