/*
 * Checks how token counts are read from provider replies and from on-device runs, how they are
 * written as JSON, and how they are turned into a cost. When a reply lacks a needed count, byte
 * sizes stand in for it and the result is marked as estimated. Expected values are compared
 * through their JSON form, so the reading tests lean on the same writer that has its own test
 * here.
 */
#include "assistant/usage/usage.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace rudivedava::assistant {
namespace {

// The largest 64-bit count, where sums stop instead of wrapping round to a small number.
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// One reply with the counts it must give.
struct Case {
  const char* name;
  // Selects which field names are looked for. A number without a reader of its own, such as 9 in
  // the table, is read like 0.
  std::uint8_t protocol;
  const char* reply;
  // Used only where the reply has no usable count: a third of the bytes, rounded up, so 10 bytes
  // give 4 tokens and 7 give 3.
  std::uint64_t input_bytes, output_bytes;
  // In order: input, cache read, cache write, output, reasoning, provider cost, estimated.
  Usage expected;
};

TEST(Usage, ReadsEachProtocolsCounts) {
  // Cached tokens are taken out of the input, never below zero: 50 with 20 cached leaves 30, and
  // 1000 with 1200 cached leaves 0. For protocol 3, 100 prompt plus 5 tool tokens less 30 cached
  // gives 75, and 50 thoughts join 100 candidates for 150. Iterations are added up, 5 + 3 and 7 +
  // 2; an empty list counts as a real zero, so its 30 bytes are not used for an estimate. Negative
  // or fractional counts are treated as missing.
  const Case cases[] = {
      {"chat cached beyond prompt", 0,
       R"({"usage":{"prompt_tokens":1000,"prompt_tokens_details":{"cached_tokens":1200},"completion_tokens":5}})", 0, 0,
       {0, 1200, 0, 5, {}, {}, false}},
      {"chat miss tokens win", 0,
       R"({"usage":{"prompt_cache_miss_tokens":40,"prompt_cache_hit_tokens":60,"prompt_tokens":100,"completion_tokens":1,
           "completion_tokens_details":{"reasoning_tokens":3},"cost":0}})", 0, 0,
       {40, 60, 0, 1, 3, 0.0, false}},
      {"chat negative and text costs", 0, R"({"usage":{"prompt_tokens":1,"completion_tokens":2,"cost":-0.5}})", 0, 0,
       {1, 0, 0, 2, {}, {}, false}},
      {"chat cost as text", 0, R"({"usage":{"prompt_tokens":1,"completion_tokens":2,"cost":"1"}})", 0, 0,
       {1, 0, 0, 2, {}, {}, false}},
      {"nothing anywhere: estimates", 0, R"({"id":"x"})", 10, 7, {4, 0, 0, 3, {}, {}, true}},
      {"nothing, no input bytes", 2, R"({})", 0, 1, {0, 0, 0, 1, {}, {}, true}},
      {"counts at top level", 4, R"({"inputTokens":3,"outputTokens":4,"cacheReadInputTokens":5})", 0, 0,
       {3, 5, 0, 4, {}, {}, false}},
      {"output missing", 1, R"({"usage":{"input_tokens":9}})", 0, 4, {9, 0, 0, 2, {}, {}, true}},
      {"input missing keeps output", 1, R"({"usage":{"input_tokens":-1,"output_tokens":4}})", 6, 100,
       {2, 0, 0, 4, {}, {}, true}},
      {"fraction is no count", 4, R"({"usage":{"inputTokens":1.5,"outputTokens":4}})", 3, 0, {1, 0, 0, 4, {}, {}, true}},
      {"responses cached", 1,
       R"({"usage":{"input_tokens":50,"input_tokens_details":{"cached_tokens":20},"output_tokens":8,
           "output_tokens_details":{"reasoning_tokens":2}}})", 0, 0,
       {30, 20, 0, 8, 2, {}, false}},
      {"messages caches", 2,
       R"({"usage":{"input_tokens":5,"output_tokens":6,"cache_read_input_tokens":7,"cache_creation_input_tokens":8}})", 0,
       0, {5, 7, 8, 6, {}, {}, false}},
      {"messages iterations", 2,
       R"({"usage":{"iterations":[{"input_tokens":5,"output_tokens":7},{"input_tokens":3,"output_tokens":2}]}})", 0, 0,
       {8, 0, 0, 9, {}, {}, false}},
      {"messages empty iterations", 2, R"({"usage":{"iterations":[]}})", 30, 30, {0, 0, 0, 0, {}, {}, false}},
      {"messages iterations saturate", 2,
       R"({"usage":{"iterations":[{"input_tokens":18446744073709551615,"output_tokens":1},
           {"input_tokens":5,"output_tokens":1}]}})", 0, 0,
       {kMax, 0, 0, 2, {}, {}, false}},
      {"generate thoughts count as output", 3,
       R"({"usageMetadata":{"promptTokenCount":100,"cachedContentTokenCount":30,"toolUsePromptTokenCount":5,
           "candidatesTokenCount":100,"thoughtsTokenCount":50}})", 0, 0,
       {75, 30, 0, 150, 50, {}, false}},
      {"generate estimate leaves thoughts out", 3, R"({"usageMetadata":{"promptTokenCount":1,"thoughtsTokenCount":50}})",
       0, 6, {1, 0, 0, 2, 50, {}, true}},
      {"unknown protocol reads chat", 9, R"({"usage":{"prompt_tokens":2,"completion_tokens":3}})", 0, 0,
       {2, 0, 0, 3, {}, {}, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Usage got = Usage::from_protocol(c.protocol, json::parse(c.reply), c.input_bytes, c.output_bytes);
    // An unset cost is written as null and a zero cost as 0.0, so the two do not pass for each
    // other.
    EXPECT_EQ(got.to_json(), c.expected.to_json());
  }
}

