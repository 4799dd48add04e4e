// A keyboard action up to the window's next view, against the same state
// change sent as its message: the activity panel shown and hidden again
// (Ctrl+J twice against ToggleActivity twice), and Escape closing the agent
// briefing sheet (against its close message), the sheet opened again each
// time on both sides. Each side builds the window's view after every
// change, as the repaint that follows it does. Ctrl+, opening the Settings
// window (against its open message) builds the new window's view, and the
// window is closed again on both sides.

#include <benchmark/benchmark.h>

#include "common/paired.hpp"
#include "fixtures/owner.hpp"
#include "gui/workbench/all_features.hpp"
#include "window_host.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

struct Quiet final : session::Client {
  session::SessionSnapshot state;
  json::Value request(const session::SessionCommand&, const session::Call&) override { return json::Value::object(); }
  session::SessionSnapshot snapshot(session::SnapshotRead, const std::optional<std::string>&) override { return state; }
  std::optional<session::LatestFrame> latest_frame(std::string_view) override { return std::nullopt; }
};

struct Window : rdv_bench::WindowHost {
  std::shared_ptr<Quiet> session = std::make_shared<Quiet>();
  Workbench w{rdv_fixtures::families(), process, monitor};
  Window() {
    session::CameraSnapshot cam;
    cam.info.id = "sim:0";
    cam.info.vendor = "Rudivedava";
    cam.info.model = "Pattern";
    session->state.cameras.push_back(std::move(cam));
    session->state.active_camera = "sim:0";
    w = Workbench::boot(launch(session), 1);
    // The boot's discovery: nothing is waited for.
    w.discovery->searching = false;
    w.discovery->rediscover_at.reset();
    w.boot_answers = {};
    w.guide_sheet->agent_context.exe = "/usr/bin/rudivedava";
    w.update_window(msg::SessionChanged{});
  }
  void pass(Message m) {
    benchmark::DoNotOptimize(w.update_window(std::move(m)));
    benchmark::DoNotOptimize(w.view(w.window));
  }
};

msg::KeyPressed key(std::uint32_t code, bool ctrl, bool captured) {
  keys::Chord c;
  c.key = code;
  c.command = ctrl;
  return {c, captured};
}

void BM_KeyToView_TogglePanel_vs_Message(benchmark::State& state) {
  Window ours, reference;
  rdv_bench::paired(
      state,
      [&] {
        reference.pass(layout_msg(features::layout::ToggleActivity{}));
        reference.pass(layout_msg(features::layout::ToggleActivity{}));
      },
      [&] {
        ours.pass(key('j', true, true));
        ours.pass(key('j', true, true));
      });
}
BENCHMARK(BM_KeyToView_TogglePanel_vs_Message)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_KeyToView_EscapeClosesSheet_vs_Message(benchmark::State& state) {
  Window ours, reference;
  ours.pass(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  reference.pass(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  rdv_bench::paired(
      state,
      [&] {
        reference.pass(guide_message(features::guide_sheet::ShowAgentSheet{false}));
        reference.pass(guide_message(features::guide_sheet::ShowAgentSheet{true}));
      },
      [&] {
        ours.pass(key(keys::code::Escape, false, false));
        ours.pass(guide_message(features::guide_sheet::ShowAgentSheet{true}));
      });
}
BENCHMARK(BM_KeyToView_EscapeClosesSheet_vs_Message)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void BM_KeyToView_OpenSettings_vs_Message(benchmark::State& state) {
  Window ours, reference;
  auto opened = [](Window& side) {
    // The window's id arrives as the shell opened it.
    side.w.update_window(settings_msg(features::settings_window::WindowOpened{2}));
    benchmark::DoNotOptimize(side.w.view(2));
    side.pass(settings_msg(features::settings_window::ShowSettings{false}));
  };
  rdv_bench::paired(
      state,
      [&] {
        reference.pass(settings_msg(features::settings_window::ShowSettings{true}));
        opened(reference);
      },
      [&] {
        ours.pass(key(',', true, false));
        opened(ours);
      });
}
BENCHMARK(BM_KeyToView_OpenSettings_vs_Message)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

}  // namespace
