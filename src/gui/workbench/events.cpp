// What the window does with each event a feature's update raises: one
// handler per event type, declared together in the window's header. This
// file holds the shared events and those of the capture and video panels,
// the sign-in sheet, the connect bar, the picture tools, the stage, the
// Features column, the update checks and the analytics sheet;
// events_settings.cpp, events_assistant.cpp and events_commands.cpp hold the
// rest.
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/features/features_column/features_column.hpp"
#include "gui/features/guide_sheet/guide_sheet.hpp"
#include "gui/features/measurements/measurements.hpp"
#include "gui/features/picture_tools/picture_tools.hpp"
#include "gui/features/sign_in/sign_in.hpp"
#include "gui/features/stage/stage.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/workbench/scrolling.hpp"
#include "gui/workbench/workbench.hpp"

#include <any>

#include <fmt/format.h>

#include <fmt/format.h>
#include "gui/runtime/accessibility/scroll.hpp"

#include "gui/format/format.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "logins/store/key.hpp"
#include "replies/capture.hpp"

namespace rudivedava::gui {

Task Workbench::on(features::events::Notice e) {
  show_notice(std::move(e.text), std::move(e.detail), e.level, e.routine);
  return {};
}

Task Workbench::on(features::events::Withdraw) {
  notices_message(features::notices::Withdraw{});
  return {};
}

Task Workbench::on(features::events::Operation) {
  ++window_changes_;
  return {};
}

Task Workbench::on(features::events::Focus e) {
  return Task::operation([id = ui::named_id(e.id)] { return std::make_unique<FocusById>(id); });
}

Task Workbench::on(features::events::CloseGuide) {
  features::guide_sheet::close(*guide_sheet);
  return {};
}

Task Workbench::on(features::events::Section e) {
  using Which = features::events::Section::Which;
  auto& s = panel_sections;
  switch (e.which) {
    case Which::capture_options: s.capture_options_open = e.open; break;
    case Which::capture_tags: s.capture_tags_open = e.open; break;
    case Which::dataset: s.dataset_open = e.open; break;
    case Which::video_settings: s.video_settings_open = e.open; break;
    case Which::record_location: s.record_location_open = e.open; break;
    case Which::storage: s.storage_open = e.open; break;
  }
  return {};
}

Task Workbench::on(features::events::Prefs e) {
  e.keep(prefs);
  return {};
}

Task Workbench::on(features::events::Reopen e) {
  return connect_bar_message(features::connect_bar::ReopenNeeded{std::move(e.camera)});
}

Task Workbench::on(features::events::Copy e) {
  route_next(copied_and_dismissed_msg(features::copied_and_dismissed::CopyText{std::move(e.text)}));
  return {};
}

// What a view the window built for a feature's view sent, handled as if it
// had come on its own.
Task Workbench::on(features::events::Embedded e) {
  route_next(std::any_cast<Message>(std::move(e.message)));
  return {};
}

// ---- capture_panel ----

Task Workbench::on(features::capture_panel::Flash e) {
  return picture_tools_message(features::picture_tools::CaptureSaved{std::move(e.camera)});
}

Task Workbench::on(features::capture_panel::Stored) {
  features::storage_limits::read_again_soon(*storage_limits);
  return {};
}

Task Workbench::on(features::capture_panel::TagToFill e) {
  route_next(cards_message(features::dataset_cards::FillInTag{e.kind}));
  return {};
}

// ---- video_panel ----

Task Workbench::on(features::video_panel::RecordingEnded) {
  return capture_panel_message(features::capture_panel::NumberTaken{});
}

// The capture panel shows saved files in the file manager, a recording's too.
Task Workbench::on(features::video_panel::Reveal e) {
  route_next(capture_panel_msg(features::capture_panel::RevealFile{std::move(e.path)}));
  return {};
}

// ---- sign_in ----
Task Workbench::on(features::sign_in::Dismissed e) {
  const auto context = sign_in_context(*this);
  features::connect_bar::dismiss_sign_in(*connect_bar, [&](const std::string& camera) {
    return features::sign_in::login_key(context, camera) == e.address;
  });
  return {};
}

Task Workbench::on(features::sign_in::Connect e) {
  const std::string address = e.address;
  Task out = connect_to(address, std::move(e.login), e.remember);
  // A connect that could not be sent leaves the sheet for another try.
  if (!features::connect_bar::connecting(*connect_bar, address)) features::sign_in::connect_not_sent(*sign_in);
  return out;
}

// ---- connect_bar ----
// A connect answered: the sign-in sheet hears of it; one that worked joins
// the recent cameras and may start the live view.
Task Workbench::on(features::connect_bar::Outcome done) {
  if (done.error) {
    features::sign_in::refused(*sign_in, sign_in_context(*this),
                               {done.camera, done.login_supplied, done.address_user, done.dismissed, done.said},
                               *done.error);
    return {};
  }
  Task saving = deliver<msg::SignIn>(
      features::sign_in::connected(*sign_in, sign_in_context(*this), done.camera, std::move(done.to_save)));
  remember_recent(done.camera, done.connected ? &*done.connected : nullptr);
  if (done.connected) saving.join(start_connected(*done.connected));
  return saving;
}

// A recent camera forgotten: a saved sign-in of it goes with it.
Task Workbench::on(features::connect_bar::DropRecent e) {
  Task saving;
  const auto context = sign_in_context(*this);
  if (features::sign_in::saved_user(*sign_in, context, e.camera))
    if (auto key = logins::try_key(features::sign_in::login_key(context, e.camera)))
      saving = deliver<msg::SignIn>(features::sign_in::forget(*sign_in, context, std::move(*key), true));
  std::erase_if(prefs.recent, [&](const prefs::Recent& r) { return r.target == e.camera; });
  return saving;
}

// The bar's access fixes are copied as any copied text is.
Task Workbench::on(features::connect_bar::CopyFix e) {
  route_next(copied_and_dismissed_msg(features::copied_and_dismissed::CopyText{std::move(e.command)}));
  return {};
}

// The bar's toolbar and scan buttons open what they name.
Task Workbench::on(features::connect_bar::Asked e) {
  using What = features::connect_bar::Asked::What;
  switch (e.what) {
    case What::scan_network: route_next(discovery_msg(features::discovery::ScanNetwork{})); break;
    case What::scan_report: route_next(discovery_msg(features::discovery::ShowNetworkReport{true})); break;
    case What::settings: route_next(settings_msg(features::settings_window::ShowSettings{true})); break;
    case What::guide: route_next(guide_message(features::guide_sheet::ShowGuide{true})); break;
    case What::assistant: route_next(assistant_msg(features::assistant::ShowPanel{true})); break;
    case What::agent_briefing: route_next(guide_message(features::guide_sheet::ShowAgentSheet{true})); break;
    case What::session_command: route_next(commands_msg(features::commands::CopySessionCommand{})); break;
  }
  return {};
}

// ---- picture_tools ----
// The feature's row comes into view with the Features column, marked. The
// keyboard goes to its input, the column scrolled to it, in place of the
// search the column opens on; without an input it stays in the search.
Task Workbench::on(features::picture_tools::ShowFeature e) {
  const bool input = features::features_column::show_feature(*features_column, features_column_context(), e.name);
  Task to_search = layout_message(features::layout::ShowCameraFeatures{});
  if (!input) return to_search;
  return scrolling::focus(fmt::format("feature:{}", e.name), window);
}

// ---- stage ----
Task Workbench::on(features::stage::Taken e) {
  features::picture_tools::note_frame(*picture_tools, e.frame, true, tools_context());
  return {};
}

// ---- features_column ----
Task Workbench::on(features::features_column::StreamChanged) {
  features::stage::stream_changed(*stage, now);
  return {};
}

// What the column's buttons ask is done as the capture panel's, the
// network report's, the setups sheet's, the picture tools' and the
// assistant's own buttons do it.
Task Workbench::on(features::features_column::ScanAndSave) {
  route_next(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  return {};
}

Task Workbench::on(features::features_column::ShowNetworkReport) {
  route_next(discovery_msg(features::discovery::ShowNetworkReport{true}));
  return {};
}

Task Workbench::on(features::features_column::OpenSetups e) {
  using features::setups::Mode;
  route_next(setups_msg(features::setups::Open{e.save ? Mode::Save : Mode::List}));
  return {};
}

Task Workbench::on(features::features_column::ToggleHistogram) {
  route_next(picture_tools_msg(features::picture_tools::ToggleHistogram{}));
  return {};
}

Task Workbench::on(features::features_column::ToggleFocusRegion) {
  route_next(picture_tools_msg(features::picture_tools::ToggleFocusRegion{}));
  return {};
}

// ---- update checks ----

Task Workbench::on(features::update_checks::HideSettings) {
  return settings_message(features::settings_window::ShowSettings{false});
}

Task Workbench::on(features::update_checks::OpenLink e) {
  try {
    if (!opener) throw Error("this window cannot start the desktop's browser");
    opener->open_checked_link(e.address);
  } catch (const std::exception& x) {
    show_notice("Couldn't open the link", e.address + ": " + x.what(), notice::Level::error);
  }
  return {};
}

// ---- measurements ----

Task Workbench::on(features::measurements::PageShown e) {
  // The other tab shows from its start.
  analytics_sheet->sheet_flag = false;
  // Back on the charts: they load afresh at once.
  if (e.page == analytics::Page::charts) return analytics_message(features::analytics_sheet::AcquisitionShown{true});
  return {};
}

Task Workbench::on(features::measurements::PreferencesChanged e) {
  // Edits persist with the window's preferences, without a save of their own.
  features::measurements::write_preferences(prefs.video_analytics, e.preferences);
  return {};
}

Task Workbench::on(features::measurements::KeysInSettings e) {
  Task out = settings_message(features::settings_window::ShowKeys{e.provider});
  out.join(settings_message(features::settings_window::ShowSettings{true}));
  return out;
}

}  // namespace rudivedava::gui
