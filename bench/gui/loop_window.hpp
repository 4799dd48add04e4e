#pragma once
// A workbench window as the real loop's program, over a session that has
// no cameras.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The window before the loop: its header names the process's thread pool
// as `runtime::`, which the loop's namespace would shadow.
#include "gui/workbench/workbench.hpp"
#include "window_host.hpp"
#include "gui/runtime/runtime.hpp"
#include "until.hpp"

namespace rdv_bench {

struct NoCameras final : rudivedava::session::Client {
  rudivedava::json::Value request(const rudivedava::session::SessionCommand&,
                                  const rudivedava::session::Call&) override {
    return rudivedava::json::Value::object();
  }
  rudivedava::session::SessionSnapshot snapshot(rudivedava::session::SnapshotRead,
                                                const std::optional<std::string>&) override {
    return {};
  }
  std::optional<rudivedava::session::LatestFrame> latest_frame(std::string_view) override { return std::nullopt; }
};

// The welcome view of window `id`; no store of the person's is touched.
struct LoopWindow final : rudivedava::gui::runtime::Program, WindowHost {
  std::shared_ptr<NoCameras> session = std::make_shared<NoCameras>();
  rudivedava::gui::Workbench w{rdv_fixtures::families(), process, monitor};
  explicit LoopWindow(rudivedava::gui::WindowId id) {
    rudivedava::gui::Launch start = launch(session);
    start.screenshot = rudivedava::gui::ScreenshotLaunch{};
    w = rudivedava::gui::Workbench::boot(start, id);
  }
  rudivedava::gui::Task update(rudivedava::gui::Message m) override { return w.update_window(std::move(m)); }
  rudivedava::gui::ui::Element<rudivedava::gui::Message> view(rudivedava::gui::WindowId id) override {
    return w.view(id);
  }
  std::string title(rudivedava::gui::WindowId) override { return "Rudivedava"; }
  const rudivedava::gui::Theme& theme(rudivedava::gui::WindowId id) override { return w.theme(id); }
  std::vector<rudivedava::gui::Subscription> subscriptions() override { return {}; }
};

}  // namespace rdv_bench
