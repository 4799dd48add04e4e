// The activity panel as the window draws it (offscreen Qt), against golden
// images in both palettes: commands over three days under their date
// headings, and the session's log with its warnings and errors.
#include <cstdlib>
#include <ctime>

#include "gui/features/layout/layout_view.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/workbench/all_features.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
using session::activity::ActivityState;
using session::activity::SessionActivity;

// Dates in headings are local: the pictures are drawn in UTC.
struct Utc {
  Utc() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

constexpr std::uint64_t kDec29 = 1'798'535'645'000;  // 2026-12-29 09:14:05 UTC

SessionActivity command(std::uint64_t id, std::uint64_t at_ms, session::SessionActor actor, std::string label,
                        ActivityState state) {
  SessionActivity a;
  a.id = id;
  a.actor = std::move(actor);
  a.label = std::move(label);
  a.state = state;
  a.camera = "sim:0";
  a.submitted_at_ms = at_ms;
  if (state == ActivityState::succeeded || state == ActivityState::failed) a.finished_at_ms = at_ms + 400;
  return a;
}

void show(const char* name, session::SessionSnapshot snapshot) {
  static Utc utc;
  Scene scene;
  scene.padding = 0;
  scene.build = [snapshot = std::move(snapshot)](const Palette& palette) {
    const session::SessionActor desktop{"desktop:4182", "Desktop 4182", session::ActorKind::human};
    auto m = features::layout::activity_model(snapshot, {{"sim:0", "Pattern S/N SIM-0001"}}, {desktop.id, nullptr});
    return ui::map(features::layout::activity_panel(m, palette), layout_msg);
  };
  check(name, {760, 171}, scene);
}

TEST(ActivityGoldens, CommandsOverThreeDays) {
  const session::SessionActor desktop{"desktop:4182", "Desktop 4182", session::ActorKind::human};
  const session::SessionActor cli{"cli:5120", "CLI 5120", session::ActorKind::human};
  const session::SessionActor agent{"agent:tally-7", "Tally", session::ActorKind::agent};
  session::SessionSnapshot s;
  constexpr std::uint64_t day = 86'400'000;
  auto capture = command(4, kDec29 + 2 * day + 4'000'000, agent, "Capture 50 frames", ActivityState::running);
  capture.job = session::activity::ActivityJob{
      .id = 2, .worker_pid = 311, .status = scheduling::JobStatus::running, .count = 50, .captured = 12};
  s.activity = {
      command(1, kDec29, desktop, "Start stream", ActivityState::succeeded),
      command(2, kDec29 + day + 24'000'000, cli, "Set ExposureTime to 2000 on sim:0", ActivityState::failed),
      command(3, kDec29 + 2 * day + 3'900'000, cli, "Set Gain to 6", ActivityState::succeeded),
      capture,
  };
  show("activity_three_days", std::move(s));
}

TEST(ActivityGoldens, TheSessionLogWithItsWarningsAndErrors) {
  session::SessionSnapshot s;
  s.logs = session::log::LogList({
      {{static_cast<std::int64_t>(kDec29), 0}, "info", "session started with 1 camera"},
      {{static_cast<std::int64_t>(kDec29 + 61'000), 0}, "warn", "sim:0 dropped 3 frames (buffer full)"},
      {{static_cast<std::int64_t>(kDec29 + 95'000), 0}, "error", "sim:0 stopped: the camera did not answer in 2 s"},
  });
  const session::SessionActor cli{"cli:5120", "CLI 5120", session::ActorKind::human};
  auto queued = command(7, kDec29 + 120'000, cli, "Capture 3 frames", ActivityState::queued);
  s.activity = {queued};
  show("activity_diagnostics", std::move(s));
}

}  // namespace
}  // namespace rudivedava::gui
