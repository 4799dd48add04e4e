#include "ipc/handle/port.hpp"

namespace rudivedava::ipc {

json::Value HandlePort::request_as(const session::SessionCommand& command, const session::SessionActor& actor) {
  return session_.request_as(command, session::ActivityOrigin::client, actor);
}

json::Value HandlePort::request_to_as(const std::string& camera, const session::SessionCommand& command,
                                      const session::SessionActor& actor) {
  return session_.request_to_as(camera, command, session::ActivityOrigin::client, actor);
}

std::uint64_t HandlePort::activity_revision() { return session_.activity_revision(); }

void HandlePort::stop_capture(const std::optional<std::string>& camera, const std::function<bool()>& still_waiting) {
  session_.stop_capture(camera, still_waiting);
}

}  // namespace rudivedava::ipc
