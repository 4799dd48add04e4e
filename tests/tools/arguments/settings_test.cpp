// Camera settings and the sensor region: names matched to the camera's
// features, managed and locked names, expected values, the risk of names
// outside the image-quality list, and the one write that may restart live
// view.

#include <gtest/gtest.h>

#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::tools::arguments {
namespace {

using rdv_fixtures::activity_record;
using rdv_fixtures::camera_info;
using rdv_fixtures::check_step;
using rdv_fixtures::check_steps;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::issue_texts;
using rdv_fixtures::ops;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::tool_call;

// The defaults describe a writable Float with no unit, limits or choices; callers add those
// afterwards. A nullopt value stands for a feature without a current reading, which the change
// facts print as "unavailable".
genicam::FeatureInfo feature(std::string name, std::optional<json::Value> value, bool writable = true,
                             std::string kind = "Float") {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = std::move(kind);
  f.value = std::move(value);
  f.writable = writable;
  return f;
}

// Each entry sets up a different outcome in the tests below: ExposureTime has limits and a unit,
// Width and PixelFormat are read-only, LineSelector is writable but counts as riskier, and Gamma
// is writable without a current value.
std::vector<genicam::FeatureInfo> features() {
  auto exposure = feature("ExposureTime", json::Value(1000));
  exposure.unit = "us";
  exposure.min = 10;
  exposure.max = 1e6;
  auto pixel_format = feature("PixelFormat", json::Value("Mono8"), false, "Enumeration");
  pixel_format.choices = {"Mono8", "Mono16"};
  auto line = feature("LineSelector", json::Value("Line1"), true, "Enumeration");
  line.choices = {"Line1", "Line2"};
  return {exposure,
          feature("Gain", json::Value(12.5)),
          feature("Width", json::Value(1920), false, "Integer"),
          pixel_format,
          line,
          feature("AcquisitionStart", std::nullopt, true, "Command"),
          feature("SerialReg", std::nullopt, true, "IntReg"),
          feature("Gamma", std::nullopt)};
}

// Builds a snapshot with one connected camera, cam-1. A recording path adds a forwarding to the
// camera, which is what later blocks a live view restart.
context::Context camera_context(bool streaming, std::optional<std::string> recording = std::nullopt,
                                types::Transport transport = types::Transport::of("simulator")) {
  SnapshotBuilder s;
  s.camera(camera_info("cam-1", transport)).streaming(streaming);
  if (recording) s.forwarding(*recording);
  // Gain is under automatic control here, so a setting for it is answered with the note that it
  // turns auto exposure off.
  s.auto_managing({"Gain"});
  s.last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(features());
  // The two records drive the expected-value test: "me" made a set_many change, then "someone"
  // made a single set. Their order matters because the second is picked out by index after the
  // build.
  s.activity(activity_record(3, "me", session::op_of<session::SetMany>, "cam-1", 1));
  s.activity(activity_record(4, "someone", session::op_of<session::Set>, "cam-1", 2));
  s.last();
  auto ctx = ContextBuilder().snapshot(s).build();
  // Ties the later record to Gain alone. Without this, the change by "someone" would not be
  // specific to Gain, and the rows comparing ExposureTime and Gain for the same caller would lose
  // their contrast.
  ctx.snapshot.activity[1].feature = "Gain";
  return ctx;
}

// set_camera_features on cam-1 with (feature, value, expect) settings.
ToolCall settings(std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> values,
                  bool restart = false) {
  // Values travel as text even for numeric features, and "expect" is present in each entry, as
  // null when the case gives none. Starting from an array keeps a call without values an empty
  // list.
  json::Value list = json::Value::array();
  for (const auto& [f, v, e] : values)
    list.push_back({{"feature", f}, {"value", v}, {"expect", e ? json::Value(*e) : json::Value(nullptr)}});
  return {"set_camera_features", {{"camera", "cam-1"}, {"values", std::move(list)}, {"restart_stream", restart}}};
}

// Names are trimmed and matched without regard to case, then the call itself is rewritten to the
// camera's spelling, so later steps and the command see "ExposureTime" rather than " exposuretime
// ".
TEST(SettingsCheck, MatchesNamesAndShowsEachChange) {
  const auto ctx = camera_context(false);
  exec::PlanState state(ctx, exec::Audience::person);
  const auto checked =
      check_step(ctx, state, settings({{" exposuretime ", "2000", "1000"}, {"Gamma", "1.2", std::nullopt}}));
  EXPECT_TRUE(checked.passes()) << ::testing::PrintToString(issue_texts(checked));
  EXPECT_EQ(checked.call.args["values"][0]["feature"], "ExposureTime");
  // The old value comes from the snapshot and the new one from the call. The unit is added only
  // where the feature has one, hence "us" after 2000 and nothing after 1.2.
  EXPECT_EQ(checked.facts, (std::vector<std::pair<std::string, std::string>>{{"ExposureTime", "1000 → 2000 us"},
                                                                             {"Gamma", "unavailable → 1.2"}}));
  EXPECT_EQ(checked.summary, "Set camera settings on cam-1.");
  // Both settings go into a single set_many in call order, with the values still as text.
  EXPECT_EQ(ops(checked),
            json::parse(R"([{"camera":"cam-1","command":{"op":"set_many","values":[)"
                        R"({"feature":"ExposureTime","value":"2000"},{"feature":"Gamma","value":"1.2"}]}}])"));
  EXPECT_EQ(checked.risk, Risk::reversible);
  // The plan state collects the matched names per camera, not the text that was typed.
  EXPECT_EQ(state.changed_features.at("cam-1"), (std::set<std::string>{"ExposureTime", "Gamma"}));
}

// One call mixes seven settings that draw an issue with one that does not, which shows that a
// refused entry does not end the check of those after it.
TEST(SettingsCheck, RefusesManagedUnknownAndInvalidSettings) {
  const auto ctx = camera_context(false);
  exec::PlanState state(ctx, exec::Audience::person);
  // DeviceReset and Shutter are both absent from the feature list, yet only Shutter is reported as
  // unlisted. The test for managed names therefore has to come before the lookup in the camera's
  // features.
  const auto checked = check_step(ctx, state,
                                  settings({{"DeviceReset", "1", std::nullopt},
                                            {"AcquisitionStart", "1", std::nullopt},
                                            {"SerialReg", "1", std::nullopt},
                                            {"Shutter", "1", std::nullopt},
                                            {"ExposureTime", "5", std::nullopt},
                                            {"Width", "640", std::nullopt},
                                            {"Gain", "3", std::nullopt},
                                            {"LineSelector", "Line1", std::nullopt}}));
  // The index in each issue is the setting's position in the call. ExposureTime 5 falls below its
  // minimum of 10, and Width is refused as read-only with no live view running. Nothing appears
  // for values[7], since LineSelector is allowed and only raises the risk.
  EXPECT_EQ(issue_texts(checked),
            (std::vector<std::string>{
                "values[0].feature: Rudivedava manages DeviceReset; change it in the camera inspector.",
                "values[1].feature: Rudivedava manages AcquisitionStart; change it in the camera inspector.",
                "values[2].feature: Rudivedava manages SerialReg; change it in the camera inspector.",
                "values[3].feature: Choose a feature this camera has; Shutter is not listed.",
                "values[4].value: ExposureTime violates Min=10; enter 10 or greater.",
                "values[5].feature: Width cannot be written in the camera's current state.",
                "values[6].value: Setting Gain turns auto exposure off.",
            }));
  // A call is planned whole or not at all: LineSelector is acceptable by itself, but the refused
  // entries leave the step without commands.
  EXPECT_TRUE(checked.commands.empty());
  // Risk is worked out even for a refused call, and LineSelector is the single reason given for
  // it.
  EXPECT_EQ(checked.risk, Risk::disruptive);
  EXPECT_EQ(checked.reasons, std::vector<std::string>{"LineSelector is outside the image-quality allowlist."});

  // Seventeen is one more than the limit. All entries name Gamma, and the exact comparison below
  // shows that the count is the one thing reported about them.
  std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> seventeen(17,
                                                                                          {"Gamma", "1", std::nullopt});
  const auto many = check_step(ctx, state, settings(seventeen));
  EXPECT_EQ(issue_texts(many), std::vector<std::string>{"values: Choose from 1 to 16 feature values."});
  // The entries are still examined past the limit, so each of the 17 yields a fact.
  EXPECT_EQ(many.facts.size(), 17u);
}

// Each row sends one setting with an expected value and asks only whether that expectation is
// accepted, not whether the setting as a whole would pass.
TEST(SettingsCheck, ComparesExpectedValuesByType) {
  const auto ctx = camera_context(false);
  struct Case {
    std::string feature;
    std::string expect;
    std::optional<std::string> actor;  // the caller
    bool accepted;
  };
  // Comparison follows the type of the stored value. ExposureTime holds the integer 1000, so
  // "+1000" matches and "1000.0" does not; Gain holds 12.5, so "12.50" matches as a number;
  // PixelFormat is text and must match in case as well.
  const std::vector<Case> cases{
      {"ExposureTime", "1000", std::nullopt, true},
      {"ExposureTime", "+1000", std::nullopt, true},
      {"ExposureTime", "1000.0", std::nullopt, false},
      {"Gain", "12.50", std::nullopt, true},
      {"PixelFormat", "Mono8", std::nullopt, true},
      {"PixelFormat", "mono8", std::nullopt, false},
      // The latest change without a feature is the caller's own.
      {"ExposureTime", "999", "me", true},
      {"ExposureTime", "999", "you", false},
      // Gain was changed later by someone else.
      {"Gain", "1", "me", false},
  };
  for (const auto& c : cases) {
    // A fresh state per row keeps the changes planned by one row from influencing the next. The
    // caller's identity is part of this state, not of the call.
    exec::PlanState state(ctx, exec::Audience::person);
    state.actor_id = c.actor;
    const auto checked = check_step(ctx, state, settings({{c.feature, "1", c.expect}}));
    // Other issues are expected and ignored: the value "1" lies below ExposureTime's minimum, and
    // PixelFormat is read-only. Only an issue on the expect field decides the row.
    bool expect_issue = false;
    for (const auto& i : checked.issues) expect_issue = expect_issue || i.field == "values[0].expect";
    // A wrong expectation is forgiven when the caller made the latest relevant change. "me" may
    // send 999 for ExposureTime, while "you" may not, and "me" is refused on Gain because the
    // newer change to it was made by someone else.
    EXPECT_EQ(!expect_issue, c.accepted) << c.feature << " " << c.expect;
  }
}

// The same read-only Width is tried without a restart, with one, after a planned stop, and during
// a recording, so the results differ only through the state of live view and the permission to
// restart it.
TEST(SettingsCheck, RestartsLiveViewForLockedSettings) {
  const ToolCall width = settings({{"Width", "640", std::nullopt}});
  const ToolCall width_restart = settings({{"Width", "640", std::nullopt}}, true);
  const auto live = camera_context(true);
  exec::PlanState state(live, exec::Audience::person);
  // Without permission there are two issues: one on the setting that is locked, and one on
  // restart_stream that names the ways forward.
  EXPECT_EQ(
      issue_texts(check_step(live, state, width)),
      (std::vector<std::string>{
          "values[0].feature: Width cannot be written in the camera's current state.",
          "restart_stream: These settings are locked while streaming; allow restart_stream or stop live view first."}));
  // The read-only flag was read while streaming, so it does not block a write that stops live view
  // first. With live view already off, as in the refusal test above, the same flag is final.
  const auto restart = check_step(live, state, width_restart);
  EXPECT_TRUE(restart.passes());
  EXPECT_EQ(restart.summary, "Set camera settings on cam-1 and restart live view.");
  // The three commands are wrapped in one "restartable" operation that carries the camera once.
  // Their order is the point: the write has to fall between stop and start.
  EXPECT_EQ(ops(restart),
            json::parse(R"([{"op":"restartable","camera":"cam-1","commands":[{"op":"stop"},)"
                        R"({"op":"set_many","values":[{"feature":"Width","value":"640"}]},{"op":"start"}]}])"));
  // Stopped by an earlier step: written without a restart.
  const auto stopped = check_steps(live, state, {tool_call("stop_live_view", R"({"camera":"cam-1"})"), width});
  // The snapshot still says that the camera is streaming and Width is read-only; it is the stop
  // recorded in the shared plan state that lets this step through without restart_stream.
  EXPECT_TRUE(stopped[1].passes()) << ::testing::PrintToString(issue_texts(stopped[1]));
  EXPECT_EQ(ops(stopped[1])[0]["command"]["op"], "set_many");

  // Forwarding to a file makes the camera busy. A restart would interrupt it, so the call is
  // refused even though restart_stream is set.
  const auto recording = camera_context(true, "/rec/a.mp4");
  exec::PlanState busy(recording, exec::Audience::person);
  const auto refused = check_step(recording, busy, width_restart);
  EXPECT_EQ(issue_texts(refused),
            std::vector<std::string>{
                "camera: Stop the recording or stream and cancel scheduled captures before restarting live view."});
  // The refused step keeps its risk level but plans no commands.
  EXPECT_EQ(refused.risk, Risk::disruptive);
  EXPECT_TRUE(refused.commands.empty());

  // A media source's pixel format is never written.
  const auto media = camera_context(false, std::nullopt, types::Transport::of("media"));
  exec::PlanState source(media, exec::Audience::person);
  // Neither restart_stream nor a value equal to the current Mono8 gets past the refusal.
  EXPECT_EQ(
      issue_texts(check_step(media, source, settings({{"PixelFormat", "Mono8", std::nullopt}}, true))),
      std::vector<std::string>{"values[0].feature: PixelFormat cannot be written in the camera's current state."});
  // restart_stream without a locked setting changes nothing.
  exec::PlanState plain(live, exec::Audience::person);
  // Gamma is writable while streaming, so the permission goes unused and the plain command is
  // planned in place of the restartable wrapper.
  EXPECT_EQ(ops(check_step(live, plain, settings({{"Gamma", "1", std::nullopt}}, true)))[0]["command"]["op"],
            "set_many");
}

// The camera is discovered but not connected, so the snapshot has no features to check against.
// The advice depends on whether the plan already contains a connect step.
TEST(SettingsCheck, NeedsTheFeaturesOfAConnectedCamera) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().device(camera_info("sim:3"))).build();
  exec::PlanState state(ctx, exec::Audience::person);
  ToolCall call = settings({{"Gain", "1", std::nullopt}});
  // The helper fixes the camera to cam-1, so the argument is replaced here.
  call.args["camera"] = "sim:3";
  ToolCall roi{"set_camera_roi",
               json::parse(R"({"camera":"sim:3","full":true,"x":null,"y":null,"width":null,"height":null})")};
  EXPECT_EQ(issue_texts(check_step(ctx, state, call)),
            std::vector<std::string>{"camera: Connect the camera first; propose connect_camera."});
  // The planned connection changes the message but does not supply features: names and limits can
  // be read only once the camera is really connected, so both later steps are deferred to a new
  // plan.
  const auto steps =
      check_steps(ctx, state, {tool_call("connect_camera", R"({"camera":"sim:3","size":null,"fps":null})"), call, roi});
  EXPECT_EQ(
      issue_texts(steps[1]),
      std::vector<std::string>{"camera: Read this camera's features after connecting it, then add the settings step."});
  EXPECT_EQ(
      issue_texts(steps[2]),
      std::vector<std::string>{"camera: Read this camera's features after connecting it, then add the region step."});
}

