// What the window shows: its look, title and scale, the stage's model, the
// element tree of each of its windows, and the subscriptions it keeps.
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"
#include "gui/features/discovery/discovery.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/layout/layout.hpp"
#include "gui/features/notices/notices.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/status_strip/status_strip.hpp"
#include "gui/workbench/workbench.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "gui/features/notices/notices_view.hpp"
#include "gui/format/format.hpp"
#include "gui/workbench/menus/desktop_view.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/kept_layout.hpp"
#include "gui/workbench/window_layer.hpp"
#include "gui/workbench/stream_watch/strip_view.hpp"

namespace rudivedava::gui {

namespace {

using ui::Length;

// The session's activity as the window's activity subscription waits on it.
class ActivityWatch final : public WatchSource {
  // A wait that ends early when the window's watcher is told to stop.
  static void pause(std::chrono::milliseconds timeout, const std::stop_token& stop) {
    // The mutex guards no data; it is there because a condition variable waits on a lock. The
    // predicate is constantly false, so a spurious wake-up goes back to waiting and only the
    // timeout or the stop request ends the pause.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, timeout, [] { return false; });
  }

 public:
  explicit ActivityWatch(std::shared_ptr<session::Client> session) : session_(std::move(session)) {}
  // Waits for the next change and returns a counter of its own, which grows by one for each result
  // that reports a change. The counter comes back unmoved after a quiet timeout, so a caller
  // learns of a change by comparing it with the last value it had. The caller's own number is
  // handed back only when the stop was requested before the wait began.
  std::uint64_t wait_activity(std::uint64_t seen, std::chrono::milliseconds timeout, std::stop_token stop) override {
    if (stop.stop_requested()) return seen;
    try {
      // The watch is opened by the first wait rather than the constructor, and inside the try
      // block: when opening throws, watch_ stays null and the next call tries again.
      if (!watch_) watch_ = session_->watch(std::nullopt, session::activity_changes);
      const auto w = watch_->next(timeout, stop);
      if (w.changed()) ++revision_;
      if (w.ended) pause(timeout, stop);  // nothing more will change
    } catch (const std::exception&) {
      // A failure is not passed on, and the timeout is sat out first, so that a caller that loops
      // does not spin on an error that returns at once. A watch that was already open is kept and
      // asked again next time.
      pause(timeout, stop);
    }
    return revision_;
  }

