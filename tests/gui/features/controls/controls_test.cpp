// The control tables of the capture, video, storage, dataset, scheduled
// jobs, destinations and sign-in views: each button, link and box read as a
// screen reader finds it, whether it is enabled in the states that matter,
// and the message a press sends.
#include <gtest/gtest.h>

#include "gui/capture/capture.hpp"
#include "gui/features/dataset_cards/view.hpp"
#include "gui/features/destinations/view.hpp"
#include "gui/features/scheduled_jobs/view.hpp"
#include "gui/features/sign_in/view.hpp"
#include "gui/features/storage_limits/panel.hpp"
#include "gui/features/video_panel/view.hpp"
// Last: the loop's namespace would shadow ::rudivedava::runtime in the views' headers.
#include "gui/controls.hpp"

namespace rudivedava::gui {
namespace {

using platform::Role;
using testing::ControlRow;
using testing::ControlTable;

const Instant t0{std::chrono::seconds(500)};

capture::PanelModel capture_ready() {
  capture::PanelModel m;
  m.camera_selected = true;
  m.selected_camera = "sim:0";
  m.kind = camera_profile::CameraKind::area_scan;
  m.output = "/c/{camera}-{seq}.png";
  m.next_file = "~/Rudivedava/sim-0-0001.png";
  m.now = t0;
  m.can_reveal = true;
  return m;
}

TEST(ControlTables, CapturePanel) {
  auto m = capture_ready();
  m.last_save = capture::LastSave{.path = "/c/sim-0-0001.png", .camera = "sim:0", .saved_at = t0 - std::chrono::seconds(5), .files = 1};
  m.output = "/c/{tag:lot}/{seq}.png";
  ControlTable ready([&](const Palette& p) { return capture::capture_panel(m, p); });
  const ControlRow rows[] = {
      {"Capture & save", Role::button, true, "CapturePanel.CaptureAndSave"},
      {"Capture options", Role::button, true, "CapturePanel.ToggleOptions"},
      {"Shell & agents", Role::button, true, "CapturePanel.ToggleShell"},
      {"Copy path", Role::button, true, "CopiedAndDismissed.CopyText"},
      {"Show in file manager", Role::button, true, "CapturePanel.RevealFile"},
      {"Fill in Lot", Role::button, true, "DatasetCards.FillInTag"},
  };
  ready.expect(rows);

  // Options open: the schedule box; a typed count that does not read holds the capture back.
  m.options_open = true;
  m.typed[Num::count] = "x";
  ControlTable held([&](const Palette& p) { return capture::capture_panel(m, p); });
  const ControlRow held_rows[] = {
      {"Capture & save", Role::button, false, ""},
      {"Capture on a schedule", Role::check_box, true, "CapturePanel.ScheduleEnabled"},
  };
  held.expect(held_rows);
}

TEST(ControlTables, VideoPanel) {
  namespace v = features::video_panel;
  v::PanelModel m;
  m.camera_selected = true;
  m.kind = camera_profile::CameraKind::area_scan;
  m.output = "/c/{camera}-{datetime}-{seq}.mp4";
  m.recorded = "/c/sim-0-0001.mp4";
  m.can_reveal = true;
  const v::Lift lift = [](v::Msg msg) { return Message(msg::VideoPanel{std::move(msg)}); };
  ControlTable idle([&](const Palette& p) { return v::video_panel(m, p, lift); });
  const ControlRow rows[] = {
      {"Record to file", Role::radio_button, true, "VideoPanel.ChooseRecordingDestination"},
      {"Forward to URL", Role::radio_button, true, "VideoPanel.ChooseRecordingDestination"},
      {"Start recording", Role::button, true, "VideoPanel.StartRecording"},
      {"Show in file manager", Role::button, true, "CapturePanel.RevealFile"},
      {"Video settings", Role::button, true, "VideoPanel.ToggleSettings"},
  };
  idle.expect(rows);

  v::Running r;
  r.target = "/c/sim-0-0002.mp4";
  r.recording = true;
  r.file = r.target;
  r.can_reveal = true;
  ControlTable running([&](const Palette& p) { return v::output_card(r, p, lift); });
  const ControlRow running_rows[] = {
      {"Stop recording", Role::button, true, "VideoPanel.StopRecording"},
      {"Show in file manager", Role::button, true, "CapturePanel.RevealFile"},
  };
  running.expect(running_rows);
  r.stopping = true;
  ControlTable stopping([&](const Palette& p) { return v::output_card(r, p, lift); });
  const ControlRow stopping_rows[] = {{"Stopping…", Role::button, false, ""}};
  stopping.expect(stopping_rows);
}

TEST(ControlTables, StorageLimits) {
  namespace s = features::storage_limits;
  s::PanelModel m;
  m.open = true;
  m.state = s::Known{s::Policy{.max_bytes = 10ull << 30, .max_files = 10000}};
  const s::Lift lift = [](s::Msg msg) { return Message(msg::StorageLimits{std::move(msg)}); };
  ControlTable open([&](const Palette& p) { return s::panel_view(m, p, lift); });
  const ControlRow rows[] = {
      {"Storage & retention", Role::button, true, "StorageLimits.ToggleStorageSection"},
      {"Delete captures older than a set age", Role::check_box, true, "StorageLimits.StorageOnFull"},
  };
  open.expect(rows);
  m.question = s::DeletingQuestion{{"Deletes the oldest files"}, "Use Delete oldest"};
  ControlTable asking([&](const Palette& p) { return s::panel_view(m, p, lift); });
  const ControlRow asking_rows[] = {
      {"Cancel", Role::button, true, "StorageLimits.AnswerDeleting"},
      {"Use Delete oldest", Role::button, true, "StorageLimits.AnswerDeleting"},
  };
  asking.expect(asking_rows);
}

TEST(ControlTables, DatasetCards) {
  namespace d = features::dataset_cards;
  const d::Lift lift = [](d::Msg msg) { return Message(msg::DatasetCards{std::move(msg)}); };
  capture::CardsModel m;
  m.dataset_open = true;
  m.auto_offered = true;
  ControlTable none([&](const Palette& p) { return d::dataset_card(m, p, lift); });
  const ControlRow none_rows[] = {
      {"Dataset", Role::button, true, "DatasetCards.ToggleSection"},
      {"New…", Role::button, true, "DatasetCards.DatasetAction"},
      {"Open…", Role::button, true, "DatasetCards.DatasetAction"},
      {"Catalog captures automatically", Role::check_box, true, "DatasetCards.DatasetAction"},
  };
  none.expect(none_rows);

  m.dataset = capture::SessionDataset{.path = "/data/line1.duckdb", .captures = 3, .recordings = 0};
  m.can_reveal = true;
  ControlTable open([&](const Palette& p) { return d::dataset_card(m, p, lift); });
  const ControlRow open_rows[] = {
      {"Export…", Role::button, true, "DatasetCards.DatasetAction"},
      {"Show in file manager", Role::button, true, "DatasetCards.DatasetAction"},
      {"Close", Role::button, true, "DatasetCards.DatasetAction"},
      {"Include captured images", Role::check_box, true, "DatasetCards.DatasetAction"},
  };
  open.expect(open_rows);
  m.busy = true;
  ControlTable busy([&](const Palette& p) { return d::dataset_card(m, p, lift); });
  const ControlRow busy_rows[] = {
      {"Export…", Role::button, false, ""},
      {"Close", Role::button, false, ""},
      {"Catalog captures automatically", Role::check_box, true, "DatasetCards.DatasetAction"},
  };
  busy.expect(busy_rows);

  capture::CardsModel tags;
  tags.tags_open = true;
  ControlTable tags_card([&](const Palette& p) { return d::tags_card(tags, p, lift); });
  const ControlRow tags_rows[] = {
      {"Capture tags", Role::button, true, "DatasetCards.ToggleSection"},
      {"Show Dataset", Role::button, true, "DatasetCards.ToggleSection"},
  };
  tags_card.expect(tags_rows);
}

TEST(ControlTables, ScheduledJobs) {
  namespace j = features::scheduled_jobs;
  const j::Lift lift = [](j::Msg msg) { return Message(msg::ScheduledJobs{std::move(msg)}); };
  j::JobsModel m;
  m.schedule_on = true;
  m.camera_selected = true;
  m.jobs = json::parse(R"([{"id": 7, "status": "running", "captured": 2, "count": 10, "output": "/c/a.png"}])");
  ControlTable listed([&](const Palette& p) { return j::jobs_section(m, p, lift); });
  const ControlRow rows[] = {
      {"Refresh", Role::button, true, "ScheduledJobs.RefreshJobs"},
      {"Stop job 7", Role::button, true, "ScheduledJobs.CancelJob"},
  };
  listed.expect(rows);
  m.camera_selected = false;
  ControlTable no_camera([&](const Palette& p) { return j::jobs_section(m, p, lift); });
  const ControlRow no_camera_rows[] = {{"Refresh", Role::button, false, ""}};
  no_camera.expect(no_camera_rows);
}

TEST(ControlTables, DestinationsSheetAndEditor) {
  namespace d = features::destinations;
  const d::Lift lift = [](d::Msg msg) { return Message(msg::CaptureDestinations{std::move(msg)}); };
  d::Picker empty;
  empty.manager_open = true;
  ControlTable none([&](const Palette& p) { return d::editor_view(empty, p, t0, 900, std::nullopt, std::nullopt, lift); },
                    {700, 1000});
  const ControlRow none_rows[] = {
      {"Close Destinations", Role::button, true, "CaptureDestinations.CloseSheet"},
      {"Folder or drive", Role::button, true, "CaptureDestinations.AddFolder"},
  };
  none.expect(none_rows);

  d::Picker listed;
  listed.manager_open = true;
  listed.destinations = {{"archive", "/data/archive"}};
  ControlTable manager(
      [&](const Palette& p) { return d::editor_view(listed, p, t0, 900, std::string("Add destination archive"), std::nullopt, lift); },
      {700, 1000});
  const ControlRow manager_rows[] = {
      {"Undo", Role::button, true, "CaptureDestinations.Undo"},
      {"Redo", Role::button, false, ""},
      {"Edit…", Role::button, true, "CaptureDestinations.Edit"},
      {"Remove", Role::button, true, "CaptureDestinations.AskRemove"},
      {"Add folder…", Role::button, true, "CaptureDestinations.AddFolder"},
  };
  manager.expect(manager_rows);

  listed.removing = "archive";
  ControlTable question(
      [&](const Palette& p) { return d::editor_view(listed, p, t0, 900, std::nullopt, std::nullopt, lift); }, {700, 1000});
  const ControlRow question_rows[] = {
      {"Cancel", Role::button, true, "CaptureDestinations.AskRemove"},
      {"Remove", Role::button, true, "CaptureDestinations.ConfirmRemove"},
  };
  question.expect(question_rows);

  d::Picker editing;
  editing.manager_open = true;
  editing.editor = d::Editor::make("line-1", "/data/line-1");
  ControlTable editor(
      [&](const Palette& p) { return d::editor_view(editing, p, t0, 900, std::nullopt, std::nullopt, lift); }, {700, 1000});
  const ControlRow editor_rows[] = {
      {"Back", Role::button, true, "CaptureDestinations.Cancel"},
      {"Choose…", Role::button, true, "CaptureDestinations.ChooseEditorFolder"},
      {"Test", Role::button, true, "CaptureDestinations.Test"},
      {"Cancel", Role::button, true, "CaptureDestinations.Cancel"},
      {"Save", Role::button, true, "CaptureDestinations.Save"},
  };
  editor.expect(editor_rows);
}

TEST(ControlTables, SignInSheet) {
  namespace s = features::sign_in;
  const s::Lift lift = [](s::Msg msg) { return Message(msg::SignIn{std::move(msg)}); };
  s::Sheet sheet;
  sheet.address = "rtsp://cam.local/live";
  sheet.user = "ada";
  ControlTable open([&](const Palette& p) { return s::view({.sheet = sheet, .camera = "cam.local", .can_remember = true}, p, lift); },
                    {600, 900});
  const ControlRow rows[] = {
      {"Close Sign in to camera", Role::button, true, "SignIn.Cancel"},
      {"Remember on this computer", Role::check_box, true, "SignIn.Remember"},
      {"Cancel sign-in", Role::button, true, "SignIn.Cancel"},
      {"Sign in", Role::button, true, "SignIn.Submit"},
  };
  open.expect(rows);
  sheet.signing_in = true;
  ControlTable signing([&](const Palette& p) { return s::view({.sheet = sheet, .camera = "cam.local", .can_remember = true}, p, lift); },
                       {600, 900});
  const ControlRow signing_rows[] = {
      {"Remember on this computer", Role::check_box, false, ""},
      {"Cancel sign-in", Role::button, true, "SignIn.Cancel"},
      {"Signing in…", Role::button, false, ""},
  };
  signing.expect(signing_rows);
}

}  // namespace
}  // namespace rudivedava::gui
