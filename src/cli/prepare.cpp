#include "cli/assistant/assistant.hpp"
#include "cli/hub/hub.hpp"
#include "cli/login/login.hpp"
#include "cli/prepare.hpp"
#include "cli/rows.hpp"

#include <unistd.h>

#include <limits>

#include "camera/selector.hpp"
#include "cli/arguments.hpp"
#include "cli/datasets.hpp"
#include "cli/dispatch.hpp"
#include "cli/report.hpp"
#include "cli/routines.hpp"
#include "cli/session_request.hpp"
#include "cli/setup_command.hpp"
#include "cli/tools/tools.hpp"
#include "context/context.hpp"
#include "destination/destination.hpp"
#include "ipc/descriptor.hpp"
#include "match/match.hpp"
#include "media/encoder.hpp"
#include "media/url.hpp"
#include "onvif/onvif.hpp"
#include "remote/http.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/standard_output.hpp"
#include "app/services.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli {

namespace {

using session::SessionCommand;

// Checked as a session would, then handed on as checked.
session::CheckedCommand checked(const camera::SourceFamilies& families, SessionCommand command) {
  return session::CheckedCommand::check(std::move(command), families).value();
}

context::Context context_of(const std::vector<KeyValue>& pairs) {
  std::vector<context::Pair> list;
  list.reserve(pairs.size());
  for (const auto& p : pairs) list.emplace_back(p.key, p.value);
  return context::from_pairs(list);
}

std::uint64_t duration_ms(const std::string& text) {
  auto ms = scheduling::parse_duration(text);
  if (!ms) throw ms.error();
  return *ms;
}

session::CheckedCommand prepare_capture(const Invocation& cli, const cmd::Capture& c) {
  const camera::SourceFamilies& families = cli.services.families();
  context::Context ctx = context_of(c.context);
  if (c.output == "-") {
    // One image, straight to this process's standard output: the
    // operation's rule of its frames, in the command line's words beside
    // its own (no session, no JSON). A destination is refused in the
    // operation's words when its row checks it below.
    constexpr const char* kBinary = "binary stdout needs one frame, a direct --camera, and no --json";
    if (cli.session || cli.json) throw Error(kBinary);
    try {
      session::check_standard_output(c.count, std::nullopt);
    } catch (const Error&) {
      throw Error(kBinary);
    }
    if (::isatty(STDOUT_FILENO) == 1) {
      throw Error(
          "refusing to write a binary image to the terminal; redirect it (capture -o - > frame.png), pipe it, or use -o frame.png");
    }
  }
  (void)parse_assignments(c.settings);
  const std::string format(image_format_word(infer_image_format(c.format, c.output, c.count)));
  if (!c.at && !c.delay && !c.interval) {
    session::Capture op;
    op.output = c.output;
    op.count = c.count;
    op.timeout_ms = cli.timeout_ms;
    op.format = format;
    op.destination = c.destination;
    op.on_exists = c.on_exists;
    op.context = std::move(ctx);
    return checked(families, SessionCommand(std::move(op)));
  }
  session::Schedule op;
  op.output = c.output;
  op.count = c.count;
  op.timeout_ms = cli.timeout_ms;
  op.format = format;
  if (c.at) {
    auto at = scheduling::parse_at(*c.at);
    if (!at) throw at.error();
    op.first_at_ms = *at;
  } else {
    const std::uint64_t now = scheduling::now_ms();
    const std::uint64_t delay = c.delay ? duration_ms(*c.delay) : 0;
    if (delay > std::numeric_limits<std::uint64_t>::max() - now) throw Error("capture time overflows");
    op.first_at_ms = now + delay;
  }
  if (c.interval) op.interval_ms = duration_ms(*c.interval);
  op.destination = c.destination;
  op.on_exists = c.on_exists;
  op.context = std::move(ctx);
  return checked(families, SessionCommand(std::move(op)));
}

session::CheckedCommand prepare_forward(const camera::SourceFamilies& families, const cmd::Forward& f) {
  session::Forward op;
  op.context = context_of(f.context);
  if (f.duration) op.duration_ms = duration_ms(*f.duration);
  op.max_file_bytes = storage::parse_bytes(f.max_file_size);
  op.output = f.output;
  op.codec = f.codec;
  op.encoder = f.encoder;
  op.fps = f.fps;
  op.bitrate = f.bitrate;
  op.destination = f.destination;
  op.on_exists = f.on_exists;
  op.allow_visible_secret = f.allow_visible_secret;
  return checked(families, SessionCommand(std::move(op)));
}

void prepare_resolve(const OnvifCommand::Resolve& r) {
  if (r.username.has_value() != r.password.has_value()) {
    throw Error("provide both --username and --password (or RUDIVEDAVA_CAMERA_PASSWORD)");
  }
  if (r.username && (r.username->empty() || has_control_character(*r.username))) {
    throw Error("ONVIF username must be nonempty and contain no control characters");
  }
  if (r.profile && (r.profile->empty() || r.profile->size() > 1024 || has_control_character(*r.profile))) {
    throw Error("ONVIF profile must be nonempty and contain no control characters (maximum 1024 bytes)");
  }
  onvif::validate_endpoint(r.endpoint);
}

void prepare_onvif(const OnvifCommand& command) {
  match::match(
      command.value, [](const OnvifCommand::Discover&) {}, [](const OnvifCommand::Resolve& r) { prepare_resolve(r); });
}

void prepare_destination(const DestinationCommand& command) {
  using D = DestinationCommand;
  match::match(
      command.value, [](const D::List&) {},
      [](const D::AddFolder& d) {
        if (d.path.empty()) throw Error("destination folder path must be nonempty");
        destination::validate_name(d.name);
      },
      [](const match::OneOf<D::Remove, D::Test> auto& d) { destination::validate_name(d.name); });
}

// The checks every command line passes, whatever its command.
void check_common(const Invocation& cli) {
  const camera::SourceFamilies& families = cli.services.families();
  caller_actor(cli).validate();
  media::validate_hwaccel(cli.hwaccel);
  if (cli.camera) {
    std::shared_ptr<const camera::CheckedSelector> shaped = cli.shaped_camera();
    if (!cli.session) {
      session::Connect connect;
      connect.camera = *cli.camera;
      connect.timeout_ms = cli.timeout_ms;
      connect.checked_camera.selector = std::move(shaped);
      SessionCommand(std::move(connect)).validate(families);
    }
  }
  if (cli.session) ipc::validate_name(*cli.session);
  if (cli.timeout_ms < 1 || cli.timeout_ms > 60000) throw Error("timeout must be 1..60000 milliseconds");
}

}  // namespace

