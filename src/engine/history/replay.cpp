/*
 * Undoes or redoes one journal entry on the camera. replay copies the entry under the journal
 * lock, releases the lock for the camera work, and takes it again to flip the entry. Both kinds of
 * effect are first checked against the state the history expects, so a change noticed from
 * elsewhere raises an error instead of being overwritten. Settings are then written as a whole
 * checkpoint, with the stream stopped where needed and a rollback if the writing fails.
 */
#include "engine/history/replay.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "auto/features.hpp"
#include "engine/history/banks.hpp"
#include "engine/history/restore.hpp"
#include "fmt/format.h"
#include "genicam/value.hpp"

namespace rudivedava::engine::history {

namespace {

// The features whose writes need the stream stopped.
std::vector<std::string> stream_stops(camera::Camera& camera, const std::vector<Address>& addresses) {
  std::set<std::string> distinct;
  for (const auto& a : addresses) distinct.insert(a.feature);
  const std::vector<std::string> names(distinct.begin(), distinct.end());
  std::vector<std::string> stops;
  for (const auto& a : addresses) {
    if (std::find(stops.begin(), stops.end(), a.feature) != stops.end()) continue;
    // Listed even while the stream is off, so a busy engine refuses these too; other features are
    // only asked about while streaming.
    if (genicam::stream_locked(a.feature)) {
      stops.push_back(a.feature);
      continue;
    }
    if (!camera.streaming()) continue;
    bool locked = false;
    try {
      locked = in_bank(camera, a, [&] { return auto_::feature_locked(camera, a.feature); });
    } catch (const Error&) {
      continue;
    }
    // A lock that another of these features controls lifts when that one
    // is written first.
    if (locked && !auto_::lock_controlled_by(camera.nodes(), a.feature, names)) stops.push_back(a.feature);
  }
  return stops;
}

Change choose(SharedJournal& shared, const std::optional<std::string>& token, bool undo) {
  std::lock_guard lock(shared.lock);
  Journal& j = shared.journal;
  const Change* entry = nullptr;
  if (token) {
    entry = j.find(*token);
    if (!entry) throw Error("camera history checkpoint expired or belongs to a previous connection");
  } else {
    entry = undo ? j.next_undo() : j.next_redo();
    if (!entry) throw Error(undo ? "nothing to undo on this camera" : "nothing to redo on this camera");
  }
  // A copy, because the caller uses it after the lock is gone, when a push could move or drop the
  // entry.
  return *entry;
}

void move_stream(camera::Camera& camera, const StreamEffect& effect, bool undo, bool busy) {
  if (busy) throw Error("cannot replay stream history while capture jobs or forwarding are active");
  // For a recorded start, before is false and after is true: undo expects a running stream and
  // stops it, redo expects a stopped one and starts it.
  const bool expected = undo ? effect.after : effect.before;
  const bool target = undo ? effect.before : effect.after;
  if (camera.streaming() != expected) {
    throw Error("stream state changed outside this history; undo/redo would overwrite it");
  }
  if (target) {
    camera.start();
  } else {
    camera.stop();
  }
}

void move_settings(camera::Camera& camera, std::optional<auto_::AutoController>& controller,
                   const SettingsEffect& effect, bool undo, bool busy, const ReplayHooks& hooks) {
  const Checkpoint& expected = undo ? effect.after : effect.before;
  const Checkpoint& target = undo ? effect.before : effect.after;
  if (!same_control(controller, expected.auto_control)) {
    throw Error("auto mode changed outside this history; undo/redo would overwrite it");
  }
  const std::vector<std::string> stops = stream_stops(camera, effect.addresses);
  if (!stops.empty() && busy) {
    throw Error(
        fmt::format("cannot restore {} while recording, forwarding or scheduled captures are active", stops.front()));
  }
  for (const auto& a : effect.addresses) {
    // The controller keeps moving these, so a difference from the checkpoint would not show an
    // outside change.
    if (moved_by_control(a.feature) && manages(expected.auto_control, a.feature)) continue;
    const json::Value now = read_in_bank(camera, a);
    const json::Value* want = nullptr;
    // For the other managed features a value in takeover_values goes before the checkpoint's,
    // which serves when there is none.
    if (manages(expected.auto_control, a.feature) && controller) {
      auto taken = controller->takeover_values.find(a.feature);
      if (taken != controller->takeover_values.end()) want = &taken->second;
    }
    if (!want) {
      auto it = expected.values.find(a);
      if (it != expected.values.end()) want = &it->second;
    }
    if (!want || !exactly_equal(now, *want)) {
      throw Error(fmt::format("{} changed outside this history; undo/redo would overwrite it", a.feature));
    }
  }
  // Read before anything is written, because the rollback writes exactly this back.
  const Checkpoint present = read_after(camera, controller, expected);
  Checkpoint restore = present;
  restore.auto_control = target.auto_control;
  // The target is laid over the present values, so an address it lacks keeps what the camera holds
  // now.
  for (const auto& a : effect.addresses) {
    auto it = target.values.find(a);
    if (it != target.values.end()) restore.values[a] = it->second;
  }
  // True when the move switches automatic control on or off or changes its balance; the rollback
  // gets the same flag.
  const bool hold = !same_control(expected.auto_control, target.auto_control);
  std::vector<Address> order;
  order.reserve(restore.values.size());
  for (const auto& [a, v] : restore.values) order.push_back(a);

  bool stopped = false;
  if (camera.streaming() && !stops.empty()) {
    camera.stop();
    stopped = true;
  }
  try {
    restore_values(camera, controller, restore, order, hold);
  } catch (const Error& failed) {
    std::optional<Error> rollback;
    try {
      restore_values(camera, controller, present, order, hold);
    } catch (const Error& e) {
      rollback = e;
    }
    // A failed restart is swallowed so that the error of the restore itself reaches the caller.
    if (stopped) {
      try {
        camera.start();
      } catch (const Error&) {
      }
    }
    // Throwing skips the publishing at the end of replay, and the camera may already have been
    // written to.
    hooks.publish_state(Features::reread);
    if (rollback) {
      throw failed.context(fmt::format("undo/redo failed and rollback failed: {}", rollback->text()));
    }
    throw failed.context("undo/redo failed; previous camera state restored");
  }
  if (stopped) camera.start();
}

}  // namespace

Replayed replay(SharedJournal& journal, camera::Camera* camera, std::optional<auto_::AutoController>& controller,
                const std::optional<std::string>& token, bool undo, bool busy, const ReplayHooks& hooks) {
  Change entry = choose(journal, token, undo);
  // Matters for a token given by the caller: undo needs applied to be true, redo needs it false.
  if (undo != entry.applied) throw Error(fmt::format("this camera change was already {}", undo ? "undone" : "redone"));
  if (!camera) throw Error("no camera connected; select --camera or use connect in a session");
  if (camera->info().id != entry.camera) throw Error("camera history belongs to another camera");
  if (const auto* stream = std::get_if<StreamEffect>(&entry.effect)) {
    move_stream(*camera, *stream, undo, busy);
  } else {
    move_settings(*camera, controller, std::get<SettingsEffect>(entry.effect), undo, busy, hooks);
  }
  Replayed out{entry, {}};
  {
    std::lock_guard lock(journal.lock);
    // Looked up again by token, since the journal was unlocked meanwhile and the entry may have
    // left; the status is built either way.
    if (Change* live = journal.journal.find(entry.token)) {
      live->applied = !undo;
      // The new time orders the next step: after undoing B and then A, A changed last, so redo
      // takes A first.
      live->last_changed_at_us = now_us();
    }
    out.status = status(journal.journal.entries);
  }
  hooks.publish_state(Features::reread);
  hooks.log_info(fmt::format("{} {}", undo ? "Undid" : "Redid", entry.label));
  return out;
}

}  // namespace rudivedava::engine::history
