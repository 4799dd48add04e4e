/*
 * Hands the calls of captures, the saver and forwarding on to the engine's free functions, or
 * straight to the objects in the shared handle. The host keeps no state of its own beyond that
 * handle. Job and forwarding values travel through the session snapshot, read under a shared lock
 * and written under an exclusive one.
 */
#include "engine/worker/host.hpp"

#include "engine/worker/engine.hpp"
#include "frame/kernels.hpp"

namespace rudivedava::engine {

std::string_view level_word(LogLevel level) {
  switch (level) {
    case LogLevel::info: return "info";
    case LogLevel::warn: return "warn";
    case LogLevel::error: return "error";
  }
  // A value that matches no case is worded as info.
  return "info";
}

frame::Work WorkerHost::conversion_work() { return frame::work_of(handle_->settings); }

bool WorkerHost::interrupted() { return engine::interrupted(handle_); }
bool WorkerHost::capture_stop_requested() { return engine::capture_stop_requested(handle_); }

void WorkerHost::push_log(LogLevel level, std::string message) {
  engine::push_log(handle_, level_word(level), std::move(message));
}

void WorkerHost::publish_frame(const types::SharedFrame& frame, types::Publish when) {
  engine::publish_frame(handle_, frame, when);
}

void WorkerHost::publish_auto(const auto_::AutoController& controller) { engine::publish_auto(handle_, controller); }

void WorkerHost::push_saved(dataset::SavedFile file) { handle_->saved.push(std::move(file)); }

SharedNamer& WorkerHost::namer() { return handle_->namer; }

void WorkerHost::wake() { handle_->commands.wake(); }

void WorkerHost::publish_jobs(std::vector<scheduling::CaptureJob> jobs) {
  std::unique_lock lock(handle_->snapshot_lock);
  handle_->snapshot.jobs = std::move(jobs);
}

ForwardingFields WorkerHost::forwarding_fields() {
  // One lock covers all five fields, so a reader cannot get a new forwarding id beside the old end
  // time.
  std::shared_lock lock(handle_->snapshot_lock);
  const auto& c = handle_->snapshot;
  return {c.forwarding, c.forwarding_id, c.forwarding_since_ms, c.forwarding_until_ms, c.recording_path};
}

void WorkerHost::publish_forwarding(const ForwardingFields& fields,
                                    const std::optional<media::ForwardingProgress>& progress,
                                    std::optional<LogEntry> log) {
  // The log line and the fields change under the same lock, so a snapshot reader sees both or
  // neither.
  std::unique_lock lock(handle_->snapshot_lock);
  if (log) append_log(handle_->snapshot, level_word(log->level), std::move(log->message));
  auto& c = handle_->snapshot;
  c.forwarding = fields.forwarding;
  c.forwarding_id = fields.forwarding_id;
  c.forwarding_since_ms = fields.since_ms;
  c.forwarding_until_ms = fields.until_ms;
  c.recording_path = fields.recording_path;
  // Without progress the previous figures stay in the snapshot; they are not cleared.
  if (progress) c.forwarding_progress = progress;
}

}  // namespace rudivedava::engine
