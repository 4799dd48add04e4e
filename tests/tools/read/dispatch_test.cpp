// The observation door itself: what it refuses before any handler runs,
// and how refusals and results are put into their audience's form.

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "json/json.hpp"
#include "tools/read/read.hpp"

namespace rudivedava::tools::read {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::ScriptedHost;
using rdv_fixtures::SnapshotBuilder;

std::string only_message(const Outcome<ReadOutput>& out) { return out ? std::string() : out.error().at(0).message; }

TEST(ObservationDoor, RefusesWhatIsNoObservation) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("sim:0")).build();
  ScriptedHost host;
  const ToolCall set{"set_camera_features", json::parse(R"({"camera":"sim:0","values":[],"restart_stream":false})")};
  EXPECT_EQ(only_message(run_read(host, ctx, set, ReadOptions(exec::Audience::person))),
            "set_camera_features is not an observation tool; list the tools for their names.");
  EXPECT_EQ(preflight(ctx, set, true, 600s)->at(0).message, "Choose an observation tool from tools list.");
  const ToolCall odd{"rtsp://admin:hunter2@cam.local/x", json::Value::object()};
  EXPECT_EQ(only_message(run_read(host, ctx, odd, ReadOptions(exec::Audience::person))),
            "rtsp://<redacted>@cam.local/x is not an observation tool; list the tools for their names.");
  EXPECT_TRUE(host.sent().empty());
}

TEST(ObservationDoor, NeedsASessionWhereTheToolDoes) {
  const auto ctx = ContextBuilder().no_session().build();
  context::NoSession host;
  const ToolCall inspect{"inspect_frame",
                         json::parse(R"({"camera":"sim:0","fresh":null,"max_dimension":null,"region":null,"include_image":null})")};
  EXPECT_EQ(only_message(run_read(host, ctx, inspect, ReadOptions(exec::Audience::model))),
            "inspect_frame needs a running session; start one with `rudivedava serve --name NAME` (or `gui --name NAME`) and "
            "connect the camera there.");
  const ToolCall discover{"list_cameras", json::parse(R"({"discover":true,"include_simulated":false})")};
  const auto refused = run_read(host, ctx, discover, ReadOptions(exec::Audience::person));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error()[0], issue_for_field("discover", "Open a session to discover cameras."));
}

TEST(ObservationDoor, ResultsAreBoundedBeforeTheyLeave) {
  SnapshotBuilder s;
  s.camera("sim:0");
  std::vector<genicam::FeatureInfo> many;
  for (int i = 0; i < 2000; ++i) {
    genicam::FeatureInfo f;
    f.name = "Gain" + std::to_string(i);
    f.kind = "Float";
    f.value = 1.5;
    many.push_back(f);
  }
  s.last().features = std::make_shared<const std::vector<genicam::FeatureInfo>>(many);
  const auto ctx = ContextBuilder().snapshot(s).build();
  ScriptedHost host;
  const ToolCall search{"get_camera_features", json::parse(R"({"camera":"sim:0","search":"gain","names":null})")};
  const auto out = run_read(host, ctx, search, ReadOptions(exec::Audience::person));
  ASSERT_TRUE(out);
  EXPECT_LE(json::dump(out->value).size(), kBoundBytes);
  EXPECT_TRUE(out->value["truncated"].is_string());
  EXPECT_LT(out->value["features"].size(), 2000u);
}

}  // namespace
}  // namespace rudivedava::tools::read
