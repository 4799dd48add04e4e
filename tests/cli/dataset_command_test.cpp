// The dataset command line: the operation each subcommand becomes, the path
// rule, and the text people see for each result.

#include <gtest/gtest.h>

#include <filesystem>

#include "cli/datasets.hpp"
#include "cli/session_request.hpp"
#include "cli/fake_session.hpp"
#include "cli/cli_parse.hpp"
#include "dataset/status.hpp"
#include "fixtures/error_of.hpp"
#include "json/codecs.hpp"

namespace rudivedava::cli {
namespace {

using rdv_fixtures::error_of;
using session::op_of;
namespace fs = std::filesystem;

std::optional<session::SessionCommand> operation(const std::vector<std::string>& args) {
  auto checked = dataset_operation(parsed(args));
  if (!checked) return std::nullopt;
  return checked->command();
}

TEST(DatasetCommandLine, SubcommandsBecomeValidatedOperations) {
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_FALSE(operation({"status"}).has_value());

  auto open = operation({"dataset", "open", "runs/Plant.DuckDB"});
  ASSERT_EQ(open->op(), op_of<session::DatasetOpen>);
  EXPECT_EQ(open->as<session::DatasetOpen>(), (dataset::Open{cwd + "/runs/Plant.DuckDB", dataset::OpenMode::auto_, std::nullopt}));
  auto created = operation({"dataset", "open", "--new", "--max-bytes", "16MiB", "/d/a.duckdb/"});
  EXPECT_EQ(created->as<session::DatasetOpen>(), (dataset::Open{"/d/a.duckdb/", dataset::OpenMode::create, 16777216}));
  EXPECT_EQ(operation({"dataset", "open", "--existing", "/d/a.duckdb"})->as<session::DatasetOpen>().mode,
            dataset::OpenMode::open);

  auto note = operation({"-c", "sim:0", "dataset", "note", "lens cleaned", "--context", "line=3"});
  EXPECT_EQ(note->as<session::DatasetNote>(), (dataset::Note{"lens cleaned", {{"line", "3"}}, "sim:0"}));
  EXPECT_EQ(operation({"dataset", "query", "SELECT 1", "--limit", "5"})->as<session::DatasetQuery>(),
            (dataset::Query{"SELECT 1", 5, 0}));

  auto ex = operation({"dataset", "export", "-o", "bundle", "--tables", "events", "--since", "2026-01-01T00:00:00Z"});
  const auto& e = ex->as<session::DatasetExport>();
  EXPECT_EQ(e.output, cwd + "/bundle");
  EXPECT_EQ(e.formats, (std::vector<dataset::ExportFormat>{dataset::ExportFormat::parquet, dataset::ExportFormat::csv}));
  EXPECT_EQ(e.tables, std::vector<std::string>{"events"});
  EXPECT_EQ(e.since_ms, 1767225600000u);
}

TEST(DatasetCommandLine, RefusalsComeInTheirOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dataset", "open", "/d/plant"}, "dataset files use the .duckdb extension"},
      {{"dataset", "open", "/d/.duckdb"}, "dataset files use the .duckdb extension"},
      {{"dataset", "open", "/d/a.duckdbx"}, "dataset files use the .duckdb extension"},
      {{"dataset", "open", "/d/.."}, "dataset files use the .duckdb extension"},
      {{"dataset", "status", "--file", "plant.duck"}, "dataset files use the .duckdb extension"},
      {{"dataset", "open", "--max-bytes", "1MiB", "/d/a.duckdb"}, "dataset size limit must be at least 16 MiB"},
      // An empty output is refused before the time range is checked.
      {{"dataset", "export", "-o", "", "--since", "2026-01-02T00:00:00Z", "--until", "2026-01-01T00:00:00Z"},
       "export folder must be nonempty"},
      {{"dataset", "export", "-o", "x", "--since", "2026-01-02T00:00:00Z", "--until", "2026-01-01T00:00:00Z"},
       "--since must not be after --until"},
      {{"dataset", "export", "-o", "x", "--group-by", "part"}, "--group-by needs --media images or --media all"},
      {{"dataset", "note", "two\rlines"}, "dataset note must be 1..4096 bytes without control characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { (void)operation(c.args); }, ""), c.message) << c.args[1];
}

std::string human(const std::vector<std::string>& args, const json::Value& result) {
  const Invocation cli = parsed(args);
  testing::internal::CaptureStdout();
  dataset_human(cli.command->get<cmd::Dataset>()->command, result);
  return testing::internal::GetCapturedStdout();
}

TEST(DatasetCommandLine, ResultsReadAsText) {
  const json::Value status = json::parse(R"({"path":"/d/plant.duckdb","captures":3,"recordings":0,"events":2})");
  EXPECT_EQ(human({"dataset", "status"}, status), "plant.duckdb: 3 captures, 0 recordings, 2 events\n");
  EXPECT_EQ(human({"dataset", "status"}, nullptr), "No dataset is open.\n");
  EXPECT_EQ(dataset_status_line(json::parse(R"({"path":"/","captures":1})")), "/: 1 captures, null recordings, null events");
  EXPECT_EQ(human({"dataset", "close"}, json::parse(R"({"closed":null})")), "No dataset was open.\n");
  EXPECT_EQ(human({"dataset", "close"}, json::Value{{"closed", status}}),
            "Closed plant.duckdb: 3 captures, 0 recordings, 2 events\n");
  EXPECT_EQ(human({"dataset", "note", "x"}, json::parse(R"({"id":7})")), "Note #7 added.\n");
  const json::Value rows = json::parse(
      R"({"columns":[{"name":"kind"},{"name":null},{"name":"n"}],"rows":[["a\tb",null,2],"odd"],"truncated":false})");
  EXPECT_EQ(human({"dataset", "query", "SELECT 1"}, rows), "kind\t\tn\na b\t\t2\n\n");
  EXPECT_EQ(human({"dataset", "query", "SELECT 1"}, json::parse(R"({"columns":{"name":"n"},"rows":[[1]]})")), "\n1\n");
  const json::Value exported = json::parse(R"({"files":[{"path":"captures.csv"},{"path":3}],"output":"/x/b"})");
  EXPECT_EQ(human({"dataset", "export", "-o", "b"}, exported), "captures.csv\n\nExported to /x/b\n");
}

// A reply that does not read as its operation's result is the session's
// fault: nothing prints, and the failure names the operation it answered.
TEST(DatasetCommandLine, RepliesThatDoNotReadFailNamingTheOperation) {
  const struct {
    std::vector<std::string> args;
    const char* reply;
    const char* word;
  } cases[] = {
      {{"dataset", "status"}, R"("plant.duckdb")", "dataset_status"},
      {{"dataset", "open", "/d/a.duckdb"}, "[]", "dataset_open"},
      {{"dataset", "close"}, "null", "dataset_close"},
      {{"dataset", "note", "x"}, "7", "dataset_note"},
      {{"dataset", "query", "SELECT 1"}, R"([["a"]])", "dataset_query"},
      {{"dataset", "export", "-o", "b"}, R"("/x/b")", "dataset_export"},
  };
  for (const auto& c : cases) {
    const Invocation cli = parsed(c.args);
    testing::internal::CaptureStdout();
    const std::string error =
        error_of([&] { dataset_human(cli.command->get<cmd::Dataset>()->command, json::parse(c.reply)); }, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(
        error.starts_with(std::string("the session answered ") + c.word + " with a reply this program cannot read"))
        << c.reply << ": " << error;
  }
}

TEST(DatasetCommandLine, ARecordingCommandAttachesItsDatasetUnlessTheSessionRecordsThere) {
  SessionDir dir;
  const fs::path data = dir.dir.path() / "data";
  fs::create_directories(data / "sub");
  const std::string canonical = fs::canonical(data).string();
  std::optional<std::string> open_path;
  FakeSession bench("bench", [&](const Received& r) -> json::Value {
    if (r.op == "dataset_open") open_path = r.command["path"].get<std::string>();
    if (r.op == "dataset_status") {
      dataset::DatasetStatus open;
      open.path = canonical + "/run.duckdb";
      return json::value_of(open);
    }
    return nullptr;
  });
  Invocation cli = parsed({"--session", "bench", "status"});
  RequestContext context = session_context(cli);
  // The same file named through a detour is the file the session records to.
  attach_dataset(data / "sub/../run.duckdb", context);
  EXPECT_FALSE(open_path.has_value());
  EXPECT_EQ(error_of([&] { attach_dataset(data / "other.duckdb", context); }, ""),
            "session bench already records to " + canonical + "/run.duckdb; close it first");
  EXPECT_EQ(error_of([&] { attach_dataset(fs::path("run.duck"), context); }, ""), "dataset files use the .duckdb extension");
  attach_dataset(std::nullopt, context);
  EXPECT_FALSE(open_path.has_value());

  FakeSession idle("idle", [&](const Received& r) -> json::Value {
    if (r.op == "dataset_open") open_path = r.command["path"].get<std::string>() + " " + r.command["mode"].get<std::string>();
    return nullptr;
  });
  Invocation other = parsed({"--session", "idle", "status"});
  RequestContext idle_context = session_context(other);
  attach_dataset(data / "run.duckdb", idle_context);
  EXPECT_EQ(open_path, (data / "run.duckdb").string() + " auto");
}

}  // namespace
}  // namespace rudivedava::cli
