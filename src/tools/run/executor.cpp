/*
 * Runs the operations of a checked step against the session host. run_step takes them in order and
 * hands each to its runner; camera commands meet in run_checked, which sends them, reports feature
 * values before and after, and confirms a started recording or stream. What one operation learns
 * stays on the Executor for later ones: camera aliases, change tokens, forwarding ids and the
 * dataset slot. The steps of one plan therefore have to run in order on the same Executor. Only
 * effects starts afresh with each step. Failures leave as a thrown Error, and run_step redacts
 * each result before returning it.
 */
#include "tools/run/executor.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "destination/destination.hpp"
#include "error/error.hpp"
#include "login_address/address.hpp"
#include "scrub/scrub.hpp"
#include "session/handle.hpp"
#include "session_protocol/recorded_change.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/settings.hpp"
#include "storage/state.hpp"
#include "sys/secret.hpp"
#include "tools/read_core/options.hpp"
#include "tools/read/read.hpp"
#include "tools/setups/setups.hpp"
#include "tools/values/values.hpp"
#include "tools_redact/redact.hpp"
#include "workflow_redact/redact.hpp"

namespace rudivedava::tools::exec {

namespace {

using namespace std::chrono_literals;
using session::SessionCommand;

// How long confirm_start watches a new recording or stream, and the pause between its snapshots:
// about 30 looks in all.
constexpr auto kStartConfirmation = 3s;
constexpr auto kConfirmationPoll = 100ms;

// A null flag means that nobody can stop the task.
bool stopped(const StopFlag& stop) { return stop && stop->load(); }

// A refusal that names an issue keeps the issue's category.
Error issue_error(const Issue& issue) {
  // A code whose word matches no category still becomes an error, with the message alone.
  if (auto category = category_from_word(issue_code_word(issue.code))) return Error(*category, issue.message);
  return Error(issue.message);
}

// Null when the snapshot does not hold the camera. The pointer aims into the snapshot, so it is
// dead once that snapshot is replaced or destroyed.
const session::CameraSnapshot* camera_in(const session::SessionSnapshot& snapshot, std::string_view camera) {
  for (const auto& c : snapshot.cameras) {
    if (c.info.id == camera) return &c;
  }
  return nullptr;
}

// A value that is no object, a missing key and a member that is not a string all give none.
std::optional<std::string> text_at(const json::Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Zeroes a string's whole allocation before it is released.
void wipe(std::string& s) {
  // Growing to the capacity does not reallocate, and it brings bytes that a longer earlier text
  // left behind the current end within reach of the zeroing.
  s.resize(s.capacity());
  sys::zero(s.data(), s.size());
  s.clear();
}

// Wipes on every way out of a scope, a throw included. It holds a reference, so the string must be
// declared before its guard and is then destroyed after it.
struct Wiped {
  std::string& s;
  ~Wiped() { wipe(s); }
};

// Descends through arrays and objects and zeroes each string value in place; numbers, booleans and
// null stay as they are.
void wipe_texts(json::Value& v) {
  if (v.is_string()) {
    wipe(v.get_ref<std::string&>());
  } else if (v.is_array() || v.is_object()) {
    for (auto& element : v) wipe_texts(element);
  }
}

// A variable set to the empty string counts as unset and gives the fallback.
std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::move(fallback);
}

// The message of an error "The recording or stream failed to start: …"
// carries for the camera's new error, in output form.
Error failed_to_start(const std::optional<std::string>& current) {
  return Error(redact::for_output_text(
      fmt::format("The recording or stream failed to start: {}", current ? *current : "the camera reported an error")));
}

// What one operation answered, read into the record its row names: the
// change it recorded; a restore's and a start's records, which their
// results are built from; and any other reply's document form, which the
// tool's result shows whole. A reply that does not read fails as the
// operation's failure and is never reported as done.
struct Answer {
  json::Value reply;
  std::optional<replies::ChangeSummary> change;
  std::optional<replies::SetupReply> restored;
  std::optional<replies::ForwardReply> started;
};

// The visit picks the command's type at compile time, and that type decides how the reply is read
// and which fields of Answer are filled. A failed call or an unreadable reply throws, so an Answer
// exists only for an operation that answered properly.
Answer send(const context::ToolHost& host, const std::optional<std::string>& camera,
            const session::CheckedCommand& command) {
  return std::visit(
      [&](const auto& fields) {
        using T = std::decay_t<decltype(fields)>;
        auto reply = session::read_reply<T>(host.execute(camera, command));
        using R = decltype(reply);
        Answer out;
        if constexpr (std::is_same_v<R, json::Value>) {
          // A reply without a type of its own is searched for its change by the command's word; a
          // typed reply is asked only if it has a camera_change member. Both happen before the
          // reply is moved away below.
          out.change = session::recorded_change(T::traits.word, reply);
        } else if constexpr (requires { reply.camera_change; }) {
          out.change = reply.camera_change;
        }
        if constexpr (std::is_same_v<T, session::ApplySetup>) {
          // Here reply is left unset, which is why run_checked also tests restored and builds the
          // shown result itself.
          out.restored = std::move(reply);
        } else {
          // The reply's wire form: the result shows it as the session wrote it.
          out.reply = session::reply_value(reply);
          // The wire form is made first, because this move empties the typed reply.
          if constexpr (std::is_same_v<R, replies::ForwardReply>) out.started = std::move(reply);
        }
        return out;
      },
      command->fields());
}

// These are the same three commands that destination_of can read; a command added here needs a
// branch there too.
bool writes_output(const SessionCommand& command) {
  return command.is<session::Capture>() || command.is<session::Schedule>() || command.is<session::Forward>();
}

// Call it only when writes_output is true: whatever is neither Capture nor Schedule is read as a
// Forward. The reference lives as long as the command.
const std::optional<std::string>& destination_of(const SessionCommand& command) {
  if (command.is<session::Capture>()) return command.as<session::Capture>().destination;
  if (command.is<session::Schedule>()) return command.as<session::Schedule>().destination;
  return command.as<session::Forward>().destination;
}

}  // namespace

// Waiting and deadlines use the steady clock, which a change of the system time does not move. The
// wall clock serves only for comparison with an end time given in milliseconds since the epoch.
ExecClock ExecClock::system() {
  return {
      [] { return std::chrono::steady_clock::now(); },
      [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
      },
      // sleep_for resumes after a signal with the time left.
      [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); },
  };
}

