// Saved setups as the tools see them: the comparison with a camera's last
// reading and the approval it implies, listing and previewing, the
// session reply's formatting and the restore check of a plan step.

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "json/json.hpp"
#include "replies/setup.hpp"
#include "tools/check/check.hpp"
#include "tools/setups/setups.hpp"

namespace rudivedava::tools::setups {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::ScriptedHost;
using rdv_fixtures::SnapshotBuilder;

genicam::FeatureInfo feature(std::string name, json::Value value, std::optional<double> inc = std::nullopt) {
  genicam::FeatureInfo f;
  f.name = std::move(name);
  f.kind = "Float";
  if (!value.is_null()) f.value = std::move(value);
  f.inc = inc;
  return f;
}

setup::SetupValue saved(std::string feature, setup::Scalar value, std::vector<setup::Bank> at = {}) {
  setup::SetupValue v;
  v.feature = std::move(feature);
  v.value = std::move(value);
  v.at = std::move(at);
  return v;
}

setup::Setup a_setup(std::string name, std::vector<setup::SetupValue> values, std::string serial = "SN-1") {
  setup::Setup s;
  s.name = std::move(name);
  s.saved_at = "2026-12-01T10:00:00+00:00";
  s.camera.transport = types::Transport::of("gig_e");
  s.camera.vendor = "Acme";
  s.camera.model = "X1";
  s.camera.serial = std::move(serial);
  s.values = std::move(values);
  return s;
}

std::vector<std::string> statuses(const std::vector<ComparedValue>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    out.push_back(r.value->feature + (r.status == RowStatus::differs ? " differs " : " unknown ") + r.current.value_or("-"));
  }
  return out;
}

