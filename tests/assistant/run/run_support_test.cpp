// The round loop's small questions: value text, in-scope names, setting
// maps, the values and effects a tool result reports, and camera states
// for the model.

#include "assistant/run/support.hpp"

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::run {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::SnapshotBuilder;

// Fields other than name, kind and value keep their defaults. A nullopt value means the feature
// has no reading, which differs from a JSON null, a value that is present.
genicam::FeatureInfo feature(std::string name, std::string kind, std::optional<json::Value> value) {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = std::move(kind);
  f.value = std::move(value);
  return f;
}

TEST(RunSupport, ValueTextIsAStringsContentsOrCompactJson) {
  // 1500 and 1500.0 are separate rows because the text keeps the JSON number type: the float
  // prints with its ".0". A string loses its quotes at the top level but keeps them inside an
  // array.
  const struct {
    json::Value value;
    const char* text;
  } cases[] = {
      {"abc", "abc"}, {1500, "1500"}, {1500.0, "1500.0"}, {true, "true"}, {nullptr, "null"}, {json::Value::array({1, "a"}), R"([1,"a"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_text(c.value), c.text) << json::dump(c.value);
}

TEST(RunSupport, ScopeNamesAddEachNamesAliasOnce) {
  // Two names and sim:0 itself lead to the same camera, so the set must fold the repeated sim:0
  // into one entry. sim:7 has no alias and still stays in the result.
  const std::map<std::string, std::string> aliases{{"Bench", "sim:0"}, {"sim:0", "sim:0"}, {"Other", "sim:0"}};
  EXPECT_EQ(scope_camera_names({"Bench", "Other", "sim:0", "sim:7"}, aliases),
            (std::set<std::string>{"Bench", "Other", "sim:0", "sim:7"}));
  EXPECT_EQ(scope_camera_names({"sim:0"}, {}), (std::set<std::string>{"sim:0"}));
}

TEST(RunSupport, ValuesKeepInScopeSettingsAToolCouldChange) {
  SnapshotBuilder snapshot;
  // Of these eight entries two settings and a register remain. IntReg and Command entries go, as
  // do Gain, which has no value, and GevSCPSPacketSize despite its integer value. ExposureTime is
  // listed twice and the later reading, 2000.0, wins.
  snapshot.camera("sim:0").last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{
      feature("ExposureTime", "Float", 1500.0),
      feature("PixelFormat", "Enumeration", "Mono8"),
      feature("Raw", "IntReg", 3),
      feature("AcquisitionStart", "Command", nullptr),
      feature("Lut", "Register", "00ff"),
      feature("Gain", "Float", std::nullopt),
      feature("GevSCPSPacketSize", "Integer", 1500),
      feature("ExposureTime", "Float", 2000.0),
  });
  // Width would qualify as a setting, so its absence from the expected map comes from the scope
  // {"sim:0"} alone.
  snapshot.camera("sim:1").last().features =
      std::make_shared<const std::vector<genicam::FeatureInfo>>(std::vector{feature("Width", "Integer", 640)});
  const auto cameras = snapshot.build().cameras;

  const ValueMap expected{{{"sim:0", "ExposureTime"}, "2000.0"}, {{"sim:0", "Lut"}, "00ff"}, {{"sim:0", "PixelFormat"}, "Mono8"}};
  EXPECT_EQ(values(cameras, {"sim:0"}), expected);
  EXPECT_TRUE(values(cameras, {}).empty());
}

TEST(RunSupport, AfterValuesComeFromAfterListsAtAnyDepth) {
  std::map<std::string, std::string> out;
  // An entry counts if its name is a string and it has a value: the name 3 and the entry X without
  // a value are both skipped. The "before" list adds nothing, so Gain is 6.5 and not 3.
  collect_after_values(json::Value::parse(R"({"after":[{"name":"Gain","value":6.5},{"name":3,"value":1},{"name":"X"}],
                                              "before":[{"name":"Gain","value":3}]})"),
                       out);
  EXPECT_EQ(out, (std::map<std::string, std::string>{{"Gain", "6.5"}}));

  // The collector writes into the caller's map, so it is emptied to keep Gain from the first call
  // out of the next exact comparison.
  out.clear();
  // The search goes through arrays and through members such as "result", but not into an entry of
  // an "after" list, so Hidden is left out. It does not enter "before" either, which keeps Old
  // out.
  collect_after_values(json::Value::parse(R"([{"result":{"after":[{"name":"Width","value":640}]}},
      {"after":[{"name":"Mode","value":"On","after":[{"name":"Hidden","value":1}]}]},
      {"before":{"after":[{"name":"Old","value":1}]}}])"),
                       out);
  EXPECT_EQ(out, (std::map<std::string, std::string>{{"Mode", "On"}, {"Width", "640"}}));
}

