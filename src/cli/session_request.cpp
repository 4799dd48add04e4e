/*
 * Decides which session a command talks to, keeps it reachable while the command runs, and sends
 * operations to it. Once attach_session has had its chance to fill in cli.session, session_context
 * either creates a temporary session in this process or resolves the camera in the named one, and
 * returns a RequestContext that owns the temporary session. Operations pass through
 * request_as_sent, where call_of adds actor, camera and deadline, and request_session also reads
 * the reply before handing it back. A process-wide list behind a mutex is shared with the
 * interrupt thread, so Ctrl-C can shut down temporary sessions that are still open.
 */
#include "cli/session_request.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <variant>
#include <vector>

#include "analytics_store/store.hpp"
#include "cli/interrupt.hpp"
#include "cli/output.hpp"
#include "cli/prepare.hpp"
#include "cli/report.hpp"
#include "cli/routines.hpp"
#include "ipc/client.hpp"
#include "ipc/descriptor.hpp"
#include "ipc/session_client.hpp"
#include "app/services.hpp"
#include "media/url.hpp"
#include "scheduling/time.hpp"
#include "session/local_client.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/settings.hpp"
#include "sys/sha256.hpp"

namespace rudivedava::cli {

namespace {

using session::SessionCommand;

constexpr const char* kNoCamera = "no camera connected; use --camera ID or connect ID";

// The request timeout given on the command line replaces the operation's own reply deadline
// entirely; the larger of the two is not taken. Text that does not parse as a duration throws the
// parser's error before anything is sent.
std::chrono::milliseconds deadline_of(const Cli& cli, const SessionCommand& command) {
  if (cli.request_timeout) {
    auto ms = scheduling::parse_duration(*cli.request_timeout);
    if (!ms) throw ms.error();
    return std::chrono::milliseconds(*ms);
  }
  return std::chrono::milliseconds(command.reply_deadline());
}

SessionCommand connect_operation(const Invocation& cli, std::string camera) {
  // The comparison with cli.camera has to come before camera is moved into c.camera below, which
  // leaves the string unspecified. A camera other than the command line's gets no checked
  // selector, because the selector was worked out for that one only.
  session::Connect c;
  // Only a session in this process takes it: no request reader fills it.
  if (camera == cli.camera) c.checked_camera.selector = cli.checked_camera;
  c.camera = std::move(camera);
  c.timeout_ms = cli.timeout_ms;
  return SessionCommand(std::move(c));
}

// The camera a running session knows by the given text: its id first, then
// a serial or address.
std::optional<std::string> known_camera(const session::SessionSnapshot& status, const std::string& given) {
  // Two passes, so that an id match wins wherever it stands. In a single pass, a camera listed
  // earlier whose serial happens to equal another camera's id would be chosen instead.
  for (const auto& entry : status.cameras) {
    if (entry.info.id == given) return given;
  }
  for (const auto& entry : status.cameras) {
    if (entry.info.serial == given || entry.info.address == given) return entry.info.id;
  }
  return std::nullopt;
}

// The temporary session is looked at first, then the session name. With neither the client is
// null, so a context must have one of them before an operation is requested through it.
std::shared_ptr<session::Client> client_for(const Invocation& cli, const std::optional<session::SessionHandle>& temporary) {
  if (temporary) return std::make_shared<session::LocalClient>(*temporary);
  if (cli.session) return std::make_shared<ipc::SessionClient>(*cli.session, cli.services.families());
  return nullptr;
}

// Changes only ASCII a to z, so the result does not depend on the locale; an empty word stays
// empty.
std::string capitalised(std::string_view word) {
  std::string out(word);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

void notice(const std::string& line) {
  try {
    write_stderr(line);
  } catch (const std::exception&) {
    // A notice nobody can read changes nothing.
  }
}

// Temporary sessions open in this process, shut down by the interrupt.
// Process-wide, not the owner's: the signal's action runs on the "ctrl-c"
// thread, which outlives the command's owner, and must reach every one.
struct TemporarySessions {
  // Guards open and taken_over, which the command's thread writes and the interrupt thread reads.
  std::mutex mutex;
  std::vector<session::SessionHandle> open;
  std::once_flag installed;
  InterruptAction taken_over;  // replaces the shut-down once set
};

TemporarySessions& temporaries() {
  // Allocated and never deleted: a static object would be destroyed at process exit while the
  // interrupt thread could still lock its mutex.
  static TemporarySessions* t = new TemporarySessions;  // outlives the "ctrl-c" thread
  return *t;
}

void forget_temporary(const session::SessionHandle& handle) {
  auto& t = temporaries();
  std::lock_guard lock(t.mutex);
  // Handles are copies, so the session is recognised by its coordinator. Erasing nothing is fine,
  // as when a context was built with a handle that was never guarded.
  std::erase_if(t.open, [&](const session::SessionHandle& h) { return h.coordinator == handle.coordinator; });
}

}  // namespace

// ---- actor -------------------------------------------------------------------

session::SessionActor caller_actor(const Cli& cli) {
  const session::ActorKind kind = cli.actor_kind == ActorKind::agent ? session::ActorKind::agent : session::ActorKind::human;
  if (!cli.actor) {
    session::SessionActor actor = session::SessionActor::process(session::ProcessRole::command_line);
    actor.kind = kind;
    return actor;
  }
  session::SessionActor actor;
  // The id is derived from the kind and the name alone, so the same --actor gives the same id in
  // each process, while the same name as agent and as human gives two ids. Hashing keeps spaces or
  // odd characters in the name out of the id; the readable name goes in actor.name.
  actor.id = std::string("cli-") + (kind == session::ActorKind::agent ? "agent" : "human") + "-" + sys::sha256_hex(*cli.actor);
  actor.name = *cli.actor;
  actor.kind = kind;
  actor.validate();
  return actor;
}

// ---- the context -----------------------------------------------------------------

RequestContext::RequestContext(Invocation c, session::SessionActor a, std::optional<std::string> cam,
                               std::optional<session::SessionHandle> temp)
    : cli(std::move(c)), actor(std::move(a)), camera(std::move(cam)), temporary(std::move(temp)),
      client(client_for(cli, temporary)) {}

RequestContext::RequestContext(RequestContext&& other) noexcept
    : cli(std::move(other.cli)), actor(std::move(other.actor)), camera(std::move(other.camera)),
      temporary(std::move(other.temporary)), client(std::move(other.client)) {
  // Moving from an optional leaves it engaged, so without this reset the moved-from context's
  // destructor would shut down the session that the new context now owns.
  other.temporary.reset();
}

RequestContext::~RequestContext() {
  if (!temporary) return;
  // Shut down first, forgotten second: until the shutdown returns the handle stays in the shared
  // list, where an interrupt can still find it.
  temporary->shutdown();
  forget_temporary(*temporary);
}

void guard_temporary_session(const session::SessionHandle& handle) {
  auto& t = temporaries();
  // The handler is installed once and reads the shared list when the signal arrives, so sessions
  // guarded later are covered without installing it again.
  std::call_once(t.installed, [&] {
    install_interrupt_handler([&t] {
      std::vector<session::SessionHandle> open;
      InterruptAction taken_over;
      {
        // Copies are taken under the lock and used after it is released. Shutting down with the
        // mutex held would block forget_temporary and guard_temporary_session on other threads for
        // as long as the shutdown lasts.
        std::lock_guard lock(t.mutex);
        open = t.open;
        taken_over = t.taken_over;
      }
      if (taken_over) return taken_over();
      for (const auto& h : open) h.shutdown();
    });
  });
  std::lock_guard lock(t.mutex);
  t.open.push_back(handle);
}

void take_over_interrupts(InterruptAction action) {
  auto& t = temporaries();
  std::lock_guard lock(t.mutex);
  // The handler looks at this at signal time, so it takes effect even though the handler is
  // already installed. It does not install one itself; that happens in guard_temporary_session. An
  // empty action brings the plain shutdown back.
  t.taken_over = std::move(action);
}

RequestContext session_context(const Invocation& cli, ConnectFirst connect, AnalyticsReaders readers) {
  std::optional<session::SessionHandle> temporary;
  if (!cli.session) {
    temporary = session::SessionHandle::create(cli.services.families(), cli.services.programs(), cli.services.threads(),
                                               cli.services.settings(), cli.services.resources(), cli.services.ledgers());
    if (readers == AnalyticsReaders::some) temporary->attach_analytics(std::make_shared<analytics::Analytics>());
  }
  // The context takes ownership before the actor is worked out. caller_actor can throw on a name
  // that fails validation, and by then the context's destructor is there to shut the temporary
  // session down.
  RequestContext context(cli, session::SessionActor{}, cli.camera, std::move(temporary));
  if (context.temporary) guard_temporary_session(*context.temporary);
  context.actor = caller_actor(cli);

  // Only a named session may already have cameras of its own, so the lookup is skipped for a
  // temporary one, which connect_first deals with below.
  if (cli.session && cli.command && is_camera_resolving(*cli.command)) {
    const SessionCommand status(session::Status{});
    session::Call look;
    look.timeout = deadline_of(cli, status);
    // One snapshot answers both questions: which camera is active when none was given, and which
    // id belongs to the text that was.
    const session::SessionSnapshot state = context.client->call(session::Status{}, look);
    if (!cli.camera) {
      if (!state.active_camera) throw Error(kNoCamera);
      context.camera = *state.active_camera;
    } else if (auto known = known_camera(state, *cli.camera)) {
      context.camera = std::move(*known);
    } else if (needs_camera(*cli.command)) {
      // Reached when the session does not know the camera and the command could also have run
      // without a session. A command that needs a running session skips this and keeps the text as
      // given in context.camera.
      const SessionCommand connect = connect_operation(cli, *cli.camera);
      session::Call as_caller;
      as_caller.actor = context.actor;
      as_caller.timeout = deadline_of(cli, connect);
      const json::Value reply = context.client->request(connect, as_caller);
      // Read first: a reply that does not read announces no camera.
      const auto connected = session::read_reply<session::Connect>(reply).connected;
      announce_camera_choice(cli.services.families(), cli.json, *cli.camera, reply);
      if (!connected) throw Error(kNoCamera);
      context.camera = connected->id;
    }
  }

  if (connect == ConnectFirst::yes) connect_first(context);
  return context;
}

std::optional<std::string> connect_first(RequestContext& context) {
  const Invocation& cli = context.cli;
  // Returns nothing for a named session, because session_context has already settled its camera,
  // and nothing without --camera, which leaves the temporary session with no camera connected.
  if (!context.temporary || !cli.camera) return std::nullopt;
  // request_session has already read the reply as a Connect record, so a malformed one throws
  // here, before the camera choice is announced.
  const json::Value reply = request_session(context, connect_operation(cli, *cli.camera));
  announce_camera_choice(cli.services.families(), cli.json, *cli.camera, reply);
  const auto connected = session::read_reply<session::Connect>(reply).connected;
  return connected ? std::optional<std::string>(connected->id) : std::nullopt;
}

session::Call call_of(const RequestContext& context, const SessionCommand& command) {
  session::Call call;
  call.actor = context.actor;
  // A temporary session gets neither camera nor timeout in the call; only the actor is set.
  if (context.temporary) return call;
  const Cli& cli = context.cli;
  // The request names the camera of an operation about one camera, and of
  // one that may be when the command asked for a camera.
  const session::Scope scope = command.row().traits.scope;
  if (scope == session::Scope::session_or_camera) {
    // For an operation that fits either scope, the camera is sent only if --camera was given or
    // the command is about a camera. Otherwise the field stays empty and the request is about the
    // session as a whole.
    if (cli.camera || (cli.command && is_camera_resolving(*cli.command))) call.camera = context.camera;
  } else if (scope == session::Scope::camera) {
    call.camera = context.camera;
  }
  call.timeout = deadline_of(cli, command);
  return call;
}

json::Value request_as_sent(RequestContext& context, const session::CheckedCommand& checked, session::EarlyStop* stop) {
  const SessionCommand& command = checked.command();
  session::Call call = call_of(context, command);
  call.stop = stop;
  try {
    return context.client->request(checked, call);
  } catch (const Error& e) {
    // While the context lives only Ctrl-C shuts its temporary session down.
    if (context.temporary && context.temporary->stopping()) throw Error(e).context(interrupted_code, "interrupted");
    throw;
  }
}

namespace {

void read_as_its_record(const SessionCommand& command, const json::Value& reply) {
  // The record is thrown away; the read is done for the error it throws when the reply does not
  // fit the operation held in the variant.
  std::visit([&]<class T>(const T&) { (void)session::read_reply<T>(reply); }, command.fields());
}

}  // namespace

json::Value request_session(RequestContext& context, SessionCommand command, session::EarlyStop* stop) {
  return request_session(
      context, session::CheckedCommand::check(std::move(command), context.cli.services.families()).value(), stop);
}

json::Value request_session(RequestContext& context, const session::CheckedCommand& command, session::EarlyStop* stop) {
  json::Value reply = request_as_sent(context, command, stop);
  read_as_its_record(command.command(), reply);
  return reply;
}

Answered<session::SetReply> set_feature(RequestContext& context, std::string_view feature, std::string_view value) {
  // With --json the switch to manual mode is not announced on stderr, but it remains in the
  // returned reply.
  auto reply = request_reply(context, session::Set{std::string(feature), std::string(value)});
  if (!context.cli.json && reply.record.left_auto) {
    notice("rudivedava: switched to manual mode because " + reply.record.name + " is managed by auto mode\n");
  }
  return reply;
}

std::vector<Answered<session::SetReply>> set_features(RequestContext& context,
                                                      const std::vector<Assignment>& assignments) {
  std::vector<Answered<session::SetReply>> replies;
  std::string applied;
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    const Assignment& a = assignments[i];
    try {
      replies.push_back(set_feature(context, a.feature, a.value));
    } catch (const Error& e) {
      // If the first assignment fails nothing was applied, so its error passes unchanged. If c=3
      // fails after a=1 and b=2 in a named session, the context reads "a=1, b=2 stay applied (each
      // is its own undo step); c=3 failed". The replies gathered so far are dropped with the
      // exception.
      if (i == 0) throw;
      std::string text = applied + (i == 1 ? " stays applied" : " stay applied");
      // In a session every assignment is an undo step of its own.
      if (context.cli.session) text += i == 1 ? " (undo reverts it)" : " (each is its own undo step)";
      throw Error(e).context(text + "; " + a.feature + "=" + a.value + " failed");
    }
    applied += (applied.empty() ? "" : ", ") + a.feature + "=" + a.value;
  }
  return replies;
}

std::string connect_camera(const Cli& cli, const std::optional<std::string>& positional) {
  const std::string word = cli.command ? cli.command->name() : std::string("connect");
  if (positional && cli.camera && *positional != *cli.camera) {
    // A camera may be given as a URL, so both texts are redacted before they appear in the
    // message. Giving the same camera twice is accepted.
    throw Error("two cameras given (" + media::redact_url(*positional) + " and --camera " + media::redact_url(*cli.camera) +
                "); name one");
  }
  if (positional) return *positional;
  if (cli.camera) return *cli.camera;
  throw Error(word + " needs a camera: rudivedava " + word + " ID (find IDs with rudivedava discover)");
}

// ---- selection -------------------------------------------------------------------

const CommandDef& definition_of(const Command& c) {
  const CommandDef* at = &Cli::tree();
  for (const std::string& name : c.path) {
    const CommandDef* next = at->find(name);
    // An unknown name ends the walk and the deepest definition found so far is returned; an empty
    // path gives the root.
    if (next == nullptr) break;
    at = next;
  }
  return *at;
}

bool is_camera_resolving(const Command& c) {
  const CommandDef& d = definition_of(c);
  // Only the first operation a command sends decides its scope. A command that sends something
  // else first, or nothing, has to be marked about_camera to count.
  return d.about_camera || (!d.sends.empty() && session::row_of(d.sends.front()).traits.scope == session::Scope::camera);
}

bool needs_running_session(const Command& c) { return definition_of(c).needs_session; }

bool needs_camera(const Command& c) { return is_camera_resolving(c) && !needs_running_session(c); }

void attach_session(Cli& cli, const std::optional<session::CheckedCommand>& prepared) {
  // An explicit --session or --direct wins over the environment and over running sessions, so
  // neither is looked at then.
  if (cli.session || cli.direct || !uses_session(cli.command)) return;
  // An image for this process's standard output comes from a temporary worker.
  if (prepared && (*prepared)->writes_stdout()) return;
  const char* env = std::getenv("RUDIVEDAVA_SESSION");
  // The environment is asked before running sessions are listed, so a named session is used even
  // when several run. Its name is validated here but not checked to be running.
  if (auto named = session_from_env(env != nullptr ? std::optional<std::string>(env) : std::nullopt)) {
    ipc::validate_name(*named);
    cli.session = std::move(*named);
    return;
  }
  const std::vector<ipc::Descriptor> running = ipc::active_sessions();
  if (running.empty()) return;
  if (running.size() == 1) {
    if (!cli.json) {
      notice("rudivedava: using session '" + running.front().name + "' (" + capitalised(ipc::kind_word(running.front().kind)) +
             "); use --direct for a temporary worker\n");
    }
    cli.session = running.front().name;
    return;
  }
  std::string names;
  for (const auto& d : running) names += (names.empty() ? "" : ", ") + d.name;
  throw Error("multiple sessions are running (" + names +
              "); choose --session NAME or --direct --camera ID; list them with rudivedava sessions");
}

void check_session_routed(const Cli& cli) {
  // cli.command must be set. The session test reads cli.session as it stands, so attach_session
  // has to run first if a session is to be picked automatically.
  const Command& c = *cli.command;
  if (!cli.session && needs_running_session(c)) {
    throw Error(Category::unavailable,
                "this command needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose --session NAME");
  }
  if (!cli.session && !cli.camera && needs_camera(c)) {
    throw invalid_input("choose --camera ID or --session NAME (discover IDs with rudivedava discover)");
  }
}

}  // namespace rudivedava::cli
