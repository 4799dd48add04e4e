#include "gui/features/analytics_sheet/analytics_sheet.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <utility>

#include "error/error.hpp"
#include "gui/jobs/oneshot.hpp"
#include "gui/jobs/worker_result.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/toolkit/records/widget.hpp"
#include "match/match.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::gui::features::analytics_sheet {

namespace history = analytics::history;

State::State()
    : chart_ids{accessibility::next_node_number(), accessibility::next_node_number(),
                accessibility::next_node_number()} {}

const SharedSnapshot& source_snapshot(const State& state) {
  return state.chart_snapshot ? state.chart_snapshot : state.latest;
}

const std::vector<std::string>& measurement_lines(const State& state) {
  const SharedSnapshot& source = source_snapshot(state);
  if (state.described.of != source) {
    state.described.lines = source ? history::measurement_lines(*source) : std::vector<std::string>{};
    state.described.of = source;
  }
  return state.described.lines;
}

Rendered render_snapshot_charts(const std::shared_ptr<session::Client>& session, SharedSnapshot snapshot,
                                const Layout& layout, Rasterise rasterise) {
  try {
    if (!snapshot) {
      const auto store = session ? session->analytics() : nullptr;
      // A session in another process, or one that has gone, keeps its
      // analytics to itself.
      if (!store) throw Error(Category::unavailable, "analytics are unavailable: this window's session keeps none");
      snapshot = std::make_shared<const history::Snapshot>(store->snapshot());
    }
    auto pictures = analytics::chart::render(*snapshot, layout);
    if (!pictures) return error_text(pictures.error());
    Drawn drawn{snapshot, {}, layout, history::measurement_lines(*snapshot)};
    for (std::size_t i = 0; i < drawn.charts.size(); ++i) {
      Chart& chart = drawn.charts[i];
      chart.svg = std::make_shared<const std::string>(std::move((*pictures)[i]));
      if (rasterise)
        if (auto picture = rasterise(*chart.svg, layout.chart_width, analytics::chart::kChartHeight))
          chart.picture = std::move(*picture);
    }
    return drawn;
  } catch (const std::exception& e) {
    return error_text(e);
  }
}

namespace {

bool same_picture(const Image& a, const Image& b) {
  return a.pixels == b.pixels && a.width == b.width && a.height == b.height && a.grey == b.grey &&
         a.neutral == b.neutral;
}

bool same_charts(const std::optional<Charts>& a, const std::optional<Charts>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  for (std::size_t i = 0; i < a->size(); ++i)
    if ((*a)[i].svg != (*b)[i].svg || !same_picture((*a)[i].picture, (*b)[i].picture)) return false;
  return true;
}

// Compared where they stand: every view pass asks, and a copy of what the
// content reads is made only when it changed.
bool unchanged(const State::Made& a, const State& state, const Surroundings& around) {
  const auto& h = state.history;
  return a.palette == around.palette && a.window == around.window && a.layout == around.layout &&
         a.error == state.error && a.latest == state.latest && a.chart_snapshot == state.chart_snapshot &&
         a.history_snapshot == h.snapshot && same_charts(a.charts, state.charts) &&
         a.chart_layout == state.chart_layout && a.chart_ids == state.chart_ids && a.page == h.page &&
         a.measurements_id == h.measurements_id && a.axes_id == h.axes_id && a.snapshot_id == h.snapshot_id &&
         a.sheet_flag == state.sheet_flag;
}

}  // namespace

std::uint64_t content_key(const State& state, const Surroundings& around) {
  const auto& table = palettes();
  const bool own = around.palette >= table.data() && around.palette < table.data() + table.size();
  auto& k = state.kept;
  if (own && k.made && unchanged(*k.made, state, around)) return k.key;
  k.key = ui::fresh_key();
  k.made = State::Made{.palette = around.palette,
                       .window = around.window,
                       .layout = around.layout,
                       .error = state.error,
                       .latest = state.latest,
                       .chart_snapshot = state.chart_snapshot,
                       .history_snapshot = state.history.snapshot,
                       .charts = state.charts,
                       .chart_layout = state.chart_layout,
                       .chart_ids = state.chart_ids,
                       .page = state.history.page,
                       .measurements_id = state.history.measurements_id,
                       .axes_id = state.history.axes_id,
                       .snapshot_id = state.history.snapshot_id,
                       .sheet_flag = state.sheet_flag};
  return k.key;
}

