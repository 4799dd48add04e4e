// The window's body around its stage: the animated panel, drawer and
// toolbar sizes, and the toolbar and activity drawer themselves.
#include <algorithm>

#include <fmt/format.h>

#include "gui/button/button.hpp"
#include "gui/elements/elements.hpp"
#include "gui/format/format.hpp"
#include "gui/mod/log.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/time_format/time_format.hpp"
#include "gui/style/views.hpp"
#include "gui/ui/scrollable.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui {

namespace {

using platform::Font;
using platform::FontFamily;
using platform::FontWeight;
using ui::Element;
using ui::Length;

// The activity rows' time cells keep their accessibility node across passes.
constexpr std::uint64_t kActivityNodes = std::uint64_t{0xAC7} << 48;

Element<Message> label(std::string t, float size, Color color, FontWeight weight = FontWeight::regular) {
  return std::make_unique<ui::Text<Message>>(std::move(t), Font{FontFamily::sans, size, weight},
                                             [color](const Palette&) { return color; });
}

Element<Message> fill_space() { return std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(0)); }

std::unique_ptr<button::Button<Message>> bar_button(std::string text, std::optional<Message> on_press,
                                                    bool selected = false) {
  auto b = button::labelled<Message>(std::move(text), Font{FontFamily::sans, 13});
  b->on_press = std::move(on_press);
  b->padding = 6;
  b->selected = selected;
  b->style = style::secondary_button;
  return b;
}

std::string actor_text(const session::SessionActor& actor) {
  return fmt::format("{} · {}", actor.name.empty() ? actor.id : actor.name,
                     actor.kind == session::ActorKind::agent ? "AI agent" : "Human");
}

}  // namespace

bool Workbench::animating() const {
  const Motion m = motion();
  for (const AnimatedValue* v : {&notice_fade, &welcome_anim, &sheet_fade, &settings.keys_anim})
    if (is_animating(*v, now, m)) return true;
  if (features::layout::animating(layout, now, m)) return true;
  if (features::guide_sheet::animating(guide_sheet, now, m)) return true;
  if (features::picture_tools::animating(picture_tools, now, m)) return true;
  // A refused address shakes its row and found cameras light up (not in
  // Efficient mode); a highlight may start a little later.
  if (!efficient()) {
    if (features::connect_bar::shaking(connect_bar, now)) return true;
    if (std::any_of(welcome_highlights.marks.begin(), welcome_highlights.marks.end(),
                    [&](const auto& mark) { return now < mark.second + welcome_highlights.fade; }))
      return true;
  }
  // The capture button's spinner turns while a capture runs.
  if (sidebar_visible() && features::capture_panel::capturing(capture_panel, selection)) return true;
  // So do the video panel's while a recording starts or stops.
  if (sidebar_visible() && (job_pending(Job::forward, selection) || job_pending(Job::stop_forward, selection) ||
                            features::video_panel::sent_for(video_panel, selection)))
    return true;
  return false;
}

stage::Animations Workbench::layout_animations() const {
  const Motion m = motion();
  stage::Animations a = features::layout::animations(layout, now, m);
  a.welcome = animated_value(welcome_anim, now, m);
  return a;
}

Size Workbench::stage_box(bool settled) const {
  const stage::Animations a = features::layout::animations(layout, now, motion(), settled);
  return stage::stage_size(window_size, a, layout.image_only ? 0 : stream_watch::kStripHeight,
                           selected_camera() != nullptr);
}

void Workbench::retarget_layout(const session::CameraSnapshot* selected) {
  // Every pass comes here and mostly finds every target where it was: the
  // motion settings are read only for one that moved.
  std::optional<Motion> motion_now;
  const auto m = [&]() -> const Motion& {
    if (!motion_now) motion_now = motion();
    return *motion_now;
  };
  const auto retarget = [&](AnimatedValue& v, float target) {
    if (v.target() != target) animate_to(v, now, target, m());
  };
  const bool camera = selected != nullptr;
  features::layout::retarget(layout, layout_panels(), camera, now, m);
  retarget(welcome_anim, camera ? 0 : 1);
  retarget(sheet_fade, has_modal() || close_prompt ? 1 : 0);
  features::guide_sheet::retarget(guide_sheet, now, m);
}


ui::Element<Message> Workbench::toolbar(const Palette& palette) const {
  const auto* camera = selected_camera();
  auto row = ui::row<Message>();
  row->spacing = 8;
  row->padding = 6;
  row->cross = ui::Align::center;
  row->width = Length::fill();
  row->push(capture::sidebar_toggle(sidebar_visible(), palette));
  const bool scanner = camera && camera->info.profile.kind == camera_profile::CameraKind::document_scanner;
  const bool capture_free = camera && !features::capture_panel::capturing(capture_panel, selection);
  auto capture = bar_button(scanner ? "Scan" : "Capture",
                            capture_free ? std::optional<Message>(msg::CapturePanel{features::capture_panel::CaptureAndSave{}}) : std::nullopt);
  capture->id = ui::named_id("toolbar-capture");
  row->push(std::move(capture));
  if (snapshot.cameras.size() > 1) row->push(bar_button("Capture All", Message(msg::CapturePanel{features::capture_panel::CaptureAll{}})));
  row->push(fill_space());
  const bool activity_open = layout.activity_open;
  auto activity = bar_button("Activity", layout_msg(features::layout::ToggleActivity{}), activity_open);
  // A warning or error in the log the panel has not shown yet.
  if (activity_alert && !activity_open) {
    const bool error = *activity_alert == notice::Level::error;
    auto content = ui::row<Message>();
    content->spacing = 5;
    content->cross = ui::Align::center;
    content->push(label("Activity", 13, palette.text));
    content->push(icon(Icon::warning_circle, palette.ink(error ? palette.danger : palette.warning), 12));
    activity->content = std::move(content);
    activity->description = error ? "The session log has a new error" : "The session log has a new warning";
  }
  activity->id = ui::named_id("toolbar-activity");
  row->push(tip(std::move(activity), activity_open ? "Hide the session's activity" : "Show the session's activity"));
  std::vector<Length> lengths(4 + (snapshot.cameras.size() > 1 ? 1 : 0), Length::shrink());
  lengths[lengths.size() - 2] = Length::fill();
  row->main_lengths = std::move(lengths);
  auto bar = std::make_unique<ui::Container<Message>>(std::move(row));
  bar->width = Length::fill();
  bar->height = Length::fixed(stage::kToolbarHeight - 1);  // with the rule above it, the toolbar's height
  bar->align_y = ui::Align::center;
  bar->background = palette.surface;
  bar->border = {palette.separator, 0, 0};
  auto col = ui::column<Message>();
  col->width = Length::fill();
  auto rule = std::make_unique<ui::Container<Message>>(
      std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(1)));
  rule->width = Length::fill();
  rule->background = palette.separator;
  col->push(std::move(rule));
  col->push(std::move(bar));
  return col;
}

