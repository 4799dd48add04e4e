#pragma once
// The door to a session running in this process: a session::Client over a
// SessionHandle. Every operation it carries is recorded with its origin
// (the workbench's "gui", every other door's "client"), and the
// permissions it was given bound what the session opens for it, whatever
// the door checked before.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "session/handle.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::session {

struct LocalAccess {
  ActivityOrigin origin = ActivityOrigin::client;
  // The actor of operations whose call names none.
  SessionActor actor = SessionActor::process(ProcessRole::command_line);
  // Granted only where the session's own handle grants them too.
  bool allow_hubs = true;
  bool allow_saved_sign_ins = true;
};

class LocalClient final : public Client {
 public:
  // `session` is copied; the copy keeps only the permissions both grant.
  explicit LocalClient(const SessionHandle& session, LocalAccess access = {});

  // An unchecked operation is checked here, once, against the session's
  // families; a checked one goes to the session's admission as it is.
  json::Value request(const SessionCommand& command, const Call& call = {}) override;
  json::Value request(const CheckedCommand& command, const Call& call = {}) override;
  std::future<json::Value> submit(const SessionCommand& command, const Call& call = {}) override;
  std::future<json::Value> submit(const CheckedCommand& command, const Call& call = {}) override;
  void submit_then(const SessionCommand& command, const Call& call, std::weak_ptr<runtime::Threads> threads,
                   std::function<void(Result<json::Value>)> done) override;
  void submit_then(const CheckedCommand& command, const Call& call, std::weak_ptr<runtime::Threads> threads,
                   std::function<void(Result<json::Value>)> done) override;
  SessionSnapshot snapshot(SnapshotRead read, const std::optional<std::string>& camera = std::nullopt) override;
  std::optional<SessionSnapshot> snapshot_since(SnapshotRead read, std::uint64_t revision) override;
  std::optional<std::string> active_camera() override;
  std::uint64_t activity_revision() override;
  Health health() override;
  std::optional<LatestFrame> latest_frame(std::string_view camera) override;
  std::uint64_t frame_sequence(const std::vector<std::string>& cameras) override;
  std::optional<std::uint64_t> wait_frame_sequence(const std::vector<std::string>& cameras, std::uint64_t seen,
                                                   std::chrono::nanoseconds most, std::stop_token stop) override;
  types::SharedFrame captured_frame(const std::optional<std::string>& camera) override;
  types::SharedFrame fresh_frame(std::string_view camera, std::chrono::milliseconds wait) override;
  std::unique_ptr<Watch> watch(std::optional<std::string> camera, unsigned aspects) override;
  std::shared_ptr<SessionAnalytics> analytics() override;

  // The client's own copy of the session's handle, with its permissions.
  const SessionHandle& handle() const { return session_; }

 private:
  SessionHandle session_;
  LocalAccess access_;
  std::chrono::system_clock::time_point started_at_;
};

}  // namespace rudivedava::session
