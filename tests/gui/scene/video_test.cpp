// Screenshot files: frame names, timing lines and their log, the PNG writer
// and the writer threads with their bounded queue.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "gui/scene/video/frame_timing.hpp"
#include "gui/scene/video/png.hpp"
#include "gui/scene/video/sink.hpp"

namespace rudivedava::gui::scene {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Exercises the path from a captured image to files on disk: frames get numbered names, pass
// through a bounded queue to writer threads and end as PNGs, with a timing log beside them. File
// tests work in a temporary folder that this type creates and deletes with its contents. Most
// queue tests replace the PNG writer with a function they can block or make fail, and wait on
// counters to know where each writer stands before the next step. Closing the sink collects the
// remaining outcomes and gives either a count or an error.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "rdv-scene-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Fills four bytes per pixel with a pattern that wraps at 256: with seed 11, byte 59 is 59 × 7 +
// 11 = 424, stored as 168. Different seeds give different pictures, so swapped files show up.
Image picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < pixels->size(); ++i) (*pixels)[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return Image{w, h, pixels};
}

// Reads a PNG back as RGBA; empty when it is not one.
std::vector<std::uint8_t> read_rgba(const fs::path& path, png_uint_32& w, png_uint_32& h, png_uint_32& format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Taken before the next line overwrites it: this is the format stored in the file, the other is
  // the one wanted for the output.
  format = image.format;
  image.format = PNG_FORMAT_RGBA;
  // The size macro reads image.format, so the format has to be set first.
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return out;
}

// A single frame keeps the output path as it is. Otherwise the last extension is dropped and an
// index of at least four digits plus .png is added; 12345 simply takes five. Names such as
// ".hidden" and ".." have no extension to drop.
TEST(FramePath, NumbersFramesAfterTheOutputsStem) {
  struct Case {
    std::uint32_t total, index;
    const char* output;
    const char* path;
  };
  const Case cases[] = {
      {1, 0, "shots/out.png", "shots/out.png"},
      {3, 0, "shots/out.png", "shots/out-0000.png"},
      {3, 2, "shots/out.jpeg", "shots/out-0002.png"},
      {2, 1, "frame", "frame-0001.png"},
      {2, 0, ".hidden", ".hidden-0000.png"},
      {2, 0, "a.b.png", "a.b-0000.png"},
      {2, 0, "shots/..", "shots/..-0000.png"},
      {20000, 12345, "out.png", "out-12345.png"},
  };
  for (const Case& k : cases) EXPECT_EQ(frame_path(k.total, k.index, k.output), fs::path(k.path)) << k.output;
  EXPECT_EQ(timing_path("shots/out.png"), fs::path("shots/out-timing.jsonl"));
  EXPECT_EQ(timing_path("frame"), fs::path("frame-timing.jsonl"));
}

