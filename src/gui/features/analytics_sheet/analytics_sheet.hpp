#pragma once
// The analytics sheet's acquisition tab: a fresh snapshot of the session's
// analytics at most every 5 s while the tab shows, its three charts drawn
// on the window's threads for the window's width and appearance (the kept
// snapshot drawn again at once when only those change), and the chart
// history that reads them out.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/analytics/chart.hpp"
#include "gui/analytics/history.hpp"
#include "gui/features/analytics_sheet/messages/analytics_sheet_messages.hpp"
#include "gui/task/basic_task.hpp"

namespace rudivedava::runtime {
class Threads;
}
namespace rudivedava::session {
class Client;
}

namespace rudivedava::gui::features::analytics_sheet {

using Instant = std::chrono::steady_clock::time_point;
using analytics::chart::Layout;

inline constexpr std::chrono::seconds kReloadAfter{5};
inline constexpr std::string_view kWorkerName = "rudivedava-analytics-view";
inline constexpr std::string_view kWorkerStopped = "Analytics worker stopped. Refreshing shortly.";

// Turns an SVG text into a picture of the given size; none when it cannot.
// Called on the window's threads.
using Rasterise = std::optional<Image> (*)(std::string_view svg, std::uint32_t width, std::uint32_t height);

struct State {
  bool pending = false;  // a load or a new drawing is under way
  std::optional<std::string> error;
  std::optional<Instant> requested_at;  // none: a fresh load is due at once
  SharedSnapshot latest;
  std::optional<Charts> charts;
  SharedSnapshot chart_snapshot;  // what `charts` were drawn from
  std::optional<Layout> chart_layout, requested_layout;
  std::array<std::uint64_t, 3> chart_ids;
  mutable std::map<std::string, std::uint64_t> bar_ids;
  // The chart measurement lines of the snapshot they describe, made when
  // it first shows: each scans every point, too much for every view pass.
  struct Described {
    SharedSnapshot of;
    std::vector<std::string> lines;
  };
  mutable Described described;
  analytics::history::State history;
  // The body is scrolled away from its start: the rule under the title
  // shows. Cleared as the sheet opens and as the tab changes.
  bool sheet_flag = false;
  // What the tab's content was last made from, and the key it was kept by.
  struct Made {
    const Palette* palette = nullptr;
    Size window;
    Layout layout;
    std::optional<std::string> error;
    // Held, not only compared: a snapshot or picture freed and another made
    // at its address must not pass for the one the content shows.
    SharedSnapshot latest, chart_snapshot, history_snapshot;
    std::optional<Charts> charts;
    std::optional<Layout> chart_layout;
    std::array<std::uint64_t, 3> chart_ids{};
    std::uint64_t page = 0, measurements_id = 0, axes_id = 0, snapshot_id = 0;
    bool sheet_flag = false;  // the rule under the title
  };
  struct Kept {
    std::optional<Made> made;
    std::uint64_t key = 0;
  };
  mutable Kept kept;
  // The thread the tab's loads run on, one at a time: started on the
  // window's threads by the first load and kept while they run.
  struct Worker;
  std::shared_ptr<Worker> worker;
  // Set by the load under way when its answer equals what the tab shows
  // (the same snapshot and charts for the same layout, no failure shown):
  // no message comes for it, so the window makes no view pass, and the
  // next tick takes it.
  std::shared_ptr<std::atomic<bool>> unchanged;
  State();
};

// Whether it waits for an answer: a load or a drawing runs on its worker.
inline bool busy(const State& state) { return state.pending; }

// A load answered with what the tab already shows, and the answer waits
// for the tick to take it.
inline bool unchanged_answer_waits(const State& state) {
  return state.pending && state.unchanged && state.unchanged->load(std::memory_order_acquire);
}
// Takes such an answer: the load is over, and nothing else changes (its
// snapshot and charts equal those kept).
void take_unchanged(State& state);

// What the tab reads of the window.
struct Context {
  bool open = false;         // the sheet shows
  bool acquisition = true;   // on its acquisition tab
  Layout layout;             // for the window's width and appearance now
  Instant now{};
  ::rudivedava::runtime::Threads* threads = nullptr;  // none: nothing can run
  std::shared_ptr<session::Client> session;
  Rasterise rasterise = nullptr;
};

struct Update {
  BasicTask<Msg> task;
};

Update update(State& state, const Msg& message, const Context& context);

// The tick's step: a fresh load when one is due, or the kept snapshot drawn
// again when only the layout changed.
BasicTask<Msg> tick(State& state, const Context& context);
// Whether tick may do anything: the sheet shows its acquisition tab and no
// load runs. The window asks before it makes the context.
inline bool tick_may_act(const State& state, bool open, bool acquisition) {
  return open && acquisition && !state.pending;
}
// Whether a tick that may act would start work at `now` for a window of
// this layout: a load due, or the kept snapshot to draw for another
// layout. The window asks before it makes the context, which holds the
// session.
bool tick_due(const State& state, Instant now, const Layout& layout);

// The worker's body: the snapshot given, or a fresh one from the session,
// drawn as the three charts. Never throws.
Rendered render_snapshot_charts(const std::shared_ptr<session::Client>& session, SharedSnapshot snapshot,
                                const Layout& layout, Rasterise rasterise);

// The charts have settled for a picture of the tab: nothing under way and
// either a failure or charts, which with cameras connected show a frame
// rate above 0.
bool settled(const State& state, bool cameras_connected);

// The window around the tab's content as the content reads it.
struct Surroundings {
  const Palette* palette = nullptr;
  Size window;
  Layout layout;  // for the window's width and appearance now
};

// The key the tab's content is kept by across view passes (ui::Kept): the
// same while neither what the view reads of `state` nor `around` changed,
// a fresh one otherwise. A palette outside the program's own table is never
// taken for the same.
std::uint64_t content_key(const State& state, const Surroundings& around);

// The history's source: the charts' snapshot, else the latest.
const SharedSnapshot& source_snapshot(const State& state);

// The chart measurement lines of the history's source, kept until it changes.
const std::vector<std::string>& measurement_lines(const State& state);

}  // namespace rudivedava::gui::features::analytics_sheet
