#pragma once
// The texts of one instant for the activity lists and log lines: a short
// time, a long date and time with the exact stamp, a date and the local day.
// Linux has no system date formatters the workbench could follow, so the
// texts are the fixed numeric forms, in the local offset, on a 24-hour clock.

#include <cstdint>
#include <optional>
#include <string>

#include "gui/toolkit/ui/elements.hpp"

namespace rudivedava::gui::time_format {

struct Day {
  std::int64_t year = 0;
  unsigned month = 0;  // 1..12
  unsigned day = 0;    // 1..31
  bool operator==(const Day&) const = default;
};

struct TimeTexts {
  std::string time;    // "13:05:09"
  std::string detail;  // long date and time, " · ", stamp
  std::string stamp;   // 2026-12-20T13:05:09.042+01:00
  std::string date;    // "2026-12-20"
  std::optional<Day> day;
  bool operator==(const TimeTexts&) const = default;
};

// None when the day of the instant, counted from 0001-01-01, leaves the
// signed 32-bit range.
std::optional<TimeTexts> format_local(std::int64_t ms);

// What lists show for an instant that has no texts.
TimeTexts timestamp_text();

// format_local (or the unavailable texts) with " · Recorded <stamp>"
// appended to detail, the stamp in the offset the instant was recorded in.
TimeTexts recorded_text(std::int64_t ms, std::int32_t recorded_offset_seconds);

// RFC 3339 with milliseconds and a numeric offset (never "Z"); none out of range.
std::optional<std::string> rfc3339(std::int64_t ms, std::int32_t offset_seconds);

// The time cell at the start of an activity line: the short time in the
// monospace face at 11 px, 86 wide, in the palette's secondary text colour,
// with the long date, time and stamp as its tooltip; read as one label under
// the node number `node`.
template <class Msg>
ui::Element<Msg> log_line_view(const TimeTexts& texts, const Palette& palette, std::uint64_t node) {
  auto time = std::make_unique<ui::Text<Msg>>(texts.time, platform::Font{platform::FontFamily::monospace, 11},
                                             [color = palette.text_secondary](const Palette&) { return color; });
  time->line_height = 1.3f;
  time->node_id = node;
  auto cell = std::make_unique<ui::Container<Msg>>(std::move(time));
  cell->width = ui::Length::fixed(86);
  return std::make_unique<ui::Tooltip<Msg>>(std::move(cell), texts.detail);
}

}  // namespace rudivedava::gui::time_format
