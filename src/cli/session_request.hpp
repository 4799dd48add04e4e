#pragma once
// How a session-routed command reaches its session: who the caller is, the
// running session it attaches to or the temporary one it opens, the camera
// it means in that session, and the one wrapper every operation goes
// through.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.hpp"
#include "cli/invocation.hpp"
#include "cli/interrupt.hpp"
#include "cli/output.hpp"
#include "app/services.hpp"
#include "ipc/client.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"
#include "session/handle.hpp"

namespace rudivedava::cli {

// The caller: "cli:PID" without --actor; with it "cli-{kind}-" and the
// SHA-256 of the name, checked.
session::SessionActor caller_actor(const Cli& cli);

// The session and camera of one session-routed command, and the client it
// is reached through: over the temporary session's handle, or over the
// named session's request server. A temporary session lives exactly as
// long as the context: releasing the context, on every path, shuts it down.
class RequestContext {
 public:
  RequestContext(Invocation cli, session::SessionActor actor, std::optional<std::string> camera,
                 std::optional<session::SessionHandle> temporary);
  RequestContext(RequestContext&& other) noexcept;
  RequestContext& operator=(RequestContext&&) = delete;
  RequestContext(const RequestContext&) = delete;
  ~RequestContext();

  Invocation cli;  // a copy: the context may outlive the caller's record
  session::SessionActor actor;
  std::optional<std::string> camera;
  // Present exactly when no session name is chosen.
  std::optional<session::SessionHandle> temporary;
  std::shared_ptr<session::Client> client;
};

// Opens the temporary session (and connects --camera to it) when no session
// is named; with one, resolves the camera against the session's state and
// connects it first where the command needs it connected.
enum class ConnectFirst : bool { no, yes };
// Whether someone may read the temporary session's capture analytics while
// it is open: the window and the browser server do. A command that ends
// with its answer has no reader, and its session opens no analytics
// database (an in-memory DuckDB, loaded and made for nothing).
enum class AnalyticsReaders : bool { none, some };
RequestContext session_context(const Invocation& cli, ConnectFirst connect = ConnectFirst::yes,
                               AnalyticsReaders readers = AnalyticsReaders::some);
// Connects --camera to the context's temporary session (nothing without
// one, or without --camera); its failure is the connect's. The id of the
// camera it opened, when it did.
std::optional<std::string> connect_first(RequestContext& context);

// From now on Ctrl-C, termination and hang-up run `action` instead of
// shutting the temporary sessions down (the window closes them in order).
void take_over_interrupts(InterruptAction action);

// The call of one operation: to the temporary session as it routes it, or
// to the named one with the request camera and reply deadline the
// operation calls for; always as the context's actor.
session::Call call_of(const RequestContext& context, const session::SessionCommand& command);

// Validates and sends one operation through the context's client, and
// reads its reply as the record its row names before anyone prints it: a
// reply that does not read fails as the operation's failure naming the
// field. `stop`, for a running session, lets Ctrl-C end the operation
// early (a capture stops taking frames and answers with those it took).
json::Value request_session(RequestContext& context, session::SessionCommand command,
                            session::EarlyStop* stop = nullptr);
// The same for an operation checked already, sent without checking it again.
json::Value request_session(RequestContext& context, const session::CheckedCommand& command,
                            session::EarlyStop* stop = nullptr);
// The same, the reply passed on as it came (`rpc`).
json::Value request_as_sent(RequestContext& context, const session::CheckedCommand& command,
                            session::EarlyStop* stop = nullptr);

// The same, the reply read once into the record of its operation and kept
// beside the reply as it came, for the printer of either.
template <session::Operation T>
Answered<session::reply_of<T>> request_reply(RequestContext& context, const session::CheckedCommand& command,
                                             session::EarlyStop* stop = nullptr) {
  json::Value reply = request_as_sent(context, command, stop);
  auto record = session::read_reply<T>(reply);
  return {std::move(reply), std::move(record)};
}
template <session::Operation T>
Answered<session::reply_of<T>> request_reply(RequestContext& context, T operation) {
  return request_reply<T>(context, session::CheckedCommand::check(session::SessionCommand(std::move(operation)),
                                                                  context.cli.services.families())
                                       .value());
}

// `set` of one feature, its reply read once; tells the user when the
// session left automatic control to write it.
Answered<session::SetReply> set_feature(RequestContext& context, std::string_view feature, std::string_view value);
// `set` of each assignment in order, as one request each; returns the
// replies. Written values stay when a later one fails, so that failure
// names the assignments already on the camera.
std::vector<Answered<session::SetReply>> set_features(RequestContext& context,
                                                      const std::vector<Assignment>& assignments);

// The camera of `connect` and `select`: the positional one or --camera,
// refused when both name different cameras or neither names one.
std::string connect_camera(const Cli& cli, const std::optional<std::string>& positional);

// ---- session selection ----

// The definition of the chosen command (a leaf of Cli::tree()).
const CommandDef& definition_of(const Command& command);

// Commands whose camera is looked up in a running session: the operation
// they send is about one camera. Those among them that can also open a
// temporary session need a camera (--camera or a session) and connect one
// the session does not have; the others need a running session.
bool is_camera_resolving(const Command& command);
bool needs_running_session(const Command& command);
bool needs_camera(const Command& command);

// Fills --session with the session the command attaches to by itself:
// RUDIVEDAVA_SESSION, else the only running session (with a notice).
// Several running sessions without a choice are refused.
void attach_session(Cli& cli, const std::optional<session::CheckedCommand>& prepared = std::nullopt);

// The refusals of a session-routed command before its context is built.
void check_session_routed(const Cli& cli);

// The interrupt action of temporary sessions: installed once per process,
// it shuts down every temporary session open at the time of the signal.
void guard_temporary_session(const session::SessionHandle& handle);

}  // namespace rudivedava::cli