json::Value StepResult::to_json() const {
  json::Value out = json::Value::object();
  out["results"] = json::Value(results);
  out["summary"] = summary;
  out["watch"] = json::Value(watch);
  return out;
}

// Entries follow the camera's feature order, not the order of tracked, and a name listed twice
// still gives one entry. A tracked name the camera lacks is left out, while a feature without a
// value is shown as null. With Gain at 2 and tracked holding Gain and Missing, the result is one
// entry, Gain with 2. An unknown camera, or one without a feature list, gives an empty array.
json::Value feature_values(const session::SessionSnapshot& snapshot, std::string_view camera,
                           const std::vector<std::string>& tracked) {
  json::Value out = json::Value::array();
  const session::CameraSnapshot* cam = camera_in(snapshot, camera);
  if (cam == nullptr || !cam->features) return out;
  for (const auto& f : *cam->features) {
    if (std::find(tracked.begin(), tracked.end(), f.name) == tracked.end()) continue;
    json::Value entry = json::Value::object();
    entry["name"] = f.name;
    entry["value"] = f.value ? *f.value : json::Value(nullptr);
    out.push_back(std::move(entry));
  }
  return out;
}

// Two absent destinations are the same, and an absent one never equals a present one. Otherwise
// every compared field has to match, so a destination that kept its name but changed its location
// counts as different.
bool same_destination(const std::optional<context::DestinationInfo>& a,
                      const std::optional<context::DestinationInfo>& b) {
  if (!a || !b) return !a && !b;
  return a->name == b->name && a->kind == b->kind && a->location == b->location && a->host == b->host &&
         a->insecure == b->insecure && a->remote == b->remote && a->digest == b->digest;
}

