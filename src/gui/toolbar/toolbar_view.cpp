/*
 * Draws the toolbar from a Model: capture controls on the left, one status line in the middle,
 * panel buttons on the right. view keeps the model and builds the bar at layout time, where
 * fit_measured tries rows from bar_row with fewer and fewer labels. The functions ending in _state
 * work out words, tooltip and whether a press is allowed, and the button functions draw the
 * result. slot_content picks what the middle shows and status_slot builds it, relying on what that
 * choice has checked. Code that dereferences m.camera needs a selected camera, which capture_group
 * and slot_content check first.
 */
#include "gui/toolbar/toolbar_view.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "gui/toolkit/accessibility/group/group.hpp"
#include "gui/toolkit/accessibility/label/label.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/toolkit/elements/glyph.hpp"
#include "gui/message/window_elements.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/toolbar/network_badge/badge.hpp"
#include "gui/oneline/oneline.hpp"
#include "gui/style/views.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/toolkit/ui/styled.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "scheduling/time.hpp"

namespace rudivedava::gui::toolbar {

namespace {

using jobs::JobKind;
using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

constexpr Glyph kCaptureAll{FontFamily::icons, 0xE464};
constexpr Glyph kActivity{FontFamily::icons, 0xE000};

std::string with_key(keys::Action action, std::string_view text) { return keys::hint(action, text, keys::linux_platform); }

Element<Message> text(std::string t, float size, Color colour, FontWeight weight = FontWeight::regular) {
  return kit::text(std::move(t), size, colour, weight);
}

// A line of the slot, cut with "…" where the slot is narrower (a screen
// reader still hears it whole).
Element<Message> slot_line(std::string t, Color colour) {
  oneline::OneLine l;
  l.content = std::move(t);
  l.font = Font{FontFamily::sans, 12};
  l.color = colour;
  return oneline::element<Message>(std::move(l));
}

Element<Message> space(float width) { return std::make_unique<ui::Space<Message>>(Length::fixed(width), Length::fixed(0)); }

// A button of the bar: padding `y` above and below, `x` at the sides.
std::unique_ptr<button::Button<Message>> bar_button(Element<Message> content, float y, float x, button::StyleFn look,
                                                   std::optional<Message> press, std::string label) {
  // A button's own padding is one figure: the larger side comes from fixed
  // room around the content.
  auto b = std::make_unique<button::Button<Message>>(x > y   ? kit::sided(std::move(content), x - y)
                                                     : y > x ? kit::upright(std::move(content), y - x)
                                                             : std::move(content));
  // With y 6 and x 12 the button pads 6 all round, and kit::sided adds 6 more on each side. Equal
  // figures need no extra room.
  b->padding = std::min(x, y);
  b->style = std::move(look);
  b->on_press = std::move(press);
  b->label = std::move(label);
  return b;
}

// A busy capture button cannot be pressed but keeps its normal look.
button::StyleFn capture_look(bool busy) {
  return [busy](const Theme& theme, style::ButtonStatus status) {
    // Only the disabled status is swapped, and only while busy; a button held back by a capture
    // problem still looks disabled.
    return style::secondary(theme, busy && status == style::ButtonStatus::disabled ? style::ButtonStatus::idle : status);
  };
}

std::uint8_t spinner_frame(const Model& m) {
  // A clock that stands before the start would give a negative count, so it shows frame 0. A
  // screenshot is held at frame 0 too.
  if (m.screenshot || m.now < m.animation_start) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.now - m.animation_start).count();
  // Each of the 8 frames lasts 120 ms and a full turn 960 ms: 300 ms after the start shows frame
  // 2.
  return static_cast<std::uint8_t>((ms / 120) % 8);
}

bool capture_kind(const Pending& p) { return p.kind == JobKind::capture; }

// A plain output is a local file. With no output both this and forwards are false, so the two are
// not each other's opposite.
bool records_to_file(const Camera& c) { return c.output && c.output->tag == SourceDisplayText::Tag::plain; }
bool forwards(const Camera& c) { return c.output && c.output->tag != SourceDisplayText::Tag::plain; }

std::optional<std::string> notice_details_text(const Model& m) {
  if (!m.toast) return std::nullopt;
  return m.toast->notice.detail;
}

// The welcome view lists exactly the notice's details already.
bool welcome_duplicate(const Model& m) {
  // A true result keeps the toast out of the slot, through slot_content. It takes no open sheet,
  // no selected camera, and details equal to the warnings word for word.
  if (!m.toast || m.sheet_open || m.camera || m.welcome_warnings.empty()) return false;
  const auto details = notice_details_text(m);
  return details && *details == m.welcome_warnings;
}

// A corner mark over its content: top right, 5 inside.
class Corner final : public ui::Group<Message> {
 public:
  // The mark has to be the second child, as layout reads the children by position.
  Corner(Element<Message> content, Element<Message> mark) {
    children_.push_back(std::move(content));
    children_.push_back(std::move(mark));
  }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node node;
    ui::Node content = children_[0]->layout(tree.children[0], limits, context);
    ui::Node mark = children_[1]->layout(tree.children[1], limits, context);
    // A button 90 wide with a mark 6 wide puts the mark at 90 - 6 - 5 = 79. Content too narrow for
    // that holds the mark at the left edge.
    mark.move_by({std::max(0.0f, content.bounds.width - mark.bounds.width - 5), 5});
    // The node takes the content's size alone, so a mark coming or going does not move the
    // neighbours.
    node.bounds = content.bounds;
    node.children.push_back(std::move(content));
    node.children.push_back(std::move(mark));
    return node;
  }
};

