#include "gui/workbench/boot.hpp"

#include <unistd.h>

#include "gui/accessibility/runtime_bridge.hpp"
#include "gui/brand/brand.hpp"
#include "gui/host/program.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/window/window.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui {

platform::WindowSettings window_settings(std::optional<Point> position, float width, float height) {
  platform::WindowSettings s;
  s.title = "Rudivedava";
  s.size = {width, height};
  s.position = position;
  s.min_size = kMinimumWindow;
  s.resizable = true;
  s.visible = true;
  s.decorations = true;
  s.icon = brand::icon();
  s.gpu_pictures = true;
  return s;
}

Workbench boot(const Launch& launch, platform::Shell& shell, Task& first) {
  const float factor = prefs::scale_factor(launch.ui_scale.value_or(
      launch.prefs ? launch.prefs->ui_scale : prefs::UiScale::standard));
  // The window keeps the launch size on the screen and holds that many fewer
  // units of the interface, which draws that much larger.
  platform::WindowSettings settings =
      window_settings(std::nullopt, launch.window_size.width / factor, launch.window_size.height / factor);
  settings.interface_scale = factor;
  const WindowId id = shell.open_window(runtime::in_points(std::move(settings)));
  Workbench w = Workbench::boot(launch, id);
  w.stage.gpu_frames.set_disabled(!shell.gpu_pictures(id));
  w.layout.system_dark = shell.dark_appearance();
  if (auto scale = shell.scale_factor(id)) w.stage.zoom.window_scale = *scale;
  // A screenshot keeps the size its scene asks for, whatever the display.
  if (!launch.screenshot) first.join(fit_window_task(id, factor, Size{launch.window_size.width, launch.window_size.height}));
  first.join(refresh_interval_task(id));
  if (launch.screenshot) first.join(w.start_screenshot(*launch.screenshot));
  return w;
}

void run_on(platform::Shell& shell, const Launch& launch) {
  system_accessibility_prefs(shell);
  Task first;
  host::Host<Workbench> host(boot(launch, shell, first));
  host::HostProgram<Workbench> program(host);
  accessibility::RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, program, &bridge);
  loop.start(std::move(first));
  shell.run(loop);
  // The window's workers hand their answers to the shell: they are stopped
  // and joined now, while it is still there, not when the launch record
  // goes after the shell.
  if (launch.workers) launch.workers->stop();
}

std::function<void()> quit_on_signal(std::shared_ptr<std::atomic<bool>> quit_flag, std::function<void(int)> exit) {
  auto seen = std::make_shared<std::atomic<bool>>(false);
  if (!exit) exit = [](int status) { ::_exit(status); };
  return [quit_flag = std::move(quit_flag), seen, exit = std::move(exit)] {
    if (seen->exchange(true)) {
      exit(130);
      return;
    }
    quit_flag->store(true);
  };
}

}  // namespace rudivedava::gui
