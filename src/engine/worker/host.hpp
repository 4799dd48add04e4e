#pragma once
// The worker's handles as captures, the saver, scheduled jobs and
// forwarding see them. One host serves the engine thread and the saver
// thread; every call takes only the lock of the handle it touches.

#include "engine/capture_host.hpp"
#include "engine/worker/handle.hpp"

namespace rudivedava::engine {

class WorkerHost final : public CaptureHost {
 public:
  explicit WorkerHost(WorkerHandle handle) : handle_(std::move(handle)) {}

  bool interrupted() override;
  bool capture_stop_requested() override;
  void push_log(LogLevel level, std::string message) override;
  void publish_frame(const types::SharedFrame& frame, types::Publish when) override;
  void publish_auto(const auto_::AutoController& controller) override;
  void push_saved(dataset::SavedFile file) override;
  SharedNamer& namer() override;
  void wake() override;
  void publish_jobs(std::vector<scheduling::CaptureJob> jobs) override;
  ForwardingFields forwarding_fields() override;
  void publish_forwarding(const ForwardingFields& fields, const std::optional<media::ForwardingProgress>& progress,
                          std::optional<LogEntry> log) override;
  frame::Work conversion_work() override;
  accel::Accelerators& accelerators() override { return handle_->accelerators; }
  storage::Ledgers& ledgers() override { return handle_->ledgers; }

  const WorkerHandle& handle() const { return handle_; }

 private:
  WorkerHandle handle_;
};

std::string_view level_word(LogLevel level);

}  // namespace rudivedava::engine
