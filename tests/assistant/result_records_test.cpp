#include <gtest/gtest.h>

#include <string>

#include "assistant/conversation/records.hpp"

namespace rudivedava::assistant::conversation {
namespace {

using json::Value;

constexpr const char* kSummary = "The tool result exceeded 24 KiB. Ask for a narrower observation.";

// Counts as the limiter writes them: unsigned numbers.
Value remaining_object() {
  return Value{{"rounds", 3u},
               {"wall_ms", 1000u},
               {"input_tokens", 5u},
               {"output_tokens", 6u},
               {"cost_usd", 0.25},
               {"images", 1u},
               {"captures", 2u},
               {"bytes", 7u},
               {"recordings", 0u},
               {"data_bytes", 8u},
               {"export_bundle_bytes", 4u},
               {"setting_changes", 9u}};
}

ResultRecord record(Value content, bool error = false) {
  return ResultRecord{"c1", "get_overview", std::move(content), error, {}};
}

TEST(ResultRecords, BoundAtExactly24KiBOfCompactJson) {
  // A JSON string of 24,576 bytes with its quotes.
  const Value fits(std::string(kMaxResultBytes - 2, 'x'));
  EXPECT_EQ(ResultRecord::bounded(record(fits)).content, fits);
  const Value over(std::string(kMaxResultBytes - 1, 'x'));
  EXPECT_EQ(ResultRecord::bounded(record(over)).content, (Value{{"summary", kSummary}, {"truncated", true}}));
}

TEST(ResultRecords, ErrorRecordsAreMeasuredByTheirWireText) {
  // {"error":"…"} adds 12 bytes to the hint, which alone would fit.
  ResultRecord r = record(Value(std::string(kMaxResultBytes - 8, 'x')), true);
  ResultRecord b = ResultRecord::bounded(std::move(r));
  EXPECT_EQ(b.content, (Value{{"summary", kSummary}, {"truncated", true}}));
  EXPECT_TRUE(b.error);
}

TEST(ResultRecords, RedactionComesBeforeTheBound) {
  const Value big{{"url", "rtsp://cam.example:554/" + std::string(30'000, 'p')}};
  ResultRecord b = ResultRecord::bounded(record(big));
  EXPECT_FALSE(b.content.contains("truncated"));
  EXPECT_LT(json::dump(b.content).size(), 100u);
}

TEST(ResultRecords, TheNoticeKeepsOnlyReadableRemainingLimits) {
  auto bounded_with = [](Value remaining) {
    Value content{{"blob", std::string(30'000, 'x')}, {"limits_remaining", std::move(remaining)}};
    return ResultRecord::bounded(record(std::move(content))).content;
  };
  Value expected_limits = remaining_object();
  EXPECT_EQ(bounded_with(remaining_object()),
            (Value{{"limits_remaining", expected_limits}, {"summary", kSummary}, {"truncated", true}}));

  Value as_array = Value::array();
  for (const char* key : {"rounds", "wall_ms", "input_tokens", "output_tokens", "cost_usd", "images", "captures",
                          "bytes", "recordings", "data_bytes", "export_bundle_bytes", "setting_changes"})
    as_array.push_back(remaining_object()[key]);
  EXPECT_EQ(bounded_with(as_array)["limits_remaining"], expected_limits);

  Value no_cost = remaining_object();
  no_cost.erase("cost_usd");
  EXPECT_EQ(bounded_with(no_cost)["limits_remaining"]["cost_usd"], nullptr);
  Value null_cost = remaining_object();
  null_cost["cost_usd"] = nullptr;
  EXPECT_EQ(bounded_with(null_cost)["limits_remaining"]["cost_usd"], nullptr);

  Value extra = remaining_object();
  extra["more"] = 1;
  Value missing = remaining_object();
  missing.erase("rounds");
  Value negative = remaining_object();
  negative["images"] = -1;
  Value wide = remaining_object();
  wide["rounds"] = 4'294'967'296ull;
  Value fraction = remaining_object();
  fraction["captures"] = 1.5;
  Value short_array = as_array;
  short_array.erase(short_array.size() - 1);
  Value long_array = as_array;
  long_array.push_back(0);
  for (const Value& bad : {extra, missing, negative, wide, fraction, short_array, long_array, Value("x")}) {
    EXPECT_FALSE(bounded_with(bad).contains("limits_remaining")) << bad.dump();
  }
}

TEST(ResultRecords, ImageLabelsAreRedactedEvenWhenContentPasses) {
  ResultRecord r = record(Value{{"ok", true}});
  r.images.push_back(ImagePart::make("from rtsp://admin:secret@cam.example/live", "image/jpeg", "jpg", 2, 2));
  ResultRecord b = ResultRecord::bounded(std::move(r));
  EXPECT_EQ(b.content, (Value{{"ok", true}}));
  EXPECT_EQ(b.images[0].label.find("secret"), std::string::npos);
  EXPECT_EQ(b.images[0].bytes(), "jpg");
}

TEST(ResultRecords, ErrorRecordCopiesTheCall) {
  ResultRecord e = ResultRecord::error_for(CallRecord{"", "capture_photos", Value::object()}, "No camera.");
  EXPECT_EQ(e.id, "");
  EXPECT_EQ(e.name, "capture_photos");
  EXPECT_EQ(e.content, (Value{{"error", "No camera."}}));
  EXPECT_TRUE(e.error);
  EXPECT_TRUE(e.images.empty());
}

TEST(ResultRecords, ResultTextAndErrorHint) {
  struct Case {
    Value content;
    bool error;
    const char* text;
    const char* hint;
  };
  const Case cases[] = {
      {Value{{"error", "bad camera"}, {"code", 3}}, true, R"({"error":"bad camera"})", "bad camera"},
      {Value(5), true, R"({"error":"5"})", "5"},
      {Value("plain"), true, R"({"error":"plain"})", "plain"},
      {Value("plain"), false, R"("plain")", "plain"},
      {Value{{"z", 1}, {"a", Value{{"error", 2}}}}, false, R"({"a":{"error":2},"z":1})", R"({"a":{"error":2},"z":1})"},
  };
  for (const auto& k : cases) {
    ResultRecord r = record(k.content, k.error);
    EXPECT_EQ(result_text(r), k.text);
    EXPECT_EQ(error_hint(r), k.hint);
  }
}

}  // namespace
}  // namespace rudivedava::assistant::conversation
