// The overview, camera listing, storage and job tools against fixture
// snapshots, through the observation door where the audience matters.

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "json/json.hpp"
#include "tools/read/read.hpp"

namespace rudivedava::tools::read {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::ScriptedHost;
using rdv_fixtures::SnapshotBuilder;

std::shared_ptr<const std::vector<genicam::FeatureInfo>> features(std::vector<std::pair<std::string, json::Value>> values) {
  std::vector<genicam::FeatureInfo> out;
  for (auto& [name, value] : values) {
    genicam::FeatureInfo f;
    f.name = name;
    f.kind = "Integer";
    if (!value.is_null()) f.value = value;
    out.push_back(std::move(f));
  }
  return std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(out));
}

ToolCall call(std::string tool, std::string_view args) { return {std::move(tool), json::parse(args)}; }

json::Value run(const context::ToolHost& host, const context::Context& ctx, const ToolCall& c,
                exec::Audience audience = exec::Audience::person) {
  auto out = run_read(host, ctx, c, ReadOptions(audience));
  EXPECT_TRUE(out) << (out ? "" : debug_text(out.error()));
  return out ? out->value : json::Value();
}

TEST(Overview, AnswersWithoutASession) {
  const auto ctx = ContextBuilder().no_session().build();
  context::NoSession host;
  const json::Value v = run(host, ctx, call("get_overview", "{}"));
  EXPECT_EQ(v["session"], false);
  EXPECT_EQ(v["cameras"], json::Value::array());
  EXPECT_EQ(v["note"],
            "No session is running, so no cameras are connected. Open `rudivedava gui` or `rudivedava serve --name NAME` "
            "to use cameras.");
  EXPECT_EQ(v["now"]["offset"], "+00:00");
  EXPECT_EQ(v["now"]["local"], "2026-12-28T06:00:00+00:00");
  EXPECT_EQ(v["now"]["unix_ms"], rdv_fixtures::kToolNowMs);
  EXPECT_EQ(v["ffmpeg"]["encoders"]["hevc"], json::Value::array({"libx265"}));
  EXPECT_EQ(v["data"], json::parse(R"({"data_permission":false,"dataset":null})"));
  // Observations that need no session run; the others are refused by name.
  for (const char* tool : {"list_destinations", "get_storage", "list_camera_setups", "list_cameras"}) {
    const std::string args = std::string(tool) == "list_cameras"         ? R"({"discover":false,"include_simulated":false})"
                             : std::string(tool) == "list_camera_setups" ? R"({"camera":null})"
                                                                         : "{}";
    EXPECT_TRUE(run_read(host, ctx, call(tool, args), ReadOptions(exec::Audience::person))) << tool;
  }
  const auto jobs = run_read(host, ctx, call("list_jobs", R"({"camera":null})"), ReadOptions(exec::Audience::person));
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error()[0].message,
            "list_jobs needs a running session; open `rudivedava gui` or `rudivedava serve --name NAME`, then choose "
            "--session NAME.");
}