TEST(RunSupport, StartedEffectsTakeWholeJobIdsAndTheLastForwardingIdInKeyOrder) {
  // A job id counts when it is a whole number that is not negative, so -1, "7" and 7.5 add no job.
  // Forwarding ids overwrite one another as the walk goes on: f0, then f1 under "a", then f2 under
  // "z" leaves f2.
  const struct {
    const char* result;
    std::optional<std::string> forwarding;
    std::set<std::uint64_t> jobs;
  } cases[] = {
      {R"({"job":{"id":7}})", std::nullopt, {7}},
      {R"({"job":{"id":-1}})", std::nullopt, {}},
      {R"({"job":{"id":"7"}})", std::nullopt, {}},
      {R"({"job":{"id":7.5}})", std::nullopt, {}},
      {R"([{"job":{"id":1}},{"nested":{"job":{"id":2}}}])", std::nullopt, {1, 2}},
      // The object's own id first, then its members in key order.
      {R"({"a":{"forwarding_id":"f1"},"forwarding_id":"f0","z":[{"forwarding_id":"f2"}]})", "f2", {}},
      {R"({"forwarding_id":"f0","a":{"forwarding_id":"f1"}})", "f1", {}},
  };
  for (const auto& c : cases) {
    // Both outputs start empty for each row, because the collector adds to what it is given.
    std::optional<std::string> forwarding;
    std::set<std::uint64_t> jobs;
    collect_started_effects(json::Value::parse(c.result), forwarding, jobs);
    EXPECT_EQ(forwarding, c.forwarding) << c.result;
    EXPECT_EQ(jobs, c.jobs) << c.result;
  }
  // A signed integer that a reply built in code carries counts too.
  std::optional<std::string> forwarding = "kept";
  std::set<std::uint64_t> jobs;
  // This result has a job but no forwarding id, so the id found earlier, "kept", must survive the
  // call.
  collect_started_effects(json::Value{{"job", {{"id", std::int64_t{9}}}}}, forwarding, jobs);
  EXPECT_EQ(jobs, (std::set<std::uint64_t>{9}));
  EXPECT_EQ(forwarding, "kept");
}

TEST(RunSupport, CameraStatesForTheModelAreRedactedInSnapshotOrder) {
  // The cameras are added as sim:1, sim:0, sim:2, while the scope set sorts sim:0 first. States
  // that come back with sim:1 first therefore follow the snapshot and not the set.
  const auto cameras = SnapshotBuilder{}
                           .camera(camera_info("sim:1", types::Transport::of("simulator"), "Simulator", "SN-SECRET-1"))
                           .camera("sim:0")
                           .camera("sim:2")
                           .build()
                           .cameras;
  const auto states = camera_states_for_model(cameras, {"sim:0", "sim:1"});
  // Stops here on a wrong count, since the lines below index both states.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0]["info"]["id"], "sim:1");
  EXPECT_EQ(states[1]["info"]["id"], "sim:0");
  EXPECT_EQ(json::dump(states[0]).find("SN-SECRET-1"), std::string::npos);
  EXPECT_TRUE(camera_states_for_model(cameras, {}).empty());
}

}  // namespace
}  // namespace rudivedava::assistant::run
