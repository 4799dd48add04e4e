// The stage before and after the first picture: the first-frame panel's
// texts and actions by what the camera can do and by stream state, and the
// camera tile as a screen reader reads it.
#include "gui/workbench/stage/stage_view.hpp"

#include <gtest/gtest.h>

#include "../features/insets.hpp"
#include "../features/tips.hpp"
#include "gui/keys/keys.hpp"
#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::stage {
namespace {

using types::Capabilities;

// What the families say of their cameras.
constexpr Capabilities kUsb{.streams = true, .software_trigger = true, .machine_vision = true};
// Differs from `kUsb` by the two network fields alone, so whatever the tests see change between
// them, such as "Check network" or the firewall hint, follows from those fields.
constexpr Capabilities kGige{.network_budget = true, .streams = true, .software_trigger = true, .machine_vision = true,
                             .network_scan = true};
// Has no `streams`, which is why the tests expect "Scan & save" and no "Start stream", even when a
// model claims to be streaming.
constexpr Capabilities kScanner{.triggered_shots = true, .features_after_shot = true, .document_scanner = true};
constexpr Capabilities kSimulator{.streams = true, .simulated = true};
constexpr Capabilities kMedia{.streams = true, .media_source = true};

// A connected camera without a picture, which shows the first-frame panel. Tests of the camera
// tile set `stage_frame` afterwards; that is a pointer, so the frame must live as long as the
// model is shown.
Model with(const Capabilities& caps, bool streaming, bool overdue = false) {
  Model m;
  m.connected = Camera{"Pattern camera", caps, streaming, 0, 0};
  m.selected = "cam";
  m.overdue = overdue;
  return m;
}

// The stage in the loop on the fake shell: the tree a screen reader gets.
struct Show final : runtime::Program {
  // Held by reference, so the model must outlive the program.
  const Model& model;
  explicit Show(const Model& m) : model(m) {}
  // Drops every message, so the model looks the same however long the loop runs.
  Task update(Message) override { return {}; }
  ui::Element<Message> view(WindowId) override {
    auto welcome = std::make_unique<ui::Text<Message>>("Welcome", platform::Font{}, nullptr);
    return stage::view(model, Palette::from(theme(0)), std::move(welcome));
  }
  std::string title(WindowId) override { return "Stage"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, true, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

struct Published {
  platform::Node root;
};

// Runs the stage in a real runtime on the fake shell until it is idle, then takes the tree the
// bridge has published for the window. The tree is returned by value, because the shell that holds
// it ends with this function.
Published published(const Model& m) {
  platform::fake::Shell shell;
  Show show(m);
  const auto w = shell.open_window({.size = {1280, 840}});
  accessibility::RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, show, &bridge);
  loop.start();
  // Pumps until a round handles nothing more, so that the tree is read after the work queued by
  // `start` is done.
  while (shell.pump(loop) > 0) {
  }
  return {static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees[w]};
}

// Lists a node before its children, depth first. Each entry is a full copy that still carries its
// own children.
void flatten(const platform::Node& n, std::vector<platform::Node>& out) {
  out.push_back(n);
  for (const auto& c : n.children) flatten(c, out);
}

// Each call starts a new shell and loop, so a test can change the model and call again without
// anything left from the previous run.
std::vector<platform::Node> nodes_of(const Model& m) {
  std::vector<platform::Node> out;
  flatten(published(m).root, out);
  return out;
}

// Keeps the order of the tree and any repeated labels; nodes without a label are skipped.
std::vector<std::string> labels(const std::vector<platform::Node>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes)
    if (!n.label.empty()) out.push_back(n.label);
  return out;
}

// A grey 320 × 240 picture of a 640 × 480 frame.
camera_view::StageFrame grey_picture() {
  camera_view::StageFrame frame;
  frame.image.width = 320;
  frame.image.height = 240;
  frame.image.pixels = std::make_shared<const std::vector<std::uint8_t>>(320 * 240 * 4, 0x80);
  // The frame is twice the size of the picture on purpose: a text that says 640 by 480 must have
  // taken its numbers from the frame, not from the scaled image.
  frame.frame_width = 640;
  frame.frame_height = 480;
  return frame;
}

// Compares whole labels, not parts of them: "Leave image only" does not count as "Image only".
bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(FirstFramePanel, StateTextByCameraAndStream) {
  struct Case {
    Capabilities camera;
    bool streaming, overdue, capture;
    std::optional<std::string> status;
    std::string text;
  };
  for (const Case& c : {
           // After the camera come streaming, overdue and capture pending. The pair of overdue
           // rows shows a status message taking the place of "No picture yet": the panel goes back
           // to waiting. The scanner rows ignore the stream and its delay, and change with a
           // pending capture.
           Case{kUsb, false, false, false, {}, "Ready for your first frame"},
           Case{kUsb, true, false, false, {}, "Waiting for the first frame…"},
           Case{kGige, true, true, false, {}, "No picture yet"},
           Case{kGige, true, true, false, "Stream lost; reconnecting", "Waiting for the first frame…"},
           Case{kScanner, true, true, false, {}, "Ready to scan a document"},
           Case{kScanner, false, false, true, {}, "Scanning document…"},
       }) {
    Model m = with(c.camera, c.streaming, c.overdue);
    m.capture_pending = c.capture;
    m.status_message = c.status;
    EXPECT_EQ(state_text(m), c.text) << c.text;
  }
}

TEST(FirstFramePanel, ActionsFollowTheCamera) {
  auto idle = labels(nodes_of(with(kUsb, false)));
  EXPECT_TRUE(has(idle, "Start stream"));
  EXPECT_TRUE(has(idle, "Capture one frame"));

  // Streaming and overdue are set here, yet the scanner keeps its own action; what the camera can
  // do comes before the state of the stream.
  auto scanner = labels(nodes_of(with(kScanner, true, true)));
  EXPECT_FALSE(has(scanner, "Start stream"));
  EXPECT_TRUE(has(scanner, "Scan & save"));

  auto gige = labels(nodes_of(with(kGige, true, true)));
  EXPECT_TRUE(has(gige, "Check network"));
  EXPECT_TRUE(has(gige, "Activity"));
  EXPECT_TRUE(has(gige, "Stop"));
  // The hint must be in the panel word for word. Reading it without a check relies on this camera
  // having one, which the test of the hints below pins down.
  EXPECT_TRUE(has(gige, *stall_hint(kGige)));

  auto sim = labels(nodes_of(with(kSimulator, true, true)));
  EXPECT_FALSE(has(sim, "Check network"));
  EXPECT_TRUE(has(sim, "Activity"));
  EXPECT_TRUE(has(sim, "Stop"));
  // An overdue simulator can still be stopped, but has no cable or network to look at and so gets
  // no hint.
  EXPECT_FALSE(stall_hint(kSimulator));

  // Waiting for a picture that is not late yet offers nothing to press.
  auto waiting = labels(nodes_of(with(kUsb, true)));
  EXPECT_FALSE(has(waiting, "Stop"));
  EXPECT_FALSE(has(waiting, "Start stream"));
}

TEST(FirstFramePanel, AStalledCameraIsToldWhatToCheckByWhatReachesIt) {
  // `value_or` turns a missing hint into an ordinary failed comparison instead of reading an empty
  // optional.
  EXPECT_EQ(stall_hint(kGige).value_or(""),
            "Frames may be blocked. Check that the firewall allows Rudivedava and that the camera is on this "
            "computer's subnet, or use Check network to tune the packet size.");
  EXPECT_EQ(stall_hint(kUsb).value_or(""), "Check the cable and USB3 port, and that the system allows access to the camera.");
  EXPECT_EQ(stall_hint(kMedia).value_or(""),
            "Check the address and credentials, and for webcams the system's camera permission.");
  EXPECT_FALSE(stall_hint(kSimulator));
  EXPECT_FALSE(stall_hint(kScanner));
}

TEST(FirstFramePanel, ABusyCaptureDisablesCapturing) {
  Model m = with(kUsb, false);
  m.capture_pending = true;
  for (const auto& n : nodes_of(m))
    if (n.label == "Capture one frame") {
      EXPECT_TRUE(n.disabled);
    }
}

// The stage as built, for reading its elements' looks.
ui::Element<Message> built(const Model& m) {
  // No shell, layout or tree is involved: the widgets are returned as `view` made them, so their
  // padding and fonts can be read directly. The caller owns them and must keep them while it holds
  // pointers to anything inside.
  return stage::view(m, Palette::from(style::theme_for(true, true, false)),
                     std::make_unique<ui::Text<Message>>("Welcome", platform::Font{}, nullptr));
}

using features::fixtures::button_labelled;
using features::fixtures::button_tip;
using features::fixtures::inset;
using features::fixtures::inset_of;
using features::fixtures::Inset;

// The text size of a button's label, wherever in its content the label is.
float label_size(const button::Button<Message>& b, const std::string& shown) {
  // A label that is not found gives size 0, which matches none of the expected sizes, so the
  // comparison fails instead of the test crashing.
  const auto* t = features::fixtures::text_showing<Message>(b, shown);
  return t ? t->font().size : 0;
}

TEST(FirstFramePanel, TheActionsKeepTheirRoomAroundTheirWords) {
  struct Case {
    Model model;
    std::string label;
    Inset room;
  };
  // Each row brings its own model because no single state shows all the buttons: the first two
  // need an idle stream, the scan button a scanner, and the last three a stream that is overdue.
  for (const Case& c : {
           Case{with(kUsb, false), "Start stream", inset(7, 16)},
           Case{with(kUsb, false), "Capture one frame", inset(7, 12)},
           Case{with(kScanner, false), "Scan & save", inset(7, 12)},
           Case{with(kGige, true, true), "Check network", inset(5, 10)},
           Case{with(kGige, true, true), "Activity", inset(5, 10)},
           Case{with(kGige, true, true), "Stop", inset(5, 10)},
       }) {
    // `b` points into this tree, so the tree is held in a variable for the whole round of the
    // loop.
    const auto stage = built(c.model);
    const auto* b = button_labelled<Message>(*stage, c.label);
    ASSERT_TRUE(b) << c.label;
    EXPECT_EQ(inset_of(*b), c.room) << c.label;
    EXPECT_EQ(label_size(*b, c.label), 13) << c.label;
  }
}

TEST(Stage, WithoutACameraTheWelcomeShows) {
  Model m;
  m.selected = "cam";  // a selection left over does not matter
  EXPECT_TRUE(has(labels(nodes_of(m)), "Welcome"));
}

TEST(CameraTile, ReadsAsTheLivePicture) {
  const camera_view::StageFrame frame = grey_picture();
  Model m = with(kSimulator, true);
  m.stage_frame = &frame;
  const auto l = labels(nodes_of(m));
  EXPECT_TRUE(has(l, "Pattern camera. Live camera preview, 640 by 480 pixels.")) << ::testing::PrintToString(l);
  EXPECT_TRUE(has(l, "Zoom in"));
  EXPECT_TRUE(has(l, "Zoom to fit"));
  EXPECT_FALSE(has(l, "Last frame"));

  // Stopping the stream keeps the picture but marks it as the last frame. The same change shows in
  // the spoken description, where a camera without a name is called "Camera".
  m.connected->streaming = false;
  EXPECT_TRUE(has(labels(nodes_of(m)), "Last frame"));
  EXPECT_EQ(picture_description(std::nullopt, 5, 4), "Camera. Last frame preview, 5 by 4 pixels.");
}

// The pill's line names the frame's pixel format, and with the panels
// away the camera and its rate as well.
TEST(CameraTile, TheInfoLineSaysTheFormatAndInImageOnlyTheCamera) {
  const camera_view::StageFrame frame = grey_picture();
  Model m = with(kUsb, true);
  m.stage_frame = &frame;
  // Rounded to one decimal in the line, so 29.97 reads as 30.0; the frame count gets a comma
  // between its thousands.
  m.connected->fps = 29.97;
  m.connected->frames = 1200;
  m.pixel_format = 0x01080001;  // Mono8
  EXPECT_TRUE(has(labels(nodes_of(m)), "640 × 480  ·  Mono8  ·  1,200 frames"));
  // With the panels away the camera's name and rate go in front of the rest. Once the stream
  // stops, the rate drops out and the name stays, as the last check shows.
  m.image_only = true;
  EXPECT_TRUE(has(labels(nodes_of(m)), "Pattern camera  ·  30.0 fps  ·  640 × 480  ·  Mono8  ·  1,200 frames"));
  m.connected->streaming = false;
  EXPECT_TRUE(has(labels(nodes_of(m)), "Pattern camera  ·  640 × 480  ·  Mono8  ·  1,200 frames"));
}

TEST(CameraTile, TheImageOnlyButtonSaysWhichWayItGoes) {
  const camera_view::StageFrame frame = grey_picture();
  Model m = with(kGige, true);
  m.stage_frame = &frame;
  // The label names what a press will do, not the present state, so it changes with `image_only`.
  EXPECT_TRUE(has(labels(nodes_of(m)), "Image only"));
  m.image_only = true;
  const auto l = labels(nodes_of(m));
  EXPECT_TRUE(has(l, "Leave image only"));
  EXPECT_FALSE(has(l, "Image only"));
}

TEST(CameraTile, StatusRowFitsItsWidthBudget) {
  struct Case {
    float stage;
    float tools;
    bool streaming, quiet, message;
    // Expected result: whether the badge shows, how much of the stream element fits, and the width
    // given to the message, 0 when there is none.
    StatusLayout layout;
  };
  for (const auto& c : {
           // Not streaming and overdue: the badge stays (x = 190), the element in full.
           Case{300, 0, false, false, false, {true, Fit::full, 0}},
           // 50 px less: x = 140, only the icon.
           Case{250, 0, false, false, false, {true, Fit::compact, 0}},
           // Quiet: nothing beside the badge.
           Case{300, 0, false, true, false, {true, Fit::none, 0}},
           // A message on a wide stage: element in full, the message capped at 420.
           Case{1280, 0, true, false, true, {false, Fit::full, 420}},
           // A message with little room: the stream element gives way to it.
           Case{400, 0, true, false, true, {false, Fit::none, 274}},
           // So narrow that even the message's icon lacks room: the badge goes first.
           Case{140, 0, false, true, true, {false, Fit::none, 14}},
           // The exposure tools take their width from the budget.
           Case{584, 284, false, false, false, {true, Fit::full, 0}},
       }) {
    SCOPED_TRACE(c.stage);
    // The tools' width comes off the stage before anything is placed: 584 − 284 = 300 gives the
    // same layout as the first row. In the two narrow rows with a message, it gets the stage less
    // 126: 400 leaves 274 and 140 leaves 14. On the stage of 1280 the cap of 420 applies instead.
    EXPECT_EQ(status_layout(c.stage, c.tools, c.streaming, c.quiet, c.message), c.layout);
  }
}

TEST(CameraTile, LostFramesChipTellsHowManyAndWhen) {
  using namespace std::chrono_literals;
  LostFrames l{12345, 5s, std::nullopt};
  EXPECT_EQ(lost_frames_text(l.count), "12,345 lost");
  // Five seconds count as recent, while exactly ten no longer do, as the next case shows.
  EXPECT_TRUE(lost_recently(l));
  EXPECT_EQ(lost_frames_tooltip(l), "12,345 frames lost since the camera connected, the last 5 s ago");
  l = {1, 10s, std::nullopt};
  EXPECT_FALSE(lost_recently(l));  // grey again ten seconds on
  EXPECT_EQ(lost_frames_tooltip(l), "1 frame lost since the camera connected, the last 10 s ago");
  // Ages are cut down to whole units, not rounded: 150 s is two and a half minutes and reads "2
  // min", and 7300 s is a little over two hours and reads "2 h".
  l.since_last = 150s;
  EXPECT_EQ(lost_frames_tooltip(l), "1 frame lost since the camera connected, the last 2 min ago");
  l.since_last = 7300s;
  EXPECT_EQ(lost_frames_tooltip(l), "1 frame lost since the camera connected, the last 2 h ago");
  // Without a time of the last loss the chip is not recent, and the tooltip ends after the count.
  l.since_last.reset();
  EXPECT_FALSE(lost_recently(l));
  EXPECT_EQ(lost_frames_tooltip(l), "1 frame lost since the camera connected");
}

TEST(CameraTile, ThePreviewRateChipIsAButtonOnlyWhereItOffersEfficientMode) {
  const camera_view::StageFrame frame = grey_picture();
  Model m = with(kUsb, true);
  m.stage_frame = &frame;
  m.preview_rate = PreviewRate{"Preview 9 of 30 fps", true, "This computer is drawing fewer frames than the camera sends."};
  // Gives the role of the first node with this label, or nothing if there is none, so a missing
  // chip can be told from one with another role.
  const auto role_of = [](const std::vector<platform::Node>& nodes, const std::string& label) {
    for (const auto& n : nodes)
      if (n.label == label) return std::optional(n.role);
    return std::optional<platform::Role>();
  };
  EXPECT_EQ(role_of(nodes_of(m), "Preview 9 of 30 fps. Use Efficient mode"), platform::Role::button);
  m.preview_rate->offer_efficient = false;
  const auto nodes = nodes_of(m);
  EXPECT_FALSE(role_of(nodes, "Preview 9 of 30 fps. Use Efficient mode"));
  // Checked first because an absent node would also differ from a button and satisfy the next
  // line.
  ASSERT_TRUE(role_of(nodes, "Preview 9 of 30 fps"));
  EXPECT_NE(role_of(nodes, "Preview 9 of 30 fps"), platform::Role::button);
}

TEST(CameraTile, TheDisplayChipOfALineDepthOrThermalCameraIsAButtonWithTheRampsEnds) {
  const camera_view::StageFrame frame = grey_picture();
  Model m = with(kSimulator, true);
  m.stage_frame = &frame;
  // The pair names the two ends of the colour ramp; both must appear as labels of their own beside
  // the button.
  m.display_chip = camera_view::DisplayChip{"Heatmap", true, std::pair<std::string, std::string>{"cool", "warm"}};
  const auto nodes = nodes_of(m);
  const auto heatmap = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.label == "Heatmap"; });
  ASSERT_NE(heatmap, nodes.end());
  EXPECT_EQ(heatmap->role, platform::Role::button);
  EXPECT_TRUE(has(labels(nodes), "cool"));
  EXPECT_TRUE(has(labels(nodes), "warm"));

  // A line-scan camera's info line counts its blocks.
  m.display_chip = camera_view::DisplayChip{"Recent lines", true, std::nullopt};
  // The info line now takes its size from this block and not from the 640 × 480 frame, and the
  // camera's frame count is given as blocks. The chip above has no ramp, so "cool" must be gone.
  m.line_block = std::pair(640u, 16u);
  m.connected->frames = 1200;
  const auto l = labels(nodes_of(m));
  EXPECT_TRUE(has(l, "640 px × 16 lines/block  ·  1,200 blocks")) << ::testing::PrintToString(l);
  EXPECT_FALSE(has(l, "cool"));
}

