#pragma once
// How the toolbar under the stage fits the window: which labels, the
// history buttons and the Saves-to button it keeps so that the status slot
// in the middle stays readable, and the short texts its capture group shows
// (the recording timer, where the next capture goes, the "Saved" moment).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rudivedava::gui::toolbar {

// What the fitting reads of the window.
struct FitInput {
  float window_width = 0;
  float left_open = 0;   // side panels' open fractions, 0 to 1
  float right_open = 0;
  bool camera = false;            // a camera is selected
  bool scanner = false;           // it is a document scanner (no Record button)
  bool records_to_file = false;   // it records to a file now
  bool stop_time = false;         // that recording stops by itself
  bool history = false;           // something can be undone or redone
  friend bool operator==(const FitInput&, const FitInput&) = default;
};

struct ToolbarFit {
  bool show_history = false;
  bool activity_label = false;
  bool analytics_label = false;
  bool resources_label = false;
  bool saves_to_label = false;
  bool saves_to = true;
  bool capture_all_label = true;
  bool record_label = true;
  friend bool operator==(const ToolbarFit&, const ToolbarFit&) = default;
};

struct Fitted {
  float width = 0;       // the bar's own width: the window less the open side panels
  ToolbarFit fit;
  float slot_width = 0;  // the status slot between the two groups
  friend bool operator==(const Fitted&, const Fitted&) = default;
};

// The bar's width, then labels dropped in a fixed order until the slot
// keeps its minimum, on estimated widths. The minimum is the room of a
// notice (128) whether or not one shows: a notice coming or going changes
// the slot's text, never which buttons the bar shows or where they stand.
Fitted fit_toolbar(const FitInput& in);

// What the capture group (with what leads it) and the panel group take.
struct Groups {
  float left = 0, right = 0;
};
// fit_toolbar, then the same steps again on the groups as `measure` lays
// them out for a fitting: a label the estimate kept gives way, in the same
// order, when the texts turn out wider (a long Saves-to folder), and the
// slot takes no more than is left, so no button is cut or covered.
Fitted fit_measured(const FitInput& in, const std::function<Groups(const Fitted&)>& measure);

// "04:05 left", "1:00:00 left" (seconds rounded up) with a stop time, else
// the time recorded so far, "59:59" or "1:00:00".
std::string recording_timer(std::uint64_t now_ms, std::uint64_t start_ms, std::optional<std::int64_t> stop_ms);

// Whether the Capture button still says "Saved": for 1.6 s after a save
// (and when the save seems to lie ahead, as a clock set back makes it).
bool shows_saved(std::chrono::steady_clock::time_point saved_at, std::chrono::steady_clock::time_point now);

// The Saves-to line: where the next file goes, shortened to its folder (by
// the chosen destination's name when there is one), relative folders under
// `base` ("~" for the home folder).
std::string saves_to_text(std::string_view preview, const std::optional<std::string>& destination, std::string_view base);

// "needs a Lot", "needs the Batch tag": what an empty tag the pattern names
// asks for.
std::string tag_note(std::string_view key);

}  // namespace rudivedava::gui::toolbar