bool settled(const State& state, bool cameras_connected) {
  if (state.pending) return false;
  if (state.error) return true;
  if (!state.charts || !state.chart_snapshot) return false;
  if (!cameras_connected) return true;
  const auto& points = state.chart_snapshot->points;
  return std::any_of(points.begin(), points.end(), [](const auto& p) { return p.fps > 0; });
}

struct State::Worker {
  const runtime::Threads* on = nullptr;
  std::mutex lock;
  std::condition_variable_any wake;
  std::function<void()> load;  // the next one, taken by the thread
  bool ended = false;          // the thread has returned: nothing more runs there
};

namespace {

// The tab's thread: each load handed over, until its set stops it. A load
// handed over as it stops is dropped unanswered, which its task reports.
void serve(State::Worker& w, std::stop_token stop) {
  std::unique_lock l(w.lock);
  while (w.wake.wait(l, stop, [&w] { return w.load != nullptr; }) && !stop.stop_requested()) {
    auto load = std::exchange(w.load, nullptr);
    l.unlock();
    load();
    // What the load held (the session, the snapshot) goes here, not under the lock.
    load = nullptr;
    l.lock();
  }
  w.ended = true;
  auto dropped = std::exchange(w.load, nullptr);
  l.unlock();
  dropped = nullptr;
}

// A result taken: a failure keeps the charts; a success always becomes the
// latest, and its charts show only when drawn for the layout in force.
void take(State& state, Rendered rendered, const Layout& current) {
  state.pending = false;
  state.unchanged.reset();
  if (auto* failure = std::get_if<std::string>(&rendered)) {
    state.error = std::move(*failure);
    return;
  }
  auto& drawn = std::get<Drawn>(rendered);
  state.latest = drawn.snapshot;
  state.error.reset();
  if (drawn.layout == current) {
    state.charts = std::move(drawn.charts);
    state.chart_layout = drawn.layout;
    state.chart_snapshot = drawn.snapshot;
  }
  // A snapshot the worker made was last touched there: its lines are taken
  // as made, not made again by reading every point on this thread (every
  // snapshot has at least one).
  if (!drawn.measurements.empty() && source_snapshot(state) == drawn.snapshot) state.described = {drawn.snapshot, std::move(drawn.measurements)};
}

// Hands the load to the tab's thread, starting one on `threads` when there
// is none there, or it has ended. A thread per load would cost each reload
// a thread's start and the join of the last one on the interface thread.
void hand_over(State& state, runtime::Threads& threads, std::function<void()> load) {
  if (const auto& w = state.worker; w && w->on == &threads) {
    std::lock_guard l(w->lock);
    if (!w->ended) {
      w->load = std::move(load);
      w->wake.notify_one();
      return;
    }
  }
  auto fresh = std::make_shared<State::Worker>();
  fresh->on = &threads;
  fresh->load = std::move(load);
  threads.start(std::string(kWorkerName), [fresh](std::stop_token stop) { serve(*fresh, std::move(stop)); });
  state.worker = std::move(fresh);
}

// What the tab shows when it has settled on one snapshot's charts for
// their layout with no failure: an answer equal to it changes nothing.
struct Shown {
  SharedSnapshot snapshot;
  Charts charts;
  Layout layout;
};

std::optional<Shown> settled_on(const State& state) {
  if (state.error || !state.charts || !state.chart_snapshot || state.chart_snapshot != state.latest ||
      !state.chart_layout)
    return std::nullopt;
  return Shown{state.chart_snapshot, *state.charts, *state.chart_layout};
}

// The same texts drawn at the same size by the same rasteriser make the
// same pictures: only whether one was made is compared, not its pixels.
bool same_as_shown(const Rendered& rendered, const Shown& shown) {
  const auto* drawn = std::get_if<Drawn>(&rendered);
  if (!drawn || !drawn->snapshot || !(drawn->layout == shown.layout) || !(*drawn->snapshot == *shown.snapshot))
    return false;
  for (std::size_t i = 0; i < drawn->charts.size(); ++i) {
    const Chart &a = drawn->charts[i], &b = shown.charts[i];
    if (!a.svg || !b.svg || *a.svg != *b.svg || a.picture.width != b.picture.width ||
        a.picture.height != b.picture.height || (a.picture.pixels == nullptr) != (b.picture.pixels == nullptr))
      return false;
  }
  return true;
}

BasicTask<Msg> start(State& state, const Context& context, SharedSnapshot given) {
  state.requested_layout = context.layout;
  try {
    if (!context.threads) throw Error("no worker threads in this window");
    auto [tx, rx] = jobs::OneShot<Msg>::make();
    auto sender = std::make_shared<jobs::OneShot<Msg>::Sender>(std::move(tx));
    auto unchanged = std::make_shared<std::atomic<bool>>(false);
    // Compared on the worker: the snapshot and the texts are read there
    // anyway, and both sides are shared and never changed.
    hand_over(state, *context.threads,
              [sender, unchanged, shown = settled_on(state), session = context.session, given = std::move(given),
               layout = context.layout, rasterise = context.rasterise] {
                Rendered rendered = render_snapshot_charts(session, given, layout, rasterise);
                if (shown && same_as_shown(rendered, *shown)) unchanged->store(true, std::memory_order_release);
                sender->send(ChartsRendered{std::move(rendered)});
              });
    state.pending = true;
    state.unchanged = unchanged;
    return worker_result<Msg>(std::move(rx), Msg(ChartsRendered{std::string(kWorkerStopped)}), std::move(unchanged));
  } catch (const std::exception& e) {
    state.error = fmt::format("Could not load analytics: {}", error_text(e));
    return {};
  }
}

template <class Op, class... Args>
BasicTask<Msg> operation(Args... args) {
  return BasicTask<Msg>::operation([args...] { return std::make_unique<Op>(args...); });
}

}  // namespace

