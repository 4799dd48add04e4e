/*
 * Fits a camera's stream into a byte rate by trying a throughput limiter, then a delay between
 * packets, then a cap on the average frame rate, and returns at the first one whose read-back
 * value holds. check_readback is the step they share: it rounds a target to what the feature can
 * hold, writes it and judges what the camera reports. Fitting wraps the feature reads and
 * remembers mode changes so that a failed limiter or frame-rate attempt can undo them. Each
 * failure caught on the way becomes a note, and the notes end up in the returned warnings.
 */
#include "engine/budget.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auto/features.hpp"
#include "json/json.hpp"
#include "network/network.hpp"

namespace rudivedava::engine {

namespace {

// Bytes added to each packet's size to get its time on the wire: a 1500-byte packet counts as
// 1538.
constexpr double kEthernetOverhead = 38;
constexpr double kFrameOverhead = 1.05;
// Share of the link that may be planned for: 125000000 bytes per second leave 100000000.
constexpr double kLinkShare = 0.8;

std::uint64_t saturate(double v) {
  // Written as a negated comparison so that NaN also gives 0; converting NaN or a value beyond the
  // integer's range would be undefined.
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Rounding that ignores the last bits of floating-point noise, so a delay
// computed as 592560.0000000001 ticks stays 592560.
double round_as(double v, bool up) {
  double nearest = std::round(v);
  // The tolerance grows with the value but is at least 1e-9. Without it, rounding
  // 592560.0000000001 up would give 592561.
  if (std::abs(v - nearest) <= 1e-9 * std::max(1.0, std::abs(v))) return nearest;
  return up ? std::ceil(v) : std::floor(v);
}

// Feature access for one fitting run; it holds references, so the camera must outlive it.
// positive_number and writable turn a failed read or check into "nothing" or false, while read,
// text_of and write_remembered let exceptions through, so their callers need a try block.
class Fitting {
 public:
  Fitting(camera::Camera& camera) : camera_(camera), nodes_(camera.nodes()) {}

  bool has(std::string_view name) const { return nodes_.contains(name); }
  json::Value read(std::string_view name) { return nodes_.value(camera_.backend(), name); }
  std::optional<double> positive_number(std::string_view name) {
    if (!has(name)) return std::nullopt;
    try {
      json::Value v = read(name);
      if (v.is_number()) {
        double d = v.get<double>();
        if (std::isfinite(d) && d > 0) return d;
      }
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }
  bool writable(std::string_view name) {
    if (!has(name)) return false;
    try {
      nodes_.check_writable(camera_.backend(), name);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  std::optional<std::string> unit_of(std::string_view name) const {
    for (const auto& f : nodes_.facts()) {
      if (f.name == name) return f.unit ? std::optional<std::string>(*f.unit) : std::nullopt;
    }
    return std::nullopt;
  }
  std::string text_of(std::string_view name) { return auto_::value_text(read(name)); }
  // Writes when the current text differs, remembering the earlier value.
  void write_remembered(std::string_view name, std::string_view value,
                        std::vector<std::pair<std::string, std::string>>& written) {
    std::string before = text_of(name);
    if (before == value) return;
    camera_.set(name, value);
    // Recorded only after set has returned, so a refused write or an unchanged value is not put
    // back later.
    written.emplace_back(std::string(name), std::move(before));
  }
  void put_back(std::vector<std::pair<std::string, std::string>>& written) {
    // Undone in reverse order, since a later write may depend on an earlier one. Only writes made
    // through write_remembered are covered.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
      try {
        camera_.set(it->first, it->second);
      } catch (const std::exception&) {
        // best effort: the note already says what failed
      }
    }
    written.clear();
  }

  camera::Camera& camera_;
  const genicam::NodeMap& nodes_;
};

std::string one_decimal(double v) { return fmt::format("{:.1f}", v); }

}  // namespace

// Writes the closest value on the permitted side of the target and returns what the camera then
// reports. Delays use Rounding::up, because a longer delay sends less; rates use Rounding::down. A
// missing minimum counts as 0 and a missing maximum as the largest double. Throws when the target
// cannot be kept.
double check_readback(camera::Camera& camera, std::string_view feature, double target, Rounding rounding) {
  const bool round_up = rounding == Rounding::up;
  const auto& nodes = camera.nodes();
  genicam::Bounds b = nodes.bounds(camera.backend(), feature);
  double lo = b.min.value_or(0);
  double hi = b.max.value_or(std::numeric_limits<double>::max());
  if (!std::isfinite(target) || hi < lo) throw Error(fmt::format("invalid bounds for {}", feature));
  double v = std::clamp(target, lo, hi);
  // Steps count from the minimum, not from zero: with minimum 5, step 4 and target 12, rounding
  // down gives 9 and rounding up gives 13.
  if (b.inc && *b.inc > 0 && std::isfinite(*b.inc)) v = lo + round_as((v - lo) / *b.inc, round_up) * *b.inc;
  bool integer = nodes.value(camera.backend(), feature).is_number_integer();
  if (integer) v = round_as(v, round_up);
  // Clamping may have moved the value to the wrong side: a delay of 500 with a maximum of 300
  // becomes 300 and is refused here.
  if (v < lo || v > hi || (round_up ? v < target : v > target)) {
    throw Error(fmt::format("{} cannot fit the available network budget", feature));
  }
  camera.set(feature, integer ? fmt::format("{}", static_cast<std::int64_t>(v)) : json::plain_decimal(v));
  // The camera may adjust what it is given, so the reported value is the one that is judged and
  // returned.
  json::Value back = nodes.value(camera.backend(), feature);
  double got = back.is_number() ? back.get<double>() : std::numeric_limits<double>::quiet_NaN();
  if (!std::isfinite(got)) throw Error(fmt::format("invalid {} readback", feature));
  if (got < lo || got > hi) throw Error(fmt::format("{} readback is outside its bounds", feature));
  // The two directions differ: a delay must reach the value written, while a rate may exceed it as
  // long as it stays within the target. With target 12 and 9 written, a reading of 10 passes.
  if (round_up ? got < v : got > target) {
    throw Error(fmt::format("{} readback exceeds the available network budget", feature));
  }
  return got;
}

types::NetworkTuning fit_network_budget(camera::Camera& camera, std::uint64_t bytes_per_second) {
  types::NetworkTuning tuning = camera.optimize_network();
  std::vector<std::string> notes;
  // Has to run once on every path that returns, or the reasons for the failed attempts are lost.
  auto finish = [&] { tuning.warnings.insert(tuning.warnings.end(), notes.begin(), notes.end()); };
  Fitting fit(camera);

  double budget = static_cast<double>(bytes_per_second);
  std::optional<double> link;
  if (auto l = network::camera_link_speed(camera)) link = static_cast<double>(*l);
  if (link) {
    // The link speed is in bytes per second, so 125000000 is shown as 1000 Mb/s.
    tuning.changes.push_back(fmt::format("Camera link speed: {} Mb/s", json::plain_decimal(*link / 125000)));
    if (*link < 125'000'000) {
      tuning.warnings.push_back(
          "Camera link is below Gigabit speed. Check the camera cable and switch port; bandwidth has been reduced to "
          "fit this link.");
    }
    // The smaller of the request and the link share wins: 200000000 requested on a 125000000 link
    // becomes 100000000.
    budget = static_cast<double>(std::max<std::uint64_t>(1, saturate(std::min(budget, kLinkShare * *link))));
  }
  // With an unknown link a request of 0 arrives here unchanged; at least 1 keeps the later
  // division by the budget finite.
  budget = std::max(budget, 1.0);
  camera.set_network_budget(saturate(budget));

  // A throughput limiter in the camera.
  for (std::string_view candidate : {"DeviceLinkThroughputLimit", "StreamBytesPerSecond"}) {
    if (!fit.has(candidate)) continue;
    std::vector<std::pair<std::string, std::string>> written;
    if (candidate == "DeviceLinkThroughputLimit") {
      // A mode that is absent or not writable does not end the attempt; if the mode exists, the
      // check after the limit is written decides.
      if (fit.writable("DeviceLinkThroughputLimitMode")) {
        try {
          fit.write_remembered("DeviceLinkThroughputLimitMode", "On", written);
        } catch (const std::exception& e) {
          notes.push_back(fmt::format("Could not enable camera throughput limiter: {}", error_text(e)));
          continue;
        }
      }
    } else {
      if (!fit.has("BandwidthControlMode")) continue;
      try {
        std::string mode = fit.text_of("BandwidthControlMode");
        // "Both" is accepted as it stands, so a camera in that mode is not switched.
        if (mode != "StreamBytesPerSecond" && mode != "Both") {
          fit.write_remembered("BandwidthControlMode", "StreamBytesPerSecond", written);
        }
      } catch (const std::exception& e) {
        notes.push_back(fmt::format("Could not select StreamBytesPerSecond bandwidth control: {}", error_text(e)));
        continue;
      }
    }
    // Tested after the mode change, because whether the limit is writable may depend on the mode.
    // If it is not, the mode is restored and the next method gets its turn without a note.
    if (!fit.writable(candidate)) {
      fit.put_back(written);
      continue;
    }
    try {
      std::optional<std::string> unit = fit.unit_of(candidate);
      auto factor = network::unit_bytes_per_second(unit.value_or(""), 1);
      if (!factor) throw Error(fmt::format("unknown unit {}", unit.value_or("")));
      // The budget is converted to the feature's unit and the reading back to bytes: with a factor
      // of 125000, a budget of 100000000 is a target of 800.
      double back = check_readback(camera, candidate, budget / *factor, Rounding::down) * *factor;
      if (!(back > 0)) throw Error("camera throughput readback must be positive");
      if (candidate == "DeviceLinkThroughputLimit" && fit.has("DeviceLinkThroughputLimitMode")) {
        // A limit accepted while the limiter is off would restrict nothing, so success needs the
        // mode to read "On".
        if (fit.text_of("DeviceLinkThroughputLimitMode") != "On") {
          camera.set("DeviceLinkThroughputLimitMode", "On");
          if (fit.text_of("DeviceLinkThroughputLimitMode") != "On") {
            throw Error("camera throughput limiter is not enabled");
          }
        }
      }
      finish();
      tuning.throughput_limit_bps = saturate(back);
      tuning.changes.push_back(
          fmt::format("{}: {} MB/s per camera (shared link budget)", candidate, one_decimal(back / 1'000'000)));
      return tuning;
    } catch (const std::exception& e) {
      // A limiter that cannot hold the budget leaves its mode as it found it.
      fit.put_back(written);
      notes.push_back(fmt::format("{}: {}", candidate, error_text(e)));
    }
  }

  // Packet pacing with the inter-packet delay.
  if (fit.writable("GevSCPD")) {
    std::optional<double> ticks_per_second = fit.positive_number("GevTimestampTickFrequency");
    if (!ticks_per_second) ticks_per_second = fit.positive_number("TimestampTickFrequency");
    // The delay is counted in timestamp ticks per packet, so without a tick frequency or a packet
    // size pacing is passed over.
    if (ticks_per_second && tuning.packet_size) {
      double wire = *tuning.packet_size + kEthernetOverhead;
      // An unknown link counts as taking no time, which makes the delay longer than needed rather
      // than too short.
      double at_link = link ? wire / *link : 0;
      // The time a packet may take within the budget, less the time the link needs to send it. For
      // 1538 bytes, a budget of 100000000 and a link of 125000000 this is 15.38 - 12.304 = 3.076
      // microseconds, or 3076 ticks at 1 GHz.
      double delay = std::max(0.0, wire / budget - at_link);
      try {
        double ticks = check_readback(camera, "GevSCPD", *ticks_per_second * delay, Rounding::up);
        finish();
        if (!link) {
          tuning.warnings.push_back(
              "Camera link speed is unknown; conservative packet pacing includes extra headroom.");
        }
        tuning.throughput_limit_bps = saturate(budget);
        tuning.changes.push_back(fmt::format("Packet pacing: {} ticks · {} MB/s budget", json::plain_decimal(ticks),
                                             one_decimal(budget / 1'000'000)));
        return tuning;
      } catch (const std::exception& e) {
        notes.push_back(fmt::format("GevSCPD: {}", error_text(e)));
      }
    }
  }

  // The average frame rate, as the last resort.
  std::optional<double> payload = fit.positive_number("PayloadSize");
  if (!auto_::frame_start_trigger(camera) && payload) {
    // Frames per second that fit: a payload of 5000000 bytes counts as 5250000, so a budget of
    // 100000000 allows about 19.05.
    double fits = budget / (*payload * kFrameOverhead);
    std::optional<std::pair<std::string, std::string>> enable;
    for (const char* name : {"AcquisitionFrameRateEnable", "AcquisitionFrameRateEnabled", "AcquisitionFrameRateMode"}) {
      if (fit.has(name)) {
        enable = {name, std::string_view(name) == "AcquisitionFrameRateMode" ? "On" : "true"};
        break;
      }
    }
    for (std::string_view rate : {"AcquisitionFrameRate", "AcquisitionFrameRateAbs"}) {
      if (!fit.has(rate)) continue;
      // Without an enable feature nothing shows that a written rate takes effect, so the rate is
      // noted and skipped.
      if (!enable) {
        notes.push_back(fmt::format("{}: camera has no readable frame-rate limiter enable", rate));
        continue;
      }
      std::vector<std::pair<std::string, std::string>> written;
      try {
        auto switch_on = [&](const std::string& name, const std::string& value) {
          fit.write_remembered(name, value, written);
          if (fit.text_of(name) != value) throw Error("frame-rate limit is not enabled");
        };
        // Automatic control goes off and the limiter on before the rate is written, and each is
        // read back, so the rate is not set while another control still governs it.
        if (fit.has("AcquisitionFrameRateAuto")) switch_on("AcquisitionFrameRateAuto", "Off");
        switch_on(enable->first, enable->second);
        double target = fits;
        // The current rate is not raised: a camera at 10 fps with room for 19 is held at 10.
        if (auto current = fit.positive_number(rate)) target = std::min(fits, *current);
        double back = check_readback(camera, rate, target, Rounding::down);
        if (!(back > 0)) throw Error("frame-rate readback must be positive");
        // Unlike the two methods above, this one leaves throughput_limit_bps alone, as an average
        // rate does not bound bursts.
        finish();
        tuning.changes.push_back(fmt::format("Frame-rate limit: {:.2f} fps within {} MB/s budget", back,
                                             one_decimal(budget / 1'000'000)));
        tuning.warnings.push_back(
            "Only average frame rate could be limited; packet bursts can still congest a shared link.");
        return tuning;
      } catch (const std::exception& e) {
        fit.put_back(written);
        notes.push_back(fmt::format("{}: {}", rate, error_text(e)));
      }
    }
  }

  // Reached when no method held; the result then keeps what optimize_network returned, plus the
  // warnings.
  tuning.warnings.push_back(
      "Camera has no usable packet pacing or throughput limiter. Reduce the frame rate or trigger rate, or use a "
      "dedicated Ethernet port.");
  finish();
  return tuning;
}

}  // namespace rudivedava::engine
