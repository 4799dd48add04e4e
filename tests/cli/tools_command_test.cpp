// The `tools` command before a session is touched: its refusals in order,
// the answers of list and describe, the calls it prepares, and the rules
// the runner applies to checked steps.

#include <gtest/gtest.h>

#include "cli/cli_parse.hpp"
#include "cli/failures.hpp"
#include "cli/tools/tools.hpp"
#include "error_code/error_code.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/temp_dir.hpp"

#include <fstream>

namespace rudivedava::cli::tools {
namespace {

using rdv_fixtures::error_of;

ToolsPrepared prepared(const std::vector<std::string>& args) {
  const Invocation cli = parsed(args);
  return prepare(cli, cli.command->get<cmd::Tools>()->command);
}

std::string refusal(const std::vector<std::string>& args) {
  return error_of([&] { (void)prepared(args); }, "");
}

TEST(ToolsPreparation, RefusesInOrderWithTheFixToApply) {
  rdv_fixtures::TempDir dir;
  const std::string missing = (dir / "missing.json").string();
  const std::string plan = (dir / "plan.json").string();
  std::ofstream(plan) << "{}";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--camera", "sim:0", "tools", "list"}, "tools choose their own cameras; omit --camera"},
      {{"--camera", "sim:0", "tools", "describe", "nope"}, "tools choose their own cameras; omit --camera"},
      {{"--session", "has space", "tools", "list"}, ""},
      {{"tools", "describe", "nope"}, "Choose a tool from tools list."},
      {{"tools", "describe", "Get_Overview"}, "Choose a tool from tools list."},
      {{"tools", "call", "nope"}, "Choose a tool from tools list."},
      {{"tools", "call", "get_overview", "--secret-stdin", "--args-file", "-"},
       "Use a JSON file or --args when reading a secret from stdin."},
      {{"tools", "call", "get_overview", "--image-out", "x.png"}, "Use --image-out and --inline-image with inspect_frame only."},
      {{"tools", "call", "get_overview", "--inline-image"}, "Use --image-out and --inline-image with inspect_frame only."},
      {{"tools", "call", "inspect_frame", "--image-out", "-"}, "Choose a file path for --image-out."},
      {{"tools", "call", "inspect_frame", "--image-out", ""}, "Choose a file path for --image-out."},
      {{"tools", "call", "inspect_frame", "--image-out", "x.gif"},
       "Name the --image-out file .png, .jpg or .jpeg; the image is saved in the format its name gives."},
      {{"tools", "call", "get_overview", "--args-file", missing}, "Open the tool JSON file."},
      {{"tools", "call", "get_overview", "--args", "[]"}, "Provide tool arguments as one JSON object."},
      {{"tools", "call", "get_overview", "--args", "\"x\""}, "Provide tool arguments as one JSON object."},
      // The reader's sentence keeps its own full stop, and no second one.
      {{"tools", "call", "get_overview", "--args", R"({"a":1,"a":2})"},
       "Read one JSON argument object: Read JSON without duplicate object fields."},
      {{"tools", "call", "get_overview", "--secret-stdin"}, "Omit --secret-stdin; no step takes a secret."},
      {{"tools", "apply", "-", "--secret-stdin"}, "Use a plan file when reading a secret from stdin."},
  };
  for (const auto& c : cases) {
    const std::string got = refusal(c.args);
    if (c.message.empty()) {
      EXPECT_NE(got, "") << c.args[2];
    } else {
      EXPECT_EQ(got, c.message) << c.args[2] << " " << c.args.back();
    }
  }
}

TEST(ToolsPreparation, RefusalsAreUsageErrors) {
  try {
    (void)prepared({"tools", "describe", "nope"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(error_code::classify(e).status, 2);
  }
}

TEST(ToolsPreparation, ArgumentTextIsBoundedAt256KiB) {
  std::string text = R"({"camera":null})";
  text.resize(kMaxToolJsonBytes, ' ');
  const ToolsPrepared ok = prepared({"tools", "call", "list_jobs", "--args", text});
  ASSERT_TRUE(std::holds_alternative<std::vector<PreparedCall>>(ok));
  text.push_back(' ');
  EXPECT_EQ(refusal({"tools", "call", "list_jobs", "--args", text}), "Use tool JSON no larger than 256 KiB.");

  rdv_fixtures::TempDir dir;
  const auto file = dir / "args.json";
  std::ofstream(file, std::ios::binary) << text;
  EXPECT_EQ(refusal({"tools", "call", "list_jobs", "--args-file", file.string()}), "Use tool JSON no larger than 256 KiB.");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "{\"camera\":\"\xff\"}";
  EXPECT_EQ(refusal({"tools", "call", "list_jobs", "--args-file", file.string()}), "Use UTF-8 for tool JSON.");
}

TEST(ToolsPreparation, SchemaIssuesAreACheckFailureAtStepOne) {
  // Without --args the object is {}, and every field must be present.
  try {
    (void)prepared({"tools", "call", "list_jobs"});
    FAIL();
  } catch (const Error& e) {
    const auto* failure = e.record<::rudivedava::tools::exec::CheckFailure>();
    ASSERT_NE(failure, nullptr);
    ASSERT_EQ(failure->issues_by_step.size(), 1u);
    EXPECT_EQ(failure->issues_by_step[0].step, 1u);
    ASSERT_FALSE(failure->issues_by_step[0].issues.empty());
    EXPECT_EQ(failure->issues_by_step[0].issues[0].field, "camera");
    EXPECT_EQ(failure->checked, json::Value::array());
    EXPECT_EQ(error_code::classify(e).status, 2);
  }
}

TEST(ToolsPreparation, ListAndDescribeAreCompleteAnswers) {
  const auto compact = std::get<json::Value>(prepared({"tools", "list", "--compact"}));
  ASSERT_EQ(compact.size(), 32u);
  for (const auto& entry : compact) EXPECT_EQ(entry.size(), 6u) << entry;
  EXPECT_EQ(compact.front()["name"], "get_overview");
  EXPECT_EQ(compact.back()["name"], "create_folder_destination");

  const auto full = std::get<json::Value>(prepared({"tools", "list"}));
  ASSERT_EQ(full.size(), 32u);
  EXPECT_TRUE(full[8].contains("input_schema"));
  EXPECT_EQ(std::get<json::Value>(prepared({"tools", "describe", "inspect_frame"})), full[8]);
}

TEST(ToolsPreparation, CallBecomesStepOneWithCheckedArguments) {
  const auto calls = std::get<std::vector<PreparedCall>>(prepared({"tools", "call", "list_jobs", "--args", R"({"camera":null})"}));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].step, 1u);
  EXPECT_EQ(calls[0].call.tool, "list_jobs");
  EXPECT_EQ(calls[0].call.args, json::parse(R"({"camera":null})"));
}

TEST(ToolsPreparation, PlansBecomeNumberedCallsWithAtMostOneSecretStep) {
  rdv_fixtures::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  const std::string stream =
      R"({"tool":"stream_to_url","args":{"camera":"sim:0","url":"rtsp://127.0.0.1:8554/x","duration":null,"codec":null,"bitrate":null,"fps":null}})";
  const std::string stop = R"({"tool":"stop_recording","args":{"camera":"sim:0"}})";
  const std::string one = write("one.json", R"({"version":1,"calls":[)" + stop + "," + stream + "]}");
  const std::string two = write("two.json", R"({"version":1,"calls":[)" + stream + "," + stream + "]}");
  const std::string none = write("none.json", R"({"version":1,"calls":[)" + stop + "]}");
  const std::string old = write("old.json", R"({"version":2,"calls":[)" + stop + "]}");

  const auto calls = std::get<std::vector<PreparedCall>>(prepared({"tools", "apply", one, "--secret-stdin"}));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].step, 1u);
  EXPECT_EQ(calls[1].step, 2u);
  EXPECT_EQ(calls[1].call.tool, "stream_to_url");
  EXPECT_EQ(refusal({"tools", "apply", two, "--secret-stdin"}), "Use --secret-stdin with exactly one step that takes a secret.");
  EXPECT_EQ(refusal({"tools", "apply", none, "--secret-stdin"}), "Omit --secret-stdin; no step takes a secret.");
  EXPECT_EQ(refusal({"tools", "apply", old}), "Use plan version 1.");
  EXPECT_EQ(refusal({"tools", "apply", (dir / "absent.json").string()}), "Open the tool JSON file.");
}

