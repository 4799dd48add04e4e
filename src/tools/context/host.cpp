#include "tools/context/host.hpp"

#include "error/error.hpp"
#include "ipc/session_client.hpp"

namespace rudivedava::tools::context {

namespace {

session::SessionActor this_process() { return session::SessionActor::process(session::ProcessRole::command_line); }

}  // namespace

// Refusing a null client here lets the other methods use it unchecked. The test reads the member,
// since the parameter has been moved from.
SessionHost::SessionHost(session::SessionActor actor, std::shared_ptr<session::Client> client, Reach reach)
    : actor_(std::move(actor)), client_(std::move(client)), reach_(reach) {
  if (!client_) throw Error("a tool host needs a session client");
}

// Rounding up turns 1.2 ms into 2 ms and 0.4 ms into 1 ms, where truncation would make the latter
// zero. Without a timeout the option keeps its default.
session::Call SessionHost::call(std::optional<std::string> camera) const {
  session::Call how;
  how.camera = std::move(camera);
  how.actor = actor_;
  // A part of a millisecond still waits that millisecond; zero stays zero
  // and is refused as such before anything is sent.
  if (reach_.timeout) how.timeout = std::chrono::ceil<std::chrono::milliseconds>(*reach_.timeout);
  return how;
}

json::Value SessionHost::execute(std::optional<std::string> camera, session::SessionCommand command) const {
  return client_->request(command, call(std::move(camera)));
}

// Hands the checked command on as it is, where the base class would unwrap it into an unchecked
// one.
json::Value SessionHost::execute(std::optional<std::string> camera, const session::CheckedCommand& command) const {
  return client_->request(command, call(std::move(camera)));
}

session::SessionSnapshot SessionHost::snapshot() const {
  if (!reach_.snapshot_by_status) return client_->snapshot(session::SnapshotRead::client_read);
  const json::Value reply = execute(std::nullopt, session::SessionCommand(session::Status{}));
  // Only the reading is guarded: a request that fails keeps its own error and is not reported as
  // an unreadable status.
  try {
    return session::SessionSnapshot::deserialize(reply);
  } catch (const Error& unreadable) {
    throw unreadable.context("the session sent an unreadable status");
  }
}

// The new host shares the client and copies the reach; this host keeps its actor.
SharedHost SessionHost::with_actor(session::SessionActor actor) const {
  return std::make_shared<SessionHost>(std::move(actor), client_, reach_);
}

SharedHost named_session(std::string session, camera::SourceFamilies families,
                         std::optional<session::SessionActor> actor, std::optional<std::chrono::nanoseconds> timeout) {
  // The client gets a copy of the actor before the host takes it by move, so both name the same
  // one.
  session::SessionActor acting = actor ? std::move(*actor) : this_process();
  // The client keeps no connection: each request opens its own.
  auto client = std::make_shared<ipc::SessionClient>(std::move(session), std::move(families), acting);
  return std::make_shared<SessionHost>(std::move(acting), std::move(client),
                                       Reach{.timeout = timeout, .snapshot_by_status = true});
}

// A checked command ends here too, since the base class forwards it as an unchecked one.
json::Value NoSession::execute(std::optional<std::string>, session::SessionCommand) const {
  throw Error(std::string(kNeedsSession));
}

SharedHost NoSession::with_actor(session::SessionActor) const {
  throw Error("This tool host cannot attribute assistant task commands.");
}

}  // namespace rudivedava::tools::context
