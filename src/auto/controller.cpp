/*
 * Keeps one camera's exposure, gain and frame rate on target by feeding measured brightness back
 * into its settings. observe() leaves at most one metering pending and tick() consumes it:
 * control() turns it into writes under the software strategy, settle_firmware() only judges
 * whether the camera has come to rest. make_plan() turns balance, forwarding rate and feature
 * bounds into the limits these steps work within, so it must run again when one of them changes.
 * Settings written during automatic mode pass through write(), whose list of managed names later
 * tells release() which of the values captured in enter() to put back.
 */
#include "auto/controller.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "auto/features.hpp"

namespace rudivedava::auto_ {

namespace {

using camera_profile::CameraKind;

// Spellings are tried from left to right, so a camera that has both is driven through the first.
constexpr std::string_view kExposureNames[] = {"ExposureTime", "ExposureTimeAbs"};
constexpr std::string_view kGainNames[] = {"Gain", "GainAbs"};
constexpr std::string_view kRateNames[] = {"AcquisitionFrameRate", "AcquisitionFrameRateAbs"};
constexpr std::string_view kRateEnableNames[] = {"AcquisitionFrameRateEnable", "AcquisitionFrameRateEnabled"};
// The upper limits of a camera's own exposure (µs) and gain (dB) automatics.
constexpr std::string_view kExposureUpperNames[] = {"AutoExposureTimeUpperLimit", "AutoExposureTimeAbsUpperLimit",
                                                    "ExposureAutoMax"};
constexpr std::string_view kGainUpperNames[] = {"AutoGainUpperLimit", "GainAutoMax"};

// Within this relative error the state becomes stable, and it stays stable
// until the error passes the second figure.
const double kEnterStable = std::log(1.06);
// Errors are compared as absolute logarithms, so a picture too dark by some factor weighs the same
// as one too bright by it. The two thresholds come to about 0.058 and 0.140.
const double kLeaveStable = std::log(1.15);
constexpr double kMaxStep = 2.0;
constexpr double kHighlight = 0.92;  // where the 99th percentile may reach
// From this 99th percentile upward a frame is not used to judge staleness, because clipped pixels
// stop following the exposure.
constexpr double kClipped = 0.98;

// Gives an empty string when the camera has none of the names; the callers take an empty name to
// mean that the feature is absent.
template <std::size_t N>
std::string first_present(const camera::Camera& camera, const std::string_view (&names)[N]) {
  for (std::string_view n : names) {
    if (has(camera, n)) return std::string(n);
  }
  return {};
}

bool statically_writable(camera::Camera& camera, const std::string& name) {
  return !name.empty() && camera.nodes().statically_writable(camera.backend(), name);
}

bool offers(camera::Camera& camera, std::string_view feature, std::string_view entry) {
  const auto list = choices(camera, feature);
  return std::find(list.begin(), list.end(), entry) != list.end();
}

std::string clock_text() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

// Gain in dB as a linear factor: 20 dB is 10 times, 6 dB about twice.
double from_db(double db) { return std::pow(10.0, db / 20); }

// NaN fails both range comparisons, so it needs the separate finite check to be refused.
void check_balance(double balance) {
  if (!std::isfinite(balance) || balance < 0 || balance > 1) {
    throw Error::usage("auto balance must be a finite number from 0 (quality) to 1 (frame rate)");
  }
}

// A value rounded to the feature's increment, or to a readable step; down
// where going over would pass a limit (an exposure longer than the frame
// period slows the frame rate).
enum class Round { nearest, down };

// With an increment the grid starts at the base, not at zero: 1003 with base 10 and increment 4
// goes down to 10 + 248 * 4 = 1002. Without one, multiples of the step are used.
double rounded(double v, double step, std::optional<double> base, std::optional<double> inc,
               Round how = Round::nearest) {
  // The small addition keeps a value that already lies on the grid from dropping a whole step
  // through floating-point error.
  auto round = [&](double x) { return how == Round::down ? std::floor(x + 1e-9) : std::round(x); };
  if (inc && *inc > 0 && base) return *base + round((v - *base) / *inc) * *inc;
  return round(v / step) * step;
}

// The tolerance is relative to b; the floor of 1e-9 keeps it above zero when b is 0.
bool differs(double a, double b, double relative) { return std::abs(a - b) > relative * std::max(std::abs(b), 1e-9); }

}  // namespace

std::string_view phase_word(Phase p) {
  switch (p) {
    case Phase::converging: return "converging";
    case Phase::stable: return "stable";
    case Phase::limited: return "limited";
  }
  return "converging";
}

std::string_view strategy_word(Strategy s) {
  switch (s) {
    case Strategy::video_mode: return "video-mode";
    case Strategy::firmware: return "firmware";
    case Strategy::software: return "software";
    default: return "none";
  }
}

// Reads the original values before anything is written, then picks the strategy, takes over the
// automatics and plans, in that order. A refused takeover write is thrown out of here, while a
// refused rate or limit write only leaves a note.
AutoController AutoController::enter(camera::Camera& camera, double balance) {
  const CameraKind kind = camera.info().profile.kind;
  if (kind == CameraKind::line_scan || kind == CameraKind::depth || kind == CameraKind::thermal ||
      kind == CameraKind::document_scanner) {
    throw Error(Category::unsupported,
                fmt::format("automatic exposure is not supported for {} cameras", camera_profile::kind_word(kind)));
  }
  check_balance(balance);
  AutoController c;
  c.balance = balance;
  c.names_ = {first_present(camera, kExposureNames), first_present(camera, kGainNames),
              first_present(camera, kRateNames), first_present(camera, kRateEnableNames)};
  // Everything the controller may write, as it was, for a revert.
  for (const std::string& name : {c.names_.exposure, c.names_.gain, c.names_.rate_enable, c.names_.rate,
                                  std::string("VideoMode"), first_present(camera, kExposureUpperNames),
                                  first_present(camera, kGainUpperNames)}) {
    if (name.empty()) continue;
    // A feature that gives no value now is left out, so a revert has nothing to put back for it.
    if (auto v = read(camera, name)) c.original_.emplace_back(name, *v);
  }
  for (std::string_view name : kCameraAutos) {
    if (auto v = read(camera, name)) c.original_.emplace_back(std::string(name), *v);
  }
  if (statically_writable(camera, c.names_.exposure)) {
    c.strategy_ = Strategy::software;
  } else if (offers(camera, "ExposureAuto", "Continuous")) {
    c.strategy_ = Strategy::firmware;
    c.names_.exposure_upper = first_present(camera, kExposureUpperNames);
    c.names_.gain_upper = first_present(camera, kGainUpperNames);
  } else if (statically_writable(camera, "VideoMode")) {
    c.strategy_ = Strategy::video_mode;
  }
  c.base_rate_ = read_number(camera, c.names_.rate).value_or(30);
  // The negated comparison also catches NaN, which a plain "less than or equal to zero" would let
  // through.
  if (!(c.base_rate_ > 0)) c.base_rate_ = 30;
  c.take_over(camera);
  c.make_plan(camera, RefusedWrite::noted);
  // What the controller will move is managed from the start, so that a
  // person who sets one of them leaves automatic mode instead of being
  // overwritten at the next step.
  if (c.strategy_ == Strategy::software) {
    c.manage(c.names_.exposure);
    if (statically_writable(camera, c.names_.gain)) c.manage(c.names_.gain);
  }
  if (c.plan_.rate_control) c.manage(c.names_.rate);
  const bool meters = c.strategy_ == Strategy::software || c.strategy_ == Strategy::firmware;
  // Without metering nothing would move the phase on, so the other strategies start out stable.
  c.state_ = meters ? Phase::converging : Phase::stable;
  if (!meters) c.note("the camera offers no exposure control; only its frame rate follows the balance");
  c.refresh_status();
  return c;
}

// Keeps each name once, in the order of first use.
void AutoController::manage(const std::string& feature) {
  if (std::find(managed.begin(), managed.end(), feature) == managed.end()) managed.push_back(feature);
}

// tick() can raise the same note on every cycle; dropping repeats keeps the list from growing with
// it.
void AutoController::note(std::string text) {
  if (std::find(notes_.begin(), notes_.end(), text) == notes_.end()) notes_.push_back(std::move(text));
}

std::optional<json::Value> AutoController::written(std::string_view feature) const {
  auto it = written_.find(std::string(feature));
  if (it == written_.end()) return std::nullopt;
  return it->second;
}

// Returns true only when the camera was written. An equal value still makes the feature managed
// but leaves no change record; without a known earlier value the write goes ahead.
bool AutoController::write(camera::Camera& camera, const std::string& feature, const json::Value& value,
                           std::optional<json::Value> from, std::string reason) {
  if (from && value_text(*from) == value_text(value)) {
    manage(feature);
    return false;
  }
  // This may throw, so the bookkeeping comes after it: a refused write leaves no change, no
  // written value and no new managed name.
  camera.set(feature, value_text(value));
  changes_.push_back(AutoChange{clock_text(), feature, std::move(from), value, std::move(reason)});
  // Drops the oldest record once there are more than 64.
  if (changes_.size() > kMaxChanges) changes_.erase(changes_.begin());
  written_[feature] = value;
  manage(feature);
  return true;
}

// Tries each automatic even after one was refused and throws the first error at the end. Also used
// by tick() when a retake is asked for.
void AutoController::take_over(camera::Camera& camera) {
  std::optional<Error> first;
  auto set_auto = [&](std::string_view name, std::string_view word, const char* reason) {
    // An automatic that is read-only or lacks the wanted word is passed over without an error.
    if (!writable(camera, name) || !offers(camera, name, word)) return;
    try {
      write(camera, std::string(name), json::Value(std::string(word)), read(camera, name), reason);
    } catch (const Error& e) {
      if (!first) first = e;
    }
  };
  switch (strategy_) {
    case Strategy::software: {
      for (std::string_view name : {std::string_view("ExposureAuto"), std::string_view("GainAuto")}) {
        // "OffBoth" is used only where the feature offers it and has no plain "Off".
        const bool off_both = !offers(camera, name, "Off") && offers(camera, name, "OffBoth");
        set_auto(name, off_both ? "OffBoth" : "Off", "automatic exposure runs in the program");
      }
      break;
    }
    case Strategy::firmware:
      set_auto("ExposureAuto", "Continuous", "the camera meters its own exposure");
      set_auto("GainAuto", "Continuous", "the camera meters its own gain");
      break;
    default: break;
  }
  set_auto("BalanceWhiteAuto", "Continuous", "white balance follows the scene");
  if (first) throw std::move(*first).context("could not take over the camera's automatic functions");
  // Read back after all the writes, so the map holds what the camera reports and not what was
  // asked for. An error thrown above leaves the earlier contents in place.
  takeover_values.clear();
  for (std::string_view name : kCameraAutos) {
    if (auto v = read(camera, name)) takeover_values.emplace(std::string(name), *v);
  }
}

// Reads the current values and bounds afresh, derives the limits from them, stores the plan and
// only then writes, since the apply functions read plan_.
bool AutoController::make_plan(camera::Camera& camera, RefusedWrite refused) {
  const genicam::NodeMap& nodes = camera.nodes();
  auto bounds = [&](const std::string& name) {
    genicam::Bounds b;
    if (name.empty()) return b;
    try {
      // Unreadable bounds stay empty and the defaults below take their place.
      b = nodes.bounds(camera.backend(), name);
    } catch (const Error&) {
    }
    return b;
  };
  exposure_ = names_.exposure.empty() ? std::nullopt : read_number(camera, names_.exposure);
  gain_ = names_.gain.empty() ? std::nullopt : read_number(camera, names_.gain);
  rate_ = names_.rate.empty() ? std::nullopt : read_number(camera, names_.rate);

  Plan p;
  const genicam::Bounds eb = bounds(names_.exposure), gb = bounds(names_.gain), rb = bounds(names_.rate);
  // The small floor keeps 1e6 / exposure in control() finite even when the camera reports a
  // minimum of 0.
  p.exposure_min = std::max(eb.min.value_or(1), 1e-3);
  // Raising the maximum to at least the minimum matters because std::clamp requires ordered
  // limits.
  p.exposure_max = std::max(eb.max.value_or(1e6), p.exposure_min);
  p.exposure_inc = eb.inc;
  // With neither bound known, minimum and maximum both become the current gain. That leaves no
  // range, and control() then does not touch the gain.
  p.gain_min = gb.min.value_or(gain_.value_or(0));
  p.gain_max = std::max(gb.max.value_or(p.gain_min), p.gain_min);
  p.gain_inc = gb.inc;
  // For a range of 0 to 24 dB the cap is 12 dB at balance 0, 18 at 0.5 and 24 at 1.
  p.gain_cap = p.gain_min + (p.gain_max - p.gain_min) * (0.5 + 0.5 * balance);
  p.rate_min = rb.min;
  p.rate_max = rb.max;
  p.rate_inc = rb.inc;
  if (forward_fps_) {
    p.rate_target = p.rate_floor = *forward_fps_;
  } else {
    // With 30 fps at entry this gives 15 at balance 0, 30 at 0.5 and 60 at 1. Below 0.5 it becomes
    // the floor under a target of 30; from 0.5 up it is both target and floor.
    const double shaped = base_rate_ * std::exp2(2 * balance - 1);
    p.rate_target = balance >= 0.5 ? shaped : base_rate_;
    p.rate_floor = balance < 0.5 ? shaped : p.rate_target;
  }
  auto clamp_rate = [&](double r) {
    if (p.rate_max) r = std::min(r, *p.rate_max);
    if (p.rate_min) r = std::max(r, *p.rate_min);
    return r;
  };
  p.rate_target = clamp_rate(p.rate_target);
  // The floor must not exceed the target, because the pair is used as clamp limits here and in
  // control().
  p.rate_floor = std::min(clamp_rate(p.rate_floor), p.rate_target);
  p.rate_control = statically_writable(camera, names_.rate);
  // Frame periods in microseconds: a target of 30 fps allows 33333, a floor of 15 fps allows
  // 66667, each held within the feature's range.
  p.exposure_fast = std::clamp(1e6 / p.rate_target, p.exposure_min, p.exposure_max);
  p.exposure_cap = std::clamp(1e6 / p.rate_floor, p.exposure_fast, p.exposure_max);
  plan_ = p;

  bool wrote = false;
  if (p.rate_control) {
    double rate = p.rate_target;
    // Starts from the rate that the present exposure permits: 50000 µs gives 20 fps when the plan
    // allows 15 to 30. Going straight to the target would ask for a frame period shorter than the
    // exposure in use.
    if (strategy_ == Strategy::software && exposure_) rate = std::clamp(1e6 / *exposure_, p.rate_floor, p.rate_target);
    try {
      wrote = apply_rate(camera, rate, fmt::format("frame rate for balance {:.2f}", balance));
    } catch (const Error& e) {
      if (refused == RefusedWrite::thrown) throw;
      note("could not set the frame rate: " + e.text());
    }
  }
  if (strategy_ == Strategy::firmware) {
    try {
      // The call stands on the left of the "or" so that an earlier rate write cannot short-circuit
      // it away.
      wrote = apply_firmware_limits(camera) || wrote;
    } catch (const Error& e) {
      if (refused == RefusedWrite::thrown) throw;
      note("could not set the limits of the camera's automatic exposure: " + e.text());
    }
  }
  return wrote;
}

bool AutoController::apply_firmware_limits(camera::Camera& camera) {
  // Each limit goes within its own feature's range; the longest exposure is
  // the plan's cap (the frame period at the lowest rate the balance
  // allows) and the highest gain the share of the gain range it allows.
  auto limit = [&](const std::string& name, double want, double low, const char* what,
                   std::optional<Limits>& kept) -> bool {
    if (name.empty() || !writable(camera, name)) return false;
    genicam::Bounds b;
    try {
      b = camera.nodes().bounds(camera.backend(), name);
    } catch (const Error&) {
    }
    if (b.max) want = std::min(want, *b.max);
    if (b.min) want = std::max(want, *b.min);
    want = rounded(want, want >= 10 ? 1.0 : 0.01, b.min, b.inc, Round::down);
    // Rounding down without an increment can fall below the minimum: 10.5 becomes 10 in whole
    // steps. This lifts it back.
    if (b.min) want = std::max(want, *b.min);
    const std::optional<json::Value> now = read(camera, name);
    // An integer feature takes a whole number.
    const json::Value value = now && now->is_number_integer() ? json::Value(static_cast<std::int64_t>(want))
                                                               : json::Value(want);
    const bool wrote = write(camera, name, value, now, fmt::format("{} for balance {:.2f}", what, balance));
    // Set only once write() has returned, so the status shows limits that the camera accepted or
    // already had. The lower figure is capped to keep the pair ordered.
    kept = Limits{std::min(low, want), want};
    return wrote;
  };
  const Plan& p = plan_;
  bool wrote = limit(names_.exposure_upper, p.exposure_cap, p.exposure_min, "longest automatic exposure",
                     firmware_exposure_);
  double gain_cap = p.gain_cap;
  if (p.gain_max <= p.gain_min && !names_.gain_upper.empty()) {
    // No gain range of its own to read: the limit's range stands for it.
    genicam::Bounds b;
    try {
      b = camera.nodes().bounds(camera.backend(), names_.gain_upper);
    } catch (const Error&) {
    }
    // The same share as the plan's gain cap: a limit that ranges from 0 to 20 dB is set to 15 at
    // balance 0.5.
    if (b.min && b.max) gain_cap = *b.min + (*b.max - *b.min) * (0.5 + 0.5 * balance);
  }
  wrote = limit(names_.gain_upper, gain_cap, p.gain_min, "highest automatic gain", firmware_gain_) || wrote;
  return wrote;
}

// Returns false without a write when the rate is not controllable or is already within 0.5 % of
// the wanted one, which at 30 fps is 0.15 fps.
bool AutoController::apply_rate(camera::Camera& camera, double rate, const std::string& reason) {
  if (!plan_.rate_control) return false;
  rate = rounded(rate, 0.01, plan_.rate_min, plan_.rate_inc);
  if (rate_ && !differs(rate, *rate_, 0.005)) return false;
  bool changed = false;
  if (!names_.rate_enable.empty() && writable(camera, names_.rate_enable)) {
    changed = write(camera, names_.rate_enable, json::Value(true), read(camera, names_.rate_enable),
                    "the frame-rate limit must be on for the rate to apply");
  }
  changed = write(camera, names_.rate, json::Value(rate), rate_ ? std::optional(json::Value(*rate_)) : std::nullopt,
                  reason) ||
            changed;
  // Reads the rate back, since the next comparison should be against what the camera really runs
  // at; the requested value serves only if the read gives none.
  rate_ = read_number(camera, names_.rate).value_or(rate);
  return changed;
}

// One step from a metering to new settings. Mean 0.15 with 99th percentile 0.5 gives target 0.15 *
// 0.92 / 0.5 = 0.276 and k = 1.84. From 10000 µs at minimum gain that wants 18400 µs, which fits a
// 30 fps period, so gain stays at its minimum.
bool AutoController::control(camera::Camera& camera, const Metering& m) {
  const double target = std::clamp(m.mean * kHighlight / m.p99, kTargetMean / 2, kTargetMean);
  double k = target / m.mean;
  const double error = std::abs(std::log(k));
  if (error < kEnterStable || (state_ == Phase::stable && error < kLeaveStable)) {
    state_ = Phase::stable;
    return false;
  }
  k = std::clamp(k, 1 / kMaxStep, kMaxStep);
  const Plan& p = plan_;
  const bool has_gain = !names_.gain.empty() && p.gain_max > p.gain_min && statically_writable(camera, names_.gain);
  const double e = exposure_.value_or(p.exposure_min);
  const double g = has_gain ? gain_.value_or(p.gain_min) : p.gain_min;
  // Exposure and gain folded into one figure, the exposure that would give the same brightness at
  // minimum gain: 10000 µs with 20 dB above the minimum counts as 100000.
  const double value = e * from_db(g - p.gain_min);
  const double want = value * k;

  // Exposure first up to the target rate's period, then (quality first) on
  // to the lowest allowed rate's period, then gain.
  double ne = std::clamp(want, p.exposure_min, p.exposure_fast);
  if (want > ne && p.exposure_cap > ne) ne = std::min(want, p.exposure_cap);
  // Rounding down keeps the exposure inside the frame period; the clamp then undoes a fall below
  // the minimum.
  ne = std::clamp(rounded(ne, ne >= 10 ? 1.0 : 0.01, p.exposure_min, p.exposure_inc, Round::down), p.exposure_min,
                  p.exposure_max);
  double ng = p.gain_min;
  if (has_gain && want > ne) {
    // Gain covers what exposure could not: wanting 66666 with exposure held at 33333 takes about
    // 6.02 dB above the minimum, if the cap allows it.
    ng = std::min(p.gain_min + 20 * std::log10(want / ne), p.gain_cap);
    ng = std::clamp(rounded(ng, 0.01, p.gain_min, p.gain_inc), p.gain_min, p.gain_max);
  }
  const double reached = ne * from_db(ng - p.gain_min);
  // The 1 % margin keeps rounding alone from being reported as a limit. If the cap stops gain at 3
  // dB in the case above, only about 47000 of 66666 is reached and the state becomes limited.
  const bool at_limit = (k > 1 && reached < want * 0.99) || (k < 1 && reached > want * 1.01);

  std::string why;
  if (k > 1) {
    why = fmt::format("brightness {:.2f} below target {:.2f}", m.mean, target);
  } else if (target < kTargetMean) {
    why = fmt::format("highlights near full scale (99th percentile {:.2f})", m.p99);
  } else {
    why = fmt::format("brightness {:.2f} above target {:.2f}", m.mean, target);
  }
  const double rate = std::clamp(1e6 / ne, p.rate_floor, p.rate_target);
  const bool slower = rate_ && rate < *rate_;
  bool changed = false;
  // A slower rate first makes room for a longer exposure; a faster one
  // follows a shorter exposure.
  if (slower) changed = apply_rate(camera, rate, "a longer exposure needs a longer frame period") || changed;
  if (differs(ne, e, 0.002)) {
    changed = write(camera, names_.exposure, json::Value(ne), exposure_ ? std::optional(json::Value(e)) : std::nullopt,
                    why) ||
              changed;
    exposure_ = ne;
  }
  // Half of the 0.01 dB rounding step, so floating-point noise does not cause a write.
  if (has_gain && std::abs(ng - g) > 0.005) {
    changed = write(camera, names_.gain, json::Value(ng), gain_ ? std::optional(json::Value(g)) : std::nullopt, why) ||
              changed;
    gain_ = ng;
  }
  if (!slower) changed = apply_rate(camera, rate, fmt::format("frame rate for balance {:.2f}", balance)) || changed;
  state_ = at_limit ? Phase::limited : Phase::converging;
  // Only a real write arms the frame skipping and the stale check in observe(); a step held at its
  // limits goes on metering the next frames normally.
  if (changed) {
    skip_ = 1;
    before_ = m;
    // The factor by which brightness should change, taken from the rounded and capped settings and
    // not from k. After a change of rate alone it is close to 1, which switches the stale check
    // off.
    expected_ = reached / value;
    stale_ = 0;
  }
  return changed;
}

// Compares with the previous metering, which works because tick() updates brightness_ only after
// this call. A move of about 3 % or more restarts the count, so a fresh start needs four meterings
// to become stable: one to compare with and three quiet ones.
bool AutoController::settle_firmware(camera::Camera& camera, const Metering& m) {
  const std::optional<double> last = brightness_;
  if (!names_.exposure.empty()) exposure_ = read_number(camera, names_.exposure);
  if (!names_.gain.empty()) gain_ = read_number(camera, names_.gain);
  steady_ = last && std::abs(std::log(m.mean / *last)) < 0.03 ? steady_ + 1 : 0;
  state_ = steady_ >= 3 ? Phase::stable : Phase::converging;
  return false;
}

// Touches no camera; it only leaves a metering for the next tick(). A frame that cannot be metered
// returns before the skip counter, so it does not use up a skip.
void AutoController::observe(const types::Frame& frame, Clock::time_point) {
  const auto m = meter(frame);
  if (!m) {
    not_metered_ = true;
    return;
  }
  not_metered_ = false;
  if (skip_ > 0) {
    --skip_;
    return;
  }
  // A frame that still shows the brightness from before the last write was
  // exposed before it took effect; only an unclipped frame tells.
  if (before_ && stale_ < 2 && before_->p99 < kClipped && std::abs(std::log(expected_)) > 0.05 &&
      std::abs(std::log(m->mean / before_->mean)) < 0.5 * std::abs(std::log(expected_))) {
    // With an expected factor of 2, a frame whose mean has changed by less than a factor of about
    // 1.41 lands here.
    ++stale_;
    return;
  }
  // One accepted frame ends the stale check until the next write arms it again.
  before_.reset();
  stale_ = 0;
  // Replaces a metering not yet consumed, so tick() works from the newest accepted frame.
  pending_ = *m;
}

// Takes over first, plans second and controls last, so that a new metering is judged against fresh
// limits.
bool AutoController::tick(camera::Camera& camera, Clock::time_point) {
  const AutoStatus before = status_;
  bool wrote = false;
  if (retake) {
    // Cleared before the attempt, so a refused takeover is noted once and not repeated on each
    // tick.
    retake = false;
    try {
      take_over(camera);
    } catch (const Error& e) {
      note(e.text());
    }
  }
  if (replan) {
    replan = false;
    wrote = make_plan(camera, RefusedWrite::noted) || wrote;
  }
  if (pending_) {
    const Metering m = *pending_;
    // Taken out before control() runs, so an error thrown there does not make the next tick apply
    // the same metering again.
    pending_.reset();
    try {
      if (strategy_ == Strategy::software) {
        wrote = control(camera, m) || wrote;
      } else if (strategy_ == Strategy::firmware) {
        settle_firmware(camera, m);
      }
    } catch (const Error& e) {
      note(e.text());
    }
    brightness_ = m.mean;
  }
  if (not_metered_) note("frames in this pixel format cannot be metered; exposure holds");
  refresh_status();
  return wrote || status_ != before;
}

void AutoController::set_balance(camera::Camera& camera, double b) {
  check_balance(b);
  if (b == balance) return;
  // Stored before planning because make_plan() reads it.
  balance = b;
  // Leaving stable also tightens the tolerance: an error of 10 % that was being held is now
  // corrected, since converging accepts only 6 %.
  if (strategy_ == Strategy::software || strategy_ == Strategy::firmware) state_ = Phase::converging;
  steady_ = 0;
  make_plan(camera, RefusedWrite::thrown);
  refresh_status();
}

// Has no camera at hand, so it only raises the flag that makes tick() plan again. Zero is refused
// because the plan divides by the rate; no value brings back the rate derived from the balance.
void AutoController::set_forward_fps(std::optional<double> fps) {
  if (fps && !(std::isfinite(*fps) && *fps > 0)) {
    throw Error::usage("forwarding frame rate must be a finite number greater than zero");
  }
  if (fps == forward_fps_) return;
  forward_fps_ = fps;
  replan = true;
}

// Scores each mode by picture area and rate, weighted by the balance, and writes the best if it is
// not already set.
void AutoController::choose_video_mode(camera::Camera& camera) {
  if (!statically_writable(camera, "VideoMode")) return;
  struct Mode {
    std::string name;
    double area, rate;
  };
  std::vector<Mode> modes;
  for (const std::string& entry : choices(camera, "VideoMode")) {
    unsigned w = 0, h = 0;
    double r = 0;
    // "1920x1080@60" yields three fields and "640x480" two, in which case 30 fps is assumed.
    // Entries without a usable width and height are ignored.
    const int got = std::sscanf(entry.c_str(), "%ux%u@%lf", &w, &h, &r);
    if (got < 2 || w == 0 || h == 0) continue;
    // Logarithms make each doubling of area or rate count the same.
    modes.push_back({entry, std::log2(double(w) * h), got == 3 && r > 0 ? std::log2(r) : std::log2(30.0)});
  }
  if (modes.empty()) return;
  auto span = [&](double Mode::*f) {
    auto [lo, hi] = std::minmax_element(modes.begin(), modes.end(), [&](const Mode& a, const Mode& b) { return a.*f < b.*f; });
    // The minimum span avoids a division by zero when the modes all share one area or rate.
    return std::pair((*lo).*f, std::max((*hi).*f - (*lo).*f, 1e-9));
  };
  const auto [area0, area_span] = span(&Mode::area);
  const auto [rate0, rate_span] = span(&Mode::rate);
  auto score = [&](const Mode& m) {
    // Both terms run from 0 to 1. Given only 1920x1080@30 and 1280x720@60, the first scores 1 -
    // balance and the second balance, so at 0.3 the larger picture wins by 0.7 to 0.3.
    return (1 - balance) * (m.area - area0) / area_span + balance * (m.rate - rate0) / rate_span;
  };
  const Mode* best = &modes.front();
  for (const Mode& m : modes) {
    const double s = score(m), t = score(*best);
    // Equal scores go to the larger picture below 0.5 and to the faster mode from 0.5 up.
    const bool tie_break = balance < 0.5 ? m.area > best->area : m.rate > best->rate;
    if (s > t + 1e-9 || (std::abs(s - t) <= 1e-9 && tie_break)) best = &m;
  }
  const std::optional<json::Value> current = read(camera, "VideoMode");
  // Returns before the stream is stopped, so an unchanged choice does not interrupt it.
  if (current && value_text(*current) == best->name) return;
  const bool streaming = camera.streaming();
  try {
    if (streaming) camera.stop();
    write(camera, "VideoMode", json::Value(best->name), current,
          fmt::format("video mode for balance {:.2f}", balance));
  } catch (const Error& e) {
    note(fmt::format("could not choose video mode {}: {}", best->name, e.text()));
  }
  // Runs after a refused write as well, so a failed choice does not leave the stream stopped.
  if (streaming) {
    try {
      camera.start();
    } catch (const Error& e) {
      note("could not restart the stream after choosing the video mode: " + e.text());
    }
  }
  // The bounds read under the earlier mode may no longer hold.
  replan = true;
  refresh_status();
}

// Carries on past errors and throws the first one at the end, so one refusal does not keep the
// other values from being restored.
void AutoController::release(camera::Camera& camera, Release values) {
  std::optional<Error> first;
  try {
    hold(camera);
  } catch (const Error& e) {
    first = e;
  }
  if (values == Release::revert) {
    // The camera's automatics go back last, after the values they would
    // otherwise move; a value refused in the first pass (a limit that
    // another restored value lifts) is tried once more.
    std::vector<const std::pair<std::string, json::Value>*> todo;
    for (const auto& entry : original_) {
      // Values of features that never became managed are left as they are now.
      if (std::find(managed.begin(), managed.end(), entry.first) != managed.end()) todo.push_back(&entry);
    }
    std::stable_partition(todo.begin(), todo.end(), [](const auto* e) {
      return std::find(std::begin(kCameraAutos), std::end(kCameraAutos), e->first) == std::end(kCameraAutos);
    });
    std::vector<std::pair<const std::pair<std::string, json::Value>*, Error>> failed;
    for (int pass = 0; pass < 2 && !todo.empty(); ++pass) {
      failed.clear();
      for (const auto* entry : todo) {
        const auto& [name, value] = *entry;
        const auto now = read(camera, name);
        // A value that already reads as it did at entry is not written again.
        if (now && value_text(*now) == value_text(value)) continue;
        // A running stream is stopped around a VideoMode write, as in choose_video_mode().
        const bool restart = name == "VideoMode" && camera.streaming();
        try {
          if (restart) camera.stop();
          camera.set(name, value_text(value));
          if (restart) camera.start();
        } catch (const Error& e) {
          failed.emplace_back(entry, e);
        }
      }
      todo.clear();
      // Only the refused entries go into the second pass, in their earlier order, so the
      // automatics still come last.
      for (const auto& f : failed) todo.push_back(f.first);
    }
    if (!failed.empty() && !first) first = failed.front().second.context(fmt::format("could not restore {}", failed.front().first->first));
  }
  if (first) throw *first;
}

void AutoController::refresh_status() {
  status_.balance = balance;
  status_.strategy = std::string(strategy_word(strategy_));
  status_.state = std::string(phase_word(state_));
  // The camera's rate is shown where it is controlled and known, otherwise the forwarding rate, if
  // there is one.
  status_.target_fps = plan_.rate_control && rate_ ? rate_ : forward_fps_;
  status_.exposure_us = exposure_;
  status_.gain_db = gain_;
  if (strategy_ == Strategy::software) {
    // The upper figures are the plan's caps, which may lie below the feature's own maximum.
    status_.exposure_limits_us = Limits{plan_.exposure_min, plan_.exposure_cap};
    if (!names_.gain.empty()) status_.gain_limits_db = Limits{plan_.gain_min, plan_.gain_cap};
  } else if (strategy_ == Strategy::firmware) {
    status_.exposure_limits_us = firmware_exposure_;
    status_.gain_limits_db = firmware_gain_;
  }
  status_.brightness = brightness_;
  status_.managed = managed;
  status_.notes = notes_;
  status_.changes = changes_;
}

}  // namespace rudivedava::auto_
