#include "session/activity/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <variant>

#include "error/error.hpp"
#include "media/url.hpp"
#include "session_protocol/replies.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::session::activity {

namespace {

bool is_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

const std::string* string_member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::optional<std::uint64_t> unsigned_member(const json::Value& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

bool completed(const SessionActivity& r) {
  return (r.state == ActivityState::succeeded || r.state == ActivityState::failed) && !(r.job && r.job->active());
}

}  // namespace

std::vector<std::size_t> url_starts(std::string_view word) {
  std::vector<std::size_t> starts;
  std::size_t from = 0;
  while (true) {
    auto at = word.find("://", from);
    if (at == std::string_view::npos) break;
    std::size_t start = at;
    while (start > 0 && scheme_char(word[start - 1])) --start;
    starts.push_back(start);
    from = at + 3;
  }
  return starts;
}

std::string redact_urls(std::string_view word) {
  if (word.find("://") == std::string_view::npos) return std::string(word);
  auto starts = url_starts(word);
  std::string out(word.substr(0, starts.front()));
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t end = i + 1 < starts.size() ? starts[i + 1] : word.size();
    out += media::redact_url(word.substr(starts[i], end - starts[i]));
  }
  return out;
}

std::string redact_text(std::string_view text) {
  if (text.find("://") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t word_start = 0, i = 0;
  while (i < text.size()) {
    auto c = utf8::next_code_point(text, i);
    if (c && is_space(*c)) {
      out += redact_urls(text.substr(word_start, i - word_start));
      word_start = i;
    }
  }
  out += redact_urls(text.substr(word_start));
  return out;
}

std::string truncate(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t keep = limit < 3 ? 0 : limit - 3;
  // Back up to a character boundary: never end inside a sequence.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::string out(text.substr(0, keep));
  out += "\u2026";
  return out;
}

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count();
  std::uint64_t s = static_cast<std::uint64_t>(secs.count());
  if (s > std::numeric_limits<std::uint64_t>::max() / 1000) return std::numeric_limits<std::uint64_t>::max();
  return saturating_add(s * 1000, static_cast<std::uint64_t>(nanos) / 1000000);
}

ActivityJob job_from_capture_job(const scheduling::CaptureJob& job, std::uint32_t worker_pid) {
  ActivityJob out;
  out.id = job.id;
  out.worker_pid = worker_pid;
  out.status = job.status;
  out.count = job.count;
  out.captured = job.captured;
  if (job.last_file) out.last_file = truncate(redact_text(*job.last_file), kTextLimit);
  if (job.error) out.error = truncate(redact_text(*job.error), kDetailLimit);
  return out;
}

// ---- ticket ------------------------------------------------------------------------

ActivityTicket::~ActivityTicket() {
  if (!finished_ && store_) store_->finish_failed(id_, "command stopped before completion");
}

void ActivityTicket::finish(const json::Value& result) {
  if (finished_) return;
  finished_ = true;
  store_->finish_ok(id_, result);
}

void ActivityTicket::finish(const Error& error) {
  if (finished_) return;
  finished_ = true;
  store_->finish_failed(id_, error.text());
}

// ---- store -------------------------------------------------------------------------

SessionActivity* Activity::find(std::uint64_t id) {
  for (auto& r : records_)
    if (r.id == id) return &r;
  return nullptr;
}

void Activity::trim() {
  std::size_t count = std::count_if(records_.begin(), records_.end(), completed);
  if (count <= kCompletedKept) return;
  std::size_t excess = count - kCompletedKept;
  for (auto it = records_.begin(); it != records_.end() && excess > 0;) {
    if (completed(*it)) {
      it = records_.erase(it);
      --excess;
    } else {
      ++it;
    }
  }
}

void Activity::bump() {
  if (revision_ != std::numeric_limits<std::uint64_t>::max()) ++revision_;
  cv_.notify_all();
  if (listener_) listener_();
}

void Activity::changed() {
  trim();
  bump();
}

ActivityTicket Activity::begin(ActivityOrigin origin, SessionActor actor, Op operation,
                               std::optional<std::string> camera, std::optional<std::string> feature,
                               std::string label) {
  std::lock_guard lock(mutex_);
  SessionActivity r;
  r.id = ++next_id_;
  r.origin = origin;
  r.actor = std::move(actor);
  r.operation = operation;
  r.camera = std::move(camera);
  r.feature = std::move(feature);
  r.label = std::move(label);
  r.state = ActivityState::queued;
  r.submitted_at_ms = now_ms();
  records_.push_back(std::move(r));
  changed();
  return ActivityTicket(shared_from_this(), next_id_);
}

void Activity::mark_running(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto* r = find(id);
  if (!r) return;
  r->state = ActivityState::running;
  r->started_at_ms = now_ms();
  bump();
}

