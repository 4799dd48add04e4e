#include "cli/output.hpp"

#include <fmt/format.h>

#include "cli/assistant/assistant.hpp"
#include "cli/capture_summary.hpp"
#include "cli/command_output.hpp"
#include "cli/datasets.hpp"
#include "cli/devices.hpp"
#include "cli/host_output.hpp"
#include "cli/hub/hub.hpp"
#include "cli/login/login.hpp"
#include "cli/report.hpp"
#include "cli/rows.hpp"
#include "cli/tools/tools.hpp"
#include "cli/session_output.hpp"
#include "cli/session_request.hpp"
#include "cli/setup_command.hpp"
#include "cli/summary.hpp"
#include "doctor/doctor.hpp"
#include "app/services.hpp"
#include "match/match.hpp"
#include "updates/report.hpp"

namespace rudivedava::cli {

namespace {

constexpr const char* kDocsAddress = "https://rudivedava.dev/docs/doctor";
constexpr const char* kServiceGuide = "https://rudivedava.dev/docs/linux-service";

const json::Value* member(const json::Value& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

std::string text_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

std::optional<std::uint64_t> count_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  if (m == nullptr) return std::nullopt;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  if (m->is_number_integer() && m->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(m->get<std::int64_t>());
  return std::nullopt;
}

bool flag_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

std::string json_text_of(const json::Value& v, std::string_view name) {
  const json::Value* m = member(v, name);
  return m != nullptr ? json::dump(*m) : std::string("null");
}

// A warning line on standard error; nobody is told when that fails.
void notice(std::string_view message) {
  try {
    write_stderr("rudivedava: " + std::string(message) + "\n");
  } catch (const std::exception&) {
  }
}

// A next-step hint on standard error, as it is.
void hint_line(const std::string& line) {
  try {
    write_stderr(line + "\n");
  } catch (const std::exception&) {
  }
}

}  // namespace

namespace {

// Whether a command that sends nothing for itself uses a session all the
// same: tools and assistant work that reaches cameras, and a workflow's
// apply.
bool uses_session_anyway(const CommandRecord& record) {
  using T = ToolsCommand;
  using A = AssistantCommand;
  using W = WorkflowCommand;
  // The other commands are too many to name; a new one sends for itself
  // or uses no session.
  return std::visit(
      match::Overload{[](const cmd::Tools& t) {
                        return match::match(
                            t.command.value, [](const match::OneOf<T::List, T::Describe> auto&) { return false; },
                            [](const match::OneOf<T::Call, T::Apply> auto&) { return true; });
                      },
                      [](const cmd::Assistant& a) {
                        return match::match(
                            a.command.value, [](const match::OneOf<A::Ask, A::Run> auto&) { return true; },
                            [](const match::OneOf<A::Providers, A::Use, A::Key, A::Test, A::Runs, A::Log> auto&) {
                              return false;
                            });
                      },
                      [](const cmd::Workflow& w) {
                        return match::match(
                            w.command.value, [](const W::Validate&) { return false; },
                            [](const W::Apply& apply) { return !apply.dry_run; });
                      },
                      [](const auto&) { return false; }},
      record);
}

}  // namespace

bool uses_session(const std::optional<Command>& command) {
  if (!command) return false;
  // Dataset reads given --file take the file, not a session.
  if (const auto* d = command->get<cmd::Dataset>(); d != nullptr && dataset_file(d->command)) return false;
  const CommandDef& definition = definition_of(*command);
  if (!definition.sends.empty() || definition.needs_session) return true;
  return uses_session_anyway(command->record);
}

json::Value success_envelope(const Cli& cli, json::Value result) {
  json::Value envelope = json::Value::object();
  envelope["ok"] = true;
  envelope["result"] = std::move(result);
  if (cli.session && uses_session(cli.command)) envelope["session"] = *cli.session;
  envelope["version"] = 1;
  return envelope;
}

std::string value_text(const json::Value& v) { return v.is_string() ? v.get<std::string>() : json::dump(v); }

std::string human_size(std::uint64_t bytes) { return doctor::size_text(bytes); }

namespace human {

std::string doctor_summary(const json::Value& result) {
  std::string line = fmt::format("Rudivedava {} on {} {}", text_of(result, "version"), text_of(result, "os"), text_of(result, "arch"));
  static const json::Value empty = json::Value::object();
  const json::Value* host_member = member(result, "host");
  const json::Value& host = host_member != nullptr ? *host_member : empty;
  line += fmt::format(" · {} CPU cores", json_text_of(host, "cpu_cores"));
  if (auto total = count_of(host, "memory_total")) {
    if (auto available = count_of(host, "memory_available")) {
      line += fmt::format(" · {} memory, {} available", human_size(*total), human_size(*available));
    } else {
      line += fmt::format(" · {} memory", human_size(*total));
    }
  }
  if (flag_of(host, "on_battery")) line += " · on battery";
  if (flag_of(host, "low_power")) line += " · low-power mode";
  std::string out = line + "\n";
  if (const json::Value* checks = member(result, "checks"); checks != nullptr && checks->is_array()) {
    for (const auto& check : *checks) {
      out += fmt::format("{:<5} {}\n", text_of(check, "level"), text_of(check, "message"));
      if (const json::Value* fix = member(check, "fix"); fix != nullptr && fix->is_string()) {
        out += fmt::format("      Fix: {}\n", fix->get<std::string>());
      }
    }
  }
  out += fmt::format("More: {}. See also network-scan and ffmpeg; --json adds features, scanners, JPEG encoders and interfaces.\n",
                     kDocsAddress);
  if (text_of(result, "os") == "linux") out += fmt::format("Running it as a service: {}\n", kServiceGuide);
  return out;
}

std::string sessions_text(const json::Value& sessions) {
  if (!sessions.is_array() || sessions.empty()) return "No sessions running. Open rudivedava gui or rudivedava serve --name NAME.\n";
  std::string out = fmt::format("{:<28} {:<8} {:<8} STATE\n", "SESSION", "KIND", "PID");
  for (const auto& s : sessions) {
    out += fmt::format("{:<28} {:<8} {:<8} {}\n", text_of(s, "name"), text_of(s, "kind"), count_of(s, "pid").value_or(0),
                       flag_of(s, "active") ? "active" : "stale");
  }
  return out;
}

}  // namespace human

bool print_setup(const Invocation& cli, const json::Value& result) {
  write_stdout(setup::human(cli, result));
  return true;
}

bool print_hub(const Invocation& cli, const json::Value& result) {
  for (const auto& w : hubs::command::warnings(result)) write_stderr("rudivedava: " + w + "\n");
  write_stdout(hubs::command::human(cli.command->get<cmd::Hub>()->command, result));
  return true;
}

bool print_login(const Invocation& cli, const json::Value& result) {
  write_stdout(login::human(cli.command->get<cmd::Login>()->command, result));
  return true;
}

bool print_assistant(const Invocation& cli, const json::Value& result) {
  write_stdout(assistant::human(cli.command->get<cmd::Assistant>()->command, result));
  return true;
}

bool print_tools(const Invocation& cli, const json::Value& result) {
  write_stdout(tools::human(cli.command->get<cmd::Tools>()->command, result));
  return true;
}

bool print_resources(const Invocation&, const json::Value& result) {
  write_stdout(human::resources_text(result));
  return true;
}

bool print_doctor(const Invocation&, const json::Value& result) {
  write_stdout(human::doctor_summary(result));
  return true;
}

bool print_version(const Invocation&, const json::Value& result) {
  write_stdout(updates::human(result));
  return true;
}

bool print_storage(const Invocation& cli, const json::Value& result) {
  // Task data lists print by their shape.
  if (const auto& c = cli.command->get<cmd::Storage>()->command;
      c && std::holds_alternative<StorageCommand::TaskData>(c->value))
    return false;
  write_stdout(summary::storage(result));
  return true;
}

bool print_workflow(const Invocation& cli, const json::Value& result) {
  write_stdout(human::workflow_text(result, cli.session));
  return true;
}

bool print_devices(const Invocation& cli, const json::Value& result, human::SourceKind kind) {
  const json::Value* devices = member(result, "devices");
  if (devices == nullptr || !devices->is_array()) return false;
  write_stdout(human::devices_text(cli.services.families(), *devices, kind));
  if (const json::Value* warnings = member(result, "warnings"); warnings != nullptr && warnings->is_array()) {
    for (const auto& w : *warnings) notice(w.is_string() ? w.get<std::string>() : std::string());
  }
  for (const auto& line : human::discovery(cli.services.families(), *devices, kind)) hint_line(line);
  return true;
}

bool print_native(const Invocation& cli, const json::Value& result) {
  return print_devices(cli, result, human::SourceKind::host_cameras);
}

bool print_scanners(const Invocation& cli, const json::Value& result) {
  return print_devices(cli, result, human::SourceKind::scanners);
}

bool print_onvif(const Invocation& cli, const json::Value& result) {
  return print_devices(cli, result, human::SourceKind::onvif);
}

void print_human(const Invocation& cli, json::Value result) {
  if (cli.json) {
    write_json(success_envelope(cli, std::move(result)));
    return;
  }
  if (cli.command) {
    const CommandRow& row = row_of(*cli.command);
    if (row.print != nullptr && row.print(cli, result)) return;
  }
  // Without a printer of its own, a result prints by its shape.
  if (const json::Value* sessions = member(result, "sessions"); sessions != nullptr && sessions->is_array()) {
    write_stdout(human::sessions_text(*sessions));
    return;
  }
  if (print_saved_files(result)) return;
  if (print_devices(cli, result, human::SourceKind::cameras)) return;
  if (print_feature_list(cli, result)) return;
  write_stdout(json::dump_pretty(result) + "\n");
}

}  // namespace rudivedava::cli
