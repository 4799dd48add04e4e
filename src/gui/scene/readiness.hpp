#pragma once
// When a screenshot run may arm: the expected cameras connected, the
// workbench idle, the cameras started and streaming for a while, and the
// window ready to show what the frame is meant to show.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/analytics/sheet_page.hpp"
#include "gui/scene/video/frame_timing.hpp"

namespace rudivedava::gui::scene {

// Streams settle this long after they were started before a frame is taken.
inline constexpr std::chrono::milliseconds kStreamSettle{1600};
// Frames each camera must have delivered before a frame is taken.
inline constexpr std::uint64_t kFramesBeforeArming = 3;

struct CameraProgress {
  std::string id;
  bool streaming = false;
  std::uint64_t frames = 0;
};

struct ReadinessInputs {
  bool frame_ready = true;      // the next frame may be requested
  bool analytics_ready = true;  // the analytics sheet has something to show
  std::uint32_t expected_cameras = 0;
  std::vector<CameraProgress> cameras;  // the connected cameras, in camera order
  std::size_t pending = 0;              // operations in flight
  std::size_t held_replies = 0;         // of which held on purpose by the scene
  bool sequence_started = false;        // a sequence whose first frame was requested
  std::optional<Instant> cameras_started_at;
  Instant now{};
};

enum class Readiness : std::uint8_t {
  wait,           // not yet; the step goes on to its wake-up
  start_cameras,  // ask every connected camera to stream, once
  arm,            // apply the live words and prepare the frame
};

Readiness readiness(const ReadinessInputs& in);

// Whether the analytics sheet shows what a picture of it is for: not while
// it is open on its charts and they have nothing to chart yet.
bool analytics_ready(const analytics::Sheet& sheet, bool charts_settled);

}  // namespace rudivedava::gui::scene
