/*
 * Turns the body of a remote command request into one session command and answers with its result.
 * handle_command runs the stages in a fixed order: media type, JSON body, checks on the command
 * itself, checks against the serve permissions, the sender, then submission and a bounded wait.
 * Each stage returns its own error response, so nothing reaches the session until the earlier ones
 * have passed. Only Connect commands are compared with the policy, using facts that selector_facts
 * derives from the session's snapshot. The shared stopping flag is polled during the wait so that
 * a shutdown is not held up by a slow command.
 */
#include "remote/command.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "error/error.hpp"
#include "ipc/client.hpp"
#include "json/codecs.hpp"
#include "json/record.hpp"
#include "logins/store/logins.hpp"
#include "sys/text.hpp"

namespace rudivedava::remote {

namespace {

using namespace std::chrono_literals;

// The session's request envelope in the form of a command body: no token
// or probe (the request interface has its own access check), the command
// required, and a key given is read as its value: null does not stand for
// an absent one.
constexpr json::Field<ipc::Request> kCommandFields[] = {
    json::field<&ipc::Request::version>("version"),
    json::field<&ipc::Request::camera, json::Present<json::Codec<std::string>>>("camera", json::Presence::optional),
    json::field<&ipc::Request::actor, json::Present<json::MethodCodec<session::SessionActor>>>(
        "actor", json::Presence::optional),
    json::field<&ipc::Request::command, json::Present<session::CommandCodec>>("command"),
};
constexpr json::Record<ipc::Request> kCommandRequest{"struct CommandRequest", kCommandFields};

// A body that does not fit the record surfaces as Error, which handle_command catches and turns
// into a 400.
ipc::Request parse_request(std::string_view body) {
  return json::read_text(body, [](const json::In& in) { return json::read_record(in, kCommandRequest); });
}

// A capture or recording whose output is the caller's standard output,
// which a remote caller does not have.
bool writes_caller_stdout(const session::SessionCommand& command) {
  // The output kind comes from the command's table row, the target from the command itself. Both
  // must hold, so "-" on a command that yields neither images nor video is not refused here.
  const session::Output output = command.row().traits.output;
  return (output == session::Output::images || output == session::Output::video) && command.output() == "-";
}

}  // namespace

// Stands in when the request names no actor, and passes through the same validation as one that
// was sent.
session::SessionActor default_actor() { return {"http", "HTTP client", session::ActorKind::human}; }

camera::SelectorFacts selector_facts(const camera::SourceFamilies& families, const session::SessionSnapshot& snapshot,
                                     std::string_view selector) {
  // Starts from a copy of the discovered devices and appends the session's cameras without
  // removing duplicates, so a camera found in both lists is passed to describe twice.
  std::vector<types::CameraInfo> known = snapshot.devices;
  for (const session::CameraSnapshot& camera : snapshot.cameras) known.push_back(camera.info);
  return families.describe(selector, known);
}

// The wait starts after submission and covers only the reply. A zero wait still submits the
// command, then answers 504, or 503 if the server is stopping.
Response handle_command(session::Client& session, const camera::SourceFamilies& families, const CommandPolicy& policy,
                        const Request& request,
                        const std::atomic<bool>& stopping, std::chrono::milliseconds wait) {
  const std::string* type = request.header("content-type");
  // Parameters after ";" are dropped, then blanks on both sides. "Application/JSON ;
  // charset=utf-8" becomes "Application/JSON", and a value of blanks alone becomes empty.
  std::string media = type ? type->substr(0, type->find(';')) : std::string();
  media.erase(0, media.find_first_not_of(" \t"));
  media.erase(media.find_last_not_of(" \t") + 1);
  // Length 16 together with the 16-character prefix makes this a whole match that ignores case;
  // "application/jsonp" has 17 characters and fails.
  if (!type || media.size() != 16 || !sys::starts_with_ascii_ci(media, "application/json")) {
    return error_response(415, "commands require Content-Type: application/json");
  }
  ipc::Request parsed;
  try {
    parsed = parse_request(request.body);
  } catch (const Error& e) {
    return error_response(400, fmt::format("invalid command: {}", e.text()));
  }
  if (parsed.version != 1) return error_response(400, "unsupported protocol version; expected 1");
  // Refers into parsed, which therefore has to outlive every use of command below. The record
  // requires the field, so the dereference is valid after a successful parse.
  const session::SessionCommand& command = *parsed.command;
  // Checked once, here: the session takes the checked command as it is.
  std::optional<session::CheckedCommand> checked;
  try {
    if (parsed.camera) camera::validate_selector_shape(families, *parsed.camera);
    if (writes_caller_stdout(command)) {
      return error_response(400, "remote capture requires a server-side file or destination");
    }
    // A login carried in the request is refused whatever the policy says; allow_saved_sign_ins
    // concerns only sign-ins already stored on this host.
    if (command.is<session::Connect>() && command.as<session::Connect>().login) {
      return error_response(400,
                            "camera passwords cannot be sent through the browser interface, which has no transport "
                            "encryption; save the sign-in on this host with rudivedava login add and start serve "
                            "with --allow-saved-sign-ins");
    }
    checked = session::CheckedCommand::check(command, families).value();
  } catch (const Error& e) {
    return error_response(400, e.text());
  }
  // With both permissions granted there is nothing left to refuse, so the snapshot is not taken at
  // all.
  if (command.is<session::Connect>() && (!policy.allow_hubs || !policy.allow_saved_sign_ins)) {
    const camera::SelectorFacts facts =
        selector_facts(families, session.snapshot(session::SnapshotRead::quiet), command.as<session::Connect>().camera);
    if (!policy.allow_hubs && facts.needs_hub_permission) {
      return error_response(400, "hub cameras cannot be opened through the remote API; start serve with "
                                 "--allow-hubs to allow it");
    }
    // A selector without a sign-in key can have nothing saved for it.
    if (!policy.allow_saved_sign_ins && facts.remote_sign_in_key) {
      const std::string& key = *facts.remote_sign_in_key;
      bool saved = false;
      try {
        // An empty is_saved falls back to the system store. Either way the lookup may throw, and
        // the handler below then treats the key as saved, so the refusal also covers an unreadable
        // store.
        saved = policy.is_saved ? policy.is_saved(key) : logins::Logins::system().is_saved(key);
      } catch (const std::exception&) {
        saved = true;  // a store that cannot be read may hold one
      }
      if (saved) {
        return error_response(400, "this camera uses a sign-in saved on this host; start serve with "
                                   "--allow-saved-sign-ins");
      }
    }
  }
  const session::SessionActor actor = parsed.actor.value_or(default_actor());
  try {
    actor.validate();
  } catch (const Error& e) {
    return error_response(400, e.text());
  }
  std::future<json::Value> reply;
  try {
    session::Call call;
    call.camera = parsed.camera;
    call.actor = actor;
    reply = session.submit(*checked, call);
  } catch (const std::exception& e) {
    // A command the session refuses at submission gets 409, the same status as one that fails
    // while running, unlike the 400 for a malformed or forbidden request.
    return error_response(409, e.what());
  }
  const auto deadline = Clock::now() + wait;
  // The command is already submitted here, so this 503 does not tell the sender that it had no
  // effect.
  if (stopping.load(std::memory_order_acquire)) return error_response(503, "remote server is stopping");
  for (;;) {
    if (Clock::now() >= deadline) {
      // Giving up on the wait does not cancel the command, which is why the message asks for a
      // status check before a retry.
      return error_response(504, "command is still running; check session status before retrying");
    }
    // Waits in slices of at most 100 ms so that the stopping flag is seen soon, and never plans
    // past the deadline: with 40 ms left the slice is 40 ms.
    if (reply.wait_for(std::min<Clock::duration>(100ms, deadline - Clock::now())) == std::future_status::ready) {
      try {
        return ok_response(reply.get());
      } catch (const std::future_error&) {
        return error_response(503, "camera coordinator stopped");
      } catch (const std::exception& e) {
        return error_response(409, e.what());
      }
    }
    if (stopping.load(std::memory_order_acquire)) return error_response(503, "remote server is stopping");
  }
}

}  // namespace rudivedava::remote
