#include "tools/context/host.hpp"

#include "error/error.hpp"
#include "ipc/session_client.hpp"

namespace rudivedava::tools::context {

namespace {

session::SessionActor this_process() { return session::SessionActor::process(session::ProcessRole::command_line); }

}  // namespace

IpcHost::IpcHost(std::string session, camera::SourceFamilies families, std::optional<session::SessionActor> actor,
                 std::optional<std::chrono::nanoseconds> timeout)
    : session_(std::move(session)), families_(std::move(families)), actor_(std::move(actor)), timeout_(timeout) {}

session::SessionActor IpcHost::acting() const { return actor_ ? *actor_ : this_process(); }

json::Value IpcHost::execute(std::optional<std::string> camera, session::SessionCommand command) const {
  session::Call how;
  how.camera = std::move(camera);
  how.actor = acting();
  // A part of a millisecond still waits that millisecond; zero stays zero
  // and is refused as such before anything is sent.
  if (timeout_) how.timeout = std::chrono::ceil<std::chrono::milliseconds>(*timeout_);
  // The client keeps no connection: each request opens its own.
  ipc::SessionClient client(session_, families_, *how.actor);
  return client.request(command, how);
}

session::SessionSnapshot IpcHost::snapshot() const {
  const json::Value reply = execute(std::nullopt, session::SessionCommand(session::Status{}));
  try {
    return session::SessionSnapshot::deserialize(reply);
  } catch (const Error& unreadable) {
    throw unreadable.context("the session sent an unreadable status");
  }
}

std::optional<std::string> IpcHost::actor_id() const { return acting().id; }

SharedHost IpcHost::with_actor(session::SessionActor actor) const {
  return std::make_shared<IpcHost>(session_, families_, std::move(actor), timeout_);
}

session::SessionSnapshot SessionHost::snapshot() const { return client_->snapshot(session::SnapshotRead::client_read); }

json::Value SessionHost::execute(std::optional<std::string> camera, session::SessionCommand command) const {
  session::Call how;
  how.camera = std::move(camera);
  how.actor = actor_;
  return client_->request(command, how);
}

SharedHost SessionHost::with_actor(session::SessionActor actor) const {
  return std::make_shared<SessionHost>(std::move(actor), client_, desktop_);
}

json::Value NoSession::execute(std::optional<std::string>, session::SessionCommand) const {
  throw Error(std::string(kNeedsSession));
}

SharedHost NoSession::with_actor(session::SessionActor) const {
  throw Error("This tool host cannot attribute assistant task commands.");
}

}  // namespace rudivedava::tools::context
