// The dataset steps of a plan: the slot each step expects, the placeholder
// of a dataset an earlier step opens, the data permission, the export's
// two-copy reservation and the budget it is held against.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::tools::data {
namespace {

using rdv_fixtures::check_step;
using rdv_fixtures::check_steps;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::fact;
using rdv_fixtures::issue_texts;
using rdv_fixtures::ops;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::tool_call;

// The default of 67,108,864 bytes (64 × 1,048,576) equals the size that context() gives an open
// dataset, so reopening with the defaults does not count as a change of size policy.
ToolCall open(std::string_view name, std::string_view mode = "auto", std::uint64_t max_bytes = 67'108'864) {
  return tool_call("open_dataset",
                   fmt::format(R"({{"file_name":"{}","mode":"{}","max_bytes":{}}})", name, mode, max_bytes));
}
// The text is put in after parsing, not formatted into the JSON, so a note may hold quotes or line
// breaks without escaping.
ToolCall note(std::string_view text) {
  ToolCall call = tool_call("annotate_dataset", R"({"text":""})");
  call.args["text"] = std::string(text);
  return call;
}
ToolCall close() { return tool_call("close_dataset", "{}"); }
// The timeout is a text such as "1m", as a caller writes it; the step turns it into milliseconds.
// The null tables and times leave the export unrestricted.
ToolCall export_to(std::string_view folder, std::uint64_t max_bytes = 1'000'000, std::string_view timeout = "1m") {
  return tool_call("export_dataset",
                   fmt::format(R"({{"folder":"{}","format":"csv","tables":null,"since_ms":null,"until_ms":null,)"
                               R"("max_bytes":{},"timeout":"{}"}})",
                               folder, max_bytes, timeout));
}

class DatasetChecks : public ::testing::Test {
 protected:
  rdv_fixtures::TempDir dir;
  std::string root() const { return dir.path().string(); }
  // Builds a context over the temporary folder. With a file name, the snapshot shows slot-1 open
  // on that file; without one, nothing is open. The budget is large enough by default that only
  // the tests about storage run into it.
  context::Context context(std::optional<std::string> open_file = std::nullopt, std::uint64_t budget = 10'000'000'000) {
    storage::StoragePolicy policy;
    policy.max_bytes = budget;
    SnapshotBuilder s;
    if (open_file) s.dataset("slot-1");
    auto ctx = ContextBuilder().snapshot(s).capture_folder(dir.path()).policy(policy).build();
    if (open_file) {
      // Set after building, because the path depends on this test's temporary folder, and it must
      // match the path a step works out from the file name for the dataset to count as the same
      // one.
      ctx.snapshot.dataset->path = root() + "/" + *open_file;
      ctx.snapshot.dataset->max_bytes = 67'108'864;
    }
    return ctx;
  }
};

TEST_F(DatasetChecks, OnePlanOpensAnnotatesExportsAndCloses) {
  const auto ctx = context();
  // One state passes through all four steps. It tells the later ones that a dataset will be open,
  // though the context itself shows none.
  exec::PlanState state(ctx, exec::Audience::person);
  const auto steps =
      check_steps(ctx, state, {open("runs.duckdb"), note("  first run  "), export_to("bundle"), close()});
  for (const auto& s : steps) EXPECT_TRUE(s.issues.empty()) << s.call.tool << ::testing::PrintToString(issue_texts(s));
  // The real slot id exists only once the open has run, so while planning, later steps carry 32
  // zeros in its place, with dataset_from_plan set to true to mark it.
  const std::string placeholder(32, '0');
  EXPECT_EQ(ops(steps[0])[0]["command"]["op"], "dataset_open_if");
  EXPECT_EQ(ops(steps[0])[0]["command"]["path"], root() + "/runs.duckdb");
  EXPECT_EQ(ops(steps[0])[0]["dataset_from_plan"], false);
  // The open claims the empty slot: it relies on nothing being open, as the note below relies on
  // the dataset that this plan opens.
  EXPECT_EQ(steps[0].resources, std::set<std::string>{"dataset:empty"});
  EXPECT_EQ(fact(steps[0], "Dataset"), root() + "/runs.duckdb");
  const json::Value noted = ops(steps[1])[0];
  EXPECT_EQ(noted["command"]["slot_id"], placeholder);
  // The spaces around the note are sent as written; trimming matters only to the check for a blank
  // note.
  EXPECT_EQ(noted["command"]["text"], "  first run  ");
  EXPECT_EQ(noted["dataset_from_plan"], true);
  EXPECT_EQ(steps[1].resources, std::set<std::string>{"dataset:" + placeholder});
  const json::Value exported = ops(steps[2])[0];
  EXPECT_EQ(exported["command"]["output"], root() + "/bundle");
  EXPECT_EQ(exported["command"]["timeout_ms"], 60000);
  EXPECT_EQ(exported["command"]["formats"], json::parse(R"(["csv"])"));
  EXPECT_EQ(fact(steps[2], "Bundle limit"), "1.0 MB");
  // An export needs room for a staged and a published copy, so a limit of 1,000,000 bytes reserves
  // 2,000,000.
  EXPECT_EQ(fact(steps[2], "Data reservation (two copies)"), "2.0 MB");
  EXPECT_EQ(ops(steps[3])[0]["command"]["op"], "dataset_close_if");
  // The close does not give the reservation back: the bundle still takes its space after the
  // dataset is closed.
  EXPECT_EQ(state.planned_bytes, 2'000'000u);
  EXPECT_FALSE(state.dataset);
  EXPECT_FALSE(state.opens_dataset);
  // After the close nothing is open.
  EXPECT_EQ(issue_texts(check_step(ctx, state, note("later"))),
            std::vector<std::string>{"dataset: Open a dataset before using its data."});
}

TEST_F(DatasetChecks, OpeningWhatIsOpenNeedsItsPolicy) {
  const auto ctx = context("runs.duckdb");
  // Each call gets a new state, so no step here sees the effects of the one before.
  const auto check = [&](const ToolCall& call) {
    exec::PlanState state(ctx, exec::Audience::person);
    return check_step(ctx, state, call);
  };
  const auto same = check(open("runs.duckdb", "open"));
  EXPECT_TRUE(same.issues.empty());
  // The command names the slot it expects, so that the session can tell whether the open dataset
  // is still the one the plan was made for.
  EXPECT_EQ(ops(same)[0]["command"]["expected_slot_id"], "slot-1");
  EXPECT_EQ(same.resources, std::set<std::string>{"dataset:slot-1"});
  // Both faults are reported together, so the caller can correct them in one go: 100,000,000
  // differs from the open size of 67,108,864, and create cannot use a file that is already open.
  EXPECT_EQ(issue_texts(check(open("runs.duckdb", "create", 100'000'000))),
            (std::vector<std::string>{
                "max_bytes: This dataset is already open with another size policy. Use its current policy, or close "
                "it with approval before reopening.",
                "mode: This dataset is already open. Choose open or auto to use it; create requires a new file."}));
  EXPECT_EQ(issue_texts(check(open("other.duckdb"))),
            std::vector<std::string>{
                "file_name: Close the current dataset before opening a different file. Closing the shared dataset "
                "requires approval."});
  // The suffix is compared with its case, so .DUCKDB is not accepted.
  const auto upper = check(open("runs.DUCKDB"));
  EXPECT_EQ(issue_texts(upper).at(0), "file_name: Use a .duckdb dataset file name.");
  // The command is still built despite the issue, so a step with commands is not thereby a step
  // without faults; look at issues first.
  EXPECT_EQ(upper.commands.size(), 1u);
  // A close first leaves nothing open for the next open.
  exec::PlanState state(ctx, exec::Audience::person);
  const auto steps = check_steps(ctx, state, {close(), open("other.duckdb")});
  EXPECT_TRUE(steps[1].issues.empty());
  // The context still shows slot-1 open; the null comes from the state, which the close has
  // changed.
  EXPECT_TRUE(ops(steps[1])[0]["command"]["expected_slot_id"].is_null());
}

TEST_F(DatasetChecks, ChecksNotesAndExports) {
  const auto ctx = context("runs.duckdb");
  const auto check = [&](const ToolCall& call) {
    exec::PlanState state(ctx, exec::Audience::person);
    return issue_texts(check_step(ctx, state, call));
  };
  const std::vector<std::string> note_issue{"text: Use a note of 1 to 4,096 bytes."};
  // Three spaces count as an empty note, although the text as such has three bytes.
  EXPECT_EQ(check(note("   ")), note_issue);
  EXPECT_EQ(check(note(std::string(4097, 'n'))), note_issue);
  // The limit is inclusive: 4,096 bytes pass and 4,097 do not.
  EXPECT_TRUE(check(note(std::string(4096, 'n'))).empty());

  // A plain file is enough to take the name: the check is for anything at that path, not just a
  // folder.
  std::ofstream(dir.path() / "taken") << "x";
  EXPECT_EQ(check(export_to("taken")),
            std::vector<std::string>{"folder: Choose a new export folder; this folder already exists."});
  EXPECT_EQ(check(export_to("a/b")),
            std::vector<std::string>{
                "folder: Enter a new folder name inside the capture folder. Use a simple name without a path."});
  EXPECT_EQ(check(export_to("bundle", 1'000'000, "15m")),
            std::vector<std::string>{"timeout: Use timeout no longer than 10 min."});
  EXPECT_TRUE(check(export_to("bundle", 1'000'000, "10m")).empty());
  // Twice 2^63 is 2^64, one more than 64 bits can hold; unchecked, the reservation would wrap to 0
  // and fit any budget.
  EXPECT_EQ(check(export_to("bundle", std::uint64_t{1} << 63)),
            std::vector<std::string>{
                "max_bytes: The bundle limit is too large to reserve both staged and published copies."});
}

TEST_F(DatasetChecks, ReservationsAreHeldAgainstTheBudget) {
  const auto ctx = context("runs.duckdb", 5'000'000);
  exec::PlanState state(ctx, exec::Audience::person);
  // Each export reserves 4,000,000 bytes. The first fits the budget of 5,000,000; the second
  // brings the total to 8,000,000 and fails, though it would fit alone.
  const auto steps = check_steps(ctx, state, {export_to("one", 2'000'000), export_to("two", 2'000'000)});
  EXPECT_TRUE(steps[0].issues.empty());
  EXPECT_EQ(issue_texts(steps[1]),
            std::vector<std::string>{"max_bytes: The data reservation exceeds the available storage budget."});
  EXPECT_EQ(steps[1].issues[0].code, IssueCode::storage_full);
  // A step that claims nothing still sees what earlier steps claimed.
  state.planned_bytes = 6'000'000;
  EXPECT_EQ(issue_texts(check_step(ctx, state, close())),
            std::vector<std::string>{"max_bytes: The data reservation exceeds the available storage budget."});
}

TEST_F(DatasetChecks, AModelNeedsDataPermission) {
  auto ctx = context("runs.duckdb");
  for (const ToolCall& call : {open("runs.duckdb"), close(), note("n"), export_to("bundle")}) {
    // The audience is part of the state, so the same context gives a person full steps and a model
    // none.
    exec::PlanState model(ctx, exec::Audience::model);
    const auto checked = check_step(ctx, model, call);
    // The dash stands where other issues name an argument: this one concerns the whole step.
    EXPECT_EQ(
        issue_texts(checked),
        std::vector<std::string>{"-: Allow data access before sending camera dataset rows or notes to the assistant."})
        << call.tool;
    // Facts and commands would carry the dataset's path and slot to the model, so a refused step
    // leaves both empty.
    EXPECT_TRUE(checked.facts.empty());
    EXPECT_TRUE(checked.commands.empty());
  }
  ctx.data_permission = true;
  exec::PlanState allowed(ctx, exec::Audience::model);
  EXPECT_TRUE(check_step(ctx, allowed, note("n")).issues.empty());
}

}  // namespace
}  // namespace rudivedava::tools::data
