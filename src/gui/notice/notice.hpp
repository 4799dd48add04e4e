#pragma once
// What a workbench window tells about the outcome of something the person
// started: one notice at a time, its level, and for an operation sent to
// several cameras at once the tally that becomes one summary when the last
// answer is in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui {

namespace notice {
enum class Level : std::uint8_t { info = 0, warning = 1, error = 2 };

// The title of a failed capture, as the capture panel's notice and the
// screenshot scene that shows one start with it.
inline constexpr std::string_view kCaptureFailed = "Capture failed";

// A damaged preferences file found at start: the members that went back to
// their defaults (all when none is named), why, and where the file went or
// why it could not be moved.
struct DamagedPrefs {
  std::string_view file;
  std::string_view cause;
  std::span<const std::string> fell_back;
  std::optional<std::string_view> moved_to;
  std::string_view move_failure;
};
std::string damaged_prefs_title(const DamagedPrefs& d);
std::string damaged_prefs_detail(const DamagedPrefs& d);
// What every save says while the damaged file could not be moved.
std::string damaged_prefs_refusal(std::string_view file);

// A window that screen readers cannot reach; it works on without them.
inline constexpr std::string_view kAccessibilityUnavailable = "Accessibility connection unavailable";

// From a log level word: "error" is an error, "warning" or "warn" a warning
// (any letter case), anything else information.
Level level_from_log(std::string_view word);

// The text up to the first line feed, without a trailing carriage return.
std::string first_line(std::string_view text);

// One job sent to several cameras.
struct Batch {
  std::vector<std::string> failures;  // a line per camera that failed, as they became known
  std::uint64_t total = 0;            // cameras it was sent to
  std::uint64_t outstanding = 0;      // sent and not answered yet

  // Sent to one more camera: its answer is awaited.
  void sent();
  // One more camera it could not be sent to: its failure is known at once.
  void refused(std::string_view error);
  // One camera's answer, with its failure if it failed; true once no
  // answer is outstanding, when the batch speaks.
  bool answered(const std::optional<std::string>& failure);
};

// How a batch's summary names its failures: "{title} on 1 of 3 cameras",
// or with a stream verb ("start") "Could not start 1 of 3 streams".
struct BatchWords {
  std::string_view title;
  std::string_view stream_verb = {};
};
}  // namespace notice

struct Notice {
  std::string text;
  std::optional<std::string> detail;
  Instant shown_at{};
  notice::Level level = notice::Level::info;
};

// A settled batch's summary: none without failures, else "Could not start
// 1 of 3 streams: {first failure}" (or the words' title "on {} of {}
// cameras"), every failure in the detail, as an error.
std::optional<Notice> bulk_result_notice(const notice::Batch& batch, notice::BatchWords words);

}  // namespace rudivedava::gui
