/*
 * Decides which frames are due for measuring and measures them on a background thread. Throttle
 * turns a frame into an Ask, submit passes the frame and its Ask to the worker, and take collects
 * what has been finished since the last call. One mutex guards the waiting pair, the busy flag and
 * the results, and is released while a frame is being measured.
 */
#include "gui/scopes/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/threads.hpp"

namespace rudivedava::gui::scopes {

namespace {
std::uint32_t pixels(double v) {
  const double r = std::round(v);
  return static_cast<std::uint32_t>(std::clamp(r, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}
bool due(const std::optional<Instant>& at, Instant now, std::chrono::nanoseconds every) {
  return !at || now - *at >= every;
}
}  // namespace

frame::Region region_pixels(const Region& r, std::uint32_t width, std::uint32_t height) {
  return {pixels(static_cast<double>(r.x) * width), pixels(static_cast<double>(r.y) * height),
          std::max(1u, pixels(static_cast<double>(r.width) * width)),
          std::max(1u, pixels(static_cast<double>(r.height) * height))};
}

// An unthrottled call skips the frame and interval checks but still records both, so a throttled
// call right after it has to wait for a new frame and the full interval.
std::optional<Ask> Throttle::note_frame(const types::Frame& frame, Instant now, bool throttled) {
  Ask ask;
  if (exposure_open && (!throttled || (exposure_frame != frame.frame_id && due(exposure_at, now, kExposureEvery)))) {
    exposure_frame = frame.frame_id;
    exposure_at = now;
    ask.exposure = true;
  }
  if (focus_open && (!throttled || (focus_frame != frame.frame_id && due(focus_at, now, kFocusEvery)))) {
    focus_frame = frame.frame_id;
    focus_at = now;
    ask.focus = true;
    ask.region = region_pixels(focus_region, frame.width, frame.height);
  }
  if (!ask.exposure && !ask.focus) return std::nullopt;
  return ask;
}

std::optional<Ask> Throttle::sample_focus(const types::Frame& frame, Instant now, std::chrono::nanoseconds interval) {
  if (!focus_open || focus_frame == frame.frame_id || !due(focus_at, now, interval)) return std::nullopt;
  focus_frame = frame.frame_id;
  focus_at = now;
  return Ask{false, true, region_pixels(focus_region, frame.width, frame.height)};
}

Measured measure(const types::Frame& frame, const Ask& ask) {
  Measured m;
  m.frame_id = frame.frame_id;
  m.exposure_asked = ask.exposure;
  m.focus_asked = ask.focus;
  try {
    if (ask.exposure) m.exposure = frame::exposure(frame);
  } catch (const std::exception&) {
    // An unmeasurable frame leaves no exposure.
  }
  try {
    if (ask.focus) m.sharpness = frame::sharpness(frame, ask.region);
  } catch (const std::exception&) {
    // A failed focus measurement is dropped.
  }
  return m;
}

MeasureWorker::MeasureWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

// The thread is the last member declared, so it is destroyed, and thereby joined, first, while the
// mutex and queues still exist. A frame still waiting is dropped unmeasured.
MeasureWorker::~MeasureWorker() {
  thread_.request_stop();
  wake_.notify_all();
}

void MeasureWorker::submit(types::SharedFrame frame, const Ask& ask) {
  {
    std::lock_guard lock(mutex_);
    if (waiting_) {
      // The newer frame wins; what the older one was asked for still counts.
      waiting_->second.exposure = waiting_->second.exposure || ask.exposure;
      // Only a focus request carries a meaningful region; a newer request for exposure alone must
      // leave the older region in place.
      if (ask.focus) {
        waiting_->second.focus = true;
        waiting_->second.region = ask.region;
      }
      waiting_->first = std::move(frame);
    } else {
      waiting_.emplace(std::move(frame), ask);
    }
  }
  wake_.notify_one();
}

std::vector<Measured> MeasureWorker::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

void MeasureWorker::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !waiting_ && !busy_; });
}

void MeasureWorker::run(std::stop_token stop) {
  runtime::name_thread("rudivedava-scopes");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, stop, [&] { return waiting_.has_value(); });
    if (stop.stop_requested()) return;
    auto [frame, ask] = std::move(*waiting_);
    waiting_.reset();
    // Set under the same lock that empties waiting_, so drain can't find both clear while a frame
    // is in hand.
    busy_ = true;
    lock.unlock();
    Measured m = measure(*frame, ask);
    // Gives up this reference before taking the lock, so freeing a large frame can't hold up
    // submit or take.
    frame.reset();
    lock.lock();
    busy_ = false;
    done_.push_back(std::move(m));
    if (!waiting_) idle_.notify_all();
  }
}

}  // namespace rudivedava::gui::scopes