namespace {

// A tick time before the last request never counts as due.
bool load_due(const State& state, Instant now) {
  return !state.requested_at || (now >= *state.requested_at && now - *state.requested_at >= kReloadAfter);
}

bool redraw_due(const State& state, const Layout& layout) { return state.requested_layout != layout && state.latest; }

}  // namespace

bool tick_due(const State& state, Instant now, const Layout& layout) {
  return load_due(state, now) || redraw_due(state, layout);
}

void take_unchanged(State& state) {
  if (!unchanged_answer_waits(state)) return;
  state.pending = false;
  state.unchanged.reset();
}

BasicTask<Msg> tick(State& state, const Context& context) {
  take_unchanged(state);
  if (!tick_may_act(state, context.open, context.acquisition)) return {};
  if (load_due(state, context.now)) {
    state.requested_at = context.now;
    return start(state, context, nullptr);
  }
  if (redraw_due(state, context.layout)) return start(state, context, state.latest);
  return {};
}

Update update(State& state, const Msg& message, const Context& context) {
  return match::match(
      message,
      [&](const ShowAnalytics& show) -> Update {
        Update u;
        // The window opens the sheet only when nothing else covers it; closing
        // leaves a load under way to finish.
        if (!show.open || !context.open) return u;
        history::hide(state.history);
        state.sheet_flag = false;
        state.requested_at.reset();
        u.task = tick(state, context);
        u.task.join(operation<FocusById>(ui::named_id("sheet-close")));
        u.task.join(operation<SnapToStart>(ui::named_id("sheet-body")));
        return u;
      },
      [&](const AnalyticsSheetFlag& flag) -> Update {
        state.sheet_flag = flag.flag;
        return {};
      },
      [&](const AnalyticsHistory& h) -> Update {
        Update u;
        if (!context.open) return u;
        const std::string_view focus = history::apply(state.history, h.input, source_snapshot(state));
        u.task = operation<FocusById>(ui::named_id(focus));
        return u;
      },
      [&](const ChartsRendered& r) -> Update {
        Update u;
        take(state, r.rendered, context.layout);
        u.task = tick(state, context);
        return u;
      },
      [&](const AcquisitionShown& shown) -> Update {
        Update u;
        if (!shown.shown) return u;
        state.sheet_flag = false;
        state.requested_at.reset();
        u.task = tick(state, context);
        return u;
      });
}

}  // namespace rudivedava::gui::features::analytics_sheet
