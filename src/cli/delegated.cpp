// The subcommand sets that other subsystems own: simulate, hub, tools,
// setup, login, resources and assistant. Their grammar is declared here so
// that the whole command line is one definition; beside each group's
// grammar sit its rows, in the same order: the reader of each
// subcommand's record.

#include "cli/build.hpp"
#include "cli/invocation.hpp"
#include "cli/declare.hpp"
#include "cli/rows.hpp"

namespace rudivedava::cli {

using build::command;
using build::flag;
using build::group;
using build::option;
using build::positional;

// The rows in kSimulationRows carry no names, so position is their sole link to the commands
// pushed here. Inserting or moving a command means doing the same to its row, or one subcommand's
// arguments reach another's reader. The option ids matter as well: read_simulation_run looks
// values up by the same strings.
void declare_simulate(CommandDef& c) {
  c.subcommand_required = true;
  c.commands.push_back(command("presets", "Show camera presets and their integration use cases"));
  // Covers what the u16 reads in read_simulation_run can hold: 65535 passes, 65536 is refused
  // while parsing, and 0 is accepted. The three port options share it.
  const ValueCheck port = build::unsigned_in(0, 65535);
  c.commands.push_back(
      command("run", "Host a virtual camera until Ctrl-C (or --duration)",
              {option("preset").default_value("onvif").values(
                   {{"gige", "Lossless RGB GigE Vision camera for industrial acquisition", {}, false},
                    {"rtsp", "1080p H.264 stream for NVR recording and computer vision ingestion", {}, false},
                    {"onvif", "Discoverable 720p ONVIF camera with an H.264 RTSP stream", {}, false},
                    {"vision", "Lossless RGB GigE Vision at 60 fps for computer vision pipelines", {}, false}}),
               option("source", "Video file, still image, or one-level directory of images/videos; loops by filename")
                   .byte_path(),
               option("bind").default_value("127.0.0.1").check(build::check_ipv4),
               option("advertise", "Reachable camera IP in discovery and URLs; required for --bind 0.0.0.0")
                   .check(build::check_ipv4),
               option("gige_port").default_value(number_text(std::uint64_t{3956})).check(port),
               option("rtsp_port").default_value(number_text(std::uint64_t{8554})).check(port),
               option("onvif_port").default_value(number_text(std::uint64_t{8080})).check(port),
               option("name").default_value("Rudivedava virtual camera"),
               option("width").check(build::unsigned_in(0, UINT32_MAX)),
               option("height").check(build::unsigned_in(0, UINT32_MAX)),
               option("fps", "Delivered camera frame rate (1..120); video timing is resampled to this rate")
                   .check(build::check_f64),
               option("bitrate"),
               // Refused while parsing, as every other duration of the command line.
               option("duration").check(validate_duration_text)}));
}

namespace {
using SimulationValue = decltype(SimulationCommand::value);
// Options declared with a default are read with text or u16, since a value is there to take; those
// without one use the opt_ readers and stay none when not given. Removing a default from the
// grammar therefore means changing the reader here too.
SimulationValue read_simulation_run(const Take& t) {
  SimulationCommand::RunOptions o;
  // The four words repeat the value list of the preset option. A preset added there needs its pair
  // here as well, so that the accepted word has an enum value to become.
  o.preset = word_of<Preset>(
      t.text("preset"),
      {{"gige", Preset::gige}, {"rtsp", Preset::rtsp}, {"onvif", Preset::onvif}, {"vision", Preset::vision}});
  o.source = t.opt_path("source");
  o.bind = t.text("bind");
  o.advertise = t.opt_text("advertise");
  o.gige_port = t.u16("gige_port");
  o.rtsp_port = t.u16("rtsp_port");
  o.onvif_port = t.u16("onvif_port");
  o.name = t.text("name");
  o.width = t.opt_u32("width");
  o.height = t.opt_u32("height");
  o.fps = t.opt_f64("fps");
  o.bitrate = t.opt_text("bitrate");
  // Stays text although the grammar has already checked it as a duration; the conversion is left
  // to the code that hosts the camera.
  o.duration = t.opt_text("duration");
  return SimulationCommand::Run{std::move(o)};
}
// Row order follows declare_simulate: presets, then run.
constexpr auto kSimulationRows = rows_of<SimulationValue, ReadRow<SimulationValue>>({
    {[](const Take&) -> SimulationValue { return SimulationCommand::Presets{}; }},
    {read_simulation_run},
});
}  // namespace

// sub_of relies on subcommand_required above: parsing is meant to refuse a bare `simulate`, so
// there is a subcommand to take.
SimulationCommand read_simulation(const Take& t) { return {kSimulationRows.read(sub_of(t.matches()))}; }

void declare_hub(CommandDef& c) {
  c.subcommand_required = true;
  // Appends the connection options that the four add commands share to the arguments it is given,
  // and returns the list. Taking the list by value keeps the command's own arguments first in
  // definition order, which is also the order in which describe_arguments lists them. An option
  // added here must also be read in server_of.
  auto server = [](std::vector<Arg> args) {
    args.push_back(option("url", "The server's address, such as http://homeassistant.local:8123").required());
    args.push_back(flag("secret_stdin",
                        "Read the secret from stdin and save it in the OS credential store: a long-lived access token (Home Assistant: "
                        "Profile > Security), a password (Frigate, go2rtc) or an API key (UniFi Protect)")
                       .conflicts({"secret_env"}));
    // The value is the name of a variable, not the secret, so the secret stays out of the command
    // line, where process listings and shell history would show it.
    args.push_back(option("secret_env",
                          "Read the secret from environment variable VAR (RUDIVEDAVA_HUB_...) in the process that opens the camera: a "
                          "GUI or serve session, or this CLI")
                       .value_name("VAR"));
    // At most one way of trusting the server's certificate.
    args.push_back(option("certificate",
                          "The server's TLS certificate fingerprint, SHA256:AB:CD:... (openssl x509 -noout -fingerprint -sha256); a "
                          "different certificate is refused")
                       .value_name("FINGERPRINT")
                       .conflicts({"accept_certificate", "tls_server_name"}));
    // Accepting the presented certificate means contacting the server, while no_check saves
    // without doing so, hence that conflict. Across these options the declared pairs leave two
    // combinations open: certificate with no_check, and tls_server_name with no_check.
    args.push_back(flag("accept_certificate", "Trust the certificate the server presents now; confirm its fingerprint with the administrator")
                       .conflicts({"no_check", "tls_server_name"}));
    args.push_back(option("tls_server_name",
                          "Check the certificate against NAME instead of the URL's host (for a certificate issued to a domain name "
                          "reached by IP)")
                       .value_name("NAME"));
    args.push_back(flag("no_check", "Save without checking that the server answers and accepts the secret"));
    return args;
  };
  // A function rather than one shared Arg, so that each add command gets its own copy. The help
  // states the rule for a new name; test and remove ask for a hub that is already saved and
  // describe the argument that way.
  auto hub_name = [] { return positional("name", "NAME", "A name for the hub: letters, digits, '.', '-' and '_'").required(); };
  c.commands.push_back(command("list", "List saved hubs"));
  // Not required, and therefore read with opt_text: a missing name stands for all saved hubs.
  c.commands.push_back(command("cameras", "List cameras on one saved hub, or on all of them; each ID is a --camera selector",
                               {positional("name", "NAME", "A saved hub; every saved hub when omitted")}));
  c.commands.push_back(command("test", "Check that a saved hub answers and accepts its secret", {positional("name", "NAME", "A saved hub").required()}));
  // Built as a local because the alias is set on the finished definition before it is moved into
  // the list. The alias adds no command, so it needs no row of its own in kHubRows.
  CommandDef ha = command("add-home-assistant", "Save a Home Assistant server; its cameras open as hub:NAME/camera.ENTITY", server({hub_name()}));
  ha.aliases = {"add-ha"};
  c.commands.push_back(std::move(ha));
  // The command's own options sit between the name and the shared server options. The port has a
  // default and a range that fits the u16 read in kHubRows.
  c.commands.push_back(command("add-frigate", "Save a Frigate NVR; use http://HOST:5000, or https://HOST:8971 with --user",
                               server({hub_name(), option("user", "The Frigate user to sign in as (port 8971)"),
                                       option("rtsp_port", "The port of Frigate's RTSP restream")
                                           .default_value(number_text(std::uint64_t{8554}))
                                           .check(build::unsigned_in(0, 65535))})));
  c.commands.push_back(command("add-go2rtc", "Save a go2rtc server; its streams open as hub:NAME/STREAM",
                               server({hub_name(), option("user", "The go2rtc API user name, when it has one")})));
  // Same pattern as add-home-assistant: the alias is put on a local definition, which is then
  // moved into place.
  CommandDef unifi = command("add-unifi-protect",
                             "Save a UniFi Protect console (snapshots); create an API key under Settings > Control Plane > Integrations",
                             server({hub_name()}));
  unifi.aliases = {"add-unifi"};
  c.commands.push_back(std::move(unifi));
  c.commands.push_back(command("remove", "Remove a saved hub; --forget-secret also deletes its saved secret",
                               {positional("name", "NAME", "A saved hub").required(),
                                flag("forget_secret", "Also delete the hub's secret from the OS credential store")}));
}

namespace {
using H = HubCommand;
using HubValue = decltype(H::value);
// Fills Server by position, in the order of its members. The flags are plain bools, so exchanging
// secret_stdin with no_check, for example, would still compile and quietly swap their meaning. The
// ids are those of the server function in declare_hub, which is why one reader serves the four add
// commands.
H::Server server_of(const Take& t) {
  return H::Server{t.text("url"),
                   t.flag("secret_stdin"),
                   t.opt_text("secret_env"),
                   t.opt_text("certificate"),
                   t.flag("accept_certificate"),
                   t.opt_text("tls_server_name"),
                   t.flag("no_check")};
}
// Eight rows for eight commands, paired by position: the fourth command, add-home-assistant, meets
// the fourth row. Aliases do not count.
constexpr auto kHubRows = rows_of<HubValue, ReadRow<HubValue>>({
    {[](const Take&) -> HubValue { return H::List{}; }},
    {[](const Take& t) -> HubValue { return H::Cameras{t.opt_text("name")}; }},
    {[](const Take& t) -> HubValue { return H::Test{t.text("name")}; }},
    {[](const Take& t) -> HubValue {
      return H::AddHomeAssistant{t.text("name"), server_of(t)};
    }},
    {[](const Take& t) -> HubValue {
      return H::AddFrigate{t.text("name"), t.opt_text("user"), t.u16("rtsp_port"), server_of(t)};
    }},
    {[](const Take& t) -> HubValue {
      return H::AddGo2rtc{t.text("name"), t.opt_text("user"), server_of(t)};
    }},
    {[](const Take& t) -> HubValue {
      return H::AddUnifiProtect{t.text("name"), server_of(t)};
    }},
    {[](const Take& t) -> HubValue {
      return H::Remove{t.text("name"), t.flag("forget_secret")};
    }},
});
}  // namespace

// As with simulate, subcommand_required is what lets sub_of take a subcommand without a test.
HubCommand read_hub(const Take& t) { return {kHubRows.read(sub_of(t.matches()))}; }

// Four commands, matched by position with the four rows of kToolsRows. Call and apply share the
// flags dry_run, secret_stdin and confirmed_by_user, each declared twice, so a change to one of
// them usually belongs in both places.
void declare_tools(CommandDef& c) {
  c.subcommand_required = true;
  c.commands.push_back(command("list", "List shared image and data tools, risks and portable argument schemas",
                               {flag("compact", "Return just names, titles, risks and capability flags; use describe for each schema")}));
  c.commands.push_back(command("describe", "Read one tool's description and argument schema without a session",
                               {positional("name", "NAME", "Tool name from tools list").required()}));
  // args and args_file exclude each other, and neither is required by the grammar, so the reader
  // takes both as optional values. The file options are marked byte_path and read with the path
  // readers, unlike the inline JSON, which is text.
  c.commands.push_back(command(
      "call", "Read session facts or check and run one image or data tool",
      {positional("name", "NAME", "Tool name from tools list").required(),
       option("args", "JSON object containing every argument; use null for defaults").conflicts({"args_file"}),
       option("args_file", "Read the JSON argument object from this file, or - for stdin").byte_path().conflicts({"args"}),
       flag("dry_run", "Validate and show the normalized call and commands without executing"),
       flag("secret_stdin", "Read exactly one stream password from stdin"),
       flag("confirmed_by_user", "Pass only after the user approved this exact action"),
       option("image_out", "Save an inspect_frame image here through the storage budget; never overwrite").byte_path(),
       flag("inline_image", "Include inspect_frame image bytes as base64 in the JSON result")}));
  // The plan file is required, so its row reads it with path where call uses opt_path for its own
  // optional files.
  c.commands.push_back(command("apply", "Check and run a version 1 image and data tool plan in order",
                               {positional("file", "FILE", "Plan JSON file, or - for stdin").required().byte_path(),
                                flag("dry_run", "Validate and show normalized calls and commands without executing"),
                                flag("secret_stdin", "Read exactly one stream password from stdin"),
                                flag("confirmed_by_user", "Pass only after the user approved every exact action in this plan")}));
}

namespace {
using T = ToolsCommand;
using ToolsValue = decltype(T::value);
constexpr auto kToolsRows = rows_of<ToolsValue, ReadRow<ToolsValue>>({
    {[](const Take& t) -> ToolsValue { return T::List{t.flag("compact")}; }},
    {[](const Take& t) -> ToolsValue { return T::Describe{t.text("name")}; }},
    {[](const Take& t) -> ToolsValue {
      // Eight values by position. dry_run, secret_stdin and confirmed_by_user are neighbouring
      // bools, so a wrong order would compile and could turn a dry run into a real one; keep them
      // in the order of the members of Call.
      return T::Call{t.text("name"),          t.opt_text("args"),     t.opt_path("args_file"),
                     t.flag("dry_run"),       t.flag("secret_stdin"), t.flag("confirmed_by_user"),
                     t.opt_path("image_out"), t.flag("inline_image")};
    }},
    {[](const Take& t) -> ToolsValue {
      // The same three flags in the same order as in call, with the same need for care.
      return T::Apply{t.path("file"), t.flag("dry_run"), t.flag("secret_stdin"), t.flag("confirmed_by_user")};
    }},
});
}  // namespace

ToolsCommand read_tools(const Take& t) { return {kToolsRows.read(sub_of(t.matches()))}; }

// Seven commands, matched by position with kSetupRows. Three of them talk to a camera and get a
// SessionUse: save, diff and apply. SessionUse::apply writes into c.commands.back(), so it must
// directly follow the push_back of its command; another push in between would mark the wrong one.
void declare_setup(CommandDef& c) {
  c.subcommand_required = true;
  // Shared by save and import, the two commands here that write a setup under a name.
  const auto replace = [] { return flag("replace", "Overwrite a saved setup with the same name"); };
  c.commands.push_back(command("save", "Save the camera's current settings as a named setup (needs --camera or --session)",
                               {positional("name", "NAME").required(),
                                option("note", "A short note, such as the lighting it was tuned for"), replace()}));
  // Save, diff and apply print their own results, not the raw replies.
  SessionUse{{session::op_of<session::ReadSetup>}, false, false, false}.apply(c.commands.back());
  // List, show, delete and import get no SessionUse, so no session operation is declared for them.
  c.commands.push_back(command("list", "List saved setups and the folder that holds them"));
  c.commands.push_back(command("show",
                               "Show a saved setup's values; --json prints the document (redirect it to a file to back up or share; import "
                               "and --file read that file)",
                               {positional("name", "NAME").required()}));
  // The name may be left out when a file is given, so the row reads both as optional and the code
  // that runs the command has to choose between them.
  c.commands.push_back(command("diff", "Preview what restoring a setup would change on the camera; changes nothing",
                               {positional("name", "NAME").required_unless({"file"}),
                                option("file", "Compare a setup document from a file instead of a saved setup").byte_path(),
                                flag("allow_other_model",
                                     "Leave out the note that setup apply needs --allow-other-model; a diff always compares the settings "
                                     "both cameras share")}));
  // The three false values are needs_session, about_camera and prints_replies. Only the last
  // differs from its default of true, but the fields are set by position, so the first two have to
  // be written out.
  SessionUse{{session::op_of<session::SetupDiff>}, false, false, false}.apply(c.commands.back());
  // The name and file rule is the same as for diff. dry_run and strict both guard against unwanted
  // changes, but differently: the first changes nothing at all, the second gives up when a saved
  // value does not fit.
  c.commands.push_back(command("apply", "Restore a saved setup as one camera change that undo reverts",
                               {positional("name", "NAME").required_unless({"file"}),
                                option("file", "Restore a setup document from a file instead of a saved setup").byte_path(),
                                flag("dry_run", "Print what would change and change nothing"),
                                flag("strict", "Fail, changing nothing, if any saved value cannot be applied to this camera"),
                                flag("allow_other_model", "Apply to a camera of another model; only settings both share change"),
                                flag("yes", "Confirm changes to settings outside the known image settings, such as triggering and I/O lines")}));
  SessionUse{{session::op_of<session::ApplySetup>}, false, false, false}.apply(c.commands.back());
  c.commands.push_back(command("delete", "Delete a saved setup; the camera is not changed", {positional("name", "NAME").required()}));
  // Here the file is the required argument and the name an option, the reverse of save, because
  // the document already holds a name.
  c.commands.push_back(command("import", "Save a setup document from a file, such as one written by setup show NAME --json",
                               {positional("file", "FILE").required().byte_path(),
                                option("name", "Save it under this name instead of the one in the file"), replace()}));
}

namespace {
using S = SetupCommand;
using SetupValue = decltype(S::value);
// Rows in the order save, list, show, diff, apply, delete, import.
constexpr auto kSetupRows = rows_of<SetupValue, ReadRow<SetupValue>>({
    {[](const Take& t) -> SetupValue {
      return S::Save{t.text("name"), t.opt_text("note"), t.flag("replace")};
    }},
    {[](const Take&) -> SetupValue { return S::List{}; }},
    {[](const Take& t) -> SetupValue { return S::Show{t.text("name")}; }},
    {[](const Take& t) -> SetupValue {
      return S::Diff{t.opt_text("name"), t.opt_path("file"), t.flag("allow_other_model")};
    }},
    {[](const Take& t) -> SetupValue {
      // dry_run, strict, allow_other_model and yes are four bools in a row, filled by position.
      // Swapping two of them compiles, and could make a preview request change the camera.
      return S::Apply{t.opt_text("name"), t.opt_path("file"),          t.flag("dry_run"),
                      t.flag("strict"),   t.flag("allow_other_model"), t.flag("yes")};
    }},
    {[](const Take& t) -> SetupValue { return S::Delete{t.text("name")}; }},
    {[](const Take& t) -> SetupValue {
      // path for the required file, opt_text for the name: none leaves the name in the file to
      // stand.
      return S::Import{t.path("file"), t.opt_text("name"), t.flag("replace")};
    }},
});
}  // namespace

SetupCommand read_setup(const Take& t) { return {kSetupRows.read(sub_of(t.matches()))}; }

// Three commands, matched by position with kLoginRows. None of their arguments takes a password as
// its value.
void declare_login(CommandDef& c) {
  c.subcommand_required = true;
  // password_stdin is a flag that says where to read the password, so the password itself does not
  // appear among the arguments, which other processes can often list. The user name is not
  // required by the grammar and reaches the reader as an optional value.
  c.commands.push_back(command(
      "add", "Check a camera sign-in, then save it in the OS credential store",
      {positional("address", "ADDRESS",
                  "A credential-free rtsp://, rtsps://, onvif:http://… or onvif://HOST address, or with --session the ID or serial of a "
                  "discovered ONVIF camera")
           .required(),
       option("user", "Camera user name"),
       flag("password_stdin", "Read the password from stdin (an empty line is an empty password); otherwise RUDIVEDAVA_CAMERA_PASSWORD"),
       flag("no_check", "Save without connecting to the camera first")}));
  c.commands.push_back(command("list", "List saved camera sign-ins (never their passwords)"));
  c.commands.push_back(command("remove", "Forget a saved camera sign-in and delete its password", {positional("address", "ADDRESS").required()}));
}

namespace {
using L = LoginCommand;
using LoginValue = decltype(L::value);
// Rows in the order add, list, remove. In Add the last two values are both bools, password_stdin
// and then no_check, so their order must follow the members.
constexpr auto kLoginRows = rows_of<LoginValue, ReadRow<LoginValue>>({
    {[](const Take& t) -> LoginValue {
      return L::Add{t.text("address"), t.opt_text("user"), t.flag("password_stdin"), t.flag("no_check")};
    }},
    {[](const Take&) -> LoginValue { return L::List{}; }},
    {[](const Take& t) -> LoginValue { return L::Remove{t.text("address")}; }},
});
}  // namespace

LoginCommand read_login(const Take& t) { return {kLoginRows.read(sub_of(t.matches()))}; }

void declare_resources(CommandDef& c) {
  // Alone, resources shows its status: the subcommand is optional here.
  c.commands.push_back(command("status", "Show current limits, usage and remaining headroom"));
  // Both options stay unchecked text here, since the word auto is as valid as a number of threads
  // or a size.
  c.commands.push_back(command("configure", "Change only the named budgets; use 'auto' to restore automatic protection",
                               {option("cpu_threads", "Maximum image/codec threads per camera worker: auto or 1..64"),
                                option("camera_buffers", "Shared camera-buffer budget: auto or a size such as 1GiB")}));
  c.commands.push_back(command("reset", "Restore automatic CPU and camera-buffer safeguards"));
}

namespace {
using R = ResourcesCommand;
using ResourcesValue = decltype(R::value);
constexpr auto kResourcesRows = rows_of<ResourcesValue, ReadRow<ResourcesValue>>({
    {[](const Take&) -> ResourcesValue { return R::Status{}; }},
    {[](const Take& t) -> ResourcesValue {
      // None and auto mean different things: an option left out keeps its budget as it is, while
      // auto restores the automatic protection. Reading with opt_text keeps the two apart.
      return R::Configure{t.opt_text("cpu_threads"), t.opt_text("camera_buffers")};
    }},
    {[](const Take&) -> ResourcesValue { return R::Reset{}; }},
});
}  // namespace

// None reports that no subcommand was given, which the other readers in this file do not have to
// handle because their groups require one. The test must come before the dereference of sub below.
std::optional<ResourcesCommand> read_resources(const Take& t) {
  // Alone, resources shows its status.
  if (!t.matches().sub) return std::nullopt;
  return R{kResourcesRows.read(*t.matches().sub)};
}

namespace {

// Eleven optional settings, most of which concern one provider or another. Nothing here ties an
// option to its provider. The row for `use` reads them by position in this same order.
void add_provider_args(std::vector<Arg>& args) {
  args.push_back(option("model", "Model ID; uses the provider default when no model is saved"));
  args.push_back(option("base_url", "HTTPS API origin, or a local HTTP origin for Ollama or Custom"));
  args.push_back(option("account_id", "Cloudflare account ID"));
  args.push_back(option("gateway_id", "Cloudflare AI Gateway ID"));
  args.push_back(option("region", "AWS region for Bedrock"));
  args.push_back(option("profile", "AWS shared-config profile name"));
  args.push_back(option("project", "Google Cloud project ID for Vertex AI"));
  args.push_back(option("location", "Google Cloud location for Vertex AI"));
  args.push_back(option("endpoint", "Azure AI Foundry endpoint"));
  // The listed words are checked while parsing, so an unknown effort is refused there; without the
  // option the reader returns none.
  args.push_back(
      option("effort", "Reasoning effort sent only when this provider has a documented control").values(build::words({"low", "medium", "high"})));
  args.push_back(option("vision", "Resolve image support automatically, force it on, or disable it").values(build::words({"auto", "on", "off"})));
}

// Shared by ask and run and read back by prompt_of. The words and the file exclude each other, and
// neither is marked required, so an empty request gets through the grammar and has to be dealt
// with later.
void add_prompt_args(std::vector<Arg>& args) {
  args.push_back(positional("prompt", "PROMPT", "Request text; omit when using --prompt-file").many().conflicts({"prompt_file"}));
  args.push_back(option("prompt_file", "Read UTF-8 request text from this file, or - for stdin").byte_path().conflicts({"prompt"}));
}

// The u32 and u64 checks match the opt_u32 and opt_u64 reads in read_assistant_run: 4294967295
// passes as a u32, and 4294967296 is refused while parsing. The narrower ranges quoted in the help
// texts are not tested by these checks.
void add_limit_args(std::vector<Arg>& args) {
  const ValueCheck u32 = build::unsigned_in(0, UINT32_MAX);
  const ValueCheck u64 = build::unsigned_in(0, UINT64_MAX);
  args.push_back(option("max_rounds", "Maximum model rounds, from 1 to 1,000").check(u32));
  // Times and sizes carry a unit, such as 1m or 2GiB, so they stay text and get no check here.
  args.push_back(option("max_time", "Maximum task wall time, from 1m to 24h; waiting counts"));
  args.push_back(option("max_cost", "Estimated US-dollar ceiling, from 0 to 500; requires saved model prices").check(build::check_f64));
  args.push_back(option("max_input_tokens", "Maximum input tokens, including replayed history, from 1 to 50,000,000").check(u64));
  args.push_back(option("max_output_tokens", "Maximum output tokens, including reasoning, from 1 to 5,000,000").check(u64));
  args.push_back(option("max_images", "Maximum newly sent observation images, from 0 to 2,000").check(u32));
  args.push_back(option("max_captures", "Maximum still captures, from 0 to 100,000; zero also disables schedules").check(u32));
  args.push_back(option("max_size", "Reserved images and recordings plus twice each export bundle limit, such as 2GiB"));
  args.push_back(option("max_recordings", "Maximum file recordings, from 0 to 32; streams require separate exact approval").check(u32));
  args.push_back(option("max_recording", "Maximum duration of one recording or stream, from 1s to 7d"));
  args.push_back(option("approval_timeout", "Approval deadline, from 1s to 24h; the task wall limit still applies"));
  args.push_back(option("max_data_size", "Twice each camera dataset export bundle limit, such as 512MiB; 0 disables them"));
}

}  // namespace

// Eight commands, matched by position with kAssistantRows. Use, ask and run are built as locals so
// that helpers can append shared arguments to them before they are moved into the list; the others
// are written in one expression.
void declare_assistant(CommandDef& c) {
  c.subcommand_required = true;
  c.commands.push_back(command("providers", "List providers, credential readiness and image support without making a request",
                               {flag("check_keychain", "Check saved keys in the OS credential store; this can show an OS prompt")}));
  CommandDef use = command("use", "Select a provider and save its non-secret settings",
                           {positional("provider", "PROVIDER", "Provider ID from assistant providers").required()});
  // Appended after the provider argument, so the positional stays first in definition order.
  add_provider_args(use.args);
  c.commands.push_back(std::move(use));
  // A second level of commands: key is one entry in this list with one row in kAssistantRows, and
  // its set and remove are read through a table of their own, kKeyRows. The flag key_stdin is
  // required, so the user has to state that the key arrives on stdin instead of finding the
  // command waiting for input.
  c.commands.push_back(group("key", "Save or remove a provider key in the OS credential store",
                             {command("set", "Read one key from stdin and save it in the OS credential store",
                                      {positional("provider", "PROVIDER", "Provider ID from assistant providers").required(),
                                       flag("key_stdin", "Read the key from stdin, preserving all bytes except one final newline").required()}),
                              command("remove", "Remove the saved key; environment credentials are unchanged",
                                      {positional("provider", "PROVIDER", "Provider ID from assistant providers").required()})}));
  // The provider is optional here, unlike in use and key: when it is left out, the selected one is
  // tested.
  c.commands.push_back(command("test", "Send a small tool round trip to the selected provider",
                               {positional("provider", "PROVIDER", "Provider ID; defaults to the selected provider"),
                                flag("vision", "Also send a generated 64 by 64 image and ask the model to name its colour")}));
  CommandDef ask = command("ask", "Ask for an editable camera-tool plan; changes need --apply to run");
  add_prompt_args(ask.args);
  ask.args.push_back(option("provider", "Override the selected provider for this request"));
  ask.args.push_back(option("model", "Override this provider's model for this request"));
  ask.args.push_back(flag("apply", "Run the whole ready plan only if every tool is allowed and all output stays local"));
  // Depends on apply: a list of allowed tools means nothing when the plan is not run. It is read
  // with opt_list, which keeps a list that was not given apart from one that was.
  ask.args.push_back(option("allow_tools", "Comma-separated tools allowed by --apply; never permits remote output").delimited().requires_ids({"apply"}));
  // The check refuses an empty path while parsing, so an empty argument fails before a request is
  // made.
  ask.args.push_back(option("plan_out", "Export the version 1 plan to a new private file; never overwrite").byte_path().check(build::check_not_empty));
  ask.args.push_back(flag("allow_data", "Allow current camera dataset rows to be sent to the provider"));
  c.commands.push_back(std::move(ask));
  CommandDef run = command("run", "Work within a camera scope, approval policy and hard limits in a running session");
  add_prompt_args(run.args);
  // Commas and repetition can be combined, so --camera a,b --camera c names three cameras. The
  // limit of eight in the help text is not tested here.
  run.args.push_back(option("camera", "Camera ID in this task; repeat for up to eight cameras").delimited());
  run.args.push_back(option("dataset", "Exact open dataset slot ID from tools call get_dataset --json"));
  run.args.push_back(flag("allow_data", "Permit camera metadata, notes and dataset rows to be sent to the provider"));
  run.args.push_back(option("destination", "Saved destination name in this task; repeat to allow more than one").delimited());
  run.args.push_back(flag("see_images", "Allow inspected camera images to be sent to the provider"));
  // Has a default, so the reader takes it with text and finds a value even when the option is left
  // out.
  run.args.push_back(option("mode", "Ask before each change, or run routine changes without asking")
                         .default_value("supervised")
                         .values(build::words({"supervised", "autonomous"})));
  // Carries no default on purpose of the reading: the fallback depends on whether a terminal is
  // attached, so the reader must be able to report that nothing was given.
  run.args.push_back(option("approvals", "Ask on the terminal or deny approval requests; defaults to ask with a TTY, deny otherwise")
                         .values(build::words({"ask", "deny"})));
  // Puts the twelve limits between approvals and on_human_change in the listed order of arguments.
  add_limit_args(run.args);
  run.args.push_back(option("on_human_change", "Pause, inform the model, or stop after a person changes a scoped camera or dataset")
                         .default_value("pause")
                         .values(build::words({"pause", "inform", "stop"})));
  run.args.push_back(option("events", "Stream the action log JSONL to a new private file, or - for stderr").byte_path().check(build::check_not_empty));
  c.commands.push_back(std::move(run));
  c.commands.push_back(command("runs", "List local assistant action logs, including unfinished tasks"));
  c.commands.push_back(command("log", "Read one local assistant action log", {positional("run_id", "RUN_ID", "Run ID from assistant runs").required()}));
}

namespace {
using A = AssistantCommand;
using KeyCommandValue = decltype(A::KeyCommand::value);
// The rows for set and remove, the two commands inside the key group, in that order.
constexpr auto kKeyRows = rows_of<KeyCommandValue, ReadRow<KeyCommandValue>>({
    {[](const Take& t) -> KeyCommandValue {
      // Read in a statement of its own, so it comes before the provider. Inside the braces the
      // values are evaluated from left to right, and the provider would be read first.
      const bool key_stdin = t.required_flag("key_stdin");
      return A::KeyCommand::Set{t.text("provider"), key_stdin};
    }},
    {[](const Take& t) -> KeyCommandValue { return A::KeyCommand::Remove{t.text("provider")}; }},
});
using AssistantValue = decltype(A::value);
// Gives the words as a list and the file as an optional path, without deciding between them. It
// relies on the ids that add_prompt_args declares, so it fits only commands that called that
// function.
A::PromptArgs prompt_of(const Take& t) { return A::PromptArgs{t.list("prompt"), t.opt_path("prompt_file")}; }
// Assigns the members by name, so their order is free, apart from the limits, which are filled as
// one braced list.
AssistantValue read_assistant_run(const Take& t) {
  A::Run r;
  r.request = prompt_of(t);
  r.camera = t.list("camera");
  r.dataset = t.opt_text("dataset");
  r.allow_data = t.flag("allow_data");
  r.destination = t.list("destination");
  r.see_images = t.flag("see_images");
  r.mode = t.text("mode");
  r.approvals = t.opt_text("approvals");
  // Twelve values by position, in the order add_limit_args declares them. Several neighbours have
  // the same type, such as the two token counts or the last three texts, so a swap would compile
  // and put one limit's number on another. No limit has a default in the grammar; one that is not
  // given stays none.
  r.limits = {t.opt_u32("max_rounds"),       t.opt_text("max_time"),         t.opt_f64("max_cost"),
              t.opt_u64("max_input_tokens"), t.opt_u64("max_output_tokens"), t.opt_u32("max_images"),
              t.opt_u32("max_captures"),     t.opt_text("max_size"),         t.opt_u32("max_recordings"),
              t.opt_text("max_recording"),   t.opt_text("approval_timeout"), t.opt_text("max_data_size")};
  r.on_human_change = t.text("on_human_change");
  r.events = t.opt_path("events");
  return r;
}
// Rows in the order providers, use, key, test, ask, run, runs, log.
constexpr auto kAssistantRows = rows_of<AssistantValue, ReadRow<AssistantValue>>({
    {[](const Take& t) -> AssistantValue { return A::Providers{t.flag("check_keychain")}; }},
    {[](const Take& t) -> AssistantValue {
      // The inner braces take eleven optional texts by position, in the order of
      // add_provider_args. They share one type, so the compiler cannot notice a wrong order:
      // project and location swapped would be saved that way.
      return A::Use{t.text("provider"),
                    {t.opt_text("model"), t.opt_text("base_url"), t.opt_text("account_id"), t.opt_text("gateway_id"),
                     t.opt_text("region"), t.opt_text("profile"), t.opt_text("project"), t.opt_text("location"),
                     t.opt_text("endpoint"), t.opt_text("effort"), t.opt_text("vision")}};
    }},
    {[](const Take& t) -> AssistantValue { return A::Key{{kKeyRows.read(sub_of(t.matches()))}}; }},
    {[](const Take& t) -> AssistantValue {
      return A::Test{t.opt_text("provider"), t.flag("vision")};
    }},
    {[](const Take& t) -> AssistantValue {
      // prompt_of fills the first member; the rest follow by position. provider and model are
      // neighbouring optional texts and would swap unnoticed.
      return A::Ask{prompt_of(t),        t.opt_text("provider"),    t.opt_text("model"),
                    t.flag("apply"),     t.opt_list("allow_tools"), t.opt_path("plan_out"),
                    t.flag("allow_data")};
    }},
    {read_assistant_run},
    {[](const Take&) -> AssistantValue { return A::Runs{}; }},
    {[](const Take& t) -> AssistantValue { return A::Log{t.text("run_id")}; }},
});
}  // namespace

AssistantCommand read_assistant(const Take& t) { return {kAssistantRows.read(sub_of(t.matches()))}; }

}  // namespace rudivedava::cli