// Adds limits and a step to an Integer feature. The limits are optional so that an offset can go
// without a maximum, and a test can remove one.
genicam::FeatureInfo side(std::string name, double value, std::optional<double> min, std::optional<double> max,
                          double inc, bool writable = true) {
  genicam::FeatureInfo f = feature(std::move(name), json::Value(value), writable, "Integer");
  f.min = min;
  f.max = max;
  f.inc = inc;
  return f;
}

// Like camera_context, but the caller supplies the features, because the region tests depend on
// exact sizes, steps and writability.
context::Context roi_context(std::vector<genicam::FeatureInfo> list, bool streaming = false, bool recording = false) {
  SnapshotBuilder s;
  s.camera("cam-1").streaming(streaming);
  if (recording) s.forwarding("/rec/a.mp4");
  s.last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(list));
  return ContextBuilder().snapshot(s).build();
}

// A 1920 x 1080 sensor whose width moves in steps of 16 and height in steps of 8. The order of the
// list matters: tests reach into it by index, with Width at 0, OffsetY at 3, WidthMax at 4 and
// HeightMax at 5.
std::vector<genicam::FeatureInfo> sensor(bool width_writable = true) {
  return {side("Width", 1920, 16, 1920, 16, width_writable),
          side("Height", 1080, 8, 1080, 8),
          side("OffsetX", 0, 0, std::nullopt, 16),
          side("OffsetY", 0, 0, std::nullopt, 8),
          feature("WidthMax", json::Value(1920), false, "Integer"),
          feature("HeightMax", json::Value(1080), false, "Integer")};
}

