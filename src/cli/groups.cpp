// The grammar of capture and cancel, and of the commands that group
// subcommands of their own: workflow, onvif, memory, dataset, destination
// and storage. Beside each group's grammar sit its rows, in the same
// order: the reader of each subcommand's record.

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

// The first word of each option is the id that read_capture and fill_output_tail ask for, so
// renaming one means changing both sides. A required or defaulted argument is read there with
// text() or u32(), which throw when it has no value.
void declare_capture(CommandDef& c) {
  c.args.push_back(option("output",
                          "File, folder (an existing one, or a name ending in /), or template with {camera} {date} {time} {datetime} "
                          "{seq} {frame} {tag:KEY}; a name without an extension gets the format's; '-' writes one image to stdout")
                       .short_flag('o')
                       .required());
  // The default is given as text, like a typed value, and read_capture turns it into a number. The
  // upper bound also keeps the value within the 32 bits that u32() keeps.
  c.args.push_back(option("count",
                          "Number of frames (1-100000). With more than 1, give a folder (frames/ holds frame-NNNNNN files) or a "
                          "template with {seq} or {frame}; one image name such as shot.jpg is refused")
                       .short_flag('n')
                       .default_value(number_text(std::uint64_t{1}))
                       .check(build::unsigned_in(1, 100000)));
  // Has no default, so read_capture can tell that no format was asked for and leave the choice to
  // the file name. "jpg" is accepted as another spelling of "jpeg".
  c.args.push_back(option("format",
                          "Image format; inferred from the file or template extension, otherwise PNG. An image extension in the name "
                          "must match it")
                       .short_flag('f')
                       .values({{"png", "", {}, false},
                                {"jpeg", "", {"jpg"}, false},
                                {"raw", "", {}, false},
                                {"pgm", "", {}, false},
                                {"ppm", "", {}, false}}));
  // Typed as --set but stored under the id "settings", which is the name the reader uses.
  c.args.push_back(option("settings", "Set FEATURE=VALUE before acquisition; may be repeated").long_flag("set").many());
  // Both options set the start of the capture, so only one may be given. The conflict is declared
  // here alone; the delay option below does not repeat it.
  c.args.push_back(
      option("at", "Begin at a timestamp with timezone, e.g. 2026-10-05T09:00:00-04:00").check(validate_time_text).conflicts({"delay"}));
  c.args.push_back(option("delay", "Begin after a delay, e.g. 30s or 5m").check(validate_duration_text));
  c.args.push_back(option("interval", "Time between frames, e.g. 10s; count bounds the time lapse").check(validate_duration_text));
  // The first text is the help for a name already taken and the second the help for tags;
  // fill_output_tail reads these back as on_exists and context.
  add_output_tail(c.args, "When the output file exists: fail (default) or number (-0001, -0002, ...). {seq} always picks a free number",
                  "Tag the capture, e.g. --context line=L1 --context part=A-100 (repeatable)");
  c.after_help =
      "Examples:\n"
      "  rudivedava -c sim:0 capture -o shot.png\n"
      "  rudivedava -c sim:0 capture -n 50 --interval 2s -o 'line1/{camera}-{seq}.jpg'\n"
      "  rudivedava -c sim:0 capture -n 10 -o frames/            A folder of frame-NNNNNN.png files\n"
      "  rudivedava --direct -c sim:0 capture -o - > frame.png   One image to a pipe or file\n"
      "\n"
      "Storage: every save leaves 512 MiB free on its disk, a fixed reserve that is not a setting.\n"
      "--max-space and --max-files count Rudivedava's files in every folder, and --delete-oldest\n"
      "removes the oldest of them wherever they are, naming each file it removes.";
}

// Zero is refused, and any other number that fits in 64 bits is accepted.
void declare_cancel(CommandDef& c) { c.args.push_back(positional("id", "ID").required().check(build::unsigned_in(1, UINT64_MAX))); }