std::optional<session::CheckedCommand> prepare_command(const Invocation& cli, ToolsSlot& tools,
                                                       AssistantSlot& assistant) {
  Prepared prepared;
  const CommandRow* row = cli.command ? &row_of(*cli.command) : nullptr;
  if (row == nullptr || !row->own_checks) check_common(cli);
  if (row != nullptr && row->prepare != nullptr) row->prepare(cli, prepared);
  if (prepared.tools) tools = std::move(prepared.tools);
  if (prepared.assistant) assistant = std::move(prepared.assistant);
  return std::move(prepared.operation);
}

namespace prepare {

void tools(const Invocation& cli, Prepared& p) { p.tools = cli::tools::prepare(cli, cli.command->get<cmd::Tools>()->command); }

void assistant(const Invocation& cli, Prepared& p) {
  p.assistant = cli::assistant::prepare(cli, cli.command->get<cmd::Assistant>()->command);
}

void dataset(const Invocation& cli, Prepared& p) { p.operation = dataset_operation(cli); }

void gui(const Invocation& cli, Prepared&) {
  const auto& g = *cli.command->get<cmd::Gui>();
  ipc::validate_name(g.name);
  if (g.screenshot && g.screenshot->empty()) throw Error("screenshot output path must be nonempty");
}

void simulate(const Invocation& cli, Prepared&) {
  if (cli.camera || cli.session) {
    throw Error("simulate creates its own virtual camera; use --source instead of --camera and omit --session");
  }
  const auto& s = *cli.command->get<cmd::Simulate>();
  match::match(
      s.command.value, [](const SimulationCommand::Presets&) {},
      [](const SimulationCommand::Run& run) { simulation_options(run.options).validate(); });
}

void get(const Invocation& cli, Prepared&) {
  for (const auto& f : cli.command->get<cmd::Get>()->features) session::validate_feature_name(f);
}

void set(const Invocation& cli, Prepared&) { (void)parse_assignments(cli.command->get<cmd::Set>()->assignments); }

void execute(const Invocation& cli, Prepared& p) {
  p.operation = checked(cli.services.families(), SessionCommand(session::Execute{cli.command->get<cmd::Execute>()->feature}));
}

void login(const Invocation& cli, Prepared&) { cli::login::prepare(cli.command->get<cmd::Login>()->command); }

void hub(const Invocation& cli, Prepared&) { hubs::command::prepare(cli.command->get<cmd::Hub>()->command); }

void setup(const Invocation& cli, Prepared&) { cli::setup::validate_args(cli.command->get<cmd::Setup>()->command); }

void connect(const Invocation& cli, Prepared& p) {
  session::Connect connect;
  connect.camera = connect_camera(cli, cli.command->get<cmd::Connect>()->target);
  connect.timeout_ms = cli.timeout_ms;
  p.operation = checked(cli.services.families(), SessionCommand(std::move(connect)));
}

void select(const Invocation& cli, Prepared& p) {
  p.operation = checked(cli.services.families(),
                        SessionCommand(session::Select{connect_camera(cli, cli.command->get<cmd::Select>()->target)}));
}

void activity(const Invocation& cli, Prepared& p) {
  const auto& a = *cli.command->get<cmd::Activity>();
  session::Activity op;
  op.after = a.after;
  if (a.wait) op.timeout_ms = duration_ms(*a.wait);
  p.operation = checked(cli.services.families(), SessionCommand(std::move(op)));
}

void forward(const Invocation& cli, Prepared& p) {
  p.operation = prepare_forward(cli.services.families(), *cli.command->get<cmd::Forward>());
}

void onvif(const Invocation& cli, Prepared&) { prepare_onvif(cli.command->get<cmd::Onvif>()->command); }

void capture(const Invocation& cli, Prepared& p) { p.operation = prepare_capture(cli, *cli.command->get<cmd::Capture>()); }

void destination(const Invocation& cli, Prepared&) { prepare_destination(cli.command->get<cmd::Destination>()->command); }

void serve(const Invocation& cli, Prepared&) {
  const auto& s = *cli.command->get<cmd::Serve>();
  ipc::validate_name(s.name);
  if (s.listen && s.web_dir) (void)remote::validate_web_root(*s.web_dir);
}

void xml(const Invocation& cli, Prepared&) {
  const auto& x = *cli.command->get<cmd::Xml>();
  if (x.output && x.output->empty()) throw Error("XML output path must be nonempty");
}

void memory(const Invocation& cli, Prepared& p) {
  const auto& m = *cli.command->get<cmd::Memory>();
  const camera::SourceFamilies& families = cli.services.families();
  p.operation = checked(families, match::match(
                                      m.command.value,
                                      [](const MemoryCommand::Read& r) {
                                        return SessionCommand(session::ReadMemory{r.address, r.length});
                                      },
                                      [](const MemoryCommand::Write& w) {
                                        return SessionCommand(session::WriteMemory{w.address, parse_hex_data(w.data)});
                                      }));
}

}  // namespace prepare

void announce_camera_choice(const camera::SourceFamilies& families, bool json, std::string_view requested,
                            const json::Value& reply) {
  try {
    if (json || !reply.is_object()) return;
    auto connected = reply.find("connected");
    if (connected == reply.end() || !connected->is_object()) return;
    auto id = connected->find("id");
    if (id == connected->end() || !id->is_string()) return;
    if (camera::is_explicit_selector(families, requested)) return;
    for (std::string_view key : {"id", "serial", "address"}) {
      auto v = connected->find(key);
      if (v != connected->end() && v->is_string() && v->get<std::string>() == requested) return;
    }
    write_stderr("rudivedava: using " + media::redact_url(id->get<std::string>()) + " for '" + media::redact_url(requested) + "'\n");
  } catch (const std::exception&) {
    // The notice is a courtesy; the command goes on.
  }
}

}  // namespace rudivedava::cli
