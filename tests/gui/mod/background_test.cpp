// The window's background jobs: the next free file number and its cache,
// probed against a real folder, and the thumbnail of the newest capture,
// each started by the tick on the window's threads and folded back in as a
// message.
#include "gui/mod/background.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "frame/pixel_format.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

namespace fs = std::filesystem;

NextNumberRecord record(std::string output, std::string label, std::string date, std::uint64_t generation,
                        std::optional<std::uint32_t> number = 1) {
  return {.output = std::move(output), .camera_label = std::move(label), .date = std::move(date),
          .number = number, .generation = generation};
}

TEST(NextNumbers, AskedAgainForAnotherCameraOrDayAndAfterASave) {
  NextNumbers n;
  const NextNumberKey k{"/c/{seq}.png", std::nullopt};
  EXPECT_TRUE(n.needs(k, "cam", "2026-12-29")) << "nothing known yet";
  n.running = true;
  n.apply(record(k.output, "cam", "2026-12-29", 0, 7));
  EXPECT_FALSE(n.running);
  EXPECT_FALSE(n.needs(k, "cam", "2026-12-29"));
  EXPECT_EQ(n.number(k, "cam", "2026-12-29"), 7u);
  EXPECT_TRUE(n.needs(k, "other", "2026-12-29")) << "another camera label";
  EXPECT_TRUE(n.needs(k, "cam", "2026-12-30")) << "midnight passed";
  EXPECT_EQ(n.number(k, "cam", "2026-12-30"), std::nullopt);
  EXPECT_TRUE(n.needs({k.output, "Archive"}, "cam", "2026-12-29")) << "another destination";

  // Two saves; an answer worked out between them is kept but asked again.
  n.saved();
  EXPECT_TRUE(n.needs(k, "cam", "2026-12-29"));
  n.apply(record(k.output, "cam", "2026-12-29", 1, 8));
  EXPECT_FALSE(n.needs(k, "cam", "2026-12-29"));
  n.saved();
  n.apply(record(k.output, "cam", "2026-12-29", 1, 9));
  EXPECT_EQ(n.number(k, "cam", "2026-12-29"), 9u);
  EXPECT_TRUE(n.needs(k, "cam", "2026-12-29")) << "worked out before the second save";

  // A job that ended without answering only frees the slot.
  n.running = true;
  n.apply({});
  EXPECT_FALSE(n.running);
  EXPECT_EQ(n.records.size(), 1u);
}

TEST(NextNumbers, NeverKeepsMoreThanEight) {
  NextNumbers n;
  for (int i = 0; i < 8; ++i) n.apply(record("/c/" + std::to_string(i) + "-{seq}.png", "cam", "d", 0));
  EXPECT_EQ(n.records.size(), 8u);
  n.apply(record("/c/0-{seq}.png", "cam", "d", 0, 2));
  EXPECT_EQ(n.records.size(), 8u) << "a kept key is replaced in place";
  n.apply(record("/c/new-{seq}.png", "cam", "d", 0));
  EXPECT_EQ(n.records.size(), 1u) << "a ninth key starts the cache afresh";
}

class Folder : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("rdv-next-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Folder, TheProbeFindsTheNumberAfterTheFilesThereAndCreatesNothing) {
  const auto time = naming::NamingTime::now();
  const std::string output = (dir / "shot-{seq}.png").string();
  const auto first = probe_next_number(record(output, "cam", "d", 3, std::nullopt), time);
  ASSERT_TRUE(first.number);
  EXPECT_EQ(first.generation, 3u) << "the inputs come back unchanged";
  EXPECT_TRUE(fs::is_empty(dir));
  std::ofstream(naming::preview_numbered(output, "cam", {}, time, first.number)) << "x";
  EXPECT_EQ(probe_next_number(record(output, "cam", "d", 3), time).number, *first.number + 1);

  struct Case {
    std::string output;
    std::optional<std::string> destination;
  };
  for (const Case& c : {Case{(dir / "fixed.png").string(), std::nullopt},
                        Case{"shot-{seq}.png", std::string("no such destination")}}) {
    auto in = record(c.output, "cam", "d", 0);
    in.destination = c.destination;
    EXPECT_EQ(probe_next_number(in, time).number, std::nullopt) << c.output;
  }
}

