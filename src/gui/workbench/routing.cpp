// The routing of the window's messages: each to the part of the window that
// owns it, then what its handlers asked to be handled next.
#include "gui/features/layout/layout.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/status_strip/status_strip.hpp"
#include "gui/workbench/workbench.hpp"

#include <fmt/format.h>

#include "gui/workbench/jobs/jobs.hpp"
#include "gui/workbench/menus/native.hpp"
#include "gui/platform/global_menu.hpp"
#include "gui/prefs/writer.hpp"
#include "gui/runtime/accessibility/native_edit.hpp"
#include "gui/title_click/title_click.hpp"
#include "gui/runtime/window/window.hpp"
#include "gui/workbench/scrolling.hpp"
#include "gui/workbench/update_step.hpp"
#include "match/match.hpp"
#include "media/url.hpp"

namespace rudivedava::gui {

namespace {

// The display's frames, the stage's new pictures and its preview wake-ups,
// and pointer motion: too frequent to rebuild the menus after each.
bool high_rate(const Message& m) {
  if (m.is<msg::FrameTick>()) return true;
  if (const auto* s = m.get<msg::Stage>())
    return std::holds_alternative<features::stage::FrameReady>(s->msg) ||
           std::holds_alternative<features::stage::PreviewWake>(s->msg);
  if (const auto* l = m.get<msg::Layout>()) return std::holds_alternative<features::layout::PointerActivity>(l->msg);
  return false;
}

}  // namespace

Task Workbench::handled(const Message& m) {
  try {
    return handle_recorded(m);
  } catch (const std::exception& e) {
    // Whatever a handler throws ends here, as a notice; the pass goes on.
    report_failure(e.what());
    return {};
  }
}

Task Workbench::update_window(Message message) {
  // An edit from the accessibility service counts while it is current.
  if (auto* edit = const_cast<Message&>(unwrapped(message)).get<msg::NativeEdit>()) {
    Task t;
    text_input::unwrap_edit(*edit, [&](Message inner) { t = update_window(std::move(inner)); });
    return t;
  }
  // A message for a window of another workbench, or for one closed since.
  if (const auto* f = message.get<msg::ForWindow>(); f && f->window != window && f->window != settings_window) return {};
  if (closing != host::Closing::no) {
    switch (update_step::while_closing(message, window, settings_window)) {
      case update_step::WhileClosing::drop: return {};
      case update_step::WhileClosing::direct: return handled(unwrapped(message));
      case update_step::WhileClosing::handle: break;
    }
  }
  if (Task t; menu_bar_alone(message, t)) return t;
  now = clock();
  // The frame ages a scene holds stay what it said on every pass.
  if (!scene.frame_ages.empty()) features::status_strip::hold_frame_ages(*status_strip, scene.frame_ages, now);
  const Message& m = unwrapped(message);
  if (!m.is<msg::SessionChanged>()) ++window_changes_;
  // The settings window's own events (its close button, its size).
  if (Task t; settings_window_event(message, t)) return t;
  const bool covered_before = menus_covered(*this);
  // A new picture alone leaves the panels beside it as they were.
  const auto* staged = m.get<msg::Stage>();
  const bool new_picture = staged && std::holds_alternative<features::stage::FrameReady>(staged->msg);
  const SideFacts sides_before = new_picture ? side_facts() : SideFacts{};
  Task t = handled(m);
  // A sheet that opens closes the menu bar, as does the window going to the
  // background; what a screen reader could do in the window is offered
  // afresh whenever a sheet comes or goes.
  const bool covered = menus_covered(*this);
  const auto* unfocused = m.get<msg::WindowUnfocused>();
  if ((!covered_before && covered) || (unfocused && unfocused->window == window)) menu_bar.reset();
  if (covered != covered_before) t.join(update_step::forget_actions(window));
  // The desktop's global menu shows the focused window's menus, refreshed
  // after every update but the high-rate ticks.
  if (!high_rate(m)) sync_global_menu();
  features::stage::apply_performance(*stage, efficiency, prefs.performance);
  const auto* c = selected_camera();
  retarget_layout(c, covered);
  features::stage::follow_pass(*stage, stage_context(c), stage_box(true));
  // A sequence that waits to take its frame draws on every display frame.
  screenshot_wants_frames = screenshot_run && screenshot_run->sequence && screenshot_run->armed && !screenshot_run->in_flight;
  if (new_picture) vouch_for_sides(sides_before);
  return t;
}

// The plain sheets' updates, made by the build (plain_sheet.hpp).
#define RDV_FEATURE(member, feature)
#define RDV_FEATURE_CARRIED(member, feature, Carrier, lift, handler)
#define RDV_SHEET(member, feature, Carrier, lift) Task route_sheet(Workbench& w, const msg::Carrier& m);
#include "gui/features/features.inc"
#undef RDV_FEATURE
#undef RDV_FEATURE_CARRIED
#undef RDV_SHEET

namespace {

// A handler's task; none from a handler that starts nothing.
template <class F>
Task as_task(F&& handle) {
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    handle();
    return {};
  } else {
    return handle();
  }
}

// What the host or the runtime takes before a workbench sees it, and the
// window's mode, which the edit history takes on its way in.
template <class T>
concept NotTheWorkbenchs = match::OneOf<T, msg::ForWindow, msg::ToWindow, msg::ConnectCamera, msg::QuitAll,
                                        msg::Accessibility, msg::NativeEdit, msg::RevealCamera,
                                        msg::WindowModeChanged>;

}  // namespace

