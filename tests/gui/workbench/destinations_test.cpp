// The Save-to pickers in the window, with real files in a private state
// folder and their jobs on the window's workers: the destinations sheet
// opened from the menu and closed by Escape, a destination added through
// the editor and used by the next capture, its addition undone from the
// window's history, Undo going to an open editor's form first, and a list
// changed behind the window's back followed by its tick.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

namespace fs = std::filesystem;
namespace in = ::rudivedava::gui::destinations;

struct PickerRig {
  rdv_fixtures::TempDir dir{"rdv-wb-destinations"};
  rdv_fixtures::ScopedEnv state{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv scene{"RUDIVEDAVA_SCREENSHOT_SCENE", ""};  // no real drives
  Rig rig;
  Workbench w;

  explicit PickerRig(bool camera = false) : w(started(camera)) {}
  Workbench started(bool camera) {
    if (camera) rig.stub->connect("sim:0", false);
    return rig.boot();
  }
  Task send(Message m) {
    rig.clock += std::chrono::seconds(1);  // no two edits merge
    return w.update_window(std::move(m));
  }
  Task capture(in::Input i) { return send(capture_destinations_msg(std::move(i))); }
  Task key(keys::Action action) { return send(msg::KeyPressed{keys::bindings(action, keys::linux_platform).front()}); }
  // Ticks until `done`, the window's jobs answering on their threads.
  bool settle(const std::function<bool()>& done) {
    for (int i = 0; i < 1500; ++i) {
      rig.clock += std::chrono::milliseconds(20);
      rig.tick(w);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // No picker writing or reading the store: input is taken again.
  bool idle() {
    for (const auto* p : {&w.pickers->capture, &w.pickers->recording})
      if (features::destinations::busy(*p) || p->preferred_job) return false;
    return w.features_column->history.idle();
  }
  std::vector<std::string> saved() {
    std::vector<std::string> names;
    for (const auto& d : destination::list()) names.push_back(d.name);
    return names;
  }
  // "line-1" typed into a new editor and saved.
  void add_line_1(const fs::path& folder) {
    capture(in::Manage{});
    capture(in::AddFolder{});
    capture(in::Name{"line-1"});
    capture(in::Folder{folder.string()});
    capture(in::Save{});
    ASSERT_TRUE(settle([&] { return idle() && !w.pickers->capture.editor && w.pickers->capture.selected == "line-1"; }));
  }
};

TEST(DestinationsSheet, TheMenuOpensItInFrontAndEscapeStepsBackOutOfIt) {
  PickerRig r;
  const Task opened = r.send(msg::MenuCommand{7, 0});
  ASSERT_EQ(front_sheet(r.w), SheetKind::destinations);
  EXPECT_TRUE(sheet_covers(r.w));
  EXPECT_GE(walks(opened), 1u) << "the sheet's close control is focused";
  EXPECT_TRUE(Drawn(r.w).shows("Folder or drive")) << "an empty list offers the card that adds one";
  std::vector<menus::Pending> awaited;
  EXPECT_TRUE(menus::has_modal(Inside::menus_window(r.w, awaited)));

  // Escape leaves the removal question, then the editor, then the sheet.
  r.w.pickers->capture.destinations = {{"archive", r.dir / "archive"}};
  r.capture(in::AskRemove{"archive"});
  r.key(keys::Action::close_panel);
  EXPECT_FALSE(r.w.pickers->capture.removing);
  r.capture(in::AddFolder{});
  ASSERT_TRUE(r.w.pickers->capture.editor);
  r.key(keys::Action::close_panel);
  EXPECT_FALSE(r.w.pickers->capture.editor);
  EXPECT_EQ(front_sheet(r.w), SheetKind::destinations);
  r.key(keys::Action::close_panel);
  EXPECT_FALSE(front_sheet(r.w));
  EXPECT_FALSE(r.w.notices->shown) << "no word of the sheet being unavailable";
}

TEST(DestinationsSheet, AnAddedDestinationTakesTheNextCaptureAndItsUndoLeavesTheFiles) {
  PickerRig r(true);
  const fs::path folder = r.dir / "line-1";
  fs::create_directories(folder);
  r.add_line_1(folder);
  EXPECT_EQ(r.saved(), std::vector<std::string>{"line-1"});
  ASSERT_FALSE(r.w.features_column->history.undo.empty());
  EXPECT_EQ(r.w.features_column->history.undo.back().label, "Add destination line-1");
  EXPECT_FALSE(r.w.prefs.output.starts_with('/')) << "the pattern is relative to the destination";
  r.capture(in::CloseSheet{});

  r.send(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
  ASSERT_EQ(r.rig.stub->sent.back().op, "capture");
  const auto& sent = std::get<session::Capture>(r.rig.stub->sent.back().fields);
  EXPECT_EQ(sent.destination, "line-1");
  EXPECT_EQ(sent.output, r.w.prefs.output);

  std::ofstream(folder / "cam-1.png") << "saved";
  std::vector<menus::Pending> awaited;
  EXPECT_EQ(Inside::menus_window(r.w, awaited).undo_label, "Add destination line-1");
  r.key(keys::Action::undo);
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));
  EXPECT_TRUE(r.saved().empty());
  EXPECT_TRUE(fs::exists(folder / "cam-1.png")) << "removing an entry never touches its files";
  EXPECT_FALSE(r.w.pickers->capture.selected);
  EXPECT_TRUE(r.w.prefs.output.starts_with('/')) << "the pattern as it was before the addition";
  ASSERT_FALSE(r.w.features_column->history.redo.empty());
  EXPECT_EQ(r.w.features_column->history.redo.back().label, "Add destination line-1");

  // Redone, the entry is back; a refused undo says why and keeps the entry.
  r.key(keys::Action::redo);
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));
  EXPECT_EQ(r.saved(), std::vector<std::string>{"line-1"});
  destination::remove("line-1");
  destination::save({"line-1", r.dir / "elsewhere"});
  r.key(keys::Action::undo);
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));
  EXPECT_EQ(r.saved(), std::vector<std::string>{"line-1"}) << "another edit of the entry is not undone";
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Could not undo Add destination line-1");
  EXPECT_EQ(r.w.notices->shown->level, notice::Level::error);
}

