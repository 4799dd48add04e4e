// What a refused or stopped run gives its reporters: the one-line text,
// the details object, and the category the error's chain carries.

#include <gtest/gtest.h>

#include "error_code/error_code.hpp"
#include "tools/failure.hpp"

namespace rudivedava::tools::exec {
namespace {

Issue issue(Severity s, std::optional<std::string> field, std::string message, IssueCode code = IssueCode::usage) {
  return Issue{code, s, std::move(field), std::move(message)};
}

TEST(CheckFailure, TextDetailsAndCategoryFollowTheFirstErrorIssue) {
  CheckFailure f;
  f.issues_by_step = {{1, {issue(Severity::warning, "fresh", "Slow.", IssueCode::timeout)}},
                      {3, {issue(Severity::error, std::nullopt, "Open rtsp://u:secret@host/x first.", IssueCode::unavailable),
                           issue(Severity::error, "camera", "Later.", IssueCode::unsupported)}}};
  f.checked = json::Value::array({json::Value{{"call", {{"args", {{"password", 7}}}, {"tool", "stream_to_url"}}}}});
  EXPECT_EQ(f.text(), "step 3: Open rtsp://<redacted>@host/x first.");
  EXPECT_EQ(json::dump(f.details()),
            R"({"checked":[{"call":{"args":{"password":"<redacted>"},"tool":"stream_to_url"}}],"issues":[)"
            R"({"code":"timeout","field":"fresh","message":"Slow.","severity":"warning","step":1},)"
            R"({"code":"unavailable","field":null,"message":"Open rtsp://<redacted>@host/x first.","severity":"error","step":3},)"
            R"({"code":"unsupported","field":"camera","message":"Later.","severity":"error","step":3}]})");
  const Error e = CheckFailure::error(f);
  EXPECT_EQ(error_code::classify(e).word, "unavailable");
  ASSERT_NE(e.record<CheckFailure>(), nullptr);
}

TEST(CheckFailure, OnlyWarningsOrNothingAskForAReview) {
  CheckFailure warned;
  warned.issues_by_step = {{2, {issue(Severity::warning, std::nullopt, "Heads up.")}}};
  warned.checked = json::Value::array();
  EXPECT_EQ(warned.text(), "Review this plan before running it.");
  EXPECT_EQ(error_code::classify(CheckFailure::error(warned)).word, "usage");
  CheckFailure before_checking;
  before_checking.checked = json::Value::array();
  EXPECT_EQ(json::dump(before_checking.details()), R"({"checked":[],"issues":[]})");
}

TEST(PlanFailure, NamesTheStepAndEveryCauseOutermostFirst) {
  PlanFailure first;
  first.failed_step = 1;
  first.step_count = 4;
  const Error e = PlanFailure::error(first, Error("no frame from rtsp://u:pw@cam/x").context("capture sim:0"));
  EXPECT_EQ(PlanFailure::text(e), "step 1 of 4: capture sim:0: no frame from rtsp://<redacted>@cam/x");
  EXPECT_EQ(json::dump(e.record<PlanFailure>()->details()), R"({"completed":[],"failed_step":1,"step_count":4})");

  PlanFailure later;
  later.completed = json::Value::array({json::Value{{"result", {{"secret", "s3"}}}}});
  later.failed_step = 2;
  later.step_count = 2;
  EXPECT_EQ(json::dump(later.details()), R"({"completed":[{"result":{"secret":"<redacted>"}}],"failed_step":2,"step_count":2})");
  // The step's own failure classifies the run.
  EXPECT_EQ(error_code::classify(PlanFailure::error(later, Error(Category::timeout, "too slow"))).word, "timeout");
}

}  // namespace
}  // namespace rudivedava::tools::exec