namespace {

// What a finished operation's reply tells its record.
struct Told {
  std::optional<std::string> camera;
  std::vector<std::string> files;  // every file saved, in order
  std::optional<scheduling::CaptureJob> job;
  std::optional<std::uint64_t> worker_pid;
  std::optional<std::string> forwarding;
  std::vector<std::string> warnings;
  std::optional<std::string> history_unavailable;
};

// Replies with a record, as their records: those below name what the
// record keeps; the others tell it nothing.
template <class R>
Told told_by(const R&) {
  return {};
}
Told told_by(const ConnectReply& r) {
  Told out;
  if (r.connected) out.camera = r.connected->id;
  return out;
}
Told told_by(const replies::CaptureReply& r) { return Told{.files = r.files}; }
Told told_by(const replies::ScheduleReply& r) { return Told{.job = r.job, .worker_pid = r.worker_pid}; }
Told told_by(const replies::ForwardReply& r) {
  Told out;
  if (!r.forwarding.empty()) out.forwarding = r.forwarding;
  return out;
}
Told told_by(const SelectReply& r) { return Told{.camera = r.active_camera}; }
Told told_by(const SetReply& r) { return Told{.history_unavailable = r.history_unavailable}; }
Told told_by(const ExecuteReply& r) { return Told{.history_unavailable = r.history_unavailable}; }
Told told_by(const StreamReply& r) { return Told{.history_unavailable = r.history_unavailable}; }
Told told_by(const AutoReply& r) { return Told{.history_unavailable = r.history_unavailable}; }
Told told_by(const MemoryWriteReply& r) { return Told{.history_unavailable = r.history_unavailable}; }
Told told_by(const replies::SetupReply& r) { return Told{.warnings = r.warnings}; }

// Replies without a record, member by member: a missing or mistyped member
// is skipped.
Told told_by(const json::Value& result) {
  Told out;
  if (!result.is_object()) return out;
  if (auto connected = result.find("connected"); connected != result.end()) {
    if (const auto* id = string_member(*connected, "id")) out.camera = *id;
  }
  if (!out.camera) {
    if (const auto* active = string_member(result, "active_camera")) out.camera = *active;
  }
  if (auto files = result.find("files"); files != result.end() && files->is_array()) {
    for (const auto& f : *files)
      if (f.is_string()) out.files.push_back(f.get<std::string>());
  }
  if (auto job = result.find("job"); job != result.end()) {
    try {
      out.job = scheduling::CaptureJob::from_value(*job);
    } catch (const Error&) {
      // A job that does not read as a capture job leaves the record without one.
    }
  }
  out.worker_pid = unsigned_member(result, "worker_pid");
  if (const auto* fwd = string_member(result, "forwarding")) out.forwarding = *fwd;
  if (auto w = result.find("warnings"); w != result.end() && w->is_array()) {
    for (const auto& item : *w)
      if (item.is_string()) out.warnings.push_back(item.get<std::string>());
  }
  if (const auto* hu = string_member(result, "history_unavailable")) out.history_unavailable = *hu;
  return out;
}

// The record keeps an account of work already done: a reply that does not
// read as its operation's record tells it nothing, and never fails it.
template <Operation T>
Told told_as(const json::Value& result) {
  using R = reply_of<T>;
  // A discovery's warnings are kept one by one, a stray member skipped, as
  // before its reply had a record.
  if constexpr (std::is_same_v<R, json::Value> || std::is_same_v<T, Discover>) {
    return told_by(result);
  } else {
    try {
      return told_by(reply_from<R>(result));
    } catch (const std::exception&) {
      return {};
    }
  }
}

template <class... Ts>
constexpr std::array<Told (*)(const json::Value&), sizeof...(Ts)> told_as_each(const std::variant<Ts...>*) {
  return {told_as<Ts>...};
}
// By the operation it is recorded as: its own, or, for the operations that
// act on a named dataset or forwarding only if it is still the current one,
// that of the operation they guard, whose reply they share.
constexpr auto kTold = told_as_each(static_cast<const Fields*>(nullptr));

// The record's end from a successful result.
void fill_success(SessionActivity& r, const json::Value& result) {
  r.state = ActivityState::succeeded;
  const Told told = kTold[static_cast<std::size_t>(r.operation)](result);
  if (told.camera) r.camera = truncate(redact_text(*told.camera), kTextLimit);

  r.file_count = told.files.size();
  r.files.clear();
  for (const auto& f : told.files) {
    if (r.files.size() == 8) break;
    r.files.push_back(truncate(redact_text(f), kTextLimit));
  }

  std::optional<std::string> detail;
  if (!r.files.empty()) {
    std::string d;
    for (std::size_t i = 0; i < r.files.size(); ++i) {
      if (i) d += '\n';
      d += r.files[i];
    }
    if (r.files.size() < r.file_count)
      d += fmt::format("\n{} more files saved ({} total)", r.file_count - r.files.size(), r.file_count);
    detail = std::move(d);
  } else if (told.job) {
    detail = fmt::format("Capture job {} scheduled", told.job->id);
  } else if (told.forwarding) {
    detail = redact_text(*told.forwarding);
  } else if (!told.warnings.empty()) {
    std::string d;
    for (std::size_t i = 0; i < told.warnings.size(); ++i) {
      if (i) d += '\n';
      d += redact_text(told.warnings[i]);
    }
    detail = std::move(d);
  } else if (told.history_unavailable) {
    detail = redact_text(*told.history_unavailable);
  }
  if (detail) r.detail = truncate(*detail, kDetailLimit);

  if (told.job && told.worker_pid && *told.worker_pid <= std::numeric_limits<std::uint32_t>::max())
    r.job = job_from_capture_job(*told.job, static_cast<std::uint32_t>(*told.worker_pid));
}

}  // namespace