TEST(Compare, TolerancesKindsAndBanks) {
  struct Case {
    setup::Scalar saved;
    json::Value current;
    std::optional<double> inc;
    bool equal;
  };
  const std::vector<Case> cases = {
      {{10.0}, 10.4, 1.0, true},
      {{10.0}, 10.6, 1.0, false},
      {{1000000.0}, 1000000.0005, std::nullopt, true},
      {{1.0}, 1.000000002, std::nullopt, false},
      {{1.0}, 1.000000002, 0.0, false},  // no increment: relative tolerance
      {{std::uint64_t{640}}, 640, std::nullopt, true},
      {{true}, true, std::nullopt, true},
      {{std::string("Continuous")}, "Continuous", std::nullopt, true},
      {{std::string("Continuous")}, "Off", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::vector<setup::SetupValue> values{saved("ExposureTime", c.saved)};
    const auto rows = compare(values, {feature("ExposureTime", c.current, c.inc)});
    EXPECT_EQ(rows.empty(), c.equal) << json::dump(c.current);
    if (!rows.empty()) {
      EXPECT_EQ(rows[0].status, RowStatus::differs);
    }
  }

  const std::vector<setup::SetupValue> values{
      saved("TriggerMode", {std::string("Continuous")}),
      saved("Gain", {3.0}, {{"GainSelector", "DigitalAll"}}),
      saved("Gain", {3.0}, {{"GainSelector", "AnalogAll"}}),
      saved("Missing", {1.0}),
  };
  const std::vector<genicam::FeatureInfo> reading{feature("TriggerMode", 3), feature("GainSelector", "AnalogAll"),
                                                  feature("Gain", 3.0)};
  EXPECT_EQ(statuses(compare(values, reading)),
            (std::vector<std::string>{"TriggerMode unknown 3", "Gain unknown -", "Missing unknown -"}));
  EXPECT_EQ(statuses(compare(values, {})).size(), 4u);
}

TEST(Approval, ReasonsNameWhatIsOutsideTheAllowlist) {
  const std::vector<setup::SetupValue> values{
      saved("ExposureTime", {100.0}), saved("TriggerMode", {std::string("On")}), saved("LineMode", {std::string("Output")}),
      saved("LineSource", {std::string("A")}, {{"LineSelector", "Line1"}}),
      saved("LineSource", {std::string("B")}, {{"LineSelector", "Line2"}}), saved("LineInverter", {true}),
      saved("UserOutputValue", {true})};
  const std::vector<genicam::FeatureInfo> reading{feature("ExposureTime", 50.0), feature("TriggerMode", "Off"),
                                                  feature("LineSelector", "Line0")};
  const auto rows = compare(values, reading);
  EXPECT_EQ(approval(rows), Risk::human_only);
  EXPECT_EQ(approval_reasons(rows),
            (std::vector<std::string>{
                "Changes TriggerMode, outside the image-quality allowlist.",
                "Could not compare LineMode, LineSource [LineSelector=Line1], LineSource [LineSelector=Line2] and 2 more "
                "from the last reading; preview_camera_setup shows the exact difference."}));
  EXPECT_EQ(changed_names(rows), (std::vector<std::string>{"ExposureTime", "LineInverter", "LineMode", "LineSource",
                                                           "TriggerMode", "UserOutputValue"}));
  const std::vector<setup::SetupValue> exposure{saved("ExposureTime", {100.0})};
  const auto only_exposure = compare(exposure, reading);
  EXPECT_EQ(approval(only_exposure), Risk::reversible);
  EXPECT_TRUE(approval_reasons(only_exposure).empty());
  std::vector<std::string> many(1207, "F");
  EXPECT_EQ(short_list(many), "F, F, F and 1,204 more");
}

TEST(ResultJson, BoundsItsListsAndReplacesSameModelWarnings) {
  replies::SetupReply reply;
  reply.setup = "bench";
  reply.match = "same_model";
  reply.warnings = {"saved elsewhere"};
  reply.digest = "sha256:x";
  reply.camera = {"sim:0", "Acme", "X1", "S"};
  reply.changes.resize(41, replies::SetupRow{.feature = "Gain"});
  reply.not_applied.resize(20, replies::SetupRow{.feature = "Width"});
  reply.matched.resize(3, replies::SetupRow{.feature = "Height"});
  const json::Value out = result_json(reply);
  EXPECT_EQ(out["changes"].size(), 40u);
  EXPECT_EQ(out["changes"][0]["feature"], "Gain");
  EXPECT_EQ(out["change_count"], 41);
  EXPECT_EQ(out["not_applied_count"], 20);
  EXPECT_EQ(out["truncated"], true);
  EXPECT_EQ(out["warnings"], json::Value::array({"bench was saved from another camera of this model."}));
  EXPECT_EQ(out["camera"], json::parse(R"({"id":"sim:0","model":"X1","vendor":"Acme"})"));
  EXPECT_EQ(out["blocked"], nullptr);
  EXPECT_FALSE(out.contains("matched"));
  for (const char* restore_only :
       {"auto", "applied", "auto_changed", "restarted_stream", "camera_change", "before", "after"})
    EXPECT_FALSE(out.contains(restore_only)) << restore_only;
  reply.changes.resize(3);
  reply.match = "same_camera";
  EXPECT_EQ(result_json(reply)["truncated"], false);
  EXPECT_EQ(result_json(reply)["warnings"], json::Value::array({"saved elsewhere"}));
  // A restore's members, and the tracked values around it, bounded too.
  reply.auto_.emplace();
  reply.applied = 3;
  reply.auto_changed = false;
  const json::Value restored = result_json(reply, json::Value::array({1, 2}), json::Value(std::vector<int>(41, 1)));
  EXPECT_EQ(restored["auto"], nullptr);
  EXPECT_EQ(restored["applied"], 3);
  EXPECT_EQ(restored["auto_changed"], false);
  EXPECT_EQ(restored["before"], json::Value::array({1, 2}));
  EXPECT_EQ(restored["after"].size(), 40u);
  EXPECT_EQ(restored["truncated"], true);
  EXPECT_FALSE(restored.contains("after_count"));
}

class Setups : public ::testing::Test {
 protected:
  void SetUp() override {
    SnapshotBuilder s;
    s.camera(camera_info("gige:cam", types::Transport::of("gig_e"), "X1", "SN-2"));
    s.last().info.vendor = "Acme";
    s.last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(
        std::vector<genicam::FeatureInfo>{feature("ExposureTime", 50.0), feature("Width", 640), feature("TriggerMode", "Off")});
    snapshot = s;
    auto with_note = a_setup("Bench", {saved("ExposureTime", {100.0})});
    with_note.note = "north window";
    with_note.auto_ = setup::SavedAuto{0.5};
    ctx = ContextBuilder().snapshot(s).setup(with_note).setup(a_setup("night", {saved("Width", {std::uint64_t{1024}})})).build();
  }
  ToolCall call(std::string tool, json::Value args) { return {std::move(tool), std::move(args)}; }
  SnapshotBuilder snapshot;
  context::Context ctx;
  ScriptedHost host;
};

TEST_F(Setups, ListsWithAndWithoutACamera) {
  auto listed = read(host, ctx, call("list_camera_setups", {{"camera", nullptr}}), true);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["count"], 2);
  EXPECT_FALSE(listed->contains("camera"));
  EXPECT_EQ((*listed)["setups"][0], json::parse(R"({"auto_exposure":true,"name":"Bench","note":"north window",)"
                                                 R"("saved_at":"2026-12-01T10:00:00+00:00","saved_from":"Acme X1",)"
                                                 R"("transport":"gig_e","values":1})"));
  EXPECT_EQ((*listed)["note"], "Saving and deleting setups is left to the user: rudivedava setup save or the desktop app.");
  auto matched = read(host, ctx, call("list_camera_setups", {{"camera", "gige:cam"}}), true);
  ASSERT_TRUE(matched);
  EXPECT_EQ((*matched)["camera"], "gige:cam");
  EXPECT_EQ((*matched)["setups"][1]["match"], "same_model");
  EXPECT_EQ((*matched)["setups"][1]["warnings"], json::Value::array({"night was saved from another Acme X1."}));
  EXPECT_TRUE(host.sent().empty());

  const auto empty = ContextBuilder().no_session().build();
  auto none = read(host, empty, call("list_camera_setups", {{"camera", nullptr}}), true);
  EXPECT_EQ((*none)["count"], 0);
  EXPECT_EQ((*none)["setups"], json::Value::array());
}

