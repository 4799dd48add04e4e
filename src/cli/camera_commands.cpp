/*
 * Runs the commands that send a few operations through a session and print one result. A run
 * usually opens its request context first, sends operations it builds itself or takes from what
 * was prepared, and prints the reply's document with --json or text made from its typed record.
 * Raw requests go further: the operation is decoded from standard input, checked and resolved, and
 * its reply is shown as if the command that normally sends it had run. Failures leave as Error.
 */
#include "cli/camera_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/services.hpp"
#include "cli/arguments.hpp"
#include "cli/command_output.hpp"
#include "cli/output.hpp"
#include "cli/prepare.hpp"
#include "cli/report.hpp"
#include "cli/session_output.hpp"
#include "cli/session_request.hpp"
#include "cli/setup_command.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/standard_output.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "sys/text.hpp"
#include "workflow/resolve.hpp"

namespace rudivedava::cli {

namespace {

using session::Op;
using session::SessionCommand;

void write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  int err = 0;
  // A write can fail without setting an error number; EIO then stands in, so the error never
  // carries code 0.
  if (!sys::try_write_all(fd, text.data(), text.size(), &err)) throw Error::os(err != 0 ? err : EIO, "write " + path.string());
}

// The description file, written into a file that must not exist yet.
json::Value write_xml(const std::filesystem::path& path, const std::string& xml) {
  // O_EXCL makes an existing file an error instead of overwriting it, and the umask narrows the
  // 0666 mode.
  sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) throw Error::os(errno, "create " + path.string());
  write_all(fd.get(), xml, path);
  // The descriptor is released and closed by hand because a write error may surface only at close,
  // and the result must be looked at.
  if (::close(fd.release()) != 0) throw Error::os(errno, "close " + path.string());
  return json::Value{{"output", path.string()}};
}

// Reads one operation from standard input and makes it ready to send: decode, check, resolve the
// camera selector and output paths, then check the changed form.
session::CheckedCommand rpc_operation(const camera::SourceFamilies& families) {
  const std::string input = read_rpc_input(STDIN_FILENO);
  // Optional so that the try block can cover the decoding alone; a failure to read the input does
  // not get the hint about JSON.
  std::optional<SessionCommand> decoded;
  try {
    decoded = SessionCommand::from_json_slice(input);
  } catch (const Error& e) {
    throw Error(e).context("stdin must be a SessionCommand JSON object; see rudivedava schema");
  }
  const session::CheckedCommand checked = session::CheckedCommand::check(std::move(*decoded), families).value();
  SessionCommand op = checked.command();
  session::refuse_standard_output_elsewhere(op);
  // These two operations carry a camera selector to resolve; for others the working directory is
  // not read here.
  if (op.is<session::Connect>() || op.is<session::Select>()) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) throw Error::os(ec.value(), "read the working directory");
    // The fields are edited in a copy and the command rebuilt from it. They are a variant, so at
    // most one of the two lookups matches.
    session::Fields fields = op.fields();
    if (auto* c = std::get_if<session::Connect>(&fields)) workflow::resolve_selector(c->camera, cwd);
    if (auto* s = std::get_if<session::Select>(&fields)) workflow::resolve_selector(s->camera, cwd);
    op = SessionCommand(std::move(fields));
  }
  resolve_operation_outputs(op);
  // The operation may now differ from the one checked above, so both forms are handed over to
  // obtain a checked command for what will be sent.
  return checked_as_changed(families, checked, std::move(op));
}

// The {"features": [...]} shape shared by get, set and the raw replies made to look like theirs.
json::Value as_feature_list(json::Value entries) { return json::Value{{"features", std::move(entries)}}; }

void print_readings(const FeatureReadings& result) { write_stdout(human::features_text(result.readings)); }

template <class V, std::size_t I = 0>
V alternative(std::size_t i, std::size_t sub);