void Activity::finish_ok(std::uint64_t id, const json::Value& result) {
  std::lock_guard lock(mutex_);
  if (auto* r = find(id)) {
    r->finished_at_ms = now_ms();
    fill_success(*r, result);
  }
  // Fold a repeated identical discovery into the newest record.
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (it->id != id) continue;
    if (it != records_.begin()) {
      auto prev = std::prev(it);
      if (it->operation == op_of<Discover> && prev->operation == op_of<Discover> && it->state == prev->state &&
          (it->state == ActivityState::succeeded || it->state == ActivityState::failed) && it->actor == prev->actor &&
          it->label == prev->label && it->detail == prev->detail)
        records_.erase(prev);
    }
    break;
  }
  changed();
}

void Activity::finish_failed(std::uint64_t id, std::string_view detail) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(records_.begin(), records_.end(), [&](const SessionActivity& r) { return r.id == id; });
  if (it != records_.end()) {
    it->finished_at_ms = now_ms();
    it->state = ActivityState::failed;
    it->detail = truncate(redact_text(detail), kDetailLimit);
    if (it != records_.begin()) {
      auto prev = std::prev(it);
      if (it->operation == op_of<Discover> && prev->operation == op_of<Discover> &&
          prev->state == ActivityState::failed && it->actor == prev->actor && it->label == prev->label &&
          it->detail == prev->detail)
        records_.erase(prev);
    }
  }
  changed();
}

void Activity::cancel_jobs(const std::optional<std::string>& camera, std::optional<std::uint32_t> worker_pid,
                           std::string_view reason) {
  std::lock_guard lock(mutex_);
  bool any = false;
  for (auto& r : records_) {
    if (!r.job || !r.job->active()) continue;
    if (camera && r.camera != camera) continue;
    if (worker_pid && r.job->worker_pid != *worker_pid) continue;
    r.job->status = scheduling::JobStatus::cancelled;
    r.job->error = std::string(reason);
    r.detail = fmt::format("Capture job {} · cancelled · {}/{} frames · {}", r.job->id, r.job->captured,
                           r.job->count, reason);
    any = true;
  }
  if (any) changed();
}

void Activity::sync_jobs(const std::vector<CameraJobs>& cameras) {
  if (cameras.empty()) return;
  std::lock_guard lock(mutex_);
  bool any = false;
  for (auto& r : records_) {
    if (!r.camera || !r.job || !r.job->active()) continue;
    auto cam = std::find_if(cameras.begin(), cameras.end(), [&](const CameraJobs& c) {
      return c.id == *r.camera && c.worker_pid == r.job->worker_pid;
    });
    if (cam == cameras.end()) continue;
    auto job = std::find_if(cam->jobs.begin(), cam->jobs.end(),
                            [&](const scheduling::CaptureJob& j) { return j.id == r.job->id; });
    if (job == cam->jobs.end()) continue;
    auto candidate = job_from_capture_job(*job, cam->worker_pid);
    // Never move backwards.
    if (candidate.captured < r.job->captured) continue;
    if (r.job->status == scheduling::JobStatus::running && candidate.status == scheduling::JobStatus::pending) continue;
    if (candidate == *r.job) continue;
    r.file_count = candidate.captured;
    if (candidate.last_file) r.files = {truncate(*candidate.last_file, kTextLimit)};
    r.detail = truncate(
        fmt::format("Capture job {} · {} · {}/{} frames{}", candidate.id, scheduling::status_word(candidate.status),
                    candidate.captured, candidate.count, candidate.error ? " · " + *candidate.error : std::string()),
        kDetailLimit);
    r.job = std::move(candidate);
    any = true;
  }
  if (any) changed();
}

std::pair<std::vector<SessionActivity>, std::uint64_t> Activity::list() const {
  std::lock_guard lock(mutex_);
  return {std::vector<SessionActivity>(records_.begin(), records_.end()), revision_};
}

std::uint64_t Activity::revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

std::uint64_t Activity::wait_newer(std::uint64_t seen, std::chrono::nanoseconds timeout) const {
  auto now = std::chrono::steady_clock::now();
  if (timeout.count() < 0 || timeout > std::chrono::steady_clock::time_point::max() - now) {
    std::lock_guard lock(mutex_);
    return revision_;
  }
  auto deadline = now + timeout;
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, deadline, [&] { return revision_ != seen || closed_; });
  return revision_;
}

bool Activity::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void Activity::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
  if (listener_) listener_();
}

void Activity::on_change(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

}  // namespace rudivedava::session::activity