TEST_F(Setups, PreviewSendsTheSavedSpellingAndAddsTheApproval) {
  const auto& digest = ctx.setups[1].digest;
  auto diff = [](std::string digest) {
    replies::SetupReply reply;
    reply.setup = "night";
    reply.digest = std::move(digest);
    reply.risk = "reversible";
    return json::value_of(reply);
  };
  host.reply("setup_diff", diff(digest));
  auto out = read(host, ctx, call("preview_camera_setup", {{"camera", "gige:cam"}, {"name", "  NIGHT "}, {"allow_other_model", false}}),
                  true);
  ASSERT_TRUE(out);
  EXPECT_EQ(host.sent()[0].command, json::parse(R"({"op":"setup_diff","name":"night"})"));
  EXPECT_EQ(host.sent()[0].camera, "gige:cam");
  EXPECT_EQ((*out)["approval"], "reversible");
  EXPECT_FALSE(out->contains("approval_reason"));
  EXPECT_FALSE(out->contains("note"));

  host.reply("setup_diff", diff("sha256:other"));
  out = read(host, ctx, call("preview_camera_setup", {{"camera", "gige:cam"}, {"name", "night"}, {"allow_other_model", false}}),
             true);
  EXPECT_EQ((*out)["note"], "The setup changed while it was compared; list the setups again.");

  // A comparison the session's reply does not give is no comparison.
  host.reply("setup_diff", json::Value{{"setup", "night"}, {"digest", digest}});
  out = read(host, ctx, call("preview_camera_setup", {{"camera", "gige:cam"}, {"name", "night"}, {"allow_other_model", false}}),
             true);
  ASSERT_FALSE(out);
  ASSERT_EQ(out.error().size(), 1u);
  EXPECT_NE(out.error()[0].message.find("answered setup_diff with a reply this program cannot read"), std::string::npos) << out.error()[0].message;
}