// Its content at most `width` wide, and drawn no further; a loose clip
// lets the content keep its own width below that (to be centred).
class Clip final : public ui::Widget<Message> {
 public:
  // A negative width counts as zero; callers subtract fixed amounts from the width they are given
  // and may go below it.
  Clip(Element<Message> content, float width, bool loose = false)
      : content_(std::move(content)), width_(std::max(0.0f, width)), loose_(loose) {}
  std::span<const Element<Message>> children() const override { return only_child(content_); }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Limits inner = limits;
    inner.max.width = std::min(inner.max.width, width_);
    // Uses the maximum lowered one line above, so the minimum cannot exceed it. A loose clip drops
    // the minimum, letting short content stay short.
    inner.min.width = loose_ ? 0 : std::min(inner.min.width, inner.max.width);
    ui::Node child = content_->layout(tree.children[0], inner, context);
    ui::Node node{{0, 0, std::min(child.bounds.width, width_), child.bounds.height}, {}};
    node.children.push_back(std::move(child));
    return node;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    // The clip is meant for the child only and has to come off again, or whatever is drawn next
    // would be cut as well.
    r.push_clip(node.bounds);
    ui::Widget<Message>::draw(tree, node, context, r);
    r.pop_clip();
  }

 private:
  Element<Message> content_;
  float width_;
  bool loose_;
};

Element<Message> limited(Element<Message> content, float width) { return std::make_unique<Clip>(std::move(content), width); }

// One of several contents, as wide and high as the largest of them: a
// button whose words change ("Capture", "Saving…", "Saved") keeps its size,
// so nothing beside it moves under the pointer. Only the shown one is
// drawn, read and pressed.
class Steady final : public ui::Widget<Message> {
 public:
  // choices must hold at least one entry. A shown index past the end falls back to the last
  // choice.
  Steady(std::vector<Element<Message>> choices, std::size_t shown)
      : choices_(std::move(choices)), shown_(std::min(shown, choices_.size() - 1)) {}
  std::span<const Element<Message>> children() const override { return choices_; }
  ui::Node layout(ui::Tree& tree, const ui::Limits& limits, ui::Context& context) const override {
    ui::Node node;
    // Hidden choices are laid out as well, both to find the largest size and to keep node.children
    // in step with choices_: the methods below use shown_ as the index into choices_,
    // tree.children and node.children alike.
    for (std::size_t i = 0; i < choices_.size(); ++i) {
      ui::Node child = choices_[i]->layout(tree.children[i], limits, context);
      node.bounds.width = std::max(node.bounds.width, child.bounds.width);
      node.bounds.height = std::max(node.bounds.height, child.bounds.height);
      node.children.push_back(std::move(child));
    }
    // Each in the middle of the room the widest leaves.
    for (auto& child : node.children)
      child.move_by({(node.bounds.width - child.bounds.width) / 2, (node.bounds.height - child.bounds.height) / 2});
    return node;
  }
  void draw(const ui::Tree& tree, const ui::Node& node, ui::Context& context, platform::Renderer& r) const override {
    choices_[shown_]->draw(tree.children[shown_], node.children[shown_], context, r);
  }
  Outcome<Message> update(ui::Tree& tree, const platform::WindowEvent& event, const ui::Node& node,
                              ui::Context& context, bool captured) const override {
    return choices_[shown_]->update(tree.children[shown_], event, node.children[shown_], context, captured);
  }
  void operate(ui::Tree& tree, const ui::Node& node, Operation& op, ui::Context& context) const override {
    choices_[shown_]->operate(tree.children[shown_], node.children[shown_], op, context);
  }
  void accessibility(const ui::Tree& tree, const ui::Node& node, std::vector<platform::Node>& out) const override {
    choices_[shown_]->accessibility(tree.children[shown_], node.children[shown_], out);
  }
  void overlay(ui::Tree& tree, const ui::Node& node, ui::Context& context,
               std::vector<ui::Overlay<Message>>& out) const override {
    choices_[shown_]->overlay(tree.children[shown_], node.children[shown_], context, out);
  }
  std::optional<platform::CursorShape> mouse_interaction(const ui::Tree& tree, const ui::Node& node, Point pointer,
                                                         ui::Context& context) const override {
    return choices_[shown_]->mouse_interaction(tree.children[shown_], node.children[shown_], pointer, context);
  }

 private:
  std::vector<Element<Message>> choices_;
  std::size_t shown_;
};

// The label's words at the width of the widest the button ever shows.
Element<Message> steady_label(std::string shown, std::initializer_list<std::string_view> all, float size, Color colour) {
  std::vector<Element<Message>> choices;
  std::size_t at = 0;
  for (const std::string_view t : all) {
    if (t == shown) at = choices.size();
    choices.push_back(text(std::string(t), size, colour));
  }
  // A word missing from the list is added as one more choice, so it is still shown, though the
  // button may then grow. The search has to come before the line that moves shown away.
  if (std::find(all.begin(), all.end(), shown) == all.end()) {
    at = choices.size();
    choices.push_back(text(std::move(shown), size, colour));
  }
  return std::make_unique<Steady>(std::move(choices), at);
}

