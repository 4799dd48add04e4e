// The sheet layer of a workbench window: which sheet is in front, the sheets
// the workbench builds itself, and their stacking over the window content.
#include <algorithm>

#include <fmt/format.h>

#include "gui/capture/pieces.hpp"
#include "gui/elements/elements.hpp"
#include "gui/elements/sheet.hpp"
#include "gui/features/sign_in/view.hpp"
#include "gui/mod/workbench.hpp"
#include "gui/sheet/sheet.hpp"

namespace rudivedava::gui {

using ui::Length;

// Tracks the window in the middle range only: a window 400 high gives 336, one 800 high stops at
// 460, and one 280 high gets the floor of 240 rather than 216.
float sign_in_height_bound(float window_height) { return std::clamp(window_height - 64, 240.0f, 460.0f); }

// Has a floor but no ceiling: a window 1000 high allows 920, while one 360 high still gets 320.
float sheet_height_bound(float window_height) { return std::max(window_height - 80, 320.0f); }

bool Workbench::has_modal() const {
  // The other sheets (assistant, network report, resources, software
  // update, setups, analytics, destination editors) have no opener in this
  // build yet.
  return sign_in.sheet.has_value() || guide_sheet.open || (settings.shown && !settings_window);
}

// One kind at most comes back, in the order of these tests, so a sign-in sheet hides settings or a
// guide that is open at the same time without closing it. An empty result doesn't mean a bare
// window: sheet_view may still be fading the backdrop out.
std::optional<SheetKind> Workbench::front_sheet() const {
  if (sign_in.sheet) return SheetKind::sign_in;
  // The settings shown inside the window (a screenshot run) come first.
  if (settings.shown && !settings_window) return SheetKind::settings;
  if (const auto page = features::guide_sheet::page(guide_sheet))
    return *page == features::guide_sheet::Page::agent_briefing ? SheetKind::agent_briefing : SheetKind::quick_guide;
  return std::nullopt;
}

// Gathers what the guide's two pages show from the live state, afresh on each call. Fields that
// are skipped below keep their defaults, and the feature's own guide_model finishes the result.
scene::GuideModel Workbench::guide_model() const {
  scene::GuideModel m;
  m.platform = keys::linux_platform;
  if (!update_checks.demo) m.announced_version = update_checks.settings.announce();
  m.connected = snapshot.cameras.size();
  m.streaming = std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                            [](const session::CameraSnapshot& c) { return c.streaming; });
  // The scanner capability outranks the profile: a camera that reports it is shown as a document
  // scanner whatever kind its profile names.
  if (const auto* camera = selected_camera()) {
    m.camera_selected = true;
    m.kind = capabilities(camera->info).document_scanner ? camera_profile::CameraKind::document_scanner
                                                         : camera->info.profile.kind;
  }
  if (const auto& last = capture_panel.last_capture) m.last_saved = scene::LastSaved{last->path, last->files};
  m.series_saved = capture_panel.series_saved;
  m.can_reveal = opener != nullptr;
  const auto found = features::discovery::found(discovery);
  m.discovered_any = !found.empty();
  // A simulated camera among the discovered or the recent ones, as its
  // family tells.
  const auto simulated = [this](const std::string& id) {
    // Judged by the id alone, with an empty second argument, because recent targets, pending
    // operations and running captures are held here as plain ids.
    return families.get().describe(id, {}).family == "simulator";
  };
  // Discovered cameras count by capability or by id; recent ones have only their target to go by.
  m.simulator_known =
      std::any_of(found.begin(), found.end(),
                  [&](const types::CameraInfo& c) { return capabilities(c).simulated || simulated(c.id); }) ||
      std::any_of(prefs.recent.begin(), prefs.recent.end(), [&](const prefs::Recent& r) { return simulated(r.target); });
  // An operation for a simulated camera is under way (a screenshot scene
  // holds one for its fixture camera).
  m.simulator_pending = std::any_of(pending.begin(), pending.end(),
                                    [&](const Pending& p) { return p.camera && simulated(*p.camera); }) ||
                        std::any_of(capture_panel.capturing.begin(), capture_panel.capturing.end(), simulated);
  // Either reason is enough: a capture already running for the selection, or a problem that the
  // capture command itself reports.
  m.capture_blocked = features::capture_panel::capturing(capture_panel, selection) ||
                      capture::command_problem(capture_model()).has_value();
  m.session_command = sidebar::session_command(session_name);
  m.version_line = about_line();
  m.copied = copied;
  m.now = now;
  m.max_height = sheet_height_bound(layout.window_size.height);
  return features::guide_sheet::guide_model(guide_sheet, std::move(m), now, motion());
}