// The rows in kWorkflowRows carry no names, so they match these commands by position: validate is
// first and apply second. A command added or moved here needs the same change there.
void declare_workflow(CommandDef& c) {
  // Makes the parser insist on a subcommand; the throw in sub_of covers the case where none
  // arrives anyway.
  c.subcommand_required = true;
  c.commands.push_back(command("validate", "Validate every step and show the resolved plan without contacting cameras",
                               {positional("file", "FILE").required().byte_path()}));
  // The dry run is a plain flag: it lands in the Apply record as true or false, and whoever runs
  // the record has to act on it.
  c.commands.push_back(command("apply", "Apply ordered steps to a persistent session; stop on the first failure",
                               {positional("file", "FILE", "JSON workflow file; '-' reads stdin on every platform").required().byte_path(),
                                flag("dry_run", "Validate and print the plan without making changes")}));
  c.after_help =
      "Examples:\n"
      "  rudivedava workflow validate line1.json                Check every step without cameras\n"
      "  rudivedava --session bench workflow apply line1.json   Run the steps in a session\n"
      "  rudivedava --session bench workflow apply --dry-run line1.json";
}

namespace {
using WorkflowValue = decltype(WorkflowCommand::value);
// Each lambda names the variant as its return type, because the rows share one function type;
// without it each would return its own alternative and not fit the table.
constexpr auto kWorkflowRows = rows_of<WorkflowValue, ReadRow<WorkflowValue>>({
    {[](const Take& t) -> WorkflowValue { return WorkflowCommand::Validate{t.path("file")}; }},
    {[](const Take& t) -> WorkflowValue {
      return WorkflowCommand::Apply{t.path("file"), t.flag("dry_run")};
    }},
});
}  // namespace

// Takes the matches of the whole group and steps down to the chosen subcommand, so the rows ask
// for ids of that subcommand and not of the group.
WorkflowCommand read_workflow(const Take& t) { return {kWorkflowRows.read(sub_of(t.matches()))}; }

// Discover comes first and resolve second, as in kOnvifRows.
void declare_onvif(CommandDef& c) {
  c.subcommand_required = true;
  c.commands.push_back(command("discover", ""));
  // Only the endpoint is required. The user name, password and profile may each be left out.
  c.commands.push_back(
      command("resolve", "",
              {positional("endpoint", "ENDPOINT").required(), option("username"),
               // The variable keeps the password out of the process list;
               // its value is never shown in the help.
               option("password").env("RUDIVEDAVA_CAMERA_PASSWORD").hide_env_value(), option("profile")}));
}

namespace {
using OnvifValue = decltype(OnvifCommand::value);
constexpr auto kOnvifRows = rows_of<OnvifValue, ReadRow<OnvifValue>>({
    {[](const Take&) -> OnvifValue { return OnvifCommand::Discover{}; }},
    {[](const Take& t) -> OnvifValue {
      // The last three values stay optional in the record, so one left out differs from one given
      // as an empty text.
      return OnvifCommand::Resolve{t.text("endpoint"), t.opt_text("username"), t.opt_text("password"),
                                   t.opt_text("profile")};
    }},
});
}  // namespace

OnvifCommand read_onvif(const Take& t) { return {kOnvifRows.read(sub_of(t.matches()))}; }

void declare_memory(CommandDef& c) {
  c.subcommand_required = true;
  // A check returns the message to show, or none when the value is fine, so a successful parse
  // gives nullopt. Using parse_address here, as address_of does, keeps the two in step: what
  // passes the check can also be converted.
  const ValueCheck address = [](std::string_view t) -> std::optional<std::string> {
    auto parsed = parse_address(t);
    if (parsed) return std::nullopt;
    return parsed.error();
  };
  // Length may be left out and is then 4; the accepted range is 1 to 65536, which fits the 32-bit
  // read in kMemoryRows.
  c.commands.push_back(command("read", "",
                               {positional("address", "ADDRESS").required().check(address),
                                positional("length", "LENGTH").default_value(number_text(std::uint64_t{4})).check(build::signed_in(1, 65536))}));
  // Works on the command just pushed, so it has to follow that push directly; another push in
  // between would tie ReadMemory to the wrong command.
  sends<session::ReadMemory>().apply(c.commands.back());
  // The address is checked here, but the data is not: it stays text in the record, and its hex
  // digits are not decoded at this stage.
  c.commands.push_back(command("write", "",
                               {positional("address", "ADDRESS").required().check(address),
                                positional("data", "DATA", "Hex bytes, such as 00000001").required()}));
  sends<session::WriteMemory>().apply(c.commands.back());
}

