// The Save-to block and the destinations sheet as the window draws them
// (offscreen Qt), against golden images in both palettes: a destination on
// a drive with the drive buttons, a refused pattern on this computer, the
// manager with a fresh save and an undo step, the removal question, the
// empty list, and the editor with its problem lines and with a test running.
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/toolkit/ui/map.hpp"

#include "fixtures/scoped_env.hpp"
#include "gui/platform/qt/scenes.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
using namespace std::chrono_literals;
namespace dv = features::destinations;
namespace dp = ::rudivedava::gui::destinations;

// A fixed clock: the views are handed this instant and the tests count ages back from it, so the
// drawing doesn't depend on when the test runs.
const Instant now{100s};

// The mapped view must carry the window's Message type, so an input is wrapped in a message that
// holds its name as text. These tests compare drawings and press nothing, so the wrapping only has
// to compile and be harmless.
Message lift(dv::Msg m) {
  return Message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{std::string(dp::name_of(m))}});
}

dv::Picker folders() {
  dv::Picker p;
  p.destinations = {{"archive", "/home/me/archive"}, {"usb", "/media/me/STICK/Rudivedava"}};
  return p;
}

void show(const std::string& name, Size size, std::function<Element(const Palette&)> build) {
  // HOME is pinned for the whole check, because the view shortens paths under the home folder and
  // the golden would otherwise depend on who runs the test.
  rdv_fixtures::ScopedEnv home("HOME", std::string("/home/me"));
  Scene scene;
  scene.build = std::move(build);
  check(name, size, scene);
}

void sheet(const std::string& name, const dv::Picker& picker, std::optional<std::string> undo = std::nullopt,
           float height = 420) {
  // The window is 32 taller than the room given to the sheet: 420 makes it 452, and the empty
  // list's 260 makes it 292. The view is built from references to these parameters, so it may only
  // be built while show is running.
  show(name, {592, height + 32},
       [&](const Palette& p) { return ui::map(dv::editor_view(picker, p, now, height, undo, std::nullopt), lift); });
}

TEST(DestinationGoldens, SaveToADriveDestination) {
  dv::Picker picker = folders();
  picker.selected = "usb";
  // The first drive contains the folder of the selected destination, the second is a network
  // share, and the third has 999 bytes left, which is below the first decimal unit and so is
  // written in plain bytes.
  picker.volumes = {{"STICK", "/media/me/STICK", "removable", 64'000'000'000, 12'400'000'000},
                    {"share", "/mnt/share", "network", 2'000'000'000'000, 850'000'000'000},
                    {"CARD", "/media/me/CARD", "removable", 32'000'000'000, 999}};
  // The path has to be the selected destination's folder, since a status checked for another
  // folder is ignored and the free space would vanish from the image.
  picker.folder_status = dv::FolderStatus{"/media/me/STICK/Rudivedava", 12'400'000'000, true};
  const dv::Output out{"{date}/{camera}-{datetime}-{seq}.png", "Output path", std::nullopt, "/home/me/Pictures"};
  show("destinations_save_to", {300, 260},
       [&](const Palette& p) { return ui::map(dv::save_to_view(picker, out, p), lift); });
}

TEST(DestinationGoldens, SaveToThisComputerWithARefusedPattern) {
  dv::Picker picker = folders();
  const dv::Output out{"/home/me/Pictures/{tag:lot}/{camera}-{seq}.png", "Output path",
                       std::string("The output needs a Lot: fill it in under Capture tags."), "/home/me/Pictures"};
  show("destinations_save_to_problem", {300, 220},
       [&](const Palette& p) { return ui::map(dv::save_to_view(picker, out, p), lift); });
}

TEST(DestinationGoldens, TheManagerWithAFreshSaveAndAnUndoStep) {
  dv::Picker picker = folders();
  picker.status = "Saved usb";
  // The save lies 300 ms before the fixed clock, at 99.7 s, so the row is drawn as just changed.
  picker.recent.changed_at["usb"] = now - 300ms;
  sheet("destinations_manager", picker, std::string("Add destination usb"));
}

TEST(DestinationGoldens, TheRemovalQuestion) {
  dv::Picker picker = folders();
  picker.removing = picker.remove_focus = "archive";
  sheet("destinations_remove", picker);
}

TEST(DestinationGoldens, AnEmptyList) { sheet("destinations_empty", dv::Picker{}, std::nullopt, 260); }

TEST(DestinationGoldens, TheEditorWithProblemLines) {
  dv::Picker picker = folders();
  picker.editor = dv::Editor::make("line 1", "line-1");
  picker.editor->errors = {
      {dv::Field::Name, "destination names are 1-64 letters, digits, '.', '-' and '_' and cannot start with '.'"},
      {dv::Field::Folder, "a folder destination needs an absolute path without control characters"}};
  // The step runs from two empty fields to a typed name. It gives the form something of its own to
  // undo, so Undo is drawn enabled.
  picker.editor->undo.push_back({{"", ""}, {"line 1", ""}, "Destination name"});
  sheet("destinations_editor_errors", picker);
}

TEST(DestinationGoldens, TheEditorTestingAFolderAfterAFailedSave) {
  dv::Picker picker = folders();
  picker.editor = dv::Editor::make("archive", "/home/me/archive");
  picker.editor->edited = "archive";
  picker.editor->result = {"Could not write to /home/me/archive: permission denied", true};
  sheet("destinations_editor_failed", picker);
  // The failure is cleared before the job is set, so the second image shows the running test
  // alone. Nothing fills the job's slot, which keeps the test running for as long as the image
  // takes.
  picker.editor->result.reset();
  picker.editor->test_job = dv::Job<dv::TestAnswer>(std::make_shared<dv::Job<dv::TestAnswer>::Slot>());
  sheet("destinations_editor_testing", picker);
}

}  // namespace
}  // namespace rudivedava::gui
