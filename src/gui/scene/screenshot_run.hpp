#pragma once
// A screenshot run's record, kept by the workbench from start-up until the
// driver ends it: what was asked, the pacing of its frames, what the driver
// waits for, and the writers of its files. Also the scene's own state: the
// words left for the live phase and the widget operations a scene asked for.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/platform/image.hpp"
#include "gui/scene/fixtures.hpp"
#include "gui/scene/pacing.hpp"
#include "gui/scene/video/frame_timing.hpp"
#include "gui/scene/video/sink.hpp"

namespace rudivedava::gui::scene {

// What the start-up leaves for the command to report when the window
// closes before a run ended.
inline constexpr const char* kWindowClosed = "Window closed before the renderer screenshot was saved";

// The outcome of a run, shared with the code that started it: nothing is
// success, a text the failure to report.
class OutcomeSlot {
 public:
  void set(std::optional<std::string> text) {
    std::lock_guard hold(lock_);
    text_ = std::move(text);
  }
  std::optional<std::string> take() {
    std::lock_guard hold(lock_);
    return std::exchange(text_, std::nullopt);
  }

 private:
  std::mutex lock_;
  std::optional<std::string> text_;
};

// The writer of a one-frame run's picture: one thread, its outcome polled,
// joined when the writer goes.
class SingleWriter {
 public:
  // Writes with write_png (default compression), or with `write` in tests.
  SingleWriter(Image picture, std::filesystem::path path, video::WriteFrame write = nullptr);
  SingleWriter(const SingleWriter&) = delete;
  SingleWriter& operator=(const SingleWriter&) = delete;
  ~SingleWriter();

  enum class State : std::uint8_t { busy, written, failed, stopped };
  // Without waiting: still busy, written, failed (the error text in
  // `error`), or stopped without an answer.
  State poll(std::string& error);

 private:
  std::future<std::optional<std::string>> outcome_;
  std::thread thread_;
};

// A run of two or more frames: the writers, the timing log and what the
// current frame's request knew.
struct Sequence {
  std::unique_ptr<video::VideoSink> sink;
  video::TimingLog timing;
  video::Request request;  // its index is the cadence's
  // When the next frame is due: the preview frame and instant of the last
  // capture, paced from the first.
  SceneFrameTiming frames;
  std::optional<Instant> last_wake;
  std::uint64_t draws_at_request = 0;
  std::uint32_t written = 0;
  bool finishing = false;
  std::optional<video::Frame> pending_frame;
};

struct ScreenshotRun {
  std::optional<Sequence> sequence;
  std::unique_ptr<SingleWriter> single;
  std::filesystem::path output;
  Instant started_at{};
  ScreenshotCadence cadence;
  std::optional<Instant> cameras_started_at;
  // The run's own stream starts and automatic control of its cameras sent
  // and not answered yet.
  std::size_t camera_requests = 0;
  std::shared_ptr<OutcomeSlot> outcome;
  std::uint32_t expected_cameras = 0;
  bool armed = false;
  bool in_flight = false;
  // The draw count when a one-frame run armed: its picture is taken from a
  // later draw.
  std::uint64_t draws_at_arming = 0;
};

// Widget operations a scene asks for, issued one per step once armed, in
// this order: a widget to scroll into view, a widget to focus, scroll areas
// to show at their ends (together, in order), the sheet's body scrolled
// down a little.
struct Preparations {
  std::optional<std::string> reveal, focus;
  std::vector<std::string> scroll_end;
  bool sheet_scroll = false;
  bool empty() const { return !reveal && !focus && scroll_end.empty() && !sheet_scroll; }
};

// The scene of a screenshot run as the workbench keeps it.
struct SceneState {
  std::vector<std::string> deferred_words;  // not taken at start-up, in order
  bool welcome = false;       // no fixture cameras: the window as it first opens
  bool start_auto = false;    // the cameras start under automatic control
  Preparations preparations;
  SceneFixture fixture;  // laid over every snapshot
  bool stall_selected = false;  // the selected camera is to look stalled
  bool picture_frozen = false;  // the stage never gets a picture
  // Laid over every snapshot: a sample timed job while none is under way,
  // three sample log lines while the log has no warning, the automatic
  // dataset's catalogue while no dataset is open, the selected camera's
  // last error.
  bool sample_schedule = false, sample_log = false, sample_dataset = false;
  std::optional<std::string> fault_text;
  // Cameras whose last frame stays this far behind every pass: the stalled
  // camera 8 s, a lost stream's cameras 2 s or 40 s.
  std::map<std::string, std::chrono::nanoseconds> frame_ages;
  // A lost stream: each snapshot raises every camera's lost and dropped
  // frames, the first camera's by 2 more, the second's by 3, and so on.
  bool fixture_lost = false;
  std::uint64_t fault_runs = 0;
  std::optional<double> selected_fps;  // the selected camera's frame rate as shown
};

// The timing log beside a sequence's frames is opened by the start-up;
// "Open renderer frame timing: {}" when it cannot be.
std::optional<std::string> open_sequence(ScreenshotRun& run, std::size_t writers = 2);

}  // namespace rudivedava::gui::scene