// The Executor keeps only a pointer to sources, so the caller must keep it alive for as long as
// the Executor is used.
Executor::Executor(context::SharedHost host, std::shared_ptr<SecretSource> passwords, context::Sources& sources,
                   ExecClock clock)
    : host_(std::move(host)), passwords_(std::move(passwords)), sources_(&sources), clock_(std::move(clock)) {
  if (!passwords_) passwords_ = std::make_shared<NoSecrets>();
}

// Aliases come first: run_connect fills them, so a target planned before its camera had an id
// resolves once the connect step has run. Without an alias, only a target already marked connected
// may use its own text as the id; any other throws.
std::string Executor::camera_for(const CameraTarget& target) const {
  if (auto it = aliases.find(target.camera); it != aliases.end()) return it->second;
  if (target.kind == CameraTarget::connected) return target.camera;
  throw Error(
      fmt::format("Connect {} before running this camera command.", redact::for_output_text(target.camera)));
}

// send takes only a CheckedCommand, so a command completed at run time, with a looked-up id, a
// dataset slot or a merged password, has to pass through here first.
session::CheckedCommand Executor::check_filled(SessionCommand command) const {
  return session::CheckedCommand::check(std::move(command), sources_->families()).value();
}

json::Value Executor::run_camera_command(const CameraTarget& target, const PlannedCommand& command,
                                         std::vector<std::string> tracked) {
  return run_checked(target, command.checked(), std::move(tracked));
}

// The order matters: the camera is resolved and the earlier values are read before anything is
// sent, the later values are read once the reply is in, and what the operation did is recorded
// before confirm_start may throw.
json::Value Executor::run_checked(const CameraTarget& target, const session::CheckedCommand& checked,
                                  std::vector<std::string> tracked) {
  const SessionCommand& command = checked.command();
  const std::string camera = camera_for(target);
  // SetMany names its own features, so they join the tracked ones without duplicates and callers
  // can pass an empty list.
  if (command.is<session::SetMany>()) {
    for (const auto& v : command.as<session::SetMany>().values) {
      if (std::find(tracked.begin(), tracked.end(), v.feature) == tracked.end()) tracked.push_back(v.feature);
    }
  }
  // Taken before the command is sent, so that confirm_start counts a recording's duration from no
  // later than its real start.
  const auto t0 = clock_.now();
  const bool forward = command.is<session::Forward>();
  std::optional<session::SessionSnapshot> before_snapshot;
  json::Value before = json::Value::array();
  // A Forward needs the earlier snapshot even with nothing tracked, because confirm_start tells
  // old errors from new ones by it. Other commands without tracked features are spared the extra
  // request.
  if (forward || !tracked.empty()) {
    before_snapshot = host_->snapshot();
    before = feature_values(*before_snapshot, camera, tracked);
  }

  Answer answer = send(*host_, camera, checked);
  json::Value& reply = answer.reply;

  // With no earlier values to compare, either because nothing was tracked or because the camera
  // showed none of it, the reply gets no before and after.
  if ((answer.restored || reply.is_object()) && !before.empty()) {
    // Setting several features answers with their values; any other change
    // is read back from the snapshot.
    json::Value after = json::Value::array();
    if (const auto values = reply.is_object() ? reply.find("values") : reply.end();
        values != reply.end() && values->is_array()) {
      after = *values;
    } else {
      // A failed snapshot leaves after empty instead of failing the operation.
      try {
        after = feature_values(host_->snapshot(), camera, tracked);
      } catch (const Error&) {
        // The change took effect; only the report of its result is missing.
      }
    }
    if (answer.restored) {
      reply = setups::result_json(*answer.restored, std::move(before), std::move(after));
    } else {
      reply["before"] = std::move(before);
      reply["after"] = std::move(after);
    }
  } else if (answer.restored) {
    reply = setups::result_json(*answer.restored);
  }

  // Stored before confirm_start, so a change made by a start that is not confirmed can still be
  // found by a later Undo.
  if (answer.change) changes.emplace_back(camera, answer.change->token);

  if (answer.started) {
    const replies::ForwardReply& started = *answer.started;
    // Only a valid id is kept for later StopForwardIf steps. It is recorded before the
    // confirmation, so effects still names the recording when confirm_start throws.
    if (session::valid_forwarding_id(started.forwarding_id)) {
      effects.push_back(json::Value{{"forwarding_id", started.forwarding_id}});
      forwarding[camera] = started.forwarding_id;
    }
    confirm_start(camera, command, started, *before_snapshot, t0);
  } else {
    effects.push_back(redact::for_output(reply));
  }
  // The stored id belongs to a recording that is over once these succeed. Forgetting it keeps a
  // later StopForwardIf without its own id from being given a stale one.
  if (command.is<session::Disconnect>() || command.is<session::Stop>() || command.is<session::StopForward>() ||
      command.is<session::StopForwardIf>()) {
    forwarding.erase(camera);
  }
  return redact::for_output(std::move(reply));
}