// ---- the capture group ----

Element<Message> capture_button(const Model& m, const Palette& p) {
  const ButtonState s = capture_state(m);
  const bool scanner = m.camera->scanner;
  auto content = kit::row(7);
  std::vector<Element<Message>> marks;
  // The order of the marks fixes the index used below: 0 is the spinner, 1 the check mark, 2 the
  // camera or scan icon. Busy is tested first, so a new capture hides the "Saved" mark at once.
  marks.push_back(spinner(14, p.text_secondary, spinner_frame(m)));
  marks.push_back(icon(Icon::check_circle, p.ink(p.success), 14));
  marks.push_back(icon(scanner ? Icon::scan : Icon::camera, p.text, 14));
  content->push(std::make_unique<Steady>(std::move(marks), s.busy ? 0 : s.saved ? 1 : 2));
  // These are the words capture_state can return for this kind of device. A label changed there
  // but not here would let the button change its width.
  content->push(steady_label(s.label, scanner ? std::initializer_list<std::string_view>{"Scan", "Scanning…", "Saved"}
                                              : std::initializer_list<std::string_view>{"Capture", "Saving…", "Saved"},
                             13, s.busy || !m.capture_problem ? p.text : p.text_secondary));
  auto b = bar_button(std::move(content), 6, 12, capture_look(s.busy),
                      s.enabled ? std::optional<Message>(msg::CapturePanel{features::capture_panel::CaptureAndSave{}})
                                : std::nullopt,
                      s.label);
  b->id = ui::named_id("toolbar-capture");
  return tip(std::move(b), s.tooltip);
}

Element<Message> capture_all_button(const Model& m, const ToolbarFit& fit, const Palette& p) {
  const ButtonState s = capture_all_state(m);
  auto content = kit::row(7);
  std::vector<Element<Message>> marks;
  marks.push_back(spinner(14, p.text_secondary, spinner_frame(m)));
  marks.push_back(glyph_icon(kCaptureAll, s.enabled ? p.text : p.text_tertiary, 14));
  // Busy means a capture of all cameras here, so saving from one camera alone does not start this
  // button's spinner.
  content->push(std::make_unique<Steady>(std::move(marks), s.busy ? 0 : 1));
  if (fit.capture_all_label) content->push(text("Capture All", 13, s.busy || s.enabled ? p.text : p.text_secondary));
  auto b = bar_button(std::move(content), 6, 12, capture_look(s.busy),
                      s.enabled ? std::optional<Message>(msg::CapturePanel{features::capture_panel::CaptureAll{}})
                                : std::nullopt,
                      s.label);
  b->id = ui::named_id("toolbar-capture-all");
  return tip(std::move(b), s.tooltip);
}

Element<Message> record_group(const Model& m, const ToolbarFit& fit, const Palette& p) {
  const Camera& c = *m.camera;
  const ButtonState s = record_state(m);
  auto content = kit::row(7);
  std::vector<Element<Message>> marks;
  marks.push_back(spinner(14, p.text_secondary, spinner_frame(m)));
  marks.push_back(icon(Icon::stop_fill, p.text, 14));
  marks.push_back(icon(Icon::video_camera, forwards(c) ? p.text_tertiary : p.text, 14));
  // Index 0 is for busy, 1 the stop sign while recording to a file, 2 the video icon, which is
  // paler while the camera forwards elsewhere and recording is ruled out.
  content->push(std::make_unique<Steady>(std::move(marks), s.busy ? 0 : records_to_file(c) ? 1 : 2));
  if (fit.record_label) {
    // Its own colour is the button style's, as the words were before.
    std::vector<Element<Message>> words;
    // Stays at 0, "Record", for a label not in the list. All four words are laid out, so the width
    // does not change with the state.
    std::size_t at = 0;
    for (const std::string_view t : {"Record", "Stop", "Starting…", "Stopping…"}) {
      if (t == s.label) at = words.size();
      words.push_back(std::make_unique<ui::Text<Message>>(std::string(t), Font{FontFamily::sans, 13}, nullptr));
    }
    content->push(std::make_unique<Steady>(std::move(words), at));
  }
  auto b = bar_button(std::move(content), 6, 12, style::secondary,
                      s.enabled ? std::optional<Message>(msg::VideoPanel{features::video_panel::ToggleRecording{}})
                                : std::nullopt,
                      records_to_file(c) ? "Stop recording" : "Record");
  b->id = ui::named_id("toolbar-record");
  auto group = kit::row(6);
  group->push(tip(std::move(b), s.tooltip));
  // The timer needs a known start and shows only for a recording to a file; forwarding to an
  // address gets none.
  if (records_to_file(c) && c.since_ms) {
    // These times are wall-clock milliseconds, as since_ms and until_ms are, and not the clock of
    // m.now that drives the animations.
    const std::string timer = recording_timer(m.wall_ms, *c.since_ms, c.until_ms);
    auto pill = std::make_unique<ui::Container<Message>>(
        kit::sided(std::make_unique<ui::Text<Message>>(timer, Font{FontFamily::monospace, 12},
                                                       [ink = p.ink(p.danger)](const Palette&) { return ink; }),
                   6));  // 2 above and below, 8 at the sides
    pill->padding = 2;
    pill->background = p.danger.with_alpha(0.14f);
    pill->border = {Color{0, 0, 0, 0}, 0, 999};
    auto read = accessibility::label::label<Message>(std::move(pill), platform::Role::label,
                                                     fmt::format("Recording time {}", timer));
    if (const auto t = timer_tooltip(c)) group->push(tip(std::move(read), *t));
    else group->push(std::move(read));
  }
  return group;
}