TEST(TimingLine, CompactWithSortedKeys) {
  const Instant t0 = Instant{} + std::chrono::hours(2);
  video::Request request;
  request.index = 4;
  request.preview_mark = 91;
  // Given in reverse order, to show that the line sorts the cameras by id.
  request.camera_frames = {{"sim:1", 12}, {"sim:0", 0}};
  request.first_requested_at = t0;
  request.requested_at = t0 + microseconds(1'500'400);
  request.held_by_pending = true;
  // Both times count from first_requested_at: 1,500,400 µs gives 1500.4 ms, and 1,612,345,600 ns
  // gives 1612.3456 ms, rounded to 1612.346.
  EXPECT_EQ(json::dump(video::line(request, "out-0004.png", t0 + std::chrono::nanoseconds(1'612'345'600))),
            R"({"camera_frames":{"sim:0":0,"sim:1":12},"file":"out-0004.png","held_by_pending":1,"index":4,)"
            R"("preview_frame":91,"read_ms":1612.346,"staged_ms":1500.4})");

  // No preview yet and no request recorded: nulls and zeros, never negatives.
  video::Request bare;
  EXPECT_EQ(json::dump(video::line(bare, "", t0)),
            R"({"camera_frames":{},"file":"","held_by_pending":0,"index":0,"preview_frame":null,)"
            R"("read_ms":0.0,"staged_ms":0.0})");
  video::Request backwards;
  backwards.first_requested_at = t0;
  // The raw differences would be -5 ms for staging and -1 ms for reading; both are reported as 0.
  backwards.requested_at = t0 - milliseconds(5);
  const json::Value v = video::line(backwards, "x", t0 - milliseconds(1));
  EXPECT_EQ(v["read_ms"], 0.0);
  EXPECT_EQ(v["staged_ms"], 0.0);
}

TEST(TimingLog, CreatedNewAndAppendedLineByLine) {
  TempDir dir;
  // The "shots" folder does not exist yet, so creating the log has to create it too.
  const fs::path output = dir.path / "shots" / "out.png";
  std::optional<video::TimingLog> log;
  ASSERT_EQ(video::TimingLog::create(output, log), std::nullopt);
  ASSERT_TRUE(log);
  video::Request request;
  for (std::uint32_t i = 0; i < 3; ++i) {
    request.index = i;
    ASSERT_EQ(log->append(video::line(request, frame_path(3, i, output).filename().string(), Instant{})),
              std::nullopt);
  }
  // The log is still open here, so each append must already have put its line in the file.
  std::ifstream in(dir.path / "shots" / "out-timing.jsonl");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find(R"("file":"out-0002.png","held_by_pending":0,"index":2,)"), std::string::npos) << text;

  // A second run into the same folder stops instead of overwriting the log.
  std::optional<video::TimingLog> again;
  const std::optional<std::string> error = video::TimingLog::create(output, again);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("out-timing.jsonl"), std::string::npos) << *error;
  EXPECT_FALSE(again);
}

TEST(WritePng, WritesRgbaAndCreatesFolders) {
  TempDir dir;
  const Image shot = picture(5, 3, 11);
  // Both modes must give back identical pixels; fast may change the encoding, not the content.
  for (bool fast : {false, true}) {
    const fs::path path = dir.path / (fast ? "fast" : "plain") / "deep" / "shot.png";
    ASSERT_EQ(write_png(shot, path, fast), std::nullopt);
    png_uint_32 w = 0, h = 0, format = 0;
    EXPECT_EQ(read_rgba(path, w, h, format), *shot.pixels);
    EXPECT_EQ(format, PNG_FORMAT_RGBA);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
  }
}

TEST(WritePng, ReportsWhatItCouldNotWrite) {
  TempDir dir;
  // The temporary stream closes at the end of this statement, leaving a regular file where the
  // next call needs a folder.
  std::ofstream(dir.path / "file") << "x";
  const std::optional<std::string> under_file = write_png(picture(2, 2, 0), dir.path / "file" / "a.png", false);
  ASSERT_TRUE(under_file);
  EXPECT_NE(under_file->find("create folder"), std::string::npos) << *under_file;
  EXPECT_TRUE(write_png(Image{}, dir.path / "empty.png", false));
  // An image without pixels is refused without leaving an empty file behind.
  EXPECT_FALSE(fs::exists(dir.path / "empty.png"));
}

// A writer whose frames wait until the test lets them go.
struct Gate {
  // Guards the fields below, which the test thread and the writer threads share.
  std::mutex lock;
  std::condition_variable changed;
  int entered = 0;
  bool open = false;
  std::vector<fs::path> written;

  // The returned function keeps a pointer to this Gate, so the Gate must outlive the sink; the
  // tests declare it first.
  video::WriteFrame writer(std::optional<std::string> outcome = std::nullopt, bool throws = false) {
    return [this, outcome, throws](const Image&, const fs::path& path) -> std::optional<std::string> {
      std::unique_lock hold(lock);
      // Counted before the wait, so wait_entered can tell that a writer has taken a frame while
      // that frame is still unfinished.
      ++entered;
      changed.notify_all();
      // Waiting gives up the lock, which lets other writers enter and lets release open the gate.
      changed.wait(hold, [&] { return open; });
      if (throws) throw std::runtime_error("boom");
      written.push_back(path);
      return outcome;
    };
  }
  void wait_entered(int n) {
    std::unique_lock hold(lock);
    changed.wait(hold, [&] { return entered >= n; });
  }
  // The gate stays open afterwards, so later frames pass straight through, and it may be opened
  // before any writer exists.
  void release() {
    std::lock_guard hold(lock);
    open = true;
    changed.notify_all();
  }
};

TEST(VideoSink, KeepsTheFrameWhenTheQueueIsFull) {
  Gate gate;
  auto sink = video::VideoSink::with_writers(2, gate.writer());
  auto offer = [&](int i) {
    video::Frame frame{picture(1, 1, 0), "f" + std::to_string(i)};
    const video::Offered offered = sink->offer(frame);
    EXPECT_EQ(offered.error, std::nullopt);
    // The path is read after the offer, to show whether a refused frame was left intact.
    return std::pair(offered.accepted, frame.path);
  };
  EXPECT_TRUE(offer(0).first);
  EXPECT_TRUE(offer(1).first);
  // Without this wait, frames 0 and 1 could still be in the queue and take places that frames 2 to
  // 4 need.
  gate.wait_entered(2);  // both writers busy: the queue holds three more
  for (int i = 2; i < 5; ++i) EXPECT_TRUE(offer(i).first) << i;
  const auto [accepted, kept] = offer(5);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(kept, fs::path("f5"));  // still the caller's, for a later offer

  gate.release();
  const auto closed = sink->close(0);
  ASSERT_TRUE(std::holds_alternative<std::uint32_t>(closed));
  // Frames 0 to 4 count, including those still queued when closing began; the refused frame 5 does
  // not.
  EXPECT_EQ(std::get<std::uint32_t>(closed), 5u);
  EXPECT_EQ(gate.written.size(), 5u);
  video::Frame late{picture(1, 1, 0), "late"};
  EXPECT_EQ(sink->offer(late).error, "screenshot writers already closed");
}

TEST(VideoSink, WritesPngFramesAndCountsThem) {
  TempDir dir;
  // With no write function given, the sink writes real PNG files.
  auto sink = video::VideoSink::with_writers(2);
  const fs::path output = dir.path / "out.png";
  for (std::uint32_t i = 0; i < 3; ++i) {
    video::Frame frame{picture(4, 4, static_cast<std::uint8_t>(i)), frame_path(3, i, output)};
    ASSERT_TRUE(sink->offer(frame).accepted);
  }
  const auto closed = sink->close(0);
  ASSERT_EQ(std::get<std::uint32_t>(closed), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    png_uint_32 w = 0, h = 0, format = 0;
    // The seed equals the index, so a frame written under another frame's name fails here.
    EXPECT_EQ(read_rgba(frame_path(3, i, output), w, h, format), *picture(4, 4, static_cast<std::uint8_t>(i)).pixels);
  }
}

TEST(VideoSink, ReportsAFailingWriter) {
  Gate gate;
  // Opened in advance, so the writer returns its error without blocking.
  gate.release();
  auto sink = video::VideoSink::with_writers(2, gate.writer("write out.png: No space left on device"));
  video::Frame frame{picture(1, 1, 0), "out.png"};
  ASSERT_TRUE(sink->offer(frame).accepted);
  std::uint32_t written = 0;
  // The outcome arrives when the writer is done; close waits for that.
  const auto closed = sink->close(written);
  ASSERT_TRUE(std::holds_alternative<std::string>(closed));
  EXPECT_EQ(std::get<std::string>(closed), "write out.png: No space left on device");
  EXPECT_EQ(written, 0u);
}

TEST(VideoSink, DrainCountsSuccessesUpToTheFirstError) {
  Gate gate;
  int calls = 0;
  // One writer handles the frames in order, which fixes the outcomes as success, failure, success.
  auto sink = video::VideoSink::with_writers(1, [&](const Image&, const fs::path&) -> std::optional<std::string> {
    std::lock_guard hold(gate.lock);
    ++gate.entered;
    gate.changed.notify_all();
    return ++calls == 2 ? std::optional<std::string>("disk full") : std::nullopt;
  });
  for (int i = 0; i < 3; ++i) {
    video::Frame frame{picture(1, 1, 0), "f"};
    ASSERT_TRUE(sink->offer(frame).accepted);
  }
  // A third entry means the single writer has already returned from the first two frames.
  gate.wait_entered(3);
  // The third outcome may still be on its way; the first two are in.
  std::uint32_t written = 0;
  for (;;) {
    if (std::optional<std::string> error = sink->drain(written)) {
      EXPECT_EQ(*error, "disk full");
      // The count stops at the error: the third frame is left out even if its outcome has already
      // arrived.
      EXPECT_EQ(written, 1u);
      break;
    }
    ASSERT_LE(written, 1u);
    std::this_thread::yield();
  }
  const auto closed = sink->close(written);
  // Closing starts from the 1 already counted and adds the third frame. The error that drain
  // handed out is not reported again.
  EXPECT_EQ(std::get<std::uint32_t>(closed), 2u);
}

TEST(VideoSink, WritersThatEndAbnormallyAreReportedNotFatal) {
  Gate gate;
  auto sink = video::VideoSink::with_writers(2, gate.writer(std::nullopt, true));
  for (int i = 0; i < 2; ++i) {
    video::Frame frame{picture(1, 1, 0), "f"};
    ASSERT_TRUE(sink->offer(frame).accepted);
  }
  // The gate is shut, so two entries mean that each writer holds one frame and both will throw
  // once it opens.
  gate.wait_entered(2);
  gate.release();
  // Once both are gone a new frame has nowhere to go.
  video::Frame frame{picture(1, 1, 0), "g"};
  video::Offered offered;
  // Until both writers are gone, an offer may be accepted or refused for a full queue, so only a
  // refusal with an error ends the loop.
  do {
    // Set again on each turn, since an accepted offer may have taken the path.
    frame.path = "g";
    offered = sink->offer(frame);
  } while (offered.accepted || !offered.error);
  EXPECT_EQ(offered.error, "screenshot writers stopped");
  const auto closed = sink->close(0);
  EXPECT_EQ(std::get<std::string>(closed), "screenshot writer panicked");
}

TEST(VideoSink, AFailedWriterEndsTheRunAndEveryWriterIsJoined) {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int entered = 0;
  std::vector<fs::path> written;
  auto write = [&](const Image&, const fs::path& path) -> std::optional<std::string> {
    std::unique_lock hold(lock);
    ++entered;
    changed.notify_all();
    // Thrown before the wait, so this writer dies while the other is still blocked; unwinding
    // releases the lock.
    if (path == "bad") throw std::runtime_error("boom");
    changed.wait(hold, [&] { return open; });
    written.push_back(path);
    return std::nullopt;
  };
  auto sink = video::VideoSink::with_writers(2, write);
  video::Frame first{picture(1, 1, 0), "ok"};
  ASSERT_TRUE(sink->offer(first).accepted);
  {
    std::unique_lock hold(lock);
    // The first writer is now stuck on "ok", so "bad" has to go to the second.
    changed.wait(hold, [&] { return entered == 1; });
  }
  video::Frame bad{picture(1, 1, 0), "bad"};
  ASSERT_TRUE(sink->offer(bad).accepted);
  {
    std::unique_lock hold(lock);
    changed.wait(hold, [&] { return entered == 2; });
  }
  // The other writer is still busy when closing starts; closing waits for it.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard hold(lock);
    open = true;
    changed.notify_all();
  });
  const auto closed = sink->close(0);
  opener.join();
  // The failure decides the result, although the other frame was written.
  EXPECT_EQ(std::get<std::string>(closed), "screenshot writer panicked");
  // The other writer was joined, not left running: its frame is done by now
  // and nothing touches this test's state after it returns.
  std::lock_guard hold(lock);
  EXPECT_EQ(written, std::vector<fs::path>{"ok"});
}

}  // namespace
}  // namespace rudivedava::gui::scene
