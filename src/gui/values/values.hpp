#pragma once
// Small texts the workbench handler and the panels share: the display text
// of a JSON value, the compact text of a measurement, the capture tags as sorted pairs, and the date of output
// folder names.

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace rudivedava::gui {

// null "—", booleans, numbers without a trailing ".0" (-0.0 as 0), texts
// unquoted, arrays and objects as compact JSON.
std::string value_text(const rudivedava::json::Value& value);

// The short text of a measurement such as a focus score: thousands with
// one decimal and "k" from 10000 ("12.3k"), whole from 100, one decimal
// from 10, two below ("2.50", "0.01", "-3.00"); "–" for a value that is no
// number.
std::string compact_number(float x);

// The capture-tag keys in field order.
inline constexpr std::array<std::string_view, 6> tag_keys = {"label", "line", "station", "part", "lot", "note"};

// The non-empty (trimmed) fields as (key, value), sorted by key then value.
std::vector<std::pair<std::string, std::string>> tag_pairs(const std::array<std::string, 6>& fields);

// The calendar date "%Y-%m-%d" of a moment seen at the given UTC offset.
std::string date_folder_name(std::chrono::system_clock::time_point at, std::chrono::minutes utc_offset);

}  // namespace rudivedava::gui
