#include "assistant/limits/limiter.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "fixtures/planned.hpp"
#include "session_protocol/command.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::assistant::limits {
namespace {

using Issues = std::vector<std::string>;
using rdv_fixtures::planned;
constexpr std::uint64_t kStart = 1'000'000;

Limiter make(const Limits& limits = {}, std::optional<Prices> prices = std::nullopt) {
  auto made = Limiter::create(limits, kStart, std::numeric_limits<std::uint64_t>::max(), prices);
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

Usage tokens(std::uint64_t input, std::uint64_t output) {
  Usage u;
  u.input = input;
  u.output = output;
  return u;
}

TEST(Limiter, CreateCollectsEveryProblemInOrder) {
  Limits limits;
  limits.max_rounds = 0;
  limits.max_bytes = 1000;
  limits.max_cost_usd = 1.0;
  auto refused = Limiter::create(limits, 0, 999, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().issues,
            (Issues{"Enter a round limit from 1 to 1,000.",
                    "Choose a data limit within the remaining storage budget and free disk space.",
                    "Set prices for this model before choosing an estimated cost limit."}));
  EXPECT_TRUE(refused.error().error().has(LimitConfigError::code));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto bad_prices = Limiter::create({}, 0, UINT64_MAX, Prices{nan, -1, 0, 0});
  ASSERT_FALSE(bad_prices.has_value());
  EXPECT_EQ(bad_prices.error().issues, (Issues{"Enter finite, nonnegative prices in US dollars per million tokens."}));
  EXPECT_TRUE(Limiter::create({}, 0, UINT64_MAX, Prices{-0.0, 0, 0, 0}).has_value());
}

TEST(Limiter, RequestCheckRefusesAtTheEdges) {
  Limits limits;
  limits.max_rounds = 2;
  limits.max_input_tokens = 100;
  limits.max_output_tokens = 50;
  Limiter l = make(limits);
  EXPECT_EQ(l.check_request(kStart, {100, 50}), std::nullopt);
  EXPECT_EQ(l.check_request(kStart, {101, 0}), (LimitReached{"input_tokens", 101, 100}));
  EXPECT_EQ(l.check_request(kStart, {0, 51}), (LimitReached{"output_tokens", 51, 50}));
  // Exactly at the end of the wall limit is already past it.
  EXPECT_EQ(l.check_request(kStart + limits.max_wall_ms, {}),
            (LimitReached{"wall", static_cast<double>(limits.max_wall_ms), static_cast<double>(limits.max_wall_ms)}));
  l.add_round();
  l.add_round();
  EXPECT_EQ(l.check_request(kStart, {}), (LimitReached{"rounds", 3, 2}));
  EXPECT_EQ(l.check_request(kStart, {})->text(), "The assistant task reached its rounds limit.");
  EXPECT_EQ((LimitReached{"wall", 0, 0}).text(), "The assistant task reached its time limit.");
  EXPECT_TRUE((LimitReached{"wall", 0, 0}).error().has(LimitReached::code));
}

TEST(Limiter, ProjectedCostCountsAgainstTheCostLimit) {
  Limits limits;
  limits.max_cost_usd = 1.0;
  Limiter l = make(limits, Prices{1.0, 2.0, 0, 0});  // $ per million tokens
  EXPECT_EQ(l.check_request(kStart, {700'000, 150'000}), std::nullopt);  // 0.7 + 0.3
  auto hit = l.check_request(kStart, {700'001, 150'000});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->limit, "cost");
  l.record_usage(tokens(1'500'000, 0));  // $1.50 spent: past the limit before any projection
  EXPECT_EQ(l.check_request(kStart, {}), (LimitReached{"cost", 1.5, 1.0}));
}

TEST(Limiter, ToolCheckCountsTheCallsOwnShare) {
  Limits limits;
  limits.max_images = 2;
  limits.max_bytes = 1000;
  limits.max_recording_ms = 5000;
  Limiter l = make(limits);
  const std::uint64_t now = kStart + limits.max_wall_ms - 100;
  EXPECT_EQ(l.check_tool(now, ToolImpact{.wall_ms = 100}), std::nullopt);
  EXPECT_EQ(l.check_tool(now, ToolImpact{.wall_ms = 101}),
            (LimitReached{"wall", static_cast<double>(limits.max_wall_ms + 1), static_cast<double>(limits.max_wall_ms)}));
  EXPECT_EQ(l.check_tool(kStart, ToolImpact{.images = 3}), (LimitReached{"images", 3, 2}));
  EXPECT_EQ(l.check_tool(kStart, ToolImpact{.recording_ms = 5001}), (LimitReached{"recording_ms", 5001, 5000}));
  l.accumulate_usage(ToolImpact{.bytes = 900, .images = 2});
  EXPECT_EQ(l.check_tool(kStart, ToolImpact{.bytes = 101}), (LimitReached{"bytes", 1001, 1000}));
  EXPECT_EQ(l.check_tool(kStart, ToolImpact{.images = 1}), (LimitReached{"images", 3, 2}));
  // Saturating sums never wrap around into a pass.
  EXPECT_EQ(l.check_tool(kStart, ToolImpact{.bytes = UINT64_MAX})->limit, "bytes");
  EXPECT_EQ(l.check_tool(kStart, ToolImpact{}), std::nullopt) << "a refused check changes nothing";
}

TEST(Limiter, NoticesComeOncePerLimitFromEightyPercent) {
  Limits limits;
  limits.max_rounds = 10;
  limits.max_images = 0;
  limits.max_captures = 5;
  Limiter l = make(limits);
  for (int i = 0; i < 8; ++i) l.add_round();
  l.accumulate_usage(ToolImpact{.captures = 3});
  auto first = l.notices(kStart);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (Notice{"80% of the rounds limit used; finish soon.", "rounds", 8, 10}));
  EXPECT_TRUE(l.notices(kStart).empty());
  l.accumulate_usage(ToolImpact{.captures = 1});
  auto second = l.notices(kStart + limits.max_wall_ms);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].limit, "wall");
  EXPECT_EQ(second[0].text, "80% of the time limit used; finish soon.");
  EXPECT_EQ(second[1].limit, "captures");
}

