#include "cli/camera_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cli/arguments.hpp"
#include "cli/members.hpp"
#include "cli/output.hpp"
#include "cli/prepare.hpp"
#include "cli/report.hpp"
#include "cli/session_output.hpp"
#include "cli/session_request.hpp"
#include "cli/setup_command.hpp"
#include "media/url.hpp"
#include "sys/fd.hpp"
#include "sys/text.hpp"
#include "workflow/resolve.hpp"

namespace rudivedava::cli {

namespace {

using members::member;
using members::member_or_null;
using session::Op;
using session::SessionCommand;

SessionCommand take(std::optional<SessionCommand>& prepared) {
  if (!prepared) throw Error("the command was not prepared");
  SessionCommand op = std::move(*prepared);
  prepared.reset();
  return op;
}

void write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::os(errno, "write " + path.string());
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The description file, written into a file that must not exist yet.
json::Value write_xml(const std::filesystem::path& path, const std::string& xml) {
  sys::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) throw Error::os(errno, "create " + path.string());
  write_all(fd.get(), xml, path);
  if (::close(fd.release()) != 0) throw Error::os(errno, "close " + path.string());
  return json::Value{{"output", path.string()}};
}

SessionCommand rpc_operation() {
  const std::string input = read_rpc_input(STDIN_FILENO);
  std::optional<SessionCommand> decoded;
  try {
    decoded = SessionCommand::from_json_slice(input);
  } catch (const Error& e) {
    throw Error(e).context("stdin must be a SessionCommand JSON object; see rudivedava schema");
  }
  SessionCommand op = std::move(*decoded);
  op.validate();
  if (op.op() == Op::capture && op.as<session::Capture>().output == "-") throw Error("remote captures require an output file");
  if (op.op() == Op::connect || op.op() == Op::select) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) throw Error::os(ec.value(), "read the working directory");
    session::Fields fields = op.fields();
    if (auto* c = std::get_if<session::Connect>(&fields)) workflow::resolve_selector(c->camera, cwd);
    if (auto* s = std::get_if<session::Select>(&fields)) workflow::resolve_selector(s->camera, cwd);
    op = SessionCommand(op.op(), std::move(fields));
  }
  resolve_operation_outputs(op);
  return op;
}

Command command_of(CommandRecord record, std::vector<std::string> path) { return Command{std::move(record), std::move(path)}; }

json::Value as_feature_list(json::Value entries) { return json::Value{{"features", std::move(entries)}}; }

// A raw operation's reply is shown to people by the printer of the command
// that sends that operation, in the shape that command hands it; operations
// no command sends keep the printers chosen by the reply's shape.
std::pair<std::optional<Command>, json::Value> rpc_printed(const SessionCommand& op, json::Value reply) {
  using D = DatasetCommand;
  auto one = [&](CommandRecord record, std::vector<std::string> path) {
    return std::pair<std::optional<Command>, json::Value>(command_of(std::move(record), std::move(path)), std::move(reply));
  };
  switch (op.op()) {
    case Op::discover: return one(cmd::Discover{}, {"discover"});
    case Op::network_scan: return one(cmd::NetworkScan{}, {"network-scan"});
    case Op::connect: return one(cmd::Connect{}, {"connect"});
    case Op::select: return one(cmd::Select{}, {"select"});
    case Op::disconnect: return one(cmd::Disconnect{}, {"disconnect"});
    case Op::get: reply = as_feature_list(json::Value::array({std::move(reply)})); return one(cmd::Get{}, {"get"});
    case Op::set: reply = as_feature_list(json::Value::array({std::move(reply)})); return one(cmd::Set{}, {"set"});
    case Op::set_many: reply = as_feature_list(member_or_null(reply, "values")); return one(cmd::Set{}, {"set"});
    case Op::execute: return one(cmd::Execute{}, {"execute"});
    case Op::start: return one(cmd::Start{}, {"start"});
    case Op::stop: return one(cmd::Stop{}, {"stop"});
    case Op::undo: return one(cmd::Undo{}, {"undo"});
    case Op::redo: return one(cmd::Redo{}, {"redo"});
    case Op::auto_: return one(cmd::Auto{}, {"auto"});
    case Op::manual: return one(cmd::Manual{}, {"manual"});
    case Op::capture:
    case Op::schedule: return one(cmd::Capture{}, {"capture"});
    case Op::jobs: return one(cmd::Jobs{}, {"jobs"});
    case Op::cancel_job: return one(cmd::Cancel{}, {"cancel"});
    case Op::status: return one(cmd::Status{}, {"status"});
    case Op::activity: return one(cmd::Activity{}, {"activity"});
    case Op::features: return one(cmd::Features{}, {"features"});
    case Op::read_memory: return one(cmd::Memory{MemoryCommand{MemoryCommand::Read{}}}, {"memory", "read"});
    case Op::write_memory: return one(cmd::Memory{MemoryCommand{MemoryCommand::Write{}}}, {"memory", "write"});
    case Op::forward: {
      cmd::Forward forward;
      forward.output = op.as<session::Forward>().output;
      return one(std::move(forward), {"forward"});
    }
    case Op::stop_forward:
    case Op::stop_forward_if: return one(cmd::StopForward{}, {"stop-forward"});
    case Op::dataset_open:
    case Op::dataset_open_if: return one(cmd::Dataset{D{D::Open{}}}, {"dataset", "open"});
    case Op::dataset_close:
    case Op::dataset_close_if: return one(cmd::Dataset{D{D::Close{}}}, {"dataset", "close"});
    case Op::dataset_status: return one(cmd::Dataset{D{D::Status{}}}, {"dataset", "status"});
    case Op::dataset_note:
    case Op::dataset_note_if: return one(cmd::Dataset{D{D::Note{}}}, {"dataset", "note"});
    case Op::dataset_query:
    case Op::dataset_query_if:
    case Op::dataset_model_query_if: return one(cmd::Dataset{D{D::Query{}}}, {"dataset", "query"});
    case Op::dataset_export:
    case Op::dataset_export_if: return one(cmd::Dataset{D{D::Export{}}}, {"dataset", "export"});
    default: return {std::nullopt, std::move(reply)};
  }
}

