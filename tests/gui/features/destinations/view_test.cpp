// The Save-to block and the destinations sheet as a screen reader finds them
// on the fake shell: every control named with its role, the sections the
// picker's state shows, the removal question as an alert dialog that takes
// the focus on Cancel, the editor's labelled fields with their problem
// lines, and what the controls send when the reader presses them.
#include "gui/features/destinations/destinations_view.hpp"

#include <gtest/gtest.h>

#include "fixtures/scoped_env.hpp"
#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/wrappers/keyboard_scroll.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "../insets.hpp"

namespace rudivedava::gui::features::destinations {
namespace {

namespace dp = ::rudivedava::gui::destinations;
namespace fs = std::filesystem;
using destination::Destination;
using platform::Node;
using platform::Role;
using namespace std::chrono_literals;

// The sheet is handed this instant in place of the real clock, so what it shows does not depend on
// when the test runs.
const Instant now{100s};

// Every input a view sent, by the number its message carries (kept across
// builds: the mapped view lifts an input when it is sent).
struct Sent {
  // An input's place in this list is the number its message carries, so entries are only appended:
  // removing one would make earlier messages point at the wrong input.
  std::vector<Msg> built;
  std::function<void(const Msg&)> apply;  // what the window's update does with it, if anything
  // The function it returns keeps a pointer to this Sent, which must outlive the views built with
  // it. The input is applied before it is moved into the list, and its number is the size after
  // the push less one, so the first input sent travels as "0" and the second as "1".
  std::function<Message(Msg)> lift() {
    return [this](Msg m) {
      if (apply) apply(m);
      built.push_back(std::move(m));
      return Message(msg::CopiedAndDismissed{copied_and_dismissed::CopyText{std::to_string(built.size() - 1)}});
    };
  }
  // Undoes lift: it reads the number from the text and looks the input up. A message of another
  // kind, or a number past the end of the list, throws and so fails the test instead of giving a
  // wrong input.
  Msg of(const Message& m) const {
    const auto& copy = std::get<copied_and_dismissed::CopyText>(m.get<msg::CopiedAndDismissed>()->msg);
    return built.at(std::stoul(copy.text));
  }
};

// The smallest program the runtime can drive. Its update records the message and changes nothing,
// so a test alters the view by changing the picker that build reads by reference, and the change
// shows at the next view pass.
struct Show final : runtime::Program {
  std::function<ui::Element<Message>(const Palette&)> build;
  std::vector<Message> received;
  Task update(Message m) override {
    received.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId) override { return build(Palette::from(theme(0))); }
  std::string title(WindowId) override { return "Destinations"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// The view in a window read by a screen reader; `press` clicks nodes by label.
class Reader {
 public:
  // Opens the window, starts the runtime and settles, so a test can look for nodes straight after
  // construction. The lambdas stored here capture this, so a Reader has to stay where it was
  // built.
  Reader(std::function<ui::Element<Msg>(const Palette&)> build, std::optional<std::string_view> focus = std::nullopt,
         std::function<void(const Msg&)> apply = nullptr)
      : window_(shell_.open_window({.size = {600, 900}})), bridge_(shell_.accessibility()) {
    // Set before the loop starts, so that no input can be sent while it is still missing.
    sent_.apply = std::move(apply);
    show_.build = [this, build = std::move(build)](const Palette& p) {
      return ui::map(build(p), sent_.lift());
    };
    loop_ = std::make_unique<runtime::Runtime>(shell_, show_, &bridge_);
    Task boot;
    // Focus is asked for by the widget's name in the boot task, the way a program would move it at
    // start-up. Without a name the boot task stays empty and the focus is left alone.
    if (focus) boot = Task::operation([id = ui::named_id(*focus)] { return std::make_unique<FocusById>(id); });
    loop_->start(std::move(boot));
    settle();
  }
  // Flattens the window's tree with each parent before its children, which is the reading order
  // the tests rely on when two nodes share a label. It throws if the window has no tree yet.
  std::vector<Node> nodes() const {
    std::vector<Node> out;
    std::function<void(const Node&)> walk = [&](const Node& n) {
      out.push_back(n);
      for (const auto& c : n.children) walk(c);
    };
    walk(static_cast<platform::fake::Accessibility&>(shell_.accessibility()).trees.at(window_));
    return out;
  }
  // Reads the tree anew, so it sees the latest view pass. The label must match exactly, and the
  // first node in reading order wins: with two rows, "Edit…" finds the upper one. Without a role
  // any node with that label will do, plain text included.
  const Node* find(std::string_view label, std::optional<Role> role = std::nullopt) {
    nodes_ = nodes();
    for (const Node& n : nodes_)
      if (n.label == label && (!role || n.role == *role)) return &n;
    return nullptr;
  }
  // What the control sends when the reader presses it.
  std::optional<Msg> press(std::string_view label, Role role = Role::button) {
    // The node is looked up just before the click, so the id belongs to the tree that is on screen
    // now.
    const Node* n = find(label, role);
    if (!n) return std::nullopt;
    // Earlier messages are dropped so that the front one below comes from this click and not from
    // a former press or from start-up.
    show_.received.clear();
    shell_.inject(window_, platform::Request{n->id, platform::Action::click});
    settle();
    // A control that sends nothing gives the same empty answer as a label that was not found, so a
    // test comparing with an expected input fails in both cases.
    if (show_.received.empty()) return std::nullopt;
    return sent_.of(show_.received.front());
  }

 // Keys typed as a person types them; a view pass after each.
  void type(std::string_view text) {
    // Goes byte by byte, so the text must be ASCII: a letter of several bytes would arrive as
    // several broken keys.
    for (const char c : text) {
      const std::string t(1, c);
      shell_.inject(window_, platform::KeyPress{t, platform::PhysicalKey::unidentified, {}, t});
      settle();
    }
  }

 private:
  // Pumps until a round finds nothing more to do. One round is not enough, since handling an event
  // can queue further work such as a new view or an accessibility update.
  void settle() {
    while (shell_.pump(*loop_) > 0) {
    }
  }
  // Mutable because nodes is const but asks the shell for its accessibility side. The order of
  // these members matters: the window and the bridge are made from the shell, and the loop, which
  // is given the shell, the program and the bridge, is declared after them and so destroyed before
  // them.
  mutable platform::fake::Shell shell_;
  WindowId window_;
  accessibility::RuntimeBridge bridge_;
  Show show_;
  Sent sent_;
  std::unique_ptr<runtime::Runtime> loop_;
  std::vector<Node> nodes_;
};

Picker two_folders() {
  Picker p;
  p.destinations = {{"archive", "/data/archive"}, {"usb", "/media/me/STICK/Rudivedava"}};
  return p;
}

TEST(SaveToView, TheListTheDrivesAndManageSendTheirChoices) {
  Picker picker = two_folders();
  picker.selected = "usb";
  // The usb folder lies inside the first drive, which is what marks that drive as selected. The
  // kinds are reworded in the labels: "removable" reads as "external", and 1'500 bytes as 1.5 KB.
  picker.volumes = {{"STICK", "/media/me/STICK", "removable", 64'000'000'000, 1'500},
                    {"share", "/mnt/share", "network", 2'000'000, 999}};
  const Output out{"{camera}-{datetime}-{seq}.png", "Output path", std::nullopt, "/home/me/Pictures"};
  Reader r([&](const Palette& p) { return save_to_view(picker, out, p); });

  const Node* list = r.find("Save destination", Role::combo_box);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->value, "usb (folder)");

  const Node* stick = r.find("external · 1.5 KB free");
  ASSERT_TRUE(stick);
  EXPECT_EQ(stick->selected, std::optional<bool>(true)) << "its Rudivedava folder is the chosen destination";
  const Node* share = r.find("network · 999 B free");
  ASSERT_TRUE(share);
  // Passes both when the node says it is not selected and when it states no selection at all.
  EXPECT_NE(share->selected, std::optional<bool>(true));

  // The number is the drive's position in the picker's volumes, counted from zero, so the share in
  // second place is 1.
  EXPECT_EQ(r.press("network · 999 B free"), Msg(dp::ChooseDrive{1}));
  EXPECT_EQ(r.press("Manage…"), Msg(dp::Manage{}));
}

// A drive mounted, then removed, while a file name is typed: "Or save to a
// drive" comes and goes above the field, and every letter lands in it.
TEST(SaveToView, ADriveComingAndGoingAboveTheFileNameLeavesTheTypingInIt) {
  // The video tab's File, as met.
  Picker picker = two_folders();
  // A recording picker shows its File field without any naming choice, so the field is there from
  // the first view pass and can take the focus at start.
  picker.for_recordings = true;
  Output out{"", "File", std::nullopt, "/home/me/Pictures"};
  Reader r([&](const Palette& p) { return save_to_view(picker, out, p); }, "record-output", [&](const Msg& m) {
    // Show's update keeps no state, so this stands in for the window's. Each letter has to reach
    // out.pattern before the next view pass, as the field is rebuilt from it and would otherwise
    // lose what was typed.
    if (const auto* typed = std::get_if<dp::Pattern>(&m)) out.pattern = typed->text;
  });
  const auto field_focused = [&] {
    // Asks the tree afresh on each call and accepts any text field, since the File field is the
    // only one this view shows.
    for (const Node& n : r.nodes())
      if (n.role == Role::text_input && n.focused) return true;
    return false;
  };
  ASSERT_TRUE(field_focused()) << "the file name field has the keyboard";
  // The poll's news shows at the next view pass, the next key's: the key
  // after it must reach the field too.
  r.type("ab");
  // The picker changes with no message sent, so the view on screen is still the old one when "c"
  // arrives. The pass after "c" puts the drive section above the field, and "r" then tests that
  // the field kept the keyboard.
  picker.volumes = {{"STICK", "/media/me/STICK", "removable", 64'000'000'000, 1'500}};
  r.type("cr");
  ASSERT_TRUE(r.find("Or save to a drive"));
  EXPECT_TRUE(field_focused());
  picker.volumes.clear();
  // The same the other way round: "." is typed with the section still shown, and "png" after it
  // has gone.
  r.type(".png");
  EXPECT_FALSE(r.find("Or save to a drive"));
  EXPECT_TRUE(field_focused());
  // All three pieces in order, "ab", "cr" and ".png": a letter lost or sent elsewhere at either
  // change would show here.
  EXPECT_EQ(out.pattern, "abcr.png");
}

TEST(SaveToView, ASelectedNameGoneFromTheListSelectsNothingAndShowsNoFolder) {
  Picker picker = two_folders();
  // A name can outlive its destination, for instance when the list is changed elsewhere. The view
  // must then neither show the stale name nor hide the controls for saving on this computer.
  picker.selected = "gone";
  const Output out{"/home/me/Pictures/{date}/{camera}-{datetime}-{seq}.png", "Output path", std::nullopt, "/home/me"};
  Reader r([&](const Palette& p) { return save_to_view(picker, out, p); });
  const Node* list = r.find("Save destination", Role::combo_box);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->value, "");
  EXPECT_TRUE(r.find("Folder")) << "treated as This computer";
  EXPECT_FALSE(r.find("Or save to a drive")) << "no volumes, no drive section";
}

// Which parts of the output section show, by picker and pattern.
TEST(SaveToView, TheOutputSectionFollowsTheSelectionThePatternAndTheProblem) {
  // One row gives the picker's state and the pattern, followed by what must show. An empty
  // optional among the expectations means the control must be absent, which is different from
  // present with an empty value.
  struct Case {
    std::string what;
    bool recording;
    std::optional<std::string> selected;
    std::string pattern;
    std::optional<std::string> problem;
    bool custom_naming;
    std::optional<std::string> naming;  // the File names list's value; none: no list
    std::optional<std::string> field;   // the pattern field's label; none: no field
    bool choose;                        // a "Choose…" button
    bool folder_line;
  };
  const std::string by_date = "By date, camera and time (recommended)";
  const std::string custom = "Custom pattern…";
  // The rows differ in few inputs at a time. The first and second, for example, differ only in
  // "/data/" before the pattern: with it the preset is recognised and the folder gets a row of its
  // own, without it the list reads Custom and the pattern itself is shown.
  const Case cases[] = {
      {"a preset under an absolute folder: the folder row", false, std::nullopt,
       "/data/{date}/{camera}-{datetime}-{seq}.png", std::nullopt, false, by_date, std::nullopt, true, false},
      {"a relative pattern on this computer: the pattern row", false, std::nullopt, "{date}/{camera}-{datetime}-{seq}.png",
       std::nullopt, false, custom, "Output path", false, false},
      {"custom naming marked", false, std::nullopt, "/data/{date}/{camera}-{datetime}-{seq}.png", std::nullopt, true,
       custom, "Output path", false, false},
      {"a problem forces Custom and the pattern row", false, std::nullopt, "/data/{date}/{camera}-{datetime}-{seq}.png",
       std::string("needs a Lot"), false, custom, "Output path", false, false},
      {"a destination with a preset: the folder line only", false, "archive", "{date}/{camera}-{datetime}-{seq}.png",
       std::nullopt, false, by_date, std::nullopt, false, true},
      {"a destination with a folder part: its pattern field too", false, "archive",
       "raw/{date}/{camera}-{datetime}-{seq}.png", std::nullopt, false, by_date, "Capture name in destination", false,
       true},
      {"a destination and a problem", false, "archive", "{date}/{camera}-{datetime}-{seq}.png", std::string("refused"),
       false, custom, "Capture name in destination", false, true},
      {"recording on this computer", true, std::nullopt, "/data/{date}/{camera}-{datetime}-{seq}.png", std::nullopt,
       false, std::nullopt, "File", true, false},
      {"recording into a destination", true, "archive", "rec.mkv", std::nullopt, false, std::nullopt, "File", false,
       true},
  };
  for (const Case& c : cases) {
    Picker picker = two_folders();
    picker.for_recordings = c.recording;
    picker.selected = c.selected;
    picker.custom_naming = c.custom_naming;
    const Output out{c.pattern, c.recording ? "File" : "Output path", c.problem, "/home/me/Pictures"};
    Reader r([&](const Palette& p) { return save_to_view(picker, out, p); });
    const Node* naming = r.find("File names", Role::combo_box);
    // An absent list is turned into an empty optional, so presence and value are checked in one
    // comparison.
    EXPECT_EQ(naming ? std::optional<std::string>(naming->value) : std::nullopt, c.naming) << c.what;
    const Node* field = nullptr;
    // The field has a different label in each mode, so the three are tried in turn and the first
    // one found is compared with the expected label.
    for (const char* label : {"Output path", "Capture name in destination", "File"})
      if (!field) field = r.find(label, Role::text_input);
    EXPECT_EQ(field ? std::optional<std::string>(field->label) : std::nullopt, c.field) << c.what;
    if (field) {
      EXPECT_EQ(field->invalid, c.problem.has_value()) << c.what;
    }
    EXPECT_EQ(r.find("Choose…", Role::button) != nullptr, c.choose) << c.what;
    // This is archive's folder from two_folders, so the line can only appear in the rows that
    // select archive.
    EXPECT_EQ(r.find("/data/archive") != nullptr, c.folder_line) << c.what;
    if (c.problem) {
      EXPECT_TRUE(r.find(*c.problem, Role::alert)) << c.what;
    }
  }
}

TEST(SaveToView, TheFolderLineSpeaksOnlyOfTheFolderItWasCheckedFor) {
  // The status is what the last check found, and missing says whether the warning about an
  // unconnected drive must show beside the line.
  struct Case {
    std::optional<FolderStatus> status;
    std::string line;
    bool missing;
  };
  const fs::path folder = "/media/me/STICK/Rudivedava";
  // The third status spells the same folder with a doubled and a trailing slash and must still
  // count as being about it, so the warning shows. The fourth is about another folder: neither its
  // 10 bytes nor its failed check may appear.
  const Case cases[] = {
      {std::nullopt, "/media/me/STICK/Rudivedava", false},
      {FolderStatus{folder, 2'500'000, true}, "/media/me/STICK/Rudivedava · 2.5 MB free", false},
      {FolderStatus{"/media/me/STICK//Rudivedava/", std::nullopt, false}, "/media/me/STICK/Rudivedava", true},
      {FolderStatus{"/data/archive", 10, false}, "/media/me/STICK/Rudivedava", false},
  };
  for (const Case& c : cases) {
    Reader r([&](const Palette& p) { return drive_text(c.status, folder, p); });
    EXPECT_TRUE(r.find(c.line)) << c.line;
    EXPECT_EQ(r.find("Drive not connected. Connect it or choose another destination.") != nullptr, c.missing) << c.line;
  }
}

TEST(SaveToView, SizesInDecimalUnitsChosenBeforeRounding) {
  // 999'950 bytes is below a million, so the unit is KB, and 999.95 then rounds to 1000.0 KB
  // instead of becoming 1.0 MB. TB is the largest unit, so 5'000'000'000'000'000 bytes stays at
  // 5000.0 TB.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {999, "999 B"}, {1'500, "1.5 KB"}, {1'000'000, "1.0 MB"}, {999'950, "1000.0 KB"},
      {5'000'000'000'000'000, "5000.0 TB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(SaveToView, TheHomeFolderShowsAsATildeAndATildeIsSentAsIt) {
  const std::optional<std::string> home = "/home/me";
  EXPECT_EQ(shown_pattern("/home/me", home), "~");
  EXPECT_EQ(shown_pattern("/home/me/Pictures/x.png", home), "~/Pictures/x.png");
  EXPECT_EQ(shown_pattern("/home/meadow/x.png", home), "/home/meadow/x.png") << "a longer name is not inside it";
  EXPECT_EQ(shown_pattern("/home/me/x.png", std::nullopt), "/home/me/x.png");
  EXPECT_EQ(typed_pattern("~", home), "/home/me");
  EXPECT_EQ(typed_pattern("~/Pictures", home), "/home/me/Pictures");
  // Only a tilde that stands alone or is followed by a slash means the home folder, so a file
  // whose name begins with one is left as typed.
  EXPECT_EQ(typed_pattern("~x", home), "~x");
  EXPECT_EQ(typed_pattern("~", std::nullopt), "~");
  // A home of "/" or "//" would turn each absolute path into a tilde path, an empty one names no
  // folder, and the byte 0xff cannot occur in UTF-8 text. With each of them there is no home to
  // shorten by.
  for (const char* unusable : {"/", "//", "", "/home/\xff"}) {
    rdv_fixtures::ScopedEnv env("HOME", std::string(unusable));
    EXPECT_EQ(home_text(), std::nullopt) << unusable;
  }
}

// ---- the sheet ----------------------------------------------------------------

std::function<ui::Element<Msg>(const Palette&)> sheet_of(const Picker& picker,
                                                         std::optional<std::string> undo = std::nullopt,
                                                         std::optional<std::string> redo = std::nullopt) {
  // The picker is held by reference, so it must outlive the Reader, and later changes to it show
  // in the next view built. The undo and redo texts are copied. The sheet may be 800 high, which
  // fits the Reader's window of 900.
  return [&picker, undo, redo](const Palette& p) { return editor_view(picker, p, now, 800, undo, redo); };
}

TEST(ManagerView, AnEmptyListShowsTheCardAndNoUndoRow) {
  Picker picker;
  Reader r(sheet_of(picker));
  const Node* dialog = r.find("Destinations", Role::dialog);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->modal);
  // With nothing in the list the card takes the place of this button, and pressing the card sends
  // the same AddFolder.
  EXPECT_FALSE(r.find("Add folder…"));
  EXPECT_FALSE(r.find("Undo"));
  EXPECT_FALSE(r.find("Back"));
  EXPECT_EQ(r.press("Folder or drive"), Msg(dp::AddFolder{}));
  EXPECT_EQ(r.press("Close Destinations"), Msg(dp::CloseSheet{}));
}

TEST(ManagerView, UndoAndRedoShowTogetherAndOnlyTheOneWithAStepIsEnabled) {
  Picker picker = two_folders();
  // Only an undo step is handed in, which is the case where one button of the pair has nothing to
  // do.
  Reader r(sheet_of(picker, std::string("Remove destination old")));
  const Node* undo = r.find("Undo", Role::button);
  const Node* redo = r.find("Redo", Role::button);
  ASSERT_TRUE(undo && redo);
  EXPECT_FALSE(undo->disabled);
  EXPECT_TRUE(redo->disabled);
  EXPECT_EQ(r.press("Undo"), Msg(dp::Undo{}));
  EXPECT_TRUE(r.find("Add folder…"));
}

TEST(ManagerView, TheRemovalQuestionIsAnAlertDialogFocusedOnCancel) {
  Picker picker = two_folders();
  picker.removing = picker.remove_focus = "usb";
  // The view alone does not move the focus, so the Reader asks for Cancel by its name at start-up.
  // This also proves that a widget of that name exists to be focused.
  Reader r(sheet_of(picker), "destination-remove-cancel");
  const Node* question = r.find("Remove destination usb", Role::alert_dialog);
  ASSERT_TRUE(question);
  // Exactly two children, with Cancel first, so that the harmless answer comes first in reading
  // order as well.
  ASSERT_EQ(question->children.size(), 2u);
  EXPECT_EQ(question->children[0].label, "Cancel");
  EXPECT_TRUE(question->children[0].focused);
  EXPECT_EQ(question->children[1].label, "Remove");
  // Of the two rows, archive keeps its Edit… and Remove, while usb's row has become the question
  // with Cancel and its own Remove. That makes one Edit… and two Removes. Each comparison adds 0
  // or 1.
  std::size_t edits = 0, removes = 0;
  for (const Node& n : r.nodes()) {
    edits += n.role == Role::button && n.label == "Edit…";
    removes += n.role == Role::button && n.label == "Remove";
  }
  EXPECT_EQ(edits, 1u) << "only the asked row changes";
  EXPECT_EQ(removes, 2u);
  // Cancelling is the same input as asking, with no name in it. The press only records the input,
  // so the question is still up for the next check.
  EXPECT_EQ(r.press("Cancel"), Msg(dp::AskRemove{std::nullopt}));
  // The first Remove in reading order is archive's, which asks.
  EXPECT_EQ(r.press("Remove"), Msg(dp::AskRemove{"archive"}));
}

TEST(ManagerView, RowsNameTheirButtonsAndTheStatusReadsAsItsKind) {
  Picker picker = two_folders();
  picker.status = "Removed old; its files are untouched";
  Reader r(sheet_of(picker));
  EXPECT_TRUE(r.find("Removed old; its files are untouched", Role::status));
  const Node* edit = r.find("Edit…");
  ASSERT_TRUE(edit);
  // Both rows have a button labelled "Edit…", and the description is what tells a listener which
  // destination it belongs to.
  EXPECT_EQ(edit->description, "/data/archive") << "the destination's description";
  EXPECT_EQ(r.press("Edit…"), Msg(dp::Edit{"archive"}));
  EXPECT_EQ(r.press("Add folder…"), Msg(dp::AddFolder{}));

  picker.status = "the lock is held";
  picker.status_is_error = true;
  // A second Reader is built because changing the picker does not redraw the first one. The flag
  // alone decides whether the line is read as a status or as an alert.
  Reader failed(sheet_of(picker));
  EXPECT_TRUE(failed.find("the lock is held", Role::alert));
}

// ---- the editor -----------------------------------------------------------------

Job<TestAnswer> running_test() { return Job<TestAnswer>(std::make_shared<Job<TestAnswer>::Slot>()); }

TEST(EditorView, ANewFolderHasLabelledEmptyFieldsAndItsOwnUndoDisabled) {
  Picker picker;
  // No edited name is set, so the sheet is titled as a new folder and not as an edit of an
  // existing one.
  picker.editor = Editor::make("", "");
  Reader r(sheet_of(picker, std::string("Remove destination old")));
  EXPECT_TRUE(r.find("New folder", Role::dialog));
  const Node* name = r.find("Destination name", Role::text_input);
  const Node* folder = r.find("Destination folder", Role::text_input);
  ASSERT_TRUE(name && folder);
  EXPECT_EQ(name->value, "");
  EXPECT_FALSE(name->disabled);
  // Undo and Redo stand there from the start, so typing moves no button;
  // with nothing typed yet they are disabled: the window's history is not
  // the editor's.
  for (const char* b : {"Undo", "Redo"}) {
    const Node* n = r.find(b, Role::button);
    ASSERT_TRUE(n) << b;
    EXPECT_TRUE(n->disabled) << b;
  }
  EXPECT_FALSE(r.find("Undo Remove destination old"));
  for (const char* b : {"Back", "Close New folder", "Choose…", "Test", "Cancel", "Save"}) {
    const Node* n = r.find(b, Role::button);
    ASSERT_TRUE(n) << b;
    EXPECT_FALSE(n->disabled) << b;
  }
  // Back leaves the form and not the whole sheet, so it sends Cancel where the manager's close
  // button sends CloseSheet.
  EXPECT_EQ(r.press("Back"), Msg(dp::Cancel{}));
  EXPECT_EQ(r.press("Test"), Msg(dp::Test{}));
  EXPECT_EQ(r.press("Save"), Msg(dp::Save{}));
  EXPECT_EQ(r.press("Choose…"), Msg(dp::ChooseEditorFolder{}));
}

TEST(EditorView, EachFieldShowsItsOwnProblemCapitalisedAndTheResultLine) {
  Picker picker = two_folders();
  picker.editor = Editor::make("a b", "rel");
  picker.editor->edited = "archive";
  // The messages begin in lower case and the view capitalises them. Two are for the folder, to
  // check that a field shows its first one only.
  picker.editor->errors = {{Field::Name, "destination names are short"},
                           {Field::Folder, "a folder destination needs an absolute path"},
                           {Field::Folder, "a second folder message"}};
  picker.editor->undo.push_back({{"", ""}, {"a b", ""}, "Destination name"});
  Reader r(sheet_of(picker));
  EXPECT_TRUE(r.find("Edit archive", Role::dialog));
  const Node* name = r.find("Destination name", Role::text_input);
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->invalid);
  // The problem is told twice: as the field's description, heard when the field gets the focus,
  // and as an alert line of its own.
  EXPECT_EQ(name->description, "Destination names are short");
  EXPECT_TRUE(r.find("Destination names are short", Role::alert));
  EXPECT_TRUE(r.find("A folder destination needs an absolute path", Role::alert));
  EXPECT_FALSE(r.find("A second folder message")) << "the first message of a field";
  const Node* undo = r.find("Undo", Role::button);
  ASSERT_TRUE(undo);
  EXPECT_FALSE(undo->disabled) << "the form's own step";
  EXPECT_TRUE(r.find("Redo", Role::button)->disabled);

