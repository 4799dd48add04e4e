/*
 * Decides how a camera feature is edited and worded, without building any elements. The stream
 * lock feeds editable, whose answer is what control_for and the text functions take as can_edit; a
 * draft becomes a number in number_of, then a millisecond note, then part of the range caption.
 * problem_of checks the same draft and problem_line cuts its message to one line. The functions
 * hold no state of their own; note_idle_writable updates a record owned by the caller, gathering
 * the kind of names locked_while_streaming looks up. The rest words the automatic controller's
 * state and places the mode pill.
 */
#include "gui/features/features_column/feature_editor.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "error/error.hpp"
#include "genicam/value.hpp"
#include "gui/format/format.hpp"
#include "gui/features/features_column/feature_slider.hpp"
#include "gui/values/values.hpp"

namespace rudivedava::gui::features::features_column {

namespace {
bool microseconds(const FeatureInfo& f) { return f.unit && (*f.unit == "us" || *f.unit == "usec"); }
}  // namespace

bool is_command(const FeatureInfo& f) { return f.kind.reads_as(genicam::NodeKind::command); }

// A feature counts as locked if it is writable now or was seen writable while idle, because a
// camera may report it as read-only during a stream. One that fits neither is plainly read-only,
// not locked. A null record is allowed.
bool locked_while_streaming(bool streaming, const FeatureInfo& f, const std::set<std::string>* idle_writable) {
  if (!streaming || !genicam::stream_locked(f.name)) return false;
  return f.writable || (idle_writable && idle_writable->contains(f.name));
}

// Returns a pointer into the caller's span, or null when nothing matches, so it is valid no longer
// than that storage.
const PendingChange* latest_pending_change(std::span<const PendingChange> pending, std::string_view feature,
                                           const std::optional<std::string>& selected_camera) {
  const PendingChange* best = nullptr;
  for (const auto& p : pending) {
    if (p.feature != feature || p.camera != selected_camera) continue;
    // With equal start times the later entry in the list wins.
    if (!best || p.started >= best->started) best = &p;
  }
  return best;
}

// Automatic management makes even a feature reported as read-only editable, but a lock overrides
// both.
bool editable(const FeatureInfo& f, bool auto_managed, bool locked) { return (auto_managed || f.writable) && !locked; }

bool accepts_input(const FeatureInfo& f, bool auto_managed, bool locked) {
  return editable(f, auto_managed, locked) && !f.error && !is_command(f);
}

// The order of the tests matters. Commands come first, so they keep their button even with an
// error or without edit rights; an error then hides the control before the read-only case is
// considered; and a boolean gets a toggle even if it lists choices.
Control control_for(const FeatureInfo& f, bool can_edit, bool scanner) {
  if (is_command(f)) {
    if (f.name == "AcquisitionStart") return scanner ? Control::scan_and_save : Control::stream;
    if (f.name == "AcquisitionStop") return Control::stop_stream;
    return Control::execute;
  }
  if (f.error) return Control::none;
  if (!can_edit) return Control::read_only;
  if (f.kind.reads_as(genicam::NodeKind::boolean)) return Control::toggle;
  if (!f.choices.empty()) return Control::choice;
  return Control::text;
}

std::string value_text_of(const FeatureInfo& f) { return f.value ? value_text(*f.value) : "\u2014"; }

std::string read_only_text(const FeatureInfo& f, double arriving_fps) {
  const auto unit = feature_unit(f);
  const bool rate = f.name == "AcquisitionFrameRate" || f.name == "AcquisitionFrameRateAbs";
  const bool reported = f.value && f.value->is_number() && f.value->get<double>() > 0;
  // A frame rate that is missing, not a number or not above zero is replaced by the measured
  // arrival rate: a reported 0 with frames arriving at 24.96 reads "25.0" and the unit. The
  // negated comparison also turns away NaN.
  if (rate && !reported) {
    if (!(arriving_fps > 0) || !std::isfinite(arriving_fps)) return "\u2014";
    return fmt::format("{:.1f} {}", arriving_fps, unit.value_or("fps"));
  }
  std::string shown = value_text_of(f);
  if (unit) shown += " " + *unit;
  return shown;
}

// A draft that does not read as a number falls back to the camera's value, so half-typed text does
// not leave the result empty while a numeric value is known.
std::optional<double> number_of(const FeatureInfo& f, const std::optional<std::string>& draft) {
  if (draft)
    if (auto v = read_number(trimmed(*draft))) return v;
  if (f.value && f.value->is_number()) return f.value->get<double>();
  return std::nullopt;
}

// A rejected draft outranks a failed write, and the write error is held back while a newer change
// exists. Range wording is tried only after validation has thrown: 5 against a minimum of 10
// becomes "Too low", while a draft rejected within its limits keeps the validator's text. That
// text stays in the last field either way.
std::optional<Problem> problem_of(const FeatureInfo& f, bool can_edit, const std::optional<std::string>& draft,
                                  bool has_latest_change, const std::optional<std::string>& write_error) {
  if (draft && can_edit && !is_command(f)) {
    try {
      f.validate_input(*draft);
    } catch (const Error& e) {
      Problem p{e.text(), true, e.text()};
      const auto n = read_number(trimmed(*draft));
      if (n && std::isfinite(*n)) {
        const auto unit = feature_unit(f);
        const std::string s = unit ? " " + *unit : "";
        if (f.min && *n < *f.min) p.text = fmt::format("Too low: use at least {}{}", feature_number_text(*f.min), s);
        else if (f.max && *n > *f.max) p.text = fmt::format("Too high: use at most {}{}", feature_number_text(*f.max), s);
      }
      return p;
    }
  }
  if (!has_latest_change && write_error) return Problem{*write_error, false, *write_error};
  return std::nullopt;
}

std::string problem_line(std::string_view text) {
  // Without a line break find returns npos and substr keeps the whole text. The carriage return of
  // a Windows line ending is dropped too.
  auto line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return capitalize(line);
}

std::optional<std::string> millisecond_note(const FeatureInfo& f, bool can_edit, std::optional<double> number) {
  if (!can_edit || is_command(f) || !microseconds(f) || !number || !std::isfinite(*number)) return std::nullopt;
  // The maximum decides when there is one, so the note does not come and go as the value changes;
  // otherwise the value itself must reach 1000. A feature limited to 500 gets no note.
  if (!(f.max.value_or(*number) >= 1000)) return std::nullopt;
  const double ms = *number / 1000;
  // Whole milliseconds are printed as an integer, so 25000 gives "= 25 ms", while 1500 takes the
  // decimal path. The bound keeps the cast within 64 bits, and the sign is written separately
  // because the cast takes the magnitude.
  if (std::fabs(ms) < 1e15 && ms == std::floor(ms))
    return fmt::format("= {}{} ms", ms < 0 ? "-" : "", format::thousands(static_cast<std::uint64_t>(std::fabs(ms))));
  return fmt::format("= {} ms", feature_number_text(ms));
}

bool microsecond_box(const FeatureInfo& f, bool can_edit, std::optional<double> number) {
  return millisecond_note(f, can_edit, number).has_value() && f.choices.empty();
}

std::string range_caption(const FeatureInfo& f, bool can_edit, const std::optional<std::string>& note) {
  if (!can_edit) return "";
  std::string range;
  if (f.min && f.max) range = fmt::format("{} \u2013 {}", feature_number_text(*f.min), feature_number_text(*f.max));
  else if (f.max) range = "max " + feature_number_text(*f.max);
  else if (f.min) range = "min " + feature_number_text(*f.min);
  // A unit stands alone when there are no limits. With a minimum of 10 only, the caption is "min
  // 10" and the unit, and a note goes in front of it after a middle dot.
  if (auto unit = feature_unit(f)) range = range.empty() ? *unit : range + " " + *unit;
  if (note) return range.empty() ? *note : *note + " \u00B7 " + range;
  return range;
}

std::string label_tip(std::string_view help, bool can_edit, bool locked, bool command) {
  // "Read only" is left off for a locked feature, which is held back just by the stream, and for a
  // command, which has no value to edit.
  if (!can_edit && !locked && !command) return fmt::format("{}\nRead only", help);
  return std::string(help);
}

void note_idle_writable(IdleWritable& record, const std::optional<std::string>& selected, bool streaming,
                        std::span<const FeatureInfo> features, std::span<const std::string> camera_ids) {
  // Forgets cameras that are neither selected nor listed. This runs before the early return, so it
  // also happens during a stream or with no selection.
  std::erase_if(record, [&](const auto& entry) {
    return entry.first != selected && std::find(camera_ids.begin(), camera_ids.end(), entry.first) == camera_ids.end();
  });
  // Writability seen during a stream would reflect the lock itself, so names are gathered only
  // while idle. They accumulate: one that later turns read-only stays until its camera is dropped.
  if (!selected || streaming) return;
  auto& names = record[*selected];
  for (const auto& f : features)
    if (f.writable && genicam::stream_locked(f.name)) names.insert(f.name);
}

}  // namespace rudivedava::gui::features::features_column