// Compares fresh snapshots with the one taken before the command until the deadline. A start
// already reported by the reply is still watched for the whole time, so a failure within those 3
// seconds is thrown rather than returned as success. The early returns are for a recording that
// has already reached its own end.
void Executor::confirm_start(const std::string& camera, const SessionCommand& command, const replies::ForwardReply& reply,
                             const session::SessionSnapshot& before, std::chrono::steady_clock::time_point t0) {
  const session::CameraSnapshot* was = camera_in(before, camera);
  const std::optional<std::string> before_error = was ? was->last_error : std::nullopt;
  // The error text alone cannot show that the same error happened again, so the time of the last
  // logged one is kept as well.
  const std::optional<std::uint64_t> before_logged = session::camera_error_logged_ms(before.logs, camera);

  const auto deadline = clock_.now() + kStartConfirmation;
  // A reply that names no target leaves the camera to confirm the start.
  bool reported = !reply.forwarding.empty();
  const std::optional<std::uint64_t> until = reply.until_ms;
  const std::string& reply_id = reply.forwarding_id;
  const std::optional<std::uint64_t> duration_ms = command.as<session::Forward>().duration_ms;

  session::SessionSnapshot snapshot = host_->snapshot();
  for (;;) {
    // Looked up again on each pass, because assigning a new snapshot below invalidates the old
    // pointer.
    const session::CameraSnapshot* cam = camera_in(snapshot, camera);
    const std::optional<std::string> current_error = cam ? cam->last_error : std::nullopt;
    if (current_error != before_error) throw failed_to_start(current_error);
    const std::optional<std::uint64_t> logged = session::camera_error_logged_ms(snapshot.logs, camera);
    // Only an entry newer than the earlier one counts. With 1000 logged before, 1000 is the old
    // error and 1200 a new one; with none logged before, any entry is new.
    if (logged && !(before_logged && *logged <= *before_logged)) throw failed_to_start(current_error);

    const bool active = cam != nullptr && cam->forwarding.has_value();
    // The camera is busy with a recording or stream, but not with the one this reply started.
    if (active && cam->forwarding_id != reply_id) {
      throw Error("The recording or stream changed while it was starting.");
    }
    // A recording that already ended by its own duration or end time.
    if (reported && !active) {
      // The elapsed time is held at 0 or more before it becomes unsigned. With a duration of 500
      // ms and 600 ms elapsed, the recording simply finished, and the start counts as confirmed.
      const auto now = clock_.now();
      const auto elapsed =
          now < t0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count();
      if (duration_ms && static_cast<std::uint64_t>(elapsed) >= *duration_ms) return;
      if (until) {
        // A negative wall time would turn into a huge unsigned number and pass for a reached end,
        // so it is ruled out first.
        const std::int64_t wall = clock_.wall_ms();
        if (wall >= 0 && static_cast<std::uint64_t>(wall) >= *until) return;
      }
      throw Error("The recording or stream stopped while it was starting.");
    }
    // Once seen active, the start counts as reported, so its later disappearance is judged as an
    // end or a failure and not as a start still awaited.
    reported = reported || active;
    if (clock_.now() >= deadline) {
      if (reported) return;
      throw Error("The camera did not confirm that recording or streaming started.");
    }
    clock_.sleep(kConfirmationPoll);
    snapshot = host_->snapshot();
  }
}

