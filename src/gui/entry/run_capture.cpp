#include "gui/entry/run_capture.hpp"

#include <signal.h>

#include <cstdio>

#include "error/error.hpp"
#include "gui/actions/actions.hpp"
#include "gui/workbench/boot.hpp"
#include "gui/platform/qt/dbus_file_manager.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/notice/notice.hpp"
#include "gui/prefs/writer.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui {

namespace {

std::optional<prefs::Appearance> read_appearance(const Environment& env) {
  const auto v = env("RUDIVEDAVA_APPEARANCE");
  if (v == "dark") return prefs::Appearance::dark;
  if (v == "light") return prefs::Appearance::light;
  return std::nullopt;
}

class GuiLayer final : public launch::Layer {
 public:
  void run_capture(const launch::Request& request) override { gui::run_capture(request); }
};

}  // namespace

void run_capture(const launch::Request& request, const Environment& env) {
  // Bad screenshot settings fail before any window opens.
  std::optional<ScreenshotLaunch> screenshot;
  ScreenshotSettings settings;
  if (request.screenshot_path) {
    settings = read_screenshot_settings(env);
    screenshot.emplace();
    screenshot->output = *request.screenshot_path;
    screenshot->frames = settings.frames;
    screenshot->interval = settings.interval;
    screenshot->fixture_cameras = request.screenshot_cameras;
    screenshot->scene = env("RUDIVEDAVA_SCREENSHOT_SCENE");
    screenshot->outcome->set(scene::kWindowClosed);
  }

  // The file manager is started on threads that outlive the window.
  runtime::Threads desktop_programs;
  Launch launch{.families = request.families, .efficiency = request.efficiency, .resource_monitor = request.resources};
  launch.session = request.session;
  launch.session_name = request.session_name;
  launch.assistant = request.assistant;
  launch.include_simulated = request.include_simulated;
  launch.connect_failure = request.connect_failure;
  launch.connected_camera = request.connected_camera;
  // A screenshot run checks for no updates.
  if (!screenshot) launch.update_checker =
        std::make_shared<const features::update_checks::Checker>(features::update_checks::native_checker());
  launch.screenshot = screenshot;
  launch.key_store = native_key_store();
  // The store the camera workers read saved sign-ins from; a screenshot
  // run remembers and lists none.
  if (!screenshot) launch.sign_ins = logins::Logins::system();

  // One signal asks every window to close in order; a second ends at once.
  try {
    if (!request.install_interrupts) throw Error("install signal handler: no signal facility in this process");
    request.install_interrupts(quit_on_signal(launch.quit_flag));
  } catch (const Error& e) {
    std::fprintf(stderr, "rudivedava: a quit signal will end the window at once: %s\n", e.what());
  }

  const auto file = prefs::path();
  if (screenshot) {
    // The same scene gives the same pixels: the default preferences, and
    // nothing saved.
    launch.prefs = prefs::Prefs::defaults();
    launch.window_size = {settings.window_size.width, settings.window_size.height};
    launch.wall_clock = scene::fixture_wall_time;
  } else {
    auto read = prefs::read_file(file);
    launch.prefs = std::move(read.prefs);
    launch.writer = std::make_shared<prefs::Writer>(file);
    if (read.damage) {
      // Set aside before anything saves over it; while it cannot be moved,
      // nothing is saved, so that closing asks.
      prefs::Damaged d{file, std::move(*read.damage), std::move(read.fell_back), std::nullopt, {}};
      try {
        d.moved_to = prefs::set_aside(file, std::chrono::system_clock::now());
      } catch (const std::exception& e) {
        d.move_failure = e.what();
        launch.writer->refuse(notice::damaged_prefs_refusal(file.string()));
      }
      launch.prefs_damaged = std::move(d);
    }
    launch.window_size = prefs::first_window_size(*launch.prefs);
  }
  if (auto scale = read_ui_scale(env))
    launch.ui_scale = *scale == InterfaceSize::large ? prefs::UiScale::large : prefs::UiScale::larger;
  launch.appearance = read_appearance(env);

  static int argc = 1;
  static char name[] = "rudivedava";
  static char* argv[] = {name, nullptr};
  std::optional<platform::qt::Shell> shell;
  try {
    shell.emplace(argc, argv);
  } catch (const std::exception& e) {
    throw Error(Category::unavailable, std::string("Could not start the native window: ") + e.what());
  }
  // Files are shown through the desktop's file manager over the session
  // bus, which Qt reaches once its application is made.
  launch.opener = std::make_shared<const reveal::Opener>(
      desktop_programs, std::nullopt, reveal::Desktop{.file_manager = std::make_shared<platform::qt::FileManager1>()});
  run_on(*shell, launch);
  shell.reset();
  // The last save is on disk before the session goes down.
  if (launch.writer) launch.writer->flush(std::chrono::seconds(5));
  if (screenshot)
    if (auto failure = screenshot->outcome->take()) throw Error(*failure);
}

}  // namespace rudivedava::gui

extern "C" rudivedava::gui::launch::Layer* rudivedava_gui_layer() {
  static rudivedava::gui::GuiLayer layer;
  return &layer;
}
