// The control tables of the capture, video, storage, dataset, scheduled
// jobs, destinations and sign-in views: each button, link and box read as a
// screen reader finds it, whether it is enabled in the states that matter,
// and the message a press sends.
#include <gtest/gtest.h>

#include "gui/features/capture_panel/view/capture.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/features/dataset_cards/dataset_cards_view.hpp"
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/features/scheduled_jobs/scheduled_jobs_view.hpp"
#include "gui/features/sign_in/sign_in_view.hpp"
#include "gui/features/storage_limits/panel.hpp"
#include "gui/features/video_panel/video_panel_view.hpp"
#include "gui/controls/controls.hpp"

namespace rudivedava::gui {
namespace {

using platform::Role;
using testing::Control;
using testing::ControlReader;

// The side bar's width, which these views are laid out in.
constexpr Size column{320, 1600};

// A fixed time for the views that take the current time, so what they draw does not depend on the
// clock of the machine running the tests.
const Instant t0{std::chrono::seconds(500)};

// The starting point is a model that can capture: a camera is selected and the name pattern asks
// for no tag. A test then changes only what its state is about, so a control that turns up or goes
// grey can be traced to that change.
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

// The same model is read twice, first with the options closed and a file saved, then with the
// options open and a bad count. The changes add up: the saved file and the tag pattern are still
// set in the second reading.
TEST(ControlTables, CapturePanel) {
  auto m = capture_ready();
  // The saved file is what gives the panel something to copy and to show. Its time lies five
  // seconds before the model's now, so the panel sees a save in the past.
  m.last_save = capture::LastSave{.path = "/c/sim-0-0001.png", .camera = "sim:0", .saved_at = t0 - std::chrono::seconds(5), .files = 1};
  // The pattern names the lot tag and the model gives it no value, which is where the "Fill in
  // Lot" button comes from.
  m.output = "/c/{tag:lot}/{seq}.png";
  // The reader takes a function from palette to view. The map wraps the panel's own messages in
  // the window's, which is why the expected names begin with "CapturePanel.". The lambda holds the
  // model by reference, so the model must outlive the reader, and a new reader is made after a
  // change.
  ControlReader ready([&](const Palette& p) { return ui::map(capture::capture_panel(m, p), capture_panel_msg); },
                      column);
  // A row gives the name a screen reader would speak, the role, whether the control is enabled,
  // and the message a press sends. A disabled control has an empty message, because pressing it
  // must send nothing.
  const Control rows[] = {
      {"Capture & save", Role::button, true, "CapturePanel.CaptureAndSave"},
      {"Capture options", Role::button, true, "CapturePanel.ToggleOptions"},
      {"Shell & agents", Role::button, true, "CapturePanel.ToggleShell"},
      {"Copy path", Role::button, true, "CapturePanel.CopyText"},
      {"Show in file manager", Role::button, true, "CapturePanel.RevealFile"},
      {"Fill in Lot", Role::button, true, "CapturePanel.FillInTag"},
  };
  testing::expect_controls(ready, rows, {.state = "a file saved"});

  // Options open: the schedule box; a typed count that does not read holds the capture back.
  m.options_open = true;
  // The typed text is kept apart from the number it stands for. "x" cannot be read as a count, so
  // the capture button is disabled instead of falling back to some earlier number.
  m.typed[Num::count] = "x";
  ControlReader held([&](const Palette& p) { return ui::map(capture::capture_panel(m, p), capture_panel_msg); },
                     column);
  // Only the capture button is held back. Filling in the tag, closing the options and setting the
  // schedule stay possible, so the person can put the form right. "Fill in Lot" is now listed
  // ahead of "Capture options", while with the options closed it came last.
  const Control held_rows[] = {
      {"Capture & save", Role::button, false, ""},
      {"Fill in Lot", Role::button, true, "CapturePanel.FillInTag"},
      {"Capture options", Role::button, true, "CapturePanel.ToggleOptions"},
      {"Capture on a schedule", Role::check_box, true, "CapturePanel.ScheduleEnabled"},
      {"Shell & agents", Role::button, true, "CapturePanel.ToggleShell"},
  };
  testing::expect_controls(held, held_rows, {.state = "options open, a count that does not read"});
}

// Two models are tested here: the panel's while nothing runs, and the output card's for a
// recording. The second is changed in place to go from recording to stopping.
TEST(ControlTables, VideoPanel) {
  namespace v = features::video_panel;
  v::PanelModel m;
  m.camera_selected = true;
  m.kind = camera_profile::CameraKind::area_scan;
  m.output = "/c/{camera}-{datetime}-{seq}.mp4";
  // An earlier recording is what puts "Show in file manager" on the idle panel, together with the
  // permission to reveal set below.
  m.recorded = "/c/sim-0-0001.mp4";
  m.can_reveal = true;
  ControlReader idle([&](const Palette& p) { return ui::map(v::video_panel(m, p), video_panel_msg); }, column);
  // Both radio buttons send the same message name. The table compares names, so which destination
  // a button carries is not checked here.
  const Control rows[] = {
      {"Record to file", Role::radio_button, true, "VideoPanel.ChooseRecordingDestination"},
      {"Forward to URL", Role::radio_button, true, "VideoPanel.ChooseRecordingDestination"},
      {"Location & name", Role::button, true, "VideoPanel.ToggleLocation"},
      {"Start recording", Role::button, true, "VideoPanel.StartRecording"},
      {"Show in file manager", Role::button, true, "VideoPanel.RevealFile"},
      {"Video settings", Role::button, true, "VideoPanel.ToggleSettings"},
  };
  testing::expect_controls(idle, rows, {.state = "idle"});

  // A running output has its own model and its own card. The file is set as well as the target
  // because the card shows a file in the file manager, and a target can also be a URL to forward
  // to.
  v::Running r;
  r.target = "/c/sim-0-0002.mp4";
  r.recording = true;
  r.file = r.target;
  r.can_reveal = true;
  ControlReader running([&](const Palette& p) { return ui::map(v::output_card(r, p), video_panel_msg); }, column);
  const Control running_rows[] = {
      {"Stop recording", Role::button, true, "VideoPanel.StopRecording"},
      {"Show in file manager", Role::button, true, "VideoPanel.RevealFile"},
  };
  testing::expect_controls(running, running_rows, {.state = "recording"});
  // While the recording winds down the stop button changes its name and is disabled, so a second
  // press cannot send another stop. The file can still be shown.
  r.stopping = true;
  ControlReader stopping([&](const Palette& p) { return ui::map(v::output_card(r, p), video_panel_msg); }, column);
  const Control stopping_rows[] = {
      {"Show in file manager", Role::button, true, "VideoPanel.RevealFile"},
      {"Stopping…", Role::button, false, ""},
  };
  testing::expect_controls(stopping, stopping_rows, {.state = "stopping"});
}

// The section is read open, first with a known policy and then with a question pending on top of
// it. The question adds its two buttons and leaves the others working.
TEST(ControlTables, StorageLimits) {
  namespace s = features::storage_limits;
  s::PanelModel m;
  m.open = true;
  // The suffix matters: 10 shifted left by 30 is 10,737,418,240 bytes, or 10 GiB, which does not
  // fit in a 32-bit int. With unsigned long long the shift has room.
  m.state = s::Known{s::Policy{.max_bytes = 10ull << 30, .max_files = 10000}};
  // Wraps the feature's message in the window's message type. The wrapper gives the first half of
  // the expected names, "StorageLimits.", and the feature's own type the second half.
  const auto lift = [](s::Msg msg) { return Message(msg::StorageLimits{std::move(msg)}); };
  ControlReader open([&](const Palette& p) { return ui::map(s::panel_view(m, p), lift); }, column);
  const Control rows[] = {
      {"Storage & retention", Role::button, true, "StorageLimits.ToggleStorageSection"},
      {"Delete captures older than a set age", Role::check_box, true, "StorageLimits.StorageOnFull"},
  };
  testing::expect_controls(open, rows, {.state = "the section open"});
  // The second text is the label of the confirming button, so the row expected below must repeat
  // it word for word. Cancel and confirm send the same message name, and the answer itself travels
  // inside the message.
  m.question = s::DeletingQuestion{{"Deletes the oldest files"}, "Use Delete oldest"};
  ControlReader asking([&](const Palette& p) { return ui::map(s::panel_view(m, p), lift); }, column);
  const Control asking_rows[] = {
      {"Storage & retention", Role::button, true, "StorageLimits.ToggleStorageSection"},
      {"Delete captures older than a set age", Role::check_box, true, "StorageLimits.StorageOnFull"},
      {"Cancel", Role::button, true, "StorageLimits.AnswerDeleting"},
      {"Use Delete oldest", Role::button, true, "StorageLimits.AnswerDeleting"},
  };
  testing::expect_controls(asking, asking_rows, {.state = "asking before deleting"});
}

// The dataset card is read in three states of one model: no dataset, one open, and one busy. The
// tags card then gets a model of its own.
TEST(ControlTables, DatasetCards) {
  namespace d = features::dataset_cards;
  const auto lift = [](d::Msg msg) { return Message(msg::DatasetCards{std::move(msg)}); };
  capture::CardsModel m;
  // This means the section is unfolded, not that a dataset is open. The dataset itself is the
  // separate optional field set further down, and without it the card offers "New…" and "Open…".
  m.dataset_open = true;
  ControlReader none([&](const Palette& p) { return ui::map(d::dataset_card(m, p), lift); }, column);
  const Control none_rows[] = {
      {"Dataset", Role::button, true, "DatasetCards.ToggleSection"},
      {"New…", Role::button, true, "DatasetCards.DatasetAction"},
      {"Open…", Role::button, true, "DatasetCards.DatasetAction"},
      {"Catalog captures automatically", Role::check_box, true, "DatasetCards.DatasetAction"},
  };
  testing::expect_controls(none, none_rows, {.state = "no dataset"});

  // With a dataset present, "New…" and "Open…" give way to export, show and close. The checkbox
  // for cataloguing stays in both states, because it does not depend on an open file.
  m.dataset = capture::SessionDataset{.path = "/data/line1.duckdb", .captures = 3, .recordings = 0};
  m.can_reveal = true;
  ControlReader open([&](const Palette& p) { return ui::map(d::dataset_card(m, p), lift); }, column);
  const Control open_rows[] = {
      {"Dataset", Role::button, true, "DatasetCards.ToggleSection"},
      {"Export…", Role::button, true, "DatasetCards.DatasetAction"},
      {"Show in file manager", Role::button, true, "DatasetCards.DatasetAction"},
      {"Close", Role::button, true, "DatasetCards.DatasetAction"},
      {"Include captured images", Role::check_box, true, "DatasetCards.DatasetAction"},
      {"Catalog captures automatically", Role::check_box, true, "DatasetCards.DatasetAction"},
  };
  testing::expect_controls(open, open_rows, {.state = "a dataset open"});
  // Busy disables the four controls that act on the open dataset or its export. Folding the card
  // and the catalogue switch stay live, in line with the update, which still takes checkbox
  // changes while an operation runs.
  m.busy = true;
  ControlReader busy([&](const Palette& p) { return ui::map(d::dataset_card(m, p), lift); }, column);
  const Control busy_rows[] = {
      {"Dataset", Role::button, true, "DatasetCards.ToggleSection"},
      {"Export…", Role::button, false, ""},
      {"Show in file manager", Role::button, false, ""},
      {"Close", Role::button, false, ""},
      {"Include captured images", Role::check_box, false, ""},
      {"Catalog captures automatically", Role::check_box, true, "DatasetCards.DatasetAction"},
  };
  testing::expect_controls(busy, busy_rows, {.state = "a dataset busy"});

  // A fresh model in which only the tags section is unfolded. "Show Dataset" sends the same
  // message name as the card's own header.
  capture::CardsModel tags;
  tags.tags_open = true;
  ControlReader tags_card([&](const Palette& p) { return ui::map(d::tags_card(tags, p), lift); }, column);
  const Control tags_rows[] = {
      {"Capture tags", Role::button, true, "DatasetCards.ToggleSection"},
      {"Show Dataset", Role::button, true, "DatasetCards.ToggleSection"},
  };
  testing::expect_controls(tags_card, tags_rows, {.state = "the tags card"});
}

// One running job is read with a camera selected and then without one, to show which controls
// depend on the camera.
TEST(ControlTables, ScheduledJobs) {
  namespace j = features::scheduled_jobs;
  const auto lift = [](j::Msg msg) { return Message(msg::ScheduledJobs{std::move(msg)}); };
  j::JobsModel m;
  m.schedule_on = true;
  m.camera_selected = true;
  // The id becomes part of the button's name, "Stop job 7", so that a list with several jobs does
  // not read as a row of identical stop buttons.
  m.jobs = {scheduling::CaptureJob{
      .id = 7, .status = scheduling::JobStatus::running, .output = "/c/a.png", .count = 10, .captured = 2}};
  ControlReader listed([&](const Palette& p) { return ui::map(j::jobs_section(m, p), lift); }, column);
  const Control rows[] = {
      {"Refresh", Role::button, true, "ScheduledJobs.RefreshJobs"},
      {"Stop job 7", Role::button, true, "ScheduledJobs.CancelJob"},
  };
  testing::expect_controls(listed, rows, {.state = "a job running"});
  // Refreshing needs a selected camera. Stopping does not, so a job that is running can still be
  // ended after the camera has been deselected.
  m.camera_selected = false;
  ControlReader no_camera([&](const Palette& p) { return ui::map(j::jobs_section(m, p), lift); }, column);
  const Control no_camera_rows[] = {
      {"Refresh", Role::button, false, ""},
      {"Stop job 7", Role::button, true, "ScheduledJobs.CancelJob"},
  };
  testing::expect_controls(no_camera, no_camera_rows, {.state = "no camera"});
}

// The sheet goes through four states: empty, one destination listed, a removal being asked about,
// and the editor. It is read at a size of its own, wider than the side bar column the other panels
// use.
TEST(ControlTables, DestinationsSheetAndEditor) {
  namespace d = features::destinations;
  const auto lift = [](d::Msg msg) { return Message(msg::CaptureDestinations{std::move(msg)}); };
  d::Picker empty;
  empty.manager_open = true;
  // The last two arguments name the step that can be undone and the step that can be redone. With
  // neither, the empty sheet's rows contain no Undo or Redo.
  ControlReader none(
      [&](const Palette& p) { return ui::map(d::editor_view(empty, p, t0, 900, std::nullopt, std::nullopt), lift); },
      {700, 1000});
  const Control none_rows[] = {
      {"Close Destinations", Role::button, true, "CaptureDestinations.CloseSheet"},
      {"Folder or drive", Role::button, true, "CaptureDestinations.AddFolder"},
  };
  testing::expect_controls(none, none_rows, {.state = "no destinations"});

  d::Picker listed;
  listed.manager_open = true;
  listed.destinations = {{"archive", "/data/archive"}};
  // Only the undo step is given here, so Undo is enabled and Redo is present but disabled.
  ControlReader manager(
      [&](const Palette& p) {
        return ui::map(d::editor_view(listed, p, t0, 900, std::string("Add destination archive"), std::nullopt), lift);
      },
      {700, 1000});
  const Control manager_rows[] = {
      {"Close Destinations", Role::button, true, "CaptureDestinations.CloseSheet"},
      {"Undo", Role::button, true, "CaptureDestinations.Undo"},
      {"Redo", Role::button, false, ""},
      {"Edit…", Role::button, true, "CaptureDestinations.Edit"},
      {"Remove", Role::button, true, "CaptureDestinations.AskRemove"},
      {"Add folder…", Role::button, true, "CaptureDestinations.AddFolder"},
  };
  testing::expect_controls(manager, manager_rows, {.state = "one destination"});

  // The question is keyed by the destination's name and takes the place of that row's buttons.
  // "Remove" now sends ConfirmRemove where it sent AskRemove before, so the first press can only
  // ask. Cancel goes through AskRemove too.
  listed.removing = "archive";
  ControlReader question(
      [&](const Palette& p) { return ui::map(d::editor_view(listed, p, t0, 900, std::nullopt, std::nullopt), lift); },
      {700, 1000});
  const Control question_rows[] = {
      {"Close Destinations", Role::button, true, "CaptureDestinations.CloseSheet"},
      {"Cancel", Role::button, true, "CaptureDestinations.AskRemove"},
      {"Remove", Role::button, true, "CaptureDestinations.ConfirmRemove"},
      {"Add folder…", Role::button, true, "CaptureDestinations.AddFolder"},
  };
  testing::expect_controls(question, question_rows, {.state = "asking before removing"});

  // An open editor takes over the sheet. Back and Cancel both send Cancel and leave the editor,
  // while the close button sends CloseSheet. Undo and Redo are shown disabled, since neither step
  // is given.
  d::Picker editing;
  editing.manager_open = true;
  editing.editor = d::Editor::make("line-1", "/data/line-1");
  ControlReader editor(
      [&](const Palette& p) { return ui::map(d::editor_view(editing, p, t0, 900, std::nullopt, std::nullopt), lift); },
      {700, 1000});
  const Control editor_rows[] = {
      {"Back", Role::button, true, "CaptureDestinations.Cancel"},
      {"Close New folder", Role::button, true, "CaptureDestinations.CloseSheet"},
      {"Choose…", Role::button, true, "CaptureDestinations.ChooseEditorFolder"},
      {"Undo", Role::button, false, ""},
      {"Redo", Role::button, false, ""},
      {"Test", Role::button, true, "CaptureDestinations.Test"},
      {"Cancel", Role::button, true, "CaptureDestinations.Cancel"},
      {"Save", Role::button, true, "CaptureDestinations.Save"},
  };
  testing::expect_controls(editor, editor_rows, {.state = "the editor"});
}

// The sheet is read before and during a sign-in. Its close button and its cancel button send the
// same message, so both ways out are handled alike.
TEST(ControlTables, SignInSheet) {
  namespace s = features::sign_in;
  const auto lift = [](s::Msg msg) { return Message(msg::SignIn{std::move(msg)}); };
  // An address and a user are filled in and no password is set here, yet "Sign in" is expected to
  // be enabled: a missing password does not hold it back.
  s::Sheet sheet;
  sheet.address = "rtsp://cam.local/live";
  sheet.user = "ada";
  ControlReader open([&](const Palette& p) { return ui::map(s::view({.sheet = sheet, .camera = "cam.local", .can_remember = true}, p), lift); },
                    {600, 900});
  const Control rows[] = {
      {"Close Sign in to camera", Role::button, true, "SignIn.Cancel"},
      {"Remember on this computer", Role::check_box, true, "SignIn.Remember"},
      {"Cancel sign-in", Role::button, true, "SignIn.Cancel"},
      {"Sign in", Role::button, true, "SignIn.Submit"},
  };
  testing::expect_controls(open, rows, {.state = "the sheet open"});
  // While the sign-in runs, the choice to remember and the submit button are frozen, so the
  // request under way cannot be changed or sent twice. Both ways to cancel stay enabled, or a slow
  // camera would trap the person in the sheet.
  sheet.signing_in = true;
  ControlReader signing([&](const Palette& p) { return ui::map(s::view({.sheet = sheet, .camera = "cam.local", .can_remember = true}, p), lift); },
                       {600, 900});
  const Control signing_rows[] = {
      {"Close Sign in to camera", Role::button, true, "SignIn.Cancel"},
      {"Remember on this computer", Role::check_box, false, ""},
      {"Cancel sign-in", Role::button, true, "SignIn.Cancel"},
      {"Signing in…", Role::button, false, ""},
  };
  testing::expect_controls(signing, signing_rows, {.state = "signing in"});
}

}  // namespace
}  // namespace rudivedava::gui
