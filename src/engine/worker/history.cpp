/*
 * Runs operations that change the camera so that they can be undone, and replays or compares such
 * changes. run_recorded reads the values at risk into a checkpoint, runs the operation, reads the
 * values again and puts the difference in the journal; a failure on the way puts the first
 * checkpoint back. Starting and stopping the stream take a shorter path that records the streaming
 * state alone. The engine's camera and automatic controller are used directly, while the journal
 * and the published snapshot are reached through the shared handle under their own locks. The
 * checkpoint has to come before the first write, or there is nothing to roll back to.
 */
#include "engine/worker/history.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "auto/features.hpp"
#include "camera/failures.hpp"
#include "engine/history/banks.hpp"
#include "engine/history/journal.hpp"
#include "engine/history/replay.hpp"
#include "engine/history/restore.hpp"
#include "engine/history/setup/diff.hpp"
#include "engine/history/setup/passes.hpp"
#include "engine/history/setup/plan.hpp"
#include "engine/history/setup/read.hpp"
#include "fmt/format.h"
#include "genicam/value.hpp"
#include "json/codecs.hpp"
#include "session_protocol/replies.hpp"
#include "setup/setup.hpp"

namespace rudivedava::engine {

namespace {

namespace h = history;
using session::Op;
using session::op_of;
using history::manages;
using history::same_control;

// Read whenever automatic control may move them.
constexpr std::array<std::string_view, 10> kCompanions = {
    "ExposureTime", "ExposureTimeAbs", "Gain",          "GainAbs",      "ExposureAuto",
    "GainAuto",     "BalanceWhiteAuto", "BalanceRatio", "BalanceRatioSelector", "GainSelector"};

// Features whose value is kept separately per selector position. When automatic control may be
// involved, first_checkpoint asks for their banks to be expanded and insists on reading them.
bool bank_expanded(std::string_view feature) {
  return feature == "Gain" || feature == "GainAbs" || feature == "BalanceRatio";
}

// The predicate handed to banks_for_undo for set_many: it asks for no expansion, whatever the
// feature.
bool never_banked(std::string_view) { return false; }

// One operation's register reads are made once between its writes: the
// bank walks read the same selectors for every value.
genicam::CachedReads cached_reads(camera::Camera& camera) { return camera.nodes().cache_reads(camera.backend()); }

// What a checkpoint covers: universe lists the features to try, touched those whose read must
// succeed, and companions says whether gain and balance banks are expanded as well.
struct Scope {
  std::vector<std::string> universe;  // byte order, no duplicates
  std::set<std::string, std::less<>> touched;
  bool companions = false;
};

// Lists the features worth saving: those with a current value that can be written back. The
// published snapshot is the first source; the camera is asked when the snapshot yields no name,
// and a failure there leaves the list empty.
std::vector<std::string> universe(Engine& e, camera::Camera& camera) {
  std::vector<std::string> names;
  {
    std::shared_lock lock(e.handle->snapshot_lock);
    for (const auto& f : *e.handle->snapshot.features) {
      if (f.value && !f.value->is_null()) names.push_back(f.name);
    }
  }
  if (names.empty()) {
    try {
      for (const auto& f : camera.features()) {
        if (f.value && !f.value->is_null()) names.push_back(f.name);
      }
    } catch (const Error&) {
    }
  }
  // Registers and commands hold no value of their own to put back.
  std::set<std::string_view> not_values;
  // not_values holds views of the names in facts, so facts must outlive the erase_if below.
  const auto facts = camera.nodes().facts();
  for (const auto& f : facts) {
    if (!f.kind.is_value()) not_values.insert(f.name);
  }
  // TLParamsLocked is left out because it follows the stream, and putting it back as a plain value
  // would work against that.
  std::erase_if(names, [&](const std::string& n) {
    return n == "TLParamsLocked" || not_values.contains(n) || !camera.nodes().statically_writable(camera.backend(), n);
  });
  // unique drops adjacent duplicates, so the sort has to come first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Scope scope_of(Engine& e, camera::Camera& camera, const session::SessionCommand& op,
               const h::setup::Plan* plan) {
  Scope s;
  s.universe = universe(e, camera);
  if (op.is<session::Set>()) s.touched.insert(op.as<session::Set>().feature);
  if (op.is<session::SetMany>()) {
    for (const auto& pair : op.as<session::SetMany>().values) s.touched.insert(pair.feature);
  }
  // Rows tied to a selector position are not added here; restore_setup reads the ones still
  // missing from the checkpoint itself.
  if (plan) {
    for (const auto& r : plan->rows) {
      if (r.verdict == h::setup::change && r.at.empty()) s.touched.insert(r.feature);
    }
  }
  // A single set in manual mode changes one feature, so a set of ExposureTime makes that read
  // mandatory and the others optional. Other operations, or a running controller, can move
  // exposure, gain and balance too.
  s.companions = !op.is<session::Set>() || e.controller.has_value();
  if (s.companions) {
    if (e.controller) s.touched.insert(e.controller->managed.begin(), e.controller->managed.end());
    for (std::string_view name : kCompanions) {
      if (!camera.nodes().contains(name)) continue;
      try {
        // A trial read: a companion that cannot be read now is not made mandatory, since that
        // would fail the whole checkpoint. Features managed by the controller, added above, get no
        // such trial.
        camera.nodes().value(camera.backend(), name);
        s.touched.emplace(name);
      } catch (const Error&) {
      }
    }
  }
  return s;
}

// Reads the universe into a checkpoint. A failed read of a mandatory feature is thrown to the
// caller, while an optional one is skipped, keeping those of its banks that were read before the
// failure.
h::Checkpoint first_checkpoint(Engine& e, camera::Camera& camera, const Scope& scope) {
  h::Checkpoint cp;
  for (const auto& feature : scope.universe) {
    // With companions on, Gain is mandatory through this even if it is not in touched.
    const bool expanded = scope.companions && bank_expanded(feature);
    const bool required = expanded || scope.touched.contains(feature);
    try {
      auto banks = h::banks_for_undo(camera, feature, [&](std::string_view) { return expanded; });
      for (auto& address : banks) {
        json::Value v;
        try {
          v = h::read_in_bank(camera, address);
        } catch (const Error& err) {
          throw err.context(fmt::format("read {} for undo", feature));
        }
        cp.values.emplace(std::move(address), std::move(v));
      }
    } catch (const Error&) {
      if (required) throw;
    }
  }
  cp.auto_control = e.controller;
  return cp;
}

std::vector<h::Address> addresses_of(const h::Checkpoint& cp) {
  std::vector<h::Address> out;
  out.reserve(cp.values.size());
  for (const auto& [a, v] : cp.values) out.push_back(a);
  return out;
}

// Puts the first checkpoint back after a failure; the put-back's error, if any.
std::optional<Error> roll_back(Engine& e, const h::Checkpoint& before) {
  std::optional<Error> failure;
  try {
    // hold is true when the controller now differs from the one in the checkpoint, for example
    // when the failed operation had just switched automatic mode on.
    const bool hold = !same_control(e.controller, before.auto_control);
    h::restore_values(require_camera(e), e.controller, before, addresses_of(before), hold);
  } catch (const Error& err) {
    // Returned rather than thrown, so that the state is still published and the caller can report
    // it beside the original failure.
    failure = err;
  }
  publish_state(e, history::Features::reread);
  return failure;
}

// Compares the two checkpoints over the union of their addresses. An address found on one side
// alone counts as changed.
std::vector<h::Address> changed(const h::Checkpoint& before, const h::Checkpoint& after, bool auto_changed) {
  std::vector<h::Address> out;
  auto differs = [&](const h::Address& a) {
    auto b = before.values.find(a), c = after.values.find(a);
    if (b == before.values.end() || c == after.values.end()) return true;
    return !h::exactly_equal(b->second, c->second);
  };
  std::set<h::Address> all;
  for (const auto& [a, v] : before.values) all.insert(a);
  for (const auto& [a, v] : after.values) all.insert(a);
  for (const auto& a : all) {
    // When automatic control changed, the features it manages are listed even with equal values.
    // If Gain is 5 before and after, but auto mode was switched on and manages it, Gain is still
    // part of the change.
    const bool controlled = auto_changed && (manages(before.auto_control, a.feature) ||
                                             manages(after.auto_control, a.feature));
    if (controlled || differs(a)) out.push_back(a);
  }
  return out;
}

struct Label {
  std::string label, kind;
  std::optional<std::string> feature;
};

// Whether automatic mode was on before the operation: the auto operation
// names an entry or a balance change by it.
enum class ModeBefore { manual, automatic };

// Gives a journal entry its text and kind. For several values repeated names count once: Gain,
// Gain, Width gives "Set Gain, Width", while four different names give "Set 4 features".
Label label_of(const session::SessionCommand& op, ModeBefore mode) {
  switch (op.op()) {
    case op_of<session::Set>: {
      const auto& f = op.as<session::Set>().feature;
      return {"Set " + f, "set", f};
    }
    case op_of<session::SetMany>: {
      std::vector<std::string> names;
      for (const auto& pair : op.as<session::SetMany>().values) {
        if (std::find(names.begin(), names.end(), pair.feature) == names.end()) names.push_back(pair.feature);
      }
      if (names.size() > 3) return {fmt::format("Set {} features", names.size()), "set_many", std::nullopt};
      return {fmt::format("Set {}", fmt::join(names, ", ")), "set_many", std::nullopt};
    }
    case op_of<session::Start>:
      return {"Start stream", "start", std::nullopt};
    case op_of<session::Stop>:
      return {"Stop stream", "stop", std::nullopt};
    case op_of<session::ApplySetup>:
      return {"Restore setup " + op.as<session::ApplySetup>().setup->name, "apply_setup", std::nullopt};
    case op_of<session::Auto>:
      if (mode == ModeBefore::manual) return {"Enable auto mode", "auto", std::nullopt};
      return {"Change auto balance", "balance", std::nullopt};
    default:
      return {"Switch to manual mode", "manual", std::nullopt};
  }
}

void record(Engine& e, json::Value& out, const std::string& camera_id, const Label& label, h::Effect effect) {
  // The journal lock is confined to this block because publish_state below takes the same mutex,
  // and locking it twice on one thread would hang.
  h::Change entry;
  {
    std::lock_guard lock(e.handle->journal.lock);
    entry = e.handle->journal.journal.push(camera_id, label.label, label.kind, label.feature, std::move(effect));
  }
  out["camera_change"] = json::value_of(h::change_summary(entry));
  // Publishing comes before the reply's history is filled in, since that is read from the snapshot
  // and must already include the new entry.
  publish_state(e, history::Features::kept);
  std::shared_lock lock(e.handle->snapshot_lock);
  out["history"] = replies::status_json(e.handle->snapshot.history);
}

// Records a stream change from the state before and after, with no value checkpoint. Nothing is
// journaled when the state did not move, as when starting a stream that already runs.
json::Value run_stream(Engine& e, const session::CheckedCommand& op, const std::string& camera_id, bool was) {
  json::Value out = execute(e, op);
  if (out.contains("history_unavailable") || !e.camera || e.camera->streaming() == was) return out;
  record(e, out, camera_id, label_of(op.command(), ModeBefore::manual), h::StreamEffect{was, e.camera->streaming()});
  return out;
}


// ---- saved setups ----

std::vector<std::string> running_activities(Engine& e) {
  std::vector<std::string> out;
  if (e.parts.forwarding()) {
    std::shared_lock lock(e.handle->snapshot_lock);
    out.push_back(e.handle->snapshot.recording_path ? "recording" : "forwarding");
  }
  if (e.parts.jobs_active()) out.push_back("scheduled captures");
  return out;
}

// A bare feature name confirms a row without selector positions and nothing else. A banked row
// needs a confirmation with the same positions, so plain "Gain" does not cover Gain in one bank.
bool confirms(const rudivedava::setup::Confirmed& c, const h::setup::PlanRow& row) {
  if (const auto* bare = std::get_if<std::string>(&c.v)) return *bare == row.feature && row.at.empty();
  const auto& at = std::get<rudivedava::setup::ConfirmedAt>(c.v);
  return at.feature == row.feature && at.at == row.at;
}

// The refusals of apply_setup, before anything is read or written.
h::setup::Plan checked_plan(Engine& e, camera::Camera& camera, const session::ApplySetup& op) {
  h::setup::Plan plan = h::setup::plan(camera, e.handle->families, e.controller, *op.setup, op.allow_other_model,
                                               running_activities(e));
  if (plan.stop_first) throw Error(Category::unavailable, *plan.stop_first);
  std::vector<std::string> not_applicable;
  for (const auto& r : plan.rows) {
    if (!h::setup::not_applicable(r.verdict)) continue;
    not_applicable.push_back(
        fmt::format("{} ({})", r.feature, r.reason ? *r.reason : std::string(h::setup::verdict_word(r.verdict))));
  }
  // A strict restore is refused if even one row is not applicable, and the error lists them
  // together so that the user sees the full set at once.
  if (op.strict && !not_applicable.empty()) {
    throw Error(Category::unsupported, fmt::format("Setup {} cannot be applied strictly; nothing changed. Not "
                                                   "applicable: {}",
                                                   plan.name, fmt::join(not_applicable, ", ")));
  }
  // Without a confirmation list this check is skipped. An empty list is different: it confirms
  // nothing, so one disruptive change is enough to refuse.
  if (op.confirmed_disruptive) {
    std::vector<std::string> unconfirmed;
    for (const auto& r : plan.rows) {
      if (r.verdict != h::setup::change || h::setup::change_risk(r.feature) != "disruptive") continue;
      const auto& list = *op.confirmed_disruptive;
      if (std::any_of(list.begin(), list.end(), [&](const auto& c) { return confirms(c, r); })) continue;
      std::string text = r.at.empty() ? r.feature : fmt::format("{} ({})", r.feature, h::setup::banks_text(r.at));
      if (std::find(unconfirmed.begin(), unconfirmed.end(), text) == unconfirmed.end()) unconfirmed.push_back(text);
    }
    if (!unconfirmed.empty()) {
      throw Error::usage(fmt::format(
          "Restoring {} now also changes {}, which was not confirmed; the camera changed after the preview. Nothing "
          "changed; preview it again.",
          plan.name, fmt::join(unconfirmed, ", ")));
    }
  }
  return plan;
}

using Applicable = std::vector<h::setup::SavedValue>;

std::string balance_text(double b) { return fmt::format("{:.2f}", b); }

// Writes the planned values and settles automatic mode. It expects the caller to have stopped the
// stream if the plan asks for that, and it adds to the caller's checkpoint, so a throw after some
// writes can still be rolled back there.
replies::SetupReply restore_setup(Engine& e, const rudivedava::setup::Setup& setup, const h::setup::Plan& plan,
                                  bool strict, h::Checkpoint& before) {
  Applicable applicable;
  for (auto& [a, v] : h::setup::applicable_values(plan.rows)) applicable.push_back({std::move(a), std::move(v)});
  std::set<h::Address> deferred;
  for (const auto& r : plan.rows) {
    if (r.deferred()) deferred.insert(r.address);
  }
  camera::Camera& camera = require_camera(e);
  if (plan.restart_stream) {
    for (const auto& r : plan.rows) {
      if (r.verdict != h::setup::change || !r.locked_now || !r.stream_locked) continue;
      // The plan counted on these features unlocking once the stream stopped. That is checked
      // against the camera now, before the first setup value is written.
      if (h::in_bank(camera, r.address, [&] { return auto_::feature_locked(camera, r.feature); })) {
        throw Error(Category::operation_failed, fmt::format("{} is still locked with the stream stopped", r.feature));
      }
    }
  }
  // Completes the checkpoint with values the first pass did not read. This must precede leaving
  // auto mode and the writes below, or the new values would be saved as the old ones.
  for (const auto& v : applicable) {
    if (before.values.contains(v.address)) continue;
    try {
      before.values.emplace(v.address, h::read_in_bank(camera, v.address));
    } catch (const Error& err) {
      throw err.context(fmt::format("read {} for undo", v.address.feature))
          .context("apply_setup changed nothing: the values it would replace could not be read");
    }
  }
  // A setup without auto settings ends automatic control before the writes. One with them keeps a
  // running controller, marks it for replan and retake, and passes through enter_auto at the end.
  if (e.controller && !setup.auto_) {
    leave_auto(e, auto_::Release::keep_values);
    push_log(e.handle, "info", fmt::format("Switched to manual mode to restore setup {}", setup.name));
  } else if (e.controller) {
    e.controller->replan = true;
    e.controller->retake = true;
  }
  camera::Camera& cam = require_camera(e);
  auto [changed, unavailable] = h::setup::write_in_passes(
      cam, setup.name, applicable, deferred, [] { return std::chrono::steady_clock::now(); },
      [&](std::string message) { push_log(e.handle, "info", std::move(message)); });
  // By now other values have been written, so this throw depends on run_recorded to put them back.
  if (strict && !unavailable.empty()) {
    std::vector<std::string> names;
    for (const auto& a : unavailable) names.push_back(a.feature);
    throw Error(Category::unsupported, fmt::format("Setup {} cannot be applied strictly: {} stayed unavailable after "
                                                   "the other changes",
                                                   setup.name, fmt::join(names, ", ")));
  }
  replies::SetupReply doc = h::setup::diff_rows(plan, cam.info(), unavailable);
  // The reply's auto part is created in both cases and stays empty when the setup has no auto
  // settings.
  doc.auto_.emplace();
  if (!setup.auto_) {
    refresh_camera(e.handle, &cam, history::Features::reread);
  } else {
    *doc.auto_ = enter_auto(e, setup.auto_->balance);
  }
  // Counts planned changes that went through, plus values that matched in the plan but were
  // written during the passes. Five planned changes with one unavailable, and one matching value
  // rewritten, give 5.
  std::uint64_t applied = 0;
  for (const auto& r : plan.rows) {
    if (r.verdict == h::setup::change && !unavailable.contains(r.address)) ++applied;
    if (r.verdict == h::setup::same && changed.contains(r.address)) ++applied;
  }
  std::string action;
  // Three cases are named: auto switched on, auto switched off, and auto kept with a balance moved
  // by more than 0.000001, as in 0.50 to 0.75. Otherwise the text stays empty and auto_changed is
  // false.
  if (!plan.auto_now && plan.setup_auto) {
    action = fmt::format("auto exposure on (balance {})", balance_text(plan.setup_auto_balance));
  } else if (plan.auto_now && !plan.setup_auto) {
    action = "auto exposure off (manual)";
  } else if (plan.auto_now && std::fabs(plan.auto_now_balance - plan.setup_auto_balance) > 0.000001) {
    action = fmt::format("auto balance {} \u2192 {}", balance_text(plan.auto_now_balance),
                         balance_text(plan.setup_auto_balance));
  }
  doc.applied = applied;
  doc.auto_changed = !action.empty();
  doc.restarted_stream = false;
  push_log(e.handle, "info",
           fmt::format("Restored setup {}: {} changed{}", setup.name, applied, action.empty() ? "" : "; " + action));
  return doc;
}

}  // namespace

// Brings the snapshot in line with the engine: camera, automatic mode, then history. Without a
// controller the auto part is cleared, so that a former mode does not linger for readers.
void publish_state(Engine& e, history::Features features) {
  refresh_camera(e.handle, e.camera ? &*e.camera : nullptr, features);
  if (e.controller) {
    publish_auto(e.handle, *e.controller);
  } else {
    std::unique_lock lock(e.handle->snapshot_lock);
    e.handle->snapshot.auto_.reset();
  }
  // The status is built under the journal lock and stored under the snapshot lock, one after the
  // other, so the two are not held together.
  replies::CameraHistoryStatus status;
  {
    std::lock_guard lock(e.handle->journal.lock);
    status = h::status(e.handle->journal.journal.entries);
  }
  std::unique_lock lock(e.handle->snapshot_lock);
  e.handle->snapshot.history = std::move(status);
}

// Checks, checkpoint, execution, second reading and journal entry follow in that order. Refusals
// from the checks and from the setup plan come before the first write.
json::Value run_recorded(Engine& e, const session::CheckedCommand& op) {
  camera::Camera& camera = require_camera(e);
  const auto reads = cached_reads(camera);
  const std::string camera_id = camera.info().id;
  if (op->is<session::Start>() || op->is<session::Stop>()) return run_stream(e, op, camera_id, camera.streaming());
  // The names are checked together up front, so an unknown one late in the list stops the
  // operation before earlier values are written.
  if (op->is<session::SetMany>())
    for (const auto& pair : op->as<session::SetMany>().values) camera::require_feature(camera, pair.feature);
  if (op->is<session::Set>()) {
    const auto& set = op->as<session::Set>();
    camera::require_feature(camera, set.feature);
    if (set.feature == "TLParamsLocked") throw Error("TLParamsLocked follows the stream; start and stop set it");
    camera.validate_set(set.feature, set.value);
  }
  // Taken before execution, which may create or drop the controller: the same auto operation is
  // named "Enable auto mode" from manual and "Change auto balance" otherwise.
  const Label label = label_of(op.command(), e.controller ? ModeBefore::automatic : ModeBefore::manual);
  const bool applying = op->is<session::ApplySetup>();
  std::optional<h::setup::Plan> plan;
  if (applying) plan = checked_plan(e, camera, op->as<session::ApplySetup>());

  std::optional<h::Checkpoint> before;
  try {
    before = first_checkpoint(e, camera, scope_of(e, camera, op.command(), plan ? &*plan : nullptr));
  } catch (const Error& err) {
    // Operations that write several values are refused if their old values cannot be read, since a
    // failure halfway could not be rolled back. The others still run, and the reply says that undo
    // is unavailable.
    if (op->is<session::SetMany>() || applying) {
      throw err.context(fmt::format("{} changed nothing: the values it would replace could not be read",
                                    session::op_word(op->op())));
    }
    json::Value out = execute(e, op);
    out["history_unavailable"] = "Undo is unavailable for this change: " + err.text();
    return out;
  }

  // Remembered so that the failure path knows whether it has a stream to restart.
  bool stopped = false;
  if (plan && plan->restart_stream) {
    require_camera(e).stop();
    stopped = true;
  }
  json::Value out;
  try {
    if (applying) {
      const auto& apply = op->as<session::ApplySetup>();
      out = json::value_of(finish_setup_restore(e, stopped, restore_setup(e, *apply.setup, *plan, apply.strict, *before)));
    } else if (op->is<session::SetMany>()) {
      out = set_many(e, op->as<session::SetMany>(), [&](std::string_view feature) {
        camera::Camera& c = require_camera(e);
        for (auto& address : h::banks_for_undo(c, feature, never_banked)) {
          // The first value read for an address is kept. With Gain at 5 in the checkpoint and a
          // list that sets it to 7 and then 9, undo returns to 5.
          if (before->values.contains(address)) continue;
          try {
            json::Value v = h::read_in_bank(c, address);
            before->values.emplace(std::move(address), std::move(v));
          } catch (const Error& err) {
            throw err.context(fmt::format("read {} for undo", feature));
          }
        }
      });
    } else {
      out = execute(e, op);
    }
  } catch (const Error& failed) {
    // Values go back before the stream restarts, because some of them can be locked while it runs.
    std::optional<Error> rollback = roll_back(e, *before);
    std::string note;
    if (stopped) {
      try {
        restart_stream(e);
        note = "; the stream was restarted";
      } catch (const Error& err) {
        note = "; the stream could not be restarted: " + err.text();
      }
      // roll_back published its state while the stream was still stopped, so it is published once
      // more after the restart attempt.
      publish_state(e, history::Features::reread);
    }
    // A failed put-back is reported first: the camera may then hold a mix of old and new values,
    // and the message for a complete restore would be false.
    if (rollback) throw failed.context(fmt::format("failed command rollback: {}{}", rollback->text(), note));
    if (applying) {
      throw failed.context(fmt::format("Restoring setup {} failed; every value was put back{}", plan->name, note));
    }
    throw;
  }

  h::Checkpoint after;
  try {
    // The operation has succeeded here, but without a second reading its effect cannot be
    // recorded. It is therefore rolled back and reported as an error.
    after = h::read_after(require_camera(e), e.controller, *before);
  } catch (const Error& err) {
    if (auto rollback = roll_back(e, *before)) {
      throw err.context(fmt::format("checkpoint read failed and rollback failed: {}", rollback->text()));
    }
    throw err.context("change could not be acknowledged accurately; previous camera state restored");
  }
  const bool auto_changed = !same_control(before->auto_control, after.auto_control);
  std::vector<h::Address> addresses = changed(*before, after, auto_changed);
  // An operation that changed nothing, such as setting Gain to the value it already has, gets no
  // journal entry and so leaves the undo history as it was.
  if (addresses.empty() && !auto_changed) return out;
  record(e, out, camera_id, label, h::SettingsEffect{std::move(addresses), std::move(*before), std::move(after)});
  return out;
}

// Builds the same plan as apply_setup but skips its refusals and writes no values, so activities
// that would block a restore do not stop the comparison from being returned.
json::Value run_setup_diff(Engine& e, const session::SetupDiff& op) {
  camera::Camera& camera = require_camera(e);
  const auto reads = cached_reads(camera);
  h::setup::Plan plan = h::setup::plan(camera, e.handle->families, e.controller, *op.setup, op.allow_other_model,
                                               running_activities(e));
  return json::value_of(h::setup::diff_rows(plan, camera.info(), std::nullopt));
}

json::Value run_read_setup(Engine& e) {
  camera::Camera& camera = require_camera(e);
  const auto reads = cached_reads(camera);
  std::vector<genicam::FeatureInfo> features;
  {
    // The features are copied and the lock released before capture starts: the warn callback takes
    // the same mutex exclusively through push_log and would hang if this shared lock were still
    // held.
    std::shared_lock lock(e.handle->snapshot_lock);
    features = *e.handle->snapshot.features;
  }
  auto warn = [&](std::string message) { push_log(e.handle, "warn", std::move(message)); };
  return h::setup::capture(camera, e.handle->families, e.controller, std::move(features), warn).to_value();
}

json::Value run_replay(Engine& e, const session::CheckedCommand& op) {
  std::optional<std::string> token;
  // A plain undo or redo carries no token. A replay of a camera change brings its own token and
  // direction, which replace the default set here.
  bool undo = op->is<session::Undo>();
  if (op->is<session::ReplayCameraChange>()) {
    const auto& r = op->as<session::ReplayCameraChange>();
    token = r.token;
    undo = r.undo;
  }
  const bool busy = e.parts.forwarding() || e.parts.jobs_active();
  std::optional<genicam::CachedReads> reads;
  // Reads are cached when a camera is open; without one, replay is given a null camera and has to
  // deal with that.
  if (e.camera) reads.emplace(cached_reads(*e.camera));
  h::ReplayHooks hooks{
      [&](history::Features features) { publish_state(e, features); },
      [&](std::string message) { push_log(e.handle, "info", std::move(message)); },
  };
  h::Replayed moved =
      h::replay(e.handle->journal, e.camera ? &*e.camera : nullptr, e.controller, token, undo, busy, hooks);
  // Read after the replay, so the reply shows what its hooks have published. The entry's label
  // goes to undone or redone according to the direction.
  session::SessionSnapshot snapshot = read_shared(e.handle);
  session::ReplayReply out;
  out.auto_ = snapshot.auto_;
  out.camera = moved.entry.camera;
  out.features = *snapshot.features;
  out.history = moved.status;
  (undo ? out.undone : out.redone) = moved.entry.label;
  out.streaming = snapshot.streaming;
  return json::value_of(out);
}

}  // namespace rudivedava::engine
