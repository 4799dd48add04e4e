#include <gtest/gtest.h>

#include <map>

#include "cli/invocation.hpp"
#include "cli/parser.hpp"

namespace rudivedava::cli {
namespace {

using Env = std::map<std::string, std::string>;

ParseOutcome parse_with(const std::vector<std::string>& args, const Env& env = {}) {
  static const CommandDef def = Cli::definition();
  return parse(def, args, [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

Cli cli_of(const std::vector<std::string>& args, const Env& env = {}) {
  auto out = parse_with(args, env);
  if (auto* e = std::get_if<ParseError>(&out)) ADD_FAILURE() << e->render();
  return Cli::from_parsed(std::get<Matches>(out));
}

ParseError error_of(const std::vector<std::string>& args, const Env& env = {}) {
  auto out = parse_with(args, env);
  auto* e = std::get_if<ParseError>(&out);
  if (e == nullptr) {
    ADD_FAILURE() << "parsed without error";
    return ParseError{};
  }
  return *e;
}

TEST(GlobalOptions, NoArgumentsGivesTheDefaults) {
  Cli c = cli_of({});
  EXPECT_FALSE(c.command);
  EXPECT_FALSE(c.json);
  EXPECT_FALSE(c.direct);
  EXPECT_FALSE(c.simulate);
  EXPECT_EQ(c.timeout_ms, 2000u);
  EXPECT_EQ(c.hwaccel, "auto");
  EXPECT_EQ(c.actor_kind, ActorKind::human);
  EXPECT_FALSE(c.camera || c.session || c.actor || c.request_timeout || c.efficiency);
}

TEST(GlobalOptions, ValueChecks) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  const Case cases[] = {
      {{"--timeout-ms", "0"}, false},      {{"--timeout-ms", "60001"}, false}, {{"--timeout-ms", "1"}, true},
      {{"--timeout-ms", "60000"}, true},   {{"--timeout-ms", "-5"}, false},    {{"--timeout-ms", "12x"}, false},
      {{"--actor-kind", "Agent"}, false},  {{"--actor-kind", "agent"}, true},  {{"--efficiency", "Smooth"}, false},
      {{"--efficiency", "auto"}, true},    {{"--request-timeout", "90"}, true}, {{"--request-timeout", "0s"}, false},
      {{"--direct", "--session", "gui"}, false}, {{"--direct", "--camera", "sim:0"}, true},
      {{"--json=yes"}, false},             {{"--camera"}, false},
  };
  for (const auto& c : cases) {
    auto out = parse_with(c.args);
    EXPECT_EQ(std::holds_alternative<Matches>(out), c.ok) << c.args.front() << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
  EXPECT_EQ(cli_of({"--request-timeout", "90"}).request_timeout, "90");
  EXPECT_EQ(cli_of({"--efficiency", "auto"}).efficiency, efficiency::Mode::Auto);
  EXPECT_EQ(error_of({"--timeout-ms", "0"}).kind, ParseErrorKind::value_validation);
  EXPECT_EQ(error_of({"--direct", "--session", "gui"}).kind, ParseErrorKind::argument_conflict);
  EXPECT_EQ(error_of({"--camera"}).kind, ParseErrorKind::missing_value);
}

TEST(GlobalOptions, WrongWordListsTheAcceptedOnesAndSuggests) {
  ParseError e = error_of({"--actor-kind", "Agent"});
  EXPECT_EQ(e.kind, ParseErrorKind::invalid_value);
  EXPECT_EQ(e.invalid, "Agent");
  EXPECT_EQ(e.valid_values, (std::vector<std::string>{"human", "agent"}));
  EXPECT_EQ(e.suggestions, (std::vector<std::string>{"agent"}));
  EXPECT_NE(e.render().find("[possible values: human, agent]"), std::string::npos);
}

TEST(GlobalOptions, EnvironmentFallbacksLoseToTheCommandLine) {
  const Env env{{"RUDIVEDAVA_ACTOR_KIND", "agent"}, {"RUDIVEDAVA_CAMERA", "sim:0"}, {"RUDIVEDAVA_HWACCEL", "vaapi"}};
  Cli c = cli_of({}, env);
  EXPECT_EQ(c.actor_kind, ActorKind::agent);
  EXPECT_EQ(c.camera, "sim:0");
  EXPECT_EQ(c.hwaccel, "vaapi");
  EXPECT_EQ(cli_of({"--actor-kind", "human", "-c", "sim:1"}, env).actor_kind, ActorKind::human);
  EXPECT_EQ(cli_of({"-csim:1"}, env).camera, "sim:1");
  // A value from the environment passes the same check.
  EXPECT_EQ(error_of({}, {{"RUDIVEDAVA_ACTOR_KIND", "robot"}}).kind, ParseErrorKind::invalid_value);
}

TEST(GlobalOptions, HelpNamesTheCameraVariableButNotItsValue) {
  ::setenv("RUDIVEDAVA_CAMERA", "secret-camera", 1);
  const CommandDef def = Cli::definition();
  const std::string help = render_help(def, {}, HelpLength::long_help, 100);
  ::unsetenv("RUDIVEDAVA_CAMERA");
  EXPECT_NE(help.find("[env: RUDIVEDAVA_CAMERA]"), std::string::npos);
  EXPECT_EQ(help.find("secret-camera"), std::string::npos);
}

TEST(GlobalOptions, AcceptedAfterTheCommand) {
  Cli c = cli_of({"status", "--json", "-c", "sim:0", "--timeout-ms", "5"});
  EXPECT_TRUE(c.json);
  EXPECT_EQ(c.camera, "sim:0");
  EXPECT_EQ(c.timeout_ms, 5u);
  ASSERT_TRUE(c.command);
  EXPECT_EQ(c.command->display(), "status");
}

TEST(Commands, AliasesResolveToTheCommandName) {
  EXPECT_TRUE(cli_of({"list"}).command->get<cmd::Discover>());
  EXPECT_TRUE(cli_of({"cameras"}).command->get<cmd::Discover>());
  EXPECT_TRUE(cli_of({"record", "-o", "clip.mp4"}).command->get<cmd::Forward>());
  EXPECT_TRUE(cli_of({"setups", "list"}).command->get<cmd::Setup>());
  EXPECT_TRUE(cli_of({"destinations", "list"}).command->get<cmd::Destination>());
  EXPECT_TRUE(cli_of({"hubs", "list"}).command->get<cmd::Hub>());
  EXPECT_TRUE(cli_of({"logins", "list"}).command->get<cmd::Login>());
  EXPECT_EQ(cli_of({"hubs", "add-ha", "h", "--url", "u"}).command->display(), "hub add-home-assistant");
}

TEST(Commands, UnknownCommandIsSuggestedAndListed) {
  ParseError e = error_of({"captur"});
  EXPECT_EQ(e.kind, ParseErrorKind::invalid_subcommand);
  EXPECT_EQ(e.suggestions, (std::vector<std::string>{"capture"}));
  EXPECT_EQ(e.valid_values.size(), 51u);
  EXPECT_EQ(e.usage, "Usage: rudivedava [OPTIONS] [COMMAND]");
  // A hidden mode word anywhere but first is an ordinary word.
  EXPECT_EQ(error_of({"--json", "__worker"}).kind, ParseErrorKind::invalid_subcommand);
  EXPECT_EQ(error_of({"-c", "sim:0", "--frobnicate"}).kind, ParseErrorKind::unknown_argument);
  EXPECT_EQ(error_of({"--jsno"}).suggestions, (std::vector<std::string>{"--json"}));
}

TEST(Commands, VersionOnlyAtTheRoot) {
  auto out = parse_with({"-V"});
  ASSERT_TRUE(std::holds_alternative<Display>(out));
  EXPECT_EQ(std::get<Display>(out).text, "rudivedava 0.5.0\n");
  EXPECT_EQ(error_of({"status", "-V"}).kind, ParseErrorKind::unknown_argument);
  EXPECT_EQ(error_of({"status", "--version"}).kind, ParseErrorKind::unknown_argument);
}

TEST(Commands, HelpSubcommandAtTheRootOnly) {
  auto out = parse_with({"help", "capture"});
  ASSERT_TRUE(std::holds_alternative<Display>(out));
  EXPECT_TRUE(std::get<Display>(out).text.starts_with("Capture complete frames to files; existing files are never overwritten\n"));
  EXPECT_EQ(error_of({"help", "nope"}).kind, ParseErrorKind::invalid_subcommand);
}

TEST(Commands, InvalidUtf8IsRefusedForTexts) {
  ParseError e = error_of({"--camera", "sim\xff"});
  EXPECT_EQ(e.kind, ParseErrorKind::invalid_utf8);
}

TEST(CaptureGrammar, OptionsChecksAndExtraction) {
  struct Case {
    std::vector<std::string> args;
    std::optional<ParseErrorKind> error;
  };
  using K = ParseErrorKind;
  const Case cases[] = {
      {{"capture"}, K::missing_required_argument},
      {{"capture", "-o", "shot.png"}, std::nullopt},
      {{"capture", "-o", "-", "-n", "0"}, K::value_validation},
      {{"capture", "-o", "f/", "-n", "100000"}, std::nullopt},
      {{"capture", "-o", "f/", "-n", "100001"}, K::value_validation},
      {{"capture", "-o", "x", "-f", "jpg"}, std::nullopt},
      {{"capture", "-o", "x", "-f", "JPEG"}, K::invalid_value},
      {{"capture", "-o", "x", "--at", "2026-10-05T09:00:00-04:00", "--delay", "5s"}, K::argument_conflict},
      {{"capture", "-o", "x", "--at", "2026-10-05T09:00:00"}, K::value_validation},
      {{"capture", "-o", "x", "--delay", "1.5m"}, std::nullopt},
      {{"capture", "-o", "x", "--balance", "0.5"}, K::missing_required_argument},
      {{"capture", "-o", "x", "--auto", "--balance", "frame-rate"}, std::nullopt},
      {{"capture", "-o", "x", "--auto", "--balance", "1.5"}, K::value_validation},
      {{"capture", "-o", "x", "--max-age", "1500ms"}, K::value_validation},
      {{"capture", "-o", "x", "--max-age", "2s", "--no-max-age"}, K::argument_conflict},
      {{"capture", "-o", "x", "--delete-oldest", "--on-full", "stop"}, K::argument_conflict},
      {{"capture", "-o", "x", "--max-space", "10GiB"}, std::nullopt},
      {{"capture", "-o", "x", "--max-space", "ten"}, K::value_validation},
      {{"capture", "-o", "x", "--on-exists", "overwrite"}, K::invalid_value},
      {{"cancel", "0"}, K::value_validation},
      {{"cancel", "18446744073709551615"}, std::nullopt},
      {{"cancel", "18446744073709551616"}, K::value_validation},
      {{"jobs", "extra"}, K::unexpected_value},
  };
  for (const auto& c : cases) {
    auto out = parse_with(c.args);
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<ParseError>(out)) << label;
      EXPECT_EQ(std::get<ParseError>(out).kind, *c.error) << label << std::get<ParseError>(out).render();
    } else {
      EXPECT_TRUE(std::holds_alternative<Matches>(out)) << label << std::get<ParseError>(out).render();
    }
  }
  Cli c = cli_of({"capture", "-o", "x", "-f", "jpg", "--delay", "1.5m", "--set", "A=1", "--set", "B=2", "--context", "line=L1",
                  "--context", "part=a=b", "--json"});
  EXPECT_TRUE(c.json);
  const auto& capture = *c.command->get<cmd::Capture>();
  EXPECT_EQ(capture.output, "x");
  EXPECT_EQ(capture.format, ImageFormat::jpeg);
  EXPECT_EQ(capture.delay, "1.5m");
  EXPECT_EQ(capture.count, 1u);
  EXPECT_EQ(capture.on_exists, naming::OnExists::fail);
  EXPECT_EQ(capture.settings, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(capture.context, (std::vector<KeyValue>{{"line", "L1"}, {"part", "a=b"}}));
  EXPECT_FALSE(capture.at || capture.interval || capture.destination);
  EXPECT_EQ(capture.storage, StorageArgs{});
  EXPECT_EQ(capture.auto_args, AutoArgs{});
  const auto with_env = cli_of({"capture", "-o", "x"}, {{"RUDIVEDAVA_DATASET", "d.duckdb"}});
  EXPECT_EQ(with_env.command->get<cmd::Capture>()->dataset.dataset, Path("d.duckdb"));
  EXPECT_EQ(cli_of({"capture", "-o", "x", "-n", "+5"}).command->get<cmd::Capture>()->count, 5u);
}

TEST(CaptureGrammar, HelpListsOwnOptionsThenGroupsThenGlobalsAndExamples) {
  const CommandDef def = Cli::definition();
  std::vector<const CommandDef*> path{def.find("capture")};
  const std::string help = render_help(def, path, HelpLength::long_help, 100);
  EXPECT_TRUE(help.starts_with("Capture complete frames to files; existing files are never overwritten\n\n"
                               "Usage: rudivedava capture [OPTIONS] --output <OUTPUT>\n"))
      << help;
  const auto output = help.find("-o, --output <OUTPUT>");
  const auto space = help.find("--max-space <MAX_SPACE>");
  const auto dataset = help.find("--dataset <DATASET>");
  const auto json = help.find("--json");
  ASSERT_NE(output, std::string::npos);
  EXPECT_LT(output, space);
  EXPECT_LT(space, dataset);
  EXPECT_LT(dataset, json);
  EXPECT_NE(help.find("[possible values: png, jpeg, raw, pgm, ppm]"), std::string::npos);  // the jpg alias is not listed
  EXPECT_NE(help.find("  rudivedava --direct -c sim:0 capture -o - > frame.png   One image to a pipe or file\n\nStorage: "),
            std::string::npos);
  EXPECT_TRUE(help.ends_with("removes the oldest of them wherever they are, naming each file it removes.\n")) << help;
}

// The engine on a small tree of its own: groups, required arguments,
// positionals and repeated options.
CommandDef fixture() {
  CommandDef root;
  root.name = "tool";
  root.version = "1.0";
  CommandDef group;
  group.name = "group";
  group.about = "A group";
  group.subcommand_required = true;
  CommandDef leaf;
  leaf.name = "leaf";
  leaf.about = "A leaf";
  Arg out;
  out.id = "output";
  out.long_flag = "output";
  out.short_flag = 'o';
  out.value_name = "OUTPUT";
  out.required = true;
  leaf.args.push_back(out);
  Arg names;
  names.id = "names";
  names.value_name = "NAMES";
  names.positional = true;
  names.multiple = true;
  leaf.args.push_back(names);
  group.commands.push_back(leaf);
  root.commands.push_back(group);
  return root;
}

TEST(Engine, GroupWithoutSubcommandShowsItsHelpAsUsageError) {
  const CommandDef def = fixture();
  auto out = parse(def, {"group"}, {});
  ASSERT_TRUE(std::holds_alternative<ParseError>(out));
  const auto& e = std::get<ParseError>(out);
  EXPECT_EQ(e.kind, ParseErrorKind::display_help_on_missing_argument_or_subcommand);
  EXPECT_TRUE(e.render().starts_with("A group\n\nUsage: tool group [OPTIONS] <COMMAND>\n"));
  EXPECT_EQ(e.valid_values, (std::vector<std::string>{"leaf"}));
  // With anything after it the group is no longer a question about itself.
  CommandDef with_flag = fixture();
  Arg quiet;
  quiet.id = "quiet";
  quiet.long_flag = "quiet";
  quiet.global = true;
  with_flag.args.push_back(quiet);
  auto given = parse(with_flag, {"group", "--quiet"}, {});
  ASSERT_TRUE(std::holds_alternative<ParseError>(given));
  const auto& g = std::get<ParseError>(given);
  EXPECT_EQ(g.kind, ParseErrorKind::missing_subcommand);
  EXPECT_EQ(g.render(),
            "error: 'tool group' requires a subcommand but one was not provided\n  [subcommands: leaf]\n\n"
            "Usage: tool group [OPTIONS] <COMMAND>\n\nFor more information, try 'tool group --help'.\n");
}

TEST(Engine, RequiredOptionsAndRepeatedPositionals) {
  const CommandDef def = fixture();
  auto missing = parse(def, {"group", "leaf", "a"}, {});
  ASSERT_TRUE(std::holds_alternative<ParseError>(missing));
  EXPECT_EQ(std::get<ParseError>(missing).kind, ParseErrorKind::missing_required_argument);
  EXPECT_NE(std::get<ParseError>(missing).message.find("--output <OUTPUT>"), std::string::npos);

  auto ok = parse(def, {"group", "leaf", "a", "-o", "-", "b", "--", "--c"}, {});
  ASSERT_TRUE(std::holds_alternative<Matches>(ok));
  const Matches& leaf = *std::get<Matches>(ok).sub->sub;
  EXPECT_EQ(leaf.value("output"), "-");
  EXPECT_EQ(leaf.values("names"), (std::vector<std::string>{"a", "b", "--c"}));

  auto twice = parse(def, {"group", "leaf", "-o", "x", "-o", "y"}, {});
  EXPECT_EQ(std::get<ParseError>(twice).kind, ParseErrorKind::argument_conflict);
}

TEST(Engine, HelpIsAlignedAndWrappedToTheWidth) {
  CommandDef def = fixture();
  Arg a;
  a.id = "long_text";
  a.long_flag = "long-text";
  a.help = "one two three four five six seven eight nine ten eleven twelve";
  def.args.push_back(a);
  const std::string help = render_help(def, {}, HelpLength::short_help, 60);
  EXPECT_NE(help.find("      --long-text  one two three four five six seven eight\n"
                      "                   nine ten eleven twelve\n"),
            std::string::npos)
      << help;
  // Too narrow to keep a column: the text goes under its option.
  const std::string narrow = render_help(def, {}, HelpLength::short_help, 40);
  EXPECT_NE(narrow.find("      --long-text\n          one two three four five six\n          seven"), std::string::npos) << narrow;
  for (const std::string* h : {&help, &narrow}) {
    for (std::size_t start = 0, end; (end = h->find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, h == &help ? 60u : 40u) << h->substr(start, end - start);
    }
  }
}

}  // namespace
}  // namespace rudivedava::cli
