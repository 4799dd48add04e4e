#pragma once
// The analytics sheet and its prompt-measurement panel: which view shows,
// and the chart of the session's stored measurements, drawn on the window's
// threads for the width and colours the window has now and read from the
// store at most every 5 s while the panel shows. The panel's API keys are
// the Settings window's key card's.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/analytics/sheet_page.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/measurements/collection.hpp"
#include "gui/features/measurements/measurements_chart.hpp"
#include "gui/features/measurements/messages/measurements_messages.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "json/json.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::measurements {

using Instant = std::chrono::steady_clock::time_point;

// A chart shown keeps its samples this long before the store is read again.
inline constexpr std::chrono::seconds kReloadAfter{5};

// The panel: the chart with the samples and look it was drawn from.
struct Panel {
  bool chart_running = false;  // a chart is being read or drawn
  std::vector<MeasurementSample> samples;
  std::optional<std::string> chart_error;
  std::optional<Instant> chart_loaded_at;
  std::optional<SvgImage> chart;
  Image chart_picture;  // `chart` drawn, where the platform draws SVG
  ChartLook chart_look;
  std::optional<ChartLook> requested_look;
};

struct State {
  analytics::Sheet sheet;  // opened by the window's Analytics button
  Panel panel;
  Collection collection;
};

// Whether it waits for an answer: a chart is being read from the session or
// drawn.
inline bool busy(const State& state) { return state.panel.chart_running; }

// What the feature reads of the window.
struct Context {
  ChartLook look;  // the width and colours of the window now
  Instant now{};
  ::rudivedava::runtime::Threads* threads = nullptr;  // none: nothing can run
  const std::shared_ptr<session::Client>& session;
  const json::Value& prefs;    // the window's video-analytics preferences
  std::optional<std::string> camera;  // the window's selected camera
  // Measures a sampled frame in place of the configured provider (tests).
  video_analytics::Analyzer analyzer = {};
  Rasterise rasterise = nullptr;
};

// The sheet's other tab shows: it starts at its top, and the charts, when
// it is theirs, load afresh at once.
struct PageShown {
  analytics::Page page;
};
// The configuration changed: the window's preferences record takes it.
struct PreferencesChanged {
  Preferences preferences;
};
// "Manage API keys in Settings…": the Settings window shows the key card
// of this provider; the sheet has closed.
struct KeysInSettings {
  ai::Provider provider;
};

// What the sheet tells the window that is not the feature's own state.
RDV_MESSAGE_LIST(Event, PageShown, PreferencesChanged, KeysInSettings);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The tick's step: while the panel shows, the chart is read from the store
// when it is due and drawn again from its samples when only the look
// changed; none when nothing is due.
std::optional<BasicTask<Msg>> refresh(State& state, const Context& context);
// Whether refresh may have anything to do: the panel shows and no chart job
// runs. (This and the next are asked on every tick the panel shows.)
inline bool may_refresh(const State& state) {
  return state.sheet.open && state.sheet.page != analytics::Page::charts && !state.panel.chart_running;
}
// The chart is due from the store.
inline bool reload_due(const Panel& panel, Instant now) {
  return !panel.chart_loaded_at || now - *panel.chart_loaded_at >= kReloadAfter;
}
// Whether refresh would start a job now for a window of this look: the
// chart is due from the store, or drawn for another look. The tick asks
// before it makes the whole context.
inline bool refresh_due(const State& state, const ChartLook& look, Instant now) {
  const Panel& panel = state.panel;
  return may_refresh(state) && (reload_due(panel, now) || (panel.requested_look != look && !panel.samples.empty()));
}

// The panel's configuration as read from the window's record, once.
Collection& collection(State& state, const Context& context);
// The worker's status read again for the view; true when it changed.
bool poll_collection(State& state);

// ---- screenshot scenes ----
// The sheet on its charts; they load from the session as the tick asks.
void show_charts(State& state);
// What the sheet's scene words act on: its state, read with its context.
struct ScenePart {
  State& state;
  Context context;
};
// The sheet's scene words. The populated and invalid panels get their six
// samples and chart in the live phase.
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::measurements
