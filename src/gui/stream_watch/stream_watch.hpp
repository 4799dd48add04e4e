#pragma once
// How each streaming camera's stream is doing, kept by the tick from the
// session's snapshots: a 30-second frame-rate history marked where frames
// were lost, and a liveness record of when frames last came. On them rest
// the rules the status strip words its texts by: when a stream counts as
// stalled, the stream's health, the camera name hint and the strip's width
// plan.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/sparkline/sparkline.hpp"
#include "gui/timing/timing.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::gui::stream_watch {

using Duration = std::chrono::nanoseconds;

// ---- the frame-rate history ----

// A sample's value is the frame rate; its `other` is 1 where the camera's
// lost-frame count rose since the sample before.
struct RateHistory {
  sparkline::History history;
  std::optional<std::uint64_t> previous_lost;
};
// Drops the histories of cameras that no longer stream; adds a sample per
// streaming camera at most every 250 ms (a history starts once the camera
// reports a frame rate above 0).
void update_rates(std::map<std::string, RateHistory>& rates, const std::vector<session::CameraSnapshot>& cameras,
                  Instant now);
bool lost_mark(const sparkline::Sample& s);
// Enough history to draw: 3 samples over at least 1.75 s.
bool shows_sparkline(const sparkline::History& h);
// "Frame rate, last 12 s: 24.8 fps to 30.0 fps", with "\nMarked: lost
// frames (k)" when k samples are marked.
std::string rate_summary(const sparkline::History& h);
// The left edges of the placeholder's dots in a meter `width` wide.
std::vector<float> placeholder_dots(float width);

// ---- liveness ----

struct Liveness {
  Instant last_frame_at{}, streaming_since{}, previous_frame_at{}, updated_at{};
  std::optional<Instant> last_loss_at;
  std::optional<Duration> expected_interval, last_gap;
  std::uint64_t frames = 0, lost_since_start = 0, lost_base = 0;
  bool frame_seen = false;
  // The camera's count of skipped previews as last seen, and whether it
  // rose then: a frame after a skipped preview measures no gap.
  std::uint64_t previews_skipped = 0;
  bool preview_skipped = false;
  // When the camera's status last came fresh from its worker (not carried
  // over from an earlier snapshot), and whether the latest was carried over.
  Instant last_fresh_at{};
  bool stale = false;
};
// Drops the records of cameras that no longer stream and brings the others
// up to date; `fixture` names a camera whose record is left as it is.
void update_liveness(std::map<std::string, Liveness>& records, const std::vector<session::CameraSnapshot>& cameras,
                     Instant now, const std::optional<std::string>& fixture = std::nullopt);

// ---- stalls ----

// What the stall rule reads of a camera.
struct StreamWatch {
  Instant last_new_frame_at{};
  bool stale = false;
  Instant last_fresh_status_at{};
  std::optional<Duration> reported_interval, observed_interval, exposure_time, frame_period;
  bool externally_triggered = false;
  Instant started_at{};
};
StreamWatch watch_of(const Liveness& l, const CameraTiming& timing);
// The age of the last new frame once the stream counts as stalled; none
// while it does not, for a camera without a record, for a stale camera whose
// last fresh status is a second old, for an externally triggered camera and
// while an operation is pending for the camera.
std::optional<Duration> frame_stall_age(const StreamWatch* watch, Instant now, bool pending);

// ---- the stream's health ----

enum class Health : std::uint8_t { ready, starting, stopping, streaming, waiting_for_frames, reconnecting };
struct StreamHealth {
  Health state = Health::ready;
  Duration age{};  // waiting for frames: since the last new frame
  friend bool operator==(const StreamHealth&, const StreamHealth&) = default;
};
std::string_view health_label(Health h);

enum class Phase : std::uint8_t { settled, starting, stopping };
struct HealthFacts {
  bool camera_selected = false;
  bool has_id = false;
  bool streaming = false;
  Phase phase = Phase::settled;
  // The camera's stream-status message, when its status is of that kind.
  std::optional<std::string> stream_status;
  std::optional<Duration> stall_age;
};
std::optional<StreamHealth> stream_health(const HealthFacts& f);

// "S/N {serial}" or the address's label, when another connected camera has
// the selected one's model; `address_label` is the label of its address.
std::optional<std::string> camera_name_hint(const std::vector<session::CameraSnapshot>& cameras,
                                            const session::CameraSnapshot* selected,
                                            const std::optional<std::string>& address_label);

// ---- the strip's width plan ----

struct StripFacts {
  float window_width = 0;
  bool full_screen = false;
  float inspector_open = 0, sidebar_open = 0;  // the animated values now
  bool sidebar_target_open = false;
  std::optional<std::string> health_label;
  bool auto_busy = false, auto_status = false;
  bool picture = false;
  std::vector<std::string> badge_labels;
  std::optional<std::string> hint;
  std::optional<std::string> model;
};
struct StripLayout {
  bool long_auto_label = false, pill_labels = false, rate_meter = false, rate_text = false, camera_hint = false;
  float available = 0;    // A, after the panels, insets and reserves
  float title_limit = 0;  // what the camera name may take
  friend bool operator==(const StripLayout&, const StripLayout&) = default;
};
StripLayout strip_layout(const StripFacts& f);

}  // namespace rudivedava::gui::stream_watch