namespace {
using MemoryValue = decltype(MemoryCommand::value);
// Parses the address a second time, since the parser keeps only text. The 0 stands for a failed
// parse, which the check on both address arguments turns away earlier, so a new command that calls
// this needs the same check.
std::uint64_t address_of(const Take& t) {
  auto parsed = parse_address(t.text("address"));
  return parsed ? *parsed : 0;
}
// Read and Write both start with the address, so each row has to stay at the position of its own
// command.
constexpr auto kMemoryRows = rows_of<MemoryValue, ReadRow<MemoryValue>>({
    {[](const Take& t) -> MemoryValue {
      return MemoryCommand::Read{address_of(t), t.u32("length")};
    }},
    {[](const Take& t) -> MemoryValue {
      return MemoryCommand::Write{address_of(t), t.text("data")};
    }},
});
}  // namespace

MemoryCommand read_memory(const Take& t) { return {kMemoryRows.read(sub_of(t.matches()))}; }

// The order is open, close, status, note, query, export, and kDatasetRows follows it. Each call on
// c.commands.back() belongs to the command pushed just before it.
void declare_dataset(CommandDef& c) {
  c.subcommand_required = true;
  // With neither flag the dataset is opened or created. The two flags exclude each other, so at
  // most one of them is true in the Open record.
  c.commands.push_back(command("open", "Open or create the session's dataset; existing files are never overwritten",
                               {positional("path", "PATH").required().byte_path(),
                                flag("new", "Create a new file; fail if it exists").conflicts({"existing"}),
                                flag("existing", "Open an existing dataset; fail if it is missing"),
                                option("max_bytes", "Largest size the dataset file may grow to, e.g. 8GiB").check(validate_size_text)}));
  sends_in_session<session::DatasetOpen, session::DatasetOpenIf>().apply(c.commands.back());
  c.commands.push_back(command("close", "Checkpoint and close the session's dataset"));
  sends_in_session<session::DatasetClose, session::DatasetCloseIf>().apply(c.commands.back());
  // Without --file the reader stores none, which stands for the session's own dataset.
  c.commands.push_back(command("status", "Show the session's dataset, or summarize --file", {option("file").byte_path()}));
  sends<session::DatasetStatus>().apply(c.commands.back());
  // Each tag is checked as it is typed, because pairs() splits at '=' and has no way to report a
  // value without one.
  c.commands.push_back(command("note", "Add a timestamped note (shift handover, defect, setup change)",
                               {positional("text", "TEXT").required(), option("context", "Tag the note, e.g. --context line=L1 (repeatable)")
                                                                               .value_name("KEY=VALUE")
                                                                               .many()
                                                                               .check(validate_context_pair)}));
  sends_in_session<session::DatasetNote, session::DatasetNoteIf>().apply(c.commands.back());
  // The limit always has a value, 1000 unless given, and cannot pass 10000, so the 32-bit read in
  // the row loses nothing.
  c.commands.push_back(command("query", "Run one read-only SELECT; --file reads a dataset no session holds",
                               {option("file").byte_path(), positional("sql", "SQL").required(),
                                option("limit").default_value(number_text(std::uint64_t{1000})).check(build::unsigned_in(1, 10000))}));
  sends<session::DatasetQuery, session::DatasetQueryIf, session::DatasetModelQueryIf>().apply(c.commands.back());
  // Built as a local so that the storage options and the requests can be added before it joins the
  // list. Formats and tables are delimited, so "csv,json" arrives as two values.
  CommandDef exp = command(
      "export",
      "Write data files, manifest.json and README.md into a new folder; --media images also copies the images, so the folder can be moved",
      {option("file", "Read a dataset file that no session holds").byte_path(),
       option("output", "New folder to create; must not exist").short_flag('o').required().byte_path(),
       option("format", "Data file formats, comma separated (default: parquet,csv; csv without Parquet support)")
           .delimited()
           .values(build::words({"csv", "parquet", "json", "jsonl"})),
       option("tables", "Tables to export, comma separated: captures, recordings, events").delimited(),
       option("media", "Copy saved files into the export: images (captures into images/) or all (also recordings into videos/)")
           .default_value("none")
           .values({{"none", "Data files only; images and videos stay where they were saved", {}, false},
                    {"images", "Copy captured images into images/", {}, false},
                    {"all", "Copy captured images into images/ and recordings into videos/", {}, false}}),
       option("group_by",
              "With --media, put files in folders named after this capture tag, such as part or label (images/A-100/...); untagged "
              "files go in _unlabeled")
           .value_name("TAG_KEY"),
       option("since", "Only rows at or after this time (RFC 3339 with timezone)").check(validate_time_text),
       option("until", "Only rows at or before this time (RFC 3339 with timezone)").check(validate_time_text)});
  // Adds the options that read_export collects with t.storage(). This has to come before the move
  // below, after which exp must not be used.
  add_storage_args(exp.args);
  sends<session::DatasetExport, session::DatasetExportIf>().apply(exp);
  c.commands.push_back(std::move(exp));
}