// A record without arguments; a group's record holds subcommand `sub`.
template <class T>
T empty_record(std::size_t sub) {
  // A record whose command.value is a variant is a group, and sub picks its alternative. Below
  // that level sub is 0, so a deeper group would get its first subcommand.
  if constexpr (requires { typename std::variant_size<decltype(T::command.value)>::type; }) {
    return T{.command = {alternative<decltype(T::command.value)>(sub, 0)}};
  } else {
    return T{};
  }
}

// Alternative `i` of a variant, as empty_record makes it.
template <class V, std::size_t I>
V alternative(std::size_t i, std::size_t sub) {
  if constexpr (I + 1 < std::variant_size_v<V>) {
    if (i != I) return alternative<V, I + 1>(i, sub);
  }
  return V(std::in_place_index<I>, empty_record<std::variant_alternative_t<I, V>>(sub));
}

// The record of the command at `path` as it is without arguments: records
// follow the declared order of the commands and of a group's subcommands.
CommandRecord record_at(const CommandDef& root, const std::vector<const CommandDef*>& path) {
  // The position is a pointer difference, valid only when child points into the very vector
  // in.commands; the paths built by printer_of do.
  auto place = [](const CommandDef& in, const CommandDef* child) {
    return static_cast<std::size_t>(child - in.commands.data());
  };
  // The path must not be empty. Moving a command in the tree without moving its record in the
  // variant would select another command's record here. The 0 has no effect for a command that is
  // not a group.
  return alternative<CommandRecord>(place(root, path.front()), path.size() > 1 ? place(*path.front(), path[1]) : 0);
}

// The command that prints replies to an operation: the one that sends it.
std::optional<Command> printer_of(session::Op op) {
  // Searches the command tree depth first; the first command that both prints replies and sends
  // the operation wins.
  const CommandDef& root = Cli::tree();
  std::vector<const CommandDef*> path;
  // A std::function because the lambda calls itself by name.
  std::function<bool(const CommandDef&)> find = [&](const CommandDef& at) {
    for (const CommandDef& c : at.commands) {
      // Pushed before the test and popped only when nothing below matched, so on success the path
      // leads from a top-level command to the match.
      path.push_back(&c);
      if (c.prints_replies && std::find(c.sends.begin(), c.sends.end(), op) != c.sends.end()) return true;
      if (find(c)) return true;
      path.pop_back();
    }
    return false;
  };
  if (!find(root)) return std::nullopt;
  Command command{record_at(root, path), {}};
  // The names along the path complete the command, as the record alone does not hold them.
  for (const CommandDef* c : path) command.path.push_back(c->name);
  return command;
}

// A raw operation's reply is shown to people by the printer of the command
// that sends that operation, in the shape that command hands it; operations
// no command sends keep the printers chosen by the reply's shape.
std::pair<std::optional<Command>, json::Value> rpc_printed(const SessionCommand& op, json::Value reply) {
  std::optional<Command> command = printer_of(op.op());
  if (!command) return {std::nullopt, std::move(reply)};
  // These replies hold a single reading, while the get and set printers expect a list, so the
  // reply becomes a list of one.
  if (op.is<session::Get>() || op.is<session::Set>()) {
    reply = as_feature_list(json::Value::array({std::move(reply)}));
  } else if (op.is<session::SetMany>()) {
    // The written values move from the reply's own field into the features list, in their order,
    // so that they print as set prints them.
    json::Value values = json::Value::array();
    const auto written = session::read_reply<session::SetMany>(reply);
    for (const auto& v : written.values) values.push_back(json::value_of(v));
    reply = as_feature_list(std::move(values));
  } else if (auto* forward = std::get_if<cmd::Forward>(&command->record)) {
    // The record was made without arguments, so the output has to be copied in from the operation.
    forward->output = op.as<session::Forward>().output;
  }
  return {std::move(command), std::move(reply)};
}

