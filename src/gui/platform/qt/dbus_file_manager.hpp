#pragma once
// The desktop's file manager service over the session bus: ShowItems of
// org.freedesktop.FileManager1, which Nautilus, Dolphin, Nemo, Caja and
// Thunar answer (started by the bus when none runs). Whether one is there
// is asked with a short deadline off the interface thread; the request to
// show a file is made from the interface thread's event loop, where its
// answer arrives, and nothing waits for it.

#include "gui/platform/file_manager.hpp"

namespace rudivedava::gui::platform::qt {

class FileManager1 final : public platform::FileManager {
 public:
  // Asks the bus, waiting at most a second for each of its two answers.
  bool present() const override;
  void show_item(const std::filesystem::path& file, std::function<void(std::string)> failed) const override;
};

}  // namespace rudivedava::gui::platform::qt
