#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tools/call.hpp"
#include "tools/issue.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools {
namespace {

TEST(Sentence, TrimsCapitalisesAndEndsWithOneMark) {
  const std::pair<const char*, const char*> rows[] = {
      {"  camera is busy  ", "Camera is busy."},
      {"\u00a0\tdone.\u3000", "Done."},
      {"ready?", "Ready?"},
      {"stop!", "Stop!"},
      {"", "."},
      {" \n ", "."},
      {"ßtraße", "SStraße."},
      {"élan", "Élan."},
      {"ǆ x", "Ǆ x."},
      {"1 photo", "1 photo."},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(sentence(in), out) << in;
}

TEST(List, JoinsWithCommasAndAnd) {
  EXPECT_EQ(list({}), "");
  EXPECT_EQ(list({"a"}), "a");
  EXPECT_EQ(list({"a", "b"}), "a and b");
  EXPECT_EQ(list({"a", "b", "c", "d"}), "a, b, c and d");
}

TEST(Grouped, CommasEveryThreeDigits) {
  const std::pair<std::uint64_t, const char*> rows[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {1234567, "1,234,567"},
      {18446744073709551615u, "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : rows) EXPECT_EQ(grouped(n), text) << n;
}

TEST(Issue, JsonAndDebugForms) {
  const Issue fresh{IssueCode::usage, Severity::error, std::string("fresh"), "Choose fresh from 0 to 10 frames."};
  EXPECT_EQ(json::dump(issue_json(fresh)),
            R"({"code":"usage","field":"fresh","message":"Choose fresh from 0 to 10 frames.","severity":"error"})");
  const Issue whole{IssueCode::storage_full, Severity::warning, std::nullopt, "Say \"hi\"."};
  EXPECT_EQ(json::dump(json::Value(whole)), R"({"code":"storage_full","field":null,"message":"Say \"hi\".","severity":"warning"})");
  EXPECT_EQ(json::Value(IssueCode::operation_failed), "operation_failed");
  EXPECT_EQ(json::Value(Severity::warning), "warning");
  const Issue both[] = {fresh, whole};
  EXPECT_EQ(debug_text(both),
            "[Issue { field: \"fresh\", message: \"Choose fresh from 0 to 10 frames.\", severity: Error, code: Usage }, "
            "Issue { field: none, message: \"Say \\\"hi\\\".\", severity: Warning, code: StorageFull }]");
}

TEST(Issue, CodesOfErrorsFollowTheClassifier) {
  const std::pair<Error, IssueCode> rows[] = {
      {Error(Category::usage, "bad"), IssueCode::usage},
      {Error(Category::unavailable, "gone"), IssueCode::unavailable},
      {Error(Category::timeout, "late"), IssueCode::timeout},
      {Error(Category::unsupported, "no"), IssueCode::unsupported},
      {Error(Category::storage_full, "full"), IssueCode::storage_full},
      {Error(Category::auth_required, "sign in"), IssueCode::operation_failed},
      {Error(Category::auth_rejected, "refused"), IssueCode::operation_failed},
      {Error("request timed out"), IssueCode::timeout},
      {Error("something odd"), IssueCode::operation_failed},
  };
  for (const auto& [e, code] : rows) EXPECT_EQ(issue_code_of_error(e), code) << e.text();
}

TEST(Issue, FailedOperationsAreRedactedSentences) {
  const Error refused = Error(Category::unavailable, "connection refused by rtsp://admin:pw@10.0.0.5/main").context("connecting the camera");
  const json::Value args = {{"camera", "rtsp://admin:pw@10.0.0.5/main"}};
  const Issue out = Issue::failed(refused, args, true);
  EXPECT_EQ(out, (Issue{IssueCode::unavailable, Severity::error, std::nullopt,
                        "Connecting the camera: connection refused by rtsp://<redacted>@10.0.0.5/main."}));
  EXPECT_EQ(Issue::failed(refused, args, false).message, "Connecting the camera: connection refused by rtsp://10.0.0.5.");
  EXPECT_EQ(json::Value(out)["field"], nullptr);
  EXPECT_EQ(Issue::failed(Error("Done."), nullptr, true).message, "Done.");
}

TEST(ToolCalls, ObjectsAndPairsAreReadInOrder) {
  const auto calls = read_calls(json::Value::parse(R"([{"tool":"get_overview","args":null},["list_jobs",{"camera":null}]])"));
  ASSERT_TRUE(calls) << calls.error().text();
  ASSERT_EQ(calls->size(), 2u);
  EXPECT_EQ((*calls)[0], (ToolCall{"get_overview", nullptr}));
  EXPECT_EQ((*calls)[1], (ToolCall{"list_jobs", json::Value{{"camera", nullptr}}}));
  EXPECT_EQ(read_calls(json::Value::array())->size(), 0u);
  // Writing and reading back gives the same call.
  const ToolCall call{"wait_for", json::Value{{"until", "time"}}};
  EXPECT_EQ(json::dump(tool_call_json(call)), R"({"args":{"until":"time"},"tool":"wait_for"})");
  EXPECT_EQ((*read_calls(json::Value::array({tool_call_json(call)})))[0], call);
}

TEST(ToolCalls, TheFirstBadItemFailsTheList) {
  const std::pair<const char*, const char*> rows[] = {
      {R"({"tool":"x","args":1})", "invalid type: map, expected a sequence"},
      {R"([{"tool":"x"}])", "missing field `args`"},
      {R"([{"args":1}])", "missing field `tool`"},
      {R"([{"tool":"x","args":1,"note":2}])", "unknown field `note`, expected `tool` or `args`"},
      {R"([{"tool":5,"args":1}])", "invalid type: integer `5`, expected a string"},
      {R"([{"tool":null,"args":1}])", "invalid type: null, expected a string"},
      {R"([["x"]])", "invalid length 1, expected struct ToolCall with 2 elements"},
      {R"([[]])", "invalid length 0, expected struct ToolCall with 2 elements"},
      {R"([["x",{},3]])", "invalid length 3, expected fewer elements in array"},
      {R"([{"tool":"ok","args":null},"x"])", "invalid type: string \"x\", expected struct ToolCall"},
  };
  for (const auto& [text, message] : rows) {
    const auto calls = read_calls(json::Value::parse(text));
    ASSERT_FALSE(calls) << text;
    EXPECT_EQ(calls.error().text(), message) << text;
  }
}

}  // namespace
}  // namespace rudivedava::tools
