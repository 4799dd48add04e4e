#pragma once
// The status and data routes of the browser server: "/health", "/metrics"
// and the read-only routes of the JSON interface, computed from the session
// through its session::Client and from the host's storage, destination and
// resource services.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "remote/command.hpp"
#include "remote/preview.hpp"
#include "remote/server.hpp"
#include "resources/limits.hpp"
#include "session_protocol/activity.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/snapshot.hpp"
#include "types/types.hpp"

namespace rudivedava::storage {
class Ledgers;
}

namespace rudivedava::remote {

inline constexpr std::uint32_t kMaxWatchers = 32;
inline constexpr std::uint64_t kDefaultActivityWaitMs = 20000;
inline constexpr std::uint64_t kMaxActivityWaitMs = 25000;

class SessionRoutes : public Routes {
 public:
  // Calls on `session` come from several connection threads at once.
  // Camera selectors are checked against `families`, the process's; the
  // resource report comes from the process's `resources`, the storage
  // use through its `ledgers`.
  SessionRoutes(std::shared_ptr<session::Client> session, camera::SourceFamilies families,
                resources::Monitor& resources, storage::Ledgers& ledgers, CommandPolicy policy = {},
                Clock::duration preview_max_age = kPreviewMaxAge)
      : session_(std::move(session)), families_(std::move(families)), resources_(resources), ledgers_(ledgers),
        policy_(std::move(policy)), previews_(preview_max_age) {}
  Response answer(std::string_view path, const Request& request, const RouteContext& context) override;

  Response health(const RouteContext& context);
  Response activity(std::string_view query, const RouteContext& context);
  // "/metrics", "/api/analytics" and "/api/analytics.svg" from the session's store.
  Response analytics(std::string_view path, std::string_view query);
  // "/api/measurements" and its picture.
  Response measurements(std::string_view path);
  PreviewCache& previews() { return previews_; }

 private:
  std::shared_ptr<session::Client> session_;
  camera::SourceFamilies families_;
  resources::Monitor& resources_;
  storage::Ledgers& ledgers_;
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