// Runs the operations one after another and throws at the first that fails, leaving the rest
// unsent. StepResult is lost in that case, but effects keeps what the operations recorded up to
// then.
StepResult Executor::run_step(const Checked& checked, const StopFlag& stop) {
  effects.clear();
  // A step that did not pass its checks sends nothing at all.
  if (!checked.passes()) throw Error("Review the errors in this step before running it.");
  StepResult out;
  out.summary = redact::for_output_text(checked.summary);
  for (const Op& op : checked.commands) {
    // Asked before each operation. One already under way is not interrupted from here; only
    // run_restartable and run_observe are handed the flag.
    if (stopped(stop)) throw Error("The camera task was stopped.");
    if (checked.folder) {
      const SessionCommand* command = nullptr;
      if (const auto* c = op.as<Op::CameraCommand>()) command = &c->command.command();
      if (const auto* s = op.as<Op::StreamCommand>()) command = &s->command.command();
      // Only a plain path is held to the step's folder. An output with a named destination, or one
      // containing "://", is not a path in that folder and skips the test.
      if (command != nullptr && writes_output(*command) && !destination_of(*command)) {
        const std::string_view output = *command->output();
        if (output.find("://") == std::string_view::npos) {
          if (auto refused = values::contain_path(checked.folder->string(), output)) throw issue_error(*refused);
        }
      }
    }
    json::Value value = std::visit(
        [&](const auto& o) -> json::Value {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, Op::Connect>) {
            return run_connect(checked, o);
          } else if constexpr (std::is_same_v<T, Op::CameraCommand>) {
            // Nothing to track is passed here; run_checked adds the features of a SetMany by
            // itself.
            return run_camera_command(o.target, o.command, {});
          } else if constexpr (std::is_same_v<T, Op::ApplySetup>) {
            return run_camera_command(o.target, o.command, o.features);
          } else if constexpr (std::is_same_v<T, Op::StopForwardIf>) {
            const std::string camera = camera_for(o.target);
            // A plan can stop a recording that an earlier step started, before its id was known.
            // The id is then the one run_checked stored for this camera.
            std::optional<std::string> id = o.forwarding_id;
            if (!id) {
              if (auto it = forwarding.find(camera); it != forwarding.end()) id = it->second;
            }
            if (!id) throw Error("The earlier step did not identify its recording. Review the camera before stopping it.");
            return run_checked(o.target, check_filled(SessionCommand(session::StopForwardIf{*id})), {});
          } else if constexpr (std::is_same_v<T, Op::Restartable>) {
            return run_restartable(o, stop);
          } else if constexpr (std::is_same_v<T, Op::CreateDestination>) {
            return run_create_destination(o);
          } else if constexpr (std::is_same_v<T, Op::StreamCommand>) {
            return run_stream(checked, o);
          } else if constexpr (std::is_same_v<T, Op::Undo>) {
            const std::string camera = camera_for(o.target);
            std::optional<std::string> token = o.token;
            if (!token) {
              // Changes are appended as they happen, so the search runs from the back to find the
              // camera's latest. With A:t1, B:t2, A:t3 recorded, an Undo on A takes t3.
              for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
                if (it->first == camera) {
                  token = it->second;
                  break;
                }
              }
            }
            if (!token) throw Error("There is no camera change from this caller to restore.");
            // The camera is already resolved, so the target is marked connected; camera_for would
            // refuse a planned one that has no alias.
            return run_checked({CameraTarget::connected, camera},
                               check_filled(SessionCommand(session::ReplayCameraChange{*token, true})), {});
          } else if constexpr (std::is_same_v<T, Op::Observe>) {
            return run_observe(checked, o, stop);
          } else {
            return run_command(checked, o);
          }
        },
        op.v);
    // Results that did not go through run_checked, such as those of run_connect and
    // run_create_destination, are redacted here.
    value = redact::for_output(std::move(value));
    // Work that goes on after the step, known by a job or an end time, is also listed in watch.
    if (value.is_object() && (value.contains("job") || value.contains("until_ms"))) out.watch.push_back(value);
    out.results.push_back(std::move(value));
  }
  return out;
}

