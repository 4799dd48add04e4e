/*
 * Drives the analytics sheet: update takes a message, changes State at once, and answers with
 * events for the window and at most one task, whose reply comes back as another message. Chart
 * jobs start in refresh and end in ChartDrawn; a collection start ends in CollectionStarted. The
 * flags chart_running and starting allow one job of each kind at a time. Jobs work on copies or
 * shared pointers and leave State alone, so their results take effect only when the reply message
 * is handled.
 */
#include "gui/features/measurements/measurements.hpp"

#include <fmt/format.h>

#include <exception>

#include "error/error.hpp"
#include "gui/features/measurements/config.hpp"
#include "gui/jobs/oneshot.hpp"
#include "gui/jobs/worker_result.hpp"
#include "match/match.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::measurements {

namespace {

// Runs `work` on one of the window's threads; the task hears what it
// returns, or `gone` when it ends without answering. A refused start throws.
template <class Work>
BasicTask<Msg> on_thread(runtime::Threads* threads, std::string name, Work work, Msg gone) {
  // Thrown on the calling thread; refresh and start_collection both catch it and show it as the
  // panel's error.
  if (!threads) throw Error("no worker threads in this window");
  auto [tx, rx] = jobs::OneShot<Msg>::make();
  auto sender = std::make_shared<jobs::OneShot<Msg>::Sender>(std::move(tx));
  threads->start(std::move(name), [sender, work = std::move(work)](std::stop_token) mutable { sender->send(work()); });
  return worker_result<Msg>(std::move(rx), std::move(gone));
}

void chart_drawn(Panel& panel, ChartReply reply, const ChartLook& look) {
  // Cleared on failure as well, because may_refresh starts no further chart job while it is set.
  panel.chart_running = false;
  if (auto* failure = std::get_if<std::string>(&reply)) {
    // The samples and picture from the last good drawing stay in place beside the error.
    panel.chart_error = std::move(*failure);
    return;
  }
  auto& drawing = std::get<ChartDrawing>(reply);
  // Taken even when the look is out of date, so that the redraw has the newest samples and needs
  // no second read of the store.
  panel.samples = std::move(drawing.samples);
  // A picture for a look the window no longer has is drawn again from
  // its samples by the refresh that follows.
  if (drawing.look == look) {
    panel.chart = SvgImage{std::make_shared<const std::string>(std::move(drawing.svg))};
    panel.chart_picture = std::move(drawing.picture);
    panel.chart_look = drawing.look;
  }
  panel.chart_error.reset();
}

// Run first by every edit of the configuration: a running collection stops
// and is marked paused; the last start's error goes.
void pause(Collection& c) {
  // The worker may not be running yet, in which case the stop below does nothing; this flag lets
  // collection_started stop it once the start has answered.
  if (c.starting) c.edited_while_starting = true;
  if (c.analytics && c.analytics->status().running) {
    c.analytics->stop();
    c.paused = true;
  }
  c.error.reset();
}

// The configuration edits: false when one changes nothing (an index out of
// range, a seventeenth measurement).
bool edit(Collection& c, const ProviderSelected& s) {
  pause(c);
  // Even the provider already chosen puts its default model back.
  c.preferences.model = {s.provider, std::string(ai::default_model(s.provider))};
  return true;
}

bool edit(Collection& c, const ModelChanged& m) {
  pause(c);
  c.preferences.model.model = m.text;
  return true;
}

bool edit(Collection& c, const IntervalChanged& i) {
  pause(c);
  c.interval_text = i.text;
  // The typed text and the stored seconds can differ: with 30 stored, typing "4" shows 4 and keeps
  // 30, and going on to "45" stores 45. A start reads the text, not the stored number.
  if (const auto seconds = parse_interval(i.text)) c.preferences.interval_seconds = *seconds;
  return true;
}

bool edit(Collection& c, const MeasurementEdited& e) {
  auto& p = c.preferences;
  pause(c);
  if (e.index >= p.measurements.size()) return false;
  auto& d = p.measurements[e.index];
  (e.field == MeasurementField::Label ? d.label : e.field == MeasurementField::Prompt ? d.prompt : d.unit) = e.text;
  return true;
}

bool edit(Collection& c, const AddMeasurement&) {
  auto& p = c.preferences;
  // Checked before pausing, so a refused addition leaves a running collection alone.
  if (!can_add(p.measurements.size())) return false;
  pause(c);
  p.measurements.push_back({new_measurement_id(), "", "", ""});
  return true;
}

bool edit(Collection& c, const RemoveMeasurement& r) {
  auto& p = c.preferences;
  // As with an addition, an index out of range returns before the run is touched.
  if (r.index >= p.measurements.size()) return false;
  pause(c);
  p.measurements.erase(p.measurements.begin() + static_cast<std::ptrdiff_t>(r.index));
  return true;
}

// The start's checks on the interface thread, then the worker's own start
// on the window's threads (it reads the session), answered as
// CollectionStarted.
std::optional<BasicTask<Msg>> start_collection(Collection& c, const Context& context) {
  // A second press while a start is under way is ignored, so one CollectionStarted answers one
  // start.
  if (c.starting) return std::nullopt;
  const auto& p = c.preferences;
  if (auto problem = start_problem(context.camera.has_value(), c.interval_text, p.model.model, p.measurements)) {
    c.error = std::move(*problem);
    return std::nullopt;
  }
  // Both dereferences rely on start_problem having returned none, which proves a camera and an
  // interval that parses. The config is a copy, so later edits change the panel and not what the
  // worker was given.
  video_analytics::VideoAnalyticsConfig config{*context.camera, p.model, p.measurements,
                                               *parse_interval(c.interval_text)};
  try {
    // The worker object is made once and reused by later starts; a failure in making it is caught
    // below like a refused thread.
    if (!c.analytics) {
      if (!context.threads) throw Error("no worker threads in this window");
      c.analytics = std::make_shared<video_analytics::VideoAnalytics>(context.session, *context.threads,
                                                                      context.analyzer);
    }
    auto task = on_thread(
        context.threads, "rudivedava-analytics-start",
        [analytics = c.analytics, config = std::move(config)]() mutable -> Msg {
          // The camera is copied into the answer before the config is moved away.
          CollectionStarted answer{config.camera, std::nullopt};
          try {
            analytics->start(std::move(config));
          } catch (const std::exception& e) {
            answer.failure = error_text(e);
          }
          return answer;
        },
        CollectionStarted{*context.camera, std::string("Could not start video analytics: the worker stopped")});
    // Set only once the thread has taken the job: if on_thread throws, no answer will come, and a
    // flag set earlier would block later starts.
    c.starting = true;
    c.edited_while_starting = false;
    return task;
  } catch (const std::exception& e) {
    c.error = fmt::format("Could not start video analytics: {}", error_text(e));
    return std::nullopt;
  }
}

void collection_started(Collection& c, const CollectionStarted& a) {
  // The start is over whatever its outcome. A failure is reported ahead of an edit made meanwhile,
  // and collecting_camera changes only when the run goes on.
  c.starting = false;
  if (a.failure) {
    c.error = *a.failure;
  } else if (c.edited_while_starting) {
    // Edited before the worker ran: it would sample a configuration no
    // longer on screen.
    if (c.analytics) c.analytics->stop();
    c.paused = true;
  } else {
    c.collecting_camera = a.camera;
    c.paused = false;
    c.error.reset();
  }
  c.edited_while_starting = false;
  // Read here so that the view shows the outcome without waiting for the next poll.
  if (c.analytics) c.status = c.analytics->status();
}

}  // namespace