TEST_F(Setups, UnknownNamesSuggestTheClosest) {
  const auto message = [&](const context::Context& c, std::string name) {
    auto out = precheck(c, call("preview_camera_setup", {{"camera", "gige:cam"}, {"name", name}, {"allow_other_model", false}}),
                        true);
    return out ? (*out)[0].message : std::string();
  };
  EXPECT_EQ(message(ctx, "Bnch"), "No saved setup is named Bnch. Did you mean Bench? Choose one from list_camera_setups.");
  EXPECT_EQ(message(ctx, "zzzzzzzz"), "No saved setup is named zzzzzzzz. Choose one from list_camera_setups.");
  auto unreadable = ctx;
  unreadable.setup_warning = "1 setup file could not be read: a.json.";
  EXPECT_EQ(message(unreadable, "x"), "No readable setup is named x. 1 setup file could not be read: a.json.");
  auto none = ctx;
  none.setups.clear();
  EXPECT_EQ(message(none, "x"),
            "No saved setup is named x: no setups are saved. The user saves one with rudivedava setup save NAME.");
}

// ---- restore --------------------------------------------------------------------------

class Restore : public Setups {
 protected:
  exec::Checked restore(std::string name, bool allow_other = false, std::optional<exec::PlanState> state = std::nullopt) {
    exec::PlanState s = state.value_or(exec::PlanState(ctx, exec::Audience::person));
    return check::check(ctx, s, 1,
                        call("apply_camera_setup", {{"camera", "gige:cam"}, {"name", name}, {"allow_other_model", allow_other}}));
  }
  static std::vector<std::string> messages(const exec::Checked& c) {
    std::vector<std::string> out;
    for (const auto& i : c.issues) out.push_back(std::string(severity_word(i.severity)) + ": " + i.message);
    return out;
  }
  void with_values(std::vector<setup::SetupValue> values) {
    ctx.setups = {context::SavedSetup::make(a_setup("Bench", std::move(values)))};
  }
};

TEST_F(Restore, PinsTheDigestAndTheReviewedDisruptiveChanges) {
  with_values({saved("ExposureTime", {100.0}), saved("TriggerMode", {std::string("On")}),
               saved("LineSource", {std::string("A")}, {{"LineSelector", "Line1"}}),
               saved("LineSource", {std::string("B")}, {{"LineSelector", "Line2"}})});
  const auto c = restore(" bench ");
  ASSERT_TRUE(c.passes()) << ::testing::PrintToString(messages(c));
  EXPECT_EQ(c.call.args["name"], "Bench");
  EXPECT_EQ(c.risk, Risk::human_only);
  EXPECT_EQ(c.summary, "Restore setup Bench on gige:cam.");
  ASSERT_EQ(c.commands.size(), 1u);
  const auto* op = c.commands[0].as<exec::Op::ApplySetup>();
  ASSERT_NE(op, nullptr);
  const json::Value command = op->command->to_value();
  EXPECT_EQ(command["digest"], ctx.setups[0].digest);
  EXPECT_EQ(command["confirmed_disruptive"],
            json::parse(R"([{"feature":"TriggerMode"},{"at":[{"selector":"LineSelector","value":"Line1"}],"feature":"LineSource"},)"
                        R"({"at":[{"selector":"LineSelector","value":"Line2"}],"feature":"LineSource"}])"));
  EXPECT_EQ(op->features, (std::vector<std::string>{"ExposureTime", "LineSource", "TriggerMode"}));
  EXPECT_EQ(op->banked, std::vector<std::string>{"LineSource"});
  EXPECT_EQ(op->changes, 4u);
  EXPECT_EQ(c.facts[1], (std::pair<std::string, std::string>{"Match", "same model"}));
  EXPECT_EQ(c.facts[2].second, "2 of 4 values differ from the last reading; the camera compares them again before writing.");
  EXPECT_EQ(c.facts[3].first, "Not compared");
  EXPECT_EQ(c.facts[4], (std::pair<std::string, std::string>{"ExposureTime", "50.0 \u2192 100.0"}));
  EXPECT_EQ(messages(c), std::vector<std::string>{"warning: Bench was saved from another Acme X1."});
}

