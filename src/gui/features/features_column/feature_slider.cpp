/*
 * Turns a numeric feature into a slider and the slider's gestures back into messages. slider_for
 * decides whether a feature gets one and picks its scale and value; SliderScale then maps between
 * values, track positions from 0 to 1 and text, and the message functions build on its snap, nudge
 * and text. Dragging only drafts a value, and releasing submits it, while typed values and
 * increments are set directly. The automatic exposure's balance slider shares the same button
 * shell but works on a plain 0 to 1 range with messages of its own.
 */
#include "gui/features/features_column/feature_slider.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/features/features_column/feature_editor.hpp"
#include "gui/toolkit/ui/slider.hpp"
#include "gui/toolkit/wrappers/wrappers.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::features::features_column {

namespace {

// Halves away from zero, as everywhere in the slider.
double round_half(double v) { return std::round(v); }
// The lower bound is applied last, so it wins if the bounds are ever crossed.
double clamp_between(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// Zero is handled first so that negative zero also reads "0". Whole numbers below 1e15 are written
// out without an exponent or a decimal point.
std::string shortest(double v) {
  if (v == 0) return "0";
  if (v == std::floor(v) && std::fabs(v) < 1e15) return fmt::format("{:.0f}", v);
  return fmt::format("{}", v);
}

}  // namespace

std::string_view trimmed(std::string_view t) { return sys::trim(t); }

// The whole text has to be a number: "12 ms" gives none, and so do surrounding spaces, which the
// feature slider's callers trim first. The plus sign is removed because from_chars does not accept
// it. "inf" and "nan" do parse, which is why callers test for a finite result.
std::optional<double> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Counts the decimals needed to write a non-negative number, by scaling until it is whole within a
// small tolerance that absorbs binary rounding. For 0.25 the tries are 0.25, 2.5 and 25, so the
// answer is 2; 12 is the cap when no try fits.
int decimals(double a) {
  for (int k = 0; k <= 11; ++k) {
    const double scaled = a * std::pow(10.0, k);
    if (std::fabs(scaled - std::round(scaled)) < 1e-9 * std::max(scaled, 1.0)) return k;
  }
  return 12;
}

// A rounding unit of about three significant digits, taken from the value on a logarithmic scale
// and from the span on a linear one. A span of 48 gives 0.1; a value of 25000 on a logarithmic
// scale gives 100. Integers never go below 1, and the smallest positive double keeps log10 away
// from zero.
double SliderScale::granularity(double v) const {
  const double m = log ? std::max(std::fabs(v), std::numeric_limits<double>::min()) : max - min;
  double g = std::pow(10.0, std::floor(std::log10(m)) - 2);
  if (integer) g = round_half(std::max(g, 1.0));
  return g;
}

// With a step, the grid is counted from the minimum, not from zero. With minimum 1, maximum 11 and
// step 4, an x of 11 rounds to 13, which is past the end, so the value one step below, 9, is used.
// Without a step, a fractional result past the end is clamped to the maximum itself.
double SliderScale::snap(double x) const {
  x = clamp_between(x, min, max);
  double r, below;
  if (step) {
    const double s = *step;
    r = round_half((x - min) / s) * s + min;
    if (integer) r = round_half(r);
    below = integer ? r - std::max(s, 1.0) : r - s;
  } else {
    const double g = granularity(x);
    r = round_half(x / g) * g;
    if (integer) r = round_half(r);
    below = integer ? r - 1 : r;
  }
  if (r > max) r = below;
  else if (r < min) r = min;
  return clamp_between(r, min, max);
}

// Moves 5% on a logarithmic scale; on a linear one it moves one step, or about a hundredth of the
// span for fractions. If snapping swallows the move, the fallback tries one grid unit: for an
// unstepped logarithmic integer at 5, 5.25 snaps back to 5, so 5 + 1 gives 6. At either end the
// result may still equal the start.
double SliderScale::nudge(bool up, double x) const {
  const double here = snap(x);
  double c, fallback;
  const double span = max - min;
  if (log) {
    c = snap(up ? 1.05 * x : x / 1.05);
    if (c != here) return c;
    fallback = step ? *step : granularity(x);
  } else {
    double f;
    if (step) f = *step;
    else if (integer) f = std::max(1.0, round_half(std::pow(10.0, std::floor(std::log10(span)) - 2)));
    else f = span / 100;
    c = snap(up ? x + f : x - f);
    if (c != here) return c;
    if (step) {
      fallback = *step;
    } else {
      fallback = std::pow(10.0, std::floor(std::log10(span)) - 2);
      if (integer) fallback = round_half(std::max(fallback, 1.0));
    }
  }
  if (fallback > 0) return snap(up ? x + fallback : x - fallback);
  return c;
}

std::string SliderScale::text(double x) const {
  if (integer) return shortest(x);
  // The minimum's decimals count too, because the step grid starts there: minimum 0.0005 with step
  // 1 needs four. At least three are printed and trailing zeros then dropped, so 1.250 becomes
  // "1.25".
  int b = step ? decimals(*step) : decimals(std::fabs(granularity(x)));
  b = std::max(b, decimals(std::fabs(min)));
  std::string t = fmt::format("{:.{}f}", x, std::max(b, 3));
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  if (t == "-0") t = "0";
  return t;
}

// On a logarithmic scale equal ratios take equal lengths: from 10 to 1000, the value 100 sits at
// 0.5, and value_at(0.5) gives 100 back. Both need a maximum above the minimum, and a minimum
// above zero when logarithmic; slider_for ensures this.
double SliderScale::position(double v) const {
  const double c = clamp_between(v, min, max);
  const double t = log ? std::log(c / min) / std::log(max / min) : (c - min) / (max - min);
  return clamp_between(t, 0, 1);
}

double SliderScale::value_at(double p) const {
  p = clamp_between(p, 0, 1);
  return log ? min * std::pow(max / min, p) : min + p * (max - min);
}

std::optional<SliderFeature> slider_for(const genicam::FeatureInfo& f, bool quick, bool editable,
                                        const std::optional<std::string>& draft,
                                        const std::optional<std::string>& pending_value) {
  if (!quick || !editable || is_command(f) || !f.choices.empty() || f.error) return std::nullopt;
  if (!f.min || !f.max || !std::isfinite(*f.min) || !std::isfinite(*f.max) || !(*f.max > *f.min)) return std::nullopt;
  using genicam::NodeKind;
  const bool integer = f.kind == NodeKind::integer || f.kind == NodeKind::int_reg || f.kind == NodeKind::masked_int_reg;
  if (!integer && !f.kind.reads_as(NodeKind::float_)) return std::nullopt;
  SliderScale s;
  s.min = *f.min;
  s.max = *f.max;
  s.integer = integer;
  s.log = (f.name == "ExposureTime" || f.name == "ExposureTimeAbs") && s.min > 0;
  if (f.inc && *f.inc > 0 && std::isfinite(*f.inc)) s.step = *f.inc;
  // The width limit applies to the ratio of the ends on a logarithmic scale and to their
  // difference on a linear one. An exposure from 10 to 1000000 has a ratio of 100000 and passes.
  if (s.log ? !(s.max / s.min < 10'000'000) : !(s.max - s.min < 10'000'000)) return std::nullopt;

  std::optional<double> v;
  // A draft hides the pending value even when it does not read as a number; the slider then falls
  // back to the camera's value, and with no finite number there is no slider.
  if (draft) v = read_number(trimmed(*draft));
  else if (pending_value) v = read_number(trimmed(*pending_value));
  if (!v && f.value && f.value->is_number()) v = f.value->get<double>();
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return SliderFeature{s, *v};
}

// The draft is snapped and formatted before it is sent, so it holds a value on the scale's grid
// rather than the raw track position.
Msg slider_drag_message(const SliderScale& s, const std::string& feature, double p) {
  return FeatureDraft{feature, s.text(s.snap(s.value_at(p)))};
}

// Text that is not a finite number sends the current value again; other input is snapped into the
// range first.
Msg slider_text_message(const SliderScale& s, const std::string& feature, double current, std::string_view text) {
  const auto v = read_number(trimmed(text));
  const double value = v && std::isfinite(*v) ? s.snap(*v) : current;
  return SetFeature{feature, s.text(value)};
}

// Returns nothing for a key the slider has no use for, and an empty list for one it knows but that
// leaves the value's text unchanged.
std::optional<std::vector<Msg>> slider_key_messages(const SliderScale& s, const std::string& feature, double current,
                                                    const platform::KeyPress& key) {
  using platform::NamedKey;
  const auto* named = std::get_if<NamedKey>(&key.key);
  if (!named) return std::nullopt;
  double next;
  const int times = key.modifiers.shift ? 10 : 1;
  switch (*named) {
    case NamedKey::arrow_down:
    case NamedKey::arrow_left:
    case NamedKey::arrow_up:
    case NamedKey::arrow_right: {
      const bool up = *named == NamedKey::arrow_up || *named == NamedKey::arrow_right;
      next = current;
      // Shift repeats the nudge ten times instead of enlarging it, so each move is snapped and a
      // logarithmic scale compounds to roughly 1.6 times the value.
      for (int i = 0; i < times; ++i) next = s.nudge(up, next);
      break;
    }
    case NamedKey::home: next = s.min; break;
    // The maximum may lie off the step grid, so End goes to the last value that snapping allows.
    case NamedKey::end: next = s.snap(s.max); break;
    default: return std::nullopt;
  }
  std::vector<Msg> out;
  const std::string text = s.text(next);
  if (text != s.text(current)) {
    // The draft has to come first, since CommitFeature names the feature but carries no value.
    out.push_back(FeatureDraft{feature, text});
    out.push_back(CommitFeature{feature});
  }
  return out;
}

Msg balance_text_message(double current, std::string_view text) {
  auto v = read_number(text);
  const double value = v && std::isfinite(*v) ? *v : current;
  return AutoTargetSet{clamp_between(value, 0, 1)};
}

std::optional<std::vector<Msg>> balance_key_messages(double current, const platform::KeyPress& key) {
  using platform::NamedKey;
  const auto* named = std::get_if<NamedKey>(&key.key);
  if (!named) return std::nullopt;
  const double step = key.modifiers.shift ? 0.1 : 0.01;
  double next;
  switch (*named) {
    case NamedKey::arrow_down:
    case NamedKey::arrow_left: next = current - step; break;
    case NamedKey::arrow_up:
    case NamedKey::arrow_right: next = current + step; break;
    case NamedKey::page_down: next = current - 0.1; break;
    case NamedKey::page_up: next = current + 0.1; break;
    case NamedKey::home: next = 0; break;
    case NamedKey::end: next = 1; break;
    default: return std::nullopt;
  }
  // Rounding to hundredths removes the drift of repeated binary additions. At an end the clamped
  // result equals the current value, so no messages are made.
  next = round_half(clamp_between(next, 0, 1) * 100) / 100;
  std::vector<Msg> out;
  if (next != current) {
    out.push_back(AutoTargetDrag{next});
    out.push_back(AutoTargetRelease{});
  }
  return out;
}

// Works in whole hundredths and stops at 0 and 100: 0.5 goes up to 0.51, and 1 stays 1.
double balance_step(double v, bool up) {
  return up ? std::min(round_half((v + 0.01) * 100), 100.0) / 100 : std::max(round_half((v - 0.01) * 100), 0.0) / 100;
}

namespace {

using KeyFn = std::function<std::optional<std::vector<Msg>>(const platform::LogicalKey&, const platform::Modifiers&)>;

// The shell: no padding, no look of its own, the slider's voice.
std::unique_ptr<button::Button<Msg>> slider_shell(ui::Element<Msg> content) {
  auto b = std::make_unique<button::Button<Msg>>(std::move(content));
  b->padding = 0;
  b->style = [](const Theme& theme, style::ButtonStatus status) {
    style::ButtonStyle look = style::plain(theme, status);
    look.background.reset();
    look.border = {};
    return look;
  };
  b->width = ui::Length::fill();
  b->role = platform::Role::slider;
  return b;
}

std::shared_ptr<std::function<std::optional<Msg>(const std::string&)>> setter(
    std::function<Msg(const std::string&)> f) {
  return std::make_shared<std::function<std::optional<Msg>(const std::string&)>>(
      [f = std::move(f)](const std::string& t) -> std::optional<Msg> { return f(t); });
}

// The keys as the shell hears them.
KeyFn key_messages(std::function<std::optional<std::vector<Msg>>(const platform::KeyPress&)> f) {
  // The shell passes only the logical key and the modifiers, so the physical key is filled in as
  // unidentified; the key handlers here do not read it.
  return [f = std::move(f)](const platform::LogicalKey& key, const platform::Modifiers& m) {
    return f(platform::KeyPress{key, platform::PhysicalKey::unidentified, m});
  };
}

}  // namespace

// The handlers capture copies of the scale, name and value, and the increment messages are worked
// out now, so a changed value needs a newly made slider.
ui::Element<Msg> feature_slider(const std::string& feature, const std::string& label, const SliderFeature& slider,
                                bool has_draft, const std::string& value_text) {
  const SliderScale s = slider.scale;
  const double v = slider.value;
  auto track = std::make_unique<ui::Slider<Msg>>(s.position(v),
                                                 [s, feature](double p) { return slider_drag_message(s, feature, p); });
  track->step = 0.001;
  track->on_release = Msg{SubmitFeature{feature}};
  auto b = slider_shell(std::make_unique<wrappers::PointerOnly<Msg>>(std::move(track)));
  b->label = label;
  b->value = s.text(v);
  b->numeric = platform::NumericValue{v, s.min, s.max, s.step};
  b->on_increment = Msg{SetFeature{feature, s.text(s.nudge(true, v))}};
  b->on_decrement = Msg{SetFeature{feature, s.text(s.nudge(false, v))}};
  b->set_value = setter([s, feature, v](const std::string& t) { return slider_text_message(s, feature, v, t); });
  b->on_key =
      key_messages([s, feature, v](const platform::KeyPress& key) { return slider_key_messages(s, feature, v, key); });
  // A press commits an existing draft; without one it opens a draft from the feature's current
  // text.
  if (has_draft) b->on_press = Msg{CommitFeature{feature}};
  else b->on_press = Msg{FeatureDraft{feature, value_text}};
  return b;
}

ui::Element<Msg> balance_slider(double balance) {
  // A balance that is not finite is shown as 0, and others are held to the range, so the track and
  // the spoken percentage agree.
  const double v = std::isfinite(balance) ? clamp_between(balance, 0, 1) : 0;
  auto track = std::make_unique<ui::Slider<Msg>>(v, [](double p) { return Msg{AutoTargetDrag{p}}; });
  track->step = 0.01;
  track->on_release = Msg{AutoTargetRelease{}};
  auto b = slider_shell(std::move(track));
  b->label = "Auto-exposure quality and frame-rate balance";
  // Rounds to hundredths of a percent before shortening, so 0.125 reads "12.5%" and 0.5 reads
  // "50%".
  b->value = fmt::format("{}%", shortest(round_half(v * 10000) / 100));
  b->numeric = platform::NumericValue{v, 0.0, 1.0, 0.01};
  b->on_increment = Msg{AutoTargetSet{balance_step(v, true)}};
  b->on_decrement = Msg{AutoTargetSet{balance_step(v, false)}};
  b->set_value = setter([v](const std::string& t) { return balance_text_message(v, t); });
  b->on_key = key_messages([v](const platform::KeyPress& key) { return balance_key_messages(v, key); });
  b->on_press = Msg{AutoTargetRelease{}};
  return b;
}

}  // namespace rudivedava::gui::features::features_column
