/*
 * Runs each command by reading its options from cli.command, calling the subsystem and passing the
 * result to a printer with a callback that makes the text for people. Each run function relies on
 * being called for its own command, because it dereferences the options it asks for without a
 * test. Errors are thrown and left to the caller. `simulate run` differs from the rest: it prints
 * its record once the server is up and then stays in a loop until it is interrupted or its time
 * ends.
 */
#include "cli/dispatch.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "cli/command_output.hpp"
#include "cli/destinations.hpp"
#include "cli/host_output.hpp"
#include "cli/hub/hub.hpp"
#include "cli/login/login.hpp"
#include "cli/doctor_report.hpp"
#include "cli/interrupt.hpp"
#include "cli/output.hpp"
#include "cli/resources_command.hpp"
#include "cli/schema.hpp"
#include "cli/workflow_command.hpp"
#include "cli/storage_options.hpp"
#include "cli/summary.hpp"
#include "cli/report.hpp"
#include "compatibility/compatibility.hpp"
#include "ipc/descriptor.hpp"
#include "match/match.hpp"
#include "media/native.hpp"
#include "media/program.hpp"
#include "onvif/onvif.hpp"
#include "app/services.hpp"
#include "scanner/scanner.hpp"
#include "storage/ledger.hpp"
#include "storage/status.hpp"
#include "utf8/utf8.hpp"
#include "scheduling/time.hpp"
#include "updates/report.hpp"