ui::Element<Message> Workbench::activity_panel(const Palette& palette) const {
  auto list = ui::column<Message>();
  list->width = Length::fill();
  list->spacing = 2;
  // Newest first; the camera asked about is marked.
  constexpr std::size_t kShown = 200;
  std::size_t shown = 0;
  for (auto it = snapshot.activity.rbegin(); it != snapshot.activity.rend() && shown < kShown; ++it, ++shown) {
    const auto& a = *it;
    const std::int64_t at = static_cast<std::int64_t>(a.finished_at_ms.value_or(a.submitted_at_ms));
    const auto texts = time_format::format_local(at).value_or(time_format::timestamp_text());
    auto line = ui::row<Message>();
    line->spacing = 8;
    line->cross = ui::Align::start;
    line->push(time_format::log_line_view<Message>(texts, palette, kActivityNodes | a.id));
    auto words = ui::column<Message>();
    words->spacing = 1;
    std::string head = a.label;
    if (a.camera) {
      const std::string camera = format::camera_label(families.get(), *a.camera);
      if (head.find(camera) == std::string::npos) head += " · " + camera;
    }
    words->push(label(std::move(head), 12, palette.text, FontWeight::medium));
    const Color state_ink = a.state == session::activity::ActivityState::failed ? palette.danger : palette.text_secondary;
    words->push(label(fmt::format("{} · {}", client_activity::frames_text(a), actor_text(a.actor)), 11, state_ink));
    if (a.detail)
      words->push(std::make_unique<ui::Paragraph<Message>>(*a.detail, Font{FontFamily::sans, 11},
                                                           [c = palette.text_secondary](const Palette&) { return c; }));
    line->push(std::move(words));
    auto cell = std::make_unique<ui::Container<Message>>(std::move(line));
    cell->width = Length::fill();
    cell->padding = 4;
    if (layout.activity_camera && a.camera == layout.activity_camera) cell->background = palette.selection;
    list->push(std::move(cell));
  }
  if (snapshot.activity.empty())
    list->push(label("Nothing has happened in this session yet.", 12, palette.text_secondary));
  auto scroll = std::make_unique<ui::Scrollable<Message>>(std::move(list));
  scroll->id = ui::named_id("activity-list");
  auto header = ui::row<Message>();
  header->width = Length::fill();
  header->cross = ui::Align::center;
  header->push(label("Activity", 13, palette.text, FontWeight::semibold));
  header->push(fill_space());
  auto copy = button::labelled<Message>(copied_recently(kActivityLogCopyKey) ? "Copied" : "Copy log",
                                        Font{FontFamily::sans, 12, FontWeight::medium});
  copy->label = "Copy activity log";
  copy->padding = 5;
  copy->style = style::emphasis;
  copy->on_press = Message(msg::CopyActivityLog{});
  copy->id = ui::named_id("activity-copy-log");
  header->push(std::move(copy));
  auto close = std::make_unique<button::Button<Message>>(icon(Icon::x, palette.text_secondary, 12));
  close->label = "Close Activity";
  close->padding = 3;
  close->style = style::plain;
  close->on_press = layout_msg(features::layout::ToggleActivity{});
  header->push(std::move(close));
  header->spacing = 8;
  header->main_lengths = {Length::shrink(), Length::fill(), Length::shrink(), Length::shrink()};
  auto col = ui::column<Message>();
  col->width = Length::fill();
  col->height = Length::fill();
  col->spacing = 6;
  col->padding = 10;
  col->push(std::move(header));
  col->push(std::move(scroll));
  col->main_lengths = {Length::shrink(), Length::fill()};
  auto panel = std::make_unique<ui::Container<Message>>(std::move(col));
  panel->width = Length::fill();
  panel->height = Length::fill();
  panel->background = palette.background;
  auto framed = ui::column<Message>();
  framed->width = Length::fill();
  framed->height = Length::fill();
  auto rule = std::make_unique<ui::Container<Message>>(
      std::make_unique<ui::Space<Message>>(Length::fill(), Length::fixed(1)));
  rule->width = Length::fill();
  rule->background = palette.separator;
  framed->push(std::move(rule));
  framed->push(std::move(panel));
  framed->main_lengths = {Length::shrink(), Length::fill()};
  return framed;
}

}  // namespace rudivedava::gui
