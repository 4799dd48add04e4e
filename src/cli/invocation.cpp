/*
 * Declares the global options, turns a parse into a Cli and carries the chosen command through to
 * its handler. declare_arguments and from_parsed meet only through the option ids, so the two must
 * name the same ones. run() then works in a fixed order: fill in the default command, make
 * selectors absolute, prepare the operation, attach a session, check the camera and the outputs,
 * apply the process settings, and call the function in the command's row. What preparing yields
 * travels in Prepared, from which run_tools and run_assistant take their slot.
 */
#include "cli/invocation.hpp"
#include "cli/output.hpp"
#include "cli/assistant/assistant.hpp"
#include "cli/tools/tools.hpp"
#include "runtime/identity.hpp"

#include <charconv>

#include <filesystem>
#include <system_error>

#include "camera/selector.hpp"
#include "cli/arguments.hpp"
#include "cli/build.hpp"
#include "cli/camera_commands.hpp"
#include "cli/datasets.hpp"
#include "cli/capture.hpp"
#include "cli/prepare.hpp"
#include "cli/session_request.hpp"
#include "app/services.hpp"
#include "workflow/resolve.hpp"
#include "cli/completions.hpp"
#include "cli/dispatch.hpp"
#include "cli/report.hpp"
#include "cli/rows.hpp"
#include "cli/serve.hpp"
#include "media/encoder.hpp"
#include "runtime/process.hpp"

namespace rudivedava::cli {

namespace {

constexpr const char* kAfterHelp =
    "Quick start:\n"
    "  rudivedava                                        Open the visible workbench\n"
    "  rudivedava discover --simulate                    Find sources (including a test camera)\n"
    "  rudivedava --camera sim:0 capture -o shot.png     Capture via the running workbench, or a temporary worker if none\n"
    "  rudivedava --direct -c sim:0 capture -o shot.png  Always use a temporary worker\n"
    "  rudivedava --session gui set ExposureTime=5000    Change a setting in the workbench\n"
    "  rudivedava workflow validate workflow.json        Check a plan without cameras\n"
    "  rudivedava --session gui workflow apply workflow.json\n"
    "\n"
    "Explore: <command> --help, schema --json, doctor --json, completions <shell>.\n"
    "Persistent work: start/stop, auto/manual, capture --interval, record, jobs/cancel.\n"
    "Use --json for one versioned result; progress and diagnostics go to stderr.";

// Builds an option that is accepted on subcommands too. The flag is the id with dashes, so
// "request_timeout" is typed as --request-timeout while from_parsed still looks it up under the
// underscore form. The options read with flag() pass an empty value_name.
Arg option(std::string id, std::string value_name, std::string help, std::string heading = {}) {
  Arg a;
  a.long_flag = id;
  for (char& c : a.long_flag) {
    if (c == '_') c = '-';
  }
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  a.heading = std::move(heading);
  a.global = true;
  return a;
}

// Relative media and replay selectors name files beside the terminal, not
// beside the session that opens them.
void resolve_selectors(Cli& cli, bool agent_command) {
  std::error_code ec;
  // Read before the early return, so an unreadable working directory fails the assistant and tools
  // commands as well.
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) throw Error::os(ec.value(), "read the working directory");
  if (agent_command) return;
  if (cli.camera) workflow::resolve_selector(*cli.camera, cwd);
  // connect and select carry a target of their own beside --camera. get_if gives null for the
  // other commands, so at most one of these two lines acts.
  if (auto* c = std::get_if<cmd::Connect>(&cli.command->record); c != nullptr && c->target) workflow::resolve_selector(*c->target, cwd);
  if (auto* s = std::get_if<cmd::Select>(&cli.command->record); s != nullptr && s->target) workflow::resolve_selector(*s->target, cwd);
}

}  // namespace

const CommandDef& Cli::tree() {
  // Built on the first call and shared from then on; the language makes that first call
  // thread-safe, and the reference stays good until the process exits.
  static const CommandDef root = definition();
  return root;
}

CommandDef Cli::definition() {
  CommandDef root;
  root.name = "rudivedava";
  declare_arguments(root);
  return root;
}