Element<Message> saves_to_button(const Model& m, const ToolbarFit& fit, const Palette& p) {
  Element<Message> content;
  if (fit.saves_to_label) {
    auto r = kit::row(6);
    r->push(icon(Icon::folder, p.text_secondary, 14));
    r->push(text(saves_to_line(m), 12, p.text_secondary));
    content = std::move(r);
  } else {
    content = icon(Icon::folder, p.text_secondary, 16);
  }
  const std::string target = m.destination ? fmt::format("{}: {}", *m.destination, m.preview) : m.preview;
  // An open_destinations message takes the press when there is one; otherwise the press opens
  // panel 0. The button's label holds the full line even when only the folder icon is drawn.
  auto b = bar_button(std::move(content), 4, 6, style::plain,
                      m.open_destinations ? *m.open_destinations : Message(msg::Layout{features::layout::OpenPanel{0}}),
                      fmt::format("Capture destination: {}", saves_to_line(m)));
  b->id = ui::named_id("toolbar-saves-to");
  return tip(std::move(b), with_key(keys::Action::capture_panel, fmt::format("Next file: {} · change it in Capture", target)));
}

Element<Message> capture_group(const Model& m, const ToolbarFit& fit, const Palette& p) {
  auto r = kit::row(8);
  // Returns before the calls below, several of which read *m.camera without a check. The group
  // then takes no room, matching the 0 that Estimate::left gives.
  if (!m.camera) return r;
  r->push(capture_button(m, p));
  r->push(capture_all_button(m, fit, p));
  if (!m.camera->scanner) r->push(record_group(m, fit, p));
  if (fit.saves_to) r->push(saves_to_button(m, fit, p));
  return r;
}

// ---- the panel group ----

// A panel button whose sheet or panel is open looks switched on, as a
// selected chip does.
button::StyleFn switched(bool on) {
  if (!on) return style::plain;
  return [](const Theme& theme, style::ButtonStatus status) { return style::chip(true, false, theme, status); };
}

// A sheet's button; the window gives each its message.
Element<Message> sheet_button(Element<Message> content, const Sheet& sheet, std::string label, std::string tooltip,
                              std::string_view id) {
  auto b = bar_button(std::move(content), 4, 6, switched(sheet.shown), sheet.open, std::move(label));
  b->selected = sheet.shown;
  b->id = ui::named_id(id);
  return tip(std::move(b), std::move(tooltip));
}

Element<Message> panel_group(const Model& m, const ToolbarFit& fit, const Palette& p) {
  auto r = ui::row<Message>();
  r->cross = ui::Align::center;
  if (fit.show_history) {
    auto pair = kit::row(2);
    pair->push(history_button(m, true, p));
    pair->push(history_button(m, false, p));
    // This space belongs to the pair, so it goes away with the buttons. Together with the row's
    // spacing of 2 it parts Redo from the next button by 10.
    pair->push(space(8));
    r->push(std::move(pair));
  }
  r->push(sheet_button(icon(Icon::sparkle, p.accent, 15), m.quick_command, "Quick command",
                       with_key(keys::Action::quick_command, "Quick command"), "toolbar-quick-command"));
  r->push(space(8));
  {
    // No status reads as level 0, which keeps the icon in its plain colour. The dot is then left
    // out, so a missing status does not look like a good one.
    const std::uint8_t level = m.resources_status ? m.resources_status->first : 0;
    auto content = kit::row(4);
    content->push(icon(Icon::sliders_horizontal,
                       level == 1 ? p.ink(p.warning) : level == 2 ? p.ink(p.danger) : p.text_secondary, 16));
    if (fit.resources_label) content->push(text("Resources", 13, p.text));
    if (m.resources_status)
      content->push(status_dot(level == 0 ? p.success : level == 1 ? p.warning : level == 2 ? p.danger : p.text_secondary, 5));
    r->push(sheet_button(std::move(content), m.resources, "Resource usage and limits",
                         m.resources_status ? fmt::format("{}. Open resource usage and limits.", m.resources_status->second)
                                            : std::string("Open resource usage and limits."),
                         "toolbar-resources"));
  }
  r->push(space(8));
  r->push(sheet_button(fit.analytics_label ? text("Analytics", 13, p.text) : icon(Icon::chart_bar, p.text_secondary, 16),
                       m.analytics, "Session analytics for all cameras",
                       "Session analytics: frame rate, payload throughput and missed frames", "toolbar-analytics"));
  r->push(space(10));
  {
    auto content = kit::row(6);
    content->push(glyph_icon(kActivity, m.activity_open ? p.accent_text : p.text_secondary, 16));
    if (fit.activity_label) {
      content->push(text("Activity", 13, p.text));
      // Room for the badge beside the word, kept whether or not it shows.
      content->push(space(4));
    }
    auto b = bar_button(std::move(content), 6, 6, switched(m.activity_open),
                        Message(msg::Layout{features::layout::ToggleActivity{}}), "Session activity");
    b->selected = m.activity_open;
    b->id = ui::named_id("toolbar-activity");
    std::string words = "Session activity";
    // Unseen errors and warnings are put in words only while the drawer is closed. Other
    // participants' actions are mentioned only when neither of those applies.
    if (!m.activity_open && m.unseen == notice::Level::error) words = "Session activity: new errors";
    else if (!m.activity_open && m.unseen == notice::Level::warning) words = "Session activity: new warnings";
    else if (m.others_acted) words = "Session activity: new actions from other participants";
    std::optional<Color> mark;
    // The dot follows the same order of error, warning, then others, but does not look at the
    // drawer. others_mark scales the accent's alpha, so 0.5 halves it and 0 draws no dot.
    if (m.unseen == notice::Level::error) mark = p.danger;
    else if (m.unseen == notice::Level::warning) mark = p.warning;
    else if (m.others_mark > 0) mark = p.accent.with_alpha(p.accent.a * m.others_mark);
    Element<Message> button = std::move(b);
    if (mark) button = std::make_unique<Corner>(std::move(button), status_dot(*mark, 6));
    r->push(tip(std::move(button), with_key(keys::Action::activity_log, words)));
  }
  return r;
}

