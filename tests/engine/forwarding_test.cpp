/*
 * Checks recording through Forwarding: its start, its refusals, and the file and records left when
 * it stops. The main test starts a recording from the simulator, feeds it frames by hand, then
 * stops it by its id. At each stage it compares the reply with the fields, progress and saved
 * records that the Host received. The other tests make sure that a refused start leaves nothing
 * running, and that the search for a free name ends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "engine/forwarding.hpp"
#include "engine/jobs.hpp"
#include "fixture.hpp"
#include "fixtures/ffmpeg.hpp"
#include "fixtures/settings.hpp"
#include "media/program.hpp"
#include "json/codecs.hpp"

namespace rudivedava::engine {
namespace {

using engine_fixture::Host;
using engine_fixture::TempDir;
using engine_fixture::failure;
using namespace std::chrono_literals;


// Feeds streamed frames to the forwarder for a while, as the engine loop does.
void feed(Forwarding& fwd, camera::Camera& cam, std::chrono::milliseconds span) {
  auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    // Each wait lasts at most about 50 ms, so the loop can overrun the span by roughly that much.
    // Misses are skipped, and a frame that comes while no forwarder exists is dropped.
    auto got = cam.backend().next_frame(50ms);
    if (got && fwd.forwarder()) fwd.forwarder()->push(std::move(*got));
  }
}

TEST(Forwarding, ARecordingBecomesASavedFileWhenItStops) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  camera::Camera cam = engine_fixture::simulator("sim:mono");
  Forwarding fwd(host, rdv_fixtures::settings(), std::make_shared<rudivedava::media::Programs>());
  ForwardRequest r;
  r.output = dir / "rec-{seq}.mkv";
  r.fps = 10;
  r.encoder = "libx264";
  // A minute is far more than the 1.5 s of frames fed below, so the recording ends by the stop
  // request and not by its own limit.
  r.duration_ms = 60'000;
  r.context = {{"run", "a"}};
  json::Value reply = json::value_of(fwd.forward(&cam, nullptr, r));
  const std::string id = reply["forwarding_id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(reply["until_ms"].get<std::uint64_t>(), reply["since_ms"].get<std::uint64_t>() + 60'000);
  const std::string path = reply["path"];
  // The folder is new and empty, so {seq} becomes 0001. The reply gives the absolute path, and the
  // Host must be told the same one.
  EXPECT_EQ(path, (std::filesystem::absolute(dir.path()) / "rec-0001.mkv").string());
  EXPECT_EQ(host->fields.recording_path, path);
  EXPECT_EQ(host->fields.forwarding_id, id);
  ASSERT_TRUE(fwd.clock());
  // The camera was not started by the test; forwarding did that itself.
  EXPECT_TRUE(cam.streaming());
  EXPECT_EQ(failure([&] { fwd.forward(&cam, nullptr, r); }), "forwarding is already active; stop-forward first");
  Jobs none(host);
  EXPECT_EQ(fwd.running_activities(none), std::vector<std::string>{"recording"});

  feed(fwd, cam, 1500ms);
  // Stopping by id protects a newer recording from a late request: an id that does not match is
  // refused and the recording goes on.
  EXPECT_EQ(failure([&] { fwd.stop_forward_if("0123", nullptr); }),
            "the recording changed before it could be stopped; the current recording was preserved");
  EXPECT_TRUE(fwd.active());
  json::Value stopped = json::value_of(fwd.stop_forward_if(id, nullptr));
  EXPECT_TRUE(stopped["forwarding"].is_null());
  ASSERT_TRUE(stopped["stats"].contains("recording")) << stopped.dump();
  EXPECT_GT(stopped["stats"]["written"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(rdv_fixtures::video_codec(path), "h264\n");

  // The fields are cleared at the stop, but the Host keeps the last progress, which still names
  // the finished recording and its file.
  EXPECT_FALSE(host->fields.forwarding_id);
  EXPECT_FALSE(host->fields.recording_path);
  ASSERT_TRUE(host->progress);
  EXPECT_EQ(host->progress->id, id);
  ASSERT_TRUE(host->progress->recording);
  EXPECT_EQ(host->progress->recording->path, path);
  // The file is recorded once, with the request's context and its final size on disk.
  auto [saved, lost] = host->saved.take();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].path, path);
  EXPECT_EQ(saved[0].context.at("run"), "a");
  EXPECT_EQ(saved[0].bytes, std::filesystem::file_size(path));
  EXPECT_TRUE(std::holds_alternative<dataset::SavedRecording>(saved[0].kind));
  EXPECT_FALSE(fwd.clock());
  // Stopping with nothing active is no error; it answers with nulls.
  EXPECT_EQ(json::value_of(fwd.stop_forward(nullptr)), (json::Value{{"forwarding", nullptr}, {"stats", nullptr}}));
}

TEST(Forwarding, RefusalsLeaveTheWorkerIdle) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  Forwarding fwd(host, rdv_fixtures::settings(), std::make_shared<rudivedava::media::Programs>());
  ForwardRequest r;
  r.output = dir / "a.mkv";
  EXPECT_EQ(failure([&] { fwd.forward(nullptr, nullptr, r); }), std::string(kNoCamera));
  engine_fixture::Rig scanner("", {}, types::Transport::of("scanner"));
  EXPECT_EQ(failure([&] { fwd.forward(&*scanner.camera, nullptr, r); }),
            "scanner forwarding is unsupported; use capture for document scans");
  // The output is a fixed name without a template, so an existing file leaves no other choice and
  // the start is refused.
  std::ofstream(dir / "a.mkv") << "x";
  camera::Camera cam = engine_fixture::simulator("sim:mono");
  EXPECT_NE(failure([&] { fwd.forward(&cam, nullptr, r); }).find("output already exists"), std::string::npos);
  // The refusals must not leave a forwarder behind, nor a camera streaming that was idle before.
  EXPECT_FALSE(fwd.active());
  EXPECT_FALSE(cam.streaming());
  // Two identities made in a row have to differ, since stop_forward_if tells recordings apart by
  // them.
  EXPECT_NE(recording_identity(), recording_identity());
}

TEST(Forwarding, ATemplateWithoutAFreeNameFailsAfterSixtyFourTries) {
  TempDir dir;
  auto host = std::make_shared<Host>();
  class Stuck final : public SharedNamer {
   public:
    explicit Stuck(std::filesystem::path p) : p_(std::move(p)) {}
    std::filesystem::path candidate(const naming::Plan&, const naming::Values&, naming::OnExists) override {
      // The name offered is the file created below, so each try finds it taken and only the limit
      // on tries can end the search.
      return p_;
    }
    std::filesystem::path p_;
  } stuck(dir / "taken.mkv");
  std::ofstream(dir / "taken.mkv") << "x";
  media::ForwardSettings config;
  config.output = dir / "r-{seq}.mkv";
  storage::Ledgers ledgers;
  // Calls the reservation directly, without a camera or an encoder. The error names the template
  // asked for, not the taken file.
  EXPECT_EQ(failure([&] { reserve_recording(ledgers, stuck, config, "cam", false, {}); }),
            "no free file name for " + dir / "r-{seq}.mkv" + " after 64 attempts; choose another output");
}

}  // namespace
}  // namespace rudivedava::engine
