// The plan state a plan's checks start from, camera resolution at a point
// of the plan for a person and for a model, and the checked call with its
// redacted issues and JSON.

#include <gtest/gtest.h>

#include "fixtures/planned.hpp"
#include "fixtures/tool_context.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::tools::exec {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::SnapshotBuilder;
using Kind = ResolvedCamera::Kind;

TEST(PlanState, StartsFromTheSnapshot) {
  const auto ctx = ContextBuilder()
                       .snapshot(SnapshotBuilder()
                                     .camera("sim:a")
                                     .streaming()
                                     .job(1, scheduling::JobStatus::pending)
                                     .job(2, scheduling::JobStatus::running)
                                     .job(3, scheduling::JobStatus::complete)
                                     .forwarding("/rec/a.mp4")
                                     .camera("sim:b")
                                     .forwarding("rtsp://x/y", "0123456789abcdef0123456789abcdef")
                                     .dataset("slot-1"))
                       .destination("lab", "~/lab")
                       .build();
  const PlanState s(ctx, Audience::person);
  EXPECT_EQ(s.connected, (std::set<std::string>{"sim:a", "sim:b"}));
  EXPECT_EQ(s.streaming, (std::map<std::string, bool>{{"sim:a", true}, {"sim:b", false}}));
  // A recording without an id is forwarding, but has no id to stop it by.
  EXPECT_EQ(s.forwarding, (std::set<std::string>{"sim:a", "sim:b"}));
  EXPECT_EQ(s.forwarding_ids, (std::map<std::string, std::string>{{"sim:b", "0123456789abcdef0123456789abcdef"}}));
  EXPECT_EQ(s.active_jobs, (std::map<std::string, std::uint64_t>{{"sim:a", 2}, {"sim:b", 0}}));
  EXPECT_EQ(s.dataset, "slot-1");
  ASSERT_EQ(s.destinations.size(), 1u);
  EXPECT_TRUE(s.output_form);
  EXPECT_FALSE(s.actor_id);
  EXPECT_FALSE(PlanState(ctx, Audience::model).output_form);
  // Of two cameras with one id, the later one's state stands.
  const auto twice =
      ContextBuilder()
          .snapshot(
              SnapshotBuilder().camera("sim:a").streaming().job(1, scheduling::JobStatus::running).camera("sim:a"))
          .build();
  const PlanState t(twice, Audience::person);
  EXPECT_FALSE(t.streaming.at("sim:a"));
  EXPECT_EQ(t.active_jobs.at("sim:a"), 0u);
}

// "ok:KIND:ID" or the issue's message.
std::string resolved(const PlanState& s, const context::Context& ctx, std::string_view text) {
  auto r = s.resolve_camera(ctx, "camera", text);
  if (!r) return r.error().field.value_or("-") + ": " + r.error().message;
  const char* kinds[] = {"connected", "discovered", "typed"};
  return std::string(kinds[static_cast<int>(r->kind)]) + ":" + r->camera;
}

TEST(PlanState, ResolvesCamerasForAPersonAndForAModel) {
  const auto ctx = ContextBuilder()
                       .snapshot(SnapshotBuilder()
                                     .camera(camera_info("sim:Lab", types::Transport::of("simulator"), "Pattern"))
                                     .device(camera_info("rtsp://admin:pw@10.0.0.7/live", types::Transport::of("media"), "Gate")))
                       .build();
  PlanState person(ctx, Audience::person);
  PlanState model(ctx, Audience::model);
  // A camera an earlier step connects counts as connected, kept as stored.
  person.connected.insert("usb3:Deck");
  model.connected.insert("usb3:Deck");
  const char* refused = "camera: Remove the password from the URL. Connect password-protected streams outside the assistant.";
  struct Row {
    const char* text;
    const char* person;
    const char* model;
  };
  const Row rows[] = {
      {"  SIM:lab ", "connected:sim:Lab", "connected:sim:Lab"},
      {"usb3:deck", "connected:usb3:Deck", "connected:usb3:Deck"},
      {"pattern", "connected:sim:Lab", "connected:sim:Lab"},
      {"Gate", "discovered:rtsp://admin:pw@10.0.0.7/live", refused},
      {"rtsp://user:pass@10.0.0.9/s", "typed:rtsp://user:pass@10.0.0.9/s",
       "camera: Choose a camera from the list, or type its address in this field."},
      {"", "camera: Provide `camera`: a camera ID or name from list_cameras.",
       "camera: Provide `camera`: a camera ID or name from list_cameras."},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(resolved(person, ctx, r.text), r.person) << r.text;
    EXPECT_EQ(resolved(model, ctx, r.text), r.model) << r.text;
  }
  // A discovered stream whose query carries a token is refused to a model;
  // one without secrets is not.
  const auto tokens = ContextBuilder()
                          .snapshot(SnapshotBuilder()
                                        .device(camera_info("rtsp://10.0.0.8/live?token=abc", types::Transport::of("media"), "Yard"))
                                        .device(camera_info("rtsp://10.0.0.9/live?transport=tcp", types::Transport::of("media"), "Dock")))
                          .build();
  const PlanState m(tokens, Audience::model);
  EXPECT_EQ(resolved(m, tokens, "Yard"), refused);
  EXPECT_EQ(resolved(m, tokens, "Dock"), "discovered:rtsp://10.0.0.9/live?transport=tcp");
  EXPECT_EQ(resolved(PlanState(tokens, Audience::person), tokens, "Yard"), "discovered:rtsp://10.0.0.8/live?token=abc");
}