json::Value Executor::run_connect(const Checked& checked, const Op::Connect& op) {
  const session::CheckedCommand& connect = op.command().checked();
  session::ConnectReply connected;
  try {
    connected = session::read_reply<session::Connect>(host_->execute(std::nullopt, connect));
  } catch (const Error& failed) {
    // Only a sign-in failure without a saved login gets the advice; with a saved login, or for
    // another failure, the original error goes on unchanged.
    if (!op.saved_login() && logins::is_auth_error(failed)) {
      throw Error(
          "This camera needs a sign-in. Connect it in the app or with `rudivedava connect`; the assistant can then use "
          "the connected camera.");
    }
    throw;
  }
  // Without an id there is nothing to alias, and later steps could not reach the camera.
  if (!connected.connected || connected.connected->id.empty()) {
    throw Error("The connection did not return a camera ID.");
  }
  const std::string& id = connected.connected->id;
  const std::string selector(op.selector());
  // Later steps may name the camera by the full selector, by the camera argument of the call, or
  // by the selector without its query. The selector "front?x=1" therefore also answers to "front".
  aliases[selector] = id;
  if (auto camera = text_at(checked.call.args, "camera")) aliases[*camera] = id;
  if (const auto q = selector.find('?'); q != std::string::npos) aliases[selector.substr(0, q)] = id;
  return session::reply_value(connected);
}

// Runs commands that may stop acquisition and start it again, and tries not to leave it stopped.
// After a failure or a stop request the remaining work is skipped, but a pending Start still runs.
// For Stop, SetMany, Start with a failing SetMany, the Start is still sent, and then the SetMany
// error is thrown.
json::Value Executor::run_restartable(const Op::Restartable& op, const StopFlag& stop) {
  bool is_stopped = false;
  std::optional<Error> first_error;
  json::Value values = json::Value::array();
  const auto& commands = op.commands;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const SessionCommand& command = commands[i].command();
    // After a failure there is nothing left to do unless acquisition is stopped.
    if (first_error) {
      if (!is_stopped) break;
      // Skip ahead to the next start.
      while (i < commands.size() && !commands[i]->is<session::Start>()) ++i;
      // The list holds no further Start, so the one after the loop has to resume acquisition.
      if (i == commands.size()) break;
    } else if (stopped(stop) && !(command.is<session::Start>() && is_stopped)) {
      continue;
    }
    try {
      values.push_back(run_camera_command(op.target, commands[i], {}));
      // Changed only after the command succeeded: a failed Stop leaves acquisition counted as
      // running, and a failed Start leaves it counted as stopped.
      if (commands[i]->is<session::Stop>()) is_stopped = true;
      if (commands[i]->is<session::Start>()) is_stopped = false;
    } catch (const Error& failed) {
      // The first failure is the one reported; a later one is usually its consequence.
      if (!first_error) first_error = failed;
    }
  }
  // Last resort when no Start of the list succeeded. It comes before the first error is thrown,
  // since throwing earlier would leave the camera stopped.
  if (is_stopped) {
    try {
      run_checked(op.target, check_filled(SessionCommand(session::Start{})), {});
    } catch (const Error& resume) {
      // A failed resume outranks the first error, whose text is carried along in the context.
      if (first_error) throw resume.context(fmt::format("Acquisition could not resume after {}", first_error->text()));
      throw resume.context("Acquisition could not resume.");
    }
  }
  if (first_error) throw *first_error;
  if (stopped(stop)) throw Error("The camera task was stopped after acquisition resumed.");
  json::Value out = json::Value::object();
  out["results"] = std::move(values);
  return out;
}

