// The top-level command set: names, visible aliases and about texts in the
// order the help lists them, each completed with its arguments or its
// subcommands, and each with its row: how its record is read, prepared, run
// and printed.

#include <array>
#include <charconv>
#include <variant>

#include "cli/build.hpp"
#include "cli/camera_commands.hpp"
#include "cli/capture.hpp"
#include "cli/capture_summary.hpp"
#include "cli/invocation.hpp"
#include "cli/command_output.hpp"
#include "cli/datasets.hpp"
#include "cli/declare.hpp"
#include "cli/dispatch.hpp"
#include "cli/output.hpp"
#include "cli/prepare.hpp"
#include "cli/rows.hpp"
#include "cli/serve.hpp"
#include "cli/session_output.hpp"
#include "updates/version.hpp"

namespace rudivedava::cli {

namespace {

using build::flag;
using build::option;
using build::positional;

// The id given here is the key by which the command's row reads the value, in this case
// t.opt_text("filter"). The same holds for the functions below: rename an id and its reader
// together.
void features(CommandDef& c) { c.args.push_back(option("filter")); }

// Required and repeatable, so the list that the row reads has at least one name.
void get(CommandDef& c) { c.args.push_back(positional("features", "FEATURES").required().many()); }

// The assignments are kept as raw FEATURE=VALUE strings; no check is attached here, and the row
// hands them to prepare::set once they are read. Their order is kept because it matters: the help
// promises that Width is applied before Height when typed so.
void set(CommandDef& c) {
  c.args.push_back(positional("assignments", "ASSIGNMENTS", "FEATURE=VALUE, e.g. ExposureTime=5000; see `features` for names").required().many());
  c.after_help =
      "Examples:\n"
      "  rudivedava -c sim:0 set ExposureTime=5000\n"
      "  rudivedava -c sim:0 set Width=640 Height=480     Applied in order\n"
      "  rudivedava -c sim:0 features --filter Exposure   Find feature names and bounds";
}

// Takes exactly one command name, which the row reads with t.text because it can't be absent.
void execute(CommandDef& c) { c.args.push_back(positional("feature", "FEATURE").required()); }

// Adds examples and no arguments. The options in them are not declared here, and the row reads an
// empty record, so they don't reach cmd::Discover.
void discover(CommandDef& c) {
  c.after_help =
      "Examples:\n"
      "  rudivedava discover                      List cameras on this computer and network\n"
      "  rudivedava discover --simulate           Include the built-in test camera sim:0\n"
      "  rudivedava --json discover               One versioned JSON result for scripts\n"
      "  rudivedava --timeout-ms 5000 discover    Wait longer for slow networks";
}

// The target is optional: it is read with opt_text, so leaving it out gives an empty optional
// rather than an empty name, and the help tells the user which camera is then meant.
void connect(CommandDef& c) {
  c.args.push_back(
      positional("target", "CAMERA", "Camera ID, serial, IP, media URI, hub:NAME/CAMERA or sim:0 (default: --camera / RUDIVEDAVA_CAMERA)"));
  c.after_help =
      "Examples:\n"
      "  rudivedava discover                       List camera IDs\n"
      "  rudivedava connect sim:0                  Connect the test camera\n"
      "  rudivedava --camera 'v4l2:/dev/video0' connect\n"
      "  rudivedava connect C920                   A unique model or name match also works";
}

// Optional in the same way as the target of `connect`, and read with opt_text as well.
void select(CommandDef& c) {
  c.args.push_back(positional("target", "CAMERA", "Connected camera to make the default (default: --camera / RUDIVEDAVA_CAMERA)"));
}

void activity(CommandDef& c) {
  // The range spans the whole type, so the check refuses just what is no unsigned 64-bit number.
  // No default is set, since an omitted revision asks for immediate history while 0 would be a
  // revision.
  c.args.push_back(option("after", "Revision from a previous activity result; omit for immediate history").check(build::unsigned_in(0, UINT64_MAX)));
  // A wait needs a revision to compare with, so --wait without --after is refused while parsing.
  // The value is checked as a duration but stays text in the record.
  c.args.push_back(option("wait", "Wait up to this duration for changes (maximum 25s; default: no wait)")
                       .check(validate_duration_text)
                       .requires_ids({"after"}));
}

// Declared as a byte path because the row reads it with opt_path. An empty path is refused, so
// that it can't be confused with leaving the option out.
void xml(CommandDef& c) { c.args.push_back(option("output").short_flag('o').byte_path().check(build::check_not_empty)); }

// Optional: without a model the answer is the general list of routes, and compatibility_text
// prints no line about a model.
void compatibility(CommandDef& c) { c.args.push_back(positional("model", "MODEL")); }

// No default is set on purpose of the rule in the help: an omitted balance keeps the current
// value. A default of 0.5 here would reset the balance each time the command is run again.
void auto_command(CommandDef& c) {
  c.args.push_back(option("balance",
                          "Trade-off from 0 (image quality) to 1 (frame rate), or quality, balanced, frame-rate; omitted keeps the "
                          "current value, initially 0.5")
                       .check(balance_check()));
}

// The flag is used twice: it is read into cmd::Manual for the run, and print_manual looks at it
// again to say whether the old values are back.
void manual(CommandDef& c) {
  c.args.push_back(flag("revert", "Restore every feature auto mode changed to its value from before auto mode"));
}

// Declares the options of both `forward` and its alias `record`. One required --output serves
// files and stream addresses alike, so options that concern files, such as the size limit, are
// accepted with either.
void forward(CommandDef& c) {
  c.args.push_back(option("output",
                          "Local file (.mp4, .mov, .mkv, .ts, or .webm with av1) or a stream URL (rtsp://, srt://, rtmp://, udp://)")
                       .short_flag('o')
                       .required());
  // The codec is free text at this point, with neither a list of words nor a check attached, and
  // h265 and hevc are two spellings of one codec.
  c.args.push_back(option("codec", "Video codec: h264, h265/hevc or av1").default_value("h264"));
  c.args.push_back(
      option("encoder", "FFmpeg encoder name (e.g. libx264, h264_nvenc), or auto to probe available encoders").default_value("auto"));
  // Defaults are given as text, as if typed. number_text writes 30.0 as "30", which keeps the help
  // short and still parses as a number.
  c.args.push_back(option("fps", "Output frame rate").default_value(number_text(30.0)).check(build::check_f64));
  c.args.push_back(option("bitrate", "Target bitrate, e.g. 4M or 800k").default_value("4M"));
  // Has no default, so an omitted duration stays distinct from each real one and means running
  // until stopped.
  c.args.push_back(option("duration",
                          "Stop after this duration, e.g. 30s or 5m; the session ends the recording itself and the CLI waits for it. "
                          "Omitted runs until Ctrl-C in direct mode")
                       .check(validate_duration_text));
  // The default means that a local recording is bounded even when the user gives no limit: without
  // the option it may grow to 512MiB. A duration and this limit can be given together.
  c.args.push_back(option("max_file_size", "Bounded maximum size of a local recording file").default_value("512MiB").check(validate_size_text));
  // Off unless given, so showing a secret on FFmpeg's command line takes a deliberate choice by
  // the user.
  c.args.push_back(flag("allow_visible_secret",
                        "Send an RTMP, SRT, TCP or UDP output's stream key, passphrase, password or token although "
                        "FFmpeg then shows it on its command line to every user of this computer"));
  // Appends the options shared with other commands that write output. The two texts are passed in
  // because they speak of a recording here, and the order of these calls is the order in which the
  // arguments are stored.
  add_output_tail(c.args, "When the output file exists: fail (default) or number (-0001, -0002, ...)",
                  "Tag the recording, e.g. --context line=L1 --context part=A-100 (repeatable)");
  c.after_help =
      "Examples:\n"
      "  rudivedava -c sim:0 record -o clip.mp4 --duration 30s\n"
      "  rudivedava -c sim:0 record -o clip.mkv --codec h265 --fps 15 --duration 5m\n"
      "  rudivedava -c sim:0 forward -o rtsp://127.0.0.1:8554/cam\n"
      "  rudivedava --session bench record -o clip.mp4 --duration 1m --on-exists number";
}

// The session name defaults to "gui" where `serve` uses "bench", so the two don't claim the same
// name when both run with their defaults.
void gui(CommandDef& c) {
  c.args.push_back(option("name").default_value("gui"));
  // Left out, the optional path stays empty, which tells a normal start from a run that takes a
  // picture and exits.
  c.args.push_back(option("screenshot", "Save a real rendered workbench screenshot, then exit (release tooling)").byte_path());
  // The type is spelled out because a bare 1 would be ambiguous between the two number_text
  // overloads. The bound of 16 also keeps the value well inside the 32 bits with which the row
  // reads it, and 0 is accepted.
  c.args.push_back(option("screenshot_cameras").default_value(number_text(std::uint64_t{1})).check(build::unsigned_in(0, 16)));
  add_dataset_arg(c.args);
}

// The options fall into two groups: those of the session itself, and those that mean something
// only together with --listen and therefore require it.
void serve(CommandDef& c) {
  // The examples repeat the default name, so keep them in step when it changes.
  c.args.push_back(option("name", "Session name other commands pass to --session").default_value("bench"));
  c.args.push_back(flag("stream", "Start live acquisition as soon as the camera connects"));
  // Has no default: without it no address is opened for browsers, and the options that require it
  // are refused. The check sees to it that the text is a socket address before the session starts.
  c.args.push_back(option("listen",
                          "Serve the WASM remote workbench on this address (e.g. 127.0.0.1:8787); the address it prints "
                          "carries the access credential, so keep it private")
                       .check(build::check_socket_address));
  // Requires --listen, as browser assets have no use without an address to serve them on.
  c.args.push_back(option("web_dir",
                          "Built browser assets; defaults to the client built into this executable, then a web folder beside it, then "
                          "web-client/dist")
                       .byte_path()
                       .requires_ids({"listen"}));
  // This and the next flag widen what remote clients may do with secrets stored on this computer.
  // Both are off unless given, and each is asked for separately, so allowing hubs doesn't also
  // allow saved sign-ins.
  c.args.push_back(flag("allow_hubs", "Let remote clients open cameras on saved hubs with this computer's hub secrets").requires_ids({"listen"}));
  c.args.push_back(
      flag("allow_saved_sign_ins", "Let remote clients open cameras with sign-ins saved on this computer").requires_ids({"listen"}));
  // Adds the automatic control and dataset options directly instead of through add_output_tail,
  // since a session has no single output file to which the rest of that group could apply.
  add_auto_args(c.args);
  add_dataset_arg(c.args);
  c.after_help =
      "Examples:\n"
      "  rudivedava serve --name bench --camera sim:0      Keep a camera open for other commands\n"
      "  rudivedava --session bench capture -o shot.png    Use it from another terminal\n"
      "  rudivedava serve --name bench --listen 127.0.0.1:8787   Also serve the browser workbench";
}

// The address in the help is built from the same constant that release_host reads, so both texts
// follow when it changes.
void version(CommandDef& c) {
  c.args.push_back(flag("check", "Read the public release list now (one GET of " + std::string(updates::kManifestUrl) + ")"));
}

// The parser accepts just these five words, so read_completions receives one of them. A new shell
// needs its word here and in the about text of the row.
void completions(CommandDef& c) {
  c.args.push_back(positional("shell", "SHELL").required().values(build::words({"bash", "elvish", "fish", "powershell", "zsh"})));
}

// One row of the command table. declare_commands turns the names, texts and `session` into a
// parser definition; read_command and row_of use `does`. The rows below fill the fields by
// position, so their order here must match.
struct TopLevel {
  const char* name;
  // Room for two aliases. Unused places are null, and declare_commands skips them.
  std::array<const char*, 2> aliases;
  // Null in the row of `version` alone, whose text is put together at run time by version_about.
  const char* about;
  // Adds arguments, subcommands or examples to the definition; null for a command that has none of
  // its own.
  void (*complete)(CommandDef&);
  SessionUse session;
  CommandRow does;

