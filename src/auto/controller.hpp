#pragma once
// The program's own automatic exposure, gain and frame-rate control of one
// camera.
//
// A plain value: no camera handle, thread or clock inside, so the engine
// copies it whole into history checkpoints and back. The engine ticks it
// once per cycle with the camera and feeds it every streamed frame.
//
// Strategies, chosen at entry:
//   software    ExposureTime is writable: the camera's own exposure and
//               gain automatics are held Off and every new frame is metered
//               here; white balance is left to the camera's continuous
//               automatic where it has one.
//   firmware    otherwise, ExposureAuto offers Continuous: the camera
//               meters, within the exposure and gain limits of its own
//               automatics (AutoExposureTimeUpperLimit, ExposureAutoMax,
//               AutoGainUpperLimit, GainAutoMax) where it has them, set
//               from the balance as the software plan's caps are;
//               settled once the brightness stops moving.
//   video-mode  otherwise, the camera has a VideoMode to choose.
//   none        nothing but the frame rate (where writable) to set.
//
// The control law: the brightness target is a mean of 0.45, lowered (never
// below half of it) while the 99th percentile would pass 0.92, so that an
// increase never drives highlights into clipping. One step changes the
// exposure value (exposure x gain) by at most a factor of 2, expecting it to
// scale linearly, so a dark start converges without overshoot and a
// clipped start approaches from above. The frame after each write is
// skipped (it was exposed before), and a frame that still shows the old
// brightness is taken as stale, up to twice. Within 6 % of the target the
// state becomes "stable" and holds until the error passes 15 %; at a limit
// it is "limited".
//
// The balance b (0 favours image quality, 1 frame rate) shapes the plan:
// the frame-rate target is the rate at entry, raised up to twice for b
// above 0.5; below 0.5 the rate may fall to half of it (at b = 0) so that
// exposure grows before gain does. Exposure is capped by the frame period
// at the lowest allowed rate, and gain may use half its range at b = 0 and
// all of it at b = 1. A forwarding frame rate replaces the frame-rate
// target and allows no lower rate.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auto/meter.hpp"
#include "auto/status.hpp"
#include "camera/camera.hpp"
#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::auto_ {

using Clock = std::chrono::steady_clock;

enum class Strategy : std::uint8_t { none, video_mode, firmware, software };

// What leaving automatic mode does with the values it managed.
enum class Release { keep_values, revert };
std::string_view strategy_word(Strategy s);

// Where the loop stands; its word is the status's `state`.
enum class Phase : std::uint8_t { converging, stable, limited };
std::string_view phase_word(Phase p);

inline constexpr double kTargetMean = 0.45;
inline constexpr std::size_t kMaxChanges = 64;

class AutoController {
 public:
  // Probes the camera and takes over its automatic functions. Refuses
  // line-scan, depth, thermal and document-scanner cameras (unsupported)
  // and a balance outside 0..1 (usage).
  static AutoController enter(camera::Camera& camera, double balance);

  // One control step; true when it changed a camera setting or the status.
  // Never fails: a refused write becomes a note.
  bool tick(camera::Camera& camera, Clock::time_point now);
  // Meters one streamed frame.
  void observe(const types::Frame& frame, Clock::time_point now);
  // Leaves automatic mode: holds the camera's own automatics at Off, and
  // with revert writes back the values the managed features had at entry
  // ("could not restore {}" for the first that fails).
  void release(camera::Camera& camera, Release values);
  // A new balance, applied at once (its frame rate written); an invalid
  // balance is a usage error, a refused write the write's error.
  void set_balance(camera::Camera& camera, double balance);
  // The forwarding frame rate, or none; replans when it changed.
  void set_forward_fps(std::optional<double> fps);
  // Picks the VideoMode for the balance: the largest picture towards 0,
  // the fastest mode towards 1; stops and restarts a running stream around
  // the write. A failure becomes a note.
  void choose_video_mode(camera::Camera& camera);

  const AutoStatus& status() const { return status_; }
  Strategy strategy() const { return strategy_; }
  // The last observed frame could not be metered.
  bool not_metered() const { return not_metered_; }
  std::optional<double> forward_fps() const { return forward_fps_; }
  // The last value written to a managed feature.
  std::optional<json::Value> written(std::string_view feature) const;

  // Managed feature names, in the order they were taken over.
  std::vector<std::string> managed;
  double balance = 0.5;
  // ExposureAuto, GainAuto and BalanceWhiteAuto as read after the last
  // takeover.
  std::map<std::string, json::Value> takeover_values;
  // Recompute the exposure and gain plan at the next tick.
  bool replan = false;
  // Take over the camera's own automatics again at the next tick.
  bool retake = false;

 private:
  struct Names {
    std::string exposure, gain, rate, rate_enable;
    // The upper limits of the camera's own exposure and gain automatics.
    std::string exposure_upper, gain_upper;
  };
  struct Plan {
    double exposure_min = 1, exposure_max = 1e6;  // the feature's own bounds
    std::optional<double> exposure_inc;
    double exposure_fast = 1e6;  // longest exposure at the target rate
    double exposure_cap = 1e6;   // longest at the lowest allowed rate
    double gain_min = 0, gain_max = 0, gain_cap = 0;
    std::optional<double> gain_inc;
    std::optional<double> rate_min, rate_max, rate_inc;  // the rate feature's bounds
    double rate_target = 30, rate_floor = 30;
    bool rate_control = false;
  };

  void take_over(camera::Camera& camera);
  // Reads the bounds and values and writes the frame rate; a refused write
  // is thrown or becomes a note. True when it wrote.
  enum class RefusedWrite : std::uint8_t { noted, thrown };
  bool make_plan(camera::Camera& camera, RefusedWrite refused);
  bool apply_rate(camera::Camera& camera, double rate, const std::string& reason);
  // Firmware: the camera's own automatics kept within the plan's caps.
  bool apply_firmware_limits(camera::Camera& camera);
  bool control(camera::Camera& camera, const Metering& m);
  bool settle_firmware(camera::Camera& camera, const Metering& m);
  // Writes unless `from` already reads the same; records the change.
  bool write(camera::Camera& camera, const std::string& feature, const json::Value& value,
             std::optional<json::Value> from, std::string reason);
  void manage(const std::string& feature);
  void note(std::string text);
  void refresh_status();

  Strategy strategy_ = Strategy::none;
  Names names_;
  Plan plan_;
  double base_rate_ = 30;
  // Firmware: the limits written to the camera's own automatics.
  std::optional<Limits> firmware_exposure_, firmware_gain_;
  std::optional<double> forward_fps_;
  std::optional<double> exposure_, gain_, rate_;
  // Values at entry, for revert, in the order they were read.
  std::vector<std::pair<std::string, json::Value>> original_;
  std::map<std::string, json::Value> written_;
  std::vector<std::string> notes_;
  std::vector<AutoChange> changes_;
  Phase state_ = Phase::converging;
  std::optional<double> brightness_;
  std::optional<Metering> pending_;
  // After a write: frames still to skip, the metering before it and the
  // factor it expected, and how many stale frames were passed over.
  unsigned skip_ = 0;
  std::optional<Metering> before_;
  double expected_ = 1;
  unsigned stale_ = 0;
  unsigned steady_ = 0;  // firmware: metered frames in a row without movement
  bool not_metered_ = false;
  AutoStatus status_;
};

}  // namespace rudivedava::auto_
