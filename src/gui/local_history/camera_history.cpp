/*
 * Folds the camera changes a session reports into the window's undo and redo sides, with small
 * helpers for replayed sets and setup readings. sync_camera_history drives the merge: it sorts the
 * reported entries by time, splits batches, drops entries whose tokens are gone, then moves or
 * adds the rest. The KnownChanges map carries the applied flag and time last seen for a token from
 * one merge to the next. record_change writes the same map, so a change recorded there is not
 * added again while its state stays the same.
 */
#include "gui/local_history/camera_history.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "json/record.hpp"

namespace rudivedava::gui::local_history::camera_history {

namespace {

// The tokens an entry holds: none for local edits.
std::vector<const Change*> changes_of(const Entry& e) {
  if (const auto* c = std::get_if<CameraChange>(&e.edit)) return {&c->change};
  std::vector<const Change*> out;
  if (const auto* b = std::get_if<CameraBatch>(&e.edit))
    for (const auto& c : b->changes) out.push_back(&c);
  return out;
}

bool holds(const Entry& e, const std::string& token) {
  const auto changes = changes_of(e);
  return std::any_of(changes.begin(), changes.end(), [&](const Change* c) { return c->token == token; });
}

using ByToken = std::unordered_map<std::string_view, const replies::CameraHistoryEntry*>;

// The job a session history entry is replayed as; none for kinds the
// window does not bring in.
std::optional<std::string> job_of(const replies::CameraHistoryEntry& e) {
  static const std::set<std::string, std::less<>> plain{"start",  "stop",     "auto",
                                                        "manual", "balance",  "set_many",
                                                        "apply_setup"};
  // A set without a feature name gives no job; with "Gain" the job is "set:Gain", the form
  // set_feature takes apart again.
  if (e.kind == "set") {
    if (!e.feature) return std::nullopt;
    return "set:" + *e.feature;
  }
  if (plain.contains(e.kind)) return e.kind;
  return std::nullopt;
}

// Rebuilds a side with its batches split where the session no longer
// reports their changes alike.
bool split_batches(std::deque<Entry>& side, std::span<const Reported> reported) {
  std::deque<Entry> out;
  bool split = false;
  for (auto& e : side) {
    const auto* batch = std::get_if<CameraBatch>(&e.edit);
    auto parts = batch ? split_batch(batch->changes, reported) : std::nullopt;
    if (!parts) {
      out.push_back(std::move(e));
      continue;
    }
    split = true;
    for (auto& c : *parts) {
      auto label = c.label;
      // The parts keep the batch's time and take its place in the side, so the order around them
      // does not change.
      out.push_back(Entry{std::move(label), std::nullopt, CameraChange{std::move(c)}, e.at});
    }
  }
  side = std::move(out);
  return split;
}

// An undone change goes before the first entry of the redo side older
// than it (the side runs newest first).
void insert_undone(std::deque<Entry>& redo, Entry entry) {
  // With redo times 90, 50, 20, an entry at 60 goes before 50; one with an equal time goes after
  // its equal.
  const auto pos =
      std::find_if(redo.begin(), redo.end(), [&](const Entry& e) { return e.at < entry.at; });
  redo.insert(pos, std::move(entry));
}

}  // namespace

void record_change(History& history, KnownChanges& known, const Change& change, Instant at) {
  auto entry = change_entry(history, change, at);
  if (!entry) return;
  // Reached only when change_entry made an entry; otherwise the known state stays as it was.
  known[change.token] = {true, change.last_changed_at_us};
  history.record(std::move(*entry));
}

std::optional<std::vector<Change>> split_batch(const std::vector<Change>& changes, std::span<const Reported> reported) {
  std::vector<Change> kept;
  std::optional<bool> applied;
  bool alike = true;
  for (const auto& c : changes) {
    const auto it = std::find_if(reported.begin(), reported.end(),
                                 [&](const Reported& r) { return r.entry->token == c.token; });
    if (it == reported.end()) {
      alike = false;
      continue;
    }
    // Comparing with the previous reported member is enough, since a mix must switch somewhere:
    // applied, applied, undone clears `alike`, and all three are kept as single changes.
    if (applied && *applied != it->entry->applied) alike = false;
    applied = it->entry->applied;
    kept.push_back(c);
  }
  if (alike && !changes.empty()) return std::nullopt;
  return kept;
}

Instant instant_of(std::uint64_t last_changed_at_us, const Clocks& clocks) {
  // The subtraction is unsigned, so a time ahead of the wall clock is caught here and counts as
  // zero elapsed.
  const std::uint64_t elapsed = clocks.wall_now_us > last_changed_at_us ? clocks.wall_now_us - last_changed_at_us : 0;
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(clocks.now.time_since_epoch()).count();
  // With `now` 10 s after the monotonic epoch, a change 4 s old lands at 6 s; one 12 s old would
  // fall before the epoch and gets `started`.
  if (since < 0 || elapsed > static_cast<std::uint64_t>(since)) return clocks.started;
  return clocks.now - std::chrono::duration_cast<Instant::duration>(
                          std::chrono::microseconds(static_cast<std::int64_t>(elapsed)));
}

bool sync_camera_history(History& history, KnownChanges& known, std::span<const session::CameraSnapshot> cameras,
                         const Waiting& waiting, const Clocks& clocks) {
  if (!history.idle() || waiting.bulk) return false;
  std::vector<Reported> reported;
  for (const auto& c : cameras)
    for (const auto& e : c.history.entries) reported.push_back({c.info.id, &e});
  // Oldest first, so the loop below replays changes in the order they happened; the stable sort
  // keeps snapshot order for equal times.
  std::stable_sort(reported.begin(), reported.end(), [](const Reported& a, const Reported& b) {
    return a.entry->last_changed_at_us < b.entry->last_changed_at_us;
  });
  ByToken by_token;
  // The keys view strings owned by `cameras`, so the map must not outlive this call. For a
  // repeated token the oldest entry stays.
  for (const auto& r : reported) by_token.emplace(r.entry->token, r.entry);

  // Tokens the session stopped reporting are forgotten, and so are their
  // entries (a camera that left takes its journal with it).
  std::erase_if(known, [&](const auto& k) { return !by_token.contains(k.first); });
  // Splitting must come before the removal below: `gone` drops a whole batch for one missing
  // token, and the split has by then saved the members still reported.
  bool changed = split_batches(history.undo, reported);
  // The call stands left of `||` so that it runs even when the undo side already changed; the
  // erasures below do the same.
  changed = split_batches(history.redo, reported) || changed;
  history.trim();
  const auto gone = [&](const Entry& e) {
    const auto changes = changes_of(e);
    return std::any_of(changes.begin(), changes.end(), [&](const Change* c) { return !by_token.contains(c->token); });
  };
  changed = std::erase_if(history.undo, gone) > 0 || changed;
  changed = std::erase_if(history.redo, gone) > 0 || changed;

  for (const auto& r : reported) {
    const auto& e = *r.entry;
    // Skipped without touching `known`, so a later merge still sees the difference.
    if (waiting.cameras.contains(r.camera)) continue;
    const ChangeState state{e.applied, e.last_changed_at_us};
    const auto seen = known.find(e.token);
    // Also keeps out an entry the history has since dropped: with no side holding it and its state
    // unchanged, it is not added again.
    const bool unchanged = seen != known.end() && seen->second == state;
    std::deque<Entry>* side = nullptr;
    std::deque<Entry>::iterator at;
    for (auto* s : {&history.undo, &history.redo}) {
      at = std::find_if(s->begin(), s->end(), [&](const Entry& x) { return holds(x, e.token); });
      if (at != s->end()) {
        side = s;
        break;
      }
    }
    if (side) {
      // A batch moves with its latest member.
      if (const auto* batch = std::get_if<CameraBatch>(&at->edit)) {
        // For members changed at 100 and 200, the entry at 100 only updates `known`; the batch
        // moves once, when the loop reaches 200.
        const bool later = std::any_of(batch->changes.begin(), batch->changes.end(), [&](const Change& c) {
          const auto it = by_token.find(c.token);
          return it != by_token.end() && it->second->last_changed_at_us > e.last_changed_at_us;
        });
        if (later) {
          known[e.token] = state;
          continue;
        }
      }
      // A known state normally means the entry already sits where it
      // belongs; not so for the part of a split batch this window replayed
      // itself before its rollback failed.
      const bool placed = (side == &history.undo) == e.applied;
      if (!unchanged || !placed) {
        // Taken out before the erase, which invalidates `at` and may shift the side's other
        // entries.
        Entry moved = std::move(*at);
        side->erase(at);
        moved.at = instant_of(e.last_changed_at_us, clocks);
        if (e.applied) history.insert_sorted(std::move(moved));
        else history.redo.push_back(std::move(moved));
        changed = true;
      }
    } else if (!unchanged) {
      // A kind without a job adds nothing but is still marked known below, so it is not considered
      // again until its state changes.
      if (auto job = job_of(e)) {
        Change change{std::string(r.camera), e.token, e.label, std::move(*job), e.last_changed_at_us};
        const Instant when = instant_of(e.last_changed_at_us, clocks);
        if (!e.applied) {
          auto label = change.label;
          insert_undone(history.redo, Entry{std::move(label), std::nullopt, CameraChange{std::move(change)}, when});
          history.trim();
        } else {
          record_change(history, known, change, when);
        }
        changed = true;
      }
    }
    known[e.token] = state;
  }
  return changed;
}

}  // namespace rudivedava::gui::local_history::camera_history

