// The toolbar as a screen reader finds it on the fake shell, and the rules
// behind it: the capture and record buttons' busy, disabled and "Saved"
// states with their tooltips, what the status slot shows first, the Undo
// and Redo rules, how the notice's toast spends its width, and that the bar
// fitted between the panels cuts and covers no button.
#include "gui/toolbar/toolbar_view.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/style/views.hpp"
#include "../features/insets.hpp"

namespace rudivedava::gui::toolbar {
namespace {

using jobs::JobKind;
using platform::Node;
using platform::Role;
using namespace std::chrono_literals;

// A fixed clock that with_camera and notice both stamp, so the ages in the cases are exact
// differences such as now - 1500ms and no test depends on real time.
const Instant now{1000s};

// The idle starting point: one camera, no pending jobs and no toast added. Cases change only what
// they are about. The id "sim:0" is what pending jobs and saved marks are compared with, so a job
// for "b" stands for another camera's work.
Model with_camera(std::string id = "sim:0") {
  Model m;
  m.window_width = 1440;
  // Both instants are equal, so no animation time has passed when the bar is first built.
  m.now = m.animation_start = now;
  m.camera = Camera{.id = std::move(id), .summary = "Simulator · Sim Camera"};
  m.preview = "~/Pictures/sim-0001.png";
  return m;
}

Notice notice(notice::Level level, std::string text = "Disk nearly full", std::optional<std::string> detail = {}) {
  return Notice{std::move(text), std::move(detail), now, level};
}

// Checks a message at two levels: its outer type Root, then the alternative held in that root's
// msg. A missing message or another root gives false instead of a null access, so a press that
// sent nothing fails the expectation rather than crashing the test.
template <class Root, class Inner>
bool sends(const std::optional<Message>& m) {
  const Root* r = m ? m->get<Root>() : nullptr;
  return r && std::holds_alternative<Inner>(r->msg);
}

// A program that draws whatever build returns and only records the messages it receives. Since
// update never touches a model, pressing one button leaves the bar as it was for the next press.
struct Show final : runtime::Program {
  std::function<ui::Element<Message>(const Palette&)> build;
  std::vector<Message> received;
  Task update(Message m) override {
    received.push_back(std::move(m));
    return {};
  }
  // build runs again at each view, so a model it captured by reference is read afresh. The window
  // id does not matter here, because theme ignores it and returns the same theme.
  ui::Element<Message> view(WindowId) override { return build(Palette::from(theme(0))); }
  std::string title(WindowId) override { return "Toolbar"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// The view in a window read by a screen reader; `press` clicks by label.
class Reader {
 public:
  // The order matters: build must be set before the runtime starts, because view calls it and an
  // empty std::function throws. Settling at the end lets the first accessibility tree arrive,
  // which nodes needs.
  Reader(std::function<ui::Element<Message>(const Palette&)> build, float width = 1440)
      : window_(shell_.open_window({.size = {width, 60}})), bridge_(shell_.accessibility()) {
    show_.build = std::move(build);
    loop_ = std::make_unique<runtime::Runtime>(shell_, show_, &bridge_);
    loop_->start();
    settle();
  }
  // Flattens the window's accessibility tree into copies, a parent before its children and
  // siblings in tree order. The lambda is held in a std::function so that it can call itself.
  std::vector<Node> nodes() const {
    std::vector<Node> out;
    std::function<void(const Node&)> walk = [&](const Node& n) {
      out.push_back(n);
      for (const auto& c : n.children) walk(c);
    };
    // at throws if no tree was published for this window, so this works only after the constructor
    // has settled the runtime.
    walk(static_cast<platform::fake::Accessibility&>(shell_.accessibility()).trees.at(window_));
    return out;
  }
  // Returns a copy of the first node whose label matches exactly, in the order of nodes; without a
  // role, any role matches. When labels repeat, the later nodes are out of reach, and the copy
  // does not follow later redraws.
  std::optional<Node> find(std::string_view label, std::optional<Role> role = std::nullopt) const {
    for (const Node& n : nodes())
      if (n.label == label && (!role || n.role == *role)) return n;
    return std::nullopt;
  }
  // Clicks through the accessibility request a screen reader would make, not through a pointer
  // position. The result is empty both when no such button exists and when the click sent nothing,
  // and otherwise is the first message received.
  std::optional<Message> press(std::string_view label) {
    const auto n = find(label, Role::button);
    if (!n) return std::nullopt;
    // Messages from earlier presses are dropped, so that whatever is found after settling came
    // from this click.
    show_.received.clear();
    shell_.inject(window_, platform::Request{n->id, platform::Action::click});
    settle();
    if (show_.received.empty()) return std::nullopt;
    return show_.received.front();
  }

 private:
  // Pumps until a call reports no work left. A view that kept producing work at every pump would
  // never let this return.
  void settle() {
    while (shell_.pump(*loop_) > 0) {
    }
  }
  // Mutable because the const nodes goes through accessibility() on it. The members are declared
  // in dependency order: window_ and bridge_ are initialised from shell_, and loop_, which is
  // given the shell, the program and the bridge, comes last and so is destroyed first.
  mutable platform::fake::Shell shell_;
  WindowId window_;
  accessibility::RuntimeBridge bridge_;
  Show show_;
  std::unique_ptr<runtime::Runtime> loop_;
};

TEST(ToolbarButtons, CaptureAndRecordFollowWhatIsUnderWay) {
  // A row gives the expected label, enabled state and tooltip of both buttons, even when its
  // change concerns one of them, so that a state leaking from capture to record or back is caught.
  struct Case {
    std::string what;
    std::function<void(Model&)> set;
    std::string capture;  // the Capture button's label
    bool capture_enabled;
    std::string capture_tip;
    std::string record;  // the Record button's label
    bool record_enabled;
    std::string record_tip;
  };
  const std::string capture_tip = "Capture from this camera · Ctrl+S";
  const std::string record_tip = "Record video to a file on this computer · Ctrl+Shift+R";
  // The two saved rows bracket how long "Saved" lasts: at 1500 ms it still shows, at 1700 ms the
  // label is "Capture" again. Another camera's capture leaves Capture enabled, while another
  // camera's forward does disable Record. An output tagged plain with a file path expects "Stop";
  // one tagged redacted with an rtsp address expects a disabled Record.
  const Case cases[] = {
      {"idle", [](Model&) {}, "Capture", true, capture_tip, "Record", true, record_tip},
      {"a capture of this camera", [](Model& m) { m.pending.push_back({.kind = JobKind::capture, .camera = "sim:0"}); },
       "Saving…", false, "Saving the capture…", "Record", true, record_tip},
      {"a capture of every camera", [](Model& m) { m.pending.push_back({.kind = JobKind::capture, .all_cameras = true}); },
       "Saving…", false, "Saving the capture…", "Record", true, record_tip},
      {"another camera's capture", [](Model& m) { m.pending.push_back({.kind = JobKind::capture, .camera = "b"}); },
       "Capture", true, capture_tip, "Record", true, record_tip},
      {"saved 1.5 s ago", [](Model& m) { m.saved = Model::Saved{"sim:0", now - 1500ms}; }, "Saved", true, capture_tip,
       "Record", true, record_tip},
      {"saved 1.7 s ago", [](Model& m) { m.saved = Model::Saved{"sim:0", now - 1700ms}; }, "Capture", true,
       capture_tip, "Record", true, record_tip},
      {"another camera saved", [](Model& m) { m.saved = Model::Saved{"b", now}; }, "Capture", true, capture_tip,
       "Record", true, record_tip},
      {"a tag missing", [](Model& m) { m.capture_problem = "Fill in Lot in Capture tags to choose the folder"; },
       "Capture", false, "Fill in Lot in Capture tags to choose the folder", "Record", true, record_tip},
      {"recording to a file",
       [](Model& m) { m.camera->output = SourceDisplayText{SourceDisplayText::Tag::plain, "/data/rec.mkv"}; }, "Capture",
       true, capture_tip, "Stop", true, "Stop and finish the recording · Ctrl+Shift+R"},
      {"forwarding",
       [](Model& m) { m.camera->output = SourceDisplayText{SourceDisplayText::Tag::redacted, "rtsp://host/live"}; },
       "Capture", true, capture_tip, "Record", false, "Stop forwarding in the Video panel to record"},
      {"another camera's forward starting", [](Model& m) { m.pending.push_back({.kind = JobKind::forward, .camera = "b"}); },
       "Capture", true, capture_tip, "Starting…", false, record_tip},
      {"a stop listed first",
       [](Model& m) {
         // The stop belongs to camera b and the start after it to the shown camera, yet
         // "Stopping…" is expected: neither being later in the list nor being this camera's own
         // job lets the start take over the label.
         m.pending.push_back({.kind = JobKind::stop_forward, .camera = "b"});
         m.pending.push_back({.kind = JobKind::forward, .camera = "sim:0"});
       },
       "Capture", true, capture_tip, "Stopping…", false, record_tip},
      {"a stop the pending list does not show", [](Model& m) { m.forwarding_command = false; }, "Capture", true,
       capture_tip, "Stopping…", false, record_tip},
  };
  for (const Case& c : cases) {
    // A fresh model for each row, so pending jobs from one case cannot pile up in the next.
    Model m = with_camera();
    c.set(m);
    // Both states are computed from the model alone, without a window, so these rows check the
    // rules and not the layout.
    const ButtonState capture = capture_state(m), record = record_state(m);
    EXPECT_EQ(capture.label, c.capture) << c.what;
    EXPECT_EQ(capture.enabled, c.capture_enabled) << c.what;
    EXPECT_EQ(capture.tooltip, c.capture_tip) << c.what;
    EXPECT_EQ(record.label, c.record) << c.what;
    EXPECT_EQ(record.enabled, c.record_enabled) << c.what;
    EXPECT_EQ(record.tooltip, c.record_tip) << c.what;
  }
  // The scanner's pending list grows through the steps. One capture of sim:0 turns "Scan" into
  // "Scanning…" but leaves Capture All enabled; only after the second job, with all_cameras set,
  // does the Capture All tooltip speak of capturing from every camera.
  Model scanner = with_camera();
  scanner.camera->scanner = true;
  EXPECT_EQ(capture_state(scanner).label, "Scan");
  scanner.pending.push_back({.kind = JobKind::capture, .camera = "sim:0"});
  EXPECT_EQ(capture_state(scanner).label, "Scanning…");
  EXPECT_TRUE(capture_all_state(scanner).enabled) << "only a capture of every camera keeps Capture All busy";
  scanner.pending.push_back({.kind = JobKind::capture, .all_cameras = true});
  EXPECT_EQ(capture_all_state(scanner).tooltip, "Capturing from every camera…");

  // The line shows the folder only as far as it is known. In
  // "~/Pictures/sim/{tag:lot}/img-0001.png" the unfilled placeholder ends it, which leaves
  // "~/Pictures/sim", and the tag "lot" is named as "Lot".
  Model lot = with_camera();
  lot.empty_tag = "lot";
  lot.preview = "~/Pictures/sim/{tag:lot}/img-0001.png";
  EXPECT_EQ(saves_to_line(lot), "Saves to ~/Pictures/sim · needs a Lot");
}

TEST(ToolbarButtons, EveryButtonIsNamedAndSendsItsMessage) {
  Model m = with_camera();
  m.history.undo = "Set Gain";
  // An error toast is what brings the Details and Dismiss buttons and the alert node that are
  // looked up below.
  m.toast = Toast{notice(notice::Level::error, "Capture failed: disk full")};
  // The lambda captures m by reference, so m has to outlive the reader, and a change to m would
  // show at this reader's next redraw.
  Reader r([&](const Palette& p) { return view(m, p); });

  // Walks all the nodes and not only the expected names, so a button added later without a label
  // fails here too.
  for (const Node& n : r.nodes())
    if (n.role == Role::button) {
      EXPECT_FALSE(n.label.empty()) << "a button without a name";
    }
  for (std::string_view name : {"Capture", "Capture All", "Record", "Undo Set Gain", "Redo", "Quick command",
                                "Resource usage and limits", "Session analytics for all cameras", "Session activity",
                                "Details", "Dismiss"})
    EXPECT_TRUE(r.find(name, Role::button)) << name;
  // The destination is the folder of the model's preview: "~/Pictures/sim-0001.png" gives
  // "~/Pictures", without the file name.
  EXPECT_TRUE(r.find("Capture destination: Saves to ~/Pictures", Role::button));
  EXPECT_TRUE(r.find("Toolbar", Role::toolbar));
  EXPECT_TRUE(r.find("Capture failed: disk full", Role::alert));
  // Each is described by its tooltip, shortcut and all.
  EXPECT_EQ(r.find("Capture", Role::button)->description, "Capture from this camera · Ctrl+S");
  // rfind from position 0 returns 0 only when the text starts with the prefix, so the key after
  // "Ctrl+" is left open.
  EXPECT_EQ(r.find("Session activity", Role::button)->description.rfind("Session activity · Ctrl+", 0), 0u);
  EXPECT_EQ(r.find("Session analytics for all cameras", Role::button)->description,
            "Session analytics: frame rate, payload throughput and missed frames");

  // Without their messages the sheets' buttons stay disabled; one message enables each.
  for (std::string_view name : {"Quick command", "Resource usage and limits", "Session analytics for all cameras"})
    EXPECT_TRUE(r.find(name, Role::button)->disabled) << name;
  // Redo has no history entry here, which is why it carries the bare name "Redo" and is disabled,
  // while Undo is named after its entry.
  EXPECT_TRUE(r.find("Redo", Role::button)->disabled);

  // The extra parentheses are needed: without them the preprocessor would split the macro's
  // argument at the comma between the template arguments.
  EXPECT_TRUE((sends<msg::CapturePanel, features::capture_panel::CaptureAndSave>(r.press("Capture"))));
  EXPECT_TRUE((sends<msg::CapturePanel, features::capture_panel::CaptureAll>(r.press("Capture All"))));
  EXPECT_TRUE((sends<msg::VideoPanel, features::video_panel::ToggleRecording>(r.press("Record"))));
  EXPECT_TRUE((sends<msg::Layout, features::layout::OpenPanel>(r.press("Capture destination: Saves to ~/Pictures"))));
  EXPECT_TRUE((sends<msg::FeaturesColumn, features::features_column::Undo>(r.press("Undo Set Gain"))));
  EXPECT_TRUE((sends<msg::Layout, features::layout::ToggleActivity>(r.press("Session activity"))));
  // Details sends the same ToggleActivity as the Session activity button; it has no message of its
  // own.
  EXPECT_TRUE((sends<msg::Layout, features::layout::ToggleActivity>(r.press("Details"))));
  EXPECT_TRUE((sends<msg::Notices, features::notices::Dismiss>(r.press("Dismiss"))));

  // Saves-to opens what the window hands it, once the destinations sheet is there.
  m.open_destinations = Message(msg::Discovery{features::discovery::ShowNetworkReport{true}});
  // Giving the model a message to send is what enables the button. The second reader is built
  // after both assignments, so its first tree already reflects them.
  m.resources.open = Message(msg::Layout{features::layout::ToggleActivity{}});
  Reader hooked([&](const Palette& p) { return view(m, p); });
  // The message handed over differs from the OpenPanel expected earlier, so receiving it shows
  // that the button sends what the model holds and not its fallback.
  EXPECT_TRUE((sends<msg::Discovery, features::discovery::ShowNetworkReport>(
      hooked.press("Capture destination: Saves to ~/Pictures"))));
  EXPECT_FALSE(hooked.find("Resource usage and limits", Role::button)->disabled);
}

TEST(ToolbarSlot, ShowsOneThingByPriority) {
  // The notice's detail is the same text as welcome_warnings and there is no camera, so the
  // welcome view would already be telling it. The slot then stays empty instead of saying it
  // twice.
  const auto duplicate = [](Model& m) {
    m.camera.reset();
    m.welcome_warnings = "no network adapter\nsimulator off";
    m.toast = Toast{notice(notice::Level::warning, "Found 0 cameras", std::string("no network adapter\nsimulator off"))};
  };
  struct Case {
    std::string what;
    std::function<void(Model&)> set;
    Slot slot;
  };
  // Many rows set two candidates at once, since a priority shows only when they compete. Read
  // together they rank the assistant before a watched notice or another participant's action, and
  // that action before an ordinary notice, with the connection as what remains when a camera is
  // there.
  const Case cases[] = {
      {"a camera and nothing else: its connection", [](Model&) {}, Slot::connection},
      {"nothing at all", [](Model& m) { m.camera.reset(); }, Slot::empty},
      {"an information notice", [](Model& m) { m.toast = Toast{notice(notice::Level::info)}; }, Slot::notice},
      {"a warning", [](Model& m) { m.toast = Toast{notice(notice::Level::warning)}; }, Slot::notice},
      {"a notice the welcome view lists already", duplicate, Slot::empty},
      {"the same with a sheet open",
       [&](Model& m) {
         duplicate(m);
         // An open sheet is the only difference from the row before, and it turns the result from
         // empty to the notice.
         m.sheet_open = true;
       },
       Slot::notice},
      {"another participant's action beats a notice",
       [](Model& m) {
         m.toast = Toast{notice(notice::Level::error)};
         m.other_activity = OtherActivity{"Alex · Running: capture", "Alex [a1] · Human · Running: capture"};
       },
       Slot::other_activity},
      {"unless the notice ends the watched activity",
       [](Model& m) {
         m.toast = Toast{notice(notice::Level::error)};
         // This flag reverses the previous row: with the same error and another participant
         // acting, the notice wins, and it is reported as watched_notice and not as a plain
         // notice.
         m.watched_finished = true;
         m.other_activity = OtherActivity{"Alex · Running: capture", ""};
       },
       Slot::watched_notice},
      {"the assistant comes first",
       [](Model& m) {
         m.toast = Toast{notice(notice::Level::error)};
         // An element without content is enough, because this test only asks which slot wins and
         // never draws it.
         m.assistant = [](const Palette&, float) { return ui::Element<Message>(); };
       },
       Slot::assistant},
      {"a pending start of another camera", [](Model& m) { m.pending.push_back({.kind = JobKind::start, .camera = "b"}); },
       Slot::pending},
      {"a pending start of this camera", [](Model& m) { m.pending.push_back({.kind = JobKind::start, .camera = "sim:0"}); },
       Slot::connection},
      {"a capture shows on its buttons", [](Model& m) { m.pending.push_back({.kind = JobKind::capture, .camera = "b"}); },
       Slot::connection},
      {"a scan without a camera",
       [](Model& m) {
         // Scanning and discovery do not take the slot when no camera is there, so the result is
         // empty and not pending.
         m.camera.reset();
         m.pending.push_back({.kind = JobKind::network_scan});
       },
       Slot::empty},
      {"a scan while its report is open",
       [](Model& m) {
         // With its report open, the scan gives the slot back to the camera's connection.
         m.network_report_open = true;
         m.pending.push_back({.kind = JobKind::network_scan});
       },
       Slot::connection},
      {"discovery without a camera", [](Model& m) {
         m.camera.reset();
         m.pending.push_back({.kind = JobKind::discover});
       },
       Slot::empty},
  };
  for (const Case& c : cases) {
    Model m = with_camera();
    c.set(m);
    EXPECT_EQ(slot_content(m), c.slot) << c.what;
  }

  // The newest candidate is the last sent.
  Model m = with_camera();
  // The capture is last in the list but is no candidate, as it shows on its own buttons. The
  // search therefore settles on the forward before it, whose recording flag makes the words
  // "Starting recording…" and not those of a plain forward.
  m.pending = {{.kind = JobKind::set, .camera = "sim:0", .feature = "ExposureTime"},
               {.kind = JobKind::forward, .camera = "sim:0", .recording = true},
               {.kind = JobKind::capture, .camera = "sim:0"}};
  // This has to be an ASSERT: the next line dereferences the result, and only ASSERT leaves the
  // test when it is empty.
  ASSERT_TRUE(newest_pending(m));
  EXPECT_EQ(progress_label(*newest_pending(m)), "Starting recording…");
  // The feature's name is split into words for reading, "ExposureTime" becoming "Exposure Time".
  EXPECT_EQ(progress_label(m.pending[0]), "Setting Exposure Time…");
  EXPECT_EQ(progress_label({.kind = JobKind::stop, .all_cameras = true}), "Stopping streams…");
}

TEST(ToolbarHistory, UndoAndRedoFollowTheirHistoryAndWhatIsUnderWay) {
  struct Case {
    std::string what;
    std::function<void(Model&)> set;
    std::string undo;
    bool undo_enabled;
    std::string redo;
    bool redo_enabled;
  };
  // Jobs that change settings, here a set and a setup restore, disable Undo but keep its entry in
  // the text, as does a replay still running. A capture or a dataset export leaves it enabled.
  // Only a busy editor also removes the entry's name, although the history still holds one.
  const Case cases[] = {
      {"an undo entry, an empty redo", [](Model&) {}, "Undo Set Gain to 4", true, "Redo", false},
      {"both", [](Model& m) { m.history.redo = "Start stream"; }, "Undo Set Gain to 4", true, "Redo Start stream", true},
      {"a previous undo still applied", [](Model& m) { m.history.replaying = true; }, "Undo Set Gain to 4", false,
       "Redo", false},
      {"an editor waiting on its job names nothing", [](Model& m) { m.history.editor_busy = true; }, "Undo", false,
       "Redo", false},
      {"a setting change pending", [](Model& m) { m.pending.push_back({.kind = JobKind::set, .feature = "Gain"}); },
       "Undo Set Gain to 4", false, "Redo", false},
      {"a setup restore pending", [](Model& m) { m.pending.push_back({.kind = JobKind::apply_setup}); },
       "Undo Set Gain to 4", false, "Redo", false},
      {"a capture pending", [](Model& m) { m.pending.push_back({.kind = JobKind::capture}); }, "Undo Set Gain to 4", true,
       "Redo", false},
      {"a dataset export pending", [](Model& m) { m.pending.push_back({.kind = JobKind::dataset_export}); },
       "Undo Set Gain to 4", true, "Redo", false},
  };
  for (const Case& c : cases) {
    Model m = with_camera();
    // Set before the row's own change, so all rows start with something to undo and nothing to
    // redo, and a row may still override it.
    m.history.undo = "Set Gain to 4";
    c.set(m);
    // The flag picks the side: true asks for Undo, false for Redo.
    const HistoryButton undo = history_state(m, true), redo = history_state(m, false);
    EXPECT_EQ(undo.text, c.undo) << c.what;
    EXPECT_EQ(undo.enabled, c.undo_enabled) << c.what;
    EXPECT_EQ(redo.text, c.redo) << c.what;
    EXPECT_EQ(redo.enabled, c.redo_enabled) << c.what;
  }
}

TEST(ToolbarToast, SpendsItsWidthOnTheTitleThenItsButtons) {
  struct Case {
    std::string what;
    notice::Level level;
    // An open activity panel removes Details, whose message toggles that same panel, but keeps
    // Dismiss.
    bool activity_open;
    float width;
    bool details, dismiss;
    Role role;
  };
  // The last two rows mark the ends of the width rule for an error: at 158 the title still fits
  // beside both buttons, at 90 both buttons are gone and the icon stands alone. The role depends
  // on the level and not on the width.
  const Case cases[] = {
      {"information: the title alone", notice::Level::info, false, 300, false, false, Role::status},
      {"a warning: Details and Dismiss", notice::Level::warning, false, 300, true, true, Role::alert},
      {"a warning with the activity panel open", notice::Level::warning, true, 300, false, true, Role::alert},
      {"an error: Details and Dismiss", notice::Level::error, false, 300, true, true, Role::alert},
      {"an error in 90: its icon alone", notice::Level::error, false, 90, false, false, Role::alert},
      {"an error in 158: just room for the title", notice::Level::error, false, 158, true, true, Role::alert},
  };
  for (const Case& c : cases) {
    // The detail's first line, "disk full", already ends the title, so the expected label goes
    // from the title straight to "free some space".
    const Toast t{notice(c.level, "Capture failed: disk full", std::string("disk full\nfree some space"))};
    // The window is 400 wide throughout; what limits the toast is the width passed to toast_view.
    Reader r([&](const Palette& p) { return toast_view(t, c.activity_open, c.width, p); }, 400);
    // The whole text is expected at every width in the table, so even the toast reduced to its
    // icon still reads out in full.
    const auto read = r.find("Capture failed: disk full\nfree some space", c.role);
    EXPECT_TRUE(read) << c.what << ": read once, the repeated line left out";
    EXPECT_EQ(r.find("Details", Role::button).has_value(), c.details) << c.what;
    EXPECT_EQ(r.find("Dismiss", Role::button).has_value(), c.dismiss) << c.what;
  }
}

// Laid out between the open panels, with the side panel toggle leading and
// a long folder to save to: every button lies inside the bar, none over
// another, the Activity button last, at the widths a window takes.
TEST(ToolbarFitting, NoButtonIsCutOrCovered) {
  // left and right go into the model's left_open and right_open, with 0 for closed and 1 for fully
  // open.
  struct Panels {
    std::string what;
    float left, right;
    bool activity;
  };
  const Panels layouts[] = {{"no panels", 0, 0, false},
                            {"the Features column and the Activity panel", 0, 1, true},
                            {"both side panels and the Activity panel", 1, 1, true}};
  // Fills the bar with a recording, a warning and an unseen badge at once. The times are relative
  // to wall_ms: 754'000 ms is 12 min 34 s since the start, and 3'599'200 ms is 59 min 59.2 s until
  // the end.
  const auto busy = [](Model& m) {
    m.camera->output = SourceDisplayText{SourceDisplayText::Tag::plain, "/home/me/Movies/sim-0.mkv"};
    m.wall_ms = 1'800'000'000'000;
    m.camera->since_ms = m.wall_ms - 754'000;
    m.camera->until_ms = static_cast<std::int64_t>(m.wall_ms + 3'599'200);
    m.toast = Toast{notice(notice::Level::warning, "Saved 3 of 10 · storage full", std::string("/home/me/Pictures/run"))};
    m.unseen = notice::Level::warning;
  };
  // Five widths, three layouts and two states make 30 bars; the text in what tells them apart when
  // one fails.
  for (const float width : {1440.f, 1400.f, 1200.f, 1000.f, 800.f})
    for (const Panels& panels : layouts)
      for (const bool recording : {false, true}) {
        Model m = with_camera();
        m.window_width = width;
        m.left_open = panels.left;
        m.right_open = panels.right;
        m.activity_open = panels.activity;
        m.sidebar = panels.left > 0;
        m.preview = "~/Rudivedava/2027-01-01/Pattern-camera-SIM0-20270101-062330-0001.png";
        m.history.undo = "Set Gain to 4";
        if (recording) busy(m);
        // Computed once the model is complete, because the fitting depends on its panels and
        // content. The reader's window gets exactly this width, which makes it the right edge for
        // the checks below.
        const float bar = fit_toolbar(fit_input(m)).width;
        const std::string what = fmt::format("{} wide, {}{}: a bar of {}", width, panels.what,
                                             recording ? ", a warning and a recording" : "", bar);
        Reader r([&](const Palette& p) { return view(m, p); }, bar);
        // The same bar with room to spare draws every button whole.
        const Reader roomy([&](const Palette& p) { return view(m, p); }, 4000);
        // Holds the buttons already visited in this bar. Comparing each new one with all of them
        // covers every pair once.
        std::vector<Rect> buttons;
        for (const Node& n : r.nodes())
          if (n.role == Role::button) {
            // The match is by label, so a button whose accessible name changed with the width
            // would fail here, before the widths are compared.
            const auto whole = roomy.find(n.label, Role::button);
            ASSERT_TRUE(whole) << what << ": " << n.label;
            EXPECT_EQ(n.bounds.width, whole->bounds.width) << what << ": " << n.label << " is squeezed";
            EXPECT_GE(n.bounds.x, 0) << what << ": " << n.label;
            EXPECT_LE(n.bounds.x + n.bounds.width, bar) << what << ": " << n.label << " is cut";
            // Only horizontal extents are compared, and touching is allowed: a button starting at
            // 40 may follow one that ends at 40.
            for (const Rect& b : buttons)
              EXPECT_TRUE(n.bounds.x >= b.x + b.width || n.bounds.x + n.bounds.width <= b.x)
                  << what << ": " << n.label << " lies over another button";
            // Added after the comparison, or the button would be found lying over itself.
            buttons.push_back(n.bounds);
          }
        const auto activity = r.find("Session activity", Role::button);
        // Stopping here when the button is missing also guarantees that buttons is not empty,
        // which std::ranges::max requires.
        ASSERT_TRUE(activity) << what;
        EXPECT_EQ(activity->bounds.x, std::ranges::max(buttons, {}, &Rect::x).x) << what << ": Activity comes last";
      }
}

// What changes while a person aims at the bar (a notice coming and going,
// a capture or a recording starting, "Saved") moves no button: each stands
// where it stood, and the slot's text is cut with "…" in the room it has,
// read whole by a screen reader.
TEST(ToolbarFitting, ButtonsKeepTheirPlacesWhileTheSlotAndTheirWordsChange) {
  // "nothing said" must stay first: its places become the reference for the other states at the
  // same width.
  const std::vector<std::pair<std::string, std::function<void(Model&)>>> states = {
      {"nothing said", [](Model&) {}},
      {"an information notice",
       [](Model& m) { m.toast = Toast{notice(notice::Level::info, "Saved Fake-GV01-20240601-101530-0007.png")}; }},
      {"a warning", [](Model& m) { m.toast = Toast{notice(notice::Level::warning, "Recording or stream frames dropped")}; }},
      {"an error", [](Model& m) { m.toast = Toast{notice(notice::Level::error, "Capture failed: disk full")}; }},
      {"a capture under way", [](Model& m) { m.pending.push_back({.kind = JobKind::capture, .camera = "sim:0"}); }},
      {"a capture saved", [](Model& m) { m.saved = Model::Saved{"sim:0", now}; }},
      {"a recording starting", [](Model& m) { m.pending.push_back({.kind = JobKind::forward, .camera = "sim:0", .recording = true}); }},
      {"another participant acting",
       [](Model& m) { m.other_activity = OtherActivity{"CLI 4242 [cli:4242] · Running: Set Exposure Time", "CLI 4242"}; }},
  };
  // The buttons in bar order, by where they stand; Capture is the first.
  const auto places = [](const Reader& r) {
    // Details and Dismiss are left out because they belong to the toast and come and go with it;
    // the buttons that remain have to match in number, position and width.
    std::vector<std::pair<float, float>> out;
    for (const Node& n : r.nodes())
      if (n.role == Role::button && n.label != "Details" && n.label != "Dismiss") out.emplace_back(n.bounds.x, n.bounds.width);
    return out;
  };
  for (const float width : {1440.f, 1100.f, 900.f, 700.f}) {
    // Reset for each window width, since places are compared between states and not between
    // widths.
    std::optional<std::vector<std::pair<float, float>>> first;
    for (const auto& [what, set] : states) {
      Model m = with_camera();
      m.window_width = width;
      // The same entry in all states, as its text is part of a button's label and could change
      // that button's width.
      m.history.undo = "Set Gain to 4";
      set(m);
      Reader r([&](const Palette& p) { return view(m, p); }, width);
      const auto here = places(r);
      if (!first) first = here;
      else EXPECT_EQ(here, *first) << width << " wide, " << what << ": a button moved or changed its width";
    }
  }

  // A long notice in a narrow slot: cut with "…", read whole.
  Model m = with_camera();
  m.window_width = 900;
  const std::string long_title = "Saved Fake-GV01-20240601-101530-0007.png in /home/me/Pictures/line-1/shift-2";
  m.toast = Toast{notice(notice::Level::info, long_title)};
  // Laid out and drawn directly, without the runtime, to get at the text as painted; the
  // accessibility tree carries the whole title and would not show the cut.
  platform::fake::Shaper shaper;
  ui::Context ctx(shaper, style::theme_for(true, false, false));
  auto bar = view(m, Palette::from(style::theme_for(true, false, false)));
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*bar, tree, {900, 45}, ctx);
  platform::fake::Renderer drawn;
  bar->draw(tree, node, ctx, drawn);
  const auto texts = drawn.texts();
  // Searched by its beginning, because where the text is cut depends on the room the slot has.
  const auto cut = std::find_if(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("Saved Fake"); });
  ASSERT_NE(cut, texts.end());
  EXPECT_TRUE(cut->ends_with("\u2026")) << *cut;
  // Sizes are in bytes and "…" takes three in UTF-8, so this passes only when at least four bytes
  // of the title were dropped.
  EXPECT_LT(cut->size(), long_title.size());
  Reader r([&](const Palette& p) { return view(m, p); }, 900);
  EXPECT_TRUE(r.find(long_title, Role::status)) << "read whole";
}

// A warning cut in its slot tells itself whole in its tip, before its
// details, once the pointer rests on it.
TEST(ToolbarToast, ACutWarningsTipStartsWithItsWholeTitle) {
  Model m = with_camera();
  m.window_width = 900;
  const std::string title = "Computer resources are busy";
  m.toast = Toast{notice(notice::Level::warning, title,
                         std::string("Resource safeguards pace background work. Automatic preview mode also draws "
                                     "fewer frames."))};
  platform::fake::Shaper shaper;
  ui::Context ctx(shaper, style::theme_for(true, false, false));
  // The context's clock is set by hand, so that the time the pointer rests can be advanced exactly
  // further down.
  ctx.now = now;
  auto bar = view(m, Palette::from(style::theme_for(true, false, false)));
  ui::Tree tree;
  const Size window{900, 45};
  const ui::Node node = ui::layout_root(*bar, tree, window, ctx);
  platform::fake::Renderer drawn;
  bar->draw(tree, node, ctx, drawn);
  // The draw command is kept whole, not just its text, because its origin is where the pointer
  // goes next.
  std::optional<platform::fake::draw::Text> cut;
  for (const auto& t : drawn.all<platform::fake::draw::Text>())
    if (t.text.starts_with("Computer")) cut = t;
  ASSERT_TRUE(cut);
  ASSERT_TRUE(cut->text.ends_with("\u2026")) << cut->text << ": the slot is too narrow for it";

  // Slightly right of and above the text's origin, so that the pointer lands on the drawn words
  // and not on their edge.
  bar->update(tree, platform::PointerMoved{cut->origin.x + 4, cut->origin.y - 4}, node, ctx, false);
  // The move has to come first and the second after it: the tip is for a pointer that has rested,
  // and overlay is asked only once that time has passed.
  ctx.now += 1s;
  std::vector<ui::Overlay<Message>> layers;
  bar->overlay(tree, node, ctx, layers);
  ASSERT_EQ(layers.size(), 1u) << "one tip";
  // The overlay has a tree of its own, which is brought in line with its element before layout and
  // draw use the two together.
  ui::diff(*layers[0].tree, *layers[0].element);
  // Laid out in 900 by 600 and not in the bar's 45, so the height of the bar does not limit the
  // tip.
  const ui::Node tip = layers[0].element->layout(*layers[0].tree, {{0, 0}, {900, 600}}, ctx);
  platform::fake::Renderer tip_drawn;
  layers[0].element->draw(*layers[0].tree, tip, ctx, tip_drawn);
  const auto lines = tip_drawn.texts();
  ASSERT_FALSE(lines.empty());
  // The first line must equal the title exactly, so a title cut or wrapped in the tip would fail
  // as well.
  EXPECT_EQ(lines.front(), title);
  EXPECT_TRUE(lines.back().ends_with("fewer frames.")) << "then the details";
}

// The bar's buttons built outside its fitting keep the room their looks
// give around their content; the assistant's Stop is drawn as a card.
TEST(ToolbarButtons, TheButtonsKeepTheirRoomAroundTheirContent) {
  using features::fixtures::inset;
  Model m = with_camera();
  m.history.undo = "Set Gain";
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  features::fixtures::expect_button_room(*history_button(m, true, p), "Undo Set Gain", inset(4, 6));
  features::fixtures::expect_button_room(*history_button(m, false, p), "Redo", inset(4, 6));
  const Toast t{notice(notice::Level::error, "Capture failed: disk full")};
  // At 400 the toast has room for both of its buttons, so Details and Dismiss can both be
  // measured.
  const auto toast = toast_view(t, false, 400, p);
  features::fixtures::expect_button_room(*toast, "Details", inset(2, 6));
  features::fixtures::expect_button_room(*toast, "Dismiss", inset(4, 4));

  // Nothing is pressed in this test, so one message can serve for both show and stop.
  const Message any(msg::Layout{features::layout::ToggleActivity{}});
  // No start time is given, which is why the expected label ends in 0:00.
  const auto progress = assistant_progress({.rounds = 3, .max_rounds = 40, .show = any, .stop = any}, p);
  features::fixtures::expect_button_room(*progress, "Assistant \u00b7 round 3/40 \u00b7 0:00", inset(4, 3));
  features::fixtures::expect_button_room(*progress, "Stop assistant task", inset(4, 6));
  features::fixtures::expect_button_look(*progress, "Stop assistant task", style::choice_card);
}

}  // namespace
}  // namespace rudivedava::gui::toolbar