json::Value Executor::run_create_destination(const Op::CreateDestination& op) {
  op.destination.validate();
  // folder_path_live needs the home directory, so a missing or empty HOME ends the operation
  // before anything is created.
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    throw Error::usage("Choose a folder for captures after configuring your home directory.");
  }
  const std::string runtime = env_or("RUDIVEDAVA_SESSION_DIR", storage::default_state_dir().string());
  const std::string state = storage::state_dir().string();
  // Comes before create, so a refused folder leaves no destination behind.
  if (auto refused = values::folder_path_live(op.destination.path.string(), home, runtime, state)) {
    throw issue_error(*refused);
  }
  destination::create(op.destination);
  json::Value d = json::Value::object();
  d["name"] = op.destination.name;
  d["kind"] = "folder";
  d["path"] = op.destination.path.string();
  json::Value out = json::Value::object();
  out["destination"] = std::move(d);
  return out;
}

json::Value Executor::run_observe(const Checked& checked, const Op::Observe& op, const StopFlag& stop) {
  const std::filesystem::path folder = checked.folder.value_or(".");
  const storage::StoragePolicy policy = sources_->configured_policy();
  // Gathered now and not when the plan was made, so the observation sees what earlier steps
  // changed.
  const context::Context ctx = context::Context::gather(*host_, folder, policy, context::RecordingDefaults{}, *sources_);
  read::ReadOptions options(Audience::person);
  options.time_left = std::chrono::seconds(600);
  // A null flag leaves the one that ReadOptions made for itself, which nobody raises.
  if (stop) options.stop = stop;
  options.image_number = 1;
  options.images = true;
  auto outcome = read::run_read(*host_, ctx, op.call, options);
  if (!outcome) {
    const auto& issues = outcome.error();
    // An Error carries one message, so only the first issue is reported.
    throw issues.empty() ? Error("The observation failed.") : issue_error(issues.front());
  }
  return std::move(outcome->value);
}

json::Value Executor::run_command(const Checked& checked, const Op::Command& op) {
  // The plan's own, or the one an earlier step's dataset fills in.
  std::optional<SessionCommand> filled;
  if (op.dataset_from_plan) {
    // The slot is known only after an earlier reply went through data::acknowledge.
    if (!dataset) {
      throw Error("The earlier step did not acknowledge its dataset. Review the dataset before continuing.");
    }
    const SessionCommand& command = op.command.command();
    // Works on a copy, so the planned command stays as it was and only the run uses the filled
    // slot.
    auto with_slot = [&]<class T>(const T& fields) {
      T copy = fields;
      copy.slot_id = *dataset;
      filled.emplace(std::move(copy));
    };
    // The slot goes only into commands handled here; any other is refused rather than sent without
    // it.
    if (command.is<session::DatasetCloseIf>()) {
      with_slot(command.as<session::DatasetCloseIf>());
    } else if (command.is<session::DatasetNoteIf>()) {
      with_slot(command.as<session::DatasetNoteIf>());
    } else if (command.is<session::DatasetQueryIf>()) {
      with_slot(command.as<session::DatasetQueryIf>());
    } else if (command.is<session::DatasetModelQueryIf>()) {
      with_slot(command.as<session::DatasetModelQueryIf>());
    } else if (command.is<session::DatasetExportIf>()) {
      with_slot(command.as<session::DatasetExportIf>());
    } else {
      throw Error("This operation cannot use a dataset from an earlier plan step.");
    }
  }
  // Refers into filled when there is one, so neither command nor path may be used after filled is
  // moved from below.
  const SessionCommand& command = filled ? *filled : op.command.command();
  if (checked.folder) {
    const std::string* path = nullptr;
    if (command.is<session::DatasetOpenIf>()) path = &command.as<session::DatasetOpenIf>().path;
    if (command.is<session::DatasetExportIf>()) path = &command.as<session::DatasetExportIf>().output;
    // Checked on the command that will really be sent, and before it is sent.
    if (path != nullptr) {
      if (auto refused = values::contain_path(checked.folder->string(), *path)) throw issue_error(*refused);
    }
  }
  json::Value reply =
      send(*host_, std::nullopt, filled ? check_filled(std::move(*filled)) : op.command.checked()).reply;
  // Reads the whole reply before read::bound, which may put a short note in its place and so lose
  // the slot id. effects also gets the uncut reply.
  data::acknowledge(reply, dataset);
  effects.push_back(redact::for_output(reply));
  return read::bound(std::move(reply));
}