namespace rudivedava::cli {

namespace {

using Clock = std::chrono::steady_clock;
// The longest sleep between two turns of the serving loop, and so about the longest an interrupt
// or a server failure goes unnoticed.
constexpr auto kServerCheckInterval = std::chrono::milliseconds(50);
// A fixed limit for listing host cameras; the scanner and ONVIF searches take theirs from
// cli.timeout_ms instead.
constexpr auto kNativeDeviceTimeout = std::chrono::seconds(8);

// The option's name goes into the message because --bind and --advertise share this parser, and
// the user must see which of them was wrong.
simulation::Ipv4 ipv4(const std::string& text, std::string_view option) {
  auto parsed = simulation::Ipv4::parse(text);
  if (!parsed) throw invalid_input("'" + text + "' is not a valid IPv4 address for " + std::string(option) + "; use A.B.C.D");
  return *parsed;
}

// Serves until the stop flag is set or the duration ends, checking the
// server on every turn so that a failing encoder or source ends the run.
void simulate_run(const Invocation& cli, const SimulationCommand::RunOptions& given, app::Services& services) {
  // Addresses, options and duration are all checked before the server starts, so a usage error
  // leaves nothing running.
  const simulation::RunOptions options = simulation_options(given);
  options.validate();
  std::optional<Clock::time_point> deadline;
  if (options.duration) {
    auto ms = scheduling::parse_duration(*options.duration);
    if (!ms) throw ms.error();
    // Counted from before the start, so the time the server takes to come up is part of the
    // duration. The steady clock keeps a change of the system time from moving the end.
    deadline = Clock::now() + std::chrono::milliseconds(*ms);
  }
  simulation::server::VirtualCameraServer server = options.start(
      services.families(), std::chrono::milliseconds(cli.timeout_ms), services.settings(), services.programs());
  // Shared with the interrupt handler, whose copy keeps the flag alive even after this function
  // has returned.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  install_interrupt_handler([stop] { stop->store(true); });

  // Built only after the start, when the server can name its endpoints. The process id is this
  // process's own, since the server lives in it.
  const SimulationReady ready{server.endpoints(), std::string(simulation::preset_word(options.preset)),
                              static_cast<std::uint64_t>(::getpid())};
  print_record(cli, ready, [&](const SimulationReady& r) { print_simulation_ready(r, given.duration); });

  while (!stop->load()) {
    if (deadline && Clock::now() >= *deadline) break;
    server.check();
    Clock::duration turn = kServerCheckInterval;
    // Shortens the last sleep to the time left: with 20 ms to go it sleeps 20 ms, not 50. The
    // inner maximum covers a deadline that passes between the test above and this line, which
    // would give a negative time.
    if (deadline) turn = std::min<Clock::duration>(turn, std::max<Clock::duration>(*deadline - Clock::now(), Clock::duration::zero()));
    std::this_thread::sleep_for(turn);
  }
  // One more check after the loop, so a failure since the last turn still ends the run with its
  // error instead of as a normal stop.
  server.check();
}

// The `sessions` result.
struct SessionsListed {
  std::vector<ipc::SessionEntry> sessions;
};
// The member and the key it is written under. The tables are constants of static lifetime, so the
// reference that record_of returns stays valid.
constexpr json::Field<SessionsListed> kSessionsListedFields[] = {json::field<&SessionsListed::sessions>("sessions")};
constexpr json::Record<SessionsListed> kSessionsListed{"struct SessionsListed", kSessionsListedFields};
// The pointer only selects the overload by its type; its value is never read.
const json::Record<SessionsListed>& record_of(const SessionsListed*) { return kSessionsListed; }

}  // namespace

json::Value onvif_device_json(const onvif::OnvifDevice& d) {
  return json::Value{{"endpoint", d.endpoint}, {"addresses", d.addresses}, {"scopes", d.scopes}, {"uuid", d.uuid}, {"source", d.source}};
}

json::Value onvif_stream_json(const onvif::OnvifStream& s) {
  // An absent value is written as null, so encoding, width and height are present in each stream
  // record.
  auto optional = [](const auto& v) { return v ? json::Value(*v) : json::Value(nullptr); };
  return json::Value{{"token", s.token},          {"name", s.name},   {"encoding", optional(s.encoding)},
                     {"width", optional(s.width)}, {"height", optional(s.height)}, {"uri", s.uri}};
}

// The first path that is not UTF-8 throws, so the caller gets the complete list or none of it.
json::Value volumes_json(const std::vector<volumes::Volume>& list) {
  json::Value out = json::Value::array();
  for (const auto& v : list) {
    const std::string path = v.path.string();
    if (!utf8::is_valid(path)) throw storage::path_utf8_error();
    out.push_back(json::Value{{"name", v.name}, {"path", path}, {"kind", v.kind}, {"total_bytes", v.total_bytes}, {"free_bytes", v.free_bytes}});
  }
  return out;
}

// Only converts: it does not check the options against each other, which simulate_run does through
// validate(), and the duration stays text until it is parsed there. Without --advertise, that
// field keeps the default of RunOptions.
simulation::RunOptions simulation_options(const SimulationCommand::RunOptions& given) {
  simulation::RunOptions o;
  o.preset = given.preset;
  o.source = given.source;
  o.bind = ipv4(given.bind, "--bind");
  if (given.advertise) o.advertise = ipv4(*given.advertise, "--advertise");
  o.gige_port = given.gige_port;
  o.rtsp_port = given.rtsp_port;
  o.onvif_port = given.onvif_port;
  o.name = given.name;
  o.width = given.width;
  o.height = given.height;
  o.fps = given.fps;
  o.bitrate = given.bitrate;
  o.duration = given.duration;
  return o;
}

void run_version(const Invocation& cli, Prepared&) {
  const auto& v = *cli.command->get<cmd::Version>();
  // Without the check option the lookup is the local one.
  print_record(cli, updates::version_command(v.check ? updates::Lookup::check : updates::Lookup::local),
               [](const updates::VersionResult& result) { write_stdout(updates::human(result)); });
}

void run_doctor(const Invocation& cli, Prepared&) {
  // The efficiency decision is read here and passed in, so doctor_result needs no access to the
  // settings.
  const efficiency::Decision decided = cli.services.settings().efficiency().current();
  print_record(cli, doctor_result(decided, *cli.services.programs()),
               [](const DoctorResult& result) { write_stdout(human::doctor_summary(result)); });
}

void run_simulate(const Invocation& cli, Prepared&) {
  const auto& s = *cli.command->get<cmd::Simulate>();
  // The presets branch prints and returns at once, while the run branch blocks for as long as the
  // virtual camera serves.
  match::match(
      s.command.value,
      [&](const SimulationCommand::Presets&) {
        print_record(cli, simulation::preset_listing(), [](const simulation::PresetListing& p) { print_presets(p); });
      },
      [&](const SimulationCommand::Run& run) { simulate_run(cli, run.options, cli.services); });
}

void run_scanners(const Invocation& cli, Prepared&) {
  const std::vector<types::CameraInfo> found = scanner::discover(std::chrono::milliseconds(cli.timeout_ms));
  json::Value devices = json::Value::array();
  for (const auto& d : found) devices.push_back(d.to_value());
  // The printer gets both the JSON document and the records themselves, as the table is built from
  // the records' own fields and not from the JSON.
  print_found(cli, json::Value{{"devices", std::move(devices)}}, found, human::SourceKind::scanners);
}

void run_native(const Invocation& cli, Prepared&) {
  print_record(cli, media::native_devices_with_timeout(kNativeDeviceTimeout, *cli.services.programs()),
               [&](const media::NativeDevices& result) {
                 // The text goes through the same Device form as the other listings, while the
                 // record given to print_record stays the native one.
                 print_devices(cli, human::host_cameras(result), {}, human::SourceKind::host_cameras);
               });
}

void run_ffmpeg(const Invocation& cli, Prepared&) {
  print_record(cli, media::ffmpeg_info(*cli.services.programs()),
               [](const media::FfmpegInfo& result) { write_stdout(human::ffmpeg_text(result)); });
}

void run_volumes(const Invocation& cli, Prepared&) {
  const std::vector<volumes::Volume> list = volumes::list();
  // Made for people too: it refuses a mount point that is not UTF-8.
  json::Value document{{"volumes", volumes_json(list)}};
  // The document is moved away here, so the callback works from `list`, which is still whole.
  print_typed(cli, std::move(document), [&] { return human::volumes_text(list); });
}

void run_compatibility(const Invocation& cli, Prepared&) {
  const auto& c = *cli.command->get<cmd::Compatibility>();
  // The view points into the command's own string, which outlives the call. No model at all is
  // passed as nullopt, not as an empty name.
  print_record(cli, compatibility::guide_for(c.model ? std::optional<std::string_view>(*c.model) : std::nullopt),
               [](const compatibility::Guide& guide) { write_stdout(human::compatibility_text(guide)); });
}

void run_onvif(const Invocation& cli, Prepared&) {
  const auto& o = *cli.command->get<cmd::Onvif>();
  const std::chrono::milliseconds timeout(cli.timeout_ms);
  match::match(
      o.command.value,
      [&](const OnvifCommand::Discover&) {
        const std::vector<onvif::OnvifDevice> found = onvif::discover(timeout);
        json::Value devices = json::Value::array();
        for (const auto& d : found) devices.push_back(onvif_device_json(d));
        print_found(cli, json::Value{{"devices", std::move(devices)}}, found, human::SourceKind::onvif);
      },
      [&](const OnvifCommand::Resolve& r) {
        // True when exactly one of the two is given. This comes before the resolve call, so half a
        // login is refused before the camera is contacted.
        if (r.username.has_value() != r.password.has_value()) {
          throw invalid_input("provide both --username and --password (or RUDIVEDAVA_CAMERA_PASSWORD)");
        }
        std::optional<logins::Login> credentials;
        // The test above has shown that a username comes with a password, so reading *r.password
        // here needs no check of its own. With neither, `credentials` stays empty.
        if (r.username) credentials.emplace(*r.username, *r.password);
        const std::vector<onvif::OnvifStream> found = onvif::resolve(r.endpoint, credentials, r.profile, timeout);
        json::Value streams = json::Value::array();
        for (const auto& s : found) streams.push_back(onvif_stream_json(s));
        print_typed(cli, json::Value{{"streams", std::move(streams)}},
                    [&] { return human::onvif_streams_text(found); });
      });
}

void run_destination(const Invocation& cli, Prepared&) {
  print_record(cli, run_destination_command(cli.command->get<cmd::Destination>()->command),
               [](const DestinationResult& result) { write_stdout(human::destination_text(result)); });
}

void run_workflow(const Invocation& cli, Prepared&) {
  // The working directory is read here and handed over, so workflow_command is told its base
  // folder as an argument.
  print_record(cli, workflow_command(cli, cli.command->get<cmd::Workflow>()->command, std::filesystem::current_path()),
               [&](const WorkflowResult& result) { write_stdout(human::workflow_text(result, cli.session)); });
}

void run_schema(const Invocation& cli, Prepared&) {
  // People get the bare document too: it is the contract itself.
  if (cli.json) {
    print_human(cli, contract::document());
  } else {
    write_json(contract::document());
  }
}

void run_hub(const Invocation& cli, Prepared&) {
  print_record(cli, hubs::command::run(cli.command->get<cmd::Hub>()->command, std::chrono::milliseconds(cli.timeout_ms)),
               [](const hubs::command::HubResult& result) {
                 // Warnings go to stderr and ahead of the result, so stdout carries the result
                 // text alone when it is piped.
                 for (const auto& w : hubs::command::warnings(result)) write_stderr("rudivedava: " + w + "\n");
                 write_stdout(hubs::command::human(result));
               });
}

void run_login(const Invocation& cli, Prepared&) {
  print_record(cli, login::run(cli.command->get<cmd::Login>()->command, cli.session, std::chrono::milliseconds(cli.timeout_ms), cli),
               [](const login::LoginResult& result) { write_stdout(login::human(result)); });
}

void run_resources(const Invocation& cli, Prepared&) {
  print_record(cli,
               resources::run(cli.command->get<cmd::Resources>()->command, cli.services.resources(),
                              cli.services.ledgers()),
               [](const rudivedava::resources::Snapshot& r) { write_stdout(human::resources_text(r)); });
}

void run_storage(const Invocation& cli, Prepared&) {
  // Task data results print as their document.
  print_record(cli, storage_command(cli.services.ledgers(), cli.command->get<cmd::Storage>()->command),
               [](const StorageResult& r) {
                 // A result with a quota gets the written summary. Any other has no text form of
                 // its own and is printed as indented JSON, with the newline added here.
                 write_stdout(r.quota ? summary::storage(*r.quota, r.saved) : json::dump_pretty(r.document) + "\n");
               });
}

void run_sessions(const Invocation& cli, Prepared&) {
  const SessionsListed listed{ipc::sessions()};
  // Has a value when sessions were found in a directory this login does not use: first is that
  // directory, second their names. The note goes to stderr in both output modes, so it cannot mix
  // with JSON on stdout.
  if (auto elsewhere = ipc::session_dirs()) {
    std::string names;
    // The separator is added only once there is a name in front of it, giving "a, b" for two
    // names.
    for (const auto& n : elsewhere->second) names += (names.empty() ? "" : ", ") + n;
    write_stderr("rudivedava: these sessions run from " + elsewhere->first.string() +
                 ", where a service started without XDG_RUNTIME_DIR keeps them and this login does not look: " + names +
                 ". `rudivedava doctor` shows the fix under runtime_dir.\n");
  }
  print_record(cli, listed, [](const SessionsListed& r) { write_stdout(human::sessions_text(r.sessions)); });
}

}  // namespace rudivedava::cli