TEST(DestinationsSheet, UndoTakesAnOpenEditorsFormStepsBeforeTheWindowsHistory) {
  PickerRig r;
  const fs::path folder = r.dir / "line-1";
  fs::create_directories(folder);
  r.add_line_1(folder);
  const auto window_steps = r.w.features_column->history.undo.size();
  r.capture(in::AddFolder{});
  ASSERT_TRUE(r.w.pickers->capture.editor);
  r.capture(in::Name{"b"});
  std::vector<menus::Pending> awaited;
  EXPECT_EQ(Inside::menus_window(r.w, awaited).undo_label, "Destination name");

  r.key(keys::Action::undo);
  EXPECT_EQ(r.w.pickers->capture.editor->form.name, "");
  EXPECT_EQ(Inside::menus_window(r.w, awaited).redo_label, "Destination name");
  r.capture(in::Redo{});
  EXPECT_EQ(r.w.pickers->capture.editor->form.name, "b");
  EXPECT_EQ(r.w.features_column->history.undo.size(), window_steps) << "the window's history was left alone";

  // Without an editor, the sheet's Undo is the window's.
  r.capture(in::Cancel{});
  EXPECT_EQ(Inside::menus_window(r.w, awaited).undo_label, "Add destination line-1");
  r.capture(in::Undo{});
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));
  EXPECT_TRUE(r.saved().empty());
}

TEST(DestinationsSheet, AnEntrySavedBehindTheWindowsBackIsListedAfterThePoll) {
  PickerRig r;
  r.capture(in::Manage{});
  destination::save({"dock", r.dir / "dock"});
  ASSERT_TRUE(r.settle([&] { return !r.w.pickers->capture.destinations.empty(); }));
  EXPECT_EQ(r.w.pickers->capture.destinations.front().name, "dock");
  EXPECT_EQ(r.w.pickers->recording.destinations.size(), 1u) << "both pickers follow the one poll";
  EXPECT_TRUE(Drawn(r.w).shows("dock"));
}

