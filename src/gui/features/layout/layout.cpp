/*
 * Turns each layout message into changes of State, events for the window and at most one focus
 * task, and answers from that State what shows and what still moves. Handlers set flags and
 * instants; the header's retarget then compares visibility with the animation targets and starts
 * what differs. In a wide window the panel flags come in through Panels and change only by a
 * raised event, so a handler reads the values from before its message.
 */
#include "gui/features/layout/layout.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "match/match.hpp"

namespace rudivedava::gui::features::layout {

namespace {

// Without a camera sidebar_visible refuses unless sidebar_forced is set, so it is set here then,
// and cleared when a camera is selected.
void show_sidebar(State& s, const Panels& p, events::Events<Event>& raised) {
  s.image_only = false;
  s.sidebar_forced = !p.camera;
  if (p.wide) {
    raised.push_back(SidebarOpen{true});
  } else {
    s.sidebar_open_narrow = true;
    s.inspector_open_narrow = false;
  }
}

// Nothing is forced here: without a camera the flag is set, but inspector_visible stays false
// until one is selected.
void show_inspector(State& s, const Panels& p, events::Events<Event>& raised) {
  s.image_only = false;
  if (p.wide) {
    raised.push_back(InspectorOpen{true});
  } else {
    s.inspector_open_narrow = true;
    s.sidebar_open_narrow = false;
  }
}

// The named control takes the focus (a field's text selected, as every jump
// into a field has it).
BasicTask<Msg> focus(std::string_view id) {
  // The id is resolved now, so the operation holds a WidgetId and not a view of text that may be
  // gone when it runs.
  const WidgetId widget = ui::named_id(id);
  return BasicTask<Msg>::operation([widget] { return std::make_unique<FocusById>(widget); });
}

// Restarts both waits that read pointer_instant: the two seconds of fade_controls and the 500 ms
// of pointer_throttle_passed.
void pointer_moved(State& s, const Context& c) {
  s.pointer_instant = c.now;
  animate_to(s.controls_anim, c.now, 1, c.motion);
}

}  // namespace

Update update(State& s, const Msg& message, const Context& c) {
  Update u;
  auto& raised = u.events;
  const Panels& p = c.panels;
  match::match(
      message,
      [&](const ShowSidebar&) {
        const bool flag = p.wide ? p.sidebar_open : s.sidebar_open_narrow;
        // The same test as sidebar_visible, so a press closes only a sidebar that shows; under
        // image only it brings the panel back even with its flag on.
        if (!s.image_only && (p.camera || s.sidebar_forced) && flag) {
          // A sidebar forced open without a camera closes by dropping sidebar_forced alone, which
          // leaves the preference as it was.
          if (p.wide && p.camera) raised.push_back(SidebarOpen{false});
          s.sidebar_open_narrow = false;
          s.sidebar_forced = false;
        } else {
          show_sidebar(s, p, raised);
        }
      },
      [&](const ShowInspector&) {
        const bool flag = p.wide ? p.inspector_open : s.inspector_open_narrow;
        if (!s.image_only && p.camera && flag) {
          if (p.wide) raised.push_back(InspectorOpen{false});
          s.inspector_open_narrow = false;
        } else {
          show_inspector(s, p, raised);
        }
      },
      [&](const ToggleImageOnly&) {
        s.image_only = !s.image_only;
        if (s.image_only) {
          // The panels hint counts its two seconds from this instant in retarget.
          s.panels_hidden_at = c.now;
          // Entering counts as pointer activity: the controls show for a while.
          pointer_moved(s, c);
        }
      },
      [&](const ToggleActivity&) {
        s.activity_open = !s.activity_open;
        if (s.activity_open) s.image_only = false;
        else s.activity_camera.reset();
      },
      [&](const ShowActivity&) {
        s.activity_open = true;
        s.image_only = false;
      },
      [&](const ShowErrorInActivity& m) {
        s.activity_open = true;
        s.image_only = false;
        // The mark lasts until ToggleActivity closes the drawer; ShowActivity leaves it in place.
        s.activity_camera = m.camera;
      },
      [&](const PointerActivity&) { pointer_moved(s, c); },
      [&](const ControlsHovered& h) {
        s.controls_hovered = h.hovered;
        // Leaving starts no fade here: fade_controls does that, counting from the last pointer
        // movement.
        if (h.hovered) animate_to(s.controls_anim, c.now, 1, c.motion);
      },
      [&](const OpenInspector& m) {
        show_inspector(s, p, raised);
        if (m.at_once) animate_to(s.features_anim, c.now, 1, c.motion);
      },
      [&](const HoldSidebar&) {
        // Sets the preference and the narrow flag alike, so the request holds whichever width the
        // window has next.
        raised.push_back(SidebarOpen{true});
        s.sidebar_open_narrow = true;
        s.sidebar_forced = true;
      },
      [&](const ClosePanels&) {
        // One layer at a time: the first message leaves image only, the next closes the slide-over
        // panels. A wide window's preferences are untouched.
        if (s.image_only) s.image_only = false;
        else s.sidebar_open_narrow = s.inspector_open_narrow = false;
      },
      [&](const Resized& m) {
        // Stored before wide(s) is asked, since that reads the new size; p.wide still describes
        // the old one.
        s.window_size = m.size;
        // The narrow layout's slide-over panels start closed next time.
        if (wide(s)) s.sidebar_open_narrow = s.inspector_open_narrow = false;
      },
      [&](const Focused& m) {
        s.focused = true;
        s.focused_window = m.window;
        if (m.window == c.window) s.window_hidden = false;  // in front again
      },
      [&](const Unfocused& m) {
        // The focus moving between this workbench's two windows may report
        // the gain first.
        if (c.settings_window && s.focused_window && m.window != *s.focused_window) return;
        // Reached when the window losing focus is the recorded one, or when no other can hold it.
        // If Settings reports its gain before the main window's loss, the ids differ and the loss
        // was ignored above.
        s.focused = false;
        s.focused_window.reset();
      },
      [&](const Occluded& m) {
        if (m.occluded) s.window_hidden = *m.occluded;
      },
      [&](const Appearance& m) { s.system_dark = m.dark; },
      [&](const DisplayRefresh& m) {
        // A missing interval keeps the last one. The bounds are about 240 and 29 refreshes a
        // second: a reported 2 ms is kept as 4.167 ms.
        if (m.interval)
          s.display_interval =
              std::clamp(*m.interval, std::chrono::nanoseconds(4'167'000), std::chrono::nanoseconds(34'000'000));
      },
      [&](const Scaled& m) {
        // A display that gives no scale (0, not a number) keeps the last one.
        if (!(m.factor > 0) || !std::isfinite(m.factor)) return;
        // A report from a window that is neither of these adds no entry, so the map holds no scale
        // that WindowClosed would not clear.
        if (m.window == c.window || (c.settings_window && m.window == *c.settings_window))
          s.window_scales[m.window] = m.factor;
      },
      [&](const WindowClosed& m) {
        if (s.focused_window == m.window) s.focused_window.reset();
        s.window_scales.erase(m.window);
      },
      [&](const SelectPanel& m) { raised.push_back(TabChosen{m.tab}); },
      [&](const OpenPanel& m) {
        raised.push_back(TabChosen{m.tab});
        show_sidebar(s, p, raised);
        u.task = focus(m.tab == 1 ? "inspector-tab-1" : "inspector-tab-0");
      },
      [&](const ShowCameraFeatures&) {
        show_inspector(s, p, raised);
        u.task = focus("feature-search");
      },
      [&](const FocusFrameCount&) {
        raised.push_back(events::CloseGuide{});
        raised.push_back(TabChosen{0});
        show_sidebar(s, p, raised);
        u.task = focus("number:Count");
      },
      [&](const FocusConnect&) {
        raised.push_back(events::CloseGuide{});
        s.image_only = false;
        u.task = focus("connect-address");
      },
      [&](const CopyActivityLog&) { raised.push_back(LogCopyAsked{}); });
  return u;
}

// Image only wins over every flag. Being forced only stands in for the camera: the width's own
// open flag must be set as well.
bool sidebar_visible(const State& s, const Panels& p) {
  if (s.image_only || (!p.camera && !s.sidebar_forced)) return false;
  return p.wide ? p.sidebar_open : s.sidebar_open_narrow;
}

bool inspector_visible(const State& s, const Panels& p) { return p.camera && inspector_set(s, p); }

bool inspector_set(const State& s, const Panels& p) {
  return !s.image_only && (p.wide ? p.inspector_open : s.inspector_open_narrow);
}

// Only reads the instant; pointer_moved sets it. With the last move at 0 ms, 499 ms is refused and
// 500 ms passes, as does the first move of all.
bool pointer_throttle_passed(const State& s, Instant now) {
  return !s.pointer_instant || now - *s.pointer_instant >= std::chrono::milliseconds(500);
}

// The hint and the reveal follow the clock even when settled. The opening flags come from the
// targets, so a sidebar at 0.7 on its way to 0 counts as closing.
gui::stage::Animations animations(const State& s, Instant now, const Motion& m, bool settled) {
  gui::stage::Animations a;
  a.sidebar = settled ? s.sidebar_anim.target() : animated_value(s.sidebar_anim, now, m);
  a.features = settled ? s.features_anim.target() : animated_value(s.features_anim, now, m);
  a.sidebar_opening = s.sidebar_anim.target() > 0.5f;
  a.features_opening = s.features_anim.target() > 0.5f;
  a.chrome = settled ? s.chrome_anim.target() : animated_value(s.chrome_anim, now, m);
  a.activity = settled ? s.activity_anim.target() : animated_value(s.activity_anim, now, m);
  a.hint = animated_value(s.panels_hint_anim, now, m);
  a.reveal = animated_value(s.stage_reveal_anim, now, m);
  a.moving = !(m.reduce_motion || m.efficient);
  return a;
}

// Calls at 0, 1 and 2 s give false, false and true. The next wait counts from the call that was
// due, so a late one moves the rhythm along.
bool accessibility_check_due(State& s, Instant now) {
  if (s.accessibility_checked_at && now - *s.accessibility_checked_at < std::chrono::seconds(2)) return false;
  const bool first = !s.accessibility_checked_at;
  s.accessibility_checked_at = now;
  return !first;
}

// An AnimatedValue added to State must be listed here too, or this reports rest while it still
// runs.
bool animating(const State& s, Instant now, const Motion& m) {
  for (const AnimatedValue* v : {&s.controls_anim, &s.sidebar_anim, &s.features_anim, &s.chrome_anim, &s.activity_anim,
                                 &s.panels_hint_anim, &s.stage_reveal_anim})
    if (is_animating(*v, now, m)) return true;
  return false;
}

// Setting the instant along with the jump gives the controls their full two seconds; otherwise
// fade_controls could start at once.
void show_controls(State& s, Instant now) {
  s.pointer_instant = now;
  s.controls_anim.jump(1);
}

void scene_show_activity(State& s) { s.activity_open = true; }

void scene_peek(State& s) {
  if (!s.sidebar_open_narrow) s.inspector_open_narrow = true;
}

void scene_open_sidebar(State& s) { s.sidebar_open_narrow = true; }

void scene_image_only(State& s) { s.image_only = true; }

void scene_hint(State& s, Instant now) {
  show_controls(s, now);
  s.panels_hint_anim.jump(1);
}

}  // namespace rudivedava::gui::features::layout