Collection& collection(State& state, const Context& context) {
  // The record is read on first use only; from then on the panel's copy leads, and a later change
  // to the window's record does not overwrite it.
  if (!state.collection.loaded) state.collection = collection_from(context.prefs);
  return state.collection;
}

bool poll_collection(State& state) {
  auto& c = state.collection;
  if (!c.analytics) return false;
  const auto now = c.analytics->status();
  // Compared with the status kept from the last read, so the caller learns of a change once.
  const bool changed = now.running != c.status.running || now.measuring != c.status.measuring ||
                       now.recorded != c.status.recorded || now.last_error != c.status.last_error;
  c.status = now;
  return changed;
}

std::optional<BasicTask<Msg>> refresh(State& state, const Context& context) {
  Panel& panel = state.panel;
  // Passes only with the panel showing, no chart job running, and either the store due or the look
  // changed with samples to draw.
  if (!refresh_due(state, context.look, context.now)) return std::nullopt;
  std::optional<std::vector<MeasurementSample>> given;
  if (reload_due(panel, context.now)) {
    // Stamped when the read is asked for, not when it succeeds, so a failing store is tried again
    // after 5 s and not on every tick. An empty `given` makes draw_chart read the store; a look
    // that changes 2 s after a read is drawn from the samples.
    panel.chart_loaded_at = context.now;
  } else {
    given = panel.samples;  // the job's own copy: the panel's list stays here
  }
  // Recorded before the job starts, so one look is not asked for again and again when its drawing
  // fails.
  panel.requested_look = context.look;
  try {
    auto task = on_thread(
        context.threads, "rudivedava-measurements-view",
        [given = std::move(given), session = context.session, look = context.look,
         rasterise = context.rasterise]() mutable -> Msg {
          return ChartDrawn{draw_chart(std::move(given), session.get(), look, rasterise)};
        },
        ChartDrawn{std::string("The measurement history worker stopped.")});
    panel.chart_running = true;
    return task;
  } catch (const std::exception& e) {
    panel.chart_error = fmt::format("Could not load measurement history: {}", e.what());
    return std::nullopt;
  }
}