// The reply of an operation read from standard input: the envelope as it
// came with --json, otherwise as the command that sends it would print it.
void print_rpc_reply(const Invocation& cli, const SessionCommand& op, json::Value reply) {
  // Tested first, so that none of the reshaping below touches the JSON output.
  if (cli.json) return print_human(cli, std::move(reply));
  // The description goes out as its bare text, as the xml command writes it without --json or an
  // output file.
  if (op.is<session::Xml>()) return write_stdout_bytes(session::read_reply<session::Xml>(reply).xml);
  auto [command, shown] = rpc_printed(op, std::move(reply));
  if (!command) return print_human(cli, std::move(shown));
  // A copy of the invocation with its command replaced: print_human then sees the command found,
  // not rpc, while the other options stay as given.
  Invocation as = cli;
  as.command = std::move(command);
  print_human(as, std::move(shown));
}

// Discovery lists what answers on the network and this computer; cameras the
// session already holds need not answer (the simulator never does), so
// people are told of those as well.
std::string connected_beside(const Cli& cli, const session::DiscoverReply& discovered,
                             const session::SessionSnapshot& status) {
  std::string ids;
  for (const auto& c : status.cameras) {
    const auto& found = discovered.devices;
    // Cameras that discovery listed under the same id are left out, so none is reported twice.
    if (std::any_of(found.begin(), found.end(), [&](const types::CameraInfo& d) { return d.id == c.info.id; }))
      continue;
    // An id may be a URL, so it is redacted before it is shown. Two ids come out as "a, b".
    ids += (ids.empty() ? "" : ", ") + media::redact_url(c.info.id);
  }
  if (ids.empty()) return "";
  // Without a named session the connection is described as belonging to this command, and the hint
  // about status is left out.
  if (!cli.session) return "Connected for this command: " + ids + "\n";
  return fmt::format("Connected in session {}: {} (rudivedava status shows them)\n", *cli.session, ids);
}

}  // namespace

session::CheckedCommand take(std::optional<session::CheckedCommand>& prepared) {
  if (!prepared) throw Error("the command was not prepared");
  session::CheckedCommand op = std::move(*prepared);
  // A moved-from optional still counts as filled; the reset makes a second take throw instead of
  // handing out an emptied operation.
  prepared.reset();
  return op;
}

RequestContext routed_context(const Invocation& cli) {
  // Comes before the context is made, so a refused command opens no session.
  check_session_routed(cli);
  return session_context(cli, ConnectFirst::yes, AnalyticsReaders::none);
}

std::string read_rpc_input(int fd) {
  std::string out;
  try {
    // Asks for one byte more than allowed, which tells an input of exactly 1048576 bytes,
    // accepted, from a longer one without reading the rest.
    out = sys::read_up_to(fd, kRpcInputLimit + 1);
  } catch (const Error& e) {
    throw e.context("read standard input");
  }
  if (out.size() > kRpcInputLimit) throw Error("RPC stdin exceeds 1 MiB");
  return out;
}

session::FeaturesReply filter_features(session::FeaturesReply reply, std::string_view filter) {
  // The filter is lowered once here rather than for each feature.
  const std::string needle = sys::ascii_lower(filter);
  std::erase_if(reply.features, [&](const genicam::FeatureInfo& f) { return !feature_name_matches(needle, f.name); });
  return reply;
}

void run_setup(const Invocation& cli, Prepared&) {
  const auto& s = *cli.command->get<cmd::Setup>();
  const auto people = [&](const setup::SetupResult& result) { write_stdout(setup::human(cli, result)); };
  // Setup commands that resolve no camera work on the store alone and never open a request
  // context.
  if (!is_camera_resolving(*cli.command)) {
    print_record(cli, setup::run_store(s.command), people);
    return;
  }
  // Runs before the context is made, so an error from it ends the command before a session is
  // involved.
  setup::check_store(s.command);
  RequestContext context = routed_context(cli);
  print_record(cli, setup::run_with_camera(cli, context, s.command), people);
}