// ---- the status slot's lines ----

float pulse(const Model& m) {
  if (m.screenshot || m.reduce_motion || m.now < m.animation_start) return 1;
  const double t = std::chrono::duration<double>(m.now - m.animation_start).count();
  // Runs from 1 down to 0.4 at 0.9 s and back to 1 at 1.8 s, so the dot dims but does not vanish.
  return static_cast<float>(0.7 + 0.3 * std::cos(2 * std::numbers::pi * t / 1.8));
}

Element<Message> progress_line(const Model& m, const Pending& p, const Palette& palette) {
  auto r = kit::row(7);
  r->push(status_dot(palette.accent.with_alpha(palette.accent.a * pulse(m)), 6));
  r->push(slot_line(progress_label(p), palette.text_secondary));
  return r;
}

Element<Message> connection_line(const Camera& c, const Palette& p) {
  if (c.connection) return network::connection_badge(*c.connection, p);
  auto r = kit::row(10);
  constexpr std::string_view kFigures = "Packet size · resent packets recovered/requested · incomplete or missing frames";
  if (!c.stats) {
    r->push(slot_line(c.summary, p.text_secondary));
    return r;
  }
  const auto& s = *c.stats;
  const std::string figures = format::packet_stats(s);
  // Packet figures take a place in the line only when there is something to tell: requested
  // resends, warnings, or incomplete and lost frames. Otherwise the line is just the summary, with
  // the figures in its tooltip.
  if (s.resend_requested != 0 || !c.health_warnings.empty() || s.incomplete_frames + s.lost_frames != 0) {
    r->push(slot_line(c.summary, p.text_secondary));
    r->push(tip(slot_line(figures, c.health_warnings.empty() ? p.text_secondary : p.ink(p.warning)),
                c.health_warnings.empty() ? std::string(kFigures)
                                          : fmt::format("{}", fmt::join(c.health_warnings, "\n"))));
    return r;
  }
  r->push(tip(slot_line(c.summary, p.text_secondary), fmt::format("{}\n{}", figures, kFigures)));
  return r;
}

Element<Message> activity_line(const Model& m, const OtherActivity& a, float width, const Palette& p) {
  auto r = kit::row(7);
  r->push(spinner(12, p.accent_text, spinner_frame(m)));
  // 19 is the spinner's 12 plus the row's spacing of 7.
  r->push(limited(text(a.line, 12, p.text_secondary), width - 19));
  return tip(std::move(r), a.tooltip);
}


// The bar's row for a fitting: the 12 of padding at each end, what leads
// it (the side panel toggle, the capture group), the slot 10 away from
// either, the panel group. The slot is centred in the room between the
// groups and never wider than that room, so it cannot push them apart.
constexpr std::size_t kLeadAt = 1, kPanelsAt = 5;
// view measures children 1 and 5 through kLeadAt and kPanelsAt, so inserting or removing a child
// means changing those constants and main_lengths too. The outer spaces of 12 and the gaps of 10
// match kPadding (2 x 12 = 24) and kSpacing in the fitting; changing one side alone makes the
// slot's room come out wrong.
Element<Message> bar_row(const Model& m, const Fitted& f, const Palette& p) {
  auto row = ui::row<Message>();
  row->cross = ui::Align::center;
  row->width = Length::fill();
  row->push(space(12));
  auto lead = kit::row(8);
  // The toggle is part of the measured width but not of the estimate, so only fit_measured makes
  // room for it.
  if (m.sidebar) lead->push(sidebar_toggle(*m.sidebar, p));
  lead->push(capture_group(m, f.fit, p));
  row->push(std::move(lead));
  row->push(space(10));
  // The clip is loose, so a short line keeps its own width and is centred by the container, which
  // itself takes all the room between the gaps.
  auto slot = std::make_unique<ui::Container<Message>>(
      std::make_unique<Clip>(status_slot(m, f.slot_width, p), f.slot_width, true));
  slot->width = Length::fill();
  slot->height = Length::fill();
  slot->align_x = ui::Align::center;
  slot->align_y = ui::Align::center;
  row->push(std::move(slot));
  row->push(space(10));
  row->push(panel_group(m, f.fit, p));
  row->push(space(12));
  row->spacing = 0;
  // One length per child, in child order: the spaces are fixed, the two groups shrink to their
  // content, and the slot alone fills the rest.
  row->main_lengths = {Length::fixed(12), Length::shrink(), Length::fixed(10), Length::fill(),
                       Length::fixed(10),  Length::shrink(), Length::fixed(12)};
  return row;
}
}  // namespace

