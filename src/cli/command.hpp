/*
 * Holds what one invocation asked for, as plain data with a few lookups. A Command carries a
 * variant whose alternative is the chosen top-level command; where that command has subcommands,
 * its record holds a further variant, and a reader descends from one to the next. Option groups
 * such as StorageArgs are embedded in several records, so a change to one reaches the commands
 * that share it. Optional members keep "not given" apart from a value, while plain members with an
 * initialiser carry their default here.
 */
#pragma once
// The parsed command as typed records: one variant per top-level command,
// and one record per command that groups subcommands, whose work goes by
// the type of the record it holds (match::match). Field names are the
// argument ids of the grammar. Durations, times and sizes stay the text the
// user typed (the grammar has checked it; the front end reads it again).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dataset/command.hpp"
#include "cli/parser.hpp"
#include "naming/namer.hpp"
#include "simulation/simulation.hpp"

namespace rudivedava::cli {

using Path = std::filesystem::path;

// Still-image formats of capture --format; "jpg" is accepted for jpeg.
enum class ImageFormat : std::uint8_t { png, jpeg, raw, pgm, ppm };
std::string_view image_format_word(ImageFormat f);

// The shells the completion generator writes scripts for.
enum class Shell : std::uint8_t { bash, elvish, fish, powershell, zsh };
std::string_view shell_word(Shell s);

// Presets of a virtual camera.
// The virtual camera presets are the simulation module's own.
using simulation::Preset;
using simulation::preset_word;

// An IPv6 address is kept as ::1 with its port apart, so code that writes it into a URL has to put
// the brackets back.
struct SocketAddress {
  std::string ip;  // without brackets
  std::uint16_t port = 0;
  bool operator==(const SocketAddress&) const = default;
};

// Used in vectors, which keep the order of the pairs and can hold the same key twice, as a map
// would not.
struct KeyValue {
  std::string key;
  std::string value;
  bool operator==(const KeyValue&) const = default;
};

// ---- option groups ------------------------------------------------------------

struct StorageArgs {
  // The limits are optional because leaving one out is not the same as giving zero.
  std::optional<std::string> max_space;
  std::optional<std::uint32_t> max_files;
  bool delete_oldest = false;
  std::optional<std::string> on_full;
  std::optional<std::string> max_age;
  // An absent max_age says only that none was given; this flag states outright that there is to be
  // no age limit. The record can hold both, so it does not settle which of them wins.
  bool no_max_age = false;
  bool operator==(const StorageArgs&) const = default;
};

struct AutoArgs {
  // The underscore is needed because auto is a keyword of the language.
  bool auto_ = false;  // --auto
  // Independent of auto_ in this record: a balance can be present while the flag is false.
  std::optional<double> balance;
  bool operator==(const AutoArgs&) const = default;
};

struct DatasetArg {
  std::optional<Path> dataset;
  bool operator==(const DatasetArg&) const = default;
};

// ---- subcommand records ---------------------------------------------------------

struct WorkflowCommand {
  struct Validate {
    Path file;
  };
  struct Apply {
    Path file;
    bool dry_run = false;
  };
  // A record made without a value holds the first alternative, here Validate. The same goes for
  // the other variants in these records, so reordering one changes its default.
  std::variant<Validate, Apply> value;
};

struct OnvifCommand {
  // A different type from cmd::Discover, the top-level command; only the scope tells them apart.
  struct Discover {};
  struct Resolve {
    std::string endpoint;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> profile;
  };
  std::variant<Discover, Resolve> value;
};

struct MemoryCommand {
  struct Read {
    // Address and length are already numbers here, unlike the sizes that stay text.
    std::uint64_t address = 0;
    std::uint32_t length = 4;
  };
  struct Write {
    std::uint64_t address = 0;
    // Still text: this record settles neither its notation nor its length.
    std::string data;
  };
  std::variant<Read, Write> value;
};

struct DatasetCommand {
  struct Open {
    Path path;
    bool new_ = false;  // --new
    // Separate from new_, so that neither being given is a state of its own: with both false the
    // user stated no preference.
    bool existing = false;
    std::optional<std::string> max_bytes;
  };
  struct Close {};
  struct Status {
    // Absent when no file was named, which an empty path would not say as clearly.
    std::optional<Path> file;
  };
  struct Note {
    std::string text;
    std::vector<KeyValue> context;
  };
  struct Query {
    std::optional<Path> file;
    std::string sql;
    // Stands when no limit is given, so a query without one is still bounded.
    std::uint32_t limit = 1000;
  };
  struct Export {
    std::optional<Path> file;
    Path output;
    // An empty list here and in tables cannot tell "not given" from "given empty"; readers have
    // one meaning for both.
    std::vector<dataset::ExportFormat> format;
    std::vector<std::string> tables;
    // Media stay out of an export unless they are asked for.
    dataset::MediaExport media = dataset::MediaExport::none;
    std::optional<std::string> group_by;
    std::optional<std::string> since;
    std::optional<std::string> until;
    StorageArgs storage;
  };
  std::variant<Open, Close, Status, Note, Query, Export> value;
};

struct DestinationCommand {
  struct List {};
  struct AddFolder {
    std::string name;
    Path path;
  };
  struct Remove {
    std::string name;
  };
  struct Test {
    std::string name;
  };
  std::variant<List, AddFolder, Remove, Test> value;
};

struct TaskDataCommand {
  struct List {};
  struct Copy {
    std::string id;
    Path output;
  };
  struct Remove {
    std::string id;
    // Starts false, so a removal counts as unconfirmed until the user's consent is stated.
    bool confirmed_by_user = false;
  };
  std::variant<List, Copy, Remove> value;
};

struct StorageCommand {
  struct Status {};
  // Adds a third level: "storage task-data list" is a cmd::Storage whose StorageCommand holds
  // TaskData, whose command in turn holds TaskDataCommand::List.
  struct TaskData {
    TaskDataCommand command;
  };
  struct Configure {
    StorageArgs storage;
  };
  std::variant<Status, TaskData, Configure> value;
};

struct SimulationCommand {
  struct Presets {};
  // Kept apart from Run so that the options can be passed on without the command around them.
  struct RunOptions {
    Preset preset = Preset::onvif;
    std::optional<Path> source;
    // The loopback address: unless another is given, the virtual camera can be reached from this
    // machine only.
    std::string bind = "127.0.0.1";
    std::optional<std::string> advertise;
    // The three default ports differ, so services bound to the same address do not collide.
    std::uint16_t gige_port = 3956;
    std::uint16_t rtsp_port = 8554;
    std::uint16_t onvif_port = 8080;
    std::string name;
    // The picture's size and rate are optional, so a reader can tell a choice of the user from a
    // value it has to supply itself.
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<double> fps;
    std::optional<std::string> bitrate;
    std::optional<std::string> duration;
  };
  struct Run {
    RunOptions options;
  };
  std::variant<Presets, Run> value;
};

struct HubCommand {
  // Where a hub is and how it is trusted; shared by the four add commands.
  struct Server {
    std::string url;
    // No field carries the secret itself. This flag and secret_env say only where it is to come
    // from.
    bool secret_stdin = false;
    std::optional<std::string> secret_env;
    std::optional<std::string> certificate;
    bool accept_certificate = false;
    std::optional<std::string> tls_server_name;
    // Named for the exception, so the default of false leaves the check on.
    bool no_check = false;
  };
  struct List {};
  struct Cameras {
    std::optional<std::string> name;
  };
  struct Test {
    std::string name;
  };
  struct AddHomeAssistant {
    std::string name;
    Server server;
  };
  struct AddFrigate {
    std::string name;
    std::optional<std::string> user;
    // Held beside the server's URL because that URL can name one port only.
    std::uint16_t rtsp_port = 8554;
    Server server;
  };
  struct AddGo2rtc {
    std::string name;
    std::optional<std::string> user;
    Server server;
  };
  struct AddUnifiProtect {
    std::string name;
    Server server;
  };
  struct Remove {
    std::string name;
    // Forgetting the secret has to be asked for separately from removing the hub.
    bool forget_secret = false;
  };
  std::variant<List, Cameras, Test, AddHomeAssistant, AddFrigate, AddGo2rtc, AddUnifiProtect, Remove> value;
};

struct ToolsCommand {
  struct List {
    bool compact = false;
  };
  struct Describe {
    std::string name;
  };
  struct Call {
    std::string name;
    // Arguments may come as text or from a file. Both members can be empty or set in this record,
    // so the choice between them falls to its reader.
    std::optional<std::string> args;
    std::optional<Path> args_file;
    bool dry_run = false;
    bool secret_stdin = false;
    bool confirmed_by_user = false;
    std::optional<Path> image_out;
    bool inline_image = false;
  };
  // Repeats the dry-run, secret and confirmation flags of Call but is a separate type, so an
  // option added to one does not reach the other.
  struct Apply {
    Path file;
    bool dry_run = false;
    bool secret_stdin = false;
    bool confirmed_by_user = false;
  };
  std::variant<List, Describe, Call, Apply> value;
};

struct SetupCommand {
  struct Save {
    std::string name;
    std::optional<std::string> note;
    bool replace = false;
  };
  struct List {};
  struct Show {
    std::string name;
  };
  struct Diff {
    // A setup can be pointed to by name or by file, here and in Apply. Neither being set is
    // representable, so a reader has to deal with it.
    std::optional<std::string> name;
    std::optional<Path> file;
    bool allow_other_model = false;
  };
  struct Apply {
    std::optional<std::string> name;
    std::optional<Path> file;
    bool dry_run = false;
    bool strict = false;
    bool allow_other_model = false;
    bool yes = false;
  };
  struct Delete {
    std::string name;
  };
  struct Import {
    Path file;
    std::optional<std::string> name;
    bool replace = false;
  };
  std::variant<Save, List, Show, Diff, Apply, Delete, Import> value;
};

struct LoginCommand {
  struct Add {
    std::string address;
    std::optional<std::string> user;
    // As with the hubs' secrets, the record notes where the password comes from and does not hold
    // it.
    bool password_stdin = false;
    bool no_check = false;
  };
  struct List {};
  struct Remove {
    std::string address;
  };
  std::variant<Add, List, Remove> value;
};

struct ResourcesCommand {
  struct Status {};
  struct Configure {
    // Text rather than a number, so a word can be carried as well as a count.
    std::optional<std::string> cpu_threads;
    std::optional<std::string> camera_buffers;
  };
  struct Reset {};
  std::variant<Status, Configure, Reset> value;
};

struct AssistantCommand {
  // One flat set of optional settings, not a type per provider. Use keeps it beside the provider's
  // name, so the types cannot tell whether a setting suits that provider.
  struct ProviderArgs {
    std::optional<std::string> model;
    std::optional<std::string> base_url;
    std::optional<std::string> account_id;
    std::optional<std::string> gateway_id;
    std::optional<std::string> region;
    std::optional<std::string> profile;
    std::optional<std::string> project;
    std::optional<std::string> location;
    std::optional<std::string> endpoint;
    std::optional<std::string> effort;
    std::optional<std::string> vision;
  };
  struct PromptArgs {
    // A list, so a prompt typed as several words can be kept word by word; a reader that wants one
    // text has to join them.
    std::vector<std::string> prompt;
    std::optional<Path> prompt_file;
  };
  // Counts and costs are numbers while times and sizes stay text. An absent member says only that
  // the user set no limit, whereas 0 would be a limit that was given.
  struct LimitArgs {
    std::optional<std::uint32_t> max_rounds;
    std::optional<std::string> max_time;
    std::optional<double> max_cost;
    std::optional<std::uint64_t> max_input_tokens;
    std::optional<std::uint64_t> max_output_tokens;
    std::optional<std::uint32_t> max_images;
    std::optional<std::uint32_t> max_captures;
    std::optional<std::string> max_size;
    std::optional<std::uint32_t> max_recordings;
    std::optional<std::string> max_recording;
    std::optional<std::string> approval_timeout;
    std::optional<std::string> max_data_size;
  };
  struct KeyCommand {
    struct Set {
      std::string provider;
      // Says that the key is read from standard input; the key itself has no place in the record.
      bool key_stdin = false;
    };
    struct Remove {
      std::string provider;
    };
    std::variant<Set, Remove> value;
  };
  struct Providers {
    bool check_keychain = false;
  };
  struct Use {
    std::string provider;
    ProviderArgs settings;
  };
  struct Key {
    KeyCommand command;
  };
  struct Test {
    std::optional<std::string> provider;
    bool vision = false;
  };
  struct Ask {
    PromptArgs request;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    bool apply = false;
    // Three states matter: no list given, a list that names nothing, and a list with names. A
    // plain vector would merge the first two.
    std::optional<std::vector<std::string>> allow_tools;  // absent differs from empty
    std::optional<Path> plan_out;
    bool allow_data = false;
  };
  struct Run {
    PromptArgs request;
    std::vector<std::string> camera;
    std::optional<std::string> dataset;
    bool allow_data = false;
    std::vector<std::string> destination;
    bool see_images = false;
    // A plain string has no state for "not given", unlike approvals below; if nothing fills it, it
    // is simply empty. The same holds for on_human_change.
    std::string mode;
    std::optional<std::string> approvals;
    LimitArgs limits;
    std::string on_human_change;
    std::optional<Path> events;
  };
  struct Runs {};
  struct Log {
    std::string run_id;
  };
  std::variant<Providers, Use, Key, Test, Ask, Run, Runs, Log> value;
};

// ---- the top-level commands -----------------------------------------------------

namespace cmd {

struct Assistant { AssistantCommand command; };
struct Tools { ToolsCommand command; };
struct Workflow { WorkflowCommand command; };
struct Gui {
  std::string name;
  std::optional<Path> screenshot;
  std::uint32_t screenshot_cameras = 1;
  DatasetArg dataset;
};
struct Discover {};
struct Simulate { SimulationCommand command; };
struct NetworkScan {};
struct Scanners {};
struct Info {};
struct Features { std::optional<std::string> filter; };
struct Get { std::vector<std::string> features; };
struct Set { std::vector<std::string> assignments; };
struct Undo {};
struct Redo {};
struct History {};
struct Execute { std::string feature; };
struct Setup { SetupCommand command; };
// Has the same content as Select but must stay a type of its own, because the variant of commands
// is searched by type.
struct Connect { std::optional<std::string> target; };
struct Select { std::optional<std::string> target; };
struct Activity {
  std::optional<std::uint64_t> after;
  std::optional<std::string> wait;
};
struct Disconnect {};
struct Start {};
struct Stop {};
// Carries the balance alone rather than AutoArgs: choosing this command already says what the
// auto_ flag says elsewhere.
struct Auto { std::optional<double> balance; };
struct Manual { bool revert = false; };
struct Forward {
  std::string output;
  std::string codec;
  std::string encoder;
  // The rate has its default here, while codec, encoder, bitrate and max_file_size start empty and
  // depend on whoever fills the record.
  double fps = 30.0;
  std::string bitrate;
  std::optional<std::string> duration;
  std::string max_file_size;
  bool allow_visible_secret = false;
  std::optional<std::string> destination;
  naming::OnExists on_exists;
  std::vector<KeyValue> context;
  StorageArgs storage;
  AutoArgs auto_args;
  DatasetArg dataset;
};
struct StopForward {};
struct Onvif { OnvifCommand command; };
struct Native {};
struct Ffmpeg {};
struct Capture {
  std::string output;
  std::uint32_t count = 1;
  // Absent when no format was named, so that a default is not mistaken for the user's choice.
  std::optional<ImageFormat> format;
  std::vector<std::string> settings;
  // This, delay and interval are independent texts still to be converted. With none of them given
  // and count at 1, the record describes a single picture without a set time.
  std::optional<std::string> at;
  std::optional<std::string> delay;
  std::optional<std::string> interval;
  std::optional<std::string> destination;
  naming::OnExists on_exists;
  std::vector<KeyValue> context;
  StorageArgs storage;
  AutoArgs auto_args;
  DatasetArg dataset;
};
struct Jobs {};
struct Cancel { std::uint64_t id = 0; };
struct Destination { DestinationCommand command; };
struct Hub { HubCommand command; };
struct Login { LoginCommand command; };
struct Volumes {};
// The group can be given without a subcommand, which leaves this empty; Storage works the same
// way. Test it before looking at the variant inside.
struct Resources { std::optional<ResourcesCommand> command; };
struct Storage { std::optional<StorageCommand> command; };
struct Compatibility { std::optional<std::string> model; };
struct Status {};
struct Serve {
  std::string name;
  bool stream = false;
  // Absent unless an address was given, so listening is something the user asks for.
  std::optional<SocketAddress> listen;
  std::optional<Path> web_dir;
  // Both permissions start false and have to be granted one by one.
  bool allow_hubs = false;
  bool allow_saved_sign_ins = false;
  AutoArgs auto_args;
  DatasetArg dataset;
};
struct Sessions {};
struct Rpc {};
struct Xml { std::optional<Path> output; };
struct Memory { MemoryCommand command; };
struct Dataset { DatasetCommand command; };
struct Doctor {};
struct Version { bool check = false; };
struct Schema {};
struct Completions { Shell shell = Shell::bash; };

}  // namespace cmd

// In the declared order of the top-level commands.
using CommandRecord =
    std::variant<cmd::Assistant, cmd::Tools, cmd::Workflow, cmd::Gui, cmd::Discover, cmd::Simulate, cmd::NetworkScan, cmd::Scanners,
                 cmd::Info, cmd::Features, cmd::Get, cmd::Set, cmd::Undo, cmd::Redo, cmd::History, cmd::Execute, cmd::Setup,
                 cmd::Connect, cmd::Select, cmd::Activity, cmd::Disconnect, cmd::Start, cmd::Stop, cmd::Auto, cmd::Manual,
                 cmd::Forward, cmd::StopForward, cmd::Onvif, cmd::Native, cmd::Ffmpeg, cmd::Capture, cmd::Jobs, cmd::Cancel,
                 cmd::Destination, cmd::Hub, cmd::Login, cmd::Volumes, cmd::Resources, cmd::Storage, cmd::Compatibility,
                 cmd::Status, cmd::Serve, cmd::Sessions, cmd::Rpc, cmd::Xml, cmd::Memory, cmd::Dataset, cmd::Doctor,
                 cmd::Version, cmd::Schema, cmd::Completions>;

// The chosen command: its typed record and the names it was reached by
// (canonical names, aliases resolved: "storage task-data list").
struct Command {
  // A Command made without a value holds cmd::Assistant, the first alternative, so the record
  // means something only once it has been filled.
  CommandRecord record;
  std::vector<std::string> path;

  // Needs a path with at least one entry, since front() of an empty vector is undefined. For
  // storage, task-data, list it gives "storage".
  const std::string& name() const { return path.front(); }
  std::string display() const;
  template <class T>
  const T* get() const {
    // Null when another command was chosen. The pointer leads into this Command, so it must not
    // outlive it or be used after record is given another alternative. T has to be one of the
    // variant's own types: asking for ToolsCommand in place of cmd::Tools does not compile.
    return std::get_if<T>(&record);
  }
};

}  // namespace rudivedava::cli