TEST(Overview, WritesZoneOffsets) {
  EXPECT_EQ(offset_text(5 * 3600 + 45 * 60), "+05:45");
  EXPECT_EQ(offset_text(-(3 * 3600 + 30 * 60)), "-03:30");
  EXPECT_EQ(offset_text(3600 + 7), "+01:00:07");
  const auto ctx = ContextBuilder().zone(context::Zone::fixed(90'000)).build();
  EXPECT_EQ(get_overview(ctx, true).value["now"]["offset"], "+00:00");
}

TEST(CameraEntries, BriefAndDetailedForms) {
  SnapshotBuilder s;
  s.camera(camera_info("sim:0", types::Transport::of("simulator"), "Simulator", "SN-1"))
      .job(1, scheduling::JobStatus::running)
      .job(2, scheduling::JobStatus::complete);
  s.last().fps = 29.97;
  s.last().last_error = std::string(301, 'e');
  s.last().features = features({{"Width", 640}, {"Height", 480}, {"PixelFormat", "Mono8"}});
  s.camera(camera_info("media:v4l2:/dev/video0", types::Transport::of("media"), "Webcam", "", "v4l2:/dev/video0"));
  s.last().fps = 12.25;
  s.last().features = features({{"Width", nullptr}, {"Height", 480}});
  auto line_scan = camera_info("gige:10.0.0.9", types::Transport::of("gig_e"), "GX");
  line_scan.profile.kind = camera_profile::CameraKind::line_scan;
  s.device(camera_info("sim:0")).device(camera_info("sim:7")).device(line_scan);
  const auto ctx = ContextBuilder().snapshot(s).build();

  const json::Value brief = camera_json(ctx, ctx.snapshot.cameras[0], CameraForm::brief);
  EXPECT_EQ(brief["fps"], 30.0);
  EXPECT_EQ(brief["active_jobs"], 1);
  EXPECT_EQ(brief["last_error"], std::string(300, 'e') + "\u2026");
  EXPECT_EQ(brief["kind"], "unknown");
  EXPECT_FALSE(brief.contains("serial"));
  EXPECT_FALSE(brief.contains("size"));
  const json::Value detailed = camera_json(ctx, ctx.snapshot.cameras[0], CameraForm::detailed);
  EXPECT_EQ(detailed["size"], "640x480");
  EXPECT_EQ(detailed["pixel_format"], "Mono8");
  EXPECT_EQ(detailed["serial"], "SN-1");
  EXPECT_EQ(detailed["transport"], "Simulator");
  const json::Value webcam = camera_json(ctx, ctx.snapshot.cameras[1], CameraForm::detailed);
  EXPECT_EQ(webcam["fps"], 12.3);
  EXPECT_EQ(webcam["webcam"], true);
  EXPECT_FALSE(webcam.contains("size"));
  EXPECT_EQ(webcam["pixel_format"], nullptr);

  // The overview lists simulators among the discovered cameras; the listing only when asked.
  ScriptedHost host;
  const json::Value overview = run(host, ctx, call("get_overview", "{}"));
  ASSERT_EQ(overview["discovered"].size(), 2u);
  EXPECT_EQ(overview["discovered"][0]["id"], "sim:7");
  const json::Value listed = run(host, ctx, call("list_cameras", R"({"discover":false,"include_simulated":false})"));
  ASSERT_EQ(listed["discovered"].size(), 1u);
  EXPECT_EQ(listed["discovered"][0]["id"], "gige:10.0.0.9");
  EXPECT_EQ(listed["discovered"][0]["kind"], "line_scan");
  EXPECT_EQ(listed["discovery"]["ran"], false);
  // A model never sees serials or addresses.
  const json::Value for_model = run(host, ctx, call("list_cameras", R"({"discover":false,"include_simulated":true})"),
                                    exec::Audience::model);
  EXPECT_FALSE(for_model["cameras"][0].contains("serial"));
  EXPECT_FALSE(for_model["cameras"][1].contains("address"));
  EXPECT_EQ(listed["cameras"][0]["serial"], "SN-1");
}

TEST(CameraListing, DiscoversOncePerRequestAndEveryTimeWithoutACache) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("sim:0")).build();
  ScriptedHost host;
  const json::Value reply{{"devices", json::Value::array({camera_info("sim:0").to_value(), camera_info("sim:1").to_value()})},
                          {"warnings", json::Value::array({"slow"})}};
  host.reply("discover", reply);
  host.reply("discover", reply);
  ReadOptions options(exec::Audience::model);
  options.discovery = std::make_shared<DiscoveryCache>();
  const auto first = list_cameras(host, ctx, options, true, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value["discovery"], json::parse(R"({"ran":true,"reused":false,"warnings":["slow"]})"));
  EXPECT_TRUE(first->value["discovered"].empty());  // sim:0 is connected, sim:1 a simulator
  const auto second = list_cameras(host, ctx, options, true, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value["discovery"]["reused"], true);
  EXPECT_EQ(second->value["discovery"]["note"], "Discovery already ran for this request; this is its result.");
  ASSERT_EQ(second->value["discovered"].size(), 1u);
  EXPECT_EQ(second->value["discovered"][0]["id"], "sim:1");
  ASSERT_EQ(host.sent().size(), 1u);
  EXPECT_EQ(host.sent()[0].command["simulated"], true);  // the cached search serves either kind

  ReadOptions fresh(exec::Audience::person);
  ASSERT_TRUE(list_cameras(host, ctx, fresh, true, false));
  ASSERT_EQ(host.sent().size(), 2u);
  EXPECT_EQ(host.sent()[1].command, json::parse(R"({"op":"discover","simulated":false,"timeout_ms":3000})"));

  // A failed discovery stays failed for the request.
  host.fail("discover", Error(Category::unavailable, "discovery is busy"));
  ReadOptions failing(exec::Audience::person);
  failing.discovery = std::make_shared<DiscoveryCache>();
  const auto failed = list_cameras(host, ctx, failing, true, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error()[0].code, IssueCode::unavailable);
  EXPECT_EQ(list_cameras(host, ctx, failing, true, false).error(), failed.error());
  EXPECT_EQ(host.sent().size(), 3u);

  context::NoSession none;
  EXPECT_EQ(list_cameras(none, ContextBuilder().no_session().build(), fresh, true, false).error()[0].field, "discover");
}

TEST(CameraListing, AReplyThatDoesNotReadListsNothing) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("sim:0")).build();
  ScriptedHost host;
  const json::Value devices = json::Value::array({camera_info("sim:1").to_value()});
  host.reply("discover", json::Value{{"devices", devices}});
  host.reply("discover", json::Value{{"devices", devices}, {"warnings", 7}});
  ReadOptions options(exec::Audience::model);

  const auto bare = list_cameras(host, ctx, options, true, true);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->value["discovered"].size(), 1u);
  EXPECT_EQ(bare->value["discovery"]["warnings"], nullptr);  // left out, not empty

  const auto odd = list_cameras(host, ctx, options, true, true);
  ASSERT_TRUE(odd);
  EXPECT_TRUE(odd->value["discovered"].empty());
  EXPECT_EQ(odd->value["discovery"]["warnings"], nullptr);
}