Element<Message> clipped(Element<Message> content, float width) { return limited(std::move(content), width); }

FitInput fit_input(const Model& m) {
  FitInput in;
  in.window_width = m.window_width;
  in.left_open = m.left_open;
  in.right_open = m.right_open;
  in.camera = m.camera.has_value();
  in.scanner = m.camera && m.camera->scanner;
  in.records_to_file = m.camera && records_to_file(*m.camera);
  in.stop_time = m.camera && m.camera->until_ms.has_value();
  in.history = m.history.undo || m.history.redo;
  return in;
}

Slot slot_content(const Model& m) {
  // The order of the tests is the priority. A notice yields to other participants' activity unless
  // watched_finished is set. Pending work comes before the connection, which is what a selected
  // camera shows when nothing else is going on.
  if (m.assistant) return Slot::assistant;
  const bool notice = m.toast && !welcome_duplicate(m);
  if (notice && m.watched_finished) return Slot::watched_notice;
  if (m.other_activity) return Slot::other_activity;
  if (notice) return Slot::notice;
  if (newest_pending(m)) return Slot::pending;
  if (m.camera) return Slot::connection;
  return Slot::empty;
}

// Returns a pointer into m.pending, or null. It stays good only while the model lives and its list
// is unchanged.
const Pending* newest_pending(const Model& m) {
  const std::optional<std::string> selected = m.camera ? std::optional(m.camera->id) : std::nullopt;
  const Pending* newest = nullptr;
  // The list is in the order sent: the last candidate is the newest.
  for (const Pending& p : m.pending) {
    // Captures are left out here; the capture buttons show them with their spinner and words.
    if (capture_kind(p)) continue;
    // A start or stop for the selected camera alone is left out, but one for all cameras or for
    // another camera stays. Two empty optionals are equal, so with no camera selected a job
    // without a camera id is left out too.
    if ((p.kind == JobKind::start || p.kind == JobKind::stop) && !p.all_cameras && p.camera == selected) continue;
    if ((p.kind == JobKind::discover || p.kind == JobKind::connect) && !m.camera) continue;
    // Without a camera, searching, connecting and scanning all stay out of the slot. A scan also
    // stays out while the network report is open.
    if (p.kind == JobKind::network_scan && (!m.camera || m.network_report_open)) continue;
    newest = &p;
  }
  return newest;
}

std::string progress_label(const Pending& p) {
  // The cases return bare words and the last line of the function adds the "…", so a new kind
  // needs only its words.
  const auto label = [&]() -> std::string {
    switch (p.kind) {
      case JobKind::discover: return "Looking for cameras";
      case JobKind::network_scan: return "Scanning network and tuning cameras";
      case JobKind::connect: return "Connecting camera";
      case JobKind::disconnect: return "Disconnecting";
      case JobKind::start: return p.all_cameras ? "Starting streams" : "Starting stream";
      case JobKind::stop: return p.all_cameras ? "Stopping streams" : "Stopping stream";
      case JobKind::capture: return p.all_cameras ? "Capturing all cameras" : "Saving capture";
      case JobKind::auto_control: return "Enabling auto mode";
      case JobKind::manual: return "Switching to manual";
      case JobKind::auto_balance: return "Updating auto balance";
      case JobKind::features: return "Refreshing features";
      case JobKind::schedule: return "Scheduling capture";
      case JobKind::jobs: return "Refreshing capture jobs";
      case JobKind::cancel_job: return "Cancelling capture job";
      // One job kind covers both recording and forwarding, told apart by p.recording; all_cameras
      // changes the wording for recordings only.
      case JobKind::forward:
        if (!p.recording) return "Starting forwarding";
        return p.all_cameras ? "Starting recordings" : "Starting recording";
      case JobKind::stop_forward:
        if (!p.recording) return "Stopping forwarding";
        return p.all_cameras ? "Stopping recordings" : "Stopping recording";
      case JobKind::dataset_open: return "Opening dataset";
      case JobKind::dataset_close: return "Closing dataset";
      case JobKind::dataset_note: return "Adding note";
      case JobKind::dataset_export: return "Exporting dataset";
      case JobKind::set: return fmt::format("Setting {}", format::split_words(p.feature));
      case JobKind::set_many: return "Setting features";
      case JobKind::read_setup: return "Reading settings";
      case JobKind::setup_diff: return "Comparing setup";
      case JobKind::apply_setup: return "Restoring setup";
      case JobKind::execute: return fmt::format("Executing {}", format::split_words(p.feature));
    }
    // Reached only for a kind with no case above, since each case returns.
    return "Working";
  };
  return label() + "…";
}

