/*
 * Keeps the list of reversible changes in memory and answers what can be undone or redone. push
 * appends an applied entry under a token made of the connection id and a running number; a replay
 * later flips applied and renews the change time, which next_undo and next_redo go by. Nothing
 * here takes the lock of SharedJournal, so callers that share a journal must hold it. The free
 * functions compare controller states and read checkpoints from the camera.
 */
#include "engine/history/journal.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>

#include "fmt/format.h"

namespace rudivedava::engine::history {

namespace {

std::atomic<std::uint64_t> journal_counter{0};

// Builds the digits from the last to the first, each put in front: 120 gives 0, then 20, then 120.
// Zero would skip the loop and leave an empty text, hence its own return.
std::string u128_text(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

}  // namespace

std::uint64_t micros_since_epoch(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  if (since.count() < 0) return 0;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  if (static_cast<std::uint64_t>(us) > std::numeric_limits<std::uint64_t>::max()) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(us);
}

std::uint64_t now_us() { return micros_since_epoch(std::chrono::system_clock::now()); }

std::string connection_id(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  unsigned __int128 ns = 0;
  if (since.count() > 0) {
    ns = static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  }
  // Keeps ids apart when two are made in this process at the same clock reading.
  const std::uint64_t counter = journal_counter.fetch_add(1) + 1;
  return fmt::format("{}-{}-{}", static_cast<std::uint32_t>(::getpid()), u128_text(ns), counter);
}

Journal::Journal() { reset(); }

void Journal::reset() {
  id_ = connection_id(std::chrono::system_clock::now());
  entries.clear();
  next_ = 1;
}

Change Journal::push(std::string camera, std::string label, std::string kind, std::optional<std::string> feature,
                     Effect effect) {
  // With A applied and B undone, pushing C leaves A and C, so B can no longer be redone.
  std::erase_if(entries, [](const Change& c) { return !c.applied; });
  Change c;
  // The number runs on when entries leave, so a token is not reused under the same id.
  c.token = fmt::format("{}-{}", id_, next_++);
  c.camera = std::move(camera);
  c.label = std::move(label);
  c.kind = std::move(kind);
  c.feature = std::move(feature);
  c.effect = std::move(effect);
  const std::uint64_t now = now_us();
  c.created_at_ms = now / 1000;
  c.last_changed_at_us = now;
  c.applied = true;
  // Taken before the append: with 200 entries the list grows to 201 and loses its front, with 199
  // nothing leaves.
  const bool full = entries.size() >= kJournalBound;
  entries.push_back(c);
  if (full) entries.erase(entries.begin());
  return c;
}

// The pointer goes into entries, so a push or reset can invalidate it; null when the token is
// unknown or its entry has left.
Change* Journal::find(std::string_view token) {
  for (auto& e : entries) {
    if (e.token == token) return &e;
  }
  return nullptr;
}

Change* Journal::next_undo() { return replies::latest_change(entries, replies::Move::undo); }
Change* Journal::next_redo() { return replies::latest_change(entries, replies::Move::redo); }

replies::CameraHistoryStatus status(const std::vector<Change>& entries) {
  std::vector<replies::CameraHistoryEntry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    std::optional<std::size_t> listed;
    // A stream change has no addresses, so listed stays empty for it.
    if (const auto* settings = std::get_if<SettingsEffect>(&e.effect)) listed = settings->addresses.size();
    out.push_back(replies::CameraHistoryEntry{e.token, e.label, e.applied, e.created_at_ms, e.last_changed_at_us,
                                              e.feature, e.kind, replies::setting_changes(listed)});
  }
  return replies::status_of(std::move(out));
}

bool same_control(const std::optional<auto_::AutoController>& a, const std::optional<auto_::AutoController>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Presence already matches here, so when a is set, b can be dereferenced too.
  return !a || a->balance == b->balance;
}

bool manages(const std::optional<auto_::AutoController>& controller, std::string_view feature) {
  return controller &&
         std::find(controller->managed.begin(), controller->managed.end(), feature) != controller->managed.end();
}

bool moved_by_control(std::string_view feature) {
  return feature == "Gain" || feature == "GainAbs" || feature == "ExposureTime" || feature == "ExposureTimeAbs" ||
         feature == "BalanceRatio";
}

replies::ChangeSummary change_summary(const Change& change) {
  return {change.camera, change.label, change.last_changed_at_us, change.token};
}

Checkpoint read_after(camera::Camera& camera, const std::optional<auto_::AutoController>& controller,
                      const Checkpoint& templ) {
  Checkpoint out;
  // Only the template's addresses count, not its values; one failed read throws, so no partial
  // checkpoint is returned.
  for (const auto& [address, ignored] : templ.values) {
    try {
      out.values.emplace(address, read_in_bank(camera, address));
    } catch (const Error& e) {
      throw e.context(fmt::format("read {} after change for undo", address.feature));
    }
  }
  out.auto_control = controller;
  return out;
}

}  // namespace rudivedava::engine::history