// The three options with a default value (actor_kind, timeout_ms and hwaccel) are the ones
// from_parsed insists on. Taking a default away here turns every command line that omits the
// option into an error there.
CommandDef& Cli::declare_arguments(CommandDef& root) {
  root.args.push_back(option("json", "", "Emit one versioned JSON result on stdout; diagnostics stay on stderr"));
  Arg camera = option("camera", "CAMERA", "Camera/scanner ID, serial, IP, media source, hub:NAME/CAMERA, sim:0 (or sim:line, sim:depth, sim:microscope, sim:thermal), or sim:replay:PATH", "Target");
  camera.short_flag = 'c';
  camera.env = "RUDIVEDAVA_CAMERA";
  camera.hide_env_value = true;
  root.args.push_back(std::move(camera));
  // Unlike camera and actor this option names no environment variable, so the parsed value is one
  // typed on the command line. run() relies on that when it refuses --session without a command: a
  // variable set in the shell does not stop the workbench from opening.
  Arg session = option("session", "SESSION", "Choose a GUI/serve session (default: RUDIVEDAVA_SESSION, then the only running session)", "Target");
  root.args.push_back(std::move(session));
  Arg actor = option("actor", "ACTOR", "Name shown to other people and agents in the shared activity timeline", "Target");
  actor.env = "RUDIVEDAVA_ACTOR";
  root.args.push_back(std::move(actor));
  Arg kind = option("actor_kind", "ACTOR_KIND", "Identify the caller as a human or AI agent (attribution, not authentication)", "Target");
  kind.env = "RUDIVEDAVA_ACTOR_KIND";
  kind.default_value = "human";
  kind.values = {{"human", "", {}, false}, {"agent", "", {}, false}};
  root.args.push_back(std::move(kind));
  Arg direct = option("direct", "", "Open a temporary worker instead of automatically using a running session", "Target");
  // One option asks for a temporary worker and the other names a running session, so a command
  // line can't have both.
  direct.conflicts = {"session"};
  root.args.push_back(std::move(direct));
  Arg request_timeout =
      option("request_timeout", "REQUEST_TIMEOUT", "Deadline for a session request, e.g. 30s or 5m (default adapts to capture count)", "Runtime");
  request_timeout.check = validate_duration_text;
  root.args.push_back(std::move(request_timeout));
  Arg timeout = option("timeout_ms", "TIMEOUT_MS", "Per-frame or transport timeout in milliseconds; physical scans may need 60000");
  timeout.default_value = "2000";
  timeout.check = build::unsigned_in(1, 60000);
  root.args.push_back(std::move(timeout));
  root.args.push_back(option("simulate", "", "Include the built-in pattern camera in discovery"));
  Arg hwaccel = option("hwaccel", "HWACCEL", "Decoding acceleration for new direct/GUI/serve workers; existing sessions keep their setting");
  hwaccel.env = "RUDIVEDAVA_HWACCEL";
  hwaccel.default_value = "auto";
  root.args.push_back(std::move(hwaccel));
  // Has no default value, so that "not given" stays distinct from "auto": from_parsed leaves the
  // field empty and run() then leaves the efficiency setting alone.
  Arg eff = option("efficiency", "EFFICIENCY",
                   "Efficiency mode for this process and the camera workers it starts (default: RUDIVEDAVA_EFFICIENCY, then in the "
                   "desktop window its Settings › Performance, then auto, which is efficient on small or low-power computers)",
                   "Runtime");
  eff.values = {{"auto", "", {}, false}, {"smooth", "", {}, false}, {"efficient", "", {}, false}};
  root.args.push_back(std::move(eff));

  declare_commands(root);

  root.version = std::string(runtime::kVersion);
  root.about = "Discover, configure, capture and record cameras. No command opens the GUI.";
  root.long_about =
      "Rudivedava is a camera workbench for people and automation. Camera commands use the only running GUI or headless session "
      "automatically. Use --session NAME to choose one, or --direct --camera ID for a temporary camera worker. Local output paths are "
      "relative to this terminal, including when controlling the GUI.";
  root.after_help = kAfterHelp;
  root.help_subcommand = true;
  return root;
}

Cli Cli::from_parsed(const Matches& m) {
  Cli cli;
  cli.json = m.flag("json");
  cli.camera = m.value("camera");
  cli.session = m.value("session");
  cli.actor = m.value("actor");
  auto kind = m.value("actor_kind");
  if (!kind) throw invalid_input("the following required arguments were not provided: actor_kind");
  // Whatever is not "agent" counts as human; the list of values on the option is what keeps other
  // words out.
  cli.actor_kind = *kind == "agent" ? ActorKind::agent : ActorKind::human;
  cli.direct = m.flag("direct");
  cli.request_timeout = m.value("request_timeout");
  auto timeout = m.value("timeout_ms");
  if (!timeout) throw invalid_input("the following required arguments were not provided: timeout_ms");
  std::from_chars(timeout->data(), timeout->data() + timeout->size(), cli.timeout_ms);
  cli.simulate = m.flag("simulate");
  auto hw = m.value("hwaccel");
  if (!hw) throw invalid_input("the following required arguments were not provided: hwaccel");
  cli.hwaccel = *hw;
  if (auto e = m.value("efficiency")) cli.efficiency = efficiency::parse_mode_arg(*e);
  // Without a subcommand the field stays empty, and run() fills in the workbench command.
  if (m.sub) cli.command = read_command(*m.sub);
  return cli;
}

