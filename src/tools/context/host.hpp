#pragma once
// How every tool reaches a capture session: read its state, send one
// operation for an acting participant, tell whether a session is there at
// all, and derive a host acting for someone else. Hosts are immutable and
// may be shared by threads.
//
//   SessionHost a view of a session::Client: the session of this process
//               (the workbench), or one in another process by name (the
//               command line, `named_session`)
//   NoSession   no session named: observations that need none still run

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "camera/families.hpp"
#include "json/json.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::tools::context {

class ToolHost;
using SharedHost = std::shared_ptr<const ToolHost>;

class ToolHost {
 public:
  virtual ~ToolHost() = default;
  virtual session::SessionSnapshot snapshot() const = 0;
  // One operation, for the camera when one is named; its reply or its error.
  virtual json::Value execute(std::optional<std::string> camera, session::SessionCommand command) const = 0;
  // The same for an operation the caller checked already, carried without
  // checking it again; by default as an unchecked one.
  virtual json::Value execute(std::optional<std::string> camera, const session::CheckedCommand& command) const {
    return execute(std::move(camera), command.command());
  }
  // The same, its reply read into the record its row names: a reply that
  // does not read fails as the operation's failure, never as done.
  template <session::Operation T>
  session::reply_of<T> call(std::optional<std::string> camera, T fields) const {
    return session::read_reply<T>(execute(std::move(camera), session::SessionCommand(std::move(fields))));
  }
  virtual bool has_session() const { return true; }
  virtual std::optional<std::string> actor_id() const = 0;
  // Whether the acting client is a person or an agent, where the host knows.
  virtual std::optional<session::ActorKind> actor_kind() const { return std::nullopt; }
  virtual SharedHost with_actor(session::SessionActor actor) const = 0;
};

// How a host reaches its session beyond its client and actor.
struct Reach {
  // How long each operation waits for its reply; none: the operation's own
  // deadline (a client in the session's process waits however long the
  // session takes, "coordinator stopped" when it stops first).
  std::optional<std::chrono::nanoseconds> timeout;
  // The snapshot is the reply of `status`, sent as the host's actor within
  // `timeout`; a reply that is none fails with "the session sent an
  // unreadable status". Otherwise the client's own snapshot, noting a read.
  bool snapshot_by_status = false;
  // The tools serve the workbench.
  bool desktop = false;
};

// A session through a client of it (whose origin the session records: the
// workbench's own for the desktop), every operation sent as the host's
// actor.
class SessionHost final : public ToolHost {
 public:
  SessionHost(session::SessionActor actor, std::shared_ptr<session::Client> client, Reach reach = {});

  session::SessionSnapshot snapshot() const override;
  json::Value execute(std::optional<std::string> camera, session::SessionCommand command) const override;
  json::Value execute(std::optional<std::string> camera, const session::CheckedCommand& command) const override;
  std::optional<std::string> actor_id() const override { return actor_.id; }
  std::optional<session::ActorKind> actor_kind() const override { return actor_.kind; }
  // The same client and reach for another actor.
  SharedHost with_actor(session::SessionActor actor) const override;

  const Reach& reach() const { return reach_; }
  bool desktop() const { return reach_.desktop; }

 private:
  session::Call call(std::optional<std::string> camera) const;
  session::SessionActor actor_;
  std::shared_ptr<session::Client> client_;
  Reach reach_;
};

// The session named `session` in another process, a fresh request per
// operation, so a session that starts or stops between two calls is seen
// by the next; operations are checked against `families`, the calling
// process's. No actor: this command-line process ("cli:PID"). No timeout:
// each operation's own reply deadline.
SharedHost named_session(std::string session, camera::SourceFamilies families,
                         std::optional<session::SessionActor> actor = std::nullopt,
                         std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

// "this command needs a running session; open `rudivedava gui` or
// `rudivedava serve --name NAME`, then choose --session NAME"
inline constexpr std::string_view kNeedsSession =
    "this command needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose --session NAME";

// Stands in when no session is named: an empty snapshot, and every
// operation refused unsent.
class NoSession final : public ToolHost {
 public:
  session::SessionSnapshot snapshot() const override { return {}; }
  json::Value execute(std::optional<std::string> camera, session::SessionCommand command) const override;
  bool has_session() const override { return false; }
  std::optional<std::string> actor_id() const override { return std::nullopt; }
  // Fails with "This tool host cannot attribute assistant task commands."
  SharedHost with_actor(session::SessionActor actor) const override;
};

}  // namespace rudivedava::tools::context