namespace {
using D = DatasetCommand;
using DatasetValue = decltype(D::value);
// Written as a function because it fills the record in steps; it returns the variant, so it fits
// the table like the lambdas.
DatasetValue read_export(const Take& t) {
  D::Export e;
  e.file = t.opt_path("file");
  e.output = t.path("output");
  // An empty list leaves e.format empty, so the default named in the help is not chosen here. The
  // words have to match those in the grammar's value list.
  for (const auto& f : t.list("format")) {
    e.format.push_back(word_of<dataset::ExportFormat>(f, {{"csv", dataset::ExportFormat::csv},
                                                          {"parquet", dataset::ExportFormat::parquet},
                                                          {"json", dataset::ExportFormat::json},
                                                          {"jsonl", dataset::ExportFormat::jsonl}}));
  }
  // The names are passed on as typed: the grammar splits them at commas but lists no allowed
  // values.
  e.tables = t.list("tables");
  // The grammar's default "none" guarantees a value, so text() does not throw when --media is left
  // out.
  e.media = word_of<dataset::MediaExport>(t.text("media"), {{"none", dataset::MediaExport::none},
                                                            {"images", dataset::MediaExport::images},
                                                            {"all", dataset::MediaExport::all}});
  e.group_by = t.opt_text("group_by");
  // Both times stay text in the record; the grammar checks each one by itself.
  e.since = t.opt_text("since");
  e.until = t.opt_text("until");
  e.storage = t.storage();
  return e;
}
constexpr auto kDatasetRows = rows_of<DatasetValue, ReadRow<DatasetValue>>({
    {[](const Take& t) -> DatasetValue {
      // Both flags are copied as they are; false for both means open or create.
      return D::Open{t.path("path"), t.flag("new"), t.flag("existing"), t.opt_text("max_bytes")};
    }},
    {[](const Take&) -> DatasetValue { return D::Close{}; }},
    {[](const Take& t) -> DatasetValue { return D::Status{t.opt_path("file")}; }},
    {[](const Take& t) -> DatasetValue {
      // "--context line=L1 --context part=A-100" becomes two pairs, line with L1 and part with
      // A-100.
      return D::Note{t.text("text"), t.pairs("context")};
    }},
    {[](const Take& t) -> DatasetValue {
      return D::Query{t.opt_path("file"), t.text("sql"), t.u32("limit")};
    }},
    {read_export},
});
}  // namespace

DatasetCommand read_dataset(const Take& t) { return {kDatasetRows.read(sub_of(t.matches()))}; }

// The order is list, add-folder, remove, test, and kDestinationRows has to keep it.
void declare_destination(CommandDef& c) {
  c.subcommand_required = true;
  c.commands.push_back(command("list", "List saved folders"));
  // Both arguments are required; the path is kept as a Path in the record and is not looked up on
  // disk at this stage.
  c.commands.push_back(command("add-folder", "Save a folder on this computer, a removable disk or a mounted drive",
                               {positional("name", "NAME").required(), positional("path", "PATH").required().byte_path()}));
  c.commands.push_back(command("remove", "Remove a saved folder from the list without deleting its files", {positional("name", "NAME").required()}));
  c.commands.push_back(command("test", "Check that a saved folder is present and writable", {positional("name", "NAME").required()}));
}