// One number alone gives no usage at all, with no estimate for the other. A complete pair is
// always marked as estimated and costs 0.0.
TEST(Usage, OnDeviceCountsNeedBothNumbers) {
  const auto u = usage::local(json::parse(R"({"local_usage":{"input_tokens":4,"output_tokens":5}})"));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->to_json(), (Usage{4, 0, 0, 5, {}, 0.0, true}).to_json());
  EXPECT_FALSE(usage::local(json::parse(R"({"local_usage":{"input_tokens":4}})")));
  EXPECT_FALSE(usage::local(json::parse(R"({"local_usage":[1,2]})")));
}

TEST(Usage, JsonFormHasAllSevenKeys) {
  // The exact text is fixed: keys in alphabetical order, and unset optional values present as null
  // instead of left out.
  EXPECT_EQ(Usage{}.to_json().dump(),
            R"({"cache_read":0,"cache_write":0,"estimated":false,"input":0,"output":0,"provider_cost_usd":null,"reasoning":null})");
}

TEST(Usage, CostPrefersTheProvidersFigureThenPrices) {
  const Prices prices{3.0, 15.0, 0.3, 3.75};
  // Prices are per million tokens: 2 million input at 3.0 is 6.0 and half a million output at 15.0
  // is 7.5, together 13.5.
  Usage u{2'000'000, 0, 0, 500'000, {}, {}, false};
  EXPECT_DOUBLE_EQ(*Usage::estimated_cost(u, prices), 13.5);
  // Without prices or a provider figure there is no cost, which is not the same as a cost of zero.
  EXPECT_FALSE(Usage::estimated_cost(u, std::nullopt));
  u.cache_read = 1'000'000;
  u.cache_write = 1'000'000;
  EXPECT_DOUBLE_EQ(*Usage::estimated_cost(u, prices), 13.5 + 0.3 + 3.75);

  // Zero is a real figure from the provider and wins over the 17.55 that the prices would give.
  u.provider_cost_usd = 0.0;
  EXPECT_EQ(Usage::estimated_cost(u, prices), 0.0);
  // A negative figure is ignored and the prices decide again.
  u.provider_cost_usd = -1.0;
  EXPECT_DOUBLE_EQ(*Usage::estimated_cost(u, prices), 17.55);
  u.provider_cost_usd.reset();
  // A single unusable price withdraws the whole cost, so no partial sum is returned.
  for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    Prices p = prices;
    p.cache_write = bad;
    EXPECT_FALSE(Usage::estimated_cost(u, p)) << bad;
  }
  // The product is too large for a double and becomes infinite, which is reported as no cost.
  const Usage huge{kMax, 0, 0, 0, {}, {}, false};
  EXPECT_FALSE(Usage::estimated_cost(huge, Prices{std::numeric_limits<double>::max(), 0, 0, 0}));
}

}  // namespace
}  // namespace rudivedava::assistant
