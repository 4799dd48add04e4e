/*
 * Brings the task sheet's State up to date from what the task worker and the review job have sent.
 * apply_event is the entry: it takes waiting approvals, drains the worker's events and hands them
 * to apply_task_event, passes a finished review to apply_result, then moves on the elapsed time,
 * the approval's expiry and a pending hand-back. The order matters: the handlers stamp rows with
 * now_ms and rebase the task clock on instant_now_, both set by apply_event beforehand, and an
 * event may close the worker.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "assistant/run/effects.hpp"
#include "gui/features/assistant/tasks/state.hpp"
#include "tools/check/check.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::tasks {

namespace ev = tasks_worker::event;
namespace res = tasks_worker::result;

namespace {

// Joins the lambdas into one overload set, so std::visit picks the handler by the alternative's
// type; an alternative without a matching handler doesn't compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

constexpr const char* kWorkerLost = "The assistant worker disconnected. Review the action log before trying again.";
constexpr const char* kReviewLost = "The task review worker disconnected.";
constexpr std::size_t kMaxNoteChars = 512;

// Tests before adding, because an unsigned sum would wrap to a small number: with b = 5, an a
// above the maximum less 5 gives the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::optional<double> finite_number(const json::Value& object, const char* outer, const char* key) {
  if (!object.is_object() || !object.contains(outer)) return std::nullopt;
  const json::Value& o = object[outer];
  if (!o.is_object() || !o.contains(key) || !o[key].is_number()) return std::nullopt;
  const double v = o[key].get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The (camera, feature) pairs a restore's calls set back.
std::set<std::pair<std::string, std::string>> restored_by(const std::vector<tools::ToolCall>& calls) {
  std::set<std::pair<std::string, std::string>> out;
  for (const auto& call : calls) {
    const json::Value& args = call.args;
    // Other tools and calls of another shape are passed over, so the set may come back empty, at
    // which settle stops early.
    if (call.tool != "set_camera_features" || !args.is_object() || !args.contains("camera") ||
        !args["camera"].is_string() || !args.contains("values") || !args["values"].is_array())
      continue;
    const auto camera = args["camera"].get<std::string>();
    for (const auto& v : args["values"])
      if (v.is_object() && v.contains("feature") && v["feature"].is_string())
        out.emplace(camera, v["feature"].get<std::string>());
  }
  return out;
}

// An applied restore or clean-up settles what it was reviewed for: the
// item it cleared needs no review any more, the settings it put back no
// longer count as the task's changes (nor offer a restore), and each
// camera's "settings" item is counted again from what is left.
void settle(run::FinalReport& summary, std::vector<ChangeEntry>& changes, const tasks_worker::Review& done) {
  auto& items = summary.leftovers;
  // A "settings" item is not erased outright, as a restore may have covered just part of its
  // camera's changes; the loop at the end recounts it.
  if (done.leftover && done.leftover->kind != "settings")
    if (auto it = std::find(items.begin(), items.end(), *done.leftover); it != items.end()) items.erase(it);
  const auto restored = restored_by(done.calls);
  if (restored.empty()) return;
  // The report and the sheet keep separate lists. In the report the change is levelled, 5000 to
  // 8000 becoming 5000 to 5000; in the sheet the row keeps its values and just loses its restore.
  for (auto& change : summary.effects.changes)
    if (restored.contains({change.camera, change.feature})) change.after = change.before;
  for (auto& entry : changes)
    if (restored.contains({entry.camera, entry.feature})) entry.restorable = false;
  // erase returns the next position, so the iterator is stepped forward only in the branches that
  // keep the item.
  for (auto it = items.begin(); it != items.end();) {
    if (it->kind != "settings") {
      ++it;
    } else if (auto left = run::settings_leftover(summary.effects.changes, it->camera)) {
      it->summary = std::move(left->summary);
      ++it;
    } else {
      it = items.erase(it);
    }
  }
}

// The first `max` characters of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t max) {
  std::size_t chars = 0, i = 0;
  while (i < text.size() && chars < max) {
    // Takes a lead byte and then its continuation bytes (10xxxxxx), so a character isn't cut in
    // half: "µs" with max 1 gives the two bytes of "µ".
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(text.substr(0, i));
}

// Joins the figures that are present; the exposure ones are fractions shown as percentages, so a
// mean of 0.31 reads "Brightness 31.0%". With no figures at all the first note stands in, redacted
// before it is shortened so that the cut can't split what redaction looks for.
std::string measurement_text(const json::Value& result) {
  std::vector<std::string> parts;
  const struct {
    const char* label;
    const char* key;
  } exposure[] = {{"Brightness", "mean"}, {"Highlights", "highlights"}, {"Shadows", "shadows"}};
  for (const auto& e : exposure)
    if (auto v = finite_number(result, "exposure", e.key)) parts.push_back(fmt::format("{} {:.1f}%", e.label, *v * 100));
  if (auto v = finite_number(result, "focus", "laplacian")) parts.push_back(fmt::format("Focus {:.2f}", *v));
  if (parts.empty() && result.is_object() && result.contains("notes") && result["notes"].is_array() &&
      !result["notes"].empty() && result["notes"][0].is_string())
    parts.push_back(first_chars(tools::redact::for_output_text(result["notes"][0].get<std::string>()), kMaxNoteChars));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " \u00B7 ") + p;
  return out;
}

}  // namespace

// Keeps one row per camera and feature. The first before value and time stay: 5000 to 8000
// followed by 8000 to 10000 reads 5000 to 10000. Change events update a known row; the final
// summary passes false and just adds the rows that are missing.
void State::merge_change(const run::SettingChange& change, bool update_existing) {
  for (auto& entry : changes) {
    if (entry.camera == change.camera && entry.feature == change.feature) {
      if (update_existing) {
        entry.after = change.after;
        entry.restorable = !change.selector_dependent;
      }
      return;
    }
  }
  changes.push_back({change.camera, change.feature, change.before, change.after, now_ms, !change.selector_dependent});
}

void State::apply_task_event(tasks_worker::Event event) {
  std::visit(
      Overload{
          [&](ev::Status& s) {
            status = std::move(s.status);
            // Needs your help waits for the person with the clock running.
            const auto p = status.phase;
            // An ended phase drops the clock's instant, which halts the counting in apply_event.
            // Other phases rebase the clock on the worker's own elapsed_ms, so the gap is measured
            // from this report on.
            if (p == run::RunPhase::finished || p == run::RunPhase::stopped || p == run::RunPhase::limit_reached ||
                p == run::RunPhase::failed) {
              clock.instant.reset();
            } else {
              clock = {instant_now_, status.elapsed_ms, now_ms};
            }
            // stopping leaves busy as it was; the phases under default, among them paused and
            // awaiting_approval, clear it.
            switch (status.phase) {
              case run::RunPhase::starting:
              case run::RunPhase::working: busy = true; break;
              case run::RunPhase::stopping: break;
              default: busy = false;
            }
          },
          [&](ev::Changes& c) {
            for (const auto& change : c.changes) merge_change(change, true);
          },
          // The model's words are shown as its own, apart from the
          // program's records.
          [&](ev::Text& t) {
            busy = false;
            question = tools::redact::for_output_text(t.text);
            push_activity(t.text, kSaid);
          },
          [&](ev::Note& n) {
            busy = true;
            push_activity(n.text, kPlain);
          },
          [&](ev::Action& a) {
            busy = false;
            question.clear();
            if (a.tool == "close_dataset") dataset.reset();
            if (a.tool == "open_dataset" && a.result.is_object() && a.result.contains("results") &&
                a.result["results"].is_array()) {
              const auto& results = a.result["results"];
              // Searched from the back, so the last result with a text slot_id wins; if none has
              // one, the dataset stays as it was.
              for (auto it = results.rbegin(); it != results.rend(); ++it) {
                if (it->is_object() && it->contains("slot_id") && (*it)["slot_id"].is_string()) {
                  dataset = (*it)["slot_id"].get<std::string>();
                  break;
                }
              }
            }
            const bool summarised =
                a.result.is_object() && a.result.contains("summary") && a.result["summary"].is_string();
            push_activity(summarised ? a.result["summary"].get<std::string>() : a.tool, kPlain);
            if (a.tool == "inspect_frame") {
              measurements = measurement_text(a.result);
              // Cleared first, so measurements from a call that names no camera aren't credited to
              // the previous one.
              latest_view_camera.reset();
              if (a.arguments.is_object() && a.arguments.contains("camera") && a.arguments["camera"].is_string())
                latest_view_camera = a.arguments["camera"].get<std::string>();
            }
          },
          [&](ev::Image& i) {
            latest_view_camera = i.camera;
            latest_view_at = now_ms;
            latest_image = std::move(i);
          },
          [&](ev::Notice& n) { push_activity(n.text, kWarning); },
          // Refused and denied calls are listed as they happen; a failed
          // one as a failure.
          [&](ev::Step& st) {
            question.clear();
            push_activity(step_line(st.step), st.step.outcome == "failed" ? kDanger : kWarning);
          },
          [&](ev::Summary& s) {
            status.phase = run::outcome_phase(s.report.outcome);
            status.message = s.report.summary;
            status.totals = s.report.totals;
            for (const auto& change : s.report.effects.changes) merge_change(change, false);
            clock.instant.reset();
            summary = std::move(s.report);
            clear_approval();
            busy = false;
          },
          [&](ev::Finished& f) {
            busy = false;
            clear_approval();
            if (f.error) {
              // An error once stop has been requested, with no summary yet, counts as a stop and
              // not a failure. Otherwise the error is shown, and the phase becomes failed unless a
              // summary has already set it.
              if (!summary && worker && worker->control.shared().stop.load()) {
                status.phase = run::RunPhase::stopped;
                status.message = run::kStopped;
                error.reset();
                provider_message.reset();
              } else {
                error = std::move(f.error);
                provider_message = std::move(f.provider_message);
                if (!summary) status.phase = run::RunPhase::failed;
              }
            }
            // Comes last because the stop flag above is read through the worker. The empty worker
            // also tells apply_event that the channel's closing is the normal end and not a lost
            // worker.
            worker.reset();
          },
      },
      event);
}

void State::apply_result(tasks_worker::ReviewResult result) {
  auto fail = [&](const std::string& text) { error = tools::redact::for_output_text(text); };
  std::visit(
      Overload{
          [&](res::Plan& p) {
            review = std::move(p.made_for);
            const tools::context::Context& ctx = *p.context;
            // One plan state runs through the checks in call order, numbered from 1. The calls are
            // moved into the review once the checks have read them.
            tools::exec::PlanState plan_state(ctx, tools::exec::Audience::person);
            RestoreReview shown;
            for (std::size_t i = 0; i < p.plan.calls.size(); ++i)
              shown.checks.push_back(tools::check::check(ctx, plan_state, i + 1, p.plan.calls[i]));
            shown.calls = std::move(p.plan.calls);
            shown.skipped = std::move(p.plan.skipped);
            context = ctx;
            restore_review = std::move(shown);
          },
          [&](res::PlanFailed& f) { fail(f.error); },
          [&](res::LatestRun& l) {
            if (!l.run) return fail(l.run.error());
            if (!*l.run) return;
            const auto& summary_of = **l.run;
            // insert reports whether the id is new, so a run is announced once. Its time is
            // last_ms, else started_ms, else 0.
            if (announced_runs.insert(summary_of.run_id).second)
              unfinished = Unfinished{summary_of.run_id, summary_of.last_ms.value_or(summary_of.started_ms.value_or(0))};
          },
          [&](res::Log& l) {
            if (l.ok) {
              log_text = std::make_shared<const std::string>(std::move(l.text));
            } else {
              fail(l.text);
            }
          },
          [&](res::Exported& e) {
            if (!e.path) return fail(e.path.error());
            if (*e.path) notice = SheetNotice{"Assistant action log exported.", std::nullopt, notice::Level::info};
          },
          [&](res::Applied& a) {
            if (!a.completed) return fail(a.completed.error());
            notice = SheetNotice{"Reviewed settings restored.", std::nullopt, notice::Level::info};
            push_activity("Reviewed settings restored.", 0);
            if (summary) settle(*summary, changes, a.made_for);
          },
      },
      result);
}

void State::apply_event(Instant now) {
  if (scene) return;
  instant_now_ = now;
  // The wall clock is read once, and only for what this pass stamps or
  // times: the worker's events and approvals, a review's answer, a task's
  // clock, a waiting approval's countdown when it next changes. A resting
  // sheet reads it when the person acts (update): a read costs the quiet
  // tick a lock and two clock reads.
  bool wall_read = false;
  const auto read_wall = [&] {
    if (wall_read) return;
    wall_read = true;
    now_ms = wall_now();
    wall_read_ms_ = now_ms;
    wall_read_at_ = now;
  };

  if (worker) {
    // Takes what is queued without waiting; if several requests are queued, the last one stands.
    // The note and secret left from the previous request are cleared, and resetting approval_look_
    // forces a wall read for the new countdown below.
    while (auto request = worker->approvals.receive(std::chrono::milliseconds(0))) {
      approval = std::move(*request);
      approval_note.clear();
      wipe_secret();
      busy = false;
      approval_look_.reset();
    }
  }

  bool disconnected = false;
  // Events are collected first and applied after the loop: a Finished event resets worker, whose
  // channel the loop reads, and the wall clock needs reading just when something arrived.
  std::vector<tasks_worker::Event> batch;
  if (worker) {
    auto& e = polled_;
    for (;;) {
      const auto poll = worker->events.try_receive(e);
      if (poll == tasks_worker::Bounded<tasks_worker::Event>::Poll::value) {
        batch.push_back(std::move(*e));
        continue;
      }
      disconnected = poll == tasks_worker::Bounded<tasks_worker::Event>::Poll::disconnected;
      break;
    }
  }
  if (!batch.empty()) read_wall();
  for (auto& e : batch) apply_task_event(std::move(e));

  // worker is tested again because a Finished event in this batch may have reset it, in which case
  // the closed channel is no error.
  if (disconnected && worker) {
    worker.reset();
    busy = false;
    clear_approval();
    error = kWorkerLost;
    status.phase = run::RunPhase::failed;
  }

  if (job) {
    std::optional<tasks_worker::ReviewResult> r;
    const auto poll = job->try_receive(r);
    if (poll == jobs::Channel<tasks_worker::ReviewResult>::Poll::disconnected) {
      job.reset();
      error = kReviewLost;
    } else if (poll == jobs::Channel<tasks_worker::ReviewResult>::Poll::value) {
      job.reset();
      read_wall();
      apply_result(std::move(*r));
    }
  }

  // The plain fields first: whether the task runs is two atomic loads.
  if (clock.instant && task_on_view()) {
    read_wall();
    // A wall clock set back counts as no gap instead of wrapping. The larger of the wall and
    // steady gaps is used: from an elapsed 60,000 ms, a steady gap of 5,000 and a wall gap of 0
    // give 65,000, capped at max_wall_ms.
    const std::uint64_t wall_gap = now_ms > clock.wall_ms ? now_ms - clock.wall_ms : 0;
    std::uint64_t gap = wall_gap;
    if (now >= *clock.instant) {
      const auto mono = std::chrono::duration_cast<std::chrono::milliseconds>(now - *clock.instant).count();
      gap = std::max<std::uint64_t>(wall_gap, static_cast<std::uint64_t>(mono));
    }
    status.elapsed_ms = std::min(saturating_add(clock.elapsed_ms, gap), limits.max_wall_ms);
  }

  if (approval) {
    // Between the countdown's changes the tick's own instant moves it on
    // from the last read. A read at every change keeps it with the wall
    // clock, which never runs back: a clock set back keeps the expiry, one
    // set forward brings it on by the next change at the latest.
    if (!approval_look_ || now >= *approval_look_) read_wall();
    if (wall_read) {
      // The card counts whole seconds and says "expired" at zero.
      const std::uint64_t left = approval->expires_at_ms > now_ms ? approval->expires_at_ms - now_ms : 0;
      // Looks again 1 ms past the next whole second: 59,400 ms left gives a wait of 401 ms,
      // landing on 58,999. Under one second it waits for zero itself, and at zero no further look
      // is planned.
      approval_look_ =
          left == 0 ? Instant::max() : now + std::chrono::milliseconds(left < 1000 ? left : left % 1000 + 1);
    } else if (now > wall_read_at_) {
      const auto moved = std::chrono::duration_cast<std::chrono::milliseconds>(now - wall_read_at_).count();
      now_ms = std::max(now_ms, saturating_add(wall_read_ms_, static_cast<std::uint64_t>(moved)));
    }
    // An expired request gives up its secret even while the request itself is still held.
    if (approval->expires_at_ms <= now_ms) wipe_secret();
  }

  // Handed over once the sheet is idle, then reset so that it isn't handed over again on the next
  // tick.
  if (take_over && idle()) {
    taken_over = std::move(take_over);
    take_over.reset();
  }
}

}  // namespace rudivedava::gui::features::assistant::tasks