namespace {
using DestinationValue = decltype(DestinationCommand::value);
// Remove and Test read the same single name and differ only in the record they make. Swapping
// their rows would still compile, and "destination test" would then ask for a removal.
constexpr auto kDestinationRows = rows_of<DestinationValue, ReadRow<DestinationValue>>({
    {[](const Take&) -> DestinationValue { return DestinationCommand::List{}; }},
    {[](const Take& t) -> DestinationValue {
      return DestinationCommand::AddFolder{t.text("name"), t.path("path")};
    }},
    {[](const Take& t) -> DestinationValue { return DestinationCommand::Remove{t.text("name")}; }},
    {[](const Take& t) -> DestinationValue { return DestinationCommand::Test{t.text("name")}; }},
});
}  // namespace

DestinationCommand read_destination(const Take& t) { return {kDestinationRows.read(sub_of(t.matches()))}; }

void declare_storage(CommandDef& c) {
  // Alone, storage shows its status: the subcommand is optional here.
  c.commands.push_back(command("status", "Show global policy, owned files and reservations"));
  // A group within a group: its three commands have their own table, kTaskDataRows, in this order.
  // The confirmation is an ordinary flag, so the grammar accepts a remove without it and the
  // record then carries false.
  c.commands.push_back(group(
      "task-data", "Review or remove retained task workspaces, including after a restart",
      {command("list", "List durable workspaces and whether their owner has released them"),
       command("copy", "Save the database and WAL together into a new ordinary folder",
               {positional("id", "ID").required(), positional("output", "OUTPUT", "New folder; existing folders are refused").required().byte_path()}),
       command("remove", "Permanently remove one orphan workspace and release its reservation",
               {positional("id", "ID", "Reservation ID from storage task-data list; never a path").required(),
                flag("confirmed_by_user", "Pass only after the user approved deleting this workspace")})}));
  // Kept as a local until add_storage_args has added its options, then moved into the list as the
  // third command, matching the last row of kStorageRows.
  CommandDef configure = command("configure", "Persist the global storage ceiling for all cameras and future sessions");
  add_storage_args(configure.args);
  c.commands.push_back(std::move(configure));
}

namespace {
using TaskDataValue = decltype(TaskDataCommand::value);
// Stands before kStorageRows because a row there calls it.
constexpr auto kTaskDataRows = rows_of<TaskDataValue, ReadRow<TaskDataValue>>({
    {[](const Take&) -> TaskDataValue { return TaskDataCommand::List{}; }},
    {[](const Take& t) -> TaskDataValue {
      return TaskDataCommand::Copy{t.text("id"), t.path("output")};
    }},
    {[](const Take& t) -> TaskDataValue {
      // The flag goes into the record even when it is false, so the code that carries out the
      // removal has to test it.
      return TaskDataCommand::Remove{t.text("id"), t.flag("confirmed_by_user")};
    }},
});
using StorageValue = decltype(StorageCommand::value);
// The task-data row goes down one more level. For "storage task-data list", read_storage hands it
// the task-data matches, sub_of takes "list" from them, and the inner table makes the List record,
// which is then wrapped in TaskData. With no inner subcommand sub_of throws.
constexpr auto kStorageRows = rows_of<StorageValue, ReadRow<StorageValue>>({
    {[](const Take&) -> StorageValue { return StorageCommand::Status{}; }},
    {[](const Take& t) -> StorageValue { return StorageCommand::TaskData{{kTaskDataRows.read(sub_of(t.matches()))}}; }},
    {[](const Take& t) -> StorageValue { return StorageCommand::Configure{t.storage()}; }},
});
}  // namespace

// None means the bare command and is not an error, unlike in the other groups, whose readers go
// through sub_of and throw. An explicit "storage status" gives a Status record instead, so a
// caller has to handle both.
std::optional<StorageCommand> read_storage(const Take& t) {
  // Alone, storage shows its status.
  if (!t.matches().sub) return std::nullopt;
  // Dereferences sub directly, which the test above has made possible.
  return StorageCommand{kStorageRows.read(*t.matches().sub)};
}

}  // namespace rudivedava::cli
