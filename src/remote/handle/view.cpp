/*
 * Adapts an in-process session to the interface that the browser routes use. The constructor
 * copies the session handle and narrows the copy's permissions, and the other methods then go
 * through that copy, either to its own operations or to the coordinator behind it. Snapshots and
 * client reads are separate calls, because only the latter touch the coordinator. session_routes
 * builds the view together with a command policy from the same two flags, so the route checks and
 * the handle agree.
 */
#include "remote/handle/view.hpp"

#include <mutex>

#include "session/coordinator.hpp"
#include "session/process.hpp"

namespace rudivedava::remote {

HandleView::HandleView(const session::SessionHandle& session, bool allow_hubs, bool allow_saved_sign_ins)
    : session_(session) {
  // Both sides must agree, so a serve option can take a permission away but cannot grant one the
  // original session lacks. The caller's handle is left as it was.
  session_.allow_hubs = session.allow_hubs && allow_hubs;
  session_.allow_saved_sign_ins = session.allow_saved_sign_ins && allow_saved_sign_ins;
  // The session keeps only its monotonic start; the wall-clock start is
  // read back from it once, so uptime never jumps with a clock change.
  const auto since = std::chrono::steady_clock::now() - session_.coordinator->started;
  // A session that began 90 seconds ago gets the current wall-clock time minus 90 seconds. The
  // cast is needed because the two clocks may count in different units.
  started_at_ = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(since);
}

// The activity origin is fixed to client here, whoever the actor is; the actor travels beside it
// as its own argument.
std::future<json::Value> HandleView::submit(const std::optional<std::string>& camera,
                                            const session::SessionCommand& command,
                                            const session::SessionActor& actor) {
  return session_.submit_target(camera, command, session::ActivityOrigin::client, actor);
}

// Unlike SessionHandle::snapshot, not a client's read: health checks must not
// keep the refresh at its fast cadence.
session::SessionSnapshot HandleView::build_snapshot() { return session_.build_snapshot(); }

// Kept apart from build_snapshot, so a caller that serves a real client has to make this call
// itself for the read to count.
void HandleView::note_client_read() { session_.coordinator->touch(); }

bool HandleView::ready() {
  const auto& c = *session_.coordinator;
  // Needs both: the coordinator is not stopping, and its refresh thread has been started and not
  // yet joined.
  return !c.stopping.load() && c.refresh.joinable();
}

std::chrono::system_clock::time_point HandleView::started_at() { return started_at_; }

std::uint64_t HandleView::wait_newer(std::uint64_t after, std::chrono::milliseconds timeout) {
  return session_.coordinator->activity->wait_newer(after, timeout);
}

std::pair<std::vector<session::activity::SessionActivity>, std::uint64_t> HandleView::activity_records() {
  return session_.coordinator->activity->list();
}

AnalyticsHealth HandleView::analytics_health() {
  AnalyticsHealth health;
  health.ready = false;
  health.error = "the capture analytics store is not part of this build";
  return health;
}

std::optional<std::string> HandleView::active_camera() { return session_.active_camera(); }

std::optional<std::pair<std::uint64_t, types::SharedFrame>> HandleView::latest_frame_tagged(std::string_view camera) {
  return session_.latest_frame_tagged(camera);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> HandleView::preview_of(std::string_view camera) {
  auto feed = session_.feed_for(camera);
  if (!feed) return std::nullopt;
  // The ring is read under the feed's mutex, which stays held until the width and height have been
  // copied into the result. A missing feed and a feed without a preview source both come back as
  // nullopt.
  std::lock_guard lock(feed->mutex);
  const auto source = feed->ring().last_preview_of();
  if (!source) return std::nullopt;
  return std::make_pair(source->width, source->height);
}

std::shared_ptr<SessionRoutes> session_routes(const session::SessionHandle& session, bool allow_hubs,
                                              bool allow_saved_sign_ins) {
  // is_saved stays empty, so handle_command asks the system sign-in store. The flags go to the
  // policy, which gives the sender an explanatory refusal, and again to the view, whose handle
  // carries the same limits.
  CommandPolicy policy;
  policy.allow_hubs = allow_hubs;
  policy.allow_saved_sign_ins = allow_saved_sign_ins;
  return std::make_shared<SessionRoutes>(std::make_shared<HandleView>(session, allow_hubs, allow_saved_sign_ins),
                                         std::move(policy));
}

}  // namespace rudivedava::remote