void run_discover(const Invocation& cli, Prepared&) {
  RequestContext context = routed_context(cli);
  auto reply = request_reply(context, session::Discover{cli.timeout_ms, cli.simulate});
  // A copy, because the reply is moved into the printer below while the device list is still
  // needed afterwards.
  const session::DiscoverReply found = reply.record;
  print_reply<session::Discover, print_discover>(cli, std::move(reply));
  // With --json the output stays a single document, so the note on connected cameras is for people
  // only.
  if (cli.json) return;
  std::optional<session::SessionSnapshot> status;
  try {
    // Asked through the same context as the discovery, so the status describes the session that
    // answered it.
    status = request_reply(context, session::Status{}).record;
  } catch (const Error&) {
    // The discovery answered; a session that cannot tell its cameras now adds nothing.
  }
  if (status) write_stdout(connected_beside(cli, found, *status));
}

void run_network_scan(const Invocation& cli, Prepared&) {
  send_and_print<session::NetworkScan, print_network_scan>(cli, session::NetworkScan{cli.timeout_ms});
}

void run_info(const Invocation& cli, Prepared&) {
  RequestContext context = routed_context(cli);
  // Status gives the camera and a second request its features; both use one context and thus one
  // session.
  const session::SessionSnapshot status =
      session::read_reply<session::Status>(request_session(context, SessionCommand(session::Status{})));
  const session::FeaturesReply listed =
      session::read_reply<session::Features>(request_session(context, SessionCommand(session::Features{})));
  if (!cli.json) return write_stdout(human::info_text(cli.services.families(), status.connected, listed.features));
  // The key is kept when no camera is connected, with null as its value.
  json::Value camera = status.connected ? status.connected->to_value() : json::Value(nullptr);
  json::Value list = json::Value::array();
  for (const auto& f : listed.features) list.push_back(f.to_value());
  print_human(cli, json::Value{{"camera", std::move(camera)}, {"features", std::move(list)}});
}

void run_features(const Invocation& cli, Prepared&) {
  const auto& f = *cli.command->get<cmd::Features>();
  RequestContext context = routed_context(cli);
  auto reply = request_reply(context, session::Features{});
  if (f.filter) {
    // Record and document must change together: text is printed from the first, --json from the
    // second.
    reply.record = filter_features(std::move(reply.record), *f.filter);
    // `--json` prints the filtered reply as the session would have written it.
    reply.document = session::reply_value(reply.record);
  }
  print_reply<session::Features, print_features>(cli, std::move(reply));
}

void run_get(const Invocation& cli, Prepared&) {
  RequestContext context = routed_context(cli);
  FeatureReadings result{as_feature_list(json::Value::array()), {}};
  // One request per name, in the order typed. Printing waits until the loop ends, so an error on a
  // later name leaves nothing printed.
  for (const auto& name : cli.command->get<cmd::Get>()->features) {
    auto reply = request_reply(context, session::Get{name});
    // Document and readings grow side by side, one entry each per reply, so both output forms list
    // the same features.
    result.document["features"].push_back(std::move(reply.document));
    result.readings.push_back(std::move(reply.record));
  }
  print_record(cli, result, print_readings);
}

void run_set(const Invocation& cli, Prepared&) {
  RequestContext context = routed_context(cli);
  FeatureReadings result{as_feature_list(json::Value::array()), {}};
  for (auto& reply : set_features(context, parse_assignments(cli.command->get<cmd::Set>()->assignments))) {
    result.document["features"].push_back(std::move(reply.document));
    // Name and value are repacked as the reading type that get collects, which lets both commands
    // share print_readings.
    result.readings.push_back({std::move(reply.record.name), std::move(reply.record.value)});
  }
  print_record(cli, result, print_readings);
}