// The reply of an operation read from standard input: the envelope as it
// came with --json, otherwise as the command that sends it would print it.
void print_rpc_reply(const Cli& cli, const SessionCommand& op, json::Value reply) {
  if (cli.json) return print_human(cli, std::move(reply));
  if (op.op() == Op::xml) {
    if (const json::Value* xml = member(reply, "xml"); xml != nullptr && xml->is_string()) return write_stdout(xml->get<std::string>());
  }
  auto [command, shown] = rpc_printed(op, std::move(reply));
  if (!command) return print_human(cli, std::move(shown));
  Cli as = cli;
  as.command = std::move(command);
  print_human(as, std::move(shown));
}

// Discovery lists what answers on the network and this computer; cameras the
// session already holds need not answer (the simulator never does), so
// people are told of those as well.
std::string connected_beside(const Cli& cli, const json::Value& discovered, const json::Value& status) {
  std::vector<std::string> found;
  if (const json::Value* devices = member(discovered, "devices"); devices != nullptr && devices->is_array()) {
    for (const auto& d : *devices)
      if (auto id = members::text_of(d, "id")) found.push_back(*id);
  }
  std::string ids;
  if (const json::Value* cameras = member(status, "cameras"); cameras != nullptr && cameras->is_array()) {
    for (const auto& c : *cameras) {
      const json::Value* info = member(c, "info");
      auto id = info != nullptr ? members::text_of(*info, "id") : std::nullopt;
      if (!id || std::find(found.begin(), found.end(), *id) != found.end()) continue;
      ids += (ids.empty() ? "" : ", ") + media::redact_url(*id);
    }
  }
  if (ids.empty()) return "";
  if (!cli.session) return "Connected for this command: " + ids + "\n";
  return fmt::format("Connected in session {}: {} (rudivedava status shows them)\n", *cli.session, ids);
}

bool is_simple_camera_command(const Command& c) {
  static constexpr std::string_view kNames[] = {"discover", "network-scan", "info",   "features", "get",    "set",   "undo",
                                                "redo",     "history",      "execute", "connect",  "select", "activity",
                                                "disconnect", "start",      "stop",   "auto",     "manual", "stop-forward",
                                                "jobs",     "cancel",       "status", "memory",   "xml",    "rpc"};
  for (std::string_view n : kNames) {
    if (c.name() == n) return true;
  }
  return false;
}

}  // namespace

std::string read_rpc_input(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::os(errno, "read standard input");
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kRpcInputLimit) throw Error("RPC stdin exceeds 1 MiB");
  }
}

json::Value filter_features(json::Value reply, std::string_view filter) {
  if (!reply.is_object()) return reply;
  auto it = reply.find("features");
  if (it == reply.end() || !it->is_array()) return reply;
  const std::string needle = sys::ascii_lower(filter);
  json::Value kept = json::Value::array();
  for (auto& entry : *it) {
    if (feature_name_matches(needle, entry)) kept.push_back(std::move(entry));
  }
  *it = std::move(kept);
  return reply;
}