namespace rudivedava::gui::features::features_column {

// Continuous auto exposure comes first when it can be written, since it governs the exposure time;
// otherwise the first writable name in the list is taken. The returned views refer to literals,
// not to the features.
std::optional<std::string_view> exposure_feature_names(std::span<const FeatureInfo> features) {
  auto writable = [&](std::string_view name) -> const FeatureInfo* {
    for (const auto& f : features)
      if (f.name == name && f.writable) return &f;
    return nullptr;
  };
  if (const auto* a = writable("ExposureAuto"); a && a->value && a->value->is_string() &&
                                                 a->value->get<std::string>() == "Continuous")
    return "ExposureAuto";
  for (std::string_view name : {"ExposureTime", "ExposureTimeAbs", "Gain"})
    if (writable(name)) return name;
  return std::nullopt;
}

std::string_view exposure_noun(std::string_view feature) {
  if (feature == "ExposureAuto") return "auto exposure";
  if (feature == "Gain") return "gain";
  return "exposure";
}

// Absent values are skipped, and a strategy not named here is shown as it came. "firmware" with
// 12500 microseconds and 3 dB gives "Camera auto exposure · 12.5 ms · 3.0 dB".
std::string auto_details(std::string_view strategy, std::optional<double> exposure_us, std::optional<double> gain_db,
                         std::optional<double> target_fps) {
  std::vector<std::string> parts;
  if (strategy == "none") parts.emplace_back("Frame rate only");
  else if (strategy == "video-mode") parts.emplace_back("Video mode");
  else if (strategy == "firmware") parts.emplace_back("Camera auto exposure");
  else if (strategy == "software") parts.emplace_back("Rudivedava exposure");
  else parts.emplace_back(strategy);
  if (exposure_us) {
    if (*exposure_us < 1000) parts.push_back(fmt::format("{} \u00B5s", format::number(*exposure_us)));
    else parts.push_back(fmt::format("{:.1f} ms", *exposure_us / 1000));
  }
  if (gain_db) parts.push_back(fmt::format("{:.1f} dB", *gain_db));
  if (target_fps) parts.push_back(fmt::format("{} fps", format::number(*target_fps)));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " \u00B7 ") + p;
  return out;
}

// Gives the weights before, of and after the pill, in thousandths of an option. Two options at
// 0.25 give {250, 1000, 750}; none or one give {0, 1000, 0}, a pill over the full width. NaN
// counts as 0, and other positions are held within the options.
std::array<std::uint32_t, 3> pill_portions(std::size_t options, float position) {
  const float last = options > 0 ? static_cast<float>(options - 1) : 0;
  const float x = std::isnan(position) ? 0 : std::clamp(position, 0.0f, last);
  // Clamping comes before the cast, because converting an out-of-range double to an integer is
  // undefined.
  auto portions = [](double v) { return static_cast<std::uint32_t>(std::clamp(std::round(v), 0.0, 65535.0)); };
  const auto before = portions(static_cast<double>(x) * 1000);
  const auto total = portions(static_cast<double>(last) * 1000);
  return {before, 1000, total > before ? total - before : 0};
}

}  // namespace rudivedava::gui::features::features_column
