#include <gtest/gtest.h>

#include "assistant/http/provider_error.hpp"
#include "cli/failures.hpp"
#include "cli/report.hpp"
#include "dataset/command.hpp"
#include "engine/capture.hpp"
#include "scrub/scrub.hpp"
#include "storage/policy.hpp"
#include "storage/writer.hpp"
#include "tools/failure.hpp"
#include "workflow/failure.hpp"

namespace rudivedava::cli {
namespace {

TEST(ErrorCode, TypedCategoriesAndOwnCodesComeBeforeTheWordTable) {
  // The text says "timed out" but the category decides.
  EXPECT_EQ(error_code(Error(Category::unsupported, "camera timed out")), (ErrorCodeWord{"unsupported", 5}));
  EXPECT_EQ(error_code(invalid_input("bad value: connection refused")), (ErrorCodeWord{"usage", 2}));
  // A category deeper in the chain still counts.
  EXPECT_EQ(error_code(Error(Category::storage_full, "disk").context("capturing shot.png")), (ErrorCodeWord{"storage_full", 6}));
  EXPECT_EQ(error_code(Error(Category::auth_rejected, "refused")), (ErrorCodeWord{"auth_rejected", 1}));
  EXPECT_EQ(error_code(Error(Category::auth_required, "sign in")), (ErrorCodeWord{"auth_required", 1}));
  EXPECT_EQ(error_code(Error(Category::usage, "x")), (ErrorCodeWord{"usage", 2}));
}

TEST(ErrorCode, CodesReceivedFromAnotherProcessDecideBeforeTheWordTable) {
  struct Case {
    Error failure;
    ErrorCodeWord want;
  };
  const Case cases[] = {
      // The storage_full word never crosses; the code does.
      {Error::received("the save exceeds the budget", std::nullopt, {"storage.full"}), {"storage_full", 6}},
      {Error::received("no frame came", std::nullopt, {"engine.frame_wait"}), {"timeout", 4}},
      {engine::frame_timeout().context("capture"), {"timeout", 4}},
      // A category that crossed still comes first.
      {Error::received("camera is gone", Category::unavailable, {"engine.frame_wait"}), {"unavailable", 3}},
      {Error::received("no frame came", std::nullopt, {"other.code"}), {"operation_failed", 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(error_code(c.failure), c.want) << c.failure.text();
}

TEST(ErrorCode, ForeignTextsAreReadLowerCasedInTableOrder) {
  struct Case {
    const char* text;
    ErrorCodeWord want;
  };
  const Case cases[] = {
      {"Connection Refused by peer", {"unavailable", 3}},
      {"waiting for session 'lab' response: Connection reset by peer", {"unavailable", 3}},
      {"No space left on device", {"storage_full", 6}},
      {"STORAGE FULL", {"storage_full", 6}},
      {"request timed out: device not found", {"timeout", 4}},  // timeout rows come before "not found"
      {"feature not supported", {"unsupported", 5}},
      {"trigger disabled", {"unsupported", 5}},
      {"temporary failure in name resolution", {"unavailable", 3}},
      {"camera is in use by another application", {"unavailable", 3}},
      {"deadline exceeded", {"timeout", 4}},
      {"/media/usb is not mounted", {"unavailable", 3}},
      {"something odd happened", {"operation_failed", 1}},
      {"", {"operation_failed", 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_code(Error(c.text)), c.want) << c.text;
  }
  // The whole chain text is searched, not only the outermost link.
  EXPECT_EQ(error_code(Error("host is down").context("connecting to 10.0.0.2")), (ErrorCodeWord{"unavailable", 3}));
}

TEST(ExistsHint, CandidateGetsTheSequenceBeforeTheLastDotOfTheName) {
  const Error exists = storage::output_exists("x");
  struct Case {
    const char* path;
    const char* candidate;
  };
  const Case cases[] = {
      {"shot.png", "'shot-{seq}.png'"},
      {"frames/shot.png", "'frames/shot-{seq}.png'"},
      {"shots/a.tar.gz", "'shots/a.tar-{seq}.gz'"},
      {"shot", "'shot-{seq}'"},
      {".hidden", "'.hidden-{seq}'"},
      {"a.b/c", "'a.b/c-{seq}'"},
      {"it's.png", "'it'\\''s-{seq}.png'"},  // quoted as one shell word
  };
  for (const auto& c : cases) {
    auto hint = exists_hint(exists, c.path);
    ASSERT_TRUE(hint) << c.path;
    EXPECT_EQ(*hint, std::string("add {seq} to the name (-o ") + c.candidate + ") or pass --on-exists number") << c.path;
  }
}

TEST(ExistsHint, OnlyForOutputExistsFailures) {
  EXPECT_FALSE(exists_hint(Error("disk full"), "shot.png"));
  // The code decides, found anywhere in the chain or received from the
  // process that failed; the words alone do not.
  EXPECT_FALSE(exists_hint(Error("output already exists: shot.png"), "shot.png"));
  EXPECT_TRUE(exists_hint(storage::output_exists("shot.png").context("capture"), "shot.png"));
  EXPECT_TRUE(exists_hint(Error::received("capture: it is there", std::nullopt, {"storage.output_exists"}), "shot.png"));
}

TEST(ErrorEnvelope, KeysInByteOrderAndDetailsOnlyWhenThereAreAny) {
  EXPECT_EQ(json::dump(error_envelope("timeout", "late", nullptr)),
            R"({"error":{"code":"timeout","message":"late"},"ok":false,"version":1})");
  EXPECT_EQ(json::dump(error_envelope("usage", "m", json::Value{{"hint", "h"}})),
            R"({"error":{"code":"usage","details":{"hint":"h"},"message":"m"},"ok":false,"version":1})");
}

using ::rudivedava::assistant::http::ProviderError;
using ::rudivedava::assistant::http::ProviderErrorKind;
using ::rudivedava::tools::Issue;
using ::rudivedava::tools::IssueCode;
using ::rudivedava::tools::Severity;
using ::rudivedava::tools::exec::CheckFailure;
using ::rudivedava::tools::exec::PlanFailure;

Error check_failure(std::vector<CheckFailure::StepIssues> steps) {
  return CheckFailure::error(CheckFailure{std::move(steps), json::Value::array()});
}

Error task_failure(std::int32_t status, json::Value details = json::Value::object()) {
  return assistant::AssistantTaskFailure::error({"the task stopped", status, std::move(details)});
}

TEST(ErrorCode, TypedFailuresRankBeforeCategoriesAndWords) {
  struct Case {
    Error failure;
    ErrorCodeWord want;
  };
  const Case cases[] = {
      // A provider failure decides wherever it sits, whatever else is there.
      {ProviderError::error({ProviderErrorKind::rate_limited}).context(Category::timeout, "asking"), {"unavailable", 3}},
      {ProviderError::error({ProviderErrorKind::timeout}), {"timeout", 4}},
      {ProviderError::error({ProviderErrorKind::auth}), {"operation_failed", 1}},
      // An assistant task carries its status; the word follows it.
      {task_failure(4), {"timeout", 4}},
      {task_failure(9), {"operation_failed", 9}},
      {task_failure(2).context("connection refused"), {"usage", 2}},
      // A check failure's first error issue decides, even under a category.
      {check_failure({{1, {{IssueCode::timeout, Severity::warning, std::nullopt, "slow"}}},
                      {2, {{IssueCode::unsupported, Severity::error, std::nullopt, "no"}}}})
           .context(Category::timeout, "planning"),
       {"unsupported", 5}},
      {check_failure({{1, {{IssueCode::storage_full, Severity::warning, std::nullopt, "w"}}}}), {"usage", 2}},
      {check_failure({}), {"usage", 2}},
      {cli::tools::ToolsConfirmationRequired::error({"disruptive", nullptr}), {"usage", 2}},
      {dataset::usage("no dataset is open").context(Category::unavailable, "dataset note"), {"usage", 2}},
      // A plan failure looks through to its step's failure.
      {PlanFailure::error({}, Error("host is down")), {"unavailable", 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(error_code(c.failure), c.want) << c.failure.text();
}

// Tool issues take their code from the same classifier as the command
// line: the same word, the sign-in words and any other becoming
// operation_failed.
TEST(ErrorCode, ToolIssuesAndTheCommandLineClassifyAlike) {
  const Error failures[] = {
      ProviderError::error({ProviderErrorKind::rate_limited}).context(Category::timeout, "asking"),
      ProviderError::error({ProviderErrorKind::auth}),
      task_failure(4),
      task_failure(9),
      check_failure({{2, {{IssueCode::storage_full, Severity::error, std::nullopt, "full"}}}}).context(Category::timeout, "planning"),
      check_failure({}),
      cli::tools::ToolsConfirmationRequired::error({"human_only", nullptr}),
      invalid_input("bad value: connection refused"),
      dataset::usage("no dataset is open").context(Category::unavailable, "dataset note"),
      Error(Category::unsupported, "camera timed out"),
      Error(Category::auth_required, "sign in"),
      Error(Category::auth_rejected, "refused"),
      Error("No space left on device"),
      Error("host is down").context("connecting to 10.0.0.2"),
      Error("deadline exceeded"),
      PlanFailure::error({}, Error("feature not supported")),
      Error::received("no frame came", std::nullopt, {"engine.frame_wait"}),
      Error::received("the store is full", std::nullopt, {"storage.full"}),
      Error("something odd happened"),
  };
  for (const Error& e : failures) {
    const std::string_view word = error_code(e).word;
    const bool kept = word == "usage" || word == "unavailable" || word == "timeout" || word == "unsupported" || word == "storage_full";
    EXPECT_EQ(::rudivedava::tools::issue_code_word(::rudivedava::tools::issue_code_of_error(e)), kept ? word : "operation_failed")
        << e.text();
  }
}

TEST(FailureReport, MessagesDetailsAndHumanLines) {
  // Without typed failures or a hint there are no details.
  FailureReport plain = describe_failure(Error("boom"), std::nullopt);
  EXPECT_TRUE(plain.details.is_null());
  EXPECT_EQ(plain.human, "rudivedava: boom\n");

  // The exists hint follows the message, and lands in the details.
  FailureReport exists = describe_failure(storage::output_exists("shot.png").context("capture"), std::string("shot.png"));
  EXPECT_NE(exists.human.find("\nrudivedava: to keep both, add {seq} to the name (-o 'shot-{seq}.png') or pass --on-exists number\n"),
            std::string::npos);
  EXPECT_EQ(exists.details["hint"], "add {seq} to the name (-o 'shot-{seq}.png') or pass --on-exists number");

  // One line per issue, warnings included, and nothing else.
  FailureReport check = describe_failure(
      check_failure({{1, {{IssueCode::usage, Severity::warning, std::string("camera"), "pick one"}}},
                     {3, {{IssueCode::usage, Severity::error, std::nullopt, "bad step"}}}}),
      std::string("shot.png"));
  EXPECT_EQ(check.human, "rudivedava: step 1 (camera): pick one\nrudivedava: step 3: bad step\n");
  EXPECT_EQ(check.message, "step 3: bad step");
  EXPECT_EQ(check.details["issues"].size(), 2u);
  EXPECT_EQ(check.details["issues"][0]["field"], "camera");
  EXPECT_TRUE(check.details.contains("checked"));
  EXPECT_EQ(describe_failure(check_failure({}), std::nullopt).human, "");

  // A confirmation says why before what to do: each reason of each step
  // that needs it, and a tool risky in itself by its title.
  const json::Value checked = json::parse(R"([
    {"risk":"reversible","reasons":[],"title":"Set camera settings"},
    {"risk":"disruptive","reasons":["A person recently changed this camera.","Writes a feature outside the image-quality allowlist."],"title":"Set camera settings"},
    {"risk":"human_only","reasons":[],"title":"Create folder destination"}])");
  FailureReport confirm =
      describe_failure(cli::tools::ToolsConfirmationRequired::error({"human_only", checked}), std::nullopt);
  EXPECT_EQ(confirm.human,
            "rudivedava: step 2 is disruptive: A person recently changed this camera.\n"
            "rudivedava: step 2 is disruptive: Writes a feature outside the image-quality allowlist.\n"
            "rudivedava: step 3 is human_only: Create folder destination always needs a person's approval.\n"
            "rudivedava: This action is human_only; pass --confirmed-by-user only after the user approved this exact "
            "action.\n");

  // A provider failure inside a task: the task's details, the provider's
  // entries over them, and the provider's text as the message.
  Error task = assistant::AssistantTaskFailure::error({"the task stopped", 3, json::Value{{"task", "t1"}, {"kind", "mine"}}});
  Error both = std::move(task).context_record(ProviderError{ProviderErrorKind::rate_limited, 429, 30, std::string("slow down"), false},
                                              "provider");
  FailureReport merged = describe_failure(both, std::nullopt);
  EXPECT_EQ(merged.message, "The provider is limiting requests. Wait and try again, or check your quota.");
  EXPECT_EQ(merged.details["task"], "t1");
  EXPECT_EQ(merged.details["kind"], "rate_limited");
  EXPECT_EQ(merged.details["status"], 429);
  EXPECT_EQ(merged.details["retry_after_s"], 30);
  EXPECT_EQ(merged.details["provider_message"], "slow down");
  EXPECT_TRUE(merged.task_report);

  // A provider message that is to be shown is the text.
  EXPECT_EQ(describe_failure(ProviderError::error({ProviderErrorKind::rejected, 400, std::nullopt, std::string("model gone"), true}),
                             std::nullopt)
                .message,
            "model gone");
}

TEST(FailureReport, WorkflowFailureCountsOnlyOutermost) {
  workflow::WorkflowFailure f{2, 3, json::Value{{"op", "capture"}}, json::Value::array({json::Value{{"step", 1}}})};
  Error stopped = workflow::WorkflowFailure::error(f, Error("camera timed out"));
  EXPECT_EQ(stopped.text(), "workflow stopped at step 2 of 3 after 1 completed steps: camera timed out");
  FailureReport r = describe_failure(stopped.context("applying line1.json"), std::nullopt);
  EXPECT_EQ(r.message, "workflow stopped at step 2 of 3 after 1 completed steps: camera timed out");
  EXPECT_EQ(r.details["step"], 2);
  EXPECT_EQ(r.details["completed_steps"], 1);
  EXPECT_EQ(r.code, (ErrorCodeWord{"timeout", 4}));
  // Under another coded failure it is only a cause.
  FailureReport deeper = describe_failure(std::move(stopped).context(invalid_input_code, "outer"), std::nullopt);
  EXPECT_TRUE(deeper.details.is_null());
  EXPECT_EQ(deeper.message, "outer: workflow stopped at step 2 of 3 after 1 completed steps: camera timed out");
}

TEST(FailureReport, MessagePassesTheScrubber) {
  scrub::register_secret("hunter2-secret-value");
  FailureReport r = describe_failure(Error("login failed for hunter2-secret-value"), std::nullopt);
  EXPECT_EQ(r.message, "login failed for <redacted>");
}

}  // namespace
}  // namespace rudivedava::cli