bool dispatch_camera_command(const Cli& cli, std::optional<SessionCommand>& prepared) {
  const Command& command = *cli.command;
  if (const auto* s = command.get<cmd::Setup>()) {
    if (!is_camera_resolving(command)) {
      print_human(cli, setup::run_store(s->command));
      return true;
    }
    setup::check_store(s->command);
    check_session_routed(cli);
    RequestContext context = session_context(cli);
    print_human(cli, setup::run_with_camera(cli, context, s->command));
    return true;
  }
  if (!is_simple_camera_command(command)) return false;
  check_session_routed(cli);
  RequestContext context = session_context(cli);
  auto send = [&](SessionCommand op) { return request_session(context, std::move(op)); };

  if (command.get<cmd::Discover>() != nullptr) {
    const json::Value reply = send(SessionCommand(Op::discover, session::Discover{cli.timeout_ms, cli.simulate}));
    print_human(cli, reply);
    if (!cli.json) {
      std::optional<json::Value> status;
      try {
        status = send(SessionCommand(Op::status));
      } catch (const Error&) {
        // The discovery answered; a session that cannot tell its cameras now adds nothing.
      }
      if (status) write_stdout(connected_beside(cli, reply, *status));
    }
  } else if (command.get<cmd::NetworkScan>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::network_scan, session::NetworkScan{cli.timeout_ms})));
  } else if (command.get<cmd::Info>() != nullptr) {
    const json::Value status = send(SessionCommand(Op::status));
    const json::Value features = send(SessionCommand(Op::features));
    print_human(cli, json::Value{{"camera", member_or_null(status, "connected")}, {"features", member_or_null(features, "features")}});
  } else if (const auto* f = command.get<cmd::Features>()) {
    json::Value reply = send(SessionCommand(Op::features));
    print_human(cli, f->filter ? filter_features(std::move(reply), *f->filter) : std::move(reply));
  } else if (const auto* g = command.get<cmd::Get>()) {
    json::Value replies = json::Value::array();
    for (const auto& name : g->features) replies.push_back(send(SessionCommand(Op::get, session::Get{name})));
    print_human(cli, json::Value{{"features", std::move(replies)}});
  } else if (const auto* s = command.get<cmd::Set>()) {
    json::Value replies = set_features(context, parse_assignments(s->assignments));
    print_human(cli, json::Value{{"features", std::move(replies)}});
  } else if (command.get<cmd::Undo>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::undo)));
  } else if (command.get<cmd::Redo>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::redo)));
  } else if (command.get<cmd::History>() != nullptr) {
    const json::Value status = send(SessionCommand(Op::status));
    const json::Value* connected = member(status, "connected");
    if (connected == nullptr || !connected->is_object()) throw Error("no camera connected; use connect");
    print_human(cli, json::Value{{"camera", member_or_null(*connected, "id")}, {"history", member_or_null(status, "history")}});
  } else if (command.get<cmd::Connect>() != nullptr) {
    SessionCommand op = take(prepared);
    const std::string requested = op.as<session::Connect>().camera;
    json::Value reply = send(std::move(op));
    announce_camera_choice(cli.json, requested, reply);
    print_human(cli, std::move(reply));
  } else if (command.get<cmd::Execute>() != nullptr || command.get<cmd::Select>() != nullptr ||
             command.get<cmd::Activity>() != nullptr || command.get<cmd::Memory>() != nullptr) {
    print_human(cli, send(take(prepared)));
  } else if (command.get<cmd::Disconnect>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::disconnect)));
  } else if (command.get<cmd::Start>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::start)));
  } else if (command.get<cmd::Stop>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::stop)));
  } else if (const auto* a = command.get<cmd::Auto>()) {
    print_human(cli, send(SessionCommand(Op::auto_, session::Auto{a->balance})));
  } else if (const auto* m = command.get<cmd::Manual>()) {
    print_human(cli, send(SessionCommand(Op::manual, session::Manual{m->revert})));
  } else if (command.get<cmd::StopForward>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::stop_forward)));
  } else if (command.get<cmd::Jobs>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::jobs)));
  } else if (const auto* c = command.get<cmd::Cancel>()) {
    print_human(cli, send(SessionCommand(Op::cancel_job, session::CancelJob{c->id})));
  } else if (command.get<cmd::Status>() != nullptr) {
    print_human(cli, send(SessionCommand(Op::status)));
  } else if (const auto* x = command.get<cmd::Xml>()) {
    json::Value reply = send(SessionCommand(Op::xml));
    const json::Value* xml = member(reply, "xml");
    if (xml == nullptr || !xml->is_string()) throw Error("missing XML");
    if (x->output) {
      print_human(cli, write_xml(*x->output, xml->get<std::string>()));
    } else if (cli.json) {
      print_human(cli, std::move(reply));
    } else {
      write_stdout(xml->get<std::string>());
    }
  } else if (command.get<cmd::Rpc>() != nullptr) {
    SessionCommand op = rpc_operation();
    json::Value reply = send(op);
    print_rpc_reply(cli, op, std::move(reply));
  }
  return true;
}

}  // namespace rudivedava::cli
