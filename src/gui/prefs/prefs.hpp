#pragma once
// The workbench's preferences: one record kept between runs in
// "gui.prefs.json" in the private state folder. A file that is missing,
// damaged or larger than 1 MiB gives the defaults, and a value that does not
// read as its kind gives that key's default; nothing is reported, and the
// file is left alone until the workbench next saves.

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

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
  bool auto_start = false;
  // The prompt measurements' settings, kept as they were read.
  json::Value video_analytics = json::Value::object();
  std::optional<std::string> dataset_path;
  bool dataset_auto = false;
  bool dataset_export_images = true;
  // Per window.
  Tab tab = Tab::capture;
  bool exposure_open = false;
  bool focus_open = false;
  Region focus_region;
  FocusMetric focus_metric = FocusMetric::laplacian;
  bool inspector_open = false;
  bool sidebar_open = false;
  bool logs_open = false;
  std::vector<std::string> open_sections;
  std::optional<WindowSize> window;

  // The defaults, with the capture and recording templates under the
  // capture root.
  static Prefs defaults();

  json::Value to_value() const;
  // An object with the record's keys (missing keys take the defaults) or an
  // array of its fields in declaration order. Throws on anything else.
  static Prefs from_value(const json::Value& value);

  friend bool operator==(const Prefs&, const Prefs&) = default;
};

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

// `next` with every per-window key (tab, scopes, focus region and metric,
// inspector, sidebar, activity panel, open sections, windowed size) taken
// from `old`: what another window's change leaves of this window's own.
Prefs window_settings(Prefs next, const Prefs& old);
// The record with every per-window key at its default: what windows share.
Prefs host_window_prefs(Prefs record);

}  // namespace rudivedava::gui::prefs

namespace rudivedava::gui {
inline constexpr std::uint64_t kPrefsMaxBytes = 1'048'576;
// Reads the preferences file; its defaults when it cannot be read, is larger
// than 1 MiB or does not hold one record.
prefs::Prefs load_prefs(const std::filesystem::path& path);
}  // namespace rudivedava::gui

namespace rudivedava::gui::prefs {

// Writes the record to `file` now: its folder made private when missing,
// the document pretty-printed and replaced atomically. Throws the failure.
void write_file(const std::filesystem::path& file, const Prefs& prefs);

// Saves records off the interface thread, the newest only: a record queued
// while another is written replaces any still waiting. Failures are kept
// for the workbench to show.
class Writer {
 public:
  explicit Writer(std::filesystem::path file);
  ~Writer();  // writes what is still queued, then stops
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void queue(Prefs prefs);
  // As queue, and `written` hears on the writer's thread how the write that
  // took this record (or a later one that replaced it) went: nothing when it
  // was saved, else the error. A writer that stops first drops it unheard.
  void queue(Prefs prefs, std::function<void(std::optional<std::string>)> written);
  // Waits until nothing is queued or written, at most `most`; false when
  // the time ran out.
  bool flush(std::chrono::milliseconds most);
  // The last write's failure, none when it succeeded.
  std::optional<std::string> last_error() const;
  std::uint64_t writes() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace rudivedava::gui::prefs