  // With the field errors gone, the failed result is the only problem left to report, and a new
  // Reader shows it.
  picker.editor->errors.clear();
  picker.editor->result = {"Could not write the folder: permission denied", true};
  Reader failed(sheet_of(picker));
  std::size_t alerts = 0;
  // Matches on the exact text as well as the role, so an alert about something else would not be
  // counted.
  for (const Node& n : failed.nodes()) alerts += n.role == Role::alert && n.label == picker.editor->result->first;
  EXPECT_EQ(alerts, 2u) << "above the footer and in its status slot";
}

// A Test result longer than the footer's slot stands on one line between
// Test and Cancel, cut with "…" and told whole by its tip: the sheet keeps
// its height and Save stays under the pointer.
TEST(EditorView, ALongTestResultStaysOnOneLineInTheFooterAndMovesNothing) {
  Picker picker;
  picker.editor = Editor::make("line-1", "/media/me/Inspection Drive/Rudivedava/line-1/shift-2");
  Reader before(sheet_of(picker));
  // Both nodes are copied, because they are compared below with nodes from a second Reader and
  // each find rebuilds the list it searches.
  const Node sheet = *before.find("New folder", Role::dialog);
  const Node save = *before.find("Save", Role::button);
  const std::string said =
      "The folder /media/me/Inspection Drive/Rudivedava/line-1/shift-2 can be written to, with 12.4 GB free";
  picker.editor->result = {said, false};
  Reader after(sheet_of(picker));
  // Both Readers use the same window size and the same editor, so any difference in height or
  // position comes from the result line.
  EXPECT_EQ(after.find("New folder", Role::dialog)->bounds.height, sheet.bounds.height) << "the sheet kept its height";
  EXPECT_EQ(after.find("Save", Role::button)->bounds, save.bounds) << "Save did not move";
  const Node test = *after.find("Test", Role::button);
  const Node cancel = *after.find("Cancel", Role::button);
  const Node* status = after.find(said, Role::status);
  ASSERT_TRUE(status) << "read whole";
  EXPECT_GE(status->bounds.x, test.bounds.right()) << "in the slot after Test";
  EXPECT_LE(status->bounds.right(), cancel.bounds.x) << "and before Cancel";
  // The Save button serves as the measure of one line: a text that wrapped would be taller than
  // it.
  EXPECT_LE(status->bounds.height, save.bounds.height) << "one line";
  // The drawing cuts the text off with "…", while the node keeps the whole of it both as label and
  // as description.
  EXPECT_EQ(status->description, said) << "its tip tells it whole";
}

TEST(EditorView, ATestRunningOrASaveRunningHoldTheirControls) {
  struct Case {
    bool saving;
    std::string status;
    std::vector<std::string> disabled, enabled;
  };
  // A running test blocks only a second test, so the form can still be saved or left. A running
  // save holds each of the listed buttons and the name field, so that the form can't change or
  // close under it.
  const Case cases[] = {
      {false, "Checking the folder…", {"Test"}, {"Cancel", "Save", "Choose…", "Back", "Close New folder"}},
      {true, "Saving…", {"Test", "Cancel", "Save", "Choose…", "Back", "Close New folder"}, {}},
  };
  for (const Case& c : cases) {
    Picker picker;
    picker.editor = Editor::make("line-1", "/data/line-1");
    // Either job gets a slot that nothing fills, so the state lasts through the checks. The save
    // also carries the destination being written.
    if (c.saving)
      picker.editor->saving.emplace(Destination{"line-1", "/data/line-1"},
                                    Job<std::optional<std::string>>(
                                        std::make_shared<Job<std::optional<std::string>>::Slot>()));
    else
      picker.editor->test_job = running_test();
    Reader r(sheet_of(picker));
    EXPECT_TRUE(r.find(c.status, Role::status)) << c.status;
    for (const auto& b : c.disabled) EXPECT_TRUE(r.find(b, Role::button)->disabled) << c.status << ": " << b;
    for (const auto& b : c.enabled) EXPECT_FALSE(r.find(b, Role::button)->disabled) << c.status << ": " << b;
    EXPECT_EQ(r.find("Destination name", Role::text_input)->disabled, c.saving) << c.status;
  }
}

// The pattern field keeps 3 above and below in the capture picker and 6 in
// the recording picker, 10 at the sides in both; the editor's fields 6 by 10.
TEST(SaveToView, TheFieldsKeepTheirRoomAroundTheText) {
  using fixtures::inset;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  const struct {
    const char* what;
    bool recording;
    std::optional<std::string> selected;
    std::string pattern, field;
    // The expected room, given as above and below first and then the sides.
    fixtures::Inset room;
  } cases[] = {
      {"capture, this computer", false, std::nullopt, "{camera}-{seq}.png", "Output path", inset(3, 10)},
      {"capture, a destination", false, "archive", "{date}/{camera}-{seq}.png", "Capture name in destination",
       inset(3, 10)},
      {"recording, this computer", true, std::nullopt, "/data/{camera}.mkv", "File", inset(6, 10)},
      {"recording, a destination", true, "archive", "rec.mkv", "File", inset(6, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Picker picker = two_folders();
    picker.for_recordings = c.recording;
    picker.selected = c.selected;
    // Custom naming is switched on for the capture rows so that their pattern field shows. With a
    // destination chosen, a preset name would hide it and there would be nothing to measure.
    picker.custom_naming = !c.recording;
    const auto view = save_to_view(picker, {c.pattern, c.recording ? "File" : "Output path", std::nullopt, "/h"}, p);
    fixtures::expect_field_room(*view, c.field, c.room);
  }
  Picker picker;
  picker.editor = Editor::make("", "");
  // The editor's fields are measured on the built view directly, with no window or runtime, as the
  // room is a property of the widgets themselves.
  const auto sheet = editor_view(picker, p, now, 800, std::nullopt, std::nullopt);
  for (const char* label : {"Destination name", "Destination folder"})
    fixtures::expect_field_room(*sheet, label, inset(6, 10));
}

// The destination list and the capture picker's File names list keep
// their room in the box and around each row of their menus.
TEST(SaveToView, ThePickListsKeepTheirRoomInTheBoxAndTheMenu) {
  using fixtures::inset;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  Picker picker = two_folders();
  const auto view = save_to_view(picker, {"{camera}-{seq}.png", "Output path", std::nullopt, "/h"}, p);
  // The type names which pick list is meant, since the two lists hold different kinds of choices.
  // The first inset is for the box and the second for a row of its menu, and they must agree
  // within each list.
  fixtures::expect_pick_room<Choice>(*view, "Save destination", inset(6, 10), inset(6, 10));
  fixtures::expect_pick_room<NamingChoice>(*view, "File names", inset(5, 8), inset(5, 8));
}

// The editor's form is a pinned body: the sheet is only as tall as the
// form, however tall the window lets it be; the manager's list is not.
TEST(EditorView, TheFormIsAPinnedBodyAsTallAsItself) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  // Finds the first pinned body in the sheet and gives null when there is none. The pointer leads
  // into the sheet, so it may only be used while that sheet is kept, as the loop below does.
  const auto pinned_body = [](const ui::Element<Msg>& sheet) {
    return fixtures::find_widget<wrappers::pinned_body::PinnedBody<Msg>>(*sheet, [](const auto&) { return true; });
  };
  Picker picker = two_folders();
  EXPECT_FALSE(pinned_body(editor_view(picker, p, now, 800, std::nullopt, std::nullopt)));
  picker.editor = Editor::make("line-1", "/data/line-1");
  std::vector<float> heights;
  // The form is laid out in 600 and in 2000 of room. A body that stretched would come out taller
  // the second time, so equal heights, both under 600, show that it takes only what it needs.
  for (const float room : {600.0f, 2000.0f}) {
    const auto sheet = editor_view(picker, p, now, room, std::nullopt, std::nullopt);
    const auto* body = pinned_body(sheet);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->pinned);
    platform::fake::Shaper shaper;
    ui::Context ctx(shaper, style::theme_for(true, false, false));
    // A new tree for each round, so the second layout cannot reuse anything measured in the first.
    ui::Tree tree;
    heights.push_back(ui::layout_root(*sheet, tree, {900, room}, ctx).bounds.height);
  }
  EXPECT_LT(heights[0], 600);
  EXPECT_EQ(heights[0], heights[1]);
}

}  // namespace
}  // namespace rudivedava::gui::features::destinations
