/*
 * Keeps the window's undo and redo lists and replays batches of camera changes. An edit becomes an
 * entry through local_edit, change_entry or BulkChanges, and record merges it into the newest one
 * or inserts it by time. begin lifts an entry into in_flight, and finish must follow to place it
 * on the other side or back on its own; edits recorded in between wait in newer. A batch advances
 * one change at a time: start_batch submits the first, and continue_batch takes each completion
 * until a BatchOutcome is returned.
 */
#include "gui/local_history/local_history.hpp"
#include "gui/local_history/labels.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>

namespace rudivedava::gui::local_history {

namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

template <std::size_t N>
bool same(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (std::size_t i = 0; i < N; ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

bool same_camera_token(const Entry& e, const std::string& token) {
  if (const auto* c = std::get_if<CameraChange>(&e.edit)) return c->change.token == token;
  if (const auto* b = std::get_if<CameraBatch>(&e.edit))
    return std::any_of(b->changes.begin(), b->changes.end(), [&](const auto& c) { return c.token == token; });
  return false;
}

// A local edit whose before and after no longer differ changes nothing.
bool empty_local(const Entry& e) {
  // An extended edit is kept even when differs finds nothing, since its focus peak may be the
  // change. Typing a count from 5 to 6 and back to 5 within one merged entry leaves equal
  // snapshots, and record drops it.
  const auto* l = std::get_if<Local>(&e.edit);
  return l && !l->extended && l->before && l->after && !differs(*l->before, *l->after);
}

// Scans the whole side because position does not tell age on redo: undoing C and then B leaves
// redo as C, B, with the older at the back.
std::optional<std::size_t> oldest(const std::deque<Entry>& side) {
  if (side.empty()) return std::nullopt;
  std::size_t at = 0;
  for (std::size_t i = 1; i < side.size(); ++i)
    if (side[i].at < side[at].at) at = i;
  return at;
}

// Whether the edit folds into the newest entry of the list: both local
// edits under one key, within 0.8 s of it (an earlier time counts as none)
// or on the focus region.
template <class List>
bool merges(const List& list, const Entry& entry) {
  if (!entry.key || list.empty() || !std::holds_alternative<Local>(entry.edit)) return false;
  const auto& newest = list.back();
  if (!std::holds_alternative<Local>(newest.edit) || newest.key != entry.key) return false;
  // The window runs from the newest entry's time, which merge moves forward: edits at 0.0, 0.5 and
  // 1.2 s become one entry although 1.2 s lie between first and last.
  return *entry.key == "focus-region" || entry.at <= newest.at || entry.at - newest.at <= kMergeWindow;
}

// The newest entry takes the edit's after state and time.
template <class List>
void merge(List& list, const Entry& entry) {
  // Only `after` is replaced, so undoing returns to the state before the first edit of the run.
  // The pointer is swapped, not the snapshot it points to, which pending_view may share.
  std::get<Local>(list.back().edit).after = std::get<Local>(entry.edit).after;
  list.back().at = entry.at;
}

// Before the first entry that is later, so after those of the same time.
template <class List>
void insert_in_order(List& list, Entry entry) {
  auto pos = list.end();
  while (pos != list.begin() && std::prev(pos)->at > entry.at) --pos;
  list.insert(pos, std::move(entry));
}

}  // namespace

// An edit that touches only fields not compared here gets no entry from local_edit unless it is
// extended, so a new undoable field of Snapshot has to be added to these tests.
bool differs(const Snapshot& a, const Snapshot& b) {
  if (a.connect_address != b.connect_address || a.feature_search != b.feature_search || a.output != b.output ||
      a.forward_output != b.forward_output || a.remembered_stream_address != b.remembered_stream_address ||
      a.forward_encoder != b.forward_encoder || a.forward_bitrate != b.forward_bitrate)
    return true;
  if (a.recording_pattern_memory != b.recording_pattern_memory || a.capture_destination != b.capture_destination ||
      a.recording_destination != b.recording_destination)
    return true;
  if (a.capture_format != b.capture_format || a.forward_codec != b.forward_codec || a.quota_action != b.quota_action)
    return true;
  if (a.capture_count != b.capture_count || a.quota_files != b.quota_files ||
      a.capture_timeout_ms != b.capture_timeout_ms || a.scan_timeout_ms != b.scan_timeout_ms ||
      a.retention_days != b.retention_days || a.schedule_delay_seconds != b.schedule_delay_seconds)
    return true;
  if (!same(a.forward_fps, b.forward_fps) || !same(a.forward_file_mib, b.forward_file_mib) ||
      !same(a.quota_gib, b.quota_gib) || !same(a.schedule_interval_seconds, b.schedule_interval_seconds) ||
      !same(a.zoom, b.zoom))
    return true;
  if (!same(a.auto_balance, b.auto_balance)) return true;
  const auto flags = [](const Snapshot& s) {
    return std::tuple(s.capture_options_open, s.include_simulator, s.forward_output_is_stream, s.retention_enabled, s.capture_on_schedule,
                      s.storage_panel_open, s.quick_details_open, s.activity_open, s.zoom_to_fit,
                      s.exposure_scope_open, s.inspector_open, s.inspector_open_narrow, s.sidebar_open,
                      s.sidebar_open_narrow, s.image_only, s.auto_start, s.tab, s.appearance, s.ui_scale,
                      s.performance, s.focus_scope_open, s.focus_metric);
  };
  if (flags(a) != flags(b)) return true;
  if (a.tags != b.tags || a.num_texts != b.num_texts || a.recent != b.recent || a.feature_texts != b.feature_texts)
    return true;
  return !same(a.focus_region, b.focus_region);
}

bool focus_peak_differs(const Snapshot& a, const Snapshot& b) {
  const auto& x = a.focus_peak;
  const auto& y = b.focus_peak;
  if (x.samples.size() != y.samples.size() || x.flags != y.flags || x.reached != y.reached || !same(x.peaks, y.peaks) ||
      !same(x.peak, y.peak))
    return true;
  for (std::size_t i = 0; i < x.samples.size(); ++i)
    if (!same(x.samples[i], y.samples[i])) return true;
  return false;
}

std::optional<std::string> focus_target(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  static const std::map<std::string, std::string, std::less<>> fields{
      {"search", "feature-search"},        {"address", "connect-address"}, {"encoder", "forward-encoder"},
      {"bitrate", "forward-bitrate"},      {"capture-output", "capture-output"},
      {"record-output", "record-output"}};
  if (auto it = fields.find(*key); it != fields.end()) return it->second;
  if (key->starts_with("number:") || key->starts_with("feature:")) return *key;
  return std::nullopt;
}

// For camera "a", "feature:Gain" becomes "feature:Gain:=a"; with no camera it becomes
// "feature:Gain:-", while a camera named "-" gives "feature:Gain:=-". Drafts for two cameras thus
// never merge.
std::optional<std::string> coalescing_key(const std::optional<std::string>& key,
                                          const std::optional<std::string>& active_camera, bool scanner_selected) {
  if (!key) return std::nullopt;
  // A camera id is written after "=", no camera as "-": never the same text.
  if (key->starts_with("feature:")) return *key + ":" + (active_camera ? "=" + *active_camera : std::string("-"));
  if (*key == "number:Timeout") return *key + ":" + (scanner_selected ? "true" : "false");
  return key;
}

void History::add(std::deque<Entry>& side, Entry entry) { insert_in_order(side, std::move(entry)); }

void History::bound() {
  while (undo.size() + redo.size() > kMaxEntries) {
    const auto u = oldest(undo), r = oldest(redo);
    // On equal times the undo side loses its entry. The else branch can read *r: the total exceeds
    // the limit, so if undo is empty, redo is not.
    if (u && (!r || undo[*u].at <= redo[*r].at)) undo.erase(undo.begin() + static_cast<std::ptrdiff_t>(*u));
    else redo.erase(redo.begin() + static_cast<std::ptrdiff_t>(*r));
  }
}

void History::record(Entry entry) {
  if (in_flight) {
    // Held until the undo or redo ends; the view's net change kept beside.
    if (const auto* l = std::get_if<Local>(&entry.edit)) {
      // `before` stays that of the first edit held, so pending_view spans the whole run even where
      // the entries in newer did not merge.
      if (pending_view) pending_view->after = l->after;
      else pending_view = *l;
    }
    // mergeable is not consulted here; end_merging closes a run in newer by clearing the key of
    // its last entry.
    if (merges(newer, entry)) {
      merge(newer, entry);
      return;
    }
    if (newer.size() >= kMaxEntries) newer.erase(newer.begin());
    newer.push_back(std::move(entry));
    return;
  }
  // A new edit discards what could be redone. finish also comes through here for each held edit,
  // so an undo during which edits were recorded leaves nothing to redo.
  redo.clear();
  if (mergeable && merges(undo, entry)) {
    merge(undo, entry);
  } else {
    add(undo, std::move(entry));
    bound();
    mergeable = true;
  }
  // Merging may bring an entry back to where it began. Once it is dropped, the newest entry is an
  // older one, and clearing mergeable keeps the next edit from folding into that.
  if (std::erase_if(undo, empty_local) > 0) mergeable = false;
}

void History::end_merging() {
  mergeable = false;
  if (!newer.empty()) newer.back().key.reset();
}

void History::insert_sorted(Entry entry) {
  add(undo, std::move(entry));
  bound();
}

std::optional<Entry> History::begin(bool undoing) {
  auto& side = undoing ? undo : redo;
  // Done before the checks, so even a refused undo or redo ends merging.
  end_merging();
  if (in_flight || side.empty()) return std::nullopt;
  Entry e = std::move(side.back());
  side.pop_back();
  in_flight.emplace(e, undoing);
  return e;
}

std::optional<std::string> History::finish(bool success) {
  if (!in_flight) return std::nullopt;
  auto [entry, undoing] = std::move(*in_flight);
  // Cleared before the held edits are recorded again, as record would otherwise hold them once
  // more.
  in_flight.reset();
  std::optional<std::string> notice;
  mergeable = false;
  if (success) {
    notice = fmt::format("{} {}", undoing ? "Undid" : "Redid", entry.label);
    (undoing ? redo : undo).push_back(std::move(entry));
  } else {
    (undoing ? undo : redo).push_back(std::move(entry));
  }
  pending_view.reset();
  for (auto& e : std::exchange(newer, {})) record(std::move(e));
  // bound did not count the entry in flight, so its return can put the total over the limit even
  // if no edit was held.
  bound();
  return notice;
}

std::string menu_label(const History& history, bool undoing) {
  const auto& side = undoing ? history.undo : history.redo;
  const std::string verb = undoing ? "Undo" : "Redo";
  if (!history.idle() || side.empty()) return verb;
  return verb + " " + side.back().label;
}

std::optional<Entry> local_edit(std::string label, const std::optional<std::string>& key,
                                std::shared_ptr<Snapshot> before, std::shared_ptr<Snapshot> after, bool extended,
                                bool scanner_selected, Instant at) {
  if (!differs(*before, *after) && (!extended || !focus_peak_differs(*before, *after))) return std::nullopt;
  // Reads before->active_camera, so it has to precede the move of `before` into the Local. Both
  // snapshots must be non-null, as the test above dereferences them.
  auto coalesce = coalescing_key(key, before->active_camera, scanner_selected);
  Local edit{std::move(before), std::move(after), focus_target(key), extended};
  return Entry{std::move(label), std::move(coalesce), std::move(edit), at};
}

camera_history::Change change_of_reply(const replies::ChangeSummary& change, const std::string& job) {
  return {change.camera, change.token, change.label, job, change.last_changed_at_us};
}

std::optional<Entry> change_entry(const History& history, const camera_history::Change& change, Instant at) {
  for (const auto* side : {&history.undo, &history.redo})
    for (const auto& e : *side)
      if (same_camera_token(e, change.token)) return std::nullopt;
  return Entry{change.label, std::nullopt, CameraChange{change}, at};
}

std::optional<Entry> BulkChanges::completed(const std::string& job, Instant started,
                                            std::optional<camera_history::Change> change, bool others_pending) {
  // The start time is part of the key, so two runs of the same job collect separately.
  const auto key = std::pair(job, started);
  if (change) lists_[key].push_back(std::move(*change));
  if (others_pending) return std::nullopt;
  auto node = lists_.extract(key);
  if (node.empty() || node.mapped().empty()) return std::nullopt;
  auto changes = std::move(node.mapped());
  if (changes.size() == 1) {
    auto& c = changes.front();
    // Braced initializers are evaluated left to right, so the label is copied before c is moved
    // from.
    return Entry{c.label, std::nullopt, CameraChange{std::move(c)}, started};
  }
  auto label = fmt::format("{} on {} cameras", changes.front().label, changes.size());
  return Entry{std::move(label), std::nullopt, CameraBatch{std::move(changes)}, started};
}

std::optional<ChangeState> replay_state(const replies::CameraHistoryStatus& history, const std::string& token) {
  for (const auto& e : history.entries)
    if (e.token == token) return ChangeState{e.applied, e.last_changed_at_us};
  return std::nullopt;
}

namespace {

// Replaces the queue, dropping changes not yet submitted. With A and B done and C failed, it
// becomes B, A; C is not in done and is not replayed.
void start_rollback(BatchRestore& b) {
  b.failed = true;
  b.queue.assign(b.done.rbegin(), b.done.rend());
}

// Submits queued changes until one is accepted, then returns to wait for its completion; an empty
// queue gives the outcome. In a rollback the direction is inverted, and a change that cannot start
// only adds to the message before the next is tried.
std::variant<BatchRestore, BatchOutcome> advance(BatchRestore b, const SubmitReplay& submit) {
  while (!b.queue.empty()) {
    auto c = std::move(b.queue.front());
    b.queue.pop_front();
    if (auto err = submit(c, b.failed ? !b.undo : b.undo); !err) {
      b.current = std::move(c);
      return b;
    } else if (b.failed) {
      *b.message += "; rollback could not start: " + err->text();
    } else {
      b.message = err->text();
      start_rollback(b);
    }
  }
  return BatchOutcome{!b.failed, b.message};
}

}  // namespace

std::variant<BatchRestore, BatchOutcome> start_batch(std::vector<camera_history::Change> changes, bool undo,
                                                     const SubmitReplay& submit) {
  if (changes.empty()) return BatchOutcome{false, "camera batch is empty"};
  BatchRestore b;
  b.queue.assign(std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
  // The change made last is put back first.
  if (undo) std::reverse(b.queue.begin(), b.queue.end());
  b.undo = undo;
  return advance(std::move(b), submit);
}

std::variant<BatchRestore, BatchOutcome> continue_batch(BatchRestore b, const std::optional<Error>& error,
                                                        const SubmitReplay& submit) {
  auto current = std::exchange(b.current, std::nullopt);
  if (error) {
    if (!b.failed) {
      b.message = error->text();
      start_rollback(b);
    } else {
      *b.message += "; rollback failed: " + error->text();
    }
  } else if (!b.failed && current) {
    // Only forward replays that succeeded are collected, so done holds what a later failure has to
    // reverse.
    b.done.push_back(std::move(*current));
  }
  // Undoing A, B, C queues C, B, A; if C succeeds and B fails, C is redone and the outcome is a
  // failure carrying B's error.
  return advance(std::move(b), submit);
}

}  // namespace rudivedava::gui::local_history