 private:
  // Shared, so that the client lives at least as long as the watch that is opened from it.
  std::shared_ptr<session::Client> session_;
  std::unique_ptr<session::Watch> watch_;
  std::uint64_t revision_ = 0;
};

}  // namespace

// A vendor counts only together with a model: with a vendor and no model the name falls back to
// the label made from the id.
std::string camera_display_name(const camera::SourceFamilies& families, const types::CameraInfo& info) {
  if (!info.vendor.empty() && !info.model.empty()) return info.vendor + " " + info.model;
  if (!info.model.empty()) return info.model;
  return format::camera_label(families, info.id);
}

// An explicit preference wins; only the system setting looks at what the layout last recorded of
// the desktop's appearance.
bool dark(const Workbench& w) {
  switch (w.prefs.appearance) {
    case prefs::Appearance::dark: return true;
    case prefs::Appearance::light: return false;
    case prefs::Appearance::system: break;
  }
  return w.layout->system_dark;
}

Motion motion(const Workbench& w) {
  return {display_flags().reduce_motion, efficient(w)};
}

bool efficient(const Workbench& w) {
  return w.efficiency.get().efficient();
}

// With no settings window the layout's focus alone decides, whatever the id. With one open, the
// focused window must be the one asked about, and while the layout does not know which has the
// focus, the main window counts as focused.
const Theme& Workbench::theme(WindowId id) const {
  // Only the window with the focus has the coloured accent.
  const bool active = layout->focused && (!settings_window || layout->focused_window.value_or(window) == id);
  return style::theme_for(active, dark(*this), display_flags().increase_contrast);
}

std::string window_title(const Workbench& w) {
  const auto* c = Inside::selected_camera(w);
  if (!c) return "Rudivedava";
  const std::string& model = c->info.model;
  const auto same = std::count_if(w.snapshot.cameras.begin(), w.snapshot.cameras.end(),
                                  [&](const session::CameraSnapshot& o) { return o.info.model == model; });
  // The selected camera is among those counted when the snapshot lists it, so 2 is the first count
  // that means another camera shares the model.
  if (same < 2) return model;
  // Two of one model: the address tells them apart, else the serial number.
  if (c->info.address) {
    // An address whose label comes out empty leaves the bare model as the title; the serial number
    // is used only when the camera has no address at all.
    const std::string label = format::camera_label(w.families, *c->info.address);
    return label.empty() ? model : fmt::format("{} · {}", model, label);
  }
  return fmt::format("{} · S/N {}", model, c->info.serial);
}

std::string Workbench::title(WindowId id) const {
  if (settings_window && id == *settings_window) return "Settings";
  if (id == window) return window_title(*this);
  return "Rudivedava";
}

// The interface size applies to the main window and the settings window; an id that is neither
// gets 1.0, the unscaled size.
float Workbench::scale_factor(WindowId id) const {
  if (id == window || (settings_window && id == *settings_window)) return prefs::scale_factor(prefs.ui_scale);
  return 1.0f;
}

// Gathers one model from the snapshot, the selection and the features. The stage feature and the
// picture tools fill their shares into the same object by reference, so the order matters: a field
// assigned after such a call replaces what the call wrote there.
stage::Model Workbench::stage_model() const {
  stage::Model m;
  m.window_width = layout->window_size.width;
  if (const auto* c = selected_camera()) {
    m.connected = stage::Camera{camera_display_name(families, c->info), capabilities(*this, c->info), c->streaming,
                                c->frames, c->fps};
    m.status_message = features::copied_and_dismissed::camera_problem(*copied_and_dismissed, snapshot.cameras, c->info.id);
  }
  m.controls = animated_value(layout->controls_anim, now, motion(*this));
  m.pointer_throttle_passed = features::layout::pointer_throttle_passed(*layout, now);
  m.selected = selection;
  features::stage::model(*stage, stage_context(), stage_box(false), m);
  m.capture_pending = features::capture_panel::capturing(*capture_panel, selection);
  m.command_busy = features::features_column::stream_pending(*features_column, selection);
  m.network_scan_pending = discovery->scanning;
  m.disconnect_pending = features::connect_bar::disconnecting(*connect_bar, selection) ||
                         features::connect_bar::connecting(*connect_bar, selection);
  m.reopen_needed = selection && connect_bar->reopen_needed.count(*selection) > 0;
  m.frame_instant = now;
  m.spinner_epoch = booted_at;
  const stage::Animations a = layout_animations(*this);
  m.reveal = a.reveal;
  m.image_only = layout->image_only;
  m.moving = a.moving;
  // The frame goes in as a pointer into the stage's optional, null while there is no picture, so
  // it is good only while that optional keeps its value.
  features::picture_tools::model(*picture_tools, tools_context(),
                                 {stage->picture.stage_frame ? &*stage->picture.stage_frame : nullptr, stage->zoom,
                                  stage_box(false)},
                                 m);
  return m;
}

// Gives the last key again only if every program change since the last take was vouched for, the
// same object asks, and at least one change has passed. Taken at change 7 and vouched at 8, a take
// at 8 returns the old key. A second take at 8 finds vouched equal to made_at and gets a fresh
// one, as does a take at 9 that nobody vouched for.
std::uint64_t Workbench::KeptContent::take(const void* by, bool only, std::optional<WindowId> other) {
  const std::uint64_t changes = ui::program_changes();
  const bool holds = clean && made_by == by && vouched == changes && vouched > made_at;
  if (!holds) key = ui::fresh_key();
  made_by = by;
  made_at = vouched = changes;
  clean = true;
  only_window = only;
  other_settings_window = other;
  return key;
}

// Vouches that the change just made leaves the kept content as it was. It must be called for each
// change in turn: with vouched at 7, a call at change 9 clears clean, because 8 went by without a
// word. Once cleared, clean stays so until the next take, whatever later calls say.
void Workbench::KeptContent::vouch(bool alone, bool only, std::optional<WindowId> other) {
  const std::uint64_t change = ui::program_changes();
  clean = clean && alone && vouched + 1 == change && only_window == only && other_settings_window == other;
  vouched = change;
}

// This is no plain getter: it goes through take, so a second call within the same change returns a
// fresh key and the content kept under the first is not found again. Call it once for each pass.
std::uint64_t Workbench::content_key() const { return kept_content_.take(this, only_window, other_settings_window); }

// What the side panels depend on in the picture and its tools, gathered so that it can be compared
// before and after a change. Only the frame's presence and size count: a new frame of the same
// size compares equal, so a running stream does not by itself remake the panels.
Workbench::SideFacts Workbench::side_facts() const {
  SideFacts f;
  if (const auto& shown = stage->picture.stage_frame) {
    f.picture = true;
    f.width = shown->frame_width;
    f.height = shown->frame_height;
  }
  f.histogram = features::picture_tools::histogram_shown(*picture_tools);
  f.focus = features::picture_tools::focus_shown(*picture_tools);
  return f;
}

// The caller takes side_facts before it applies a change and hands them in here afterwards. The
// panels stay kept only if the facts came out the same and nothing is animating.
void Workbench::vouch_for_sides(const SideFacts& before) {
  kept_sides_.vouch(before == side_facts() && !animating(), only_window, other_settings_window);
}

std::uint64_t Workbench::sides_key() const { return kept_sides_.take(this, only_window, other_settings_window); }

ui::Element<Message> Workbench::content_view(const Palette& palette) const {
  auto model = stage_model();
  auto stack = std::make_unique<ui::Stack<Message>>();
  // The welcome view shows only without a camera: a camera's pass does not
  // gather what it would show.
  ui::Element<Message> welcome;
  // The closure owns its copy of the model because it runs later, once the room is known. The
  // palette is held by reference and has to outlive the element.
  if (!model.stage_frame && !model.connected)
    welcome = std::make_unique<ui::Responsive<Message>>(
        [m = welcome_model(), families = families, &palette](Size room) { return welcome::view(m, families.get(), palette, room); });
  stage::Slots slots;
  // Asked for once and shared by the panels: asking again for each would give a fresh key every
  // time, and no panel would be kept.
  const std::uint64_t sides = sides_key();
  // Each panel under a key of its own: where one comes or goes, another
  // never takes its place's kept content.
  const auto side = [&](int part, ui::Element<Message> (Workbench::*make)(const Palette&) const) {
    const std::uint64_t key = ui::key_of(sides, part);
    return ui::kept<Message>(key, [this, &palette, key, make] {
      return std::make_unique<ui::KeptLayout<Message>>(key, (this->*make)(palette));
    });
  };
  // Made only while they show, as the panels' own views say.
  const auto a = layout_animations(*this);
  if (stage::panel_visible(a.sidebar, a.sidebar_opening)) slots.sidebar = side(0, &Workbench::panel_list);
  if (selected_camera() && stage::panel_visible(a.features, a.features_opening))
    slots.features = side(1, &Workbench::features_column_view);
  slots.activity = side(2, &Workbench::activity_panel);
  slots.toolbar = side(3, &Workbench::toolbar);
  if (const auto strip = strip_context(); features::status_strip::shown(strip))
    slots.status = stream_watch::status_strip(features::status_strip::model(*status_strip, strip), palette);
  // In a narrow window the first-frame panel stays clear of the slide-overs.
  if (!wide(*this)) {
    if (slots.sidebar && stage::panel_visible(a.sidebar, a.sidebar_opening))
      model.inset_left = stage::panel_width(a.sidebar, a.sidebar_opening);
    if (slots.features && stage::panel_visible(a.features, a.features_opening))
      model.inset_right = stage::panel_width(a.features, a.features_opening);
  }
  // The slots are moved away here, and the model is read by stage::view in the same call, so the
  // insets above have to be settled before this step.
  stack->push(stage::body(layout->window_size.width, layout_animations(*this), std::move(slots),
                          stage::view(model, palette, std::move(welcome)), palette));
  // The toolbar's middle shows the notice; with the toolbar hidden it shows
  // over the picture.
  if (notices->shown && layout->image_only)
    stack->push(lifted<msg::Notices>(features::notices::view(*notices->shown, layout->window_size.width, palette)));
  auto content = std::make_unique<ui::Container<Message>>(std::move(stack));
  content->id = ui::named_id("workbench-root");
  content->width = Length::fill();
  content->height = Length::fill();
  // Nothing inside takes input while a close is finished or the dialog asks.
  ui::Element<Message> root = window_layer::blocked_scope(std::move(content), closing != host::Closing::no);
  // Only the content beneath was put in the blocked scope; what sheets_view adds comes around it
  // and is not blocked with it.
  return sheets_view(std::move(root), palette);
}

// Builds the window from the inside out: the kept content, the menu bar, the keyboard handling,
// then the observer that paces frames. The last three are made anew on each pass, so they must
// stay outside the kept part to show a change that was vouched for.
ui::Element<Message> Workbench::view(WindowId id) const {
  if (settings_window && id == *settings_window) return settings_window_view();
  const Palette& palette = Palette::from(theme(window));
  // A pass that changes only the menu bar lays out and draws none of it.
  const std::uint64_t key = content_key();
  ui::Element<Message> root = ui::kept<Message>(
      key, [this, &palette, key] { return std::make_unique<ui::KeptLayout<Message>>(key, content_view(palette)); });
  {
    std::vector<menus::Pending> awaited;
    root = menus::desktop::with_bar(std::move(root), {menu_bar, view_bar_menus(menus_window(awaited)), layout->window_size},
                                    palette, menu_bar_msg);
  }
  root = keyboard_root(std::move(root), edit_request(*this, window));
  // The frame on screen, for pacing the picture against what is drawn.
  return std::make_unique<pacing::Observer<Message>>(std::move(root), stage->draws,
                                                     features::stage::shown(*stage, stage_context()),
                                                     stage_msg(features::stage::PreviewWake{}));
}

std::optional<Subscription> Workbench::frame_watcher() const {
  // A covered or minimised window waits for no frames.
  if (layout->window_hidden && !screenshot_run) return std::nullopt;
  auto watcher = features::stage::subscriptions(*stage, stage_context());
  if (!watcher) return std::nullopt;
  return std::move(*watcher).map("stage", [](features::stage::Msg m) { return stage_msg(std::move(m)); });
}

// One watch object is made and handed out on each call, since it holds the open watch and the
// revision; a new one each time would start counting from 0 again.
Subscription Workbench::activity_watcher() const {
  if (!activity_) activity_ = std::make_shared<ActivityWatch>(session);
  return watch_activity_stream(activity_);
}

PollFacts Workbench::poll_facts() const {
  PollFacts f;
  f.needs_quick_poll = screenshot_requests() || discovery->searching || discovery->scanning ||
                       features::connect_bar::in_flight(*connect_bar) > 0 ||
                       features::capture_panel::sent_for(*capture_panel, std::nullopt) ||
                       features::features_column::in_flight(*features_column, std::nullopt);
  // A run counts as running even between steps; a step is pending while it is armed, in flight,
  // taking a single shot or working through a sequence.
  if (screenshot_run) {
    f.screenshot = ScreenshotRun::running;
    f.screenshot_step_pending = screenshot_run->armed || screenshot_run->in_flight || screenshot_run->single ||
                                screenshot_run->sequence.has_value();
  }
  f.hidden = layout->window_hidden;
  const auto* c = selected_camera();
  f.camera_streaming = c && c->streaming;
  f.focused = layout->focused;
  return f;
}

// The handler answers each event with no message, so this subscription never leads to an update;
// what matters is that it is kept.
Subscription Workbench::accessibility_channel() const {
  return listener("accessibility", [](const platform::Event&, bool) -> std::optional<Message> { return std::nullopt; });
}

}  // namespace rudivedava::gui
