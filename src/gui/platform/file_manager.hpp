#pragma once
// The desktop's file manager service (org.freedesktop.FileManager1 on the
// session bus), which shows a file selected in its folder. The Qt platform
// reaches it over D-Bus; tests stand in for it.

#include <filesystem>
#include <functional>
#include <string>

namespace rudivedava::gui::platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Whether a file manager answers on the session bus, running already or
  // started by the bus when asked. It asks the bus and waits a short while
  // for the answer: called off the interface thread.
  virtual bool present() const = 0;
  // Asks it to show the file (an absolute path) selected in its folder and
  // returns without waiting, from any thread; `failed` runs later on the
  // interface thread, with the reason, when the file manager refuses or
  // never answers.
  virtual void show_item(const std::filesystem::path& file, std::function<void(std::string)> failed) const = 0;
};

}  // namespace rudivedava::gui::platform
