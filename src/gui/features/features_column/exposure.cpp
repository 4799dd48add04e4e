/*
 * Turns one ExposureModel into the card's element tree, and settles when the card applies and how
 * a logged change reads. exposure_section stacks a header, the mode bar and the tool toggles, and
 * stops there while the model has no status; with one it adds the balance slider, the controller's
 * details, its notes and its change list. The functions keep nothing between calls: the animated
 * parts take their phase, position and openness from the model, and presses come back as messages
 * such as SetAuto or ToggleHistogram. exposure_section does not consult exposure_section_shown, so
 * that question is the caller's to ask.
 */
#include "gui/features/features_column/exposure.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "gui/toolkit/elements/kit.hpp"
#include "gui/features/features_column/feature_editor.hpp"
#include "gui/features/features_column/feature_slider.hpp"
#include "gui/features/features_column/parts.hpp"
#include "gui/keys/keys.hpp"
#include "gui/style/shadow.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/values/values.hpp"
#include "gui/toolkit/wrappers/radio_group.hpp"

namespace rudivedava::gui::features::features_column {

namespace {

using namespace parts;
using camera_profile::CameraCapability;
using camera_profile::CameraKind;

// The eight-phase busy spinner: a ring with a gap that turns a step a phase.
Element spinner(std::uint8_t phase) {
  // The drawing closure is stored in the canvas and outlives this call, so the phase is captured
  // by value.
  return std::make_unique<ui::Canvas<Msg>>(
      ui::Length::fixed(10), ui::Length::fixed(10), [phase](platform::Renderer& r, const Rect& b, const Theme& theme) {
        std::vector<Point> arc;
        const Point c = b.center();
        // One phase is an eighth of a turn (pi/4 radians), and the modulo lets a counter that runs
        // past 7 wrap: phase 9 draws the same ring as phase 1.
        const float start = static_cast<float>(phase % 8) * 0.785398f;
        // Thirteen points 0.4 radians apart span 4.8 of the full 6.28 radians, which leaves a gap
        // of about 1.5. The contour is left open so that no line closes it.
        for (int i = 0; i <= 12; ++i) {
          const float a = start + static_cast<float>(i) * 0.4f;
          arc.push_back({c.x + 3.8f * std::cos(a), c.y + 3.8f * std::sin(a)});
        }
        platform::Shape ring;
        ring.contours = {{arc, false}};
        ring.stroke = platform::Stroke{Palette::from(theme).text_secondary, 1.5f, platform::LineCap::round};
        r.draw_shape(ring);
      });
}

Element card(Element content, float padding) {
  auto box = std::make_unique<ui::Container<Msg>>(std::move(content));
  box->padding = padding;
  box->width = ui::Length::fill();
  return ui::styled<Msg>(std::move(box), style::group_card);
}

// A segmented bar's track: the options over it and the selection pill
// under them, placed by the portions of the row before, of and after it.
class SegmentTrack final : public ui::Widget<Msg> {
 public:
  SegmentTrack(Element options, std::array<std::uint32_t, 3> portions)
      : options_(std::move(options)), portions_(portions) {}
  std::span<const Element> children() const override { return this->only_child(options_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    // The options are laid out within limits reduced by the inset; the outer size then adds the
    // inset back on both sides, and the child moves in by it so the track shows as a rim around
    // the options.
    ui::Node child = options_->layout(tree.children[0], limits.shrink(kInset), context);
    const Size outer = limits.resolve(ui::Length::fill(), ui::Length::shrink(),
                                      {child.bounds.width + 2 * kInset, child.bounds.height + 2 * kInset});
    child.move_by({kInset, kInset});
    ui::Node node{{0, 0, outer.width, outer.height}, {}};
    // draw reads children[0] for the pill's area, so this node has to carry exactly the options'
    // node there.
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    const auto track = style::inset_card(context.theme);
    if (track.background) r.fill_rect(node.bounds, *track.background, track.border.radius);
    const Rect inner = node.children[0].bounds;
    // The portions are weights, not pixels. With {250, 1000, 750} the total is 2000, so the pill
    // starts an eighth of the way along the inner width and covers half of it. A total of zero
    // would divide by zero, hence the check below.
    const float total = static_cast<float>(portions_[0] + portions_[1] + portions_[2]);
    if (total > 0) {
      const auto pill = style::floating_card(context.theme);
      const Rect at{inner.x + inner.width * static_cast<float>(portions_[0]) / total, inner.y,
                    inner.width * static_cast<float>(portions_[1]) / total, inner.height};
      if (pill.shadow) style::draw_shadow(r, at, *pill.shadow, pill.border.radius);
      if (pill.background) r.fill_rect(at, *pill.background, pill.border.radius);
    }
    // Painting goes from back to front: track, shadow, pill, and the options last, or the pill
    // would cover their labels.
    Widget::draw(tree, node, context, r);
  }

 private:
  static constexpr float kInset = 2;
  Element options_;
  std::array<std::uint32_t, 3> portions_;
};

// The Manual/Auto bar: two options over a track, the pill sliding under
// them; published as a radio group.
Element mode_bar(const ExposureModel& m) {
  const bool on = m.status != nullptr;
  std::vector<Msg> choices;
  auto options = row(0);
  const std::pair<const char*, const char*> labels[] = {
      {"Manual", "Set exposure, gain and frame rate yourself"},
      {"Auto", "Tune exposure, gain and frame rate automatically"}};
  for (int i = 0; i < 2; ++i) {
    // Each label's highlight fades with the pill's distance from it: at position 0.25, Manual gets
    // 0.75 and Auto 0.25. At a distance of one or more it stays at 0.
    const float highlight = std::max(0.0f, 1 - std::fabs(m.mode_position - static_cast<float>(i)));
    // The label takes the button's text colour, so it brightens under the pointer.
    auto label = text(labels[i].first, 12, nullptr, FontWeight::medium);
    auto b = std::make_unique<button::Button<Msg>>(std::move(label));
    b->padding = Padding(4, 12);
    b->width = ui::Length::fill();
    b->style = [highlight](const Theme& theme, style::ButtonStatus status) {
      return style::tab_label(highlight, theme, status);
    };
    b->role = platform::Role::radio_button;
    b->label = labels[i].first;
    // Selection follows the actual status, not the pill, which may still be sliding: without a
    // status option 0 is selected, with one option 1.
    b->selected = (i == 1) == on;
    // While busy the button gets no press message; the radio group's own choices are neutralised
    // separately below, since the keyboard path does not go through on_press.
    if (!m.busy) b->on_press = Msg{SetAuto{i == 1}};
    choices.push_back(SetAuto{i == 1});
    options->push(tip(std::move(b), keys::hint(keys::Action::toggle_auto, labels[i].second, 2)));
  }
  options->main_lengths = {ui::Length::fill(), ui::Length::fill()};
  // pill_portions is given the same count of options as the row holds, and both get an equal fill
  // length, so at positions 0 and 1 the pill lies exactly over one option.
  Element styled = std::make_unique<SegmentTrack>(std::move(options), pill_portions(2, m.mode_position));
  // The keyboard moves among the options; while busy it changes nothing.
  if (m.busy) choices = {SetAuto{on}, SetAuto{on}};
  return std::make_unique<wrappers::radio_group::RadioGroup<Msg>>(std::move(choices), std::move(styled),
                                                                 "Exposure mode");
}

Element scope_toggles(const ExposureModel& m) {
  auto r = row(8);
  r->width = ui::Length::shrink();
  // Without tools the result is an empty row that shrinks to nothing, so callers can push it
  // unconditionally.
  if (!m.tools) return r;
  auto toggle = [](const char* on_label, const char* off_label, const char* noun, bool shown, Msg message,
                   keys::Action action) {
    auto b = button::labelled<Msg>(shown ? on_label : off_label, Font{FontFamily::sans, 11, FontWeight::medium});
    b->padding = 4;
    b->style = style::secondary;
    b->toggled = shown;
    b->on_press = std::move(message);
    // The button's text and its hint both name what a press will do: a shown histogram reads "Hide
    // histogram" with "Hide the histogram" as the hint, a hidden one "Histogram" with "Show the
    // histogram".
    return tip(std::move(b), keys::hint(action, fmt::format("{} the {}", shown ? "Hide" : "Show", noun), 2));
  };
  r->push(toggle("Hide histogram", "Histogram", "histogram", m.histogram_shown, ToggleHistogram{},
                 keys::Action::histogram));
  r->push(toggle("Hide focus region", "Focus region", "focus region", m.focus_shown, ToggleFocusRegion{},
                 keys::Action::focus_region));
  return r;
}

// Compares the state as the controller spells it, in lower case; the header capitalises it for
// display only. A state not named here falls back to the secondary colour.
ColorFn state_colour(const std::string& state) {
  if (state == "stable") return ink_of(&Palette::success);
  if (state == "limited") return ink_of(&Palette::warning);
  return secondary();
}

}  // namespace

bool exposure_section_shown(const auto_::AutoStatus* status, bool connected, CameraKind kind,
                            std::span<const CameraCapability> capabilities) {
  // A running controller shows the card whatever the kind, capabilities or connection say, so that
  // automatic exposure can still be seen and switched off.
  if (status) return true;
  if (!connected || !(kind == CameraKind::unknown || kind == CameraKind::area_scan || kind == CameraKind::microscope))
    return false;
  return std::any_of(capabilities.begin(), capabilities.end(), [](CameraCapability c) {
    return c == CameraCapability::exposure || c == CameraCapability::gain || c == CameraCapability::frame_rate;
  });
}

// Looks the feature up by name for its unit and stops at the first match. The unit carries its own
// leading space, so a feature that is absent or has no unit leaves no trailing blank. A missing
// earlier value reads as a dash.
std::string auto_change_line(const auto_::AutoChange& change, std::span<const genicam::FeatureInfo> features) {
  std::string unit;
  for (const auto& f : features) {
    if (f.name != change.feature) continue;
    if (f.unit && !f.unit->empty()) unit = " " + (*f.unit == "us" || *f.unit == "usec" ? std::string("\u00B5s") : *f.unit);
    break;
  }
  const std::string from = change.from ? value_text(*change.from) : "\u2014";
  return fmt::format("{} {} {} \u2192 {}{}", change.time, change.feature, from, value_text(change.to), unit);
}

// The test for NaN has to come before the clamp: comparisons with NaN are false, so clamp would
// hand it on to the slider.
double shown_balance(double draft) { return std::isnan(draft) ? 0 : std::clamp(draft, 0.0, 1.0); }

ui::Element<Msg> exposure_section(const ExposureModel& m) {
  auto col = column(10);

  auto header = row(6);
  header->push(text("Exposure", 13, text_colour(), FontWeight::semibold));
  header->push(fill());
  header->main_lengths = {ui::Length::shrink(), ui::Length::fill()};
  // A switch under way takes precedence over the controller's state, which would describe the mode
  // being left or just entered.
  if (m.switching) {
    header->push(spinner(m.spinner_phase));
    header->push(text("Switching\u2026", 11, secondary(), FontWeight::medium));
  } else if (m.status) {
    header->push(text(capitalize(m.status->state), 11, state_colour(m.status->state), FontWeight::medium));
  }
  col->push(std::move(header));
  col->push(mode_bar(m));

  // Everything after this branch dereferences the status, so the manual card has to return here.
  if (!m.status) {
    col->push(paragraph("Set exposure, gain and frame rate below, or choose Auto to have them tuned for you.", 12,
                        secondary()));
    col->push(scope_toggles(m));
    return card(std::move(col), 14);
  }

  const auto& s = *m.status;
  auto balance = column(4);
  balance->push(balance_slider(shown_balance(m.balance_draft)));
  auto ends = row(0);
  ends->push(text("Quality", 11, secondary()));
  ends->push(fill());
  ends->push(text("Frame rate", 11, secondary()));
  ends->main_lengths = {ui::Length::shrink(), ui::Length::fill(), ui::Length::shrink()};
  balance->push(std::move(ends));
  col->push(std::move(balance));
  col->push(paragraph(auto_details(s.strategy, s.exposure_us, s.gain_db, s.target_fps), 12, secondary()));
  col->push(scope_toggles(m));
  for (const auto& note : s.notes) col->push(paragraph(note, 12, ink_of(&Palette::warning)));
  if (!s.changes.empty()) {
    const float openness = m.changes_openness;
    // The count covers the whole list, including lines scrolled out of sight. The openness only
    // feeds the disclosure; whether the lines are built at all depends on changes_open.
    col->push(disclosure(fmt::format("Auto changes ({})", s.changes.size()), "", ToggleAutoChanges{}, openness));
    if (m.changes_open) {
      auto lines = column(3);
      // Walks the list backwards, so the change appended last stands on top. The reason for each
      // change is its line's tooltip.
      for (auto it = s.changes.rbegin(); it != s.changes.rend(); ++it) {
        lines->push(tip(paragraph(auto_change_line(*it, m.features), 11, secondary(), FontFamily::monospace), it->reason));
      }
      // About eight changes show; the rest scroll.
      auto scroll = std::make_unique<ui::Scrollable<Msg>>(std::move(lines));
      // The fixed height is eight lines of 15 plus the seven gaps of 3 between them, 141 in all;
      // the 3 has to match the column's spacing above. With eight changes or fewer the list takes
      // its natural height.
      if (s.changes.size() > 8) scroll->height = ui::Length::fixed(8 * 15 + 7 * 3);
      else scroll->height = ui::Length::shrink();
      col->push(std::move(scroll));
    }
  }
  return card(std::move(col), 14);
}

}  // namespace rudivedava::gui::features::features_column
