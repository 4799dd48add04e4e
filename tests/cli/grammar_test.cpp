// The grammar of every command: what each accepts and refuses, and the
// typed record a parse yields.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "cli/invocation.hpp"
#include "fixtures/scoped_env.hpp"

namespace rudivedava::cli {
namespace {

using Env = std::map<std::string, std::string>;
using K = ParseErrorKind;
// A group given alone shows its help as the usage error.
constexpr K kAlone = K::display_help_on_missing_argument_or_subcommand;

// Parses against a definition built once and shared by all calls. Option variables are looked up
// in the given map, not in the process environment, so a variable set on the developer's machine
// cannot change a result. A name absent from the map reads as unset.
ParseOutcome parse_with(const std::vector<std::string>& args, const Env& env = {}) {
  static const CommandDef def = Cli::definition();
  return parse(def, args, [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

// Joins the words for a failure message. The trailing space lets the caller append its own text
// directly.
std::string label(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += a + " ";
  return out;
}

// Goes one step past parse_with and builds the typed command. On a parse error or a missing
// command it records a non-fatal failure and returns a placeholder Status, because a function that
// returns a value cannot use the ASSERT macros. The caller then carries on with that placeholder.
Command command_of(const std::vector<std::string>& args, const Env& env = {}) {
  auto out = parse_with(args, env);
  if (auto* e = std::get_if<ParseError>(&out)) {
    ADD_FAILURE() << label(args) << e->render();
    return Command{cmd::Status{}, {"status"}};
  }
  Cli cli = Cli::from_parsed(std::get<Matches>(out));
  if (!cli.command) {
    ADD_FAILURE() << label(args) << "has no command";
    return Command{cmd::Status{}, {"status"}};
  }
  return *cli.command;
}

// Returns the record as type T. It throws when the command holds another type, which GoogleTest
// reports as a failure of the running test. That also happens after command_of has returned its
// Status placeholder for any other T. The result is a copy, since r points into the local c.
template <class T>
T record(const std::vector<std::string>& args, const Env& env = {}) {
  Command c = command_of(args, env);
  const T* r = c.get<T>();
  if (r == nullptr) {
    throw std::runtime_error(label(args) + "gave " + c.display());
  }
  return *r;
}

// Takes the chosen subcommand out of a group's record, again by copy, so it can be called on a
// temporary. It needs a plain command member holding a variant in value. Groups whose command is
// optional, such as Storage and Resources, are read with command->value instead.
template <class T, class R>
T sub(const R& r) {
  const T* v = std::get_if<T>(&r.command.value);
  if (v == nullptr) {
    throw std::runtime_error("another subcommand");
  }
  return *v;
}

// One command line and its expected outcome: an error kind, or nullopt when the line must parse.
struct Case {
  std::vector<std::string> args;
  std::optional<K> error;
};

// Checks parsing only; no typed record is built here. A line that is wrongly accepted ends this
// helper through ASSERT_TRUE, so the later cases in the list are skipped, but the calling test
// goes on to its next statement.
void check_cases(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    auto out = parse_with(c.args);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<ParseError>(out)) << label(c.args) << "was accepted";
      EXPECT_EQ(std::get<ParseError>(out).kind, *c.error) << label(c.args) << std::get<ParseError>(out).render();
    } else {
      // The streamed text is evaluated only when the expectation fails, that is, when out does
      // hold a ParseError. On success std::get is not reached and so cannot throw.
      EXPECT_TRUE(std::holds_alternative<Matches>(out)) << label(c.args) << std::get<ParseError>(out).render();
    }
  }
}

// Values that start with a hyphen, such as "-1" after --after, must be refused as bad values and
// not as unknown options. 18446744073709551616 is 2^64, one more than a 64-bit count can hold. A
// wait of 0 is refused although --after 0 is fine, and --wait without --after is a missing
// argument.
TEST(CameraCommands, AcceptAndRefuse) {
  check_cases({
      {{"discover", "extra"}, K::unexpected_value},
      {{"info", "--filter", "x"}, K::unknown_argument},
      {{"get"}, K::missing_required_argument},
      {{"set"}, K::missing_required_argument},
      {{"execute"}, K::missing_required_argument},
      {{"execute", "A", "B"}, K::unexpected_value},
      {{"connect", "a", "b"}, K::unexpected_value},
      {{"features", "Exposure"}, K::unexpected_value},
      {{"features", "--filter"}, K::missing_value},
      {{"activity", "--after", "0"}, std::nullopt},
      {{"activity", "--after", "-1"}, K::value_validation},
      {{"activity", "--after", "1.5"}, K::value_validation},
      {{"activity", "--after", "18446744073709551616"}, K::value_validation},
      {{"activity", "--wait", "20s"}, K::missing_required_argument},
      {{"activity", "--after", "3", "--wait", "0"}, K::value_validation},
      {{"activity", "--after", "3", "--wait", "30s"}, std::nullopt},
      {{"activity", "--after", "3", "--wait", "1.5"}, std::nullopt},
      {{"activity", "--after", "3", "--wait", "5x"}, K::value_validation},
      {{"xml", "-o", ""}, K::value_validation},
      {{"xml", "out.xml"}, K::unexpected_value},
  });
  // The kind alone does not show which rule refused the line, so the messages are checked too: the
  // first must give the unit reason, the second must name the option that --wait depends on.
  ParseError e = std::get<ParseError>(parse_with({"activity", "--after", "3", "--wait", "5x"}));
  EXPECT_NE(e.message.find("duration unit must be ms, s, m, h or d"), std::string::npos) << e.message;
  EXPECT_NE(std::get<ParseError>(parse_with({"activity", "--wait", "2s"})).message.find("--after <AFTER>"), std::string::npos);
}

// Each line is complete except for its duration, so the bad unit is the only thing left to refuse.
// A new option that takes a duration needs a line here. --request-timeout stands before the
// command because it belongs to the root.
TEST(Durations, EveryDurationOptionIsRefusedWhileParsingWithTheDurationReason) {
  const std::vector<std::vector<std::string>> lines = {
      {"--request-timeout", "5x", "status"},
      {"activity", "--after", "3", "--wait", "5x"},
      {"capture", "-o", "x", "--delay", "5x"},
      {"capture", "-o", "x", "--interval", "5x"},
      {"forward", "-o", "c.mp4", "--duration", "5x"},
      {"simulate", "run", "--duration", "5x"},
      {"storage", "configure", "--on-full", "delete-oldest", "--max-age", "5x"},
  };
  for (const auto& line : lines) {
    auto out = parse_with(line);
    ASSERT_TRUE(std::holds_alternative<ParseError>(out)) << label(line) << "was accepted";
    const ParseError& e = std::get<ParseError>(out);
    EXPECT_EQ(e.kind, K::value_validation) << label(line);
    EXPECT_EQ(e.invalid, "5x") << label(line);
    // Only the end of the message is compared, from the quote that closes the value. The part
    // before it may differ from option to option.
    EXPECT_TRUE(e.message.ends_with("': duration unit must be ms, s, m, h or d")) << label(line) << e.message;
  }
  // The text is kept as typed.
  EXPECT_EQ(
      sub<SimulationCommand::Run>(record<cmd::Simulate>({"simulate", "run", "--duration", "90s"})).options.duration,
      "90s");
}

// Repeated positional words keep their typed order. A leading plus is accepted in a number, so
// "+7" becomes 7, while a duration such as "20s" stays text in the record.
TEST(CameraCommands, Records) {
  EXPECT_EQ(record<cmd::Set>({"set", "Width=640", "Height=480"}).assignments, (std::vector<std::string>{"Width=640", "Height=480"}));
  EXPECT_EQ(record<cmd::Get>({"get", "ExposureTime", "Gain"}).features, (std::vector<std::string>{"ExposureTime", "Gain"}));
  EXPECT_EQ(record<cmd::Execute>({"execute", "TriggerSoftware"}).feature, "TriggerSoftware");
  EXPECT_FALSE(record<cmd::Connect>({"connect"}).target);
  EXPECT_EQ(record<cmd::Select>({"select", "sim:0"}).target, "sim:0");
  EXPECT_EQ(record<cmd::Features>({"features", "--filter", "Exp"}).filter, "Exp");
  const auto a = record<cmd::Activity>({"activity", "--after", "+7", "--wait", "20s"});
  EXPECT_EQ(a.after, 7u);
  EXPECT_EQ(a.wait, "20s");
  EXPECT_EQ(record<cmd::Xml>({"xml", "-o", "a.xml"}).output, record<cmd::Xml>({"xml", "--output", "a.xml"}).output);
}

// A bare "simulate" gives the help error, but with --json present something was typed, so the
// error is a missing subcommand. Port 65536 is one past the largest 16-bit value, and --bind
// refuses the host name "localhost" though its default is the address 127.0.0.1.
TEST(HostCommands, AcceptAndRefuse) {
  check_cases({
      {{"simulate"}, kAlone},
      {{"simulate", "--json"}, K::missing_subcommand},
      {{"simulate", "start"}, K::invalid_subcommand},
      {{"volumes", "x"}, K::unexpected_value},
      {{"compatibility", "a", "b"}, K::unexpected_value},
      {{"simulate", "run", "--preset", "usb"}, K::invalid_value},
      {{"simulate", "run", "--gige-port", "65536"}, K::value_validation},
      {{"simulate", "run", "--bind", "localhost"}, K::value_validation},
      {{"simulate", "run", "--fps", "fast"}, K::value_validation},
  });
  EXPECT_TRUE(std::holds_alternative<SimulationCommand::Presets>(record<cmd::Simulate>({"simulate", "presets"}).command.value));
  // With no options given, the record must already carry these defaults, so that code reading it
  // need not supply them.
  const auto run = sub<SimulationCommand::Run>(record<cmd::Simulate>({"simulate", "run"}));
  EXPECT_EQ(run.options.preset, Preset::onvif);
  EXPECT_EQ(run.options.bind, "127.0.0.1");
  EXPECT_EQ(run.options.gige_port, 3956);
  EXPECT_EQ(run.options.rtsp_port, 8554);
  EXPECT_EQ(run.options.onvif_port, 8080);
  EXPECT_EQ(run.options.name, "Rudivedava virtual camera");
  // The optional fields are joined with ||, so a single one that is set fails the check.
  EXPECT_FALSE(run.options.width || run.options.fps || run.options.source || run.options.duration);
  EXPECT_EQ(record<cmd::Compatibility>({"compatibility", "Sony A7 IV"}).model, "Sony A7 IV");
  EXPECT_FALSE(record<cmd::Compatibility>({"compatibility"}).model);
}

// In "forward", --balance needs --auto beside it: 0.5 is a valid balance, yet the line is refused
// for the missing argument. The "auto" command takes --balance by itself. A --context value must
// have the form key=value, and the key "Line" is refused here while "line" is accepted by the
// dataset command.
TEST(RecordingCommands, AcceptAndRefuse) {
  check_cases({
      {{"forward"}, K::missing_required_argument},
      {{"forward", "-o", "c.mp4", "--fps", "fast"}, K::value_validation},
      {{"forward", "-o", "c.mp4", "--duration", "5x"}, K::value_validation},
      {{"forward", "-o", "c.mp4", "--max-file-size", "big"}, K::value_validation},
      {{"forward", "-o", "c.mp4", "--balance", "0.5"}, K::missing_required_argument},
      {{"forward", "-o", "c.mp4", "--context", "Line=1"}, K::value_validation},
      {{"auto", "--balance", "1.5"}, K::value_validation},
      {{"auto", "--balance", "0.25"}, std::nullopt},
      {{"manual", "--revert", "yes"}, K::unexpected_value},
      {{"stop-forward", "x"}, K::unexpected_value},
  });
  // "record" is another word for "forward": both yield a cmd::Forward. Only the output is given,
  // so the other fields show the defaults.
  const auto f = record<cmd::Forward>({"record", "-o", "clip.mp4"});
  EXPECT_EQ(f.output, "clip.mp4");
  EXPECT_EQ(f.codec, "h264");
  EXPECT_EQ(f.encoder, "auto");
  EXPECT_EQ(f.fps, 30.0);
  EXPECT_EQ(f.bitrate, "4M");
  EXPECT_EQ(f.max_file_size, "512MiB");
  EXPECT_EQ(f.on_exists, naming::OnExists::fail);
  EXPECT_FALSE(f.duration || f.destination);
  EXPECT_TRUE(f.context.empty());
  const auto g = record<cmd::Forward>({"forward", "-o", "c.mkv", "--fps", "15", "--duration", "5m", "--max-file-size", "1GiB", "--auto",
                                       "--balance", "quality", "--on-exists", "number"});
  EXPECT_EQ(g.fps, 15.0);
  EXPECT_EQ(g.duration, "5m");
  EXPECT_EQ(g.max_file_size, "1GiB");
  // The word "quality" is turned into a number while parsing: it is the 0 end of the balance
  // range, so the record holds 0.0 and not the word.
  EXPECT_EQ(g.auto_args, (AutoArgs{true, 0.0}));
  EXPECT_EQ(g.on_exists, naming::OnExists::number);
  EXPECT_FALSE(record<cmd::Auto>({"auto"}).balance);
  EXPECT_EQ(record<cmd::Auto>({"auto", "--balance", "0.25"}).balance, 0.25);
  EXPECT_TRUE(record<cmd::Manual>({"manual", "--revert"}).revert);
}

// Capture's and the recording's output paths are read with a leading "~"
// as the home folder (a shell leaves it alone after "=" or in quotes);
// nothing else in them changes, and without a usable home nothing does.
TEST(OutputPaths, ALeadingTildeIsTheHomeFolder) {
  // Hides the namespace's Case inside this test. A home of nullopt removes HOME for the row, which
  // differs from setting it to an empty string; both leave the path as typed.
  struct Case {
    std::optional<std::string> home;
    std::string typed;
    std::string read;
  };
  // Only "~" alone or "~/" at the start is replaced, so "~user", "out/~", "-" and a tilde inside a
  // URL stay as they are. The {seq} placeholder also passes through untouched. An empty home and
  // "/" count as unusable.
  const Case cases[] = {
      {"/home/ana", "~/shots/{seq}.png", "/home/ana/shots/{seq}.png"},
      {"/home/ana", "~", "/home/ana"},
      {"/home/ana", "~user/out.png", "~user/out.png"},
      {"/home/ana", "out/~", "out/~"},
      {"/home/ana", "-", "-"},
      {"/home/ana", "rtsp://127.0.0.1:8554/~/cam", "rtsp://127.0.0.1:8554/~/cam"},
      {std::nullopt, "~/a.png", "~/a.png"},
      {"", "~/a.png", "~/a.png"},
      {"/", "~/a.png", "~/a.png"},
  };
  for (const Case& c : cases) {
    // HOME is set in the process environment, since the calls below give parse_with no map
    // entries. The guard lives for one pass of the loop, so one row's home does not reach the
    // next.
    rdv_fixtures::ScopedEnv home("HOME", c.home);
    const std::string label = c.home.value_or("(no HOME)") + " " + c.typed;
    // Each row goes through both commands and both spellings of the option. The second capture
    // line adds a destination, to show that naming one does not switch the replacement off.
    EXPECT_EQ(record<cmd::Capture>({"capture", "--output=" + c.typed}).output, c.read) << label;
    EXPECT_EQ(record<cmd::Capture>({"capture", "-o", c.typed, "--destination", "nas"}).output, c.read) << label;
    EXPECT_EQ(record<cmd::Forward>({"record", "--output=" + c.typed}).output, c.read) << label;
    EXPECT_EQ(record<cmd::Forward>({"forward", "-o", c.typed}).output, c.read) << label;
  }
}

// The camera count runs from 0 to 16, so both ends and their neighbours are tried. --web-dir and
// --allow-hubs depend on --listen. An IPv6 listen address needs brackets, because in "::1:8787"
// the port cannot be told from the address. An empty --name passes the grammar, while a repeated
// one is a conflict.
TEST(SessionCommands, AcceptAndRefuse) {
  check_cases({
      {{"gui", "--screenshot-cameras", "0"}, std::nullopt},
      {{"gui", "--screenshot-cameras", "16"}, std::nullopt},
      {{"gui", "--screenshot-cameras", "17"}, K::value_validation},
      {{"gui", "--screenshot-cameras", "-1"}, K::value_validation},
      {{"gui", "--screenshot-cameras", "two"}, K::value_validation},
      {{"serve", "--web-dir", "./dist"}, K::missing_required_argument},
      {{"serve", "--allow-hubs"}, K::missing_required_argument},
      {{"serve", "--listen", "127.0.0.1:8787", "--web-dir", "./dist"}, std::nullopt},
      {{"serve", "--listen", "localhost:8787"}, K::value_validation},
      {{"serve", "--listen", "127.0.0.1"}, K::value_validation},
      {{"serve", "--listen", "::1:8787"}, K::value_validation},
      {{"serve", "--stream=yes"}, K::too_many_values},
      {{"serve", "--name", "a", "--name", "b"}, K::argument_conflict},
      {{"serve", "--name", ""}, std::nullopt},
      {{"sessions", "--name", "x"}, K::unknown_argument},
      {{"rpc", "extra"}, K::unexpected_value},
  });
  const auto gui = record<cmd::Gui>({"gui"});
  EXPECT_EQ(gui.name, "gui");
  EXPECT_EQ(gui.screenshot_cameras, 1u);
  EXPECT_FALSE(gui.screenshot || gui.dataset.dataset);
  // The variable fills in for a missing --dataset, and the typed option wins when both are
  // present. The two lines together pin that order.
  EXPECT_EQ(record<cmd::Gui>({"gui"}, {{"RUDIVEDAVA_DATASET", "d.duckdb"}}).dataset.dataset, Path("d.duckdb"));
  EXPECT_EQ(record<cmd::Gui>({"gui", "--dataset", "o.duckdb"}, {{"RUDIVEDAVA_DATASET", "d.duckdb"}}).dataset.dataset, Path("o.duckdb"));
  const auto serve = record<cmd::Serve>({"serve"});
  EXPECT_EQ(serve.name, "bench");
  EXPECT_FALSE(serve.stream || serve.allow_hubs || serve.allow_saved_sign_ins || serve.listen || serve.web_dir);
  const auto six = record<cmd::Serve>({"serve", "--allow-hubs", "--allow-saved-sign-ins", "--listen", "[::1]:8787"});
  EXPECT_TRUE(six.allow_hubs && six.allow_saved_sign_ins);
  // The brackets only separate address from port: "[::1]:8787" is stored as "::1" and 8787.
  EXPECT_EQ(six.listen, (SocketAddress{"::1", 8787}));
}

// Shell names match exactly, case included. --check is a flag that takes no value, so
// "--check=true" is refused as too many values, not as a bad value.
TEST(MaintenanceCommands, AcceptAndRefuse) {
  check_cases({
      {{"completions"}, K::missing_required_argument},
      {{"completions", "ZSH"}, K::invalid_value},
      {{"completions", "PowerShell"}, K::invalid_value},
      {{"completions", "sh"}, K::invalid_value},
      {{"completions", "zsh", "bash"}, K::unexpected_value},
      {{"doctor", "--check"}, K::unknown_argument},
      {{"version", "--check=true"}, K::too_many_values},
      {{"schema", "extra"}, K::unexpected_value},
      {{"doctor", "--json"}, std::nullopt},
  });
  // The error must carry the accepted words as data, in this order, and not only within its
  // message text.
  EXPECT_EQ(std::get<ParseError>(parse_with({"completions", "sh"})).valid_values,
            (std::vector<std::string>{"bash", "elvish", "fish", "powershell", "zsh"}));
  EXPECT_EQ(record<cmd::Completions>({"completions", "zsh"}).shell, Shell::zsh);
  EXPECT_FALSE(record<cmd::Version>({"version"}).check);
  EXPECT_TRUE(record<cmd::Version>({"version", "--check"}).check);
}

// The query limit runs from 1 to 10000. One bad word in a comma list refuses the whole list, as
// "csv,xml" shows. A --since time without a zone offset is refused, and so is an age of 1500ms,
// which is not a whole number of seconds.
TEST(DatasetCommand, AcceptAndRefuse) {
  check_cases({
      {{"dataset"}, kAlone},
      {{"dataset", "open", "run.duckdb", "--new", "--existing"}, K::argument_conflict},
      {{"dataset", "open", "run.duckdb", "--max-bytes", "0"}, K::value_validation},
      {{"dataset", "query", "SELECT 1", "--limit", "10000"}, std::nullopt},
      {{"dataset", "query", "SELECT 1", "--limit", "0"}, K::value_validation},
      {{"dataset", "query", "SELECT 1", "--limit", "10001"}, K::value_validation},
      {{"dataset", "export", "-o", "out", "--format", "xml"}, K::invalid_value},
      {{"dataset", "export", "-o", "out", "--format", "csv,xml"}, K::invalid_value},
      {{"dataset", "export"}, K::missing_required_argument},
      {{"dataset", "export", "-o", "out", "--group-by", "part"}, std::nullopt},
      {{"dataset", "export", "-o", "out", "--since", "2026-10-05T09:00:00"}, K::value_validation},
      {{"dataset", "export", "-o", "out", "--max-age", "1500ms"}, K::value_validation},
      {{"dataset", "note", "x", "--context", "line"}, K::value_validation},
      {{"dataset", "close", "extra"}, K::unexpected_value},
  });
  const auto open = sub<DatasetCommand::Open>(record<cmd::Dataset>({"dataset", "open", "run.duckdb", "--max-bytes", "8GiB"}));
  EXPECT_EQ(open.path, Path("run.duckdb"));
  // Neither --new nor --existing was typed, so both stay false. Giving both is the conflict in the
  // table above.
  EXPECT_FALSE(open.new_ || open.existing);
  EXPECT_EQ(open.max_bytes, "8GiB");
  EXPECT_EQ(sub<DatasetCommand::Query>(record<cmd::Dataset>({"dataset", "query", "SELECT 1"})).limit, 1000u);
  // Comma lists and repeated options add to the same vector in typed order: "csv,json" followed by
  // "jsonl" gives three formats, not the last one alone.
  const auto exp = sub<DatasetCommand::Export>(record<cmd::Dataset>(
      {"dataset", "export", "-o", "out", "--format", "csv,json", "--format", "jsonl", "--tables", "captures,events", "--media", "images",
       "--group-by", "part", "--max-files", "10"}));
  using F = dataset::ExportFormat;
  EXPECT_EQ(exp.format, (std::vector<F>{F::csv, F::json, F::jsonl}));
  EXPECT_EQ(exp.tables, (std::vector<std::string>{"captures", "events"}));
  EXPECT_EQ(exp.media, dataset::MediaExport::images);
  EXPECT_EQ(exp.group_by, "part");
  EXPECT_EQ(exp.storage.max_files, 10u);
  // Without --format the list stays empty instead of holding a default format, so code that uses
  // the record has to handle an empty list.
  const auto plain = sub<DatasetCommand::Export>(record<cmd::Dataset>({"dataset", "export", "-o", "out"}));
  EXPECT_TRUE(plain.format.empty());
  EXPECT_EQ(plain.media, dataset::MediaExport::none);
  const auto note = sub<DatasetCommand::Note>(record<cmd::Dataset>({"dataset", "note", "shift B", "--context", "line=L1", "--context", "shift=B"}));
  EXPECT_EQ(note.context, (std::vector<KeyValue>{{"line", "L1"}, {"shift", "B"}}));
}

// A confirmation flag given twice is refused, not merged. --delete-oldest and --on-full set the
// same policy and cannot be combined. --max-files stops at 100000, so 100001 is the first value
// over the limit.
TEST(DestinationAndStorage, AcceptAndRefuse) {
  check_cases({
      {{"destination"}, kAlone},
      {{"destination", "add-folder", "usb"}, K::missing_required_argument},
      {{"destination", "list", "x"}, K::unexpected_value},
      {{"storage", "task-data"}, kAlone},
      {{"storage", "task-data", "copy", "ID"}, K::missing_required_argument},
      {{"storage", "task-data", "remove", "ID", "--confirmed-by-user", "--confirmed-by-user"}, K::argument_conflict},
      {{"storage", "configure", "--delete-oldest", "--on-full", "delete-oldest"}, K::argument_conflict},
      {{"storage", "configure", "--on-full", "delete-oldest", "--max-age", "2d"}, std::nullopt},
      {{"storage", "configure", "--max-files", "100001"}, K::value_validation},
      {{"storage", "bogus"}, K::invalid_subcommand},
  });
  const auto add = sub<DestinationCommand::AddFolder>(record<cmd::Destination>({"destinations", "add-folder", "usb", "/media/me/USB"}));
  EXPECT_EQ(add.name, "usb");
  EXPECT_EQ(add.path, Path("/media/me/USB"));
  // "storage" by itself is a valid command with no subcommand, unlike "storage task-data", which
  // shows its help. Its command member is therefore optional, and sub() cannot read it.
  EXPECT_FALSE(record<cmd::Storage>({"storage"}).command);
  ASSERT_TRUE(record<cmd::Storage>({"storage", "status"}).command);
  EXPECT_TRUE(std::holds_alternative<StorageCommand::Status>(record<cmd::Storage>({"storage", "status"}).command->value));
  // The flag must work on either side of the ID, and must not take the ID as its value.
  for (const auto& args : {std::vector<std::string>{"storage", "task-data", "remove", "ID", "--confirmed-by-user"},
                           std::vector<std::string>{"storage", "task-data", "remove", "--confirmed-by-user", "ID"}}) {
    // This copy has to outlive td and remove, which are references into it.
    const auto s = record<cmd::Storage>(args);
    const auto& td = std::get<StorageCommand::TaskData>(s.command->value);
    const auto& remove = std::get<TaskDataCommand::Remove>(td.command.value);
    EXPECT_EQ(remove.id, "ID");
    EXPECT_TRUE(remove.confirmed_by_user);
  }
  const auto conf = record<cmd::Storage>({"storage", "configure"});
  // No options at all must equal a default-built StorageArgs, so a field that gained a default
  // only in the grammar would fail here.
  EXPECT_EQ(std::get<StorageCommand::Configure>(conf.command->value).storage, StorageArgs{});
  const auto limits = record<cmd::Storage>({"storage", "configure", "--max-space", "10GiB", "--max-age", "90s", "--on-full", "stop"});
  // The expected value is written by position. Reordering or inserting fields in StorageArgs means
  // changing this line as well.
  EXPECT_EQ(std::get<StorageCommand::Configure>(limits.command->value).storage,
            (StorageArgs{"10GiB", std::nullopt, false, "stop", "90s", false}));
}

// --dry-run belongs to "workflow apply" only, so "validate" reports it as unknown. A memory read
// takes 1 to 65536 bytes. The address "-1" is refused as a value and not mistaken for an option,
// and the hexadecimal prefix must be a lower-case "0x".
TEST(WorkflowOnvifMemory, AcceptAndRefuse) {
  check_cases({
      {{"workflow"}, kAlone},
      {{"workflow", "check"}, K::invalid_subcommand},
      {{"workflow", "apply"}, K::missing_required_argument},
      {{"workflow", "validate", "--dry-run", "w.json"}, K::unknown_argument},
      {{"workflow", "validate", "a.json", "b.json"}, K::unexpected_value},
      {{"onvif"}, kAlone},
      {{"onvif", "discover", "x"}, K::unexpected_value},
      {{"onvif", "resolve"}, K::missing_required_argument},
      {{"onvif", "resolve", "http://cam", "--profile"}, K::missing_value},
      {{"memory"}, kAlone},
      {{"memory", "read", "0x1000", "65536"}, std::nullopt},
      {{"memory", "read", "0x1000", "0"}, K::value_validation},
      {{"memory", "read", "0x1000", "65537"}, K::value_validation},
      {{"memory", "read", "0X1000"}, K::value_validation},
      {{"memory", "read", "-1"}, K::value_validation},
      {{"memory", "read", "18446744073709551616"}, K::value_validation},
      {{"memory", "write", "0x10"}, K::missing_required_argument},
      {{"memory", "write", "0x10", "00", "11"}, K::unexpected_value},
  });
  // A lone "-" is kept as a path in the record.
  EXPECT_EQ(sub<WorkflowCommand::Validate>(record<cmd::Workflow>({"workflow", "validate", "-"})).file, Path("-"));
  EXPECT_TRUE(sub<WorkflowCommand::Apply>(record<cmd::Workflow>({"workflow", "apply", "--dry-run", "w.json"})).dry_run);
  EXPECT_TRUE(sub<WorkflowCommand::Apply>(record<cmd::Workflow>({"workflow", "apply", "w.json", "--dry-run"})).dry_run);
  // The named file need not exist for the line to parse; the grammar handles the path as plain
  // text.
  EXPECT_FALSE(sub<WorkflowCommand::Apply>(record<cmd::Workflow>({"workflow", "apply", "missing.json"})).dry_run);

  const Env password{{"RUDIVEDAVA_CAMERA_PASSWORD", "from-env"}};
  // The password variable is used when --password is absent, and the next line shows that a typed
  // password wins over it. The call after those passes no map, so nothing is filled in.
  EXPECT_EQ(sub<OnvifCommand::Resolve>(record<cmd::Onvif>({"onvif", "resolve", "http://cam", "--username", "u"}, password)).password, "from-env");
  EXPECT_EQ(sub<OnvifCommand::Resolve>(record<cmd::Onvif>({"onvif", "resolve", "http://cam", "--password", "typed"}, password)).password, "typed");
  const auto bare = sub<OnvifCommand::Resolve>(record<cmd::Onvif>({"onvif", "resolve", "http://cam"}));
  EXPECT_FALSE(bare.username || bare.password || bare.profile);

  // These spell one address in four ways: 0x1000 is 4096, and a plus sign is allowed before the
  // digits in either base, after the prefix when there is one.
  for (const char* a : {"4096", "+4096", "0x1000", "0x+1000"}) {
    EXPECT_EQ(sub<MemoryCommand::Read>(record<cmd::Memory>({"memory", "read", a})).address, 4096u) << a;
  }
  // Leaving out the length reads 4 bytes. The largest 64-bit address is accepted on the next line,
  // while one more is refused in the table above.
  EXPECT_EQ(sub<MemoryCommand::Read>(record<cmd::Memory>({"memory", "read", "0"})).length, 4u);
  EXPECT_EQ(sub<MemoryCommand::Read>(record<cmd::Memory>({"memory", "read", "18446744073709551615"})).address, UINT64_MAX);
  const auto w = sub<MemoryCommand::Write>(record<cmd::Memory>({"memory", "write", "0xff", "0"}));
  EXPECT_EQ(w.address, 255u);
  EXPECT_EQ(w.data, "0");  // the front end refuses odd-length data, not the grammar
}

// Calls parse_address directly, so the exact reasons can be compared without the text the
// command-line parser puts around them.
TEST(AddressParser, Table) {
  struct Row {
    const char* text;
    std::optional<std::uint64_t> value;
    // Used only for refused rows, so accepted rows leave it null.
    const char* reason;
  };
  // The prefix is removed before the digits are read, so "0x" alone fails for the same reason as
  // an empty string. A lone "+" has a character but no digit and gets the other reason.
  // 18446744073709551616 is UINT64_MAX plus one and must be refused, not wrapped to 0.
  const Row rows[] = {
      {"0x10", 16, nullptr},
      {"16", 16, nullptr},
      {"0xFFFFFFFFFFFFFFFF", UINT64_MAX, nullptr},
      {"0xff", 255, nullptr},
      {"+8", 8, nullptr},
      {"0x+8", 8, nullptr},
      {"0x", std::nullopt, "cannot parse integer from empty string"},
      {"", std::nullopt, "cannot parse integer from empty string"},
      {"+", std::nullopt, "invalid digit found in string"},
      {"0X10", std::nullopt, "invalid digit found in string"},
      {"-1", std::nullopt, "invalid digit found in string"},
      {"18446744073709551616", std::nullopt, "number too large to fit in target type"},
      {"0x10000000000000000", std::nullopt, "number too large to fit in target type"},
  };
  for (const auto& r : rows) {
    auto got = parse_address(r.text);
    if (r.value) {
      // Stops the test before the dereference below when a value that should parse was refused.
      ASSERT_TRUE(got) << r.text;
      EXPECT_EQ(*got, *r.value) << r.text;
    } else {
      ASSERT_FALSE(got) << r.text;
      EXPECT_EQ(got.error(), r.reason) << r.text;
    }
  }
}

// "resources" is the only group here that is valid alone. The table also pins the option pairs
// that exclude each other, and options that exist for one kind of hub only: --rtsp-port is known
// to add-frigate but not to add-go2rtc. "setup apply" with only --dry-run lacks both a name and a
// --file.
TEST(DelegatedCommands, AcceptAndRefuse) {
  check_cases({
      {{"assistant"}, kAlone},
      {{"tools"}, kAlone},
      {{"setup"}, kAlone},
      {{"hub"}, kAlone},
      {{"login"}, kAlone},
      {{"resources"}, std::nullopt},
      {{"hub", "test"}, K::missing_required_argument},
      {{"hub", "add-ha", "h", "--url", "u", "--secret-stdin", "--secret-env", "V"}, K::argument_conflict},
      {{"hub", "add-ha", "h", "--url", "u", "--accept-certificate", "--no-check"}, K::argument_conflict},
      {{"hub", "add-ha", "h", "--url", "u", "--certificate", "SHA256:AB", "--tls-server-name", "n"},
       K::argument_conflict},
      {{"hub", "add-ha", "h", "--url", "u", "--user", "x"}, K::unknown_argument},
      {{"hub", "add-go2rtc", "h", "--url", "u", "--rtsp-port", "1"}, K::unknown_argument},
      {{"hub", "add-frigate", "h", "--url", "u", "--rtsp-port", "65536"}, K::value_validation},
      {{"hub", "add-frigate", "h"}, K::missing_required_argument},
      {{"tools", "call", "t", "--args", "{}", "--args-file", "a.json"}, K::argument_conflict},
      {{"tools", "apply", "plan.json", "--image-out", "x.png"}, K::unknown_argument},
      {{"tools", "describe"}, K::missing_required_argument},
      {{"setup", "diff"}, K::missing_required_argument},
      {{"setup", "apply", "--dry-run"}, K::missing_required_argument},
      {{"setup", "list", "x"}, K::unexpected_value},
      {{"login", "add"}, K::missing_required_argument},
      {{"assistant", "key"}, kAlone},
      {{"assistant", "key", "set", "openai"}, K::missing_required_argument},
      {{"assistant", "ask", "--allow-tools", "a"}, K::missing_required_argument},
      {{"assistant", "ask", "hello", "--prompt-file", "p.txt"}, K::argument_conflict},
      {{"assistant", "run", "--mode", "Autonomous"}, K::invalid_value},
      {{"assistant", "run", "--events", ""}, K::value_validation},
      {{"assistant", "use", "openai", "--effort", "max"}, K::invalid_value},
      {{"assistant", "runs", "x"}, K::unexpected_value},
      {{"assistant", "log"}, K::missing_required_argument},
  });
  EXPECT_FALSE(record<cmd::Resources>({"resources"}).command);
  const auto conf = record<cmd::Resources>({"resources", "configure", "--cpu-threads", "8"});
  // The thread count stays text in the record.
  EXPECT_EQ(std::get<ResourcesCommand::Configure>(conf.command->value).cpu_threads, "8");

  EXPECT_EQ(sub<HubCommand::AddFrigate>(record<cmd::Hub>({"hub", "add-frigate", "nvr", "--url", "http://nvr:5000"})).rtsp_port, 8554);
  const auto ha = sub<HubCommand::AddHomeAssistant>(record<cmd::Hub>({"hub", "add-ha", "home", "--url", "u", "--secret-env", "V", "--no-check"}));
  EXPECT_EQ(ha.name, "home");
  EXPECT_EQ(ha.server.secret_env, "V");
  EXPECT_TRUE(ha.server.no_check);
  EXPECT_FALSE(sub<HubCommand::Cameras>(record<cmd::Hub>({"hub", "cameras"})).name);

  // --file stands in for the setup name, so name must be empty here.
  const auto apply = sub<SetupCommand::Apply>(record<cmd::Setup>({"setup", "apply", "--file", "F"}));
  EXPECT_FALSE(apply.name);
  EXPECT_EQ(apply.file, Path("F"));
  const auto save = sub<SetupCommand::Save>(record<cmd::Setup>({"setup", "save", "bench", "--note", "", "--replace"}));
  // An empty note is accepted as a value.
  EXPECT_EQ(save.note, "");
  EXPECT_TRUE(save.replace);

  const auto call = sub<ToolsCommand::Call>(record<cmd::Tools>({"tools", "call", "inspect_frame", "--args-file", "-", "--inline-image"}));
  EXPECT_EQ(call.args_file, Path("-"));
  EXPECT_TRUE(call.inline_image);

  const auto add = sub<LoginCommand::Add>(record<cmd::Login>({"logins", "add", "rtsp://cam", "--user", "u", "--password-stdin"}));
  EXPECT_EQ(add.user, "u");
  EXPECT_TRUE(add.password_stdin);

  // Loose words after "run" collect into the prompt one by one. --camera splits at commas and also
  // repeats, so "a,b" and then "c" gives three names. The next checks pin the mode and the
  // reaction to a human change that apply when neither is typed.
  const auto run = sub<AssistantCommand::Run>(
      record<cmd::Assistant>({"assistant", "run", "tune", "it", "--camera", "a,b", "--camera", "c", "--max-rounds", "5", "--events", "-"}));
  EXPECT_EQ(run.request.prompt, (std::vector<std::string>{"tune", "it"}));
  EXPECT_EQ(run.camera, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(run.mode, "supervised");
  EXPECT_EQ(run.on_human_change, "pause");
  EXPECT_FALSE(run.approvals);
  EXPECT_EQ(run.limits.max_rounds, 5u);
  EXPECT_EQ(run.events, Path("-"));
  // --allow-tools is accepted only together with --apply, as its refusal in the table shows. When
  // it is left out the field is unset, which callers can tell apart from a given list.
  EXPECT_FALSE(sub<AssistantCommand::Ask>(record<cmd::Assistant>({"assistant", "ask", "--apply", "x"})).allow_tools);
  EXPECT_EQ(sub<AssistantCommand::Ask>(record<cmd::Assistant>({"assistant", "ask", "--apply", "--allow-tools", "a,b"})).allow_tools,
            (std::vector<std::string>{"a", "b"}));
  // run's own --camera takes the name, so its help lists it once.
  const CommandDef def = Cli::definition();
  // Points into def, as does the result of find("run") below, so def must stay alive while the
  // help is rendered.
  const CommandDef* assistant = def.find("assistant");
  const std::string help = render_help(def, {assistant, assistant->find("run")}, HelpLength::long_help, 200);
  EXPECT_EQ(help.find("-c, --camera"), std::string::npos);
  const auto own = help.find("--camera <CAMERA>...");
  ASSERT_NE(own, std::string::npos) << help;
  // Searches on from just after the first match and without the trailing dots, so a second listing
  // is found whether or not it is shown as repeatable.
  EXPECT_EQ(help.find("--camera <CAMERA>", own + 1), std::string::npos) << help;
  EXPECT_EQ(sub<AssistantCommand::Run>(record<cmd::Assistant>({"assistant", "run", "--camera", "a"})).camera, (std::vector<std::string>{"a"}));
  const auto key = sub<AssistantCommand::Key>(record<cmd::Assistant>({"assistant", "key", "set", "openai", "--key-stdin"}));
  // "key" is itself a group inside "assistant", so a second variant has to be opened after sub()
  // returns the first.
  EXPECT_EQ(std::get<AssistantCommand::KeyCommand::Set>(key.command.value).provider, "openai");
}

// An age may be written with a fraction if it comes out in whole seconds: 2.5m is 150 seconds and
// passes, 1.5s does not, and 0s is below the minimum. In "serve", as in "forward", --balance needs
// --auto.
TEST(OptionGroups, StorageAndAutoChecks) {
  check_cases({
      {{"capture", "-o", "x", "--max-space", "0"}, K::value_validation},
      {{"capture", "-o", "x", "--max-space", "10XB"}, K::value_validation},
      {{"capture", "-o", "x", "--max-files", "100000"}, std::nullopt},
      {{"capture", "-o", "x", "--max-files", "0"}, K::value_validation},
      {{"capture", "-o", "x", "--max-age", "2.5m"}, std::nullopt},
      {{"capture", "-o", "x", "--max-age", "1.5s"}, K::value_validation},
      {{"capture", "-o", "x", "--max-age", "0s"}, K::value_validation},
      {{"capture", "-o", "x", "--max-space", "1G", "--max-space", "2G"}, K::argument_conflict},
      {{"serve", "--auto", "--balance", "balanced"}, std::nullopt},
      {{"serve", "--balance", "balanced"}, K::missing_required_argument},
  });
  // 1500ms is 1.5 seconds, so the whole-second rule refuses it even though the unit is valid.
  ParseError age = std::get<ParseError>(parse_with({"capture", "-o", "x", "--max-age", "1500ms"}));
  EXPECT_NE(age.message.find("maximum age must resolve to a whole number of seconds (minimum 1s)"), std::string::npos);
  ParseError balance = std::get<ParseError>(parse_with({"capture", "-o", "x", "--auto", "--balance", "NaN"}));
  EXPECT_NE(balance.message.find("expected a number from 0 (quality) to 1 (frame rate), or quality, balanced, frame-rate"), std::string::npos);
  // Names are matched with case, and numbers must lie from 0 to 1 with no leading space and no
  // hexadecimal form. NaN has its own entry because it compares false with both ends of a range,
  // so a check written as two comparisons could let it through.
  for (const char* bad : {"Quality", " 0.5", "1.5", "-0.1", "NaN", "inf", "0x1"}) EXPECT_FALSE(parse_balance(bad)) << bad;
  // "speed" is accepted for 1.0 although the message above offers only "frame-rate" for that end.
  EXPECT_EQ(parse_balance("speed"), 1.0);
  EXPECT_EQ(parse_balance(".5"), 0.5);
  EXPECT_EQ(parse_balance("1e-1"), 0.1);
}

TEST(ValueLists, WordsAreExactAndAliasesNeverListed) {
  // The list must hold just the main words, in declared order. An alias that appeared in it would
  // fail the comparison.
  ParseError e = std::get<ParseError>(parse_with({"capture", "-o", "x", "-f", "jpgg"}));
  EXPECT_EQ(e.valid_values, (std::vector<std::string>{"png", "jpeg", "raw", "pgm", "ppm"}));
  EXPECT_EQ(std::get<ParseError>(parse_with({"capture", "-o", "x", "-f", "PNG"})).kind, K::invalid_value);
  // Bytes that are not UTF-8 are refused like any other wrong word, the
  // words listed.
  ParseError utf8 = std::get<ParseError>(parse_with({"capture", "-o", "x", "-f", "p\xffng"}));
  EXPECT_EQ(utf8.kind, K::invalid_value);
  // The refused text must be printable, so the stray byte 0xFF is replaced by U+FFFD, whose UTF-8
  // bytes are EF BF BD. The letters around it are kept.
  EXPECT_EQ(utf8.invalid, "p\xEF\xBF\xBDng");
  EXPECT_EQ(utf8.valid_values, (std::vector<std::string>{"png", "jpeg", "raw", "pgm", "ppm"}));
  // No command follows the option, yet the error reported is the bad value with its word list, not
  // the missing command.
  EXPECT_EQ(std::get<ParseError>(parse_with({"--actor-kind", "\xfe"})).valid_values,
            (std::vector<std::string>{"human", "agent"}));
  const CommandDef def = Cli::definition();
  const std::string help = render_help(def, {def.find("forward")}, HelpLength::long_help, 200);
  // The default appears as "30", without a decimal part, though the record holds the
  // floating-point value 30.0.
  EXPECT_NE(help.find("[default: 30]"), std::string::npos);
  EXPECT_NE(help.find("[default: fail]"), std::string::npos);
}

// `rpc` prints a reply as the command that sends its operation would, from
// the record at that command's place among the declared commands (and among
// its group's subcommands): each such command's record must stand there.
TEST(CommandRecords, CommandsThatSendOperationsHaveTheirRecordsAtTheirPlaces) {
  // Each line carries only the arguments its command needs to parse. A new command that sends an
  // operation needs a line here, or the walk at the end of the test fails.
  const std::vector<std::vector<std::string>> lines = {
      {"discover"}, {"network-scan"}, {"info"}, {"features"}, {"get", "Gain"}, {"set", "Gain=1"}, {"undo"}, {"redo"},
      {"history"}, {"execute", "T"}, {"connect"}, {"select", "sim:0"}, {"activity"}, {"disconnect"}, {"start"}, {"stop"},
      {"auto"}, {"manual"}, {"forward", "-o", "c.mp4"}, {"stop-forward"}, {"capture", "-o", "f"}, {"jobs"},
      {"cancel", "1"}, {"status"}, {"xml"}, {"memory", "read", "0"}, {"memory", "write", "0", "00"},
      {"dataset", "open", "p.duckdb"}, {"dataset", "close"}, {"dataset", "status"}, {"dataset", "note", "t"},
      {"dataset", "query", "SELECT 1"}, {"dataset", "export", "-o", "out"}, {"setup", "save", "n"},
      {"setup", "diff", "n"}, {"setup", "apply", "n"},
  };
  const CommandDef root = Cli::definition();
  // Full command names seen so far, for the walk below to check against.
  std::set<std::string> covered;
  for (const auto& line : lines) {
    const Command c = command_of(line);
    // Finds a command's position by subtracting pointers, which works because find returns a
    // pointer into the same commands vector. An unknown name gives the vector's size, one past the
    // last place.
    const auto place = [](const CommandDef& in, const std::string& name) {
      const CommandDef* d = in.find(name);
      return d == nullptr ? in.commands.size() : static_cast<std::size_t>(d - in.commands.data());
    };
    // The record variant's alternatives must stand in the same order as the declared commands.
    // Inserting a command in one list and not at the same place in the other shifts the later
    // indexes, and the lines for those commands fail here.
    EXPECT_EQ(c.record.index(), place(root, c.path.front())) << c.display();
    if (c.path.size() > 1) {
      const std::size_t sub = std::visit(
          [](const auto& r) -> std::size_t {
            // std::visit compiles this for every record type, and many have no subcommand variant,
            // so the index is read only where the expression is valid. An optional command does
            // not qualify either, since its value is a function. Such records give SIZE_MAX, which
            // matches no place.
            if constexpr (requires { r.command.value.index(); }) {
              return r.command.value.index();
            } else {
              return SIZE_MAX;
            }
          },
          c.record);
      // The same order rule one level down: the subcommand variant is compared with the commands
      // declared under the group named by the first word.
      EXPECT_EQ(sub, place(*root.find(c.path.front()), c.path[1])) << c.display();
    }
    covered.insert(c.display());
  }
  // Every command that sends an operation is among the lines above.
  std::vector<std::string> path;
  // A std::function, because the lambda has to call itself by name. It walks the whole command
  // tree depth first, and path holds the words from the root to the current command.
  std::function<void(const CommandDef&)> each = [&](const CommandDef& at) {
    for (const CommandDef& d : at.commands) {
      path.push_back(d.name);
      std::string name;
      // Joins the words with single spaces, giving for example "dataset open". This must match
      // what display() returned for the lines above, since the two are compared as text.
      for (const auto& p : path) name += (name.empty() ? "" : " ") + p;
      if (!d.sends.empty()) {
        EXPECT_TRUE(covered.contains(name)) << name << " sends operations but has no line here";
      }
      each(d);
      // Undoes the push above once the subcommands are done, so the next sibling starts from the
      // same parent path.
      path.pop_back();
    }
  };
  each(root);
}

}  // namespace
}  // namespace rudivedava::cli
