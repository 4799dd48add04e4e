#pragma once
// The decisions behind one feature's editor in the Features column: whether
// it can be edited now, which control it gets, what its problem line and
// captions say; and the routing around it: the streaming lock, the newest
// pending change of a feature, and which stream-locked features were
// writable while the camera was idle.

#include <array>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "genicam/feature_info.hpp"
#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui::features::features_column {

using genicam::FeatureInfo;

// A feature operation of the window in flight.
struct PendingChange {
  enum class Kind : std::uint8_t { write, command } kind = Kind::write;
  std::optional<std::string> camera;
  std::string feature;
  std::optional<std::string> value;  // the text being written
  Instant started{};
};

// Kinds are read loosely here (FeatureKind::reads_as).
bool is_command(const FeatureInfo& f);
// Locked: the camera streams, the name is one the camera refuses while
// streaming, and the feature is writable or was writable while idle.
bool locked_while_streaming(bool streaming, const FeatureInfo& f, const std::set<std::string>* idle_writable);
// The newest write or command of the feature for the selected camera (or
// of no camera when none is selected); the later record wins a tie.
const PendingChange* latest_pending_change(std::span<const PendingChange> pending, std::string_view feature,
                                           const std::optional<std::string>& selected_camera);
bool editable(const FeatureInfo& f, bool auto_managed, bool locked);
bool accepts_input(const FeatureInfo& f, bool auto_managed, bool locked);

enum class Control : std::uint8_t { scan_and_save, stream, stop_stream, execute, none, read_only, toggle, choice, text };
Control control_for(const FeatureInfo& f, bool editable, bool scanner);

// "—" without a value, else the value's display text.
std::string value_text_of(const FeatureInfo& f);
// A read-only value with its unit, as the editor shows it. A frame rate the
// camera leaves unset (an RTSP stream's sender decides it, so it reads 0)
// shows the rate frames arrive at, as the status strip does, or "—" while
// none arrive.
std::string read_only_text(const FeatureInfo& f, double arriving_fps);
// The draft read as a number, else the value when it is one.
std::optional<double> number_of(const FeatureInfo& f, const std::optional<std::string>& draft);

struct Problem {
  std::string text;
  bool refused_draft = false;  // the draft fails the check: Apply is disabled
  std::string check_message;   // the check's own words, for screen readers
};
std::optional<Problem> problem_of(const FeatureInfo& f, bool editable, const std::optional<std::string>& draft,
                                  bool has_latest_change, const std::optional<std::string>& write_error);
// The line shown: the first line, its first character upper-cased.
std::string problem_line(std::string_view text);

// Units and numbers read as the shared elements write them
// (gui::feature_unit, gui::feature_number_text).
// "= {} ms" for a time in microseconds of 1000 and more.
std::optional<std::string> millisecond_note(const FeatureInfo& f, bool editable, std::optional<double> number);
// Whether the control is followed by its own "µs" box.
bool microsecond_box(const FeatureInfo& f, bool editable, std::optional<double> number);
// The range caption: "{min} – {max} {unit}", joined to the millisecond note.
std::string range_caption(const FeatureInfo& f, bool editable, const std::optional<std::string>& note);
// The label's tooltip: the help text, marked read only when it is.
std::string label_tip(std::string_view help, bool editable, bool locked, bool command);

// Stream-locked features writable at an idle refresh of the selected camera.
using IdleWritable = std::map<std::string, std::set<std::string>>;
void note_idle_writable(IdleWritable& record, const std::optional<std::string>& selected, bool streaming,
                        std::span<const FeatureInfo> features, std::span<const std::string> camera_ids);

}  // namespace rudivedava::gui::features::features_column

namespace rudivedava::gui::features::features_column {

// The setting that governs brightness: ExposureAuto while it is writable
// and "Continuous", else the first writable ExposureTime, ExposureTimeAbs or
// Gain; none without one.
std::optional<std::string_view> exposure_feature_names(std::span<const FeatureInfo> features);
// How the exposure tools name it: "auto exposure", "gain" or "exposure".
std::string_view exposure_noun(std::string_view feature);

// The automatic exposure's details line: strategy, exposure, gain and frame
// rate, the present parts joined by " · ".
std::string auto_details(std::string_view strategy, std::optional<double> exposure_us, std::optional<double> gain_db,
                         std::optional<double> target_fps);

// A segmented tab bar's three parts by portions of its row: the space
// before the pill, the pill, the space after (0: left out).
std::array<std::uint32_t, 3> pill_portions(std::size_t options, float position);

}  // namespace rudivedava::gui::features::features_column
