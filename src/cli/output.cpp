#include "cli/output.hpp"

#include <fmt/format.h>

#include "cli/assistant/assistant.hpp"
#include "cli/capture_summary.hpp"
#include "cli/command_output.hpp"
#include "cli/datasets.hpp"
#include "cli/devices.hpp"
#include "cli/documents.hpp"
#include "cli/host_output.hpp"
#include "cli/report.hpp"
#include "cli/rows.hpp"
#include "cli/tools/tools.hpp"
#include "cli/session_output.hpp"
#include "cli/session_request.hpp"
#include "cli/summary.hpp"
#include "doctor/doctor.hpp"
#include "ipc/descriptor.hpp"
#include "app/services.hpp"
#include "json/fields.hpp"
#include "match/match.hpp"

namespace rudivedava::cli {

namespace {

constexpr const char* kDocsAddress = "https://rudivedava.dev/docs/doctor";
constexpr const char* kServiceGuide = "https://rudivedava.dev/docs/linux-service";

// The session listing as ipc/descriptor.cpp writes it, in a result the
// session answers with: it prints whatever part of it there is, a member
// that is missing or of another type as absent.
constexpr auto kAbsent = json::Presence::defaulted;
constexpr auto kOthers = json::Unknown::skip;
using Text = documents::Loose<std::string>;
using Count = documents::Loose<std::uint64_t>;
using Flag = documents::Loose<bool>;

struct SessionRow {
  std::optional<std::string> name;
  std::optional<std::string> kind;
  std::optional<std::uint64_t> pid;
  std::optional<bool> active;
  bool operator==(const SessionRow&) const = default;
};
constexpr json::Field<SessionRow> kSessionRowFields[] = {
    json::field<&SessionRow::name, Text>("name", kAbsent),
    json::field<&SessionRow::kind, Text>("kind", kAbsent),
    json::field<&SessionRow::pid, Count>("pid", kAbsent),
    json::field<&SessionRow::active, Flag>("active", kAbsent),
};
constexpr json::Record<SessionRow> kSessionRow{"struct SessionRow", kSessionRowFields, kOthers};
const json::Record<SessionRow>& record_of(const SessionRow*) { return kSessionRow; }

// A result that lists sessions, whatever else it holds.
struct SessionListing {
  std::optional<std::vector<SessionRow>> sessions;
  bool operator==(const SessionListing&) const = default;
};
constexpr json::Field<SessionListing> kSessionListingFields[] = {
    json::field<&SessionListing::sessions, documents::ListIfAny<SessionRow>>("sessions", kAbsent),
};
constexpr json::Record<SessionListing> kSessionListing{"struct SessionListing", kSessionListingFields, kOthers};

// The sessions table, one line per row as `line` writes it.
template <class Row, class Line>
std::string session_table(const std::vector<Row>& rows, Line line) {
  if (rows.empty()) return "No sessions running. Open rudivedava gui or rudivedava serve --name NAME.\n";
  std::string out = fmt::format("{:<28} {:<8} {:<8} STATE\n", "SESSION", "KIND", "PID");
  for (const auto& s : rows) out += line(s);
  return out;
}

std::string session_line(std::string_view name, std::string_view kind, std::uint64_t pid, bool active) {
  return fmt::format("{:<28} {:<8} {:<8} {}\n", name, kind, pid, active ? "active" : "stale");
}

std::string session_table(const std::vector<SessionRow>& rows) {
  return session_table(rows, [](const SessionRow& s) {
    return session_line(s.name.value_or(""), s.kind.value_or(""), s.pid.value_or(0), s.active.value_or(false));
  });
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

std::string doctor_summary(const DoctorResult& result) {
  const efficiency::HostFacts& host = result.findings.host;
  std::string line =
      fmt::format("Rudivedava {} on {} {} · {} CPU cores", result.version, result.os, result.arch, host.cpu_cores);
  if (host.memory_total) {
    if (host.memory_available) {
      line +=
          fmt::format(" · {} memory, {} available", human_size(*host.memory_total), human_size(*host.memory_available));
    } else {
      line += fmt::format(" · {} memory", human_size(*host.memory_total));
    }
  }
  if (host.on_battery) line += " · on battery";
  if (host.low_power) line += " · low-power mode";
  std::string out = line + "\n";
  for (const auto& check : result.findings.checks) {
    out += fmt::format("{:<5} {}\n", check.warn ? "warn" : "ok", check.message);
    if (check.fix) out += fmt::format("      Fix: {}\n", *check.fix);
  }
  out += fmt::format("More: {}. See also network-scan and ffmpeg; --json adds features, scanners, JPEG encoders and interfaces.\n",
                     kDocsAddress);
  if (result.os == "linux") out += fmt::format("Running it as a service: {}\n", kServiceGuide);
  return out;
}

std::string sessions_text(const std::vector<ipc::SessionEntry>& sessions) {
  return session_table(sessions, [](const ipc::SessionEntry& s) {
    return session_line(s.name, ipc::kind_word(s.kind), s.pid, s.active);
  });
}

}  // namespace human

void print_devices(const Invocation& cli, const std::vector<human::Device>& devices,
                   const std::vector<std::string>& warnings, human::SourceKind kind) {
  write_stdout(human::devices_text(cli.services.families(), devices, kind));
  for (const auto& w : warnings) notice(w);
  for (const auto& line : human::discovery(cli.services.families(), devices, kind)) hint_line(line);
}

bool print_discover(const Invocation& cli, const session::DiscoverReply& result) {
  print_devices(cli, human::devices_of(result.devices), result.warnings, human::SourceKind::cameras);
  return true;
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
  print_by_shape(cli, result);
}

void print_by_shape(const Invocation& cli, const json::Value& result) {
  if (const SessionListing listing = documents::read(result, kSessionListing); listing.sessions) {
    write_stdout(session_table(*listing.sessions));
    return;
  }
  if (print_saved_files(result)) return;
  if (print_feature_list(cli, result)) return;
  write_stdout(json::dump_pretty(result) + "\n");
}

}  // namespace rudivedava::cli