TEST_F(Folder, TheTickKeepsTheNextFileNumberOfTheShownOutputs) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  Workbench w = rig.boot();
  w.prefs.output = (dir / "{seq}.png").string();
  w.prefs.forward_output = (dir / "rec-{seq}.mp4").string();
  rig.tick(w);
  EXPECT_FALSE(w.next_numbers.running) << "nothing is asked while the side panel is hidden";
  w.update_window(layout_msg(features::layout::ShowSidebar{}));

  // The capture output first, then the recording's; one job at a time.
  for (const std::string& output : {w.prefs.output, w.prefs.forward_output}) {
    const Task started = rig.tick(w);
    EXPECT_TRUE(w.next_numbers.running);
    EXPECT_FALSE(yielded<msg::NextNumberReady>(rig.tick(w), 50)) << "no second job while one runs";
    const auto ready = yielded<msg::NextNumberReady>(started);
    ASSERT_TRUE(ready) << output;
    EXPECT_EQ(ready->key, output);
    w.update_window(*ready);
    EXPECT_FALSE(w.next_numbers.running);
  }
  EXPECT_EQ(w.capture_model().next_file, (dir / "0001.png").string());
  EXPECT_EQ(features::video_panel::model(w.video_panel, w.video_context(), w.prefs).next_file,
            (dir / "rec-0001.mp4").string());
  rig.tick(w);
  EXPECT_FALSE(w.next_numbers.running) << "both known: nothing to ask";

  // A saved capture makes the numbers stale: the capture output is asked again.
  std::ofstream(dir / "0001.png") << "x";
  Task capture = w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  rig.stub->sent.back().reply.set_value(capture_reply({(dir / "0001.png").string()}));
  ASSERT_TRUE(panel_answered(w, capture));
  const auto ready = yielded<msg::NextNumberReady>(rig.tick(w));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->key, w.prefs.output);
  w.update_window(*ready);
  EXPECT_EQ(w.capture_model().next_file, (dir / "0002.png").string());
}

TEST(Thumbnails, OnlyTheNewestCapturesPictureIsKept) {
  Rig rig;
  rig.stub->connect("sim:0", true);
  rig.stub->show_frame(640, 480, 200);
  Workbench w = rig.boot();
  auto capture = [&](std::vector<std::string> files) {
    Task t = w.update_window(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
    rig.stub->sent.back().reply.set_value(capture_reply(std::move(files)));
    EXPECT_TRUE(panel_answered(w, t));
    return rig.tick(w);
  };
  // Several files: no picture is made.
  EXPECT_FALSE(yielded<msg::ThumbnailReady>(capture({"/c/a.png", "/c/b.png"}), 50));
  const auto a = yielded<msg::ThumbnailReady>(capture({"/c/c.png"}));
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->image);
  EXPECT_EQ(a->image->width, 128u) << "at most 128 x 96";
  EXPECT_EQ(a->image->height, 96u);

  // Capture B before A's picture is folded in: A's is dropped.
  const auto b = yielded<msg::ThumbnailReady>(capture({"/c/d.png"}));
  w.update_window(*a);
  EXPECT_FALSE(w.capture_panel.last_capture->thumbnail);
  ASSERT_TRUE(b);
  w.update_window(*b);
  ASSERT_TRUE(w.capture_panel.last_capture->thumbnail);
  EXPECT_EQ(w.capture_model().last_save->thumbnail->width, 128u);

  // A frame that cannot be shown still answers, without a picture.
  types::Frame bad;
  bad.width = 64;
  bad.height = 64;
  bad.pixel_format = frame::pfnc::Mono8;
  bad.data.assign(10, 0);
  rig.stub->frame = session::LatestFrame{2, types::share(std::move(bad)), std::nullopt};
  const auto c = yielded<msg::ThumbnailReady>(capture({"/c/e.png"}));
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->image);
}

}  // namespace
}  // namespace rudivedava::gui
