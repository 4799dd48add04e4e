// Restore order of values and building a document from a camera reading.

#include <algorithm>

#include <fmt/format.h>

#include "genicam/value.hpp"
#include "hint/unicode.hpp"
#include "setup/setup.hpp"
#include "sys/utc.hpp"

namespace rudivedava::setup {

// Group 0 holds the stream-locked features, 1 switches saved as off, 2 other enables and modes, 3
// plain values, 4 switches saved as on, 5 automatics and 6 selectors. TriggerMode "Off" thus gets
// 1 and "On" gets 4, on either side of a plain value's 3.
OrderKey order_key(std::string_view feature, std::optional<std::string_view> value_text) {
  OrderKey key{0, 0, std::string(feature)};
  if (genicam::stream_locked(feature)) {
    static constexpr std::string_view kGeometry[] = {"PixelFormat", "Binning", "Decimation",
                                                     "Width",       "Height",  "Offset"};
    // The table's positions give ranks 0 to 5, so 6 marks a locked feature outside it. OffsetX
    // matches "Offset" and gets 5.
    key.rank = 6;
    for (std::uint8_t i = 0; i < std::size(kGeometry); ++i) {
      if (feature.starts_with(kGeometry[i])) {
        key.rank = i;
        break;
      }
    }
    return key;
  }
  bool is_switch = feature.ends_with("Enable") || feature == "LineMode" || feature == "TriggerMode";
  if (feature.size() >= 8 && feature.ends_with("Selector")) {
    key.group = 6;
  } else if (feature.ends_with("Auto")) {
    key.group = 5;
  } else if (is_switch && value_text) {
    // Scalar::text writes a boolean as true or false and a number as digits, hence both "0" and
    // "false" beside the enumeration words.
    std::string_view v = *value_text;
    key.group = (v == "0" || v == "Off" || v == "Input" || v == "false") ? 1 : 4;
  } else if (feature.ends_with("Enable") || feature.ends_with("Mode")) {
    key.group = 2;
  } else {
    key.group = 3;
  }
  return key;
}

void sort_values(std::vector<SetupValue>& values) {
  // Sorting positions builds each key once. The comparison still reads the banks in values, so
  // nothing may be moved out until the sort is done.
  std::vector<std::pair<OrderKey, std::size_t>> keys;
  keys.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    keys.emplace_back(order_key(values[i].feature, values[i].value.text()), i);
  }
  // Equal keys are ordered by their banks; a shorter bank list that begins
  // the other comes first.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return values[a.second].at < values[b.second].at;
  });
  std::vector<SetupValue> sorted;
  sorted.reserve(values.size());
  for (const auto& k : keys) sorted.push_back(std::move(values[k.second]));
  values = std::move(sorted);
}

namespace {

// Measures the same text that validate measures, final line feed included.
bool fits(const Setup& s) { return encode_pretty(s).size() <= kMaxBytes; }

Skipped summary(std::size_t left_out) {
  return Skipped{"(more)", {}, fmt::format("{} more skipped values not listed", left_out)};
}

}  // namespace

Setup from_read(std::string_view name, std::optional<std::string_view> note, const Reading& reading) {
  validate_name(name);
  if (reading.values.empty()) {
    throw Error(Category::unsupported, "This camera has no settings a setup can save.");
  }
  Setup s;
  s.version = 1;
  s.name = std::string(name);
  s.saved_at = sys::utc_timestamp_now();
  // A blank note is dropped; any other is kept untrimmed.
  if (note && !hint::trim_white_space(*note).empty()) s.note = std::string(*note);
  s.camera = reading.camera;
  s.auto_ = reading.auto_;
  s.values = reading.values;
  sort_values(s.values);
  if (s.values.size() > kMaxValues) s.values.resize(kMaxValues);

  std::size_t left_out = 0;
  s.skipped = reading.skipped;
  if (s.skipped.size() > kMaxSkipped) {
    // One row stays free for the summary. Were the limit 100, 130 skipped values would leave 99
    // and count 31 as left out.
    left_out = s.skipped.size() - (kMaxSkipped - 1);
    s.skipped.resize(kMaxSkipped - 1);
  }
  if (left_out > 0 || !fits(s)) {
    std::vector<Skipped> kept = std::move(s.skipped);
    s.skipped.clear();
    // Values are not trimmed for size, so if they are too large without any skipped rows, nothing
    // further can help.
    if (!fits(s)) {
      throw Error(Category::unsupported,
                  fmt::format("This camera's {} settings do not fit in one setup (at most {} KiB).",
                              s.values.size(), kMaxBytes / 1024));
    }
    // The largest leading part of the skipped list that still fits.
    std::size_t low = 0, high = kept.size();
    while (low < high) {
      // low is a count known to fit. Rounding up keeps the loop moving: low 3 and high 4 try 4,
      // where rounding down would try 3 forever.
      std::size_t middle = (low + high + 1) / 2;
      s.skipped.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(middle));
      if (fits(s)) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    left_out += kept.size() - low;
    s.skipped.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(low));
    s.skipped.push_back(summary(left_out));
    // The summary row itself can exceed the limit. Each turn gives up one real row and writes the
    // summary anew with the higher count, until it fits or stands alone.
    while (!fits(s) && s.skipped.size() > 1) {
      s.skipped.pop_back();
      s.skipped.pop_back();
      s.skipped.push_back(summary(++left_out));
    }
  }
  validate(s);
  return s;
}

}  // namespace rudivedava::setup