TEST_F(Restore, AllMatchingManyRowsAndAutoExposure) {
  with_values({saved("ExposureTime", {50.0})});
  auto c = restore("Bench");
  EXPECT_EQ(c.risk, Risk::reversible);
  EXPECT_EQ(c.facts[2].second, "None: the camera already reports every saved value.");
  EXPECT_EQ(c.facts.size(), 3u);
  EXPECT_EQ(c.commands[0].as<exec::Op::ApplySetup>()->changes, 0u);
  EXPECT_EQ(c.commands[0].as<exec::Op::ApplySetup>()->command->to_value()["confirmed_disruptive"],
            json::Value::array());

  std::vector<setup::SetupValue> many;
  for (int i = 0; i < 15; ++i) many.push_back(saved("Gamma" + std::to_string(i), {1.0}));
  with_values(many);
  c = restore("Bench");
  ASSERT_EQ(c.facts.size(), 3u + 1u + 12u + 1u);
  EXPECT_EQ(c.facts.back(), (std::pair<std::string, std::string>{"More", "3 more; preview_camera_setup lists them."}));

  ctx.snapshot.cameras[0].auto_ = auto_::AutoStatus{};
  ctx.snapshot.cameras[0].auto_->state = "stable";
  with_values({saved("ExposureTime", {50.0})});
  EXPECT_EQ(messages(restore("Bench")).back(), "warning: Restoring turns auto exposure off.");
  ctx.snapshot.cameras[0].auto_->state = "off";
  EXPECT_EQ(messages(restore("Bench")), std::vector<std::string>{"warning: Bench was saved from another Acme X1."});
}

TEST_F(Restore, LiveViewRestartWarnsOrIsBlocked) {
  with_values({saved("Width", {std::uint64_t{1024}})});
  exec::PlanState state(ctx, exec::Audience::person);
  state.streaming["gige:cam"] = true;
  EXPECT_EQ(messages(restore("Bench", false, state)).back(), "warning: Restoring restarts live view once to change Width.");
  state.forwarding.insert("gige:cam");
  state.active_jobs["gige:cam"] = 2;
  const auto blocked = restore("Bench", false, state);
  EXPECT_FALSE(blocked.passes());
  EXPECT_EQ(messages(blocked).back(),
            "error: Stop the recording or stream and the scheduled captures first: restoring Bench changes Width, which "
            "needs a live-view restart.");
  EXPECT_TRUE(blocked.commands.empty());
  state.streaming["gige:cam"] = false;
  EXPECT_TRUE(restore("Bench", false, state).passes());
}

TEST_F(Restore, RefusesWhatDoesNotFit) {
  EXPECT_EQ(restore("nothing").issues[0].code, IssueCode::unavailable);
  auto other = a_setup("Other", {saved("ExposureTime", {1.0})});
  other.camera.model = "Y9";
  ctx.setups = {context::SavedSetup::make(other)};
  const auto refused = restore("Other");
  ASSERT_FALSE(refused.passes());
  EXPECT_EQ(refused.issues[0].field, "allow_other_model");
  EXPECT_EQ(refused.issues[0].code, IssueCode::unsupported);
  EXPECT_TRUE(refused.commands.empty());
  EXPECT_TRUE(restore("Other", true).passes());

  // A camera connected only by an earlier step has no reading to compare.
  ctx.snapshot.cameras.clear();
  ctx.snapshot.devices.push_back(camera_info("sim:3"));
  exec::PlanState state(ctx, exec::Audience::person);
  std::vector<check::PlanStep> plan{
      {1, call("connect_camera", {{"camera", "sim:3"}, {"size", nullptr}, {"fps", nullptr}})},
      {2, call("apply_camera_setup", {{"camera", "sim:3"}, {"name", "Other"}, {"allow_other_model", true}})}};
  const auto steps = check::check_plan_with(ctx, state, plan);
  ASSERT_TRUE(steps[0].passes()) << ::testing::PrintToString(messages(steps[0]));
  EXPECT_EQ(messages(steps[1]),
            std::vector<std::string>{"error: Read this camera's features after connecting it, then add the restore step."});
}

}  // namespace
}  // namespace rudivedava::tools::setups