HistoryButton history_state(const Model& m, bool undo) {
  const std::string_view word = undo ? "Undo" : "Redo";
  const std::optional<std::string>& entry = undo ? m.history.undo : m.history.redo;
  HistoryButton b;
  if (!entry || m.history.editor_busy) {
    b.text = std::string(word);
    return b;
  }
  b.text = fmt::format("{} {}", word, *entry);
  // A job of these kinds blocks undo and redo whichever camera it belongs to, since the camera is
  // not compared. Captures, dataset work and the remaining kinds fall to the default and do not
  // block.
  const bool blocked = std::any_of(m.pending.begin(), m.pending.end(), [](const Pending& p) {
    switch (p.kind) {
      case JobKind::network_scan:
      case JobKind::start:
      case JobKind::stop:
      case JobKind::auto_control:
      case JobKind::manual:
      case JobKind::auto_balance:
      case JobKind::set:
      case JobKind::set_many:
      case JobKind::apply_setup: return true;
      default: return false;
    }
  });
  // The text still names the entry while the button is blocked, so the tooltip tells what a press
  // would undo or redo.
  b.enabled = !m.history.replaying && !blocked;
  return b;
}

ButtonState capture_state(const Model& m) {
  ButtonState s;
  const Camera& c = *m.camera;
  // A capture job without a camera id counts as this camera's.
  s.busy = std::any_of(m.pending.begin(), m.pending.end(),
                       [&](const Pending& p) { return capture_kind(p) && (!p.camera || *p.camera == c.id); });
  // "Saved" needs a recent save that is this camera's or cannot be told apart: no id in the save,
  // or an empty id on the camera. A capture under way takes precedence.
  s.saved = !s.busy && m.saved && (!m.saved->camera || c.id.empty() || *m.saved->camera == c.id) &&
            shows_saved(m.saved->at, m.now);
  s.label = s.busy ? (c.scanner ? "Scanning…" : "Saving…") : s.saved ? "Saved" : c.scanner ? "Scan" : "Capture";
  s.enabled = !s.busy && !m.capture_problem;
  s.tooltip = s.busy ? "Saving the capture…"
              : m.capture_problem ? *m.capture_problem
                                  : with_key(keys::Action::capture_and_save, "Capture from this camera");
  return s;
}

ButtonState capture_all_state(const Model& m) {
  ButtonState s;
  // Looks at all_cameras, unlike capture_state, so a single camera's capture does not make this
  // button busy.
  s.busy = std::any_of(m.pending.begin(), m.pending.end(), [](const Pending& p) { return capture_kind(p) && p.all_cameras; });
  s.label = "Capture All";
  s.enabled = !s.busy && !m.capture_problem;
  s.tooltip = s.busy ? "Capturing from every camera…"
              : m.capture_problem
                  ? *m.capture_problem
                  : with_key(keys::Action::capture_all, "Capture one frame from every connected camera at once");
  return s;
}

ButtonState record_state(const Model& m) {
  ButtonState s;
  const Camera& c = *m.camera;
  // Takes the first recording or forwarding job of any camera; p.camera is not compared, so such
  // work on another camera also makes this button busy.
  const auto first = std::find_if(m.pending.begin(), m.pending.end(), [](const Pending& p) {
    return p.kind == JobKind::forward || p.kind == JobKind::stop_forward;
  });
  if (first != m.pending.end()) {
    s.busy = true;
    s.label = first->kind == JobKind::stop_forward ? "Stopping…" : "Starting…";
  } else if (m.forwarding_command) {
    // No such job is in the list, but a command is noted: true reads as starting, false as
    // stopping.
    s.busy = true;
    s.label = *m.forwarding_command ? "Starting…" : "Stopping…";
  } else {
    s.label = records_to_file(c) ? "Stop" : "Record";
  }
  // While the camera forwards to an address, recording is refused and the tooltip says where to
  // stop the forwarding.
  s.enabled = !s.busy && !forwards(c);
  s.tooltip = forwards(c) ? "Stop forwarding in the Video panel to record"
              : with_key(keys::Action::toggle_recording,
                         records_to_file(c) ? "Stop and finish the recording" : "Record video to a file on this computer");
  return s;
}

std::string saves_to_line(const Model& m) {
  const std::string line = saves_to_text(m.preview, m.destination, m.base);
  // An empty tag adds its note to the line: "Saves to ~/captures · needs a Lot".
  return m.empty_tag ? fmt::format("{} · {}", line, tag_note(*m.empty_tag)) : line;
}

std::optional<std::string> timer_tooltip(const Camera& c) {
  if (!c.until_ms) return std::nullopt;
  const std::int64_t stop = *c.until_ms;
  const std::int64_t start = static_cast<std::int64_t>(c.since_ms.value_or(0));
  // A stop before the start is held at zero, as the cast to unsigned would turn a negative length
  // into a vast one.
  const std::string duration = scheduling::format_duration(static_cast<std::uint64_t>(std::max<std::int64_t>(0, stop - start)));
  // A negative or out-of-range stop has no clock time, and the text falls back to the duration
  // alone.
  const auto at = stop < 0 ? std::nullopt : time_format::format_local(stop);
  if (!at) return fmt::format("Records for {}, then stops by itself", duration);
  const auto today = time_format::format_local(static_cast<std::int64_t>(format::now_ms()));
  // The stamps begin with the local date, "2026-12-20T…".
  const bool same_day = today && today->stamp.substr(0, 10) == at->stamp.substr(0, 10);
  // A stop today reads "13:05:09", one on another day "2026-12-20 13:05:09".
  return fmt::format("Records for {}; stops by itself at {}", duration,
                     same_day ? at->time : fmt::format("{} {}", at->stamp.substr(0, 10), at->time));
}

