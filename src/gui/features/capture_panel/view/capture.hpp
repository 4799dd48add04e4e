#pragma once
// The capture panel: the capture settings of the selected camera (output,
// count, format, timeout), the "Capture & save" button with its busy and
// saved states, what the last capture did, and the shell hand-off. A view
// over a model the workbench fills on every pass; every control sends the
// panel's own message, and the views the workbench builds for it (Save-to,
// the tags and dataset cards, the scheduled jobs, the storage limits) come
// in already carried in them. The pure rules it rests on are exposed for
// tests.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "camera_profile/profile.hpp"
#include "gui/features/capture_panel/messages/capture_panel_messages.hpp"
#include "gui/features/capture_panel/view/cards.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::capture {

using camera_profile::CameraKind;
// The panel's own messages, which its view sends.
using PanelMsg = features::capture_panel::Msg;

// What a capture that saved files left behind.
struct LastSave {
  std::string path;                   // the last file written
  std::optional<std::string> camera;  // none: the selected camera was meant
  Instant saved_at{};
  std::uint64_t files = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_size;  // width, height
  std::string key;                  // tells this capture from every other one
  std::optional<Image> thumbnail;   // once its picture is made
};

struct CaptureError {
  std::optional<std::string> camera;
  std::string message;
  // The Save-to choice of the capture (none: "This computer"): the error
  // says nothing of captures that go elsewhere.
  std::optional<std::string> destination;
};

struct PanelModel {
  bool camera_selected = false;
  std::optional<std::string> selected_camera;
  CameraKind kind = CameraKind::unknown;
  bool scanner = false;
  std::string output;
  std::optional<std::string> destination;     // the Save-to choice; none: "This computer"
  std::optional<std::string> output_problem;  // what the engine says of the output
  std::string next_file;                      // the file the next capture writes, home-relative
  std::optional<std::string> folder_preview;  // the output's folder up to its first placeholder
  std::uint32_t count = 1;
  std::string format = "png";
  std::uint64_t timeout_ms = 5000, scan_timeout_ms = 60000;
  std::map<Num, std::string> typed;  // field texts as typed, while they differ from the value
  bool options_open = false, shell_open = false;
  // Capture on a schedule: the first frame after the delay, then one every
  // interval (0: back to back).
  bool schedule_on = false;
  std::uint64_t delay_s = 5;
  double interval_s = 60;
  // What the session's own checks say of the scheduled capture; none when
  // it passes them.
  std::optional<std::string> schedule_refusal;
  // The camera ids of pending captures (none: a capture of every camera).
  std::vector<std::optional<std::string>> pending_captures;
  std::optional<LastSave> last_save;
  std::optional<std::string> last_save_destination;
  std::optional<CaptureError> last_error;
  std::map<std::string, std::uint64_t> saved_counts;
  std::optional<std::pair<std::string, Instant>> copied;
  Instant now{}, spinner_origin{};
  bool screenshot = false;  // a screenshot run freezes the spinner
  std::string session_name = "gui";
  bool can_reveal = false;  // a file manager can show saved files
  bool retention_on = false;  // the storage panel's age limit (its field counts then)
  CardsModel cards;          // the tags and dataset cards
  // The Save-to picker with the output field, built by its own module;
  // none: not shown.
  std::function<ui::Element<PanelMsg>(const Palette&)> save_to;
  // The tags and dataset cards, built by their own module; none: not shown.
  std::function<ui::Element<PanelMsg>(const Palette&)> tags_card, dataset_card;
  // The scheduled jobs section, built by its own module; none: not shown.
  std::function<ui::Element<PanelMsg>(const Palette&)> jobs_section;
  // The storage limits panel, built by its own module; none: not shown.
  std::function<ui::Element<PanelMsg>(const Palette&)> storage_panel;
};

// The headings, note and nouns of a camera kind.
struct KindTexts {
  std::string_view heading;
  std::optional<std::string_view> note;
  std::string_view count_label, interval_label, noun_one, noun_many;
  // Under the Format choice: what only Raw pixels keeps of this kind's samples.
  std::optional<std::string_view> format_note = std::nullopt;
};
KindTexts kind_texts(CameraKind kind);

// The five capture formats in menu order (value, label).
const std::vector<Choice>& formats();

// The first problem of the capture the panel would send: an invalid typed
// count, timeout or storage limit (and, scheduled, delay and interval), then
// the output's problem, then the tags', then for a schedule the session's
// refusal.
std::optional<std::string> command_problem(const PanelModel& m, bool scheduled = false);

// "10 frames, captured consecutively", "1 page, one every 2.5 seconds".
std::string schedule_summary(CameraKind kind, std::uint32_t count, double interval_s);
// Whether "Schedule capture" sends: a camera and no problem in the schedule.
bool schedule_ready(const PanelModel& m);

enum class Button : std::uint8_t { scanning, saving, saved, scan, capture };
struct ButtonState {
  Button look = Button::capture;
  bool ready = false;    // a camera and no problem
  bool pending = false;  // a capture for this camera runs
  bool enabled() const { return ready && !pending; }
};
ButtonState button_state(const PanelModel& m);
std::string_view button_label(Button b);

// The saved summary's texts.
struct SavedSummary {
  std::string title;   // file name, "{} files" or "{} files in {}", with the destination
  std::string detail;  // what the copy button copies: the folder or the file
  std::string line;    // "{} saved this session", with the format and size
};
// The last save when it belongs to the selected camera (see the panel).
const LastSave* shown_save(const PanelModel& m);
SavedSummary saved_summary(const PanelModel& m, const LastSave& save);
// The thumbnail's width at 40 px high: 20 to 80, 40 when the size is unknown.
float thumbnail_width(std::uint32_t width, std::uint32_t height);
// The error shown for the selected camera, first line capitalised.
std::optional<std::string> shown_error(const PanelModel& m);

ui::Element<PanelMsg> capture_panel(const PanelModel& m, const Palette& palette);

}  // namespace rudivedava::gui::capture
