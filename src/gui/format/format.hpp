#pragma once
// Pure text functions the views call while they build: none keeps state or
// fails, every one returns a new text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "camera/families.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::format {

// 1,234,567: a comma before every group of three digits from the right.
std::string thousands(std::uint64_t n);
// "1 frame", "0 frames", "1,000 frames".
std::string plural(std::uint64_t count, std::string_view singular, std::string_view plural_noun);
// Whole values without decimals; others with at most three decimals.
std::string number(double value);
// "No new frame for 5 s" / "… 2 min" / "… 1 h" (at least 1 s).
std::string no_new_frame(std::chrono::nanoseconds since);
// "1500 B packets · resend 3/4 · 2 lost".
std::string packet_stats(const rudivedava::types::TransportStats& stats);
// ExposureTime -> "Exposure Time", line2 -> "line 2", "_" -> " ".
std::string split_words(std::string_view identifier);
// The short label of a camera selector or stream address, as its family
// gives it: host and path, never the sign-in part or the query.
std::string camera_label(const rudivedava::camera::SourceFamilies& families, std::string_view source);
// The camera's label from its address, else "S/N <serial>".
std::string camera_title(const rudivedava::camera::SourceFamilies& families, const std::optional<std::string>& address,
                         std::string_view serial);
// The address with its sign-in part and its query replaced by "[redacted]".
std::string redacted_url(std::string_view address);
// Command-line advice in the session's errors and hints, in the window's
// own words: the control that does the same, where the window has one.
std::string window_words(std::string text);
// Wall-clock milliseconds since 1970 (0 before it, saturating on overflow).
std::uint64_t now_ms();

}  // namespace rudivedava::gui::format
