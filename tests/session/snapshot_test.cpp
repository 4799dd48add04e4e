#include "session_protocol/snapshot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace rudivedava::session {
namespace {

std::string info_json() {
  types::CameraInfo info;
  info.id = "sim:0";
  std::string out;
  json::Writer w(out);
  info.write(w);
  return out;
}

std::string minimal(std::string_view extra = "") {
  return R"({"info":)" + info_json() + R"(,"features":[],"streaming":true,"frames":3,"dropped":0,"fps":25,"worker_pid":42)" +
         std::string(extra) + "}";
}

std::string refusal_value(const std::string& text) {
  try {
    CameraSnapshot::deserialize(json::In(json::parse(text)));
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

std::string refusal_text(const std::string& text) {
  try {
    CameraSnapshot::from_text(text);
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

std::string text_of(const CameraSnapshot& s) {
  std::string out;
  json::Writer w(out);
  s.write(w);
  return out;
}

TEST(CameraSnapshotRecord, ReadsTheRequiredKeysAndDefaultsTheRest) {
  CameraSnapshot s = CameraSnapshot::from_text(minimal(R"(,"target_camera":"x","Frames":[1,{"a":2}])"));
  EXPECT_EQ(s.info.id, "sim:0");
  EXPECT_EQ(s.fps, 25.0);
  EXPECT_EQ(s.worker_pid, 42u);
  EXPECT_EQ(s.received_bytes + s.lost + s.preview_skipped, 0u);
  EXPECT_TRUE(s.jobs.empty());
  EXPECT_EQ(s.history, CameraHistoryStatus{});
  EXPECT_FALSE(s.last_error || s.forwarding || s.forwarding_id || s.forwarding_progress || s.recording_path ||
               s.forwarding_since_ms || s.forwarding_until_ms || s.auto_ || s.transport);
  EXPECT_FALSE(s.carried_over);
  EXPECT_EQ(CameraSnapshot::from_text(minimal(R"(,"auto":null,"transport":null,"forwarding_progress":null)")), s);
}

TEST(CameraSnapshotRecord, RefusesWhatItCannotHold) {
  struct Case {
    std::string input;
    std::string message;
  };
  const std::string info = info_json();
  const std::vector<Case> cases = {
      {R"({"info":)" + info + R"(,"features":[],"streaming":true,"frames":3,"dropped":0,"fps":25})",
       "missing field `worker_pid`"},
      {R"({"features":[],"streaming":true,"frames":3,"dropped":0,"fps":25})", "missing field `info`"},
      {minimal(R"(,"history":null)"), "invalid type: unit value, expected struct CameraHistoryStatus"},
      {R"({"info":)" + info + R"(,"features":[],"streaming":true,"frames":3,"dropped":0,"fps":null,"worker_pid":1})",
       "invalid type: unit value, expected f64"},
      {R"({"info":)" + info + R"(,"features":[],"streaming":true,"frames":3,"dropped":0,"fps":1,"worker_pid":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"info":)" + info + R"(,"features":[],"streaming":true,"frames":3,"dropped":0,"fps":1,"worker_pid":12.5})",
       "invalid type: floating point `12.5`, expected u32"},
      {R"({"info":)" + info + R"(,"features":[],"streaming":true,"frames":-1,"dropped":0,"fps":1,"worker_pid":1})",
       "invalid value: integer `-1`, expected u64"},
      {R"("camera")", "invalid type: string \"camera\", expected struct CameraSnapshot"},
      {"[" + info + R"(,[],true,1,0,0,1.0,null])", "invalid length 8, expected struct CameraSnapshot with 21 elements"},
      {"[" + info + R"(,[],true,1])", "invalid length 5, expected struct CameraSnapshot with 21 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_value(c.input), c.message) << c.input;

  std::string long_array = "[" + info + R"(,[],true,1,0,0,1.0,null,7,null,null,null,null,null,null,[],null,null,{},0,0,0])";
  EXPECT_EQ(refusal_value(long_array), "invalid length 22, expected fewer elements in array");
  EXPECT_EQ(refusal_text(long_array), "trailing characters at line 1 column 245");
  EXPECT_EQ(refusal_text(minimal(R"(,"fps":2)")), "duplicate field `fps` at line 1 column 261");

  CameraSnapshot nine = CameraSnapshot::from_text("[" + info + R"(,[],true,1,0,0,1.0,null,7])");
  EXPECT_EQ(nine.worker_pid, 7u);
  EXPECT_FALSE(nine.last_error);
  EXPECT_EQ(CameraSnapshot::from_text("[" + info + R"(,[],true,1,0,0,1,null,7,null,null,null,null,null,null,[],null,null,{},0,0])"),
            nine);
}

TEST(CameraSnapshotRecord, WritesTheKeysByTheirRulesAndReadsItBack) {
  CameraSnapshot s = CameraSnapshot::from_text(minimal());
  EXPECT_EQ(text_of(s), R"({"info":)" + info_json() +
                            R"(,"features":[],"streaming":true,"frames":3,"received_bytes":0,"dropped":0,"fps":25.0,"last_error":null,"worker_pid":42,"forwarding":null,"jobs":[],"auto":null,"transport":null,"history":{"undo":null,"redo":null,"entries":[]},"lost":0,"preview_skipped":0})");
  s.forwarding = "rtsp://<redacted>@cam/live";
  s.forwarding_id = "0123456789abcdef0123456789abcdef";
  s.forwarding_since_ms = 17;
  s.last_error = "stalled";
  s.history.undo = "Set Gain";
  s.history.entries.push_back({"t", "Set Gain", true, 1, 1000, "Gain", "set", 1});
  s.transport = types::TransportStats{};
  std::string text = text_of(s);
  EXPECT_NE(text.find(R"("forwarding_since_ms":17)"), std::string::npos);
  EXPECT_EQ(text.find("forwarding_until_ms"), std::string::npos);
  EXPECT_EQ(CameraSnapshot::from_text(text), s);
  EXPECT_EQ(CameraSnapshot::deserialize(json::In(s.to_value())), s);
  EXPECT_EQ(json::dump(s.to_value()), json::dump(json::parse(text)));

  s.fps = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(text_of(s).find(R"("fps":0.0)"), std::string::npos);
  EXPECT_EQ(s.to_value()["fps"], json::Value(0.0));
  EXPECT_EQ(CameraSnapshot::from_text(text_of(s)).fps, 0.0);
}

TEST(CameraSnapshotRecord, CopiesShareTheFeatureList) {
  auto original = std::make_unique<CameraSnapshot>();
  genicam::FeatureInfo gain;
  gain.name = "Gain";
  original->features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{gain});
  CameraSnapshot copy = *original;
  EXPECT_EQ(copy.features.get(), original->features.get());
  original.reset();
  ASSERT_EQ(copy.features->size(), 1u);
  EXPECT_EQ(copy.features->front().name, "Gain");
}

TEST(CameraSnapshotRecord, ListsAreWrittenInOrder) {
  EXPECT_EQ(json::dump(cameras_to_value({})), "[]");
  CameraSnapshot a, b;
  a.info.id = "sim:0";
  b.info.id = "sim:1";
  json::Value list = cameras_to_value({a, b});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["info"]["id"], "sim:1");
  EXPECT_EQ(json::dump(jobs_to_value({})), "[]");
}

}  // namespace
}  // namespace rudivedava::session
