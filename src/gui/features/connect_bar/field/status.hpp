#pragma once
// The connect field's status line: a file check under way, the last
// failure for the address, a hint, the plan, or that the text is no
// address at all (only once the typing has rested for a second and the
// file check answered for that very text).

#include <optional>
#include <string>
#include <string_view>

#include "gui/toolkit/records/widget.hpp"

namespace rudivedava::gui::sidebar {

struct ConnectFailure {
  std::string message;  // shown only as far as its first line
  Instant at{};
};

struct StatusInputs {
  std::string_view address;  // the field's text without white space at its ends
  bool checking = false;     // a file check of the field runs
  const ConnectFailure* failure = nullptr;  // the failure kept for the address
  const std::optional<std::string>* plan = nullptr;
  // The last answered file check: its text and whether it names a file.
  const std::optional<std::pair<std::string, bool>>* checked = nullptr;
  std::optional<Instant> edited_at;
  Instant now{};
};

enum class Tone : std::uint8_t { secondary, danger, warning };

struct StatusLine {
  std::string text;
  Tone tone = Tone::secondary;
  std::optional<std::string> tooltip;  // the whole failure
};

inline constexpr std::string_view kConnectExample = "e.g. 192.168.1.20 or rtsp://host/stream";
inline constexpr std::string_view kNotAnAddress = "Not an address, URL, file or serial";

StatusLine status_line(const StatusInputs& in);

// A connect's failure as the field, its tooltip and a camera's card word
// it: "Could not connect: {failure}".
std::string connect_failure_text(std::string_view failure);

}  // namespace rudivedava::gui::sidebar