// The region is the inner part of a JSON object, without its own braces. The doubled braces are
// how fmt writes literal ones. "full" is false here, and a test that needs it true changes it
// afterwards.
ToolCall roi(std::string_view region) {
  return {"set_camera_roi", json::parse(fmt::format(R"({{"camera":"cam-1","full":false,{}}})", region))};
}

TEST(RegionPlan, RoundsToTheGridAndResetsOffsetsFirst) {
  const auto ctx = roi_context(sensor());
  struct Case {
    std::string region;
    std::vector<std::int64_t> xywh;
  };
  // In the first row, width 1000 is 62.5 steps of 16 and becomes 63 steps, 1008. The largest
  // offset that still fits is 1920 - 1008 = 912, so x drops from 1000 to 912. In the third row, x
  // 8 is half a step and becomes 16, while width 8 is raised to the minimum of 16.
  const std::vector<Case> cases{
      {R"("x":1000,"y":null,"width":1000,"height":720)", {912, 0, 1008, 720}},
      {R"("x":5,"y":null,"width":5000,"height":null)", {0, 0, 1920, 1080}},
      {R"("x":8,"y":null,"width":8,"height":null)", {16, 0, 16, 1080}},
      {R"("x":null,"y":null,"width":null,"height":null)", {0, 0, 1920, 1080}},
  };
  for (const auto& c : cases) {
    exec::PlanState state(ctx, exec::Audience::person);
    const auto checked = check_step(ctx, state, roi(c.region));
    // Stops here on failure, because the arguments read below may still be null when the check did
    // not finish.
    ASSERT_TRUE(checked.passes()) << c.region << ::testing::PrintToString(issue_texts(checked));
    const json::Value& a = checked.call.args;
    // The adjusted region is written back into the call, with nulls filled in, so the caller sees
    // the numbers that will be used.
    EXPECT_EQ((std::vector<std::int64_t>{a["x"].get<std::int64_t>(), a["y"].get<std::int64_t>(),
                                         a["width"].get<std::int64_t>(), a["height"].get<std::int64_t>()}),
              c.xywh)
        << c.region;
  }
  exec::PlanState state(ctx, exec::Audience::person);
  const auto checked = check_step(ctx, state, roi(R"("x":1000,"y":0,"width":1000,"height":720)"));
  EXPECT_EQ(rdv_fixtures::fact(checked, "Region"), "1008 x 720 at 912, 0 px");
  // Both offsets go to zero before the size changes, and only then to their final place. If the
  // old offset were 912, a width of 1920 would reach 2832, past the sensor's edge, and could be
  // rejected.
  EXPECT_EQ(ops(checked), json::parse(R"([{"camera":"cam-1","command":{"op":"set_many","values":[)"
                                      R"({"feature":"OffsetX","value":"0"},{"feature":"OffsetY","value":"0"},)"
                                      R"({"feature":"Width","value":"1008"},{"feature":"Height","value":"720"},)"
                                      R"({"feature":"OffsetX","value":"912"},{"feature":"OffsetY","value":"0"}]}}])"));
  // Six writes touch four distinct features, since each offset is written twice.
  EXPECT_EQ(state.changed_features.at("cam-1").size(), 4u);

  ToolCall full = roi(R"("x":100,"y":100,"width":100,"height":100)");
  // "full" overrides the given numbers: the region of 100 by 100 is ignored in favour of the whole
  // sensor.
  full.args["full"] = true;
  exec::PlanState fresh(ctx, exec::Audience::person);
  EXPECT_EQ(rdv_fixtures::fact(check_step(ctx, fresh, full), "Region"), "1920 x 1080 at 0, 0 px");
}