  // Passes on to the reader stored in the row, so each row can be read in the same way whatever
  // record it makes. The pointer is called without a test, so a new row must set .read.
  CommandRecord read(const Take& t) const { return does.read(t); }
};

// The reader of a record without fields.
template <class C>
CommandRecord empty(const Take&) {
  // The record has no fields; its type alone tells which command was given, and that is what
  // row_of later goes by.
  return C{};
}

// A function instead of a constant, because the text contains the host cut from the release
// address. The static string is built on the first call and lives on, so the returned reference
// stays valid.
const std::string& version_about() {
  static const std::string text =
      "Print this build's version and what the last update check found; --check asks " + release_host() + " now";
  return text;
}

// A record's place in CommandRecord is its row's place here.
const auto kCommands = rows_of<CommandRecord, TopLevel>({
    {"assistant", {}, "Configure an AI provider, plan captures or run a bounded camera task", declare_assistant, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Assistant{read_assistant(t)}; }, .prepare = prepare::assistant, .run = run_assistant, .own_checks = true}},
    {"tools", {}, "List, check and run shared image and data tools for people and external agents", declare_tools, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Tools{read_tools(t)}; }, .prepare = prepare::tools, .run = run_tools, .own_checks = true}},
    {"workflow", {}, "Validate and apply repeatable multi-camera setup, capture and recording plans", declare_workflow, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Workflow{read_workflow(t)}; }, .run = run_workflow}},
    {"gui", {}, "Open the desktop GUI and expose its local automation session", gui, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Gui{t.text("name"), t.opt_path("screenshot"), t.u32("screenshot_cameras"), t.dataset()}; }, .prepare = prepare::gui, .run = run_record<cmd::Gui, run_gui>}},
    {"discover", {"list", "cameras"},
     "Discover GigE Vision, USB3 Vision, ONVIF, host cameras, document scanners and cameras on saved hubs", discover, sends<session::Discover>(),
     {.read = empty<cmd::Discover>, .run = run_discover, .print = reply_printer<session::Discover, print_discover>}},
    {"simulate", {}, "Host virtual GigE Vision, RTSP or ONVIF cameras using looping test data", declare_simulate, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Simulate{read_simulation(t)}; }, .prepare = prepare::simulate, .run = run_simulate}},
    {"network-scan", {}, "Inspect GigE interfaces and reachability; tune connected cameras together", nullptr, sends<session::NetworkScan>(),
     {.read = empty<cmd::NetworkScan>, .run = run_network_scan, .print = reply_printer<session::NetworkScan, print_network_scan>}},
    {"scanners", {}, "List document scanners using the platform scanner driver", nullptr, {},
     {.read = empty<cmd::Scanners>, .run = run_scanners}},
    {"info", {}, "Show camera identity and all readable features", nullptr, SessionUse{{session::op_of<session::Features>, session::op_of<session::Status>}, false, false, false},
     {.read = empty<cmd::Info>, .run = run_info}},
    {"features", {}, "List GenICam features, including access, values, bounds and units", features, sends<session::Features>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Features{t.opt_text("filter")}; }, .run = run_features, .print = reply_printer<session::Features, print_features>}},
    {"get", {}, "Read one or more GenICam features", get, sends<session::Get>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Get{t.list("features")}; }, .prepare = prepare::get, .run = run_get}},
    {"set", {}, "Set one or more FEATURE=VALUE assignments (in the given order)", set, sends<session::Set, session::SetMany>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Set{t.list("assignments")}; }, .prepare = prepare::set, .run = run_set}},
    {"undo", {}, "Undo the latest reversible camera change in an existing session", nullptr, sends_in_session<session::Undo>(),
     {.read = empty<cmd::Undo>, .run = run_sends<session::Undo, print_undo>, .print = reply_printer<session::Undo, print_undo>}},
    {"redo", {}, "Redo the latest undone camera change in an existing session", nullptr, sends_in_session<session::Redo>(),
     {.read = empty<cmd::Redo>, .run = run_sends<session::Redo, print_redo>, .print = reply_printer<session::Redo, print_redo>}},
    {"history", {}, "Show the next undo and redo labels for the selected or addressed camera", nullptr, SessionUse{{session::op_of<session::Status>}, true, true, false},
     {.read = empty<cmd::History>, .run = run_history}},
    {"execute", {}, "Execute a GenICam command such as TriggerSoftware", execute, sends<session::Execute>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Execute{t.text("feature")}; }, .prepare = prepare::execute, .run = run_prepared}},
    {"setup", {"setups"}, "Save a tuned camera's settings by name and restore them later, with a preview of what changes", declare_setup, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Setup{read_setup(t)}; }, .prepare = prepare::setup, .run = run_setup}},
    {"connect", {}, "Connect a camera in an existing persistent session", connect, sends_in_session<session::Connect>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Connect{t.opt_text("target")}; }, .prepare = prepare::connect, .run = run_connect, .print = reply_printer<session::Connect, print_connect>}},
    {"select", {}, "Set the session's default camera for CLI calls without --camera", select, sends_in_session<session::Select>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Select{t.opt_text("target")}; }, .prepare = prepare::select, .run = run_prepared_reply<session::Select, print_select>, .print = reply_printer<session::Select, print_select>}},
    {"activity", {}, "Observe all participants' actions, optionally waiting for a revision change", activity, sends_in_session<session::Activity>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Activity{t.opt_u64("after"), t.opt_text("wait")}; }, .prepare = prepare::activity, .run = run_activity, .print = reply_printer<session::Activity, print_activity>}},
    {"disconnect", {}, "Disconnect the camera in a persistent session", nullptr, sends_in_session<session::Disconnect>(),
     {.read = empty<cmd::Disconnect>, .run = run_sends<session::Disconnect, print_disconnect>, .print = reply_printer<session::Disconnect, print_disconnect>}},
    {"start", {}, "Start live acquisition in a persistent session", nullptr, sends_in_session<session::Start>(),
     {.read = empty<cmd::Start>, .run = run_sends<session::Start, print_stream>, .print = reply_printer<session::Start, print_stream>}},
    {"stop", {}, "Stop live acquisition in a persistent session", nullptr, sends_in_session<session::Stop>(),
     {.read = empty<cmd::Stop>, .run = run_sends<session::Stop, print_stream>, .print = reply_printer<session::Stop, print_stream>}},
    {"auto", {}, "Let Rudivedava tune exposure, gain and frame rate in a persistent session", auto_command, sends_in_session<session::Auto>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Auto{t.balance("balance")}; }, .run = run_auto, .print = reply_printer<session::Auto, print_auto>}},
    {"manual", {}, "Stop auto mode and hold the current exposure, gain and white balance in a persistent session", manual, sends_in_session<session::Manual>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Manual{t.flag("revert")}; }, .run = run_manual, .print = reply_printer<session::Manual, print_manual>}},
    {"forward", {"record"}, "Record bounded video or forward frames to MediaMTX/NVR (RTSP, SRT, RTMP, UDP)", forward, sends<session::Forward>(),
     {.read = [](const Take& t) -> CommandRecord { return read_forward(t); }, .prepare = prepare::forward, .run = run_forward_command, .print = print_forward}},
    {"stop-forward", {}, "Stop the encoder in a persistent session", nullptr, sends_in_session<session::StopForward, session::StopForwardIf>(),
     {.read = empty<cmd::StopForward>, .run = run_sends<session::StopForward, print_stop_forward>, .print = reply_printer<session::StopForward, print_stop_forward>}},
    {"onvif", {}, "Discover/resolve ONVIF camera profiles and RTSP stream URIs", declare_onvif, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Onvif{read_onvif(t)}; }, .prepare = prepare::onvif, .run = run_onvif}},
    {"native", {}, "List host-driver cameras (V4L2)", nullptr, {},
     {.read = empty<cmd::Native>, .run = run_native}},
    {"ffmpeg", {}, "Inspect bundled FFmpeg, codecs and supported protocols", nullptr, {},
     {.read = empty<cmd::Ffmpeg>, .run = run_ffmpeg}},
    {"capture", {}, "Capture complete frames to files; existing files are never overwritten", declare_capture, sends<session::Capture, session::Schedule>(),
     {.read = [](const Take& t) -> CommandRecord { return read_capture(t); }, .prepare = prepare::capture, .run = run_capture_command, .print = print_capture}},
    {"jobs", {}, "List capture schedules in a persistent session", nullptr, sends_in_session<session::Jobs>(),
     {.read = empty<cmd::Jobs>, .run = run_sends<session::Jobs, print_jobs>, .print = reply_printer<session::Jobs, print_jobs>}},
    {"cancel", {}, "Cancel a scheduled capture job on the selected camera", declare_cancel, sends_in_session<session::CancelJob>(),
     {.read = [](const Take& t) -> CommandRecord { return cmd::Cancel{t.u64("id")}; }, .run = run_cancel, .print = reply_printer<session::CancelJob, print_cancel>}},
    {"destination", {"destinations"}, "Manage saved folders on this computer, removable disks and mounted drives", declare_destination, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Destination{read_destination(t)}; }, .prepare = prepare::destination, .run = run_destination}},
    {"hub", {"hubs"}, "Save Home Assistant, Frigate, go2rtc and UniFi Protect servers and open their cameras as hub:NAME/CAMERA",
     declare_hub, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Hub{read_hub(t)}; }, .prepare = prepare::hub, .run = run_hub, .ignores_camera = true}},
    {"login", {"logins"}, "Save user names and passwords for rtsp://, rtsps:// and ONVIF cameras in the OS credential store",
     declare_login, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Login{read_login(t)}; }, .prepare = prepare::login, .run = run_login, .ignores_camera = true}},
    {"volumes", {}, "List mounted external, removable and network volumes (Linux omits read-only ones)", nullptr, {},
     {.read = empty<cmd::Volumes>, .run = run_volumes}},
    {"resources", {}, "Manage CPU and camera-buffer limits; show current resource headroom", declare_resources, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Resources{read_resources(t)}; }, .run = run_resources}},
    {"storage", {}, "Show owned file usage and reserved recording space", declare_storage, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Storage{read_storage(t)}; }, .run = run_storage}},
    {"compatibility", {}, "Show connection routes, including mirrorless cameras via HDMI capture devices", compatibility, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Compatibility{t.opt_text("model")}; }, .run = run_compatibility}},
    {"status", {}, "Show the state of an existing persistent session", nullptr, sends_in_session<session::Status>(),
     {.read = empty<cmd::Status>, .run = run_sends<session::Status, print_status>, .print = reply_printer<session::Status, print_status>}},
    {"serve", {}, "Run a persistent headless camera session in the foreground", serve, {},
     {.read = [](const Take& t) -> CommandRecord { return read_serve(t); }, .prepare = prepare::serve, .run = run_record<cmd::Serve, run_serve>}},
    {"sessions", {}, "List local GUI and headless sessions", nullptr, {},
     {.read = empty<cmd::Sessions>, .run = run_sessions}},
    {"rpc", {}, "Send a SessionCommand JSON object from stdin to an existing session", nullptr, SessionUse{{}, true},
     {.read = empty<cmd::Rpc>, .run = run_rpc}},
    // Its raw reply is the description file, which rpc prints as it is.
    {"xml", {}, "Print the GenICam XML from a connected camera", xml, SessionUse{{session::op_of<session::Xml>}, false, false, false},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Xml{t.opt_path("output")}; }, .prepare = prepare::xml, .run = run_xml}},
    {"memory", {}, "Read or write raw camera memory for protocol debugging", declare_memory, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Memory{read_memory(t)}; }, .prepare = prepare::memory, .run = run_memory, .print = print_memory}},
    {"dataset", {}, "Catalog captures and recordings in a DuckDB dataset and export analysis bundles", declare_dataset, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Dataset{read_dataset(t)}; }, .prepare = prepare::dataset, .run = run_dataset, .print = print_dataset}},
    {"doctor", {},
     "Check this computer (efficiency mode, GPU, session and state folders, GigE and USB limits, storage budget) and print a "
     "fix under each warning; --json adds interfaces and compiled capabilities",
     nullptr, {},
     {.read = empty<cmd::Doctor>, .run = run_doctor}},
    {"version", {}, nullptr, version, {},
     {.read = [](const Take& t) -> CommandRecord { return cmd::Version{t.flag("check")}; }, .run = run_version}},
    {"schema", {}, "Emit the versioned CLI and session automation contract as JSON", nullptr, {},
     {.read = empty<cmd::Schema>, .run = run_schema}},
    {"completions", {}, "Generate native shell completions (bash, zsh, fish, PowerShell, Elvish)", completions, {},
     {.read = [](const Take& t) -> CommandRecord { return read_completions(t); }, .run = run_completions}},
});

}  // namespace

