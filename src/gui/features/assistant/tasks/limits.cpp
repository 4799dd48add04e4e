/*
 * Turns the limits of a task into editable text and back, with the JSON form of Limits as the
 * common ground. The unit of a value comes from its key, so writing and reading agree on it
 * through kind_of. limit_fields writes one text per key; parse_limits reads texts over the JSON of
 * a base Limits, then leaves the final reading and the range checks to Limits itself. field_error
 * runs both in turn to test a single text. No state is kept between calls.
 */
#include "gui/features/assistant/tasks/limits.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"
#include "storage/policy.hpp"
#include "sys/text.hpp"
#include "tools/duration.hpp"

namespace rudivedava::gui::features::assistant::tasks {

namespace {

enum class Kind : std::uint8_t { number, duration, size, cost };

// The key's spelling decides the unit: max_wall_ms is a duration, max_data_bytes a size. A new
// limit whose key has neither suffix is treated as a plain whole number.
Kind kind_of(std::string_view key) {
  if (key.ends_with("_ms")) return Kind::duration;
  if (key.ends_with("_bytes")) return Kind::size;
  if (key == "max_cost_usd") return Kind::cost;
  return Kind::number;
}

// Gives 0 for a negative, fractional or non-numeric value, so that a negative never wraps into a
// huge unsigned number when it is formatted.
std::uint64_t non_negative(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return 0;
}

// One or more digits after at most one "+", within 64 bits.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::string_view s = sys::trim(text);
  // from_chars accepts no plus sign, so one is removed first; "+" alone is then empty and refused,
  // and "++5" fails the digit check.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

Result<json::Value, std::string> read_field(std::string_view key, std::string_view text) {
  switch (kind_of(key)) {
    case Kind::cost: {
      const std::string s(sys::trim(text));
      if (s.empty()) return json::Value(nullptr);
      char* end = nullptr;
      const double v = std::strtod(s.c_str(), &end);
      // strtod stops at the first character it can't use, so "5 usd" leaves end short of the
      // text's end and is refused. "inf", "nan" and "1e999" are read to the end but aren't finite.
      if (end != s.c_str() + s.size() || !std::isfinite(v)) return unexpected(std::string("Enter a finite cost in US dollars."));
      return json::Value(v);
    }
    case Kind::duration: {
      auto ms = tools::parse_duration_field(text);
      if (!ms) return unexpected(ms.error());
      return json::Value(*ms);
    }
    case Kind::size: {
      if (key == "max_data_bytes") {
        const std::string lower = sys::ascii_lower(sys::trim(text));
        // limit_fields writes zero as "0 B"; this branch lets that text read back as zero for this
        // key without asking parse_bytes.
        if (lower == "0" || lower == "0b" || lower == "0 b") return json::Value(std::uint64_t{0});
      }
      try {
        return json::Value(storage::parse_bytes(text));
      } catch (const Error& e) {
        return unexpected(std::string(e.what()));
      }
    }
    case Kind::number:
      if (auto n = whole_number(text)) return json::Value(*n);
      return unexpected(std::string("Enter a whole nonnegative number."));
  }
  return unexpected(std::string("Enter a whole nonnegative number."));
}

}  // namespace

Limits preset_limits(Preset preset) {
  Limits l;  // Standard
  // Each case changes only fields that differ from a default Limits: Short allows 600'000 ms, ten
  // minutes, and Long 14'400'000 ms, four hours.
  switch (preset) {
    case Preset::Short:
      l.max_rounds = 15;
      l.max_wall_ms = 600'000;
      l.max_images = 20;
      break;
    case Preset::Standard:
      break;
    case Preset::Long:
      l.max_rounds = 300;
      l.max_wall_ms = 14'400'000;
      l.max_images = 400;
      l.max_recording_ms = 7'200'000;
      break;
  }
  return l;
}

LimitDrafts limit_fields(const Limits& limits) {
  const json::Value object = limits.to_value();
  if (!object.is_object()) std::abort();  // the serialiser always writes an object
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(std::max<std::size_t>(4, object.size()));
  for (const auto& [key, value] : object.items()) {
    std::string text;
    switch (kind_of(key)) {
      case Kind::duration:
        text = tools::format_duration_field(non_negative(value));
        break;
      case Kind::size:
        text = std::to_string(non_negative(value)) + " B";
        break;
      default:
        text = value.is_null() ? std::string() : json::dump(value);
    }
    pairs.emplace_back(key, std::move(text));
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  LimitDrafts drafts;
  for (auto& [k, v] : pairs) drafts.insert_or_assign(std::move(k), std::move(v));
  return drafts;
}

Result<Limits, std::string> parse_limits(const Limits& current, const LimitDrafts& drafts) {
  // Starts from the JSON of current, so a key without a draft keeps its present value.
  json::Value object = current.to_value();
  for (const auto& [key, text] : drafts) {
    auto value = read_field(key, text);
    if (!value) return unexpected(value.error());
    object[key] = std::move(*value);
  }
  Limits read;
  try {
    read = Limits::read(json::In(object));
  } catch (const std::exception&) {
    return unexpected(std::string("Enter a number within the supported range."));
  }
  const auto issues = Limits::validate(read);
  if (!issues.empty()) {
    std::string joined;
    for (const auto& issue : issues) joined += (joined.empty() ? "" : " ") + issue;
    return unexpected(std::move(joined));
  }
  return read;
}

std::optional<std::string> field_error(const Limits& current, std::string_view key, std::string_view text) {
  LimitDrafts drafts = limit_fields(current);
  drafts.insert_or_assign(std::string(key), std::string(text));
  auto parsed = parse_limits(current, drafts);
  if (parsed) return std::nullopt;
  return parsed.error();
}

}  // namespace rudivedava::gui::features::assistant::tasks
