#pragma once
// The request server's view of an in-process session: every request of a
// local client runs through the session handle, recorded with the activity
// origin "client".

#include "ipc/server.hpp"
#include "session/handle.hpp"

namespace rudivedava::ipc {

class HandlePort final : public SessionPort {
 public:
  explicit HandlePort(session::SessionHandle session) : session_(std::move(session)) {}

  json::Value request_as(const session::SessionCommand& command, const session::SessionActor& actor) override;
  json::Value request_to_as(const std::string& camera, const session::SessionCommand& command,
                            const session::SessionActor& actor) override;
  std::uint64_t activity_revision() override;
  void stop_capture(const std::optional<std::string>& camera, const std::function<bool()>& still_waiting) override;

 private:
  session::SessionHandle session_;
};

}  // namespace rudivedava::ipc
