// The dataset observation tools in both audiences: what a model may see
// without the task's data permission or approved dataset, and the query
// each audience sends.

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "tools/data/read.hpp"

namespace rudivedava::tools::data {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::ScriptedHost;
using rdv_fixtures::SnapshotBuilder;

// A null limit asks for the default number of rows, and the default timeout of 30 s is also the
// longest one allowed.
ToolCall query(json::Value limit = nullptr, std::string timeout = "30s") {
  return {"query_dataset", json::Value{{"sql", "SELECT 1"}, {"limit", std::move(limit)}, {"timeout", std::move(timeout)}}};
}
const ToolCall kGet{"get_dataset", json::Value::object()};

// Gives an empty text when there are no issues. It reads the first element unchecked, so a list
// that is present must not be empty.
std::string first_message(const std::optional<std::vector<Issue>>& issues) { return issues ? (*issues)[0].message : ""; }

TEST(DatasetRead, AModelSeesDataOnlyWithPermissionAndTheApprovedDataset) {
  ScriptedHost host;
  auto ctx = ContextBuilder().snapshot(SnapshotBuilder().dataset("slot-1")).build();
  // The flag true reads for a person, false for a model; the last argument is the time the task
  // has left.
  auto shown = read(host, ctx, kGet, true, 600s);
  ASSERT_TRUE(shown);
  EXPECT_TRUE((*shown)["dataset"].is_object());
  EXPECT_EQ((*shown)["tables"], json::parse(R"(["dataset_info","captures","recordings","events"])"));
  // For a model without permission get_dataset still succeeds, with a null dataset, and
  // data_permission tells it why. A query is refused outright instead.
  EXPECT_EQ((*read(host, ctx, kGet, false, 600s))["dataset"], nullptr);
  EXPECT_EQ((*read(host, ctx, kGet, false, 600s))["data_permission"], false);
  EXPECT_EQ(first_message(preflight(ctx, query(), false)),
            "Allow data access before sending camera dataset rows or notes to the assistant.");

  ctx.data_permission = true;
  // Permission alone is not enough: the open slot-1 is not the approved slot-2, so the model sees
  // no more than before.
  ctx.approved_dataset = "slot-2";
  EXPECT_EQ(metadata(ctx, false)["dataset"], nullptr);
  EXPECT_EQ(first_message(preflight(ctx, query(), false)),
            "This dataset is outside the task's approved scope. Review the current dataset first.");
  ctx.approved_dataset = "slot-1";
  EXPECT_TRUE(metadata(ctx, false)["dataset"].is_object());
  EXPECT_EQ(preflight(ctx, query(), false), std::nullopt);
}

TEST(DatasetRead, QueriesCarryTheSlotLimitAndTimeLeft) {
  ScriptedHost host;
  auto ctx = ContextBuilder().snapshot(SnapshotBuilder().dataset("slot-1")).task_scope("slot-1", true).build();
  host.reply("dataset_query_if", json::Value{{"rows", json::Value::array()}});
  auto person = read(host, ctx, query(), true, 600s);
  ASSERT_TRUE(person);
  EXPECT_EQ(*person, json::Value({{"rows", json::Value::array()}}));
  // The null limit has become 100 and "30s" 30,000 ms. The 600 s left are more than the query asks
  // for, so its own timeout stands.
  EXPECT_EQ(host.sent()[0].command, json::parse(R"({"op":"dataset_query_if","slot_id":"slot-1","sql":"SELECT 1","limit":100,)"
                                                R"("timeout_ms":30000,"max_result_bytes":16384})"));
  const auto model = read(host, ctx, query(json::parse("1000")), false, 5s);
  ASSERT_TRUE(model) << debug_text(model.error());
  // A model's query goes out as an operation of its own, so the session can tell the two audiences
  // apart.
  EXPECT_EQ(host.sent()[1].op, "dataset_model_query_if");
  // The shorter time wins: the query asks for 30 s but the task has 5 s left, hence 5,000 ms.
  EXPECT_EQ(host.sent()[1].command["timeout_ms"], 5000);
  // 1,000 rows is the inclusive maximum; 1,001 is refused below.
  EXPECT_EQ(host.sent()[1].command["limit"], 1000);

  EXPECT_EQ(first_message(preflight(ctx, query(json::parse("1001")), true)), "Use a row limit from 1 to 1,000.");
  EXPECT_EQ(first_message(preflight(ctx, query(nullptr, "31s"), true)), "Use timeout no longer than 30 s.");
  EXPECT_NE(first_message(preflight(ctx, query(nullptr, "500ms"), true)), "");
  // With no time left the read fails with the timeout code, which a caller can tell from a fault
  // in the query's arguments.
  const auto late = read(host, ctx, query(), false, 0s);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error()[0].code, IssueCode::timeout);
  EXPECT_EQ(late.error()[0].message, "The task deadline was reached before querying data.");

  const auto closed = ContextBuilder().build();
  EXPECT_EQ(first_message(preflight(closed, query(), true)), "Open a dataset before querying it.");
  // The same operation answered earlier, so this now scripts a failure for it. The host's text
  // becomes an issue written as a sentence, with a capital letter and a full stop.
  host.fail("dataset_query_if", Error(Category::usage, "another dataset is open"));
  const auto refused = read(host, ctx, query(), true, 600s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error()[0].message, "Another dataset is open.");
}

}  // namespace
}  // namespace rudivedava::tools::data