// Ends in one of three ways: the content alone once no sheet is open and the fade has reached
// zero, the content under a fading scrim, or the content framed with the front sheet.
ui::Element<Message> Workbench::sheet_view(ui::Element<Message> content, const Palette& palette) const {
  // Covered content is drawn but takes no input, no overlays and no part in
  // widget operations (a focus request for one of its ids finds nothing).
  content = blocked_scope(std::move(content), has_modal());
  const float backdrop = animated_value(sheet_fade, now, motion());
  const auto kind = front_sheet();
  if (!kind) {
    if (backdrop <= 0) return content;
    // The backdrop fades out after the last sheet closed; it takes no presses.
    auto scrim = std::make_unique<ui::Container<Message>>(std::make_unique<ui::Space<Message>>(Length::fill(), Length::fill()));
    scrim->width = scrim->height = Length::fill();
    // The fade scales the palette's own alpha, so a scrim of 0.4 is drawn at 0.2 halfway through.
    // The clamp keeps a fade value above 1 from making it denser than the palette says.
    scrim->background = palette.scrim.with_alpha(palette.scrim.a * std::clamp(backdrop, 0.0f, 1.0f));
    auto stack = std::make_unique<ui::Stack<Message>>();
    stack->push(std::move(content));
    stack->push(std::move(scrim));
    return stack;
  }
  if (*kind == SheetKind::sign_in) {
    // The dereference relies on front_sheet, which names this kind only while the sheet holds a
    // value.
    const features::sign_in::Sheet& open = *sign_in.sheet;
    features::sign_in::Model model{.sheet = open};
    model.camera = features::sign_in::camera_name(families.get(), open.address);
    model.can_remember = sign_ins.has_value();
    model.spinner_phase = capture::spinner_index(now, booted_at, false);
    model.max_height = sign_in_height_bound(layout.window_size.height);
    const Message cancel = sign_in_msg(features::sign_in::Cancel{});
    // Cancel is passed as the backdrop's message too, so a press beside the card ends the sign-in
    // just as its button does.
    return sheet_frame<Message>(std::move(content), features::sign_in::view(model, palette, sign_in_msg), cancel, backdrop,
                                palette, efficient());
  }
  Sheet s;
  s.palette = palette;
  // Stays empty for settings: a press on the backdrop sends nothing there, and the sheet closes
  // through its close message.
  std::optional<Message> on_backdrop;
  switch (*kind) {
    case SheetKind::sign_in: break;
    case SheetKind::settings:
      s.title = "Settings";
      s.close_message = settings_msg(features::settings_window::ShowSettings{false});
      s.content = features::settings_window::view(settings_model(), palette, settings_msg);
      s.width = 520;
      // Settings may use the whole window height, unlike the sheets that go through a height
      // bound.
      s.max_height = layout.window_size.height;
      s.header_rule = false;
      s.footer = features::settings_window::footer(features::settings_window::api_key_entry_open(settings, prefs),
                                                   palette, settings_msg);
      break;
    case SheetKind::quick_guide:
    case SheetKind::agent_briefing: {
      const scene::GuideModel guide = guide_model();
      const features::guide_sheet::ViewContext facts{
          guide, guide_sheet.agent_context, session_name,
          [this](std::string_view text) { return copied_recently(text); }, layout.window_size.height};
      auto card = features::guide_sheet::view(*kind == SheetKind::agent_briefing
                                                  ? features::guide_sheet::Page::agent_briefing
                                                  : features::guide_sheet::Page::quick_guide,
                                              facts, palette, guide_message);
      // The guide's view builds its own card and decides what a backdrop press does, so this path
      // bypasses the shared Sheet.
      return sheet_frame<Message>(std::move(content), std::move(card.card), std::move(card.on_backdrop), backdrop,
                                  palette, efficient());
    }
  }
  return sheet_frame<Message>(std::move(content), sheet(std::move(s)), std::move(on_backdrop), backdrop, palette,
                              efficient());
}

Task Workbench::guide_sheet_message(const features::guide_sheet::Msg& m) {
  // The flag is worked out before update changes anything, so it describes the window as the
  // message found it. An open guide counts as a modal here, and so does the close prompt.
  auto u = features::guide_sheet::update(guide_sheet, m, {has_modal() || close_prompt.has_value()});
  // Without a value from update the fade is left to run as it was.
  if (u.backdrop) sheet_fade.jump(*u.backdrop);
  return std::move(u.task).map(guide_message);
}

}  // namespace rudivedava::gui