// Finds the row by the type of the record that the command holds, which works because the rows
// stand in the order of CommandRecord. The reference points into the table, which lasts as long as
// the program.
const CommandRow& row_of(const Command& command) { return kCommands.of(command.record).does; }

// Makes the typed record first, then the path of names that led to it. The result owns copies of
// what it needs for the path.
Command read_command(const Matches& m) {
  Command c{kCommands.read(m), {}};
  // Walks from the given match down through each nested subcommand and stops where there is none,
  // so the path lists the outer name first and has at least one entry.
  for (const Matches* at = &m; at != nullptr; at = at->sub.get()) c.path.push_back(at->name);
  return c;
}

std::string release_host() {
  // The host of the release list the update check reads.
  std::string_view url = updates::kManifestUrl;
  url.remove_prefix(url.find("://") + 3);
  // Cuts at the first slash after the host. An address without a path has none, and the whole rest
  // is kept; a port would stay part of the result.
  return std::string(url.substr(0, url.find('/')));
}

std::string number_text(double value) {
  // Shortest form, without a fraction when whole: 30 rather than 30.0.
  std::array<char, 32> buf{};
  // to_chars picks the shortest text that reads back as the same double, whatever the locale. That
  // takes at most 24 characters, so the buffer of 32 has room and ec needs no test.
  auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  // to_chars writes no terminating zero, so the end of the text is taken from p.
  return std::string(buf.data(), p);
}