TEST(RegionPlan, NeedsRegionControlsAndSensorMaximums) {
  const auto check = [](std::vector<genicam::FeatureInfo> list) {
    const auto ctx = roi_context(std::move(list));
    exec::PlanState state(ctx, exec::Audience::person);
    return issue_texts(check_step(ctx, state, roi(R"("x":null,"y":null,"width":null,"height":null)")));
  };
  // Index 3 is OffsetY. One missing control is enough to refuse the region as a whole.
  auto no_offset_y = sensor();
  no_offset_y.erase(no_offset_y.begin() + 3);
  EXPECT_EQ(check(no_offset_y),
            std::vector<std::string>{"camera: This camera has no sensor ROI controls; use set_camera_features for "
                                     "its available size settings."});
  // An unreadable WidthMax is tolerated because Width's own maximum of 1920 can take its place.
  // The next case removes that too, and the check then has no width to work with.
  auto text_max = sensor();
  text_max[4].value = json::Value("big");
  EXPECT_TRUE(check(text_max).empty());
  auto no_max = sensor();
  no_max[4].value = json::Value("big");
  no_max[0].max.reset();
  EXPECT_EQ(check(no_max), std::vector<std::string>{
                               "camera: Read the camera's maximum sensor dimensions before changing its region."});
  // A readable HeightMax of 0 is refused as invalid; the check does not fall back to Height's own
  // maximum of 1080.
  auto zero = sensor();
  zero[5].value = json::Value(0);
  EXPECT_EQ(check(zero),
            std::vector<std::string>{"camera: Read valid maximum sensor dimensions before changing its region."});
  // With no live view to stop, a read-only Width is a plain refusal.
  EXPECT_EQ(check(sensor(false)),
            std::vector<std::string>{"camera: Width cannot be written in the camera's current state."});
}

