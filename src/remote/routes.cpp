/*
 * Turns a path the server has already admitted into a Response: answer() compares it with the
 * known routes in turn and computes the document itself or passes the query to a handler. Query
 * text becomes plain numbers first, and a parse failure carries the status to send. The analytics
 * and measurement handlers fetch the session's store on each call, so a null store becomes a 503
 * there and an error entry in the health document. Handlers may run on several connection threads
 * at once; the stopping flag and the watcher count they share are atomics in RouteContext.
 */
#include "remote/routes.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analytics/report.hpp"
#include "analytics_measurements/sample.hpp"
#include "destination/destination.hpp"
#include "engine/metadata.hpp"
#include "error/error.hpp"
#include "resources/buffers/buffers.hpp"
#include "session_protocol/replies.hpp"
#include "storage/status.hpp"

namespace rudivedava::remote {

namespace {

// A session in another process, or one opened without a store, keeps no
// capture analytics; its routes say so instead of answering empty documents.
constexpr std::string_view kNoAnalytics = "this session keeps no capture analytics";

// A success answer whose result is JSON text written in its own key order.
Response ok_text_response(std::string_view result) {
  std::string body;
  body.reserve(result.size() + 32);
  // The result is spliced in verbatim, so it must already be one complete JSON value.
  body.append(R"({"ok":true,"result":)").append(result).append(R"(,"version":1})");
  return Response{200, "application/json; charset=utf-8", {}, std::move(body)};
}

Response svg_response(std::string svg) { return Response{200, "image/svg+xml; charset=utf-8", {}, std::move(svg)}; }

// True for empty text as well, so a caller that needs at least one digit must check the length
// itself.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The caller must have checked that the text holds digits only. Empty text gives 0, and a value
// beyond 64 bits gives nothing.
std::optional<std::uint64_t> to_u64(std::string_view digits) {
  std::uint64_t v = 0;
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because the product could wrap. With v at 1844674407370955161 a
    // final digit 5 still fits, giving the largest 64-bit value, while a 6 is refused.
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
  // Subtracts unconditionally, so a unit may exist only on a path that also adds one to the count.
  ~WatcherUnit() { watchers.fetch_sub(1, std::memory_order_acq_rel); }
};

}  // namespace

std::expected<std::optional<std::uint32_t>, Failure> analytics_width(std::string_view query) {
  if (query.empty()) return std::nullopt;
  // "width=" has six characters, so seven is the shortest query with a digit. Only digits may
  // follow, which also refuses a second parameter such as "width=300&x=1".
  if (query.size() < 7 || !query.starts_with("width=") || !all_digits(query.substr(6))) {
    return std::unexpected(Failure{400, "analytics query accepts one unsigned width"});
  }
  const auto value = to_u64(query.substr(6));
  if (!value || *value > UINT32_MAX) return std::unexpected(Failure{400, "analytics width is too large"});
  // Widths that fit 32 bits are adjusted rather than refused: 100 becomes 180 and 5000 becomes
  // 2048.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(*value, 180, 2048));
}

std::expected<ActivityQuery, Failure> parse_activity_query(std::string_view query) {
  ActivityQuery q;
  // Shared refusal for an unknown key, a repeated key and a timeout above the maximum, which all
  // reach the last branch below.
  const Failure keys{400, "activity query accepts one after and one timeout_ms (0..25000)"};
  for (const auto& [key, value] : query_pairs(query)) {
    if (!value) return std::unexpected(Failure{400, "activity query requires key=value"});
    if (!all_digits(*value)) return std::unexpected(Failure{400, "activity query values must be unsigned integers"});
    // all_digits accepts empty text and to_u64 would read it as 0, so "after=" is turned into no
    // number here and refused.
    const auto number = value->empty() ? std::nullopt : to_u64(*value);
    if (!number) return std::unexpected(Failure{400, "activity query integer is too large"});
    // A key is taken only while its field is still unset, so "after=5&after=6" fails at the second
    // pair.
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

Response SessionRoutes::health(const RouteContext& context) {
  // Not a client's read: health checks must not keep the refresh at its
  // fast cadence.
  const session::SessionSnapshot snapshot = session_->snapshot(session::SnapshotRead::quiet);
  const auto store = session_->analytics();
  analytics::AnalyticsHealth analytics;
  if (store) {
    analytics = store->health();
  } else {
    analytics.ready = false;
    analytics.error = std::string(kNoAnalytics);
  }
  const session::Health session = session_->health();
  // All three must hold: the server is not stopping, the session is ready and the analytics store
  // is ready. A session without a store is therefore reported as unavailable.
  const bool ready = !context.stopping.load(std::memory_order_acquire) && session.ready && analytics.ready;
  // Without a known start time the uptime comes out near zero. The lower bound of 0 below covers a
  // wall clock that was set back after the start.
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
  // The status code repeats the verdict, so a monitor can judge by it alone, and a 503 still
  // carries the full document.
  return json_response(ready ? 200 : 503, doc);
}

Response SessionRoutes::activity(std::string_view query, const RouteContext& context) {
  auto parsed = parse_activity_query(query);
  if (!parsed) return error_response(parsed.error().status, parsed.error().message);
  if (parsed->after) {
    // Made before the count is raised, so the refusals below also give their place back. It lives
    // until the session's request has returned, which keeps a waiting watcher counted.
    WatcherUnit unit{context.watchers};
    // fetch_add returns the count before this request: 0 to 31 go on, and a request that finds 32
    // already there is refused.
    if (context.watchers.fetch_add(1, std::memory_order_acq_rel) >= kMaxWatchers) {
      return error_response(503, "too many activity watchers; retry shortly");
    }
    // Checked once more before the wait, so that a stopping server does not begin one that could
    // last up to 25 seconds.
    if (context.stopping.load(std::memory_order_acquire)) return error_response(503, "remote server is stopping");
    return ok_response(session_->request(
        session::Activity{parsed->after, parsed->timeout_ms.value_or(kDefaultActivityWaitMs)}));
  }
  // Without "after" no watcher place is taken, and a timeout given alone is validated but not
  // passed on.
  return ok_response(session_->request(session::Activity{}));
}

Response SessionRoutes::analytics(std::string_view path, std::string_view query) {
  std::optional<std::uint32_t> width;
  // Only the picture takes a query; the other two paths ignore theirs. A bad width is answered 400
  // here, before the store is touched.
  if (path == "/api/analytics.svg") {
    auto parsed = analytics_width(query);
    if (!parsed) return error_response(parsed.error().status, parsed.error().message);
    width = *parsed;
  }
  try {
    const auto store = session_->analytics();
    // Thrown so that a missing store ends in the same 503 answer as a failure inside the store.
    if (!store) throw Error(std::string(kNoAnalytics));
    if (path == "/metrics") {
      return Response{200, "text/plain; version=0.0.4; charset=utf-8", {},
                      store->metrics(session_->snapshot(session::SnapshotRead::quiet))};
    }
    if (path == "/api/analytics") return ok_text_response(analytics::snapshot_json(store->snapshot()));
    // Without a width the store supplies its own picture; with one, a picture is rendered for this
    // request from a snapshot.
    if (!width) return svg_response(store->svg());
    analytics::SvgOptions options;
    options.embedded = true;
    options.width = *width;
    auto picture = analytics::render_svg_with_options(store->snapshot(), options);
    if (!picture) throw picture.error();
    return svg_response(std::move(*picture));
  } catch (const std::exception& e) {
    return error_response(503, fmt::format("analytics unavailable: {}", e.what()));
  }
}

Response SessionRoutes::measurements(std::string_view path) {
  try {
    const auto store = session_->analytics();
    if (!store) throw Error(std::string(kNoAnalytics));
    if (path == "/api/measurements.svg") return svg_response(store->measurement_svg());
    // Brackets and commas are added by hand around the samples, which the writer appends to the
    // same string. An empty history gives "[]".
    std::string list = "[";
    json::Writer w(list);
    bool first = true;
    for (const auto& sample : store->measurement_history()) {
      if (!first) list.push_back(',');
      first = false;
      analytics::measurements::write_sample(w, sample);
    }
    list.push_back(']');
    return ok_text_response(list);
  } catch (const std::exception& e) {
    return error_response(503, fmt::format("measurements unavailable: {}", e.what()));
  }
}

Response SessionRoutes::answer(std::string_view path, const Request& request, const RouteContext& context) {
  if (path == "/health") return health(context);
  if (path == "/metrics") return analytics(path, request.query);
  if (path == "/api/session") {
    // Counts as a client's read, unlike the quiet snapshots behind the health and metrics routes.
    return ok_response(session_->snapshot(session::SnapshotRead::client_read).to_value());
  }
  if (path == "/api/activity") return activity(request.query, context);
  if (path == "/api/command") return handle_command(*session_, families_, policy_, request, context.stopping);
  // Storage and destination failures are answered 500, while a failed resource report below is
  // answered 503.
  if (path == "/api/storage") return service_answer([this] { return storage::quota_status(ledgers_); });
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
      return ok_response(resources::snapshot(resources_, ledgers_));
    } catch (const std::exception& e) {
      return error_response(503, fmt::format("resources unavailable: {}", e.what()));
    }
  }
  if (path == "/api/analytics" || path == "/api/analytics.svg") return analytics(path, request.query);
  if (path == "/api/measurements" || path == "/api/measurements.svg") return measurements(path);
  if (path == "/api/preview") {
    // The limits in force and the host's pressure size the conversion.
    return handle_preview(*session_, families_, previews_, request.query, request.header("if-none-match"),
                          resources_.conversion_work(false));
  }
  // The server passes on only "/health", "/metrics" and the paths in its kApiRoutes table, so a
  // path added there needs a branch above or it ends here.
  return error_response(404, "API route not found");
}

}  // namespace rudivedava::remote