TEST(Limiter, IdenticalCallsAreCountedAsJsonValues) {
  Limits limits;
  limits.max_identical_calls = 1;
  Limiter l = make(limits);
  const tools::ToolCall a{"capture_image", json::Value{{"camera", "c1"}, {"count", 1}}};
  EXPECT_EQ(l.record_call(a), std::nullopt);
  EXPECT_EQ(l.record_call(a), (LimitReached{"identical_calls", 2, 1}));
  EXPECT_EQ(l.record_call(a), (LimitReached{"identical_calls", 3, 1})) << "a refused call is remembered";
  EXPECT_EQ(l.record_call({"capture_image", json::Value{{"camera", "c1"}, {"count", 2}}}), std::nullopt);
  EXPECT_EQ(l.identical_calls(), 1u);

  const json::Value one_u = json::parse("1");
  const json::Value one_i = json::Value(std::int64_t{1});
  EXPECT_TRUE(same_value(one_u, one_i));
  EXPECT_FALSE(same_value(one_u, json::parse("1.0")));
  EXPECT_FALSE(same_value(json::parse(R"({"a":[1,2]})"), json::parse(R"({"a":[1,2],"b":null})")));
  EXPECT_TRUE(same_value(json::parse(R"({"b":[true,"x"],"a":{}})"), json::parse(R"({"a":{},"b":[true,"x"]})")));
  EXPECT_FALSE(same_value(json::parse("-1"), json::parse("18446744073709551615")));
}

