// The capture panel's background jobs: the next free file number and its
// cache, probed against a real folder, and the newest capture's picture,
// each started by the panel's background stage on the window's threads and
// answered as the panel's own message.
#include "gui/features/capture_panel/numbers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "frame/pixel_format.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/capture_panel/saved.hpp"
#include "gui/features/keeping_session.hpp"
#include "gui/features/published.hpp"
#include "gui/prefs/prefs.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::capture_panel {
namespace {

namespace fs = std::filesystem;
using fixtures::published;
using fixtures::saved;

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
  // Looked up by views of the window's texts, each destination keeps its own.
  auto archived = record(k.output, "cam", "2026-12-29", 0, 3);
  archived.destination = "Archive";
  n.apply(archived);
  const std::string output = k.output, archive = "Archive";
  EXPECT_FALSE(n.needs({output, archive}, "cam", "2026-12-29"));
  EXPECT_EQ(n.number({output, archive}, "cam", "2026-12-29"), 3u);
  EXPECT_EQ(n.number({output, std::nullopt}, "cam", "2026-12-29"), 7u);
  EXPECT_TRUE(n.needs({output, "Archiv"}, "cam", "2026-12-29")) << "a destination that only begins the same";
  n.records.erase(NextNumberKey{k.output, "Archive"});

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

session::CameraSnapshot camera(std::string id) {
  session::CameraSnapshot c;
  c.info.id = std::move(id);
  return c;
}

// The panel on the window's threads, with one camera whose newest frame
// makes a save's picture.
struct Panel {
  std::shared_ptr<runtime::Threads> threads = std::make_shared<runtime::Threads>(std::chrono::seconds(2));
  completion::Sender sender{std::make_shared<fixtures::KeepingSession>(),
                            session::SessionActor::process(session::ProcessRole::desktop), threads};
  session::SessionSnapshot snapshot;
  types::SharedFrame newest;
  prefs::Prefs prefs = prefs::Prefs::defaults();
  State state;
  Panel() {
    snapshot.cameras = {camera("sim:0")};
    types::Frame f;
    f.width = 640;
    f.height = 480;
    f.pixel_format = frame::pfnc::Mono8;
    f.data.assign(std::size_t{640} * 480, 200);
    newest = types::share(std::move(f));
  }
  Context context() {
    Context c{.snapshot = snapshot, .selection = std::string("sim:0")};
    c.camera_selected = true;
    c.latest_frame = [this](const std::string&) { return newest; };
    return c;
  }
  // The preferences change only as the window keeps what the update raised.
  Update operator()(Msg m) {
    Update u = update(state, m, context(), prefs, sender);
    if (auto kept = events::kept(u.events, prefs)) prefs = std::move(*kept);
    return u;
  }
  BasicTask<Msg> tick(const Background& background) { return background_jobs(state, background, threads.get()); }
  // A capture of the camera that saved the files, and the tick after it.
  BasicTask<Msg> capture(std::vector<std::string> files) {
    (*this)(Captured{"sim:0", false, saved(std::move(files))});
    return tick({});
  }
};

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

TEST_F(Folder, TheBackgroundStageKeepsTheNextFileNumberOfTheShownOutputs) {
  Panel p;
  const std::string capture = (dir / "{seq}.png").string(), recording = (dir / "rec-{seq}.mp4").string();
  Background shown{capture, recording, false,
                   [&p] { return naming_now(&p.snapshot.cameras[0], {}, naming::NamingTime::now()); }};
  EXPECT_TRUE(p.tick(shown).empty());
  EXPECT_FALSE(p.state.numbers.running) << "nothing is asked while the previews are hidden";
  EXPECT_TRUE(background_jobs(p.state, shown, nullptr).empty()) << "nor without threads";
  shown.previews_shown = true;

  // The capture output first, then the recording's; one job at a time.
  for (const std::string_view output : {shown.capture_output, shown.recording_output}) {
    const auto started = p.tick(shown);
    EXPECT_TRUE(p.state.numbers.running);
    EXPECT_TRUE(p.tick(shown).empty()) << "no second job while one runs";
    const auto ready = published(started);
    ASSERT_TRUE(ready && std::holds_alternative<NumberReady>(*ready)) << output;
    EXPECT_EQ(std::get<NumberReady>(*ready).record.output, output);
    p(*ready);
    EXPECT_FALSE(p.state.numbers.running);
  }
  EXPECT_EQ(next_file(p.state, shown.capture_output, shown.naming()), (dir / "0001.png").string());
  EXPECT_EQ(next_file(p.state, shown.recording_output, shown.naming()), (dir / "rec-0001.mp4").string());
  EXPECT_TRUE(p.tick(shown).empty()) << "both known: nothing to ask";

  // A saved capture makes the numbers stale: the capture output is asked again.
  std::ofstream(dir / "0001.png") << "x";
  p(Captured{"sim:0", false, saved({(dir / "0001.png").string(), (dir / "0001-2.png").string()})});
  auto ready = published(p.tick(shown));
  ASSERT_TRUE(ready);
  EXPECT_EQ(std::get<NumberReady>(*ready).record.output, shown.capture_output);
  p(*ready);
  EXPECT_EQ(next_file(p.state, shown.capture_output, shown.naming()), (dir / "0002.png").string());

  // A recording that ended elsewhere takes its number too; a stream address
  // has none to ask for.
  p(NumberTaken{});
  shown.recording_output = "rtsp://127.0.0.1:8554/live";
  ready = published(p.tick(shown));
  ASSERT_TRUE(ready);
  p(*ready);
  EXPECT_TRUE(p.tick(shown).empty());
}

TEST(Thumbnails, OnlyTheNewestCapturesPictureIsKept) {
  Panel p;
  // Several files: no picture is made.
  EXPECT_TRUE(p.capture({"/c/a.png", "/c/b.png"}).empty());
  const auto a = published(p.capture({"/c/c.png"}));
  ASSERT_TRUE(a && std::holds_alternative<ThumbnailReady>(*a));
  ASSERT_TRUE(std::get<ThumbnailReady>(*a).image);
  EXPECT_EQ(std::get<ThumbnailReady>(*a).image->width, 128u) << "at most 128 x 96";
  EXPECT_EQ(std::get<ThumbnailReady>(*a).image->height, 96u);

  // Capture B before A's picture is folded in: A's is dropped.
  const auto b = published(p.capture({"/c/d.png"}));
  p(*a);
  EXPECT_FALSE(p.state.last_capture->thumbnail);
  ASSERT_TRUE(b);
  p(*b);
  ASSERT_TRUE(p.state.last_capture->thumbnail);
  EXPECT_EQ(p.state.last_capture->thumbnail->width, 128u);

  // A frame that cannot be shown still answers, without a picture.
  types::Frame bad;
  bad.width = 64;
  bad.height = 64;
  bad.pixel_format = frame::pfnc::Mono8;
  bad.data.assign(10, 0);
  p.newest = types::share(std::move(bad));
  const auto c = published(p.capture({"/c/e.png"}));
  ASSERT_TRUE(c && std::holds_alternative<ThumbnailReady>(*c));
  EXPECT_FALSE(std::get<ThumbnailReady>(*c).image);
}

// A depth map in millimetres saved as an image would look black drawn as
// its top 8 bits: its picture is stretched over its range through the
// stage's colours (or in gray as sensor pixels), as the stage shows it.
TEST(Thumbnails, ADepthMapIsDrawnOverItsRangeAsTheStageShowsIt) {
  types::Frame depth;
  depth.width = 16;
  depth.height = 12;
  depth.pixel_format = frame::pfnc::Coord3D_C16;
  for (std::uint32_t i = 0; i < depth.width * depth.height; ++i) {
    const auto mm = static_cast<std::uint16_t>(800 + i * 5);  // 800..1755 mm: 3..6 after a shift by 8
    depth.data.push_back(static_cast<std::uint8_t>(mm & 0xFF));
    depth.data.push_back(static_cast<std::uint8_t>(mm >> 8));
  }
  const auto brightest = [](const Image& image) {
    std::uint8_t most = 0;
    for (std::size_t i = 0; i < image.pixels->size(); i += 4)
      most = std::max({most, (*image.pixels)[i], (*image.pixels)[i + 1], (*image.pixels)[i + 2]});
    return most;
  };
  const auto plain = thumbnail_of(depth, {});
  ASSERT_TRUE(plain);
  EXPECT_LT(brightest(*plain), 10) << "as its top 8 bits the map is black";
  const auto coloured = thumbnail_of(depth, {.kind = camera_profile::CameraKind::depth});
  ASSERT_TRUE(coloured);
  EXPECT_GT(brightest(*coloured), 150) << "over its own range it shows";
  const auto gray = thumbnail_of(depth, {.kind = camera_profile::CameraKind::depth, .sensor_pixels = true});
  ASSERT_TRUE(gray);
  EXPECT_GT(brightest(*gray), 150);
  EXPECT_EQ((*gray->pixels)[0], (*gray->pixels)[1]) << "sensor pixels in gray";
}

}  // namespace
}  // namespace rudivedava::gui::features::capture_panel
