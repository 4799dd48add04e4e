#pragma once
// Which frames of the selected camera the exposure and focus tools measure
// and when: exposure at most every 200 ms, focus at most every 66 ms, never
// twice for one frame. The measuring itself runs on one owned worker
// thread, newest frame first and one at a time, so a large frame never
// stalls the interface thread; results are taken on the next tick.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frame/measure.hpp"
#include "gui/scopes/focus.hpp"
#include "types/types.hpp"

namespace rudivedava::gui {
using Instant = std::chrono::steady_clock::time_point;
}  // namespace rudivedava::gui

namespace rudivedava::gui::scopes {

inline constexpr std::chrono::nanoseconds kExposureEvery{200'000'000};
inline constexpr std::chrono::nanoseconds kFocusEvery{66'000'000};

// The focus region in whole pixels of a frame, at least 1 × 1.
frame::Region region_pixels(const Region& region, std::uint32_t width, std::uint32_t height);

struct Ask {
  bool exposure = false;
  bool focus = false;
  frame::Region region;
};

struct Throttle {
  bool exposure_open = false;
  bool focus_open = false;
  Region focus_region;
  std::optional<std::uint64_t> exposure_frame, focus_frame;
  std::optional<Instant> exposure_at, focus_at;

  // What to measure of this frame (throttled: a preview frame; not: an
  // explicit measurement); none when nothing.
  std::optional<Ask> note_frame(const types::Frame& frame, Instant now, bool throttled);
  // The focus of the newest frame, when new and the interval has passed.
  std::optional<Ask> sample_focus(const types::Frame& frame, Instant now, std::chrono::nanoseconds interval);
};

struct Measured {
  std::uint64_t frame_id = 0;
  bool exposure_asked = false, focus_asked = false;
  std::optional<frame::Exposure> exposure;
  std::optional<frame::Sharpness> sharpness;
};

// Measures frames on its own thread ("rudivedava-scopes"). A frame handed
// in while another waits replaces it; at most one is measured at a time.
class MeasureWorker {
 public:
  MeasureWorker();
  ~MeasureWorker();
  MeasureWorker(const MeasureWorker&) = delete;
  MeasureWorker& operator=(const MeasureWorker&) = delete;

  void submit(types::SharedFrame frame, const Ask& ask);
  std::vector<Measured> take();
  // Waits until nothing waits or runs (tests and the benchmark).
  void drain();

 private:
  void run(std::stop_token stop);
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::optional<std::pair<types::SharedFrame, Ask>> waiting_;
  bool busy_ = false;
  std::vector<Measured> done_;
  std::jthread thread_;
};

Measured measure(const types::Frame& frame, const Ask& ask);

}  // namespace rudivedava::gui::scopes