// The overload for counts. Callers must pass a std::uint64_t or a double exactly, as a plain int
// matches both equally well.
std::string number_text(std::uint64_t value) { return std::to_string(value); }

// Appends the options that commands with an output file have in common, so they are spelled and
// checked alike everywhere. The arguments go to the end of the caller's list, after those already
// declared.
void add_output_tail(std::vector<Arg>& args, std::string on_exists_help, std::string context_help) {
  // Giving a destination changes how --output is read: it becomes a name inside the saved folder
  // instead of a path of its own.
  args.push_back(option("destination", "Saved destination (see `destination list`); --output is then a name inside it"));
  std::vector<PossibleValue> words;
  // The words and their help come from naming::OnExists itself, so the choices on the command line
  // can't drift from the values the program knows. A new value must still be added to this list to
  // be offered.
  for (naming::OnExists v : {naming::OnExists(naming::OnExists::fail), naming::OnExists(naming::OnExists::number)}) {
    words.push_back({std::string(v.word()), std::string(v.help()), {}, false});
  }
  // The default is the word of the list itself, made once per process.
  static const std::string fail_word(naming::OnExists().word());
  // The id has an underscore while users type --on-exists. The default is one of the words just
  // listed, so it passes the same test as a typed value.
  args.push_back(option("on_exists", std::move(on_exists_help)).values(std::move(words)).default_value(fail_word));
  // Repeatable but not required, so no tags at all is valid; each KEY=VALUE pair is checked by
  // itself.
  args.push_back(option("context", std::move(context_help)).value_name("KEY=VALUE").many().check(validate_context_pair));
  // The three shared groups follow in a fixed order: storage, automatic control, dataset.
  add_storage_args(args);
  add_auto_args(args);
  add_dataset_arg(args);
}

// Builds the parser's commands from the table that read_command and row_of also use, so a command
// can't be offered without a row that reads it. The table's order is kept, and the help lists the
// commands in it.
void declare_commands(CommandDef& root) {
  for (const auto& t : kCommands.rows) {
    CommandDef c;
    c.name = t.name;
    for (const char* a : t.aliases) {
      // A null place means no alias; building a string from it would be undefined.
      if (a != nullptr) c.aliases.emplace_back(a);
    }
    // A null text marks the row whose description has to be made at run time. Another row left
    // without a text would get the description of `version`.
    c.about = t.about != nullptr ? t.about : version_about();
    // Runs once the name, aliases and text are set, and adds the command's own arguments or
    // subcommands.
    if (t.complete != nullptr) t.complete(c);
    // Comes after `complete`, so it is applied to a definition that already has its arguments and
    // subcommands.
    t.session.apply(c);
    // The definition is moved into the root as the last step, because c must not be used
    // afterwards; the next turn starts with a new one.
    root.commands.push_back(std::move(c));
  }
}

}  // namespace rudivedava::cli