TEST(Storage, SummaryAndWhenFull) {
  storage::StoragePolicy policy;
  policy.max_bytes = 10'000'000'000;
  policy.max_files = 10;
  policy.on_full = "delete-oldest";
  auto ctx = ContextBuilder().policy(policy).use(1'500'000, 0, 12, 2'000'000'000'000).capture_folder("/captures").build();
  const json::Value v = get_storage(ctx).value;
  EXPECT_EQ(v["summary"], "1.5 MB used and 0 B reserved of a 10.0 GB budget, so 10.0 GB is left; 2.0 TB free on disk.");
  EXPECT_EQ(v["free_files"], 0);
  EXPECT_EQ(v["when_full"], "The oldest captures are deleted permanently to make room.");
  EXPECT_EQ(v["capture_folder"], "/captures");
  json::Value overview_storage = get_overview(ctx, true).value["storage"];
  json::Value without = v;
  without.erase("capture_folder");
  EXPECT_EQ(overview_storage, without);

  policy.on_full = "stop";
  policy.max_bytes = 1000;
  ctx = ContextBuilder().policy(policy).use(5000, 10, 1, std::nullopt).build();
  const json::Value full = get_storage(ctx).value;
  EXPECT_EQ(full["free_bytes"], 0);
  EXPECT_EQ(full["free_disk_bytes"], nullptr);
  EXPECT_EQ(full["summary"], "5.0 KB used and 10 B reserved of a 1.0 KB budget, so 0 B is left.");
  EXPECT_EQ(full["when_full"], "New captures and recordings stop.");
  const json::Value listed = list_destinations(ctx).value;
  EXPECT_EQ(listed["destinations"], json::Value::array());
  EXPECT_EQ(listed["default"]["note"], "A null destination saves here.");
  EXPECT_EQ(listed["default"]["free_bytes"], nullptr);
}

TEST(Jobs, OrdersActiveFirstAndNewestFirst) {
  SnapshotBuilder s;
  s.camera("sim:0")
      .job(1, scheduling::JobStatus::complete)
      .job(3, scheduling::JobStatus::failed)
      .job(2, scheduling::JobStatus::running);
  auto& jobs = s.last().jobs;
  jobs[0].count = 10;
  jobs[0].skipped = 2;
  jobs[0].retries = 1;
  jobs[0].first_at_ms = 1'000;
  jobs[0].interval_ms = 60'000;
  jobs[0].error = std::string(301, 'e');
  jobs[1].count = 3;
  jobs[1].interval_ms = std::numeric_limits<std::uint64_t>::max() / 2 + 1;
  jobs[2].next_at_ms = 5'000;
  s.forwarding("rtmp://live.example/app/key", "0123456789abcdef0123456789abcdef");
  s.last().forwarding_until_ms = rdv_fixtures::kToolNowMs - 1;
  s.camera("sim:1").forwarding("C:\\videos\\a.mp4");
  const auto ctx = ContextBuilder().snapshot(s).build();

  const auto out = list_jobs(ctx, std::nullopt, true);
  ASSERT_TRUE(out);
  const json::Value& sched = out->value["schedules"];
  ASSERT_EQ(sched.size(), 3u);
  EXPECT_EQ(sched[0]["id"], 2);
  EXPECT_EQ(sched[0]["next_at"], "1970-01-01T00:00:05+00:00");
  EXPECT_EQ(sched[1]["id"], 3);
  EXPECT_EQ(sched[1]["last_at"], nullptr);  // interval × slots leaves the 64-bit range
  EXPECT_FALSE(sched[1].contains("next_at"));
  EXPECT_EQ(sched[2]["last_at"], "1970-01-01T00:12:01+00:00");  // twelve intervals after the first
  EXPECT_EQ(sched[2]["every"], "1 min");
  EXPECT_EQ(sched[2]["error"], std::string(300, 'e') + "\u2026");
  const json::Value& rec = out->value["recordings"];
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0]["kind"], "stream");
  EXPECT_EQ(rec[0]["ends_in"], "0 ms");
  EXPECT_EQ(rec[0]["camera"], "sim:0");
  EXPECT_EQ(rec[1]["kind"], "recording");
  EXPECT_EQ(rec[1]["until"], "when stopped");
  EXPECT_FALSE(rec[1].contains("until_ms"));

  const auto one = list_jobs(ctx, std::string("sim:1"), true);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->value["schedules"], json::Value::array());
  EXPECT_EQ(list_jobs(ctx, std::string("sim:9"), true).error()[0].field, "camera");

  // Through the door a stream key never reaches a person.
  ScriptedHost host;
  EXPECT_EQ(run(host, ctx, call("list_jobs", R"({"camera":null})"))["recordings"][0]["to"],
            "rtmp://live.example/app/<redacted>");
}

}  // namespace
}  // namespace rudivedava::tools::read