// Unlike set_camera_features, the region call has no restart_stream argument. A live camera is
// restarted as part of the step, and the summary says so.
TEST(RegionPlan, RestartsLiveViewAroundTheWrite) {
  const auto live = roi_context(sensor(false), true);
  exec::PlanState state(live, exec::Audience::person);
  const auto restart = check_step(live, state, roi(R"("x":null,"y":null,"width":640,"height":480)"));
  EXPECT_TRUE(restart.passes()) << ::testing::PrintToString(issue_texts(restart));
  EXPECT_EQ(restart.summary, "Set camera settings on cam-1 and restart live view.");
  EXPECT_EQ(ops(restart)[0]["op"], "restartable");
  // Position 1 lies between stop and start and holds the same six writes as without a restart:
  // offsets to zero, size, final offsets.
  EXPECT_EQ(ops(restart)[0]["commands"][1]["values"].size(), 6u);
  // Stopped first in the plan: no writability issue and no restart.
  exec::PlanState stopping(live, exec::Audience::person);
  const auto steps = check_steps(
      live, stopping,
      {tool_call("stop_live_view", R"({"camera":"cam-1"})"), roi(R"("x":null,"y":null,"width":640,"height":480)")});
  EXPECT_TRUE(steps[1].passes());
  EXPECT_EQ(ops(steps[1])[0]["command"]["op"], "set_many");

  // All region controls are writable here, yet the step is still refused: changing the region of a
  // live camera involves a restart, which the recording forbids.
  const auto recording = roi_context(sensor(), true, true);
  exec::PlanState busy(recording, exec::Audience::person);
  EXPECT_EQ(issue_texts(check_step(recording, busy, roi(R"("x":null,"y":null,"width":640,"height":480)"))),
            std::vector<std::string>{
                "camera: Stop the recording or stream and cancel scheduled captures before restarting live view."});
}

}  // namespace
}  // namespace rudivedava::tools::arguments
