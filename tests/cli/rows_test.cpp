// Every top-level command reaches its own row: the reader makes the record
// at the command's place, and the row has a run, so no command line the
// grammar accepts falls through to "not available".

#include <gtest/gtest.h>

#include <set>
#include <string>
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

}  // namespace
}  // namespace rudivedava::cli
