#pragma once
// The video panel: record the selected camera to a file or forward it to a
// streaming server. The output choice, the file or stream address, the start
// button with its ready, blocked and starting states, and the video
// settings. A view over a model the workbench fills on every pass; the
// validators' verdicts come in the model, the rules that combine them are
// exposed for tests. Its controls send the panel's own messages; the views
// the window builds for it (the Save-to picker, the storage limits) come in
// already carried in them.
//
// While the camera records or forwards, the panel list shows the running
// output's card instead (`output_card`).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "camera_profile/profile.hpp"
#include "gui/toolkit/pieces/pieces.hpp"
#include "gui/features/video_panel/messages/video_panel_messages.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::video_panel {

using camera_profile::CameraKind;

struct PanelModel {
  bool camera_selected = false;
  CameraKind kind = CameraKind::unknown;
  bool forward_mode = false;  // "Forward to URL" chosen
  std::string output;         // the file template, or the stream address
  bool output_is_url = false;  // a network address (not a file URL)
  // An address whose secret would stand on FFmpeg's command line (an RTMP,
  // SRT, TCP or UDP one); whether the person accepted that.
  bool visible_secret = false, allow_visible_secret = false;
  std::optional<std::string> destination;
  // The validators' verdicts on the output, bitrate and encoder as typed.
  std::optional<std::string> output_problem, bitrate_problem, encoder_problem;
  std::string codec = "h264";
  double fps = 30;
  std::string bitrate = "4M", encoder = "auto";
  double file_mib = 512;
  std::map<Num, std::string> typed;
  bool settings_open = false, location_open = false;
  // The selected camera's pending video operations in order (true: start,
  // false: stop).
  std::vector<bool> pending;
  std::string default_file_name = "{camera}-{datetime}-{seq}.mp4";
  std::string next_file;                     // what the output resolves to next, shown
  std::optional<std::string> folder_preview;  // the output's folder before its first placeholder
  std::optional<std::pair<std::string, Instant>> copied;
  // The file the camera's last recording from this window wrote, shown
  // until it records again.
  std::optional<std::string> recorded;
  bool can_reveal = false;  // a file manager can show it
  Instant now{}, spinner_origin{};
  // Where the output choice's raised look stands (0 "Record to file", 1
  // "Forward to URL"); none: on the chosen option.
  std::optional<float> output_position;
  bool screenshot = false;
  // The Save-to picker with the file field, built by its own module; none:
  // not shown.
  std::function<ui::Element<Msg>(const Palette&)> save_to;
};

// What the stream address field says until the person accepts its secret
// on FFmpeg's command line.
inline constexpr std::string_view kVisibleSecret =
    "This address carries a stream key, passphrase or password. FFmpeg takes an RTMP or SRT address only on its "
    "command line, where every user of this computer can read it. Use an RTSP or HTTP(S) address, or allow it "
    "below.";
// The same for a TCP or UDP address, whose secret FFmpeg has no use for.
inline constexpr std::string_view kUnusedSecret =
    "This address carries a user name, password, key or token, which FFmpeg does not use for a TCP or UDP address. "
    "It would only stand on FFmpeg's command line, where every user of this computer can read it. Take it out of "
    "the address, or allow it below.";

struct Conditions {
  bool forwarding = false, starting = false, output_missing = false, ready = false;
  std::optional<std::string> output_problem, command_problem;
};
Conditions conditions(const PanelModel& m);

// The start button's label: "Starting…", "Start forwarding" or "Start recording".
std::string_view start_label(const PanelModel& m);
// The line under the start button; none when nothing blocks the start or
// the problem already shows at its field.
std::optional<std::string> status_line(const PanelModel& m);
// Whether the cards show open: their section, or a field that needs attention.
bool location_open(const PanelModel& m);
bool settings_open(const PanelModel& m);
// The copy box's command.
inline constexpr std::string_view kEncoderCommand = "rudivedava ffmpeg --json";

ui::Element<Msg> video_panel(const PanelModel& m, const Palette& palette);

// ---- the running output ----

struct Progress {
  std::uint64_t frames = 0, dropped = 0, lost = 0;
  bool stalled = false;
};

struct Running {
  std::string target;                 // the stream address (shown redacted) or the file
  bool recording = false;             // the target reads as a file
  std::optional<std::string> file;    // the file being written, once known
  std::optional<std::string> folder;  // its folder as shown
  std::optional<std::string> note;    // the settings this window started it with
  std::optional<std::int64_t> elapsed_ms;
  std::optional<Progress> progress;
  bool stopping = false;
  bool can_reveal = false;  // a file manager can show the file
  Instant now{}, spinner_origin{};
  bool screenshot = false;
};

// "M:SS" below an hour, else "H:MM:SS".
std::string elapsed_text(std::int64_t ms);
// The progress row's text ("0:12 · 345 frames written"), and whether it warns.
std::pair<std::string, bool> progress_text(const Running& r);
ui::Element<Msg> output_card(const Running& r, const Palette& palette);

// The note a camera kind's video gets; none for the others.
std::optional<std::string_view> kind_note(CameraKind kind);

// Whether video goes to a file, where the storage limits hold it: the
// running output's target is one, or, with none running, "Record to file"
// is chosen and its output reads as a file.
bool goes_to_file(const PanelModel& m, const std::optional<Running>& running);

// The Video tab of a camera that streams: the note of its kind, the running
// output's card or else the panel, and the storage limits (`storage`, built
// by their own feature) when video goes to a file.
ui::Element<Msg> video_tab(std::optional<CameraKind> kind, const PanelModel& m, const std::optional<Running>& running,
                           ui::Element<Msg> storage, const Palette& palette);

}  // namespace rudivedava::gui::features::video_panel
