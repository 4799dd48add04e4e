#pragma once
// The quick controls' sliders: a feature's range on a 0..1 track, linear
// or, for the exposure time, logarithmic; values snapped to the feature's
// increment (or to two significant digits below the value's magnitude) and
// written with the decimals the increment and the minimum need. Also the
// keys and typed values of the automatic exposure balance slider.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genicam/feature_info.hpp"
#include "gui/features/features_column/messages/features_column_messages.hpp"
#include "gui/platform/input.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::features_column {

struct SliderScale {
  std::optional<double> step;
  double min = 0, max = 1;
  bool integer = false;
  bool log = false;

  double granularity(double v) const;
  double snap(double x) const;
  double nudge(bool up, double x) const;
  std::string text(double x) const;
  double position(double v) const;  // 0..1
  double value_at(double p) const;
};

// The scale of a quick control that gets a slider, with the value it shows;
// none when the feature does not qualify (see the conditions in the source).
struct SliderFeature {
  SliderScale scale;
  double value = 0;
};
std::optional<SliderFeature> slider_for(const genicam::FeatureInfo& feature, bool quick, bool editable,
                                        const std::optional<std::string>& draft,
                                        const std::optional<std::string>& pending_value);

// The least k (0..11) for which a × 10^k is whole within 1e-9; 12 otherwise.
int decimals(double a);

Msg slider_drag_message(const SliderScale& s, const std::string& feature, double position);
Msg slider_text_message(const SliderScale& s, const std::string& feature, double current, std::string_view text);
// None: the key is not the slider's. Empty: taken, nothing changes.
std::optional<std::vector<Msg>> slider_key_messages(const SliderScale& s, const std::string& feature, double current,
                                                    const platform::KeyPress& key);

Msg balance_text_message(double current, std::string_view text);
std::optional<std::vector<Msg>> balance_key_messages(double current, const platform::KeyPress& key);
// The balance slider's accessibility steps: ±0.01, two decimals, clamped.
double balance_step(double v, bool up);

// A quick control's slider in its shell, a button that carries, for the
// keyboard and screen readers, the label, the value text, the range and
// steps one nudge up or down. Pressing the shell applies a draft, or takes
// the current value as one. The slider inside takes the pointer only.
ui::Element<Msg> feature_slider(const std::string& feature, const std::string& label, const SliderFeature& slider,
                                bool has_draft, const std::string& value_text);
// The automatic exposure balance (0 quality .. 1 frame rate) in its shell.
ui::Element<Msg> balance_slider(double balance);

// A decimal number read from text (the whole text, as typed).
std::optional<double> read_number(std::string_view text);
std::string_view trimmed(std::string_view text);

}  // namespace rudivedava::gui::features::features_column
