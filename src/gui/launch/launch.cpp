#include "gui/launch/launch.hpp"

#include "sys/library.hpp"

// Defined by the module's own code: present when a program links it (the
// tests), absent (null) in the executable, which opens the module instead.
extern "C" rudivedava::gui::launch::Layer* rudivedava_gui_layer() __attribute__((weak));

namespace rudivedava::gui::launch {

namespace {

Layer& load() {
  if (&rudivedava_gui_layer != nullptr) return *rudivedava_gui_layer();
  const sys::Library module = sys::Library::beside_executable(RDV_GUI_LAYER_FILE, "the desktop window");
  using Entry = Layer* (*)();
  Entry entry = nullptr;
  module.bind(entry, "rudivedava_gui_layer");
  return *entry();
}

}  // namespace

void run_capture(const Request& request) {
  static Layer& layer = load();
  layer.run_capture(request);
}

}  // namespace rudivedava::gui::launch
