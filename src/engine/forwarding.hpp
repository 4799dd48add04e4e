#pragma once
// Forwarding and recording control: one encoder child at a time takes the
// worker's stream to a network destination or a video file. This is the
// forward, stop_forward and stop_forward_if side; feeding frames and the
// timed end belong to the engine loop, which reads the slot and the clock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "context/context.hpp"
#include "destination/resolve.hpp"
#include "engine/capture_host.hpp"
#include "engine/forward_clock.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "media_forward/config.hpp"
#include "media_forward/forwarder.hpp"
#include "naming/namer.hpp"
#include "replies/forward.hpp"
#include "runtime/settings.hpp"
#include "scheduling/jobs.hpp"
#include "storage/writer.hpp"

namespace rudivedava::engine {

class Jobs;

// stop_forward_if found another recording, or none, in the slot.
inline constexpr ErrorCode forward_changed_code{"engine.forward_changed"};
Error forward_changed();

struct ForwardRequest {
  std::string output;
  std::string codec = "h264";
  std::string encoder = "auto";
  double fps = 30;
  std::string bitrate = "4M";
  storage::StoragePolicy storage;
  std::uint64_t max_file_bytes = media::kDefaultMaxFileBytes;
  std::optional<std::string> destination;
  naming::OnExists on_exists;
  context::Context context;
  std::optional<std::uint64_t> duration_ms;
  bool allow_visible_secret = false;
};


struct ReservedRecording {
  std::filesystem::path path;
  std::unique_ptr<storage::StorageWriter> writer;
  destination::Resolved resolved;
};

// Picks and opens the first free recording file of a templated output,
// admitted through `ledgers`.
ReservedRecording reserve_recording(storage::Ledgers& ledgers, SharedNamer& namer, const media::ForwardSettings& config,
                                    const std::string& camera_label, bool on_exists_number,
                                    const context::Context& context);

// A stop's statistics of the forwarding that ended; none when nothing was
// forwarding.
std::optional<replies::ForwardingStats> stop_statistics(const std::optional<media::ForwardStats>& stats);

// 32 lower-case hexadecimal digits from the system's random source.
std::string recording_identity();

// How the end of a forwarding is told in the log, as one step with the end
// itself (CaptureHost::publish_forwarding).
struct ForwardEnding {
  // The failure that ends it; the stop's own failure is then its
  // consequence and goes untold.
  std::optional<std::string> cause;
  // The entry of a stop that succeeds, and of one that fails.
  std::optional<std::string> finished;
  std::function<std::string(const Error&)> failed;
};

class Forwarding {
 public:
  // `settings` and `programs`: the process's, when the engine has them:
  // what the forwarder's encoder may use and the FFmpeg it runs.
  Forwarding(std::shared_ptr<CaptureHost> host, runtime::Settings& settings, std::shared_ptr<media::Programs> programs);

  replies::ForwardReply forward(camera::Camera* camera, auto_::AutoController* controller,
                                const ForwardRequest& request);
  // Ends the forwarding (if any), hands a written file to the saved-files
  // log and clears the published fields, told as `ending` says; the
  // statistics, none when idle.
  std::optional<media::ForwardStats> stop(auto_::AutoController* controller, const ForwardEnding& ending = {});
  replies::StopForwardReply stop_forward(auto_::AutoController* controller);
  replies::StopForwardReply stop_forward_if(std::string_view forwarding_id, auto_::AutoController* controller);

  bool active() const { return forwarder_ != nullptr; }
  media::Forwarder* forwarder() { return forwarder_.get(); }
  double fps() const { return fps_; }
  const std::optional<ForwardClock>& clock() const { return clock_; }
  std::optional<ForwardClock>& clock() { return clock_; }
  const std::optional<scheduling::RecordingMeta>& recording() const { return recording_; }

  // "recording" or "forwarding", then "scheduled captures" when a job is active.
  std::vector<std::string> running_activities(const Jobs& jobs) const;

 private:
  std::shared_ptr<CaptureHost> host_;
  runtime::Settings& settings_;
  std::shared_ptr<media::Programs> programs_;
  std::unique_ptr<media::Forwarder> forwarder_;
  double fps_ = 0;
  std::optional<ForwardClock> clock_;
  std::optional<scheduling::RecordingMeta> recording_;
};

}  // namespace rudivedava::engine
