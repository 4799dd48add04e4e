#pragma once
// The workbench's start on a shell: the first window opened, its workbench
// built and given to the multi-window host, and the event loop run until the
// last window closes. The quit-signal action that the start-up installs
// lives here too.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "gui/host/host.hpp"
#include "gui/workbench/workbench.hpp"
#include "gui/platform/shell.hpp"

namespace rudivedava::gui {

inline constexpr Size kMinimumWindow{900, 620};

// The settings every workbench window opens with.
platform::WindowSettings window_settings(std::optional<Point> position, float width, float height);

// Opens the first window and builds its workbench; `first` gets the tasks
// the start runs (the refresh-rate query of the new window).
Workbench boot(const Launch& launch, platform::Shell& shell, Task& first);

// Runs the workbench on the shell until its last window has closed.
void run_on(platform::Shell& shell, const Launch& launch);

// What the first quit signal does: sets the flag the workbench's tick takes.
// A second signal ends the process at once with status 130 (through `exit`).
std::function<void()> quit_on_signal(std::shared_ptr<std::atomic<bool>> quit_flag,
                                     std::function<void(int)> exit = nullptr);

}  // namespace rudivedava::gui