TEST(CameraTile, ControlsGoAwayWhenFadedAndTheErrorOffersDetails) {
  const camera_view::StageFrame frame = grey_picture();
  Model m = with(kUsb, true);
  m.stage_frame = &frame;
  // Almost faded out, which is enough to take the zoom buttons out of the tree. The error and its
  // two buttons do not fade with the controls.
  m.controls = 0.005f;
  m.status_message = "Exposure could not be set";
  m.error_in_activity = true;
  const auto l = labels(nodes_of(m));
  EXPECT_FALSE(has(l, "Zoom in"));
  EXPECT_TRUE(has(l, "Exposure could not be set"));
  EXPECT_TRUE(has(l, "Details"));
  EXPECT_TRUE(has(l, "Dismiss"));
  // The count alone is enough for the chip; both times are left empty.
  m.lost = LostFrames{3, std::nullopt, std::nullopt};
  m.controls = 1;
  EXPECT_TRUE(has(labels(nodes_of(m)), "3 lost"));
}

// The pill's word toggles and icon buttons: their room, and each with the
// tooltip of its keyboard action; the pill's own room around its row.
TEST(CameraTile, TheControlsKeepTheirRoomAndTellTheirKeys) {
  const camera_view::StageFrame frame = grey_picture();
  Model m = with(kUsb, true);
  m.stage_frame = &frame;
  struct Case {
    std::string label;
    keys::Action action;
    Inset room;
  };
  // One tile serves all the rows, since they only read from it.
  const auto tile = built(m);
  for (const Case& c : {
           Case{"Zoom to fit", keys::Action::zoom_to_fit, inset(3, 10)},
           Case{"Actual pixels", keys::Action::actual_pixels, inset(3, 10)},
           Case{"Zoom out", keys::Action::zoom_out, inset(5, 5)},
           Case{"Zoom in", keys::Action::zoom_in, inset(5, 5)},
           Case{"Histogram", keys::Action::histogram, inset(5, 5)},
           Case{"Focus region", keys::Action::focus_region, inset(5, 5)},
           Case{"Image only", keys::Action::image_only, inset(5, 5)},
       }) {
    const auto* b = button_labelled<Message>(*tile, c.label);
    ASSERT_TRUE(b) << c.label;
    EXPECT_EQ(inset_of(*b), c.room) << c.label;
    // The expected tip names the keys as on Linux, whatever machine runs the test.
    EXPECT_EQ(button_tip<Message>(*tile, c.label), keys::hint(c.action, c.label, keys::linux_platform));
  }
  // The zoom and tool buttons show glyphs, not words.
  EXPECT_FALSE(features::fixtures::text_showing<Message>(*tile, "Histogram"));
  EXPECT_FALSE(features::fixtures::text_showing<Message>(*tile, "+"));
  // Finds the pill through the info line inside it. The start of the text is enough, as the format
  // and the frame count follow it.
  const auto* pill = features::fixtures::box_around<Message>(*tile, [](const ui::Widget<Message>& w) {
    const auto* t = dynamic_cast<const ui::Text<Message>*>(&w);
    return t && t->text().starts_with("640 × 480");
  });
  ASSERT_TRUE(pill);
  EXPECT_EQ(inset_of(*pill), inset(6, 8));
}

