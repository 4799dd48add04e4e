/*
 * Gives each log line a stable key, works out the badge for unseen warnings and errors, and writes
 * a session's log and activity as plain text. For a changed log or panel state, update runs
 * log_alert and stores the alert, the seen keys and the line keys in State; an unchanged pass
 * stops after a comparison. Badge and line keys agree because both come from LineKeys, which has
 * to read the log from its first entry. The text copy keeps no state and passes messages, labels
 * and details through hide_camera_secret.
 */
#include "gui/features/activity_log/activity_log.hpp"

#include <limits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/activity_log/rows.hpp"
#include "gui/format/format.hpp"
#include "gui/time_format/time_format.hpp"
#include "sys/siphash.hpp"

namespace rudivedava::gui::features::activity_log {

namespace {

// One pass over a log: the key of each line, the same line keeping it
// from snapshot to snapshot and identical lines told apart by their place
// among each other.
class LineKeys {
 public:
  std::uint64_t next(const session::log::LogEntry& entry) {
    sys::SipHash13 h;
    h.write_u64(static_cast<std::uint64_t>(entry.timestamp.unix_ms));
    h.write(entry.level);
    // The byte 0xff never occurs in UTF-8 text, so level and message cannot run into each other:
    // "ab" with "c" hashes unlike "a" with "bc".
    h.write("\xff");
    h.write(entry.message);
    h.write("\xff");
    // The hash so far stands for the line's content and counts its repeats: the first such line
    // gets 1, the second 2. The count then goes into the same hash, so repeats end up with
    // different keys.
    const std::uint32_t occurrence = ++seen_[h.finish()];
    h.write_u32(occurrence);
    return h.finish();
  }

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> seen_;
};

// The same pass keeping the warnings and errors only.
class LogKeys {
 public:
  struct Keyed {
    std::uint64_t key;
    notice::Level level;
  };
  // None for entries that are neither warnings nor errors.
  std::optional<Keyed> next(const session::log::LogEntry& entry) {
    // Info entries leave before they are counted. That does not shift the other keys, since the
    // level is part of the hash and an info line is never identical to a warning or error.
    const notice::Level level = notice::level_from_log(entry.level);
    if (level == notice::Level::info) return std::nullopt;
    return Keyed{lines_.next(entry), level};
  }

 private:
  LineKeys lines_;
};

std::optional<notice::Level> log_alert(const std::vector<session::log::LogEntry>& logs, bool panel_in_view,
                                       std::unordered_set<std::uint64_t>& seen) {
  std::optional<notice::Level> alert;
  LogKeys pass;
  for (const auto& e : logs) {
    const auto k = pass.next(e);
    if (!k) continue;
    if (panel_in_view) {
      seen.insert(k->key);
    } else if (!seen.count(k->key)) {
      // An error wins whatever the order: once the alert is an error, a later warning leaves it
      // so.
      alert = k->level == notice::Level::error || alert == notice::Level::error ? notice::Level::error
                                                                                  : notice::Level::warning;
    }
  }
  // A log with more than 512 warnings and errors of its own can keep the set above the limit; only
  // keys the log no longer holds are dropped.
  if (seen.size() > kSeenLogKeysKept) {
    std::unordered_set<std::uint64_t> current;
    LogKeys fresh;
    for (const auto& e : logs)
      if (const auto k = fresh.next(e)) current.insert(k->key);
    std::erase_if(seen, [&](std::uint64_t key) { return !current.count(key); });
  }
  return alert;
}

}  // namespace

void update(State& state, const Msg&, const Context& context) {
  auto& last = state.last_pass;
  if (last && last->panel_in_view == context.panel_in_view && last->logs == context.logs) {
    // Equal entries, perhaps a new copy: share the newest.
    if (!last->logs.shares(context.logs)) last->logs = context.logs;
    return;
  }
  state.alert = log_alert(context.logs, context.panel_in_view, state.seen_keys);
  // Opening or closing the panel alone keeps the same key list. This has to come before `last` is
  // replaced, as it compares with the previous log.
  if (!last || last->logs != context.logs)
    state.line_keys = std::make_shared<const std::vector<std::uint64_t>>(line_keys(context.logs));
  last = State::Pass{context.logs, context.panel_in_view};
}

std::vector<std::uint64_t> line_keys(const std::vector<session::log::LogEntry>& logs) {
  std::vector<std::uint64_t> out;
  out.reserve(logs.size());
  LineKeys pass;
  for (const auto& e : logs) out.push_back(pass.next(e));
  return out;
}

// A job's own status and frame counts take precedence over the activity's state.
std::string frames_text(const session::activity::SessionActivity& a) {
  if (a.job)
    return fmt::format("{} · {}/{} frames", capitalize(scheduling::status_word(a.job->status)), a.job->captured,
                       a.job->count);
  using session::activity::ActivityState;
  switch (a.state) {
    case ActivityState::queued: return "Queued";
    case ActivityState::running: return "Running";
    case ActivityState::succeeded: return "Done";
    case ActivityState::failed: return "Failed";
  }
  return {};
}

std::string activity_log_text(const session::SessionSnapshot& snapshot) {
  std::vector<std::string> lines;
  lines.reserve(snapshot.logs.size() + snapshot.activity.size());
  for (const auto& e : snapshot.logs)
    lines.push_back(fmt::format("{} [{}] {}",
                                time_format::recorded_text(e.timestamp.unix_ms, e.timestamp.utc_offset_seconds).stamp,
                                e.level, hide_camera_secret(e.message, std::nullopt)));
  for (const auto& a : snapshot.activity) {
    // A finished activity is dated by its end, any other by when it was submitted.
    const std::uint64_t at = a.finished_at_ms.value_or(a.submitted_at_ms);
    // Past the signed range the time counts as negative: no time at all.
    std::optional<time_format::TimeTexts> texts;
    if (at <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      texts = time_format::format_local(static_cast<std::int64_t>(at));
    const std::string time = texts ? texts->stamp : time_format::timestamp_text().stamp;
    const std::string actor = fmt::format("{} [{}] · {}", a.actor.name, a.actor.id,
                                          a.actor.kind == session::ActorKind::agent ? "AI agent" : "Human");
    // A camera address may carry a sign-in: the copy never shows it.
    lines.push_back(fmt::format("{} [{} / {}]{} {}{}", time, actor, frames_text(a),
                                a.camera ? fmt::format(" [{}]", format::redacted_url(*a.camera)) : "",
                                hide_camera_secret(a.label, a.camera),
                                a.detail ? "\n" + hide_camera_secret(*a.detail, a.camera) : ""));
  }
  // Newlines go between the entries only, so the text has none at its end and an empty session
  // gives an empty string.
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace rudivedava::gui::features::activity_log
