// Putting a task's setting changes back: which records become calls, which
// are skipped and why, and the shape and order of the calls.

#include "assistant/run/restore.hpp"

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::run {
namespace {

using rdv_fixtures::ContextBuilder;
using rdv_fixtures::SnapshotBuilder;

// A feature given std::nullopt exists on the camera but can't be compared, which restore() treats
// as changed.
genicam::FeatureInfo feature(std::string name, std::optional<json::Value> value) {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = "Float";
  f.value = std::move(value);
  return f;
}

// sim:0 under worker 100 and sim:1 under worker 200, with the given features.
tools::context::Context session(std::vector<genicam::FeatureInfo> sim0, std::vector<genicam::FeatureInfo> sim1 = {}) {
  // The worker numbers 100 and 200 match those that effects() records, so no change is skipped as
  // reconnected unless a test alters one side.
  SnapshotBuilder s;
  s.camera(rdv_fixtures::camera_info("sim:0"), 100).last().features =
      std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(sim0));
  s.camera(rdv_fixtures::camera_info("sim:1"), 200).last().features =
      std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(sim1));
  return ContextBuilder{}.snapshot(s).build();
}

// Pairs the changes with the workers under which they were made. Restoring needs both, since a
// record counts only for the same worker.
RunEffects effects(std::vector<SettingChange> changes) { return {std::move(changes), {{"sim:0", 100}, {"sim:1", 200}}}; }

// A change is put back only if the camera still runs the same worker and still shows the value the
// task left there. Otherwise it is skipped with a reason.
TEST(Restore, DecidesEachRecordByItsCameraWorkerAndCurrentValue) {
  const auto context = session({feature("ExposureTime", 2000), feature("Gain", 6), feature("Width", 640), feature("Blank", std::nullopt),
                                feature("Offset", 1500)},
                               {feature("Gain", 3)});
  // The rows with two causes fix the order of the checks: selector first, then worker, then the
  // current value, and cancelling out last. The gone sim:9 Gain is skipped for its selector, and
  // the missing Pixel is reported although "a" to "a" cancels out.
  auto fx = effects({
      {"sim:0", "ExposureTime", "1000", "2000", false},  // restored
      {"sim:0", "Gain", "6", "6", false},                // cancelled out: dropped silently
      {"sim:0", "Width", "640", "640", true},            // selector wins even when cancelled out
      {"sim:0", "Height", "480", "600", false},          // feature gone
      {"sim:0", "Blank", "1", "2", false},               // feature without value
      {"sim:0", "Offset", "1000", "1500.0", false},      // texts differ byte for byte
      {"sim:1", "Gain", "0", "3", false},                // worker changed (below)
      {"sim:9", "Gain", "0", "3", true},                 // gone and selector-dependent
      {"sim:9", "Width", "0", "3", false},               // gone
      {"sim:0", "Pixel", "a", "a", false},               // cancelled out, but feature gone
  });
  // The session runs sim:1 under 200, so recording 201 makes this camera look reconnected although
  // its Gain is still 3.
  fx.workers["sim:1"] = 201;
  const auto plan = restore(fx, context);

  ASSERT_EQ(plan.calls.size(), 1u);
  // "expect" carries the value the task left, 2000, and "value" the one to return to, 1000. Both
  // are sent as text, and the stream is not restarted.
  EXPECT_EQ(json::dump(tools::tool_call_json(plan.calls[0])),
            R"({"args":{"camera":"sim:0","restart_stream":false,"values":[{"expect":"2000","feature":"ExposureTime","value":"1000"}]},)"
            R"("tool":"set_camera_features"})");
  // Skipped records keep the order in which the changes were listed. The sim:0 Gain row is in
  // neither list, since 6 to 6 leaves nothing to do.
  const std::vector<RestoreSkipped> skipped{
      {"sim:0", "Width", kRestoreSelector},    {"sim:0", "Height", kRestoreChanged},      {"sim:0", "Blank", kRestoreChanged},
      {"sim:0", "Offset", kRestoreChanged},    {"sim:1", "Gain", kRestoreReconnected},    {"sim:9", "Gain", kRestoreSelector},
      {"sim:9", "Width", kRestoreReconnected}, {"sim:0", "Pixel", kRestoreChanged},
  };
  EXPECT_EQ(plan.skipped, skipped);

  EXPECT_TRUE(restore(RunEffects{}, context).calls.empty());
  EXPECT_TRUE(restore(RunEffects{}, context).skipped.empty());
  auto unrecorded = effects({{"sim:0", "ExposureTime", "1000", "2000", false}});
  // Without a recorded worker there is no proof that the camera is the same, so the change is
  // skipped as reconnected.
  unrecorded.workers.erase("sim:0");
  EXPECT_EQ(restore(unrecorded, context).skipped, (std::vector<RestoreSkipped>{{"sim:0", "ExposureTime", kRestoreReconnected}}));
}

// The plan must come out the same for the same input, with the cameras in id order whatever the
// order of the records.
TEST(Restore, CallsGoByCameraIdInChunksOfSixteenAndRepeatExactly) {
  std::vector<genicam::FeatureInfo> features;
  std::vector<SettingChange> changes{{"sim:1", "Gain", "0", "3", false}};  // listed first, called last
  // 17 features are one more than fits in a call: F100 to F115 fill the first and F116 goes alone
  // into the second. Each current value equals the recorded one, so none is skipped.
  for (int i = 0; i < 17; ++i) {
    const auto name = "F" + std::to_string(100 + i);
    features.push_back(feature(name, i));
    changes.push_back({"sim:0", name, "x", std::to_string(i), false});
  }
  const auto context = session(features, {feature("Gain", 3)});
  const auto plan = restore(effects(changes), context);

  ASSERT_EQ(plan.calls.size(), 3u);
  EXPECT_EQ(plan.calls[0].args["camera"], "sim:0");
  EXPECT_EQ(plan.calls[0].args["values"].size(), 16u);
  EXPECT_EQ(plan.calls[0].args["values"][0]["feature"], "F100");
  EXPECT_EQ(plan.calls[1].args["camera"], "sim:0");
  EXPECT_EQ(plan.calls[1].args["values"].size(), 1u);
  EXPECT_EQ(plan.calls[1].args["values"][0]["feature"], "F116");
  EXPECT_EQ(plan.calls[2].args["camera"], "sim:1");
  for (const auto& call : plan.calls) EXPECT_EQ(call.args["restart_stream"], false);
  EXPECT_EQ(restore(effects(changes), context).calls, plan.calls);
}

}  // namespace
}  // namespace rudivedava::assistant::run