// The status row's pieces: the reconnecting element's room in full and as
// its icon alone, its tip under the title "Reconnecting…", and "Details" at
// the message's size.
TEST(CameraTile, TheStatusRowKeepsItsRoomAroundItsWords) {
  const camera_view::StageFrame frame = grey_picture();
  // The cast gives null for a widget that is not a text, so those are passed over. The text must
  // match in full.
  const auto reconnecting = [](const ui::Widget<Message>& w) {
    const auto* t = dynamic_cast<const ui::Text<Message>*>(&w);
    return t && t->text() == "Reconnecting…";
  };
  Model m = with(kUsb, true);
  m.stage_frame = &frame;
  m.status_message = "Stream lost; reconnecting to rtsp://cam/1";
  // Wide enough for the element in full, so its word is there to find the box by.
  m.zoom.stage = {1280, 800};
  {
    const auto tile = built(m);
    const auto* box = features::fixtures::box_around<Message>(*tile, reconnecting);
    ASSERT_TRUE(box);
    EXPECT_EQ(inset_of(*box), inset(2, 8));
    auto lines = features::fixtures::tip_of<Message>(*tile, {1280, 800}, "Reconnecting…");
    // Stops here if the tip has no more than its title, because the lines below take the first one
    // off and read the rest as one text.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Reconnecting…") << "the title line first";
    lines.erase(lines.begin());
    EXPECT_EQ(features::fixtures::said(lines),
              "Stream lost; reconnecting to rtsp://cam/1. Frames resume on their own once the stream is back.");
  }
  // 250 px leave room for the icon alone (x = 226 − 86 = 140 < 170).
  m.connected->streaming = false;
  m.zoom.stage = {250, 800};
  {
    const auto tile = built(m);
    EXPECT_FALSE(features::fixtures::text_showing<Message>(*tile, "Reconnecting…"));
    // With the word gone there is no text to search for, so the box is found through its icon, a
    // text marked decorative.
    const auto* box = features::fixtures::box_around<Message>(*tile, [](const ui::Widget<Message>& w) {
      const auto* t = dynamic_cast<const ui::Text<Message>*>(&w);
      return t && t->decorative;
    });
    ASSERT_TRUE(box);
    EXPECT_EQ(inset_of(*box), inset(4, 6));
  }
  // A fresh model also undoes the narrow stage and the stopped stream of the step before; the
  // frame has to be set again because the new model has none.
  m = with(kUsb, true);
  m.stage_frame = &frame;
  m.status_message = "Exposure could not be set";
  m.error_in_activity = true;
  const auto tile = built(m);
  const auto* details = button_labelled<Message>(*tile, "Details");
  ASSERT_TRUE(details);
  // One size below the 13 of the first-frame panel's buttons, so that it sits with the message's
  // words.
  EXPECT_EQ(label_size(*details, "Details"), 12);
}

}  // namespace
}  // namespace rudivedava::gui::stage
