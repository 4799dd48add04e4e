#pragma once
// A session running in another process, reached through its request
// server as a session::Client: each operation is one request with the
// client's actor (or the call's) and the operation's own reply deadline
// (or the call's time-out). Snapshots and watches come from the `status`
// and `activity` operations; frames stay in the session's process.

#include <string>

#include "camera/families.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/client.hpp"

namespace rudivedava::ipc {

class SessionClient final : public session::Client {
 public:
  // Operations are checked against `families`, the calling process's,
  // before they are sent: once, as they enter, unless they come checked.
  SessionClient(std::string session, camera::SourceFamilies families,
                session::SessionActor actor = session::SessionActor::process(session::ProcessRole::command_line));

  const std::string& name() const { return session_; }

  json::Value request(const session::SessionCommand& command, const session::Call& call = {}) override;
  json::Value request(const session::CheckedCommand& command, const session::Call& call = {}) override;
  // A checked operation sent without waiting: on a thread of its own, as
  // an unchecked one is.
  using session::Client::submit;
  using session::Client::submit_then;
  std::future<json::Value> submit(const session::CheckedCommand& command, const session::Call& call = {}) override;
  void submit_then(const session::CheckedCommand& command, const session::Call& call,
                   std::weak_ptr<runtime::Threads> threads, std::function<void(Result<json::Value>)> done) override;
  // Ready when the session's descriptor is there and the session answers
  // a probe within 200 ms.
  session::Health health() override;

 private:
  std::string session_;
  camera::SourceFamilies families_;
  session::SessionActor actor_;
};

}  // namespace rudivedava::ipc