// The same answers whether a list is walked (its first look-ups) or
// indexed (the later ones): the first name equal ignoring ASCII case, none
// for another name or no list.
TEST(FeatureIndex, FindsTheFirstNameIgnoringCaseWalkedAndIndexed) {
  std::vector<genicam::FeatureInfo> list(4);
  list[0].name = "Gain";
  list[1].name = "ExposureTime";
  list[2].name = "GAIN";  // a second spelling of one name: the first stands
  list[3].name = "Gamma\xc3\x84";
  const session::FeatureList features = std::make_shared<const std::vector<genicam::FeatureInfo>>(list);
  FeatureIndex index;
  for (std::uint32_t round = 0; round < FeatureIndex::kWalks + 2; ++round) {
    for (const auto& [name, at] : std::vector<std::pair<std::string, int>>{
             {"gain", 0}, {"exposuretime", 1}, {"EXPOSURETIME", 1}, {"Gamma\xc3\x84", 3}, {"gamma\xc3\xa4", -1},
             {"Exposure", -1}, {"", -1}}) {
      const genicam::FeatureInfo* found = index.find(features, name);
      EXPECT_EQ(found, at < 0 ? nullptr : &(*features)[static_cast<std::size_t>(at)]) << name << " in round " << round;
    }
  }
  EXPECT_EQ(index.find(nullptr, "Gain"), nullptr);
}

TEST(Checked, StartsFromTheCatalogueEntry) {
  const Checked known(7, {"stream_to_url", json::Value::object()});
  EXPECT_EQ(known.title, "Stream to a URL");
  EXPECT_EQ(known.summary, known.title);
  EXPECT_EQ(known.risk, Risk::disruptive);
  // No trimming: a near name is no tool.
  const Checked unknown(1, {"list_jobs ", nullptr});
  EXPECT_EQ(unknown.title, "list_jobs ");
  EXPECT_EQ(unknown.risk, Risk::observe);
}

TEST(Checked, IssuesAndItsJsonCarryNoSecrets) {
  Checked c(3, {"connect_camera", json::Value{{"camera", "rtsp://admin:hunter2@10.0.0.5/live"}, {"password", 42}}});
  c.issue(issue_for_field("camera", "Cannot reach rtsp://admin:hunter2@10.0.0.5/live.", IssueCode::unavailable));
  c.facts.push_back({"Camera", "sim:0"});
  c.reasons.push_back("Sends video to another computer.");
  c.commands.push_back(rdv_fixtures::planned_connect("sim:0", true));
  ASSERT_EQ(c.issues.size(), 1u);
  EXPECT_EQ(c.issues[0].message, "Cannot reach rtsp://<redacted>@10.0.0.5/live.");
  EXPECT_FALSE(c.passes());
  EXPECT_EQ(debug_text(c),
            R"({"call":{"args":{"camera":"rtsp://<redacted>@10.0.0.5/live","password":"<redacted>"},"tool":"connect_camera"},)"
            R"("commands":[{"op":"connect","selector":"sim:0"}],"facts":[["Camera","sim:0"]],"id":3,)"
            R"("issues":[{"code":"unavailable","field":"camera","message":"Cannot reach rtsp://<redacted>@10.0.0.5/live.",)"
            R"("severity":"error"}],"leaves_computer":false,"reasons":["Sends video to another computer."],"risk":"reversible",)"
            R"("summary":"Connect camera","title":"Connect camera"})");
  Checked warned(4, {"get_overview", nullptr});
  warned.issue(Issue{IssueCode::usage, Severity::warning, std::nullopt, "Heads up."});
  EXPECT_TRUE(warned.passes());
}

}  // namespace
}  // namespace rudivedava::tools::exec