// Sends a stream command, with a password merged into its output when one is given for this step.
// The password lives in a few local strings, each wiped on the way out, and replies and errors
// have it removed before they leave.
json::Value Executor::run_stream(const Checked& checked, const Op::StreamCommand& op) {
  std::optional<std::string> password = passwords_->secret(checked.id, "password");
  std::string secret = password.value_or(std::string());
  Wiped wipe_secret{secret};
  // secret is a copy, so the first string is wiped at once and only the guarded one remains.
  if (password) wipe(*password);
  // Wiping empties the text but leaves the optional engaged, so this still tells whether a
  // password was given.
  const bool given = password.has_value();

  // The plan's own operation, or the one with the password merged in.
  std::optional<SessionCommand> filled;
  std::string merged;
  Wiped wipe_merged{merged};
  if (given && op.command->is<session::Forward>()) {
    // Registered before the password is merged or sent. The encoded form is registered as well,
    // because it can differ from the plain one: "p@ss" becomes "p%40ss".
    scrub::register_secret(secret);
    std::string encoded = logins::percent_encode(secret);
    scrub::register_secret(encoded);
    wipe(encoded);
    // A copy, so the planned command never holds the password.
    session::Forward fields = op.command->as<session::Forward>();
    merged = merge_stream_password(fields.output, secret);
    fields.output = merged;
    filled.emplace(std::move(fields));
  }
  // Taken before filled is moved from, because the error path needs it to redact the failure. It
  // may hold the merged address, so its strings are wiped too; the guard stands outside the try
  // and is still alive in the catch.
  json::Value encoding = (filled ? *filled : op.command.command()).to_value();
  struct WipedValue {
    json::Value& v;
    ~WipedValue() { wipe_texts(v); }
  } wipe_encoding{encoding};
  try {
    json::Value reply = filled ? run_checked(op.target, check_filled(std::move(*filled)), {})
                               : run_camera_command(op.target, op.command, {});
    if (given) redact_password_in_value(reply, secret);
    return reply;
  } catch (const Error& failed) {
    // The command's own texts are redacted first, then the general output rules apply, and last
    // the password itself is removed. Only this text is thrown on, not the original error.
    std::string text = redact::for_output_text(workflow::redact_error(failed.text(), encoding));
    if (given) text = redact_password(text, secret);
    throw Error(std::move(text));
  }
}

}  // namespace rudivedava::tools::exec

namespace rudivedava::tools::data {

// A slot_id at the top level wins over one inside "dataset". A reply with neither, or with one
// that is not a string, leaves the slot as it was, so an id from an earlier step survives
// unrelated replies.
void acknowledge(const json::Value& reply, std::optional<std::string>& slot) {
  if (!reply.is_object()) return;
  if (const auto id = reply.find("slot_id"); id != reply.end() && id->is_string()) {
    slot = id->get<std::string>();
    return;
  }
  const auto status = reply.find("dataset");
  if (status == reply.end() || !status->is_object()) return;
  if (const auto id = status->find("slot_id"); id != status->end() && id->is_string()) slot = id->get<std::string>();
}

}  // namespace rudivedava::tools::data