// Choosing where files go is an edit of the window's own: a saved
// destination, a folder or a drive chosen in either picker is undone and
// redone, and an undo to a destination removed since says so and keeps the
// entry.
TEST(SaveTo, ChoosingADestinationOrFolderIsUndoneAndRedone) {
  PickerRig r;
  destination::save({"dock", r.dir / "dock"});
  ASSERT_TRUE(r.settle([&] { return r.w.pickers->capture.destinations.size() == 1 &&
                                    r.w.pickers->recording.destinations.size() == 1 && r.idle(); }));
  auto& h = r.w.features_column->history;
  const auto entries = h.undo.size();
  const std::string output = r.w.prefs.output;

  r.capture(in::Choose{{"dock", "dock"}});
  ASSERT_EQ(r.w.pickers->capture.selected, "dock");
  ASSERT_EQ(h.undo.size(), entries + 1);
  EXPECT_EQ(h.undo.back().label, "Choose capture destination");
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));
  std::vector<menus::Pending> awaited;
  EXPECT_EQ(Inside::menus_window(r.w, awaited).undo_label, "Choose capture destination");
  r.key(keys::Action::undo);
  EXPECT_FALSE(r.w.pickers->capture.selected) << "back on This computer";
  EXPECT_EQ(r.w.prefs.output, output);
  EXPECT_EQ(r.w.notices->shown->text, "Undid Choose capture destination");
  r.key(keys::Action::redo);
  EXPECT_EQ(r.w.pickers->capture.selected, "dock");
  EXPECT_EQ(destination::read().preferred, "dock") << "the capture picker's choice is remembered again";
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));

  // A folder chosen in the dialog, in the recording picker.
  const fs::path videos = r.dir / "videos";
  r.send(recording_destinations_msg(in::FolderChosen{videos.string()}));
  EXPECT_EQ(h.undo.back().label, "Choose recording destination");
  EXPECT_TRUE(r.w.prefs.forward_output.starts_with(videos.string())) << r.w.prefs.forward_output;
  const std::string recording_before = std::get<local_history::Local>(h.undo.back().edit).before->forward_output;
  r.key(keys::Action::undo);
  EXPECT_EQ(r.w.prefs.forward_output, recording_before);

  // Back to This computer, the destination removed behind the window's
  // back: the undo that would choose it again is refused and stays.
  r.capture(in::Choose{{"This computer", std::nullopt}});
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));
  destination::remove("dock");
  r.key(keys::Action::undo);
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Could not undo Choose capture destination");
  EXPECT_EQ(r.w.notices->shown->detail, "Destination dock no longer exists");
  EXPECT_FALSE(r.w.pickers->capture.selected);
  EXPECT_EQ(h.undo.back().label, "Choose capture destination") << "the entry stays undoable";
}

// A capture's error is about where it went: Save to changed to another
// destination (or This computer), the panel no longer shows it; back on
// the first, it does again, until a capture there works.
TEST(SaveTo, ACaptureErrorGoesWithTheChoiceItWasMadeFor) {
  PickerRig r(true);
  destination::save({"scratch", r.dir / "scratch"});
  destination::save({"dock", r.dir / "dock"});
  ASSERT_TRUE(r.settle([&] { return r.w.pickers->capture.destinations.size() == 2 && r.idle(); }));
  r.capture(in::Choose{{"scratch", "scratch"}});
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));
  const auto capture = [&](const std::function<void(std::promise<json::Value>&)>& answer) {
    const Task sent = r.send(capture_panel_msg(features::capture_panel::CaptureAndSave{}));
    ASSERT_EQ(r.rig.stub->sent.back().op, "capture");
    answer(r.rig.stub->sent.back().reply);
    ASSERT_TRUE(panel_answered(r.w, sent)) << "the capture was not answered";
    r.w.notices->shown.reset();  // the window's notice says it too
  };
  const std::string shown = "The folder /media/scratch/captures is read-only";
  capture([](auto& reply) {
    reply.set_exception(std::make_exception_ptr(Error("the folder /media/scratch/captures is read-only")));
  });
  EXPECT_TRUE(Drawn(r.w).shows(shown));
  r.capture(in::Choose{{"dock", "dock"}});
  EXPECT_FALSE(Drawn(r.w).shows(shown)) << "the error was about scratch, not dock";
  r.capture(in::Choose{{"This computer", std::nullopt}});
  EXPECT_FALSE(Drawn(r.w).shows(shown));
  r.capture(in::Choose{{"scratch", "scratch"}});
  EXPECT_TRUE(Drawn(r.w).shows(shown));
  capture([](auto& reply) { reply.set_value(capture_reply({"/media/scratch/a.png"})); });
  EXPECT_FALSE(Drawn(r.w).shows(shown)) << "a capture that worked";
}

// A chosen destination that the periodic poll finds gone takes the picker
// back to This computer: recorded as "Choose output folder".
TEST(SaveTo, ATickThatChangesTheChosenFolderIsAnEdit) {
  PickerRig r;
  destination::save({"dock", r.dir / "dock"});
  ASSERT_TRUE(r.settle([&] { return r.w.pickers->capture.destinations.size() == 1 && r.idle(); }));
  r.capture(in::Choose{{"dock", "dock"}});
  ASSERT_TRUE(r.settle([&] { return r.idle(); }));
  const auto entries = r.w.features_column->history.undo.size();
  destination::remove("dock");
  ASSERT_TRUE(r.settle([&] { return !r.w.pickers->capture.selected; }));
  ASSERT_EQ(r.w.features_column->history.undo.size(), entries + 1);
  EXPECT_EQ(r.w.features_column->history.undo.back().label, "Choose output folder");
  // Ticks past the next polls record nothing more.
  for (int i = 0; i < 300; ++i) {
    r.rig.clock += std::chrono::milliseconds(20);
    r.rig.tick(r.w);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(r.w.features_column->history.undo.size(), entries + 1);
}

}  // namespace
}  // namespace rudivedava::gui