TEST(Limiter, CostStaysUnknownOnceTokensCameWithoutOne) {
  Limiter unpriced = make();
  unpriced.record_usage(tokens(100, 10));
  Usage costed = tokens(1, 1);
  costed.provider_cost_usd = 0.5;
  unpriced.record_usage(costed);
  EXPECT_EQ(unpriced.used().cost_usd, std::nullopt);
  EXPECT_EQ(unpriced.used().usage.provider_cost_usd, std::nullopt);
  EXPECT_EQ(unpriced.used().usage.input, 101u);

  Limiter provider = make();
  provider.record_usage(costed);
  provider.record_usage(costed);
  EXPECT_EQ(provider.used().cost_usd, 1.0);
  EXPECT_EQ(provider.used().usage.provider_cost_usd, 1.0);

  Limiter priced = make({}, Prices{1.0, 1.0, 0, 0});
  Usage first = tokens(1'000'000, 0);
  first.reasoning = 5;
  first.estimated = true;
  priced.record_usage(first);
  priced.record_usage(tokens(0, 500'000));
  EXPECT_EQ(priced.used().cost_usd, 1.5);
  EXPECT_EQ(priced.used().usage.reasoning, 5u);
  EXPECT_TRUE(priced.used().usage.estimated);
}

TEST(Limiter, RemainingReportsWhatIsLeft) {
  Limits limits;
  limits.max_bytes = 100;
  limits.max_data_bytes = 41;
  Limiter l = make(limits);
  json::Value r = l.remaining(kStart + 1000).to_value();
  EXPECT_EQ(r["cost_usd"], nullptr);
  EXPECT_EQ(r["export_bundle_bytes"], 20);
  EXPECT_EQ(r["wall_ms"], limits.max_wall_ms - 1000);
  EXPECT_EQ(r.size(), 12u);
  EXPECT_EQ(l.remaining(kStart + limits.max_wall_ms + 5).wall_ms, 0u);

  Limits costly;
  costly.max_cost_usd = 2.0;
  Limiter c = make(costly, Prices{2.5, 0, 0, 0});
  c.record_usage(tokens(1'000'000, 0));
  EXPECT_EQ(c.remaining(kStart).to_value()["cost_usd"], 0.0);
  EXPECT_EQ(c.used().to_value()["cost_usd"], 2.5);
}

TEST(Projection, CountsBodyBytesWithoutInlineImages) {
  EXPECT_EQ(projection_from_body(json::parse(R"({"a":"12"})"), {}, 0, 77), (Projection{4, 77}));  // 10 bytes
  EXPECT_EQ(projection_from_body(json::Value::object(), {{1000, 750}}, kMessagesProtocol, 0).input_tokens, 1 + 972u);
  EXPECT_EQ(projection_from_body(json::Value::object(), {{1000, 750}}, 0, 0).input_tokens, 1 + 1600u);

  struct Case {
    const char* body;
    const char* counted;
  };
  const Case cases[] = {
      {R"({"image_url":"data:image/png;base64,AAAAAAAA"})", R"({"image_url":"[camera image]"})"},
      {R"({"image_url":{"url":"data:image/jpeg;base64,AAAA"}})", R"({"image_url":{"url":"[camera image]"}})"},
      {R"({"image_url":"data:text/plain;base64,AAAAAAAA"})", R"({"image_url":"data:text/plain;base64,AAAAAAAA"})"},
      {R"({"m":[{"type":"image","source":{"data":"QUFB","type":"base64"}}]})",
       R"({"m":[{"type":"image","source":{"type":"base64"}}]})"},
      {R"({"parts":[{"inlineData":{"data":"QUFB","mimeType":"image/png"}}]})",
       R"({"parts":[{"inlineData":{"mimeType":"image/png"}}]})"},
      {R"({"content":[{"image":{"format":"png","source":{"bytes":"QUFB"}}}]})",
       R"({"content":[{"image":{"format":"png","source":{}}}]})"},
  };
  for (const Case& c : cases) {
    const json::Value body = json::parse(c.body);
    const json::Value before = body;
    EXPECT_EQ(projection_from_body(body, {}, 0, 0).input_tokens, (std::string(c.counted).size() + 2) / 3) << c.body;
    EXPECT_EQ(body, before);
  }
}

tools::exec::Checked checked_with(std::string tool, std::vector<tools::exec::Op> ops) {
  tools::exec::Checked checked(1, tools::ToolCall{std::move(tool), json::Value::object()});
  checked.commands = std::move(ops);
  return checked;
}

TEST(Impact, FollowsTheSessionOperationsOfTheCall) {
  using tools::exec::Op;
  const tools::exec::CameraTarget cam{};
  session::SetMany many;
  many.values.resize(5);
  session::Schedule schedule;
  schedule.count = 4;
  schedule.first_at_ms = 10'000;
  schedule.interval_ms = 1000;
  session::Forward forward;
  forward.duration_ms = 60'000;
  session::DatasetExportIf export_if;
  export_if.max_bytes = 300;
  export_if.timeout_ms = 7000;

  ToolImpact a = ToolImpact::from_checked(
      checked_with("set_features", {Op::CameraCommand{cam, planned(session::SessionCommand(many))},
                                    Op::Command{planned(session::SessionCommand(session::ApplySetup{}))},
                                    Op::Restartable{cam,
                                                    {planned(session::SessionCommand(session::Set{})),
                                                     planned(session::SessionCommand(session::Stop{}))}},
                                    Op::ApplySetup{.target = cam,
                                                   .command = planned(session::SessionCommand(session::ApplySetup{})),
                                                   .changes = 7}}),
      4096, 0);
  EXPECT_EQ(a.setting_changes, 5u + 512 + 1 + 7);
  EXPECT_EQ(a.wall_ms, 480'000u);
  EXPECT_EQ(a.bytes, 4096u);
  EXPECT_EQ(a.images, 0u);

  ToolImpact b = ToolImpact::from_checked(
      checked_with("start_recording", {Op::CameraCommand{cam, planned(session::SessionCommand(schedule))},
                                       Op::StreamCommand{cam, planned(session::SessionCommand(forward))},
                                       Op::Command{planned(session::SessionCommand(export_if))}}),
      0, 50'000);
  EXPECT_EQ(b.captures, 4u);
  EXPECT_EQ(b.recordings, 1u);
  EXPECT_EQ(b.recording_ms, 60'000u);
  EXPECT_EQ(b.effects_until_ms, 110'000u);  // the recording outlasts the last shot at 13 s
  EXPECT_EQ(b.data_bytes, 600u);
  EXPECT_EQ(b.wall_ms, 7000u);

  ToolImpact c = ToolImpact::from_checked(
      checked_with("start_stream", {Op::StreamCommand{cam, planned(session::SessionCommand(session::Forward{}))}}), 0,
      0);
  EXPECT_EQ(c.recordings, 0u);
  EXPECT_EQ(c.recording_ms, std::nullopt);
  EXPECT_EQ(c.effects_until_ms, std::nullopt);
}

}  // namespace
}  // namespace rudivedava::assistant::limits