Element<Message> history_button(const Model& m, bool undo, const Palette& p) {
  const HistoryButton s = history_state(m, undo);
  // The null colour function leaves the word's colour to the button style, so it follows the
  // button's status without any work here.
  auto word = std::make_unique<ui::Text<Message>>(undo ? "Undo" : "Redo", Font{FontFamily::sans, 12}, nullptr);
  word->line_height = 1.3f;
  auto b = bar_button(std::move(word), 4, 6, style::plain,
                      s.enabled ? std::optional<Message>(undo ? Message(msg::FeaturesColumn{features::features_column::Undo{}})
                                                              : Message(msg::FeaturesColumn{features::features_column::Redo{}}))
                                : std::nullopt,
                      s.text);
  b->id = ui::named_id(undo ? "toolbar-undo" : "toolbar-redo");
  (void)p;
  return tip(std::move(b), with_key(undo ? keys::Action::undo : keys::Action::redo, s.text));
}

std::string assistant_progress_text(const AssistantProgress& a) {
  if (a.approval) return "AI agent needs approval";
  const std::uint64_t seconds = a.elapsed_ms / 1000;
  // 125,000 ms in round 2 of 8 reads "Assistant · round 2/8 · 2:05". Minutes are not split into
  // hours, so they can pass 59.
  return fmt::format("Assistant \u00b7 round {}/{} \u00b7 {}:{:02}", a.rounds, a.max_rounds, seconds / 60, seconds % 60);
}

Element<Message> assistant_progress(const AssistantProgress& a, const Palette& p) {
  constexpr Glyph kRobot{FontFamily::icons, 0xE6A2};
  const std::string shown = assistant_progress_text(a);
  auto content = kit::row(5);
  content->push(glyph_icon(kRobot, a.approval ? p.ink(p.warning) : p.text_secondary, 13));
  content->push(text(shown, 12, p.text, FontWeight::medium));
  // The words are a button too and send a.show, while Stop sends a.stop; one tooltip with all the
  // budgets covers both.
  auto status = bar_button(std::move(content), 4, 3, style::plain, a.show, shown);
  auto stop = bar_button(text("Stop", 12, p.text), 4, 6, style::choice_card, a.stop, "Stop assistant task");
  auto r = kit::row(4);
  r->push(std::move(status));
  r->push(std::move(stop));
  return tip(std::move(r), fmt::format("{} rounds of {}; {} images of {}; {} captures of {}; {} bytes of {}. {}", a.rounds,
                                       a.max_rounds, a.images, a.max_images, a.captures, a.max_captures, a.bytes,
                                       a.max_bytes, a.status));
}

Element<Message> status_slot(const Model& m, float width, const Palette& p) {
  switch (slot_content(m)) {
    case Slot::assistant: return m.assistant(p, width);
    case Slot::watched_notice:
    case Slot::notice: return toast_view(*m.toast, m.activity_open, width, p);
    case Slot::other_activity: return activity_line(m, *m.other_activity, width, p);
    // The pointer is not null here: slot_content chose pending only after the same call on the
    // same model returned a job.
    case Slot::pending: return progress_line(m, *newest_pending(m), p);
    case Slot::connection: return connection_line(*m.camera, p);
    case Slot::empty: break;
  }
  return std::make_unique<ui::Space<Message>>(Length::fixed(0), Length::fixed(0));
}

// The model moves into a shared constant and the palette is copied, because the closure runs at
// layout, after this call has returned and the palette behind the reference may be gone.
Element<Message> view(Model model, const Palette& p) {
  // The bar is made at layout, where its groups can be measured.
  auto fitted = std::make_unique<ui::Responsive<Message>>(
      [m = std::make_shared<const Model>(std::move(model)), palette = p](Size, const ui::Responsive<Message>::Trial& trial) {
        // shown and node remember the last trial, so a fitting asked for twice in a row is not
        // laid out again. The comparison covers slot_width too, so the same flags with another
        // slot width make a new trial.
        std::optional<Fitted> shown;
        const ui::Node* node = nullptr;
        const auto show = [&](const Fitted& f) -> const ui::Node& {
          if (shown != f) node = &trial(bar_row(*m, f, palette));
          shown = f;
          return *node;
        };
        // The slot fills what the groups leave, so they keep their own
        // widths unless even together they do not fit.
        const Fitted f = fit_measured(fit_input(*m), [&](const Fitted& candidate) {
          const ui::Node& laid = show(candidate);
          return Groups{laid.children[kLeadAt].bounds.width, laid.children[kPanelsAt].bounds.width};
        });
        // Tries the final fitting itself: fit_measured may narrow slot_width after its last
        // measurement, and the row has to be built with that figure.
        show(f);
      });
  auto bar = std::make_unique<ui::Container<Message>>(std::move(fitted));
  bar->width = Length::fill();
  bar->height = Length::fixed(44);
  bar->align_y = ui::Align::center;
  bar->background = p.surface;
  auto col = ui::column<Message>();
  col->width = Length::fill();
  col->push(ui::styled<Message>(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(1)),
                                [](const Theme& t) {
                                  style::ContainerStyle s;
                                  s.background = style::divider(t).color;
                                  return s;
                                }));
  col->push(std::move(bar));
  return accessibility::group::group<Message>(std::move(col), platform::Role::toolbar, "Toolbar");
}

}  // namespace rudivedava::gui::toolbar
