/*
 * Keeps the state a task shares with its control handle, and turns what the task did into JSON and
 * short text for people. Calls enter the account through TaskAccount::add and saved files through
 * count_files; to_json writes both out. RunControl acts on one Shared from any thread: it sets the
 * atomic flags first, then touches log and status under their own mutexes. Where log_mutex and the
 * log's own mutex are both needed, log_mutex is taken first.
 */
#include "assistant/run/state.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "sys/sha256.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::run {

json::Value Leftover::to_json() const {
  json::Value out{{"kind", kind}, {"camera", camera}, {"summary", summary}};
  // An absent optional leaves its key out, unlike a StepAccount's note, which is written as null.
  if (job_id) out["job_id"] = *job_id;
  if (until_ms) out["until_ms"] = *until_ms;
  return out;
}

json::Value leftovers_json(const std::vector<Leftover>& leftovers) {
  json::Value out = json::Value::array();
  for (const auto& l : leftovers) out.push_back(l.to_json());
  return out;
}

json::Value StepAccount::to_json() const {
  json::Value out{{"tool", tool}, {"summary", summary}, {"outcome", outcome}};
  out["note"] = note ? json::Value(*note) : json::Value(nullptr);
  return out;
}

// The view returned is either a literal or the argument itself, so for other outcomes it lives
// only as long as the caller's string.
std::string_view step_outcome_text(std::string_view outcome) {
  if (outcome == "refused") return "refused by its checks";
  if (outcome == "denied") return "approval denied";
  if (outcome == "unanswered") return "approval unanswered";
  if (outcome == "not_run") return "not run";
  return outcome;  // "ran", "failed"
}

bool TaskAccount::add(StepAccount step) {
  if (steps.size() < kListedSteps) {
    steps.push_back(std::move(step));
    return true;
  }
  // Past the list, one entry per outcome is kept. If calls 101 to 103 end as not_run, ran and
  // not_run, `unlisted` holds {not_run, 2} and {ran, 1}.
  auto it = std::find_if(unlisted.begin(), unlisted.end(), [&](const UnlistedSteps& u) { return u.outcome == step.outcome; });
  if (it == unlisted.end()) it = unlisted.insert(unlisted.end(), UnlistedSteps{std::move(step.outcome), 0});
  ++it->count;
  return false;
}

std::uint64_t TaskAccount::not_run_as_asked() const {
  std::uint64_t n = 0;
  // Failed calls count as well: listed steps ran, failed and denied with an unlisted {not_run, 3}
  // give 1 + 1 + 3 = 5.
  for (const auto& step : steps) n += step.outcome != "ran";
  for (const auto& u : unlisted)
    if (u.outcome != "ran") n += u.count;
  return n;
}

json::Value TaskAccount::to_json() const {
  json::Value listed = json::Value::array();
  for (const auto& step : steps) listed.push_back(step.to_json());
  json::Value counted = json::Value::array();
  for (const auto& u : unlisted) counted.push_back({{"outcome", u.outcome}, {"count", u.count}});
  json::Value paths = json::Value::array();
  for (const auto& file : files) paths.push_back(file);
  return {{"steps", std::move(listed)},
          {"unlisted_steps", std::move(counted)},
          {"observations", observations},
          {"files_saved", files_saved},
          {"files", std::move(paths)}};
}

std::optional<std::string> unlisted_text(const std::vector<UnlistedSteps>& unlisted) {
  std::uint64_t total = 0;
  std::string parts;
  for (const auto& u : unlisted) {
    if (u.count == 0) continue;
    total += u.count;
    parts += fmt::format("{}{} {}", parts.empty() ? "" : ", ", u.count, step_outcome_text(u.outcome));
  }
  if (total == 0) return std::nullopt;
  // A single {denied, 1} reads "… and 1 more call: 1 approval denied".
  return fmt::format("\u2026 and {} more {}: {}", total, total == 1 ? "call" : "calls", parts);
}

std::string one_line(std::string_view text, std::size_t max_chars) {
  const auto is_break = [](char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
  };
  std::string out;
  out.reserve(std::min(text.size(), max_chars));
  bool broken = false;  // a line break since the last character kept
  std::size_t chars = 0;
  // For "a \n b" the break drops the blank after a and sets `broken`, the blank before b is
  // skipped, and b is preceded by one joining space: "a b". Breaks at the start or end leave
  // nothing behind, because that space is written only when a further character arrives and `out`
  // is not empty.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const auto c = utf8::next_code_point(text, i);
    if (c && is_break(*c)) {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      broken = true;
      continue;
    }
    if (broken && c && (*c == U' ' || *c == U'\t')) continue;
    // The mark waits for a character that no longer fits: with max_chars 2, "ab" stays whole and
    // "abc" becomes "ab…", one character more than the limit.
    if (chars == max_chars) {
      out += "\u2026";
      return out;
    }
    if (broken && !out.empty()) {
      out.push_back(' ');
      ++chars;
      if (chars == max_chars) {
        out += "\u2026";
        return out;
      }
    }
    broken = false;
    out.append(text.substr(at, i - at));
    ++chars;
  }
  return out;
}

void TaskAccount::count_files(const session::SessionSnapshot& snapshot, std::string_view actor_id) {
  // Starting from zero makes a repeated call recount the snapshot instead of adding to the last
  // count.
  files_saved = 0;
  files.clear();
  for (const auto& record : snapshot.activity) {
    if (record.actor.id != actor_id) continue;
    // The total comes from the record's own count, not from the length of its path list, so the
    // two may differ.
    files_saved += record.file_count;
    for (const auto& file : record.files) files.push_back(tools::redact::for_output_text(file));
  }
}

