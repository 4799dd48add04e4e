#include "gui/scene/readiness.hpp"

#include <algorithm>

namespace rudivedava::gui::scene {

Readiness readiness(const ReadinessInputs& in) {
  if (!in.frame_ready) return Readiness::wait;
  if (in.cameras.size() != in.expected_cameras) return Readiness::wait;
  // Operations the scene holds on purpose never finish; anything else still
  // in flight would change the picture. Once a sequence runs, its frames
  // keep their rate and the mismatch is only recorded.
  if (in.pending != in.held_replies && !in.sequence_started) return Readiness::wait;
  if (!in.cameras_started_at) return Readiness::start_cameras;
  if (in.now - *in.cameras_started_at <= kStreamSettle) return Readiness::wait;
  if (!in.analytics_ready) return Readiness::wait;
  const bool streaming = std::all_of(in.cameras.begin(), in.cameras.end(), [](const CameraProgress& c) {
    return c.streaming && c.frames >= kFramesBeforeArming;
  });
  return streaming ? Readiness::arm : Readiness::wait;
}

bool analytics_ready(const analytics::Sheet& sheet, bool charts_settled) {
  return !analytics::charts_showing(sheet) || charts_settled;
}

}  // namespace rudivedava::gui::scene