TEST(ToolsRunner, TheSecretGoesOnlyToItsStepAndField) {
  StdinSecret secret(sys::SecretBuffer("pw"), std::pair<std::uint64_t, std::string>{2, "password"});
  EXPECT_EQ(secret.secret(2, "password"), "pw");
  EXPECT_EQ(secret.secret(1, "password"), std::nullopt);
  EXPECT_EQ(secret.secret(2, "secret"), std::nullopt);
  StdinSecret nothing(std::nullopt, std::pair<std::uint64_t, std::string>{1, "password"});
  EXPECT_EQ(nothing.secret(1, "password"), std::nullopt);
}

TEST(ToolsRunner, PasswordFieldsAreTheStreamSteps) {
  const std::vector<PreparedCall> calls = {{1, {"stream_to_url", nullptr}}, {2, {"capture_photos", nullptr}}, {3, {"stream_to_url", nullptr}}};
  const auto fields = password_field(calls);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], (std::pair<std::uint64_t, std::string>{1, "password"}));
  EXPECT_EQ(fields[1], (std::pair<std::uint64_t, std::string>{3, "password"}));
  EXPECT_TRUE(password_field({}).empty());
}

using rt::Risk;
using rt::exec::Checked;

Checked step(rt::StepId id, Risk risk, std::vector<rt::Issue> issues = {}) {
  Checked c(id, {"capture_photos", json::Value::object()});
  c.risk = risk;
  c.issues = std::move(issues);
  return c;
}