void run_history(const Invocation& cli, Prepared&) {
  RequestContext context = routed_context(cli);
  const session::SessionSnapshot status =
      session::read_reply<session::Status>(request_session(context, SessionCommand(session::Status{})));
  // Tested before the output form is chosen, so --json fails in the same way instead of printing
  // an empty history.
  if (!status.connected) throw Error("no camera connected; use connect");
  if (!cli.json) return write_stdout(human::history_text(status.connected->id, status.history));
  print_human(cli, json::Value{{"camera", status.connected->id}, {"history", replies::status_json(status.history)}});
}

void run_connect(const Invocation& cli, Prepared& p) {
  RequestContext context = routed_context(cli);
  const session::CheckedCommand op = take(p.operation);
  // The selector as prepared is kept, to be announced beside the camera that the reply names.
  const std::string requested = op->as<session::Connect>().camera;
  auto reply = request_reply<session::Connect>(context, op);
  // Has to come before print_reply, which takes the reply's document away.
  announce_camera_choice(cli.services.families(), cli.json, requested, reply.document);
  print_reply<session::Connect, print_connect>(cli, std::move(reply));
}

void run_activity(const Invocation& cli, Prepared& p) {
  RequestContext context = routed_context(cli);
  auto reply = request_reply<session::Activity>(context, take(p.operation));
  // A wait that the session's shut-down ended says so after the records
  // (one document with --json: the failure), as every command the session
  // leaves does.
  const bool gone = reply.record.shutting_down;
  if (!gone || !cli.json) print_reply<session::Activity, print_activity>(cli, std::move(reply));
  if (gone) throw session::shutting_down();
}

void run_prepared(const Invocation& cli, Prepared& p) {
  RequestContext context = routed_context(cli);
  // No typed printer is named here; print_human receives the reply as plain JSON.
  print_human(cli, request_session(context, take(p.operation)));
}

void run_memory(const Invocation& cli, Prepared& p) {
  // The record only picks the reply type and its printer; what gets sent is the operation already
  // prepared.
  match::match(
      cli.command->get<cmd::Memory>()->command.value,
      [&](const MemoryCommand::Read&) { run_prepared_reply<session::ReadMemory, print_memory_read>(cli, p); },
      [&](const MemoryCommand::Write&) { run_prepared_reply<session::WriteMemory, print_memory_write>(cli, p); });
}

void run_auto(const Invocation& cli, Prepared&) {
  // Like manual and cancel below, this builds its operation straight from the parsed arguments and
  // uses nothing from Prepared.
  send_and_print<session::Auto, print_auto>(cli, session::Auto{cli.command->get<cmd::Auto>()->balance});
}

void run_manual(const Invocation& cli, Prepared&) {
  send_and_print<session::Manual, print_manual>(cli, session::Manual{cli.command->get<cmd::Manual>()->revert});
}

void run_cancel(const Invocation& cli, Prepared&) {
  send_and_print<session::CancelJob, print_cancel>(cli, session::CancelJob{cli.command->get<cmd::Cancel>()->id});
}

void run_xml(const Invocation& cli, Prepared&) {
  const auto& x = *cli.command->get<cmd::Xml>();
  RequestContext context = routed_context(cli);
  // The whole reply is kept beside the extracted text, because --json prints it unchanged.
  json::Value reply = request_session(context, SessionCommand(session::Xml{}));
  const std::string xml = session::read_reply<session::Xml>(reply).xml;
  // An output file takes precedence over --json: the description goes to the file, and what gets
  // printed is the {"output": path} note.
  if (x.output) {
    print_human(cli, write_xml(*x.output, xml));
  } else if (cli.json) {
    print_human(cli, std::move(reply));
  } else {
    write_stdout_bytes(xml);
  }
}

void run_rpc(const Invocation& cli, Prepared&) {
  // Made before standard input is read, so a refused command does not wait for input first.
  RequestContext context = routed_context(cli);
  const session::CheckedCommand op = rpc_operation(cli.services.families());
  json::Value reply = request_as_sent(context, op);
  // The operation goes along with the reply because its kind decides how the reply is shown.
  print_rpc_reply(cli, op.command(), std::move(reply));
}

}  // namespace rudivedava::cli
