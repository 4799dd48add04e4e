#pragma once
// Prompt measurements of one camera at an interval: a worker thread takes
// a fresh frame from the session, asks a vision model to measure it and
// stores the answers in the session's analytics store. The workbench's
// prompt-measurement panel starts, stops and polls it; one worker at a
// time per object. The session is reached through its client, which must
// be in the session's process (frames and the store stay there). A frame
// leaves the computer only for a run a person started.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ai/definitions.hpp"
#include "error/error.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/client.hpp"
#include "types/types.hpp"

namespace rudivedava::video_analytics {

struct VideoAnalyticsConfig {
  std::string camera;  // the camera's id
  ai::ModelConfig model;
  std::vector<ai::MeasurementDefinition> measurements;
  std::uint64_t interval_seconds = 60;  // 5..3600

  // The first failing rule's message, or nothing.
  std::optional<std::string> validate() const;
};

struct Status {
  std::optional<std::string> last_error;
  std::uint64_t recorded = 0;
  bool running = false;
  bool measuring = false;
};

// Measures one frame; `cancel` is set when the program exits during the call.
using Analyzer = std::function<std::vector<ai::MeasurementOutput>(
    const ai::ModelConfig&, std::span<const ai::MeasurementDefinition>, const types::Frame&, const std::atomic<bool>* cancel)>;

// What a handle shares with its worker, behind one lock.
struct Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::string> last_error;
  std::uint64_t recorded = 0;
  bool running = false;
  bool measuring = false;
  std::shared_ptr<std::atomic<bool>> stop_flag;  // from a start until the worker ends
  bool worker = false;                           // a worker thread runs
};

class VideoAnalytics {
 public:
  // `threads` (the process owner's) runs the worker and, at exit, ends a
  // model call in flight and joins it. Without `analyzer` frames go to
  // the configured provider.
  VideoAnalytics(std::shared_ptr<session::Client> session, runtime::Threads& threads, Analyzer analyzer = {});
  ~VideoAnalytics();
  VideoAnalytics(const VideoAnalytics&) = delete;
  VideoAnalytics& operator=(const VideoAnalytics&) = delete;

  // Returns once the worker runs; throws Error with the refusal.
  void start(VideoAnalyticsConfig config);
  // Asks the run to end without waiting for it; a model call in flight
  // finishes and its answer is thrown away.
  void stop();
  Status status() const;

 private:
  std::shared_ptr<session::Client> session_;
  runtime::Threads& threads_;
  Analyzer analyzer_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The worker's body.
void run_worker(const VideoAnalyticsConfig& config, session::Client& session, Shared& shared,
                const std::shared_ptr<std::atomic<bool>>& stop_flag, const Analyzer& analyzer,
                const std::stop_token& exiting);

}  // namespace rudivedava::video_analytics