TEST(ToolsRunner, ConfirmationNamesTheHighestRiskThatNeedsIt) {
  struct Case {
    std::vector<Risk> risks;
    std::optional<Risk> expected;
  } cases[] = {
      {{}, std::nullopt},
      {{Risk::observe, Risk::reversible, Risk::bounded}, std::nullopt},
      {{Risk::bounded, Risk::disruptive}, Risk::disruptive},
      {{Risk::human_only, Risk::disruptive}, Risk::human_only},
  };
  for (const auto& c : cases) {
    std::vector<Checked> checked;
    for (Risk r : c.risks) checked.push_back(step(checked.size() + 1, r));
    EXPECT_EQ(highest_confirmation_risk(checked), c.expected) << c.risks.size();
  }
}

TEST(ToolsRunner, BlockingIssuesKeepEveryIssueOfAnErringStep) {
  const rt::Issue warning{rt::IssueCode::usage, rt::Severity::warning, std::nullopt, "Check the light."};
  const rt::Issue error = rt::issue_for_field("count", "Choose 1 to 1000 photos.");
  std::vector<Checked> fine = {step(1, Risk::bounded, {warning})};
  EXPECT_FALSE(blocking_issues(fine));

  std::vector<Checked> checked = {step(1, Risk::bounded, {warning}), step(2, Risk::bounded, {warning, error}),
                                  step(3, Risk::bounded)};
  const auto failure = blocking_issues(checked);
  ASSERT_TRUE(failure);
  ASSERT_EQ(failure->issues_by_step.size(), 1u);
  EXPECT_EQ(failure->issues_by_step[0].step, 2u);
  EXPECT_EQ(failure->issues_by_step[0].issues, (std::vector<rt::Issue>{warning, error}));
  EXPECT_EQ(failure->checked.size(), 3u);

  const auto read = read_failure(checked, {error});
  EXPECT_EQ(read.issues_by_step[0].step, 1u);
  EXPECT_EQ(read.checked.size(), 3u);
}

TEST(ToolsRunner, ConfirmationDetailsAreRedacted) {
  const ToolsConfirmationRequired refusal{"human_only",
                                          json::parse(R"([{"call":{"args":{"url":"rtsp://u:hunter2@h/x","password":"pw"}}}])")};
  EXPECT_EQ(refusal.text(), "This action is human_only; pass --confirmed-by-user only after the user approved this exact action.");
  const std::string details = json::dump(refusal.details());
  EXPECT_EQ(details.find("hunter2"), std::string::npos) << details;
  EXPECT_EQ(details.find("\"pw\""), std::string::npos) << details;
  EXPECT_EQ(refusal.details()["risk"], "human_only");
}

TEST(ToolsRunner, WithoutASessionTheFirstCallThatNeedsOneFailsAtStepOne) {
  const Invocation cli = parsed({"tools", "call", "list_jobs", "--args", R"({"camera":null})"});
  const auto& command = cli.command->get<cmd::Tools>()->command;
  const std::vector<PreparedCall> calls = {{1, {"get_overview", json::Value::object()}},
                                           {2, {"inspect_frame", json::Value::object()}}};
  try {
    (void)run(cli, command, calls);
    FAIL();
  } catch (const Error& e) {
    const auto* failure = e.record<::rudivedava::tools::exec::CheckFailure>();
    ASSERT_NE(failure, nullptr);
    ASSERT_EQ(failure->issues_by_step.size(), 1u);
    EXPECT_EQ(failure->issues_by_step[0].step, 1u);
    EXPECT_EQ(failure->issues_by_step[0].issues[0].message,
              "inspect_frame needs a running session; start one with `rudivedava serve --name NAME` (or `gui --name NAME`) "
              "and connect the camera there");
    EXPECT_EQ(error_code::classify(e).status, 2);
  }
}

}  // namespace
}  // namespace rudivedava::cli::tools