Task Workbench::handle_message(const Message& m) {
  Task t = route(m);
  // What a handler asked to be handled next, in the order asked, after it
  // returned: no handler re-enters the routing.
  while (!routed_next_.empty()) {
    Message next = std::move(routed_next_.front());
    routed_next_.pop_front();
    t.join(route(next));
  }
  return t;
}

void Workbench::route_next(Message m) { routed_next_.push_back(std::move(m)); }

Task Workbench::route(const Message& m) {
  // A window that shows again after it was covered takes the newest frame
  // at once: while covered it waited for none.
  const auto shown_again = [this](bool was_hidden) {
    if (was_hidden && !layout->window_hidden && selection) features::stage::refresh(*stage, stage_context());
  };
  return match::match<Task>(
      m.value,
      [&](const NotTheWorkbenchs auto&) { return Task{}; },
      // Each feature's messages to the window's handler the list of features
      // names for them, a plain sheet's to its own update.
#define RDV_FEATURE(member, feature)
#define RDV_FEATURE_CARRIED(member, feature, Carrier, lift, handler) \
  [&](const msg::Carrier& c) { return as_task([&] { return handler(c.msg); }); },
#define RDV_SHEET(member, feature, Carrier, lift) [&](const msg::Carrier& c) { return route_sheet(*this, c); },
#include "gui/features/features.inc"
#undef RDV_FEATURE
#undef RDV_FEATURE_CARRIED
#undef RDV_SHEET
      [&](const msg::SessionChanged&) {
        // While a run prepares its frame, the driver's step is the tick's only work.
        if (screenshot_run && screenshot_run->armed) return screenshot_step();
        Task t = tick();
        if (screenshot_run) t.join(screenshot_step());
        return t;
      },
      [&](const msg::FrameTick& f) {
        refresh::record(refresh_tracker, f.at);
        if (screenshot_run && screenshot_run->sequence && screenshot_run->armed && !screenshot_run->in_flight)
          return screenshot_step();
        return Task{};
      },
      [&](const msg::DisplayChanged&) {
        // Another screen may have another rate and another scale: ask both,
        // and measure afresh once the window has settled there.
        window_metrics_requested_at = now;
        Task asked = refresh_interval_task(window);
        return std::move(asked.join(scale_factor_task(window)));
      },
      [&](const msg::ScreenshotReady& shot) {
        return screenshot_taken(Image{static_cast<std::uint32_t>(shot.value), shot.extra, shot.bytes});
      },
      [&](const msg::ScreenshotCameraAnswered& a) {
        screenshot_camera_answered(a);
        return Task{};
      },
      [&](const msg::CaptureDestinations& d) { return destinations_message(false, d.msg); },
      [&](const msg::RecordingDestinations& d) { return destinations_message(true, d.msg); },
      [&](const msg::ScaleFactor& s) {
        Task kept = layout_message(features::layout::Scaled{s.window, s.factor});
        // The picture is made for the main window's display pixels: on a
        // display of another scale it is made again.
        const auto scale = layout->window_scales.find(window);
        if (scale != layout->window_scales.end() && scale->second != stage->zoom.window_scale) {
          stage->zoom.window_scale = scale->second;
          features::stage::refresh(*stage, stage_context());
        }
        return kept;
      },
      [&](const msg::KeyPressed& k) { return commands_message(features::commands::Press{k.chord, k.captured}); },
      [&](const msg::FocusNext& f) {
        Task moved = commands_message(features::commands::MoveFocus{f.shift});
        return std::move(moved.join(scrolling::to_focus(window)));
      },
      [&](const msg::MenuCommand& c) { return commands_message(features::commands::Menu{c.command, c.argument}); },
      [&](const msg::MenuBar& b) { return menu_bar_message(b.msg); },
      // A double click in the window's drag area, as the desktop's setting says.
      [&](const msg::MainWindowAction&) { return title_double_click(window); },
      // The platform's news of the window's chrome is the layout's.
      [&](const msg::MainWindowResized& r) { return layout_message(features::layout::Resized{{r.width, r.height}}); },
      [&](const msg::RefreshInterval& r) { return layout_message(features::layout::DisplayRefresh{r.interval}); },
      [&](const msg::WindowFocused& f) {
        sheets_message(features::sheets::InUse{f.window});
        const bool was_hidden = layout->window_hidden;
        Task t = layout_message(features::layout::Focused{f.window});
        shown_again(was_hidden);
        return t;
      },
      [&](const msg::WindowUnfocused& u) {
        Task t = layout_message(features::layout::Unfocused{u.window});
        // The main window may be covered or minimised next: it is asked.
        if (u.window == window) t.join(occlusion_task(window));
        return t;
      },
      [&](const msg::OcclusionChanged& o) {
        const bool was_hidden = layout->window_hidden;
        Task t = layout_message(features::layout::Occluded{o.occluded});
        shown_again(was_hidden);
        return t;
      },
      [&](const msg::SystemAppearance& a) { return layout_message(features::layout::Appearance{a.appearance == 1}); },
      [&](const msg::CloseRequested& c) { return sheets_message(features::sheets::CloseRequested{c.window}); },
      [&](const msg::SettingsSaved& s) { return settings_saved(s); },
      [&](const msg::AdoptPrefs& a) {
        if (const auto* p = a.prefs.get()) {
          apply_prefs(*p);
          // Another window wrote this record: only this window's own keys may
          // still differ from what is on disk.
          if (saved_prefs) saved_prefs = prefs::window_settings(*p, *saved_prefs);
        }
        return Task{};
      },
      [&](const msg::AccessibilityAttached& a) {
        if (!a.attached)
          show_notice(std::string(notice::kAccessibilityUnavailable), std::nullopt, notice::Level::warning);
        return Task{};
      });
}

}  // namespace rudivedava::gui
