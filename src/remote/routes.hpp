#pragma once
// The status and data routes of the browser server: "/health", "/metrics"
// and the read-only routes of the JSON interface, computed from the session
// through SessionView and from the host's storage, destination and resource
// services.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "remote/command.hpp"
#include "remote/preview.hpp"
#include "remote/server.hpp"
#include "session/protocol/activity.hpp"
#include "session/protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::remote {

inline constexpr std::uint32_t kMaxWatchers = 32;
inline constexpr std::uint64_t kDefaultActivityWaitMs = 20000;
inline constexpr std::uint64_t kMaxActivityWaitMs = 25000;

struct AnalyticsHealth {
  bool ready = false;
  std::optional<std::string> error;  // only when the store reports one
  std::uint64_t retention_seconds = 0;
  std::uint64_t sample_interval_seconds = 0;
  std::uint64_t max_samples = 0;
};

// What the routes read of the running session. Every call may come from
// several connection threads at once.
// build_snapshot (from CommandSession) builds it without noting a client
// read; submit queues an operation.
class SessionView : public CommandSession {
 public:
  // Notes that a client read the session (what a snapshot request does).
  virtual void note_client_read() = 0;
  // Not shut down, and its status refresh has started.
  virtual bool ready() = 0;
  virtual std::chrono::system_clock::time_point started_at() = 0;
  // Waits until the activity revision differs from `after`, the time-out
  // passes or the log closes; returns the revision then.
  virtual std::uint64_t wait_newer(std::uint64_t after, std::chrono::milliseconds timeout) = 0;
  // Every activity record, oldest first, and the revision they belong to.
  virtual std::pair<std::vector<session::activity::SessionActivity>, std::uint64_t> activity_records() = 0;
  virtual AnalyticsHealth analytics_health() = 0;

  // ---- frames ----
  // The id of the session's active camera, if any.
  virtual std::optional<std::string> active_camera() = 0;
  // None when the camera has no feed or no frame yet; otherwise its newest
  // frame and a tag that differs whenever the frame does.
  virtual std::optional<std::pair<std::uint64_t, types::SharedFrame>> latest_frame_tagged(std::string_view camera) = 0;
  // The camera's full frame size when its frames arrive as reduced previews.
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> preview_of(std::string_view camera) = 0;
};

class SessionRoutes : public Routes {
 public:
  explicit SessionRoutes(std::shared_ptr<SessionView> session, CommandPolicy policy = {},
                         Clock::duration preview_max_age = kPreviewMaxAge)
      : session_(std::move(session)), policy_(std::move(policy)), previews_(preview_max_age) {}
  Response answer(std::string_view path, const Request& request, const RouteContext& context) override;

  Response health(const RouteContext& context);
  Response activity(std::string_view query, const RouteContext& context);
  PreviewCache& previews() { return previews_; }

 private:
  std::shared_ptr<SessionView> session_;
  CommandPolicy policy_;
  PreviewCache previews_;
};

// The query of "/api/analytics.svg": nothing for the standard report, else
// the width clamped to 180..2048, or the refusal.
std::expected<std::optional<std::uint32_t>, Failure> analytics_width(std::string_view query);

struct ActivityQuery {
  std::optional<std::uint64_t> after;
  std::optional<std::uint64_t> timeout_ms;
  bool operator==(const ActivityQuery&) const = default;
};
std::expected<ActivityQuery, Failure> parse_activity_query(std::string_view query);

}  // namespace rudivedava::remote
