#pragma once
// The workbench's preferences: one record kept between runs in
// "gui.prefs.json" in the private state folder, written as one object whose
// 39 keys always stand in the same order. A missing file gives the defaults.
// A damaged one keeps what still reads: a member that does not read as its
// kind takes its default, and the reading names it, so that the window can
// set the file aside and say which members fell back.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::gui::prefs {

enum class Appearance : std::uint8_t { system = 0, light = 1, dark = 2 };
enum class UiScale : std::uint8_t { large = 0, larger = 1, standard = 2 };
enum class Performance : std::uint8_t { smooth = 0, efficient = 1, automatic = 2 };
enum class Tab : std::uint8_t { capture = 0, forward = 1 };
enum class FocusMetric : std::uint8_t { laplacian = 0, tenengrad = 1, brenner = 2, variance = 3 };

// The interface size's factor: 1.15, 1.3 or 1.0.
float scale_factor(UiScale scale);

struct Tags {
  std::string label, line, station, part, lot, note;
  friend bool operator==(const Tags&, const Tags&) = default;
};

// One recently used camera target, as the welcome view lists it.
struct Recent {
  std::string target;
  std::string label;
  std::string detail;
  // How the camera is reached; none for an entry saved before it was kept.
  std::optional<types::Transport> transport;
  friend bool operator==(const Recent&, const Recent&) = default;
};

struct Region {
  float x = 0.375f, y = 0.375f, width = 0.25f, height = 0.25f;
  friend bool operator==(const Region&, const Region&) = default;
};

struct WindowSize {
  float width = 0, height = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Saves records off the interface thread (gui/prefs/writer.hpp).
class Writer;

struct Prefs {
  Appearance appearance = Appearance::system;
  UiScale ui_scale = UiScale::standard;
  Performance performance = Performance::automatic;
  bool include_simulator = false;
  std::string format = "png";
  std::uint32_t count = 1;
  std::uint64_t timeout_ms = 5000;
  std::uint64_t scan_timeout_ms = 60000;
  std::uint64_t schedule_delay_seconds = 5;
  double schedule_interval_seconds = 60;
  std::string output;          // the capture template under the capture root
  std::string forward_output;  // the recording template, or a stream address
  std::string forward_codec = "h264";
  std::string forward_encoder = "auto";
  double forward_fps = 30;
  std::string forward_bitrate = "4M";
  double forward_file_mib = 512;
  double quota_gib = 10;
  std::uint32_t quota_files = 10000;
  bool retention_enabled = false;
  std::uint64_t retention_days = 7;
  std::string quota_action = "stop";
  Tags tags;
  std::vector<Recent> recent;
  bool auto_start = true;
  // The prompt measurements' settings: "model" {provider, model},
  // "measurements" [{id, label, prompt, unit}], "interval_seconds" and
  // "keys_open", each as checked on reading.
  json::Value video_analytics = default_video_analytics();
  std::optional<std::string> dataset_path;
  bool dataset_auto = true;
  bool dataset_export_images = true;
  // Per window.
  Tab tab = Tab::capture;
  bool exposure_open = true;
  bool focus_open = false;
  Region focus_region;
  FocusMetric focus_metric = FocusMetric::laplacian;
  bool inspector_open = true;
  bool sidebar_open = true;
  bool logs_open = false;
  std::vector<std::string> open_sections;
  std::optional<WindowSize> window;

  // The defaults, with the capture and recording templates under the
  // capture root.
  static Prefs defaults();

  // The document: the keys in their fixed order, two spaces a level, no
  // line feed after the last brace. Throws "path contains invalid UTF-8
  // characters" for a dataset path JSON cannot carry.
  std::string serialize() const;

  // The prompt measurements' defaults: OpenAI's default model, the tube
  // count, 30 s between samples, the key section closed.
  static json::Value default_video_analytics();

  friend bool operator==(const Prefs&, const Prefs&) = default;
};

// What reading a preferences document gave: the record, and when the
// document was damaged, why and which members took their defaults.
struct Reading {
  Prefs prefs;
  std::optional<std::string> damage;   // the first fault found, for people
  std::vector<std::string> fell_back;  // keys, in document order
  bool damaged() const { return damage.has_value(); }
};

// Reads a document. One value is read even with text after it, and a key
// given twice takes its default; either marks the document damaged, as does
// anything that is not one object ("[...]" included: that form is no longer
// read). The object forms of `focus_region` and `window` written before
// they were arrays, and recent cameras without a transport, read as valid.
// An output whose image extension names another format than the capture
// format reads with the format's extension.
Reading read_document(std::string_view text);

// "{date}/{camera}-{datetime}-{seq}.mp4" under the capture root.
std::string default_recording_pattern();

// The preferences file: "gui.prefs.json" in RUDIVEDAVA_SESSION_DIR when that
// is set, else in the private state folder.
std::filesystem::path path();

// The capture format as one of the program's fixed words ("png", "jpeg",
// "raw", "pgm", "ppm"): the text itself when it is one, else the default's.
std::string_view capture_format(std::string_view text);
// The same rule for the recording codec ("h264", "h265") and what a full
// disk does ("stop", "delete-oldest").
std::string_view forward_codec(std::string_view text);
std::string_view quota_action(std::string_view text);

// The window's first size: the saved size raised to at least 900 x 620, or
// 1280 x 840 without one.
WindowSize first_window_size(const Prefs& prefs);

// `next` with every per-window key (the frame count, the capture and
// recording file names, tab, scopes, focus region and metric, inspector,
// sidebar, activity panel, open sections, windowed size) taken from `old`:
// what another window's change leaves of this window's own.
Prefs window_settings(Prefs next, const Prefs& old);
// The record with every per-window key at its default: what windows share.
Prefs host_window_prefs(Prefs record);

}  // namespace rudivedava::gui::prefs

namespace rudivedava::gui {
inline constexpr std::uint64_t kPrefsMaxBytes = 1'048'576;
namespace prefs {
// Reads the preferences file: missing, the defaults; a symbolic link (never
// followed), no regular file, larger than 1 MiB, unreadable or still
// changing after some tries, the defaults and damaged, the reason saying
// which; else as `read_document`. Its read bits are not asked about: the
// session folder it lies in is private.
Reading read_file(const std::filesystem::path& path);
// Moves a damaged file aside to "{file}.damaged-{%Y%m%d-%H%M%S}" (local
// time), never over another file, so that the next save does not replace
// what the person may want back. Returns the new path; throws the failure.
std::filesystem::path set_aside(const std::filesystem::path& file, std::chrono::system_clock::time_point now);
}  // namespace prefs
namespace prefs {
// A damaged file found at start: why, the members that fell back, and where
// it went (none: it could not be moved, and saves are refused).
struct Damaged {
  std::filesystem::path file;
  std::string cause;
  std::vector<std::string> fell_back;
  std::optional<std::filesystem::path> moved_to;
  std::string move_failure;
};
}  // namespace prefs
// The record `prefs::read_file` gives.
prefs::Prefs load_prefs(const std::filesystem::path& path);
}  // namespace rudivedava::gui

