#include "gui/workbench/boot.hpp"

#include <unistd.h>

#include "error/error.hpp"
#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/brand/brand.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/host/program.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/runtime/window/window.hpp"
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

struct NextWindow {
  // The start's record without what only the first window does (a
  // screenshot run, a failed command-line connection).
  Launch launch;
  platform::Shell& shell;
};

namespace {

// Whether screen readers reach the window, answered as the window's news.
Task attach_check_task(WindowId id) {
  return Task::step([id](platform::Shell& s, const Task::Publish& publish) {
    publish(Message(msg::AccessibilityAttached{id, s.accessibility().attached(id)}));
  });
}

// Opens a main window of `points` on the screen holding that many fewer
// units of the interface, which draws `factor` times as large; its
// workbench learns how the window draws.
WindowId open_main_window(platform::Shell& shell, Size points, float factor) {
  platform::WindowSettings settings = window_settings(std::nullopt, points.width / factor, points.height / factor);
  settings.interface_scale = factor;
  return shell.open_window(runtime::in_points(std::move(settings)));
}

void take_window(Workbench& w, platform::Shell& shell, WindowId id) {
  w.stage->gpu_frames.set_disabled(!shell.gpu_pictures(id));
  // Without GPU pictures (offscreen, no OpenGL) the window draws in
  // software: its frame events say nothing of the display.
  if (!shell.gpu_pictures(id)) refresh::stop(w.refresh_tracker);
  w.svg_rasterise = shell.svg_rasteriser();
  if (auto scale = shell.scale_factor(id)) w.stage->zoom.window_scale = *scale;
}

}  // namespace

Workbench boot(const Launch& launch, platform::Shell& shell, Task& first) {
  const float factor = prefs::scale_factor(launch.ui_scale.value_or(
      launch.prefs ? launch.prefs->ui_scale : prefs::UiScale::standard));
  const WindowId id = open_main_window(shell, {launch.window_size.width, launch.window_size.height}, factor);
  Workbench w = Workbench::boot(launch, id);
  take_window(w, shell, id);
  w.layout->system_dark = shell.dark_appearance();
  Launch next = launch;
  next.screenshot.reset();
  next.connect_failure.reset();
  next.connected_camera.reset();
  next.include_simulated = false;
  w.next_window = std::make_shared<const NextWindow>(NextWindow{std::move(next), shell});
  // A screenshot keeps the size its scene asks for, whatever the display.
  if (!launch.screenshot) first.join(fit_window_task(id, factor, Size{launch.window_size.width, launch.window_size.height}));
  first.join(refresh_interval_task(id));
  first.join(attach_check_task(id));
  if (launch.screenshot) first.join(Inside::start_screenshot(w, *launch.screenshot));
  return w;
}

std::optional<Workbench> Workbench::open_next(host::Opened& opened) const {
  // Windows open only beside one the start opened on its shell; a window
  // built without one (a test's, a benchmark's) opens none.
  if (!next_window) return std::nullopt;
  const NextWindow& next = *next_window;
  Launch launch = next.launch;
  // The preferences as this window has them now; nothing is saved
  // automatically unless this window saves.
  if (saved_prefs) launch.prefs = save_prefs();
  else launch.prefs.reset();
  const float factor = prefs::scale_factor(prefs.ui_scale);
  const Size points{layout->window_size.width * factor, layout->window_size.height * factor};
  launch.window_size = {points.width, points.height};
  const WindowId id = open_main_window(next.shell, points, factor);
  Workbench w = Workbench::boot(launch, id);
  take_window(w, next.shell, id);
  // Its camera is the host's to give: none that another window shows.
  w.only_window = false;
  w.camera_key.reset();
  w.refresh_camera_views();
  // What this window shares, the simulator setting among it, and what it
  // knows of the desktop.
  w.handle_message(adopt_prefs_message(save_prefs()));
  w.layout->system_dark = layout->system_dark;
  w.next_window = next_window;
  opened.window = id;
  opened.task = fit_window_task(id, factor, points);
  opened.task.join(attach_check_task(id));
  return w;
}

void run_on(platform::Shell& shell, const Launch& launch) {
  system_accessibility_prefs(shell);
  Task first;
  host::Host<Workbench> host(boot(launch, shell, first));
  host::HostProgram<Workbench> program(host);
  accessibility::RuntimeBridge bridge(shell.accessibility(), &shell);
  runtime::Runtime loop(shell, program, &bridge);
  loop.start(std::move(first));
  shell.run(loop);
  // The window's workers hand their answers to the shell: they are stopped
  // and joined now, while it is still there, not when the launch record
  // goes after the shell. A thread waiting on a save dialog is answered
  // first: the dialog will not show any more.
  for (auto& [id, w] : host.windows()) close_assistant_dialogs(w);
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
