// What the window does with each event a feature's update raises: one
// handler per event type, the one place a feature's news reaches the rest
// of the window.
#include "gui/workbench/workbench.hpp"

#include <any>

#include <fmt/format.h>

#include "gui/accessibility/scroll.hpp"
#include <fmt/format.h>

#include "gui/features/assistant/inputs.hpp"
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
  features::guide_sheet::close(guide_sheet);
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
  features::storage_limits::read_again_soon(storage_limits);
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
  const auto context = sign_in_context();
  features::connect_bar::dismiss_sign_in(connect_bar, [&](const std::string& camera) {
    return features::sign_in::login_key(context, camera) == e.address;
  });
  return {};
}

Task Workbench::on(features::sign_in::Connect e) {
  const std::string address = e.address;
  Task out = connect_to(address, std::move(e.login), e.remember);
  // A connect that could not be sent leaves the sheet for another try.
  if (!features::connect_bar::connecting(connect_bar, address)) features::sign_in::connect_not_sent(sign_in);
  return out;
}

// ---- connect_bar ----
// A connect answered: the sign-in sheet hears of it; one that worked joins
// the recent cameras and may start the live view.
Task Workbench::on(features::connect_bar::Outcome done) {
  if (done.error) {
    features::sign_in::refused(sign_in, sign_in_context(),
                               {done.camera, done.login_supplied, done.address_user, done.dismissed, done.said},
                               *done.error);
    return {};
  }
  Task saving = deliver(features::sign_in::connected(sign_in, sign_in_context(), done.camera, std::move(done.to_save)),
                        sign_in_msg);
  remember_recent(done.camera, done.connected ? &*done.connected : nullptr);
  if (done.connected) saving.join(start_connected(*done.connected));
  return saving;
}

