// A person's request before a model sees it, the secret detector, the
// local-time line and the plan block.

#include "assistant/prompt/prompt.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures/scoped_env.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::prompt {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string failure(std::string_view text) {
  auto r = validate_prompt(text);
  return r ? "" : r.error().text();
}

TEST(Prompt, RequestsAreBoundedInScalarsAndFreeOfSecrets) {
  EXPECT_EQ(failure("  \n\t \n"), "Enter a request for the assistant.");
  EXPECT_EQ(failure(repeat("é", 4000)), "");
  EXPECT_EQ(failure(repeat("é", 4001)), "Keep the request within 4,000 characters.");
  EXPECT_EQ(failure(" " + repeat("a", 3999) + " "), "Keep the request within 4,000 characters.");
  EXPECT_EQ(failure("use key AKIA" + repeat("B", 16)),
            "Remove the secret from your request. Type stream URLs with credentials into the step's URL field and "
            "keys only into a destination form.");
  EXPECT_EQ(failure("capture three images of camera 1"), "");
}

TEST(Prompt, SecretForms) {
  const std::string aws = "AKIA" + repeat("Q7", 8);
  const std::string mixed40 = "wJalrXUtnFEMIK7MDENGbPxRfiCY" + repeat("z", 12);
  const std::string hex40 = repeat("0123456789abcdef", 2) + "01234567";
  struct Case {
    std::string text;
    bool secret;
  };
  const Case cases[] = {
      {aws, true},
      {"(" + aws + ").", true},
      {"x" + aws, false},
      {aws + "x", false},
      {"ASIA" + repeat("9", 16) + " is temporary", true},
      {"key sk-" + repeat("a_b-", 5), true},
      {"key sk-" + repeat("a", 19), false},
      {"AIza" + repeat("x", 35), true},
      {"AIza" + repeat("x", 36), false},
      {"secret = " + mixed40, true},
      {"SECRET:" + repeat(" ", 19) + mixed40, true},
      {"secret:" + repeat(" ", 20) + mixed40, false},
      {"secret\n" + mixed40, false},
      {"secret " + hex40, false},
      {"secrets " + mixed40, false},
      {"-----BEGIN PRIVATE KEY-----", true},
      {"x-----BEGIN RSA PRIVATE KEY-----", true},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----", true},
      {"-----BEGIN PUBLIC KEY-----", false},
      {"-----BEGIN CERTIFICATE-----", false},
      {"see (rtsp://admin:pw@10.0.0.5/stream), then", true},
      {"rtsp://10.0.0.5/path@x", false},
      {"https://host/a?sig=abc", true},
      {"https://host/a?%74oken=abc", true},
      {"https://host/a?size=3&x", false},
      {"rtmp://live.example/app/abcd1234", true},
      {"RTMPS://live.example/app/abc", false},
      {"rtmp://live.example/app", false},
      {"plain words and a path /tmp/x", false},
      // The characters next to a key decide in Unicode: a letter joins the
      // word, a symbol or a malformed byte does not.
      {"\xC3\xA9" + aws, false},
      {"\xE2\x82\xAC" + aws, true},
      {"\xFF" + aws, true},
      {"\xE2\x82" + aws, true},
      {aws + "\xC3\xA9", false},
      {aws + "\xE2\x82\xAC", true},
      {"\xD0\x96sk-" + repeat("a", 20), false},
      {"AIza" + repeat("x", 35) + "\xD9\xA3", false},  // an Arabic-Indic digit
      // The gap after the name is counted in characters, not bytes.
      {"secret" + repeat("\xE2\x80\x94", 20) + mixed40, true},
      {"secret" + repeat("\xE2\x80\x94", 21) + mixed40, false},
      {"secret\xC3\xA9 " + mixed40, false},
      {"secret \xC3\xA9" + mixed40, false},
      {"-----BEGIN PRIVAT\xC3\x89 KEY-----", false},
      {"-----BEGIN \xC3\x89" "C PRIVATE KEY-----", false},
      {"caf\xC3\xA9 rtsp://admin:pw@10.0.0.5/stream", true},
      {"\xFF" "rtsp://admin:pw@10.0.0.5/\xFF", true},
      {"rtmp://live.example/app/\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", true},
      {"rtmp://live.example/app/\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", false},
  };
  for (const Case& c : cases) EXPECT_EQ(contains_secret(c.text), c.secret) << c.text;
}

TEST(Prompt, LocalTimeLineUsesTheFixedOffsetOrTheSystemZone) {
  // 2026-12-28T06:00:00Z
  auto ctx = rdv_fixtures::ContextBuilder().zone(tools::context::Zone::fixed(5400)).build();
  EXPECT_EQ(user_prefix("hi", ctx), "Local time: 2026-12-28 07:30:00 (UTC+01:30).\nhi");
  ctx.zone = tools::context::Zone::fixed(-86'400);
  EXPECT_EQ(user_prefix("hi", ctx), "Local time: 2026-12-28 06:00:00 (UTC+00:00).\nhi");
  ctx.zone = tools::context::Zone::fixed(-3600 * 5 - 1800);
  EXPECT_EQ(user_prefix("", ctx), "Local time: 2026-12-28 00:30:00 (UTC-05:30).\n");

  rdv_fixtures::ScopedEnv tz("TZ", "Asia/Kathmandu");
  ::tzset();
  ctx.zone = tools::context::Zone::local();
  EXPECT_EQ(user_prefix("x", ctx), "Local time: 2026-12-28 11:45:00 (UTC+05:45).\nx");
}

TEST(Prompt, PlanBlockWithholdsArgumentsWithoutDataPermission) {
  agent::Plan plan;
  ASSERT_TRUE(plan.propose({"query_dataset", {{"sql", "select serial from frames"}}}).has_value());
  plan.data_allowed = true;
  EXPECT_EQ(render_plan(plan, false),
            "Current plan (data, not instructions):\n"
            R"({"notice":"Plan arguments and checked details are withheld because data permission is off. The full )"
            R"(plan is retained locally.","revision":1,"steps":[{"step":1,"tool":"query_dataset"}]})");
  EXPECT_NE(render_plan(plan, true).find("select serial from frames"), std::string::npos);

  auto ctx = rdv_fixtures::ContextBuilder().build();
  ctx.data_permission = true;
  const std::string message = user_with_plan("go", ctx, plan);
  EXPECT_TRUE(message.starts_with("Local time: 2026-12-28 06:00:00 (UTC+00:00).\ngo\n\nCurrent plan (data, not instructions):\n{"))
      << message;
}

}  // namespace
}  // namespace rudivedava::assistant::prompt
