// The replay camera over clips and stills made with ffmpeg's lavfi.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "error/error.hpp"
#include "fixtures/ffmpeg.hpp"
#include "fixtures/temp_dir.hpp"
#include "media/error_of.hpp"
#include "transport/simulator/replay/replay.hpp"

using namespace rudivedava;
namespace replay = rudivedava::transport::simulator::replay;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ASSERT_EQ returns only from this helper, so a failed ffmpeg run is reported with its error text
// and the calling test still goes on to open the missing clip.
void make(const fs::path& p, const std::string& source, int frames) {
  auto made = rdv_fixtures::lavfi(p, source, frames);
  ASSERT_EQ(made.status, 0) << made.err;
}

// The work of decoders that run programs of their own.
media::Work own_work() { return media::Work(std::make_shared<media::Programs>()); }

}  // namespace

TEST(Replay, VideoLoopsAtTheOutputSize) {
  rdv_fixtures::TempDir dir{"rdv-replay"};
  make(dir.path() / "a.mp4", "testsrc=size=320x180:rate=25", 3);
  // The output size differs from the clip's 320x180, so the size checks below can pass only if
  // frames are scaled to what open was asked for.
  auto cam = replay::open((dir.path() / "a.mp4").string(), 128, 96, 5s, 50, own_work());
  cam->start(0);
  std::uint64_t last_ts = 0;
  for (int i = 0; i < 8; ++i) {  // three frames, so this wraps twice
    auto f = types::take(cam->next_frame(std::chrono::milliseconds(5000)));
    EXPECT_EQ(f.width, 128u);
    EXPECT_EQ(f.height, 96u);
    // Ids run on across the loop: the fourth frame shows the clip's first picture again but
    // carries id 4, not 1. Timestamps must likewise keep rising over the wrap.
    EXPECT_EQ(f.frame_id, static_cast<std::uint64_t>(i + 1));
    EXPECT_GT(f.timestamp_ns, last_ts);
    last_ts = f.timestamp_ns;
  }
  // Both refusals are asked for while the camera streams. The first is about the state, the second
  // about the value, since 2 is neither stop nor start.
  EXPECT_EQ(error_of([&] { cam->write_memory(0x120, std::vector<std::uint8_t>(8, 0)); }),
            "stop acquisition before changing replay format or frame rate");
  EXPECT_EQ(error_of([&] { cam->write_memory(0x130, {2, 0, 0, 0}); }), "simulation acquisition control must be 0 or 1");
  cam->stop();
  // Once stopped, the same kind of change is accepted. The bytes are little-endian, so 0x40 is 64,
  // and the frame after the restart must have that width.
  cam->write_memory(0x100, {0x40, 0, 0, 0});
  cam->start(0);
  EXPECT_EQ(types::take(cam->next_frame(std::chrono::milliseconds(5000))).width, 64u);
}

TEST(Replay, ImageSequenceAndStills) {
  rdv_fixtures::TempDir dir{"rdv-replay"};
  make(dir.path() / "1.png", "color=red:size=64x64", 1);
  make(dir.path() / "2.png", "color=blue:size=64x64", 1);
  fs::rename(dir.path() / "2.png", dir.path() / "it's 2.png");  // the manifest must quote it
  auto seq = replay::open(dir.path().string(), 64, 64, 5s, 30, own_work());
  // open returns the general camera pointer, while image_sequence and manifest belong to Replay.
  // The cast pointer only borrows: seq stays the owner and must outlive r.
  auto* r = dynamic_cast<replay::Replay*>(seq.get());
  ASSERT_TRUE(r && r->image_sequence());
  seq->start(0);
  std::vector<bool> red;
  // The first byte tells the stills apart: above 200 for red, not for blue. Four frames from two
  // files check both the order by name and the wrap to the start.
  for (int i = 0; i < 4; ++i) red.push_back(types::take(seq->next_frame(std::chrono::milliseconds(5000))).data[0] > 200);
  EXPECT_EQ(red, (std::vector<bool>{true, false, true, false}));
  seq->stop();
  // The manifest is needed only while the sequence runs, so stop must have removed it even though
  // the camera object still exists.
  EXPECT_FALSE(r->manifest());
  auto still = replay::open((dir.path() / "1.png").string(), 64, 64, 5s, 30, own_work());
  auto* one = dynamic_cast<replay::Replay*>(still.get());
  EXPECT_FALSE(one->manifest());  // read once and cached: its manifest is gone
  still->start(0);
  EXPECT_GT(types::take(still->next_frame(std::chrono::milliseconds(5000))).data[0], 200);
  EXPECT_GT(types::take(still->next_frame(std::chrono::milliseconds(5000))).data[0], 200);
  // A still that no longer decodes fails every start and leaves nothing behind.
  still->stop();
  { std::FILE* f = std::fopen((dir.path() / "1.png").c_str(), "w"); std::fputs("not an image", f); std::fclose(f); }
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_NE(error_of([&] { still->start(0); }), "") << attempt;
    EXPECT_FALSE(one->manifest());
  }
}

TEST(Replay, SourcesAreCheckedBeforeDecoding) {
  rdv_fixtures::TempDir dir{"rdv-replay"};
  // A playlist does not count as media, so a directory holding just this one is reported as having
  // no supported files, while naming the playlist itself gives a message of its own.
  fs::create_directories(dir.path() / "lists");
  { std::FILE* f = std::fopen((dir.path() / "lists" / "a.m3u8").c_str(), "w"); std::fclose(f); }
  EXPECT_EQ(error_of([&] { replay::source_files((dir.path() / "lists").string()); }),
            "simulation directory " + (dir.path() / "lists").string() +
                " contains no supported regular video or still image files at its top level");
  EXPECT_EQ(error_of([&] { replay::source_files((dir.path() / "lists" / "a.m3u8").string()); }),
            "unsupported simulation media file " + (dir.path() / "lists" / "a.m3u8").string() +
                "; use a video or still image, not a playlist");
  // The link leads to a directory that would fail for its contents, so getting the symlink message
  // shows that the link is refused before its target is looked into.
  fs::create_symlink(dir.path() / "lists", dir.path() / "link");
  EXPECT_EQ(error_of([&] { replay::source_files((dir.path() / "link").string()); }),
            "simulation source must not be a symlink: " + (dir.path() / "link").string());
  // This directory has no media at its top level either, yet the error is about the size: numbers
  // are checked before the source. Width 32 is below the minimum of 64.
  EXPECT_EQ(error_of([&] { replay::open(dir.path().string(), 32, 64, 5s, 30, own_work()); }),
            "simulation output dimensions must be within 64..1920 by 64..1080");
  EXPECT_EQ(error_of([&] { replay::open(dir.path().string(), 64, 64, 5s, 121, own_work()); }),
            "simulation frame rate must be a finite number within 1..120 Hz");
}