// A recent camera forgotten: a saved sign-in of it goes with it.
Task Workbench::on(features::connect_bar::DropRecent e) {
  Task saving;
  const auto context = sign_in_context();
  if (features::sign_in::saved_user(sign_in, context, e.camera))
    if (auto key = logins::try_key(features::sign_in::login_key(context, e.camera)))
      saving = deliver(features::sign_in::forget(sign_in, context, std::move(*key), true), sign_in_msg);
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
// The feature's row comes into view with the Features column.
Task Workbench::on(features::picture_tools::ShowFeature e) {
  features::features_column::clear_search(features_column);
  return layout_message(features::layout::ShowCameraFeatures{})
      .join(on(features::events::Focus{fmt::format("feature:{}", e.name)}));
}

// ---- stage ----
Task Workbench::on(features::stage::Taken e) {
  features::picture_tools::note_frame(picture_tools, e.frame, true, tools_context());
  return {};
}

// ---- features_column ----
Task Workbench::on(features::features_column::StreamChanged) {
  features::stage::stream_changed(stage, now);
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

Task Workbench::on(features::features_column::StopAssistantTask) {
  namespace a = features::assistant;
  route_next(assistant_msg(a::task_input(a::tasks::input::Stop{})));
  return {};
}

Task Workbench::on(features::features_column::TakeOverCamera e) {
  namespace a = features::assistant;
  route_next(assistant_msg(a::task_input(a::tasks::input::TakeOver{std::move(e.camera)})));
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
  analytics_sheet.sheet_flag = false;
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

// ---- the Settings window ----

Task Workbench::on(features::settings_window::Opened e) {
  settings_window = e.window;
  sheets_message(features::sheets::InUse{e.window});
  assistant.settings.set_visible(true);
  return {};
}

Task Workbench::on(features::settings_window::Closed e) {
  assistant.settings.set_visible(false);
  assistant.settings.clear_key();
  settings_window.reset();
  sheets_message(features::sheets::InUse{window});
  layout_message(features::layout::WindowClosed{e.window});
  return {};
}

Task Workbench::on(features::settings_window::ReadSignIns) {
  return deliver(features::sign_in::reload(sign_in, sign_in_context()), sign_in_msg);
}

Task Workbench::on(features::settings_window::AppearanceChosen e) {
  prefs.appearance = e.appearance;
  return {};
}

Task Workbench::on(features::settings_window::InterfaceSizeChosen e) {
  prefs.ui_scale = e.scale;
  stage.zoom.interface_scale = prefs::scale_factor(prefs.ui_scale);
  return {};
}

Task Workbench::on(features::settings_window::PerformanceChosen e) {
  prefs.performance = e.performance;  // the next pass hands it to the process
  return {};
}

Task Workbench::on(features::settings_window::AutoStartChosen e) {
  prefs.auto_start = e.on;
  return {};
}

Task Workbench::on(features::settings_window::KeysCardOpen e) {
  if (!prefs.video_analytics.is_object()) prefs.video_analytics = json::Value::object();
  prefs.video_analytics["keys_open"] = e.open;
  return {};
}

Task Workbench::on(features::settings_window::KeyMarked e) {
  // The assistant's settings share the store's items: they mark the key too.
  if (const auto entry = features::measurements::catalogue_entry(e.provider))
    return assistant_input(features::assistant::MarkKey{*entry, e.saved});
  return {};
}

Task Workbench::on(features::settings_window::SimulatorIncluded e) {
  prefs.include_simulator = e.include;
  return discovery_message(features::discovery::DiscoverCameras{});
}

Task Workbench::on(features::settings_window::SignInForgotten e) {
  // The remembered camera stays; the reply comes back as the sheet's input.
  return deliver(features::sign_in::forget(sign_in, sign_in_context(), e.key, false), sign_in_msg);
}

// "Open resource usage and limits" opens the resources sheet.
Task Workbench::on(features::settings_window::ResourcesAsked) {
  route_next(resources_msg(features::resources::Open{true}));
  return {};
}

Task Workbench::on(features::settings_window::UpdateChecksAsked e) {
  using features::settings_window::UpdatesAction;
  switch (e.request.action) {
    case UpdatesAction::check_now: return update_checks_message(features::update_checks::CheckAgain{});
    case UpdatesAction::set_automatic:
      return update_checks_message(features::update_checks::SetAutomatic{e.request.flag});
    case UpdatesAction::open_release_notes: return update_checks_message(features::update_checks::ReleaseNotes{});
    case UpdatesAction::show_details: return update_checks_message(features::update_checks::DetailsFromSettings{});
  }
  return {};
}

// ---- assistant ----

namespace {

// Whether a text field holds the keyboard: a field announces itself just
// before its focusable state.
class FindTyping final : public Operation {
 public:
  explicit FindTyping(std::shared_ptr<bool> typing) : typing_(std::move(typing)) {}
  void text_input(std::optional<WidgetId>, const Rect&) override { field_ = true; }
  void focusable(std::optional<WidgetId>, const Rect&, Focusable& f) override {
    if (field_ && f.is_focused()) *typing_ = true;
    field_ = false;
  }

 private:
  std::shared_ptr<bool> typing_;
  bool field_ = false;
};

// The keyboard to the widget unless the walk before found someone typing.
class FocusUnlessTyping final : public Operation {
 public:
  FocusUnlessTyping(WidgetId id, std::shared_ptr<bool> typing) : id_(id), typing_(std::move(typing)) {}
  void focusable(std::optional<WidgetId> id, const Rect&, Focusable& f) override {
    if (*typing_) return;
    if (id == id_) f.focus();
    else f.unfocus();
  }

 private:
  WidgetId id_;
  std::shared_ptr<bool> typing_;
};

// An approval arrived on the task sheet: its card scrolled into view (its
// buttons with it), then the keyboard to its field, one Tab before them,
// unless the person is typing in another field, whose text must not go
// into the card.
Task show_approval(std::string field, WindowId window) {
  namespace scroll = accessibility::scroll;
  Task t = Task::operation([card = ui::named_id(features::assistant::tasks::kApprovalCardWidget)] {
    return std::make_unique<scroll::Locate<Message>>(scroll::Target{scroll::ByWidget{card}});
  });
  auto typing = std::make_shared<bool>(false);
  t.join(Task::operation([typing] {
    *typing = false;
    return std::make_unique<FindTyping>(typing);
  }));
  t.join(
      Task::operation([id = ui::named_id(field), typing] { return std::make_unique<FocusUnlessTyping>(id, typing); }));
  t.join(scroll::locate_task<Message>(window));
  return t;
}

}  // namespace

Task Workbench::on(features::assistant::SaveDialog e) {
  // A review thread waits for the path: the dialog shows over this window.
  return Task::step([parent = window, asked = std::move(e.asked)](platform::Shell& shell, const Task::Publish&) {
    shell.dialogs().ask_file(parent, asked.dialog, asked.answer);
  });
}

Task Workbench::on(features::assistant::KeyMarked e) {
  // A key the prompt-measurement card shares: it reads its status again.
  if (e.provider.index() <= 2) return Task::message(settings_msg(features::settings_window::RefreshKeyStatus{}));
  return {};
}

Task Workbench::on(features::assistant::ApprovalFocus e) { return show_approval(std::move(e.field), window); }

Task Workbench::on(features::assistant::DatasetControl) {
  prefs.tab = prefs::Tab::capture;
  layout_message(features::layout::HoldSidebar{});
  panel_sections.dataset_open = true;
  return {};
}

Task Workbench::on(features::assistant::CameraControl e) {
  layout_message(features::layout::OpenInspector{.at_once = true});
  return Task::message(msg::RevealCamera{std::move(e.camera)});
}

Task Workbench::on(features::assistant::QuickCommandAsked) {
  // Settings give way to the panel, which opens as its own input.
  route_next(settings_msg(features::settings_window::ShowSettings{false}));
  return Task::message(assistant_msg(features::assistant::ShowPanel{true}));
}

Task Workbench::on(features::assistant::Follow e) {
  switch (e.link) {
    case features::assistant::Link::settings:
      return Task::message(settings_msg(features::settings_window::ShowSettings{true}));
    case features::assistant::Link::destination_editor:
      return Task::message(capture_panel_msg(features::capture_panel::OpenEditor{}));
  }
  return {};
}

// ---- layout ----

Task Workbench::on(features::layout::SidebarOpen e) {
  prefs.sidebar_open = e.open;
  return {};
}

Task Workbench::on(features::layout::InspectorOpen e) {
  prefs.inspector_open = e.open;
  return {};
}

Task Workbench::on(features::layout::TabChosen e) {
  prefs.tab = e.tab == 1 ? prefs::Tab::forward : prefs::Tab::capture;
  return {};
}

Task Workbench::on(features::layout::LogCopyAsked) {
  route_next(copied_and_dismissed_msg(features::copied_and_dismissed::CopyActivityLog{}));
  return {};
}

// ---- guide_sheet ----

Task Workbench::on(features::guide_sheet::Backdrop e) {
  return sheets_message(features::sheets::BackdropAt{e.strength});
}

// What the guide's buttons offer, handled next as the message of the part
// of the window that does it.
Task Workbench::on(features::guide_sheet::Follow e) {
  using features::guide_sheet::Offer;
  switch (e.offer) {
    case Offer::view_release: route_next(update_checks_msg(features::update_checks::ViewFromGuide{})); break;
    case Offer::enter_address: route_next(layout_msg(features::layout::FocusConnect{})); break;
    case Offer::try_simulator: route_next(connect_bar_msg(features::connect_bar::TrySimulator{})); break;
    case Offer::start_stream: route_next(features_column_msg(features::features_column::ToggleStreaming{})); break;
    case Offer::capture: route_next(capture_panel_msg(features::capture_panel::CaptureAndSave{})); break;
    case Offer::set_frame_count: route_next(layout_msg(features::layout::FocusFrameCount{})); break;
    case Offer::check_network: route_next(discovery_msg(features::discovery::ScanNetwork{})); break;
    case Offer::open_quick_command: route_next(assistant_msg(features::assistant::ShowPanel{true})); break;
  }
  return {};
}

Task Workbench::on(features::guide_sheet::RevealCapture e) {
  route_next(capture_panel_msg(features::capture_panel::RevealFile{std::move(e.path)}));
  return {};
}

Task Workbench::on(features::guide_sheet::CopyText e) {
  route_next(copied_and_dismissed_msg(features::copied_and_dismissed::CopyText{std::move(e.text)}));
  return {};
}

// ---- client activity ----

// Another client's set, command or capture, applied as the window applies
// its own answer.
Task Workbench::on(features::client_activity::Finished f) {
  using jobs::JobKind;
  std::optional<std::string> failure;
  if (!f.succeeded) failure = f.error;
  if (f.job.kind == JobKind::set || f.job.kind == JobKind::execute) {
    if (failure) failure = format::window_words(*failure);
    features::features_column::other_client_wrote(features_column, features_column_context(), f.camera, f.job.feature,
                                                  f.job.kind == JobKind::execute, failure);
  } else if (f.job.kind == JobKind::capture && !f.succeeded) {
    features::capture_panel::note_failed(capture_panel, f.camera, *failure);
  } else if (f.job.kind == JobKind::capture) {
    // A capture without a camera counts for the selected one.
    if (const auto camera = f.camera ? f.camera : selection) {
      replies::CaptureReply reply;
      reply.files = f.files;
      features::capture_panel::note_saved(capture_panel, *camera, reply, capture_panel_context());
      if (!reply.files.empty()) picture_tools_message(features::picture_tools::CaptureSaved{*camera});
    }
    // The record lists only some of the files it saved.
    features::capture_panel::count_all_saved(capture_panel, f.file_count);
  }
  return {};
}

Task Workbench::on(features::client_activity::JobsCounted e) {
  for (const auto& [camera, files] : e.files) capture_panel.captures_by_camera[camera] += files;
  features::capture_panel::keep_counts_of(capture_panel, snapshot.cameras);
  return {};
}

Task Workbench::on(features::client_activity::CaptureEvent e) {
  picture_tools_message(features::picture_tools::CaptureSaved{e.camera});
  features::capture_panel::note_job_files(capture_panel, e.camera, std::move(e.path), e.files, now);
  return {};
}

// "Start the live view when a camera connects" holds for a camera
// connected from a terminal too, once this window shows it.
Task Workbench::on(features::client_activity::Connected e) {
  Task starting;
  if (selection != e.camera) return starting;
  for (const auto& c : snapshot.cameras)
    if (c.info.id == e.camera) starting.join(start_connected(c.info));
  return starting;
}

// ---- the sheet layer ----

Task Workbench::on(features::sheets::CloseSettings) {
  return settings_message(features::settings_window::ShowSettings{false});
}

// As Escape closes the sheet in front.
Task Workbench::on(features::sheets::CloseSheet) {
  return commands_message(features::commands::Press{keys::Chord{keys::code::Escape}});
}

Task Workbench::on(features::sheets::StopAssistant) {
  assistant_task_running = false;
  features::assistant::stop_for_app_quit(assistant.task_sheet);
  return {};
}

Task Workbench::on(features::sheets::QuitAll) { return Task::message(msg::QuitAll{}); }

Task Workbench::on(features::sheets::Finish e) { return save_and_close(e.quit); }

// ---- the Save-to pickers ----

Task Workbench::on(features::destinations::PatternChanged e) {
  (e.recording ? prefs.forward_output : prefs.output) = std::move(e.pattern);
  return {};
}

Task Workbench::on(features::destinations::ListChanged e) {
  std::string label = e.change.description;
  const Instant at = e.change.at;
  history().record({std::move(label), std::nullopt, local_history::Destination{std::move(e.change), e.recording}, at});
  return {};
}

Task Workbench::on(features::destinations::RevertEnded e) {
  auto& h = history();
  if (!h.in_flight || !std::holds_alternative<local_history::Destination>(h.in_flight->first.edit)) return {};
  const std::string label = h.in_flight->first.label;
  const bool undoing = h.in_flight->second;
  finish_history(e.made);
  if (!e.made)
    show_notice(fmt::format("Could not {} {}", undoing ? "undo" : "redo", label), picker(e.recording).status,
                notice::Level::error);
  return {};
}

namespace {

// What picker_focus_task reads of a picker after its update or tick.
struct FocusAsked {
  std::optional<std::string> pending_focus;
  bool sheet_open = false;
  bool scroll_to_top = false;
  bool editor = false;
};

}  // namespace

Task Workbench::on(features::destinations::SheetFocus e) {
  const auto& p = picker(e.recording);
  FocusAsked asked{.sheet_open = p.manager_open, .scroll_to_top = e.scroll_to_top, .editor = p.editor.has_value()};
  if (e.focus) asked.pending_focus = std::string(*e.focus);
  return picker_focus_task(asked, !e.opened);
}

// ---- keys and menu commands ----
// What a key or menu command asked, handled next as the message of the
// feature that does it.

Task Workbench::on(features::commands::CaptureOptionsOpen) {
  panel_sections.capture_options_open = true;
  return {};
}

Task Workbench::on(features::commands::Copied e) {
  if (e.replaces_notice && selection && !layout.image_only) notices_message(features::notices::Withdraw{});
  return copied_and_dismissed_message(features::copied_and_dismissed::Copied{std::move(e.text)});
}

Task Workbench::on(features::commands::Browse e) {
  open_in_browser(e.address);
  return {};
}

namespace {

namespace fc = features::commands;

Message panel_message(fc::Panel panel) {
  namespace l = features::layout;
  switch (panel) {
    case fc::Panel::close_panels: return layout_msg(l::ClosePanels{});
    case fc::Panel::connect_field: return layout_msg(l::FocusConnect{});
    case fc::Panel::feature_search: return layout_msg(l::OpenInspector{});
    case fc::Panel::camera_features: return layout_msg(l::ShowCameraFeatures{});
    case fc::Panel::capture_tab: return layout_msg(l::OpenPanel{0});
    case fc::Panel::video_tab: return layout_msg(l::OpenPanel{1});
    case fc::Panel::activity_log: return layout_msg(l::ToggleActivity{});
    case fc::Panel::inspector: return layout_msg(l::ShowInspector{});
    case fc::Panel::sidebar: return layout_msg(l::ShowSidebar{});
    case fc::Panel::image_only: return layout_msg(l::ToggleImageOnly{});
  }
  std::unreachable();
}

Message view_message(fc::View view) {
  namespace s = features::stage;
  namespace p = features::picture_tools;
  switch (view) {
    case fc::View::zoom_in: return stage_msg(s::ZoomBy{1.25f});
    case fc::View::zoom_out: return stage_msg(s::ZoomBy{0.8f});
    case fc::View::zoom_to_fit: return stage_msg(s::ZoomToFit{});
    case fc::View::actual_pixels: return stage_msg(s::ActualPixels{});
    case fc::View::histogram: return picture_tools_msg(p::ToggleHistogram{});
    case fc::View::focus_region: return picture_tools_msg(p::ToggleFocusRegion{});
  }
  std::unreachable();
}

Message camera_message(const fc::CameraAsked& e) {
  namespace col = features::features_column;
  switch (e.request) {
    case fc::CameraRequest::toggle_streaming: return features_column_msg(col::ToggleStreaming{});
    case fc::CameraRequest::automatic: return features_column_msg(col::SetAuto{e.on});
    case fc::CameraRequest::all_streaming: return features_column_msg(col::AllStreaming{e.on});
    case fc::CameraRequest::all_automatic: return features_column_msg(col::AllAuto{e.on});
    case fc::CameraRequest::refresh_features: return features_column_msg(col::RefreshFeatures{});
    case fc::CameraRequest::discover: return discovery_msg(features::discovery::DiscoverCameras{});
    case fc::CameraRequest::disconnect: return connect_bar_msg(features::connect_bar::DisconnectCamera{e.camera});
    case fc::CameraRequest::connect_another: return msg::ConnectCamera{};
  }
  std::unreachable();
}

Message capture_message(const fc::CaptureAsked& e) {
  namespace cp = features::capture_panel;
  namespace vp = features::video_panel;
  switch (e.request) {
    case fc::CaptureRequest::capture_and_save: return capture_panel_msg(cp::CaptureAndSave{});
    case fc::CaptureRequest::capture_all: return capture_panel_msg(cp::CaptureAll{});
    case fc::CaptureRequest::toggle_recording: return video_panel_msg(vp::ToggleRecording{});
    case fc::CaptureRequest::record_all: return capture_panel_msg(cp::RecordAll{e.on});
    case fc::CaptureRequest::stop_recording: return video_panel_msg(vp::StopRecording{});
    case fc::CaptureRequest::schedule: return capture_panel_msg(cp::ScheduleEnabled{e.on});
  }
  std::unreachable();
}

Message sheet_message(const fc::SheetAsked& e) {
  namespace g = features::guide_sheet;
  using features::setups::Mode;
  switch (e.sheet) {
    case fc::Sheet::settings: return settings_msg(features::settings_window::ShowSettings{e.open});
    case fc::Sheet::quick_command: return assistant_msg(features::assistant::ShowPanel{e.open});
    case fc::Sheet::guide: return guide_message(g::ShowGuide{e.open});
    case fc::Sheet::agent_briefing: return guide_message(g::ShowAgentSheet{e.open});
    case fc::Sheet::about: return guide_message(g::ShowAbout{e.open});
    case fc::Sheet::save_setup: return setups_msg(features::setups::Open{Mode::Save});
    case fc::Sheet::restore_setup: return setups_msg(features::setups::Open{Mode::List});
    case fc::Sheet::software_update: return update_checks_msg(features::update_checks::Open{});
    case fc::Sheet::capture_destinations: return capture_destinations_msg(::rudivedava::gui::destinations::Manage{});
  }
  std::unreachable();
}

}  // namespace

Task Workbench::on(fc::PanelAsked e) {
  route_next(panel_message(e.panel));
  return {};
}

Task Workbench::on(fc::ViewAsked e) {
  route_next(view_message(e.view));
  return {};
}

Task Workbench::on(fc::HistoryAsked e) {
  namespace col = features::features_column;
  route_next(e.undo ? features_column_msg(col::Undo{}) : features_column_msg(col::Redo{}));
  return {};
}

// Another camera's window is the host's to find or open: asked after this
// update.
Task Workbench::on(fc::CameraAsked e) {
  if (e.request == fc::CameraRequest::connect_another) return Task::message(camera_message(e));
  route_next(camera_message(e));
  return {};
}

Task Workbench::on(fc::CaptureAsked e) {
  route_next(capture_message(e));
  return {};
}

Task Workbench::on(fc::SheetAsked e) {
  route_next(sheet_message(e));
  return {};
}

Task Workbench::on(fc::EscapeSheet) {
  if (const auto* sheet = front_sheet())
    if (auto escape = features::sheets::escape(*sheet, *this)) route_next(std::move(*escape));
  return {};
}

// The window to close is asked after this update.
Task Workbench::on(fc::CloseAsked e) {
  switch (e.what) {
    case fc::Closing::cancel_close: route_next(sheets_msg(features::sheets::CancelClose{})); break;
    case fc::Closing::quit: route_next(sheets_msg(features::sheets::RequestQuit{})); break;
    case fc::Closing::window: return Task::message(msg::CloseRequested{e.window});
  }
  return {};
}

// Full screen on and off; the window's new mode comes back as its
// WindowModeChanged.
Task Workbench::on(fc::FullScreen) {
  return Task::step([window = window](platform::Shell& shell, const Task::Publish& publish) {
    using platform::WindowMode;
    const WindowMode before = shell.mode(window).value_or(WindowMode::windowed);
    const WindowMode after = before == WindowMode::full_screen ? WindowMode::windowed : WindowMode::full_screen;
    shell.set_mode(window, after);
    publish(msg::WindowModeChanged{static_cast<std::uint8_t>(before), static_cast<std::uint8_t>(after),
                                   static_cast<std::uint8_t>(after), 0});
  });
}

}  // namespace rudivedava::gui