namespace rudivedava::gui::local_history {

std::optional<std::string> set_feature(std::string_view job) {
  constexpr std::string_view set = "set:";
  // The colon is part of the prefix, so "set_many" does not match, and a bare "set:" names no
  // feature.
  if (!job.starts_with(set) || job.size() == set.size()) return std::nullopt;
  return std::string(job.substr(set.size()));
}

void refresh_restored_text(FeatureTexts texts, const Remembered& remembered, const std::string& restored) {
  const auto typed = texts.typed.find(remembered.feature);
  // If "12" was typed when the replay was sent and is still there, it is erased and the restored
  // value shows; if it has become "15", it stays.
  const bool untouched = typed == texts.typed.end() ? !remembered.typed : remembered.typed == typed->second;
  // Without a typed text the field shows the known value, the restored one.
  if (untouched && typed != texts.typed.end()) texts.typed.erase(typed);
  texts.known[remembered.feature] = restored;
}

std::variant<setup::Reading, std::string> position_error(const json::Value& reply) {
  try {
    // Read from text so that a fault can say where it is.
    const auto located = json::parse_located(json::dump(reply));
    // The reader gets pointers into `located`, which therefore has to live until the reading is
    // built.
    return setup::Reading::read(json::In(located.value, &located.loc, &located.text));
  } catch (const Error& e) {
    return e.text();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

}  // namespace rudivedava::gui::local_history