std::string_view outcome_name(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::finished: return "finished";
    case OutcomeKind::needs_user: return "needs_user";
    case OutcomeKind::stopped: return "stopped";
    case OutcomeKind::limit: return "limit";
    case OutcomeKind::failed: return "failed";
    case OutcomeKind::app_quit: return "app_quit";
  }
  return "failed";
}

RunPhase outcome_phase(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::finished: return RunPhase::finished;
    case OutcomeKind::needs_user: return RunPhase::needs_user;
    // A quit shares the stopped phase; outcome_name still tells the two apart.
    case OutcomeKind::stopped:
    case OutcomeKind::app_quit: return RunPhase::stopped;
    case OutcomeKind::limit: return RunPhase::limit_reached;
    case OutcomeKind::failed: return RunPhase::failed;
  }
  return RunPhase::failed;
}

std::vector<std::string> Shared::take_messages() {
  MarkedMutex::Lock lock(messages_mutex);
  // Moving out and clearing under one lock puts a message pushed meanwhile either in this batch or
  // in the next, not in both.
  std::vector<std::string> out(std::make_move_iterator(messages.begin()), std::make_move_iterator(messages.end()));
  messages.clear();
  return out;
}

void Shared::push_message(std::string message) {
  MarkedMutex::Lock lock(messages_mutex);
  messages.push_back(std::move(message));
}

void Shared::attach(std::shared_ptr<LockedLog> attached) {
  MarkedMutex::Lock lock(log_mutex);
  log = std::move(attached);
}

namespace {

std::uint64_t system_now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Writes a record whatever the log's mark says; failures are dropped: the
// control operations never fail.
void write_ignoring(LockedLog& log, std::string_view kind, const json::Value& fields, std::uint64_t t_ms) {
  // The lock sits inside the try, so a throwing record still marks log.mutex as broken while
  // unwinding; EndGuard reads that mark before it writes.
  try {
    MarkedMutex::Lock lock(log.mutex);
    log.log.record(kind, fields, t_ms);
  } catch (const std::exception&) {
  }
}

}  // namespace

void RunControl::stop() const {
  Shared& s = *shared_;
  if (s.ended.load()) return;
  // The flag is raised before log_mutex is taken. A run that is attaching its log therefore either
  // sees the stop under that lock or has the log in place when the record is written. Only the
  // call that flips the flag writes a record; repeated calls still raise stop_count.
  const bool was_stopped = s.stop.exchange(true);
  ++s.stop_count;
  if (!was_stopped) {
    MarkedMutex::Lock attachment(s.log_mutex);
    if (s.log) write_ignoring(*s.log, "stop", {{"by", "caller"}, {"reason", "requested"}}, system_now_ms());
  }
  // The stop flag has already taken effect here; a broken status mutex costs only the phase and
  // message.
  if (s.status_mutex.broken()) return;
  MarkedMutex::Lock lock(s.status_mutex);
  // Relies on the order of RunPhase: phases before `stopping` move up to it, while a final phase
  // such as `finished` is left alone.
  if (s.status.phase < RunPhase::stopping) {
    s.status.phase = RunPhase::stopping;
    s.status.message = "Finishing the current camera command\xE2\x80\xA6";
  }
}

RunStatus RunControl::status() const {
  MarkedMutex::Lock lock(shared_->status_mutex);
  return shared_->status;
}

void RunControl::finish_app_quit() const {
  Shared& s = *shared_;
  // The exchange lets one caller through, so a second quit, or one after the run has ended, writes
  // nothing.
  if (s.ended.exchange(true)) return;
  const bool was_stopped = s.stop.exchange(true);
  ++s.stop_count;
  json::Value summary;
  {
    MarkedMutex::Lock lock(s.summary_mutex);
    // Works on a copy, and the block releases summary_mutex before log_mutex is taken. A run
    // without a live summary yet starts from an empty object.
    summary = s.summary.is_null() ? json::Value::object() : s.summary;
  }
  summary["outcome"] = "app_quit";
  summary["summary"] = kAppQuit;
  MarkedMutex::Lock attachment(s.log_mutex);
  if (!s.log) return;
  const std::uint64_t now = system_now_ms();
  // A run not yet asked to stop gets its "stop" record before the "end" record, both with the same
  // time.
  if (!was_stopped) write_ignoring(*s.log, "stop", {{"by", "caller"}, {"reason", "requested"}}, now);
  write_ignoring(*s.log, "end", summary, now);
}

json::Value effort_value(const std::optional<provider::Effort>& effort) {
  return effort ? json::Value(provider::effort_word(*effort)) : json::Value(nullptr);
}

json::Value mode_value(bool autonomous) { return autonomous ? "autonomous" : "supervised"; }

json::Value actor_value(const session::SessionActor& actor) {
  return {{"id", actor.id}, {"name", actor.name}, {"kind", actor.kind == session::ActorKind::agent ? "agent" : "human"}};
}

Result<session::SessionActor> task_actor(std::string id, std::string name, session::ActorKind kind) {
  session::SessionActor actor{std::move(id), std::move(name), kind};
  // validate reports by throwing; this turns the exception into the Result that callers check.
  try {
    actor.validate();
  } catch (const Error& invalid) {
    return unexpected(invalid);
  }
  return actor;
}

std::string task_actor_id(std::uint32_t pid, std::string_view run_id) {
  return fmt::format("assistant:{}:{}", pid, sys::sha256_hex(run_id).substr(0, 8));
}

std::vector<std::pair<std::string, std::uint32_t>> scope_worker_pids(const std::vector<session::CameraSnapshot>& cameras,
                                                                     const std::set<std::string>& task_cameras) {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const auto& camera : cameras)
    if (task_cameras.contains(camera.info.id)) out.emplace_back(camera.info.id, camera.worker_pid);
  return out;
}

}  // namespace rudivedava::assistant::run