void run_tools(const Invocation& cli, Prepared& p) {
  if (!p.tools) throw Error("the command was not prepared");
  ToolsSlot taken = std::move(p.tools);
  // A move alone may leave the slot looking full. Emptying it makes a second run stop at the check
  // above instead of working with spent contents.
  p.tools.reset();
  const ToolsCommand& command = cli.command->get<cmd::Tools>()->command;
  // The command runs while the arguments are evaluated, so an error it throws leaves before
  // print_record has started. The lambda supplies the text for people from the same result and the
  // same command.
  print_record(cli, tools::run(cli, command, std::move(*taken)),
               [&](const tools::ToolsResult& r) { write_stdout(tools::human(command, r)); });
}

// Takes its slot out of Prepared before running, in the same way as run_tools and for the same
// reason.
void run_assistant(const Invocation& cli, Prepared& p) {
  if (!p.assistant) throw Error("the command was not prepared");
  AssistantSlot taken = std::move(p.assistant);
  p.assistant.reset();
  const AssistantCommand& command = cli.command->get<cmd::Assistant>()->command;
  print_record(cli, assistant::run(cli, command, std::move(*taken)),
               [&](const assistant::AssistantResult& r) { write_stdout(assistant::human(command, r)); });
}

void write_completions(const cmd::Completions& command) {
  write_stdout(completions::script(command.shell, Cli::tree()));
}

// Fits write_completions to the signature run() calls through a row. The pointer is not tested, so
// it must be called with a completions command.
void run_completions(const Invocation& cli, Prepared&) { write_completions(*cli.command->get<cmd::Completions>()); }

std::shared_ptr<const camera::CheckedSelector> Invocation::shaped_camera() const {
  // The text is compared as well as the pointer, because --camera can change after the first
  // check. With "sim:0" kept and "sim:1" now in the field, the texts differ and the check is made
  // again. A caller that still holds the earlier pointer keeps the earlier result. The camera must
  // be set, since it is dereferenced without a test.
  if (!shaped_camera_ || shaped_camera_->text() != *camera)
    shaped_camera_ =
        std::make_shared<const camera::CheckedSelector>(camera::check_selector_shape(services.families(), *camera));
  return shaped_camera_;
}

void run(Cli parsed, app::Services& services) {
  Invocation cli(std::move(parsed), services);
  // No command opens the workbench, as `gui` with its defaults does; both
  // are refused before any session opens when they name one or want JSON.
  if (!cli.command) cli.command = Command{cmd::Gui{"gui", std::nullopt, 1, {}}, {"gui"}};
  if (cli.command->get<cmd::Gui>() != nullptr) {
    if (cli.session) throw invalid_input("use an explicit command with --session, such as status");
    if (cli.json) throw invalid_input("choose a CLI command when using --json");
  }
  // Needs the default command filled in above, as an empty one can't be dereferenced.
  const CommandRow& row = row_of(*cli.command);
  // A camera taken from the environment must never reach the hub and
  // login commands.
  if (row.ignores_camera) cli.camera.reset();
  // These two commands keep their selectors as typed; resolve_selectors returns before changing
  // any.
  const bool agent_command = cli.command->get<cmd::Assistant>() != nullptr || cli.command->get<cmd::Tools>() != nullptr;
  resolve_selectors(cli, agent_command);

  Prepared prepared;
  // Fills the tools and assistant slots through its arguments and returns the session operation,
  // which is empty for a command that has none. The checks from here to the outputs come before
  // the process settings change, so a command line they refuse leaves decoding and efficiency as
  // they were.
  prepared.operation = prepare_command(cli, prepared.tools, prepared.assistant);
  attach_session(cli, prepared.operation);
  // The full check is for a camera without a session to answer for it. It follows attach_session,
  // which is handed cli and so gets its turn before the session field is read. The shape check is
  // reused, and the result is kept for the connect.
  if (!cli.session && cli.camera && cli.command->get<cmd::Assistant>() == nullptr && !row.ignores_camera) {
    cli.checked_camera = std::make_shared<const camera::CheckedSelector>(
        camera::check_selector(services.families(), *cli.shaped_camera()));
  }
  if (prepared.operation) {
    // Output paths are resolved on a copy that goes to the check; the prepared operation keeps its
    // own command.
    session::SessionCommand resolved = prepared.operation->command();
    resolve_operation_outputs(resolved);
    check_capture_outputs(cli, prepared.operation, std::move(resolved));
  }

  // Decoding always has a value, so it is set for every command but the assistant; efficiency is
  // set only when the option was given.
  if (cli.command->get<cmd::Assistant>() == nullptr) services.programs()->configure_hwaccel(cli.hwaccel);
  if (cli.efficiency) services.settings().efficiency().configure(*cli.efficiency);
  // Tested after the preparation, so a command line with a mistake in it reports that mistake
  // first.
  if (row.run == nullptr) throw Error(Category::unsupported, cli.command->display() + " is not available in this build yet");
  row.run(cli, prepared);
}

}  // namespace rudivedava::cli
