/*
 * Estimates how many bytes a photo or recording step may need and checks that demand against the
 * storage budget and the disk. photo_bytes and recording_bound give upper-side estimates, which
 * reach check_storage as a StorageDemand. check_storage subtracts what is used and what earlier
 * steps planned, records issues, and adds the demand to the plan state if the step passes. Sums
 * and products that could exceed 64 bits go through the saturating helpers or 128-bit arithmetic,
 * so a huge input reads as too much and not as a small wrapped number.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "error/error.hpp"
#include "media_forward/config.hpp"
#include "scheduling/time.hpp"
#include "storage/free_space/free_space.hpp"
#include "tools/capture/capture.hpp"
#include "tools/capture/saturating.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools::capture {

namespace {

using saturating::add;
using saturating::kMax;
using saturating::mul;
using saturating::sub;

constexpr std::uint64_t kUnknownSide = 4096;
constexpr std::uint64_t kPhotoHeadroom = 65'536;
constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kRecordingAllowance = 16 * kMiB;

// A positive finite number rounded up, saturating; none otherwise.
std::optional<std::uint64_t> pixels(double v) {
  if (!std::isfinite(v) || v <= 0) return std::nullopt;
  const double up = std::ceil(v);
  // The literal is 2^64. Casting a double that large to uint64_t is undefined behaviour, so it is
  // caught before the cast.
  if (up >= 18446744073709551616.0) return kMax;
  return static_cast<std::uint64_t>(up);
}

// Integers are read as integers because a double cannot hold every value above 2^53. Zero,
// negative and non-numeric values give nothing, which lets callers apply their fallback.
std::optional<std::uint64_t> pixels(const std::optional<json::Value>& value) {
  if (!value || !value->is_number()) return std::nullopt;
  if (value->is_number_unsigned()) {
    const auto v = value->get<std::uint64_t>();
    return v > 0 ? std::optional<std::uint64_t>(v) : std::nullopt;
  }
  if (value->is_number_integer()) {
    const auto v = value->get<std::int64_t>();
    return v > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(v)) : std::nullopt;
  }
  return pixels(value->get<double>());
}

const genicam::FeatureInfo* find_feature(const std::vector<genicam::FeatureInfo>& features, std::string_view name) {
  for (const auto& f : features) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace

// Without largest this is the current value, or 4096 if that is missing or unusable. With largest
// it is the highest of the current value, the "Max" feature and the feature's own max: 1280, 1920
// and 2048 give 2048. If neither maximum can be read, the result is at least 4096.
std::uint64_t sensor_dimension(const std::vector<genicam::FeatureInfo>* features, bool largest, std::string_view name) {
  const genicam::FeatureInfo* feature = features ? find_feature(*features, name) : nullptr;
  const std::uint64_t current = feature ? pixels(feature->value).value_or(kUnknownSide) : kUnknownSide;
  if (!largest) return current;
  std::optional<std::uint64_t> best;
  if (features) {
    if (const auto* max_feature = find_feature(*features, std::string(name) + "Max")) best = pixels(max_feature->value);
  }
  if (feature && feature->max) {
    if (auto bound = pixels(*feature->max)) best = std::max(best.value_or(0), *bound);
  }
  if (!best) return std::max(current, kUnknownSide);
  return std::max(current, *best);
}

std::uint64_t photo_bytes(const std::vector<session::CameraSnapshot>& cameras,
                          const std::map<std::string, std::set<std::string>>& changed, exec::Checked& checked,
                          std::string_view camera, std::uint32_t count) {
  const std::vector<genicam::FeatureInfo>* features = nullptr;
  for (const auto& c : cameras) {
    if (c.info.id == camera) {
      features = c.features.get();
      break;
    }
  }
  const auto planned = changed.find(std::string(camera));
  // Once an earlier step has changed any setting of this camera, the current dimensions may no
  // longer hold when the photo is taken, so the maximum ones are used.
  const bool largest = planned != changed.end() && !planned->second.empty();
  if (largest) {
    checked.issue(
        Issue{IssueCode::usage, Severity::warning, std::string("camera"),
              "Earlier camera setting changes may increase photo sizes; the storage estimate uses maximum sensor "
              "dimensions."});
  }
  const std::uint64_t width = sensor_dimension(features, largest, "Width");
  const std::uint64_t height = sensor_dimension(features, largest, "Height");
  const unsigned __int128 area = static_cast<unsigned __int128>(width) * height;
  // Below 2^62 the multiplication by 4 still fits in 64 bits; from there on the answer is simply
  // the largest value.
  if (area >= (static_cast<unsigned __int128>(1) << 62)) return kMax;
  // Four bytes per pixel plus a fixed headroom: 1920 x 1080 is 2,073,600 pixels, so 8,294,400 +
  // 65,536 = 8,359,936 bytes for one photo.
  const std::uint64_t one = add(static_cast<std::uint64_t>(area) * 4, kPhotoHeadroom);
  return mul(one, count);
}

// Converts bits per second times milliseconds to bytes by dividing by 8000, then adds a quarter,
// adds 16 MiB and rounds up to a whole MiB. For 4,000,000 bits per second over 60,000 ms:
// 30,000,000 + 7,500,000 + 16,777,216 = 54,277,216, which rounds up to 52 MiB.
std::uint64_t recording_bound(std::uint64_t bits_per_second, std::uint64_t duration_ms) {
  const unsigned __int128 product = static_cast<unsigned __int128>(bits_per_second) * duration_ms;
  const unsigned __int128 stream = (product + 7999) / 8000;
  const std::uint64_t s = stream > kMax ? kMax : static_cast<std::uint64_t>(stream);
  const std::uint64_t headroom = s / 4 + (s % 4 != 0 ? 1 : 0);
  const std::uint64_t h = add(add(s, headroom), kRecordingAllowance);
  const std::uint64_t granules = h / kMiB + (h % kMiB != 0 ? 1 : 0);
  return mul(granules, kMiB);
}

// Binary search for the longest whole number of minutes whose recording_bound stays within limit.
// It relies on the bound never shrinking as the duration grows. At 4,000,000 bits per second a
// limit of 52 MiB gives 1, and a limit too small for one minute gives 0.
std::uint64_t longest_recording_minutes(std::uint64_t bits_per_second, std::uint64_t limit) {
  std::uint64_t low = 0;
  std::uint64_t high = kLongestRecordingMinutes;
  while (low < high) {
    // Rounds the midpoint up. With low 0 and high 1, rounding down would test 0 and leave low
    // unchanged forever; it also keeps mid at 1 or more, so mid - 1 cannot wrap.
    const std::uint64_t mid = low + (high - low + 1) / 2;
    if (recording_bound(bits_per_second, mid * 60'000) <= limit) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

void check_storage(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                   const StorageDemand& demand) {
  const std::uint64_t max_bytes = ctx.policy.max_bytes;
  const std::uint64_t max_files = ctx.policy.max_files;
  const bool delete_oldest = ctx.policy.on_full == "delete-oldest";
  const std::uint64_t remaining_bytes = sub(sub(max_bytes, ctx.used_bytes), state.planned_bytes);
  const std::uint64_t remaining_files = sub(sub(max_files, ctx.files), state.planned_files);

  bool shortfall = false;
  // Without a free-space figure the disk test is skipped and only the budget limits apply.
  if (demand.free_bytes) {
    bool overflow = false;
    std::uint64_t needed = state.planned_bytes;
    for (const std::uint64_t part : {demand.bytes, ctx.reserved_bytes, storage::free_space::kFloor}) {
      // Tested before the addition, since a saturated sum no longer shows that it overflowed.
      overflow = overflow || needed > kMax - part;
      needed = add(needed, part);
    }
    shortfall = overflow || *demand.free_bytes < needed;
  }
  auto issue = [&](Severity severity, IssueCode code, std::string message) {
    checked.issue(Issue{code, severity, demand.field, std::move(message)});
  };

  // A recording larger than the whole budget is an error even under delete-oldest, because
  // deleting every capture would still not make room.
  if (demand.recording && max_bytes < demand.bytes) {
    std::string fix = "Lower the bitrate or raise the budget in Settings.";
    const auto it = checked.call.args.is_object() ? checked.call.args.find("bitrate") : checked.call.args.end();
    if (checked.call.args.is_object() && it != checked.call.args.end() && it->is_string()) {
      try {
        const std::uint64_t bps = media::parse_bitrate(it->get_ref<const std::string&>());
        const std::uint64_t minutes = longest_recording_minutes(bps, max_bytes);
        // Zero minutes would be useless advice, so the general text stays.
        if (minutes >= 1) {
          fix = fmt::format("Record at most {}, lower the bitrate, or raise the budget in Settings.",
                            scheduling::format_duration(minutes * 60'000));
        }
      } catch (const Error&) {
        // An unreadable bitrate leaves the general advice.
      }
    }
    issue(Severity::error, IssueCode::storage_full,
          fmt::format("This recording needs up to {} but the storage budget is {}. {}", format_bytes(demand.bytes),
                      format_bytes(max_bytes), fix));
  }

  if (demand.bytes > remaining_bytes || shortfall || demand.files > remaining_files) {
    // Under delete-oldest one warning covers bytes, files and disk space alike, and none of them
    // blocks the step here.
    if (delete_oldest) {
      issue(Severity::warning, IssueCode::usage, "Makes room by permanently deleting the oldest captures.");
    } else {
      if (demand.files > remaining_files) {
        const char* lead = checked.call.tool == "capture_photos"      ? "This capture saves"
                           : checked.call.tool == "schedule_captures" ? "This schedule saves"
                                                                      : "This saves";
        issue(Severity::error, IssueCode::storage_full,
              fmt::format("{} {} {} but only {} more files fit in the storage budget.", lead, grouped(demand.files),
                          demand.recording ? "files" : "photos", grouped(remaining_files)));
      }
      if (demand.bytes > remaining_bytes) {
        const std::string message =
            fmt::format("Needs up to {}, but only {} of the {} budget is free.", format_bytes(demand.bytes),
                        format_bytes(remaining_bytes), format_bytes(max_bytes));
        // Too few budget bytes stop a recording but only warn for photos. Too many files is an
        // error for both.
        if (demand.recording) {
          issue(Severity::error, IssueCode::storage_full, message);
        } else {
          issue(Severity::warning, IssueCode::usage, message);
        }
      }
    }
  }
  if (shortfall && !delete_oldest) {
    issue(Severity::error, IssueCode::storage_full,
          storage::free_space::refusal(storage::free_space::CapturePlan{.bytes = demand.bytes, .text = &format_bytes}));
  }
  checked.facts.emplace_back("Storage", fmt::format("≈ {} · {} of {} free", format_bytes(demand.bytes),
                                                    format_bytes(remaining_bytes), format_bytes(max_bytes)));
  // A step that fails reserves nothing, so it does not shrink what later steps in the plan are
  // measured against.
  if (checked.passes()) {
    state.planned_bytes = add(state.planned_bytes, demand.bytes);
    state.planned_files = add(state.planned_files, demand.files);
  }
}

}  // namespace rudivedava::tools::capture
