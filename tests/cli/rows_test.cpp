// Every top-level command reaches its own row: the reader makes the record
// at the command's place, and the row has a run, so no command line the
// grammar accepts falls through to "not available". Below the top, every
// group's rows follow its grammar: each subcommand reads the record at its
// own place, at every depth.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_parse.hpp"
#include "cli/rows.hpp"

namespace rudivedava::cli {
namespace {

// One accepted command line per top-level command, in declared order.
const std::vector<std::vector<std::string>> kLines = {
    {"assistant", "runs"},
    {"tools", "list"},
    {"workflow", "validate", "plan.json"},
    {"gui"},
    {"discover"},
    {"simulate", "presets"},
    {"network-scan"},
    {"scanners"},
    {"info"},
    {"features", "--filter", "Exposure"},
    {"get", "Width"},
    {"set", "Width=640"},
    {"undo"},
    {"redo"},
    {"history"},
    {"execute", "TriggerSoftware"},
    {"setup", "list"},
    {"connect", "sim:0"},
    {"select", "sim:0"},
    {"activity"},
    {"disconnect"},
    {"start"},
    {"stop"},
    {"auto"},
    {"manual", "--revert"},
    {"record", "-o", "clip.mp4"},
    {"stop-forward"},
    {"onvif", "discover"},
    {"native"},
    {"ffmpeg"},
    {"capture", "-o", "shot.png"},
    {"jobs"},
    {"cancel", "3"},
    {"destination", "list"},
    {"hub", "list"},
    {"login", "list"},
    {"volumes"},
    {"resources"},
    {"storage"},
    {"compatibility"},
    {"status"},
    {"serve"},
    {"sessions"},
    {"rpc"},
    {"xml", "-o", "camera.xml"},
    {"memory", "read", "0x10"},
    {"dataset", "close"},
    {"doctor"},
    {"version"},
    {"schema"},
    {"completions", "bash"},
};

TEST(CommandRows, EachCommandReadsItsOwnRecordAndRuns) {
  const auto& declared = Cli::tree().commands;
  ASSERT_EQ(kLines.size(), declared.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    const Invocation cli = parsed(kLines[i]);
    ASSERT_TRUE(cli.command) << kLines[i].front();
    EXPECT_EQ(cli.command->name(), declared[i].name);
    EXPECT_EQ(cli.command->record.index(), i) << declared[i].name;
    const CommandRow& row = row_of(*cli.command);
    EXPECT_NE(row.read, nullptr) << declared[i].name;
    EXPECT_NE(row.run, nullptr) << declared[i].name;
    seen.insert(cli.command->name());
  }
  EXPECT_EQ(seen.size(), declared.size());
}

TEST(CommandRows, ReadersCarryTheFieldsTheLineGave) {
  const Invocation capture = parsed({"capture", "-o", "f-{seq}.png", "-n", "3", "--interval", "1s", "--context", "line=L1"});
  const auto* c = capture.command->get<cmd::Capture>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->output, "f-{seq}.png");
  EXPECT_EQ(c->count, 3u);
  EXPECT_EQ(c->interval, "1s");
  ASSERT_EQ(c->context.size(), 1u);
  EXPECT_EQ(c->context[0], (KeyValue{"line", "L1"}));

  const Invocation serve = parsed({"serve", "--name", "lab", "--listen", "[::1]:8787"});
  const auto* s = serve.command->get<cmd::Serve>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name, "lab");
  ASSERT_TRUE(s->listen);
  EXPECT_EQ(*s->listen, (SocketAddress{"::1", 8787}));

  const Invocation task = parsed({"storage", "task-data", "copy", "run-1", "out"});
  EXPECT_EQ(task.command->path, (std::vector<std::string>{"storage", "task-data", "copy"}));
}

// The place of the record at each level below the top, from the top down.
template <class T>
void places_below(const T& record, std::vector<std::size_t>& out);

template <class G>
void places_in_group(const G& group, std::vector<std::size_t>& out) {
  if constexpr (requires { group.has_value(); }) {
    if (group) places_in_group(*group, out);
  } else {
    out.push_back(group.value.index());
    std::visit([&](const auto& r) { places_below(r, out); }, group.value);
  }
}

template <class T>
void places_below(const T& record, std::vector<std::size_t>& out) {
  if constexpr (requires { record.command; }) places_in_group(record.command, out);
}

// The matches of the commands at `path`, every argument given a value its
// grammar takes (the first of a closed list, else "1"): the readers need a
// value for each, and only the places matter here.
std::unique_ptr<Matches> matches_along(const std::vector<std::pair<const CommandDef*, std::size_t>>& path,
                                       std::size_t from) {
  auto m = std::make_unique<Matches>();
  m->name = path[from].first->name;
  m->place = path[from].second;
  for (const Arg& a : path[from].first->args) m->entries[a.id].values = {a.values.empty() ? "1" : a.values.front().name};
  if (from + 1 < path.size()) m->sub = matches_along(path, from + 1);
  return m;
}

TEST(CommandRows, EveryGroupsRowsFollowItsGrammar) {
  std::vector<std::pair<const CommandDef*, std::size_t>> path;
  std::size_t leaves = 0;
  std::function<void(const CommandDef&)> walk = [&](const CommandDef& at) {
    for (std::size_t i = 0; i < at.commands.size(); ++i) {
      path.emplace_back(&at.commands[i], i);
      if (at.commands[i].commands.empty() && path.size() > 1) {
        std::string line;
        std::vector<std::size_t> declared;
        for (std::size_t d = 0; d < path.size(); ++d) {
          line += (d == 0 ? "" : " ") + path[d].first->name;
          if (d > 0) declared.push_back(path[d].second);
        }
        const Command c = read_command(*matches_along(path, 0));
        EXPECT_EQ(c.record.index(), path.front().second) << line;
        std::vector<std::size_t> read;
        std::visit([&](const auto& r) { places_below(r, read); }, c.record);
        EXPECT_EQ(read, declared) << line;
        ++leaves;
      }
      walk(at.commands[i]);
      path.pop_back();
    }
  };
  walk(Cli::tree());
  EXPECT_GE(leaves, 50u);
}

TEST(CommandRows, AReaderOfAnotherRowsRecordIsCaught) {
  struct First {};
  struct Second {};
  using V = std::variant<First, Second>;
  const auto rows = rows_of<V, ReadRow<V>>({
      {[](const Take&) -> V { return Second{}; }},
      {[](const Take&) -> V { return Second{}; }},
  });
  Matches m;
  m.name = "first";
  EXPECT_THROW((void)rows.read(m), Error);
  m.place = 1;
  EXPECT_EQ(rows.read(m).index(), 1u);
  m.place = 2;
  EXPECT_THROW((void)rows.read(m), Error);
}

TEST(CommandRows, AWordItsTableLacksIsRefusedNotReadAsAnother) {
  enum class Shade { light, dark };
  EXPECT_EQ(word_of<Shade>("dark", {{"light", Shade::light}, {"dark", Shade::dark}}), Shade::dark);
  try {
    (void)word_of<Shade>("dim", {{"light", Shade::light}, {"dark", Shade::dark}});
    ADD_FAILURE() << "an unknown word was read as a value";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("dim"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace rudivedava::cli
