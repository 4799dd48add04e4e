/*
 * Builds short display texts from JSON values, measurements, tag fields and time points. The
 * functions are independent of each other and keep no state, so the same input gives the same
 * text.
 */
#include "gui/values/values.hpp"
#include "sys/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rudivedava::gui {

namespace {
using sys::trim;
}  // namespace

std::string value_text(const rudivedava::json::Value& value) {
  if (value.is_null()) return "\xE2\x80\x94";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  std::string text = rudivedava::json::dump(value);
  if (value.is_number_float()) {
    // The suffix goes first so that negative zero is caught next: "-0.0" becomes "-0" and then
    // "0".
    if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    if (text == "-0") text = "0";
  }
  return text;
}

std::string compact_number(float x) {
  // A NaN or infinite score has no digits to show: it reads as no value.
  if (!std::isfinite(x)) return "\u2013";
  char buf[64];
  // The steps compare the signed value before rounding, so 9999.6 still takes the whole-number
  // branch and reads "10000", while 12345 reads "12.3k".
  if (x >= 10000) std::snprintf(buf, sizeof buf, "%.1fk", static_cast<double>(x) / 1000);
  else if (x >= 100) std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(x));
  else if (x >= 10) std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(x));
  else std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(x));
  return buf;
}

std::vector<std::pair<std::string, std::string>> tag_pairs(const std::array<std::string, 6>& fields) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto t = trim(fields[i]);
    if (!t.empty()) pairs.emplace_back(std::string(tag_keys[i]), std::string(t));
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::string date_folder_name(std::chrono::system_clock::time_point at, std::chrono::minutes utc_offset) {
  // The offset is added before flooring to days, so the date is the local one: 23:30 UTC at +60
  // minutes falls on the next day.
  std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(at + utc_offset)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

}  // namespace rudivedava::gui