namespace rudivedava::gui::toolbar {
namespace {

// The round marks as drawn: each a fill as wide as high, in its colour.
std::vector<float> dots_drawn(const Model& m, Color colour) {
  const auto bar = view(m, Palette::from(style::theme_for(true, false, false)));
  const auto r = features::fixtures::drawn(*bar, {1440, 45});
  std::vector<float> out;
  // A fill counts as round when it is square and its radius is at least half its width: 6 wide
  // needs a radius of 3 or more. The colour must match exactly, so a faded mark is found only by
  // its faded colour.
  for (const auto& f : r.all<platform::fake::draw::FillRect>())
    if (f.color == colour && f.rect.width == f.rect.height && f.radius * 2 >= f.rect.width) out.push_back(f.rect.width);
  return out;
}

TEST(ToolbarMarks, EachDotIsAsLargeAsItsMark) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  Model resources = with_camera();
  resources.resources_status = std::pair<std::uint8_t, std::string>{0, "Resources are fine"};
  Model errors = with_camera();
  errors.unseen = notice::Level::error;
  Model working = with_camera();
  working.screenshot = true;  // the pulse holds still
  working.pending = {Pending{.kind = JobKind::features}};
  // The cases refer to the models above instead of copying them, so those have to stay in scope
  // until the loop is done.
  const struct {
    const char* dot;
    const Model& model;
    Color colour;
    float size;
  } cases[] = {
      {"the Resources level", resources, p.success, 5},
      {"the Activity badge", errors, p.danger, 6},
      {"the operation under way", working, p.accent, 6},
  };
  // Comparing whole vectors checks the number as well as the size: a second mark in the same
  // colour fails just as a missing one does.
  for (const auto& c : cases) EXPECT_EQ(dots_drawn(c.model, c.colour), std::vector<float>{c.size}) << c.dot;
}

// The mark of other participants' actions is the accent as far as it has
// faded in; an unseen warning or error takes the badge in full instead.
TEST(ToolbarMarks, TheOtherParticipantsMarkFadesAndGivesWayToWarnings) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  const struct {
    const char* what;
    float faded_in;
    std::optional<notice::Level> unseen;
    // For the first row the accent's own alpha is halved, so the expected colour stays right even
    // if the theme's accent is not fully opaque.
    Color badge;  // the one Activity badge drawn
  } cases[] = {
      {"half way in", 0.5f, std::nullopt, p.accent.with_alpha(p.accent.a * 0.5f)},
      {"all the way in", 1, std::nullopt, p.accent},
      {"an unseen warning", 1, notice::Level::warning, p.warning},
      {"an unseen error", 0.5f, notice::Level::error, p.danger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Model m = with_camera();
    m.others_acted = true;
    m.others_mark = c.faded_in;
    m.unseen = c.unseen;
    EXPECT_EQ(dots_drawn(m, c.badge), std::vector<float>{6});
    // The warning or error has to replace the accent mark and not be drawn beside it, so the
    // accent at this row's fade must be absent.
    if (c.unseen) {
      EXPECT_TRUE(dots_drawn(m, p.accent.with_alpha(p.accent.a * c.faded_in)).empty());
    }
  }
  Model gone = with_camera();
  // others_mark keeps its default here, so others_acted alone must not draw the mark.
  gone.others_acted = true;  // its mark faded out: the panel was opened
  EXPECT_TRUE(dots_drawn(gone, p.accent).empty());
}

}  // namespace
}  // namespace rudivedava::gui::toolbar
