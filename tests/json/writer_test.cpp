#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "json/json.hpp"

using namespace rudivedava;
using json::Value;

TEST(JsonWriter, DoublesFollowTheShortestFormRule) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {0.5, "0.5"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {2.5e-7, "2.5e-7"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {123456.789, "123456.789"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.value), c.text) << c.value;
}

TEST(JsonWriter, PlainDecimalHasNoExponent) {
  EXPECT_EQ(json::plain_decimal(10.0), "10");
  EXPECT_EQ(json::plain_decimal(0.5), "0.5");
  EXPECT_EQ(json::plain_decimal(1e-7), "0.0000001");
  EXPECT_EQ(json::plain_decimal(1e20), "100000000000000000000");
  EXPECT_EQ(json::plain_decimal(-4096.25), "-4096.25");
}

TEST(JsonWriter, StringsEscapeOnlyWhatTheRuleSays) {
  std::string out;
  json::write_string(out, std::string("q\"b\\n\n\x1f\x1b\x7f/\xc3\xa9\b\f\r\t") + std::string(1, '\0'));
  EXPECT_EQ(out, "\"q\\\"b\\\\n\\n\\u001f\\u001b\x7f/\xc3\xa9\\b\\f\\r\\t\\u0000\"");
}

TEST(JsonWriter, CompactDocumentInKeyOrder) {
  Value v = Value::object();
  v["op"] = "select";
  v["camera"] = "sim:0";
  v["n"] = std::uint64_t{5};
  v["neg"] = std::int64_t{-5};
  v["list"] = Value::array({true, nullptr, 1.5});
  v["empty"] = Value::object();
  EXPECT_EQ(json::dump(v),
            "{\"camera\":\"sim:0\",\"empty\":{},\"list\":[true,null,1.5],\"n\":5,\"neg\":-5,\"op\":\"select\"}");
}

TEST(JsonWriter, WriterKeepsDeclarationOrder) {
  std::string out;
  json::Writer w(out);
  w.begin_object().field("op", "connect").field("camera", "sim:0").field("timeout_ms", std::uint64_t{5000});
  w.key("list").begin_array().u64(1).i64(-2).f64(1.0).end_array();
  w.key("empty").begin_array().end_array();
  w.key("none").null();
  w.end_object();
  EXPECT_EQ(out, "{\"op\":\"connect\",\"camera\":\"sim:0\",\"timeout_ms\":5000,\"list\":[1,-2,1.0],\"empty\":[],\"none\":null}");
}

TEST(JsonWriter, PrettyOutput) {
  Value v = json::parse("{\"b\":[1,2],\"a\":{},\"c\":[]}");
  EXPECT_EQ(json::dump_pretty(v), "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": []\n}");
}

TEST(JsonWriter, RoundTripsThroughTheReader) {
  const char* texts[] = {
      "{\"a\":[1,-1,1.5,1e+300,5e-324,\"x\\u0001\",true,false,null],\"b\":{\"c\":{}}}",
      "[0.1,0.2,0.30000000000000004,123456789012345680000.0]",
  };
  for (const char* t : texts) {
    Value v = json::parse(t);
    EXPECT_EQ(json::parse(json::dump(v)), v);
  }
  EXPECT_EQ(json::dump(json::parse(texts[0])), texts[0]);
}
