#include "remote/routes.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "destination/destination.hpp"
#include "engine/metadata.hpp"
#include "error/error.hpp"
#include "resources/buffers/buffers.hpp"
#include "session_protocol/replies.hpp"
#include "storage/status.hpp"

namespace rudivedava::remote {

namespace {

// Capture analytics and prompt measurements have no store in this build;
// their routes say so instead of answering empty documents.
constexpr std::string_view kNoAnalytics = "the capture analytics store is not part of this build";

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> to_u64(std::string_view digits) {
  std::uint64_t v = 0;
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// A host service's answer, or 500 with its error chain.
template <class F>
Response service_answer(F&& f) {
  try {
    return ok_response(f());
  } catch (const std::exception& e) {
    return error_response(500, e.what());
  }
}

// Gives back the watcher unit taken on entry, on every path.
struct WatcherUnit {
  std::atomic<std::uint32_t>& watchers;
  ~WatcherUnit() { watchers.fetch_sub(1, std::memory_order_acq_rel); }
};

}  // namespace

std::expected<std::optional<std::uint32_t>, Failure> analytics_width(std::string_view query) {
  if (query.empty()) return std::nullopt;
  if (query.size() < 7 || !query.starts_with("width=") || !all_digits(query.substr(6))) {
    return std::unexpected(Failure{400, "analytics query accepts one unsigned width"});
  }
  const auto value = to_u64(query.substr(6));
  if (!value || *value > UINT32_MAX) return std::unexpected(Failure{400, "analytics width is too large"});
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*value, 180, 2048));
}

std::expected<ActivityQuery, Failure> parse_activity_query(std::string_view query) {
  ActivityQuery q;
  const Failure keys{400, "activity query accepts one after and one timeout_ms (0..25000)"};
  for (const auto& [key, value] : query_pairs(query)) {
    if (!value) return std::unexpected(Failure{400, "activity query requires key=value"});
    if (!all_digits(*value)) return std::unexpected(Failure{400, "activity query values must be unsigned integers"});
    const auto number = value->empty() ? std::nullopt : to_u64(*value);
    if (!number) return std::unexpected(Failure{400, "activity query integer is too large"});
    if (key == "after" && !q.after) {
      q.after = number;
    } else if (key == "timeout_ms" && !q.timeout_ms && *number <= kMaxActivityWaitMs) {
      q.timeout_ms = number;
    } else {
      return std::unexpected(keys);
    }
  }
  return q;
}

AnalyticsHealth no_analytics() {
  AnalyticsHealth health;
  health.ready = false;
  health.error = std::string(kNoAnalytics);
  return health;
}

Response SessionRoutes::health(const RouteContext& context) {
  // Not a client's read: health checks must not keep the refresh at its
  // fast cadence.
  const session::SessionSnapshot snapshot = session_->snapshot(session::SnapshotRead::quiet);
  const AnalyticsHealth analytics = analytics_();
  const session::Health session = session_->health();
  const bool ready = !context.stopping.load(std::memory_order_acquire) && session.ready && analytics.ready;
  const auto started_at = session.started_at.value_or(std::chrono::system_clock::now());
  const double uptime =
      std::max(0.0, std::chrono::duration<double>(std::chrono::system_clock::now() - started_at).count());
  const auto streaming = std::count_if(snapshot.cameras.begin(), snapshot.cameras.end(),
                                       [](const session::CameraSnapshot& c) { return c.streaming; });
  json::Value analytics_doc({{"ready", analytics.ready},
                             {"retention_seconds", analytics.retention_seconds},
                             {"sample_interval_seconds", analytics.sample_interval_seconds},
                             {"max_samples", analytics.max_samples}});
  if (analytics.error) analytics_doc["error"] = *analytics.error;
  json::Value doc({{"status", ready ? "ok" : "unavailable"},
                   {"ready", ready},
                   {"version", std::string(engine::kProgramVersion)},
                   {"uptime_seconds", uptime},
                   {"cameras", json::Value({{"connected", static_cast<std::uint64_t>(snapshot.cameras.size())},
                                            {"streaming", static_cast<std::uint64_t>(streaming)}})},
                   {"analytics", std::move(analytics_doc)}});
  return json_response(ready ? 200 : 503, doc);
}

Response SessionRoutes::activity(std::string_view query, const RouteContext& context) {
  auto parsed = parse_activity_query(query);
  if (!parsed) return error_response(parsed.error().status, parsed.error().message);
  if (parsed->after) {
    WatcherUnit unit{context.watchers};
    if (context.watchers.fetch_add(1, std::memory_order_acq_rel) >= kMaxWatchers) {
      return error_response(503, "too many activity watchers; retry shortly");
    }
    if (context.stopping.load(std::memory_order_acquire)) return error_response(503, "remote server is stopping");
    return ok_response(session_->request(
        session::Activity{parsed->after, parsed->timeout_ms.value_or(kDefaultActivityWaitMs)}));
  }
  return ok_response(session_->request(session::Activity{}));
}

Response SessionRoutes::answer(std::string_view path, const Request& request, const RouteContext& context) {
  if (path == "/health") return health(context);
  if (path == "/metrics") return error_response(503, fmt::format("analytics unavailable: {}", kNoAnalytics));
  if (path == "/api/session") {
    return ok_response(session_->snapshot(session::SnapshotRead::client_read).to_value());
  }
  if (path == "/api/activity") return activity(request.query, context);
  if (path == "/api/command") return handle_command(*session_, families_, policy_, request, context.stopping);
  if (path == "/api/storage") return service_answer([] { return storage::quota_status(); });
  if (path == "/api/destinations") {
    return service_answer([] {
      json::Value list = json::Value::array();
      for (const destination::Destination& d : destination::list()) {
        list.push_back(json::Value({{"name", d.name}, {"kind", "folder"}, {"location", d.describe()}}));
      }
      return json::Value({{"destinations", std::move(list)}});
    });
  }
  if (path == "/api/resources") {
    try {
      return ok_response(resources::snapshot());
    } catch (const std::exception& e) {
      return error_response(503, fmt::format("resources unavailable: {}", e.what()));
    }
  }
  if (path == "/api/analytics.svg") {
    if (auto width = analytics_width(request.query); !width) {
      return error_response(width.error().status, width.error().message);
    }
  }
  if (path == "/api/analytics" || path == "/api/analytics.svg") {
    return error_response(503, fmt::format("analytics unavailable: {}", kNoAnalytics));
  }
  if (path == "/api/measurements" || path == "/api/measurements.svg") {
    return error_response(503, fmt::format("measurements unavailable: {}", kNoAnalytics));
  }
  if (path == "/api/preview") return handle_preview(*session_, families_, previews_, request.query, request.header("if-none-match"));
  return error_response(404, "API route not found");
}

}  // namespace rudivedava::remote
