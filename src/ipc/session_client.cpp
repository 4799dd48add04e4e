/*
 * Carries commands to a session in another process: checks each once, picks its timeout and actor,
 * and sends it as one RPC call. Waiting and non-waiting forms all end in the checked request().
 */
#include "ipc/session_client.hpp"

#include <chrono>

#include "ipc/client.hpp"
#include "ipc/descriptor.hpp"

namespace rudivedava::ipc {

SessionClient::SessionClient(std::string session, camera::SourceFamilies families, session::SessionActor actor)
    : session_(std::move(session)), families_(std::move(families)), actor_(std::move(actor)) {}

json::Value SessionClient::request(const session::SessionCommand& command, const session::Call& call) {
  return request(session::CheckedCommand::check(command, families_).value(), call);
}

json::Value SessionClient::request(const session::CheckedCommand& command, const session::Call& call) {
  const std::chrono::milliseconds timeout = call.timeout.value_or(std::chrono::milliseconds(command->reply_deadline()));
  const session::SessionActor& actor = call.actor ? *call.actor : actor_;
  if (call.stop == nullptr) return call_to_as(families_, session_, call.camera, command, timeout, actor);
  // Asking to stop shuts the sending side of the request's connection,
  // which the session reads as "stop taking frames".
  EarlyStop connection;
  call.stop->attach([&connection] { connection.request(); });
  // Declared after connection and so destroyed before it: the callback is detached, on return or
  // throw, before the object it refers to goes away.
  struct Detach {
    session::EarlyStop* stop;
    ~Detach() { stop->detach(); }
  } detach{call.stop};
  return call_to_as(families_, session_, call.camera, command, timeout, actor, &connection);
}

std::future<json::Value> SessionClient::submit(const session::CheckedCommand& command, const session::Call& call) {
  // The task copies the command and call but keeps bare pointers to this client and to call.stop,
  // so both must live until it finishes.
  return std::async(std::launch::async, [this, command, call] { return request(command, call); });
}

void SessionClient::submit_then(const session::CheckedCommand& command, const session::Call& call,
                                std::weak_ptr<runtime::Threads> threads,
                                std::function<void(Result<json::Value>)> done) {
  hand_over(submit(command, call), threads, std::move(done));
}

session::Health SessionClient::health() {
  session::Health h;
  // A failure on the way, such as a missing descriptor, is reported as not ready and not thrown.
  try {
    h.ready = probe(read_descriptor(session_));
  } catch (const std::exception&) {
    h.ready = false;
  }
  return h;
}

}  // namespace rudivedava::ipc