Update update(State& state, const Msg& message, const Context& context) {
  const auto then = [](std::optional<BasicTask<Msg>> next) {
    Update u;
    if (next) u.task = std::move(*next);
    return u;
  };
  return match::match(
      message,
      [&](const AnalyticsView& v) -> Update {
        // View 0 is the charts and 1 the measurements; a higher number, a closed sheet or the page
        // already shown changes nothing.
        if (v.view > 1) return {};
        const auto page = v.view == 1 ? analytics::Page::measurements : analytics::Page::charts;
        if (!state.sheet.open || state.sheet.page == page) return {};
        state.sheet.page = page;
        // The view shown now loads at once.
        if (page == analytics::Page::measurements) state.panel.chart_loaded_at.reset();
        Update u = then(refresh(state, context));
        u.events.push_back(PageShown{page});
        return u;
      },
      [&](const ShowSheet& show) -> Update {
        state.sheet.open = show.open;
        return {};
      },
      [&](const ChartDrawn& d) -> Update {
        chart_drawn(state.panel, d.reply, context.look);
        // Picks up what fell due during the job, such as a window resized while its chart was
        // being drawn.
        return then(refresh(state, context));
      },
      [&](const match::OneOf<ProviderSelected, ModelChanged, IntervalChanged, MeasurementEdited, AddMeasurement,
                             RemoveMeasurement> auto& e) -> Update {
        Update u;
        // The event carries the whole configuration, and an edit that returns false sends none.
        if (edit(collection(state, context), e)) u.events.push_back(PreferencesChanged{state.collection.preferences});
        return u;
      },
      [&](const StartCollection&) -> Update { return then(start_collection(collection(state, context), context)); },
      [&](const StopCollection&) -> Update {
        auto& c = collection(state, context);
        if (c.analytics) c.analytics->stop();
        // A stop asked for by the user is not a pause, so the mark left by an edit goes too.
        c.paused = false;
        c.error.reset();
        // Only the fresh status matters here; whether it changed is not used.
        poll_collection(state);
        return {};
      },
      [&](const CollectionStarted& a) -> Update {
        collection_started(collection(state, context), a);
        return {};
      },
      [&](const ManageKeys&) -> Update {
        Update u;
        u.events.push_back(KeysInSettings{collection(state, context).preferences.model.provider});
        // Closes the sheet only; a running collection goes on.
        state.sheet.open = false;
        return u;
      });
}

}  // namespace rudivedava::gui::features::measurements
