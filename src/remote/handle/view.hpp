#pragma once
// The browser server's view of an in-process session. It keeps a handle of
// its own whose permissions follow the serve options, so the session itself
// refuses hub cameras and saved sign-ins that the browser was not granted,
// whatever passed the route's checks.

#include <chrono>

#include "remote/routes.hpp"
#include "session/handle.hpp"

namespace rudivedava::remote {

class HandleView final : public SessionView {
 public:
  // `session` is copied; the copy loses the permissions not allowed here.
  HandleView(const session::SessionHandle& session, bool allow_hubs, bool allow_saved_sign_ins);

  std::future<json::Value> submit(const std::optional<std::string>& camera, const session::SessionCommand& command,
                                  const session::SessionActor& actor) override;
  session::SessionSnapshot build_snapshot() override;
  void note_client_read() override;
  bool ready() override;
  std::chrono::system_clock::time_point started_at() override;
  std::uint64_t wait_newer(std::uint64_t after, std::chrono::milliseconds timeout) override;
  std::pair<std::vector<session::activity::SessionActivity>, std::uint64_t> activity_records() override;
  AnalyticsHealth analytics_health() override;
  std::optional<std::string> active_camera() override;
  std::optional<std::pair<std::uint64_t, types::SharedFrame>> latest_frame_tagged(std::string_view camera) override;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> preview_of(std::string_view camera) override;

  const session::SessionHandle& handle() const { return session_; }

 private:
  session::SessionHandle session_;
  std::chrono::system_clock::time_point started_at_;
};

// The routes of a served session and the policy that matches its handle.
std::shared_ptr<SessionRoutes> session_routes(const session::SessionHandle& session, bool allow_hubs,
                                              bool allow_saved_sign_ins);

}  // namespace rudivedava::remote
