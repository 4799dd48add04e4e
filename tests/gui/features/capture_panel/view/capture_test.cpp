// The capture panel's rules: the primary button's states, the saved
// summary's texts and thumbnail width, the error line, the field problems,
// the spinner's frame, and the panel as a screen reader finds it.
#include "gui/features/capture_panel/view/capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gui/pick_list/pick_list.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/values/choice.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "../../insets.hpp"
#include "screen_reader.hpp"

namespace rudivedava::gui::capture {

using namespace pieces;
namespace {

using namespace std::chrono_literals;

const Instant t0{std::chrono::seconds(500)};

// The panel as the window shows it, in the window's message.
ui::Element<Message> panel(const PanelModel& m, const Palette& p) {
  return ui::map(capture_panel(m, p), capture_panel_msg);
}

PanelModel camera(std::string id = "sim:0") {
  PanelModel m;
  m.camera_selected = true;
  m.selected_camera = std::move(id);
  m.now = t0;
  return m;
}

LastSave save(std::string path, std::uint64_t files, std::optional<std::string> cam = "sim:0",
              Instant at = t0) {
  return {.path = std::move(path), .camera = std::move(cam), .saved_at = at, .files = files};
}

TEST(PrimaryButton, StatesByPrecedence) {
  // No camera: idle and disabled.
  PanelModel none;
  EXPECT_EQ(button_state(none).look, Button::capture);
  EXPECT_FALSE(button_state(none).enabled());

  PanelModel m = camera();
  EXPECT_TRUE(button_state(m).enabled());
  m.pending_captures = {std::string("sim:1")};
  EXPECT_EQ(button_state(m).look, Button::capture) << "another camera's capture leaves this one idle";
  m.pending_captures.push_back(std::nullopt);
  EXPECT_EQ(button_state(m).look, Button::saving) << "a capture of every camera makes it busy";
  EXPECT_FALSE(button_state(m).enabled());
  m.scanner = true;
  EXPECT_EQ(button_state(m).look, Button::scanning);
  m.pending_captures.clear();
  EXPECT_EQ(button_state(m).look, Button::scan);
  EXPECT_EQ(button_label(Button::scan), "Scan & save");
}

TEST(PrimaryButton, SavedForOnePointSixSecondsForItsCamera) {
  struct Case {
    std::chrono::milliseconds age;
    std::optional<std::string> camera;
    Button look;
  };
  for (const Case& c : {Case{1600ms, "sim:0", Button::saved}, Case{1700ms, "sim:0", Button::capture},
                        Case{0ms, std::nullopt, Button::capture}, Case{0ms, "sim:1", Button::capture}}) {
    PanelModel m = camera();
    m.last_save = save("/c/a.png", 1, c.camera, t0 - c.age);
    EXPECT_EQ(button_state(m).look, c.look) << c.age.count() << " ms";
  }
  // A save "from the future" counts as just saved.
  PanelModel m = camera();
  m.last_save = save("/c/a.png", 1, "sim:0", t0 + 5s);
  EXPECT_EQ(button_state(m).look, Button::saved);
}

TEST(Problems, ATypedTimeoutOrCountDisablesCaptureWithItsMessage) {
  PanelModel m = camera();
  m.typed[Num::timeout] = "abc";
  EXPECT_EQ(command_problem(m), "Enter a whole timeout from 1 to 60,000 ms.");
  EXPECT_FALSE(button_state(m).enabled());
  m.typed[Num::timeout] = "250";
  EXPECT_EQ(command_problem(m), std::nullopt) << "a valid typed text is no problem";
  m.typed[Num::count] = "0";
  EXPECT_EQ(command_problem(m), "Enter a whole frame or page count from 1 to 100,000.");
  m.typed.clear();
  m.output_problem = "the output is empty";
  EXPECT_EQ(command_problem(m), "the output is empty");
}

TEST(SavedSummary, TitlesDetailsAndLines) {
  struct Case {
    std::string path;
    std::uint64_t files;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::uint64_t counted;
    std::string title, detail, line;
  };
  const Case cases[] = {
      {"/captures/run-7/f3.png", 3, std::nullopt, 0, "3 files in run-7", "/captures/run-7", "3 saved this session · PNG"},
      {"frame.png", 1, std::pair{1920u, 1080u}, 0, "frame.png", "frame.png", "1 saved this session · PNG 1920×1080"},
      {"f.raw", 2, std::nullopt, 0, "2 files", "f.raw", "2 saved this session · RAW"},
      {"/c/.hidden", 1, std::pair{8u, 4u}, 0, ".hidden", "/c/.hidden", "1 saved this session · 8×4"},
      {"/c/archive.tar.gz", 1, std::nullopt, 1234, "archive.tar.gz", "/c/archive.tar.gz", "1,234 saved this session · GZ"},
      {"/c/run/f.png", 2500, std::nullopt, 0, "2,500 files in run", "/c/run", "2,500 saved this session · PNG"},
  };
  for (const Case& c : cases) {
    PanelModel m = camera();
    LastSave s = save(c.path, c.files);
    s.frame_size = c.size;
    if (c.counted) m.saved_counts["sim:0"] = c.counted;
    const SavedSummary got = saved_summary(m, s);
    EXPECT_EQ(got.title, c.title) << c.path;
    EXPECT_EQ(got.detail, c.detail) << c.path;
    EXPECT_EQ(got.line, c.line) << c.path;
  }
  PanelModel m = camera();
  m.last_save_destination = "Archive";
  EXPECT_EQ(saved_summary(m, save("/c/a.png", 1)).title, "a.png · Archive");
}

TEST(SavedSummary, ShownOnlyForItsCamera) {
  PanelModel m = camera();
  m.last_save = save("/c/a.png", 1, "sim:1");
  EXPECT_EQ(shown_save(m), nullptr);
  m.last_save->camera.reset();
  EXPECT_NE(shown_save(m), nullptr) << "a save without camera is shown, though not as Saved";
  PanelModel none;
  none.last_save = save("/c/a.png", 1, "sim:0");
  EXPECT_EQ(shown_save(none), nullptr);
}

TEST(SavedSummary, ThumbnailWidths) {
  EXPECT_NEAR(thumbnail_width(1920, 1080), 71.1f, 0.05f);
  EXPECT_EQ(thumbnail_width(1000, 100), 80);
  EXPECT_EQ(thumbnail_width(100, 1000), 20);
  EXPECT_EQ(thumbnail_width(640, 0), 40);
}

TEST(Errors, FirstLineCapitalisedForItsCamera) {
  PanelModel m = camera();
  m.last_error = CaptureError{"sim:0", "storage is full: free space\r\nmore detail"};
  EXPECT_EQ(shown_error(m), "Storage is full: free space");
  m.last_error->camera = "sim:1";
  EXPECT_EQ(shown_error(m), std::nullopt);
  PanelModel none;
  none.last_error = CaptureError{"sim:0", "x"};
  EXPECT_EQ(shown_error(none), std::nullopt) << "without a selection only an error without camera shows";
  none.last_error->camera.reset();
  EXPECT_EQ(shown_error(none), "X");
  // Only while Save to is where the capture went.
  none.last_error->destination = "dock";
  EXPECT_EQ(shown_error(none), std::nullopt);
  none.destination = "dock";
  EXPECT_EQ(shown_error(none), "X");
}

// A failed save names its file by a path longer than the panel is wide:
// the error's lines break inside the path and stay within the panel.
TEST(Errors, AStorageFullErrorWithALongPathStaysInsideThePanel) {
  PanelModel m = camera();
  m.last_error = CaptureError{
      "sim:0",
      "save /home/ada/Rudivedava/2027-01-03/Pattern-camera-SIM0-20270103-125557-0001.png: Storage full: 132 MiB "
      "allocated and 1 retained files (limits: 102 MiB, 10000 files)"};
  platform::fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx(shaper, theme);
  auto view = panel(m, Palette::from(theme));
  ui::Tree tree;
  constexpr float kRoom = 268;
  const ui::Node node = ui::layout_root(*view, tree, {kRoom, 1200}, ctx);
  platform::fake::Renderer drawn;
  view->draw(tree, node, ctx, drawn);
  bool path_seen = false;
  for (const auto& t : drawn.all<platform::fake::draw::Text>()) {
    path_seen = path_seen || t.text.find("/home/ada") != std::string::npos;
    EXPECT_LE(t.origin.x + shaper.shape(t.text, t.font).width, kRoom + 0.5f) << t.text;
  }
  EXPECT_TRUE(path_seen) << "the error shows";
}

TEST(Spinner, FramesFromItsOrigin) {
  EXPECT_EQ(spinner_index(t0 + 119ms, t0, false), 0);
  EXPECT_EQ(spinner_index(t0 + 120ms, t0, false), 1);
  EXPECT_EQ(spinner_index(t0 + 960ms, t0, false), 0);
  EXPECT_EQ(spinner_index(t0 + 1080ms, t0, false), 1);
  EXPECT_EQ(spinner_index(t0 - 1s, t0, false), 0);
  EXPECT_EQ(spinner_index(t0 + 360ms, t0, true), 0);
}

// The text input a number field's column starts with.
const text_input::TextField<Message>* input_of(const ui::Element<Message>& field) {
  const auto* col = dynamic_cast<const ui::Linear<Message>*>(field.get());
  if (!col || col->children().empty()) return nullptr;
  return dynamic_cast<const text_input::TextField<Message>*>(col->children()[0].get());
}

// Every number field reads as what it holds, whatever its row's caption
// says ("Frames", "Use up to"), and says why a text it refuses is refused;
// an emptied one shows no caption of its own inside.
TEST(NumberFields, EachIsNamedForWhatItHolds) {
  const std::pair<Num, std::string> cases[] = {
      {Num::count, "Capture count"},
      {Num::timeout, "Capture timeout"},
      {Num::delay, "Capture delay"},
      {Num::interval, "Capture interval"},
      {Num::fps, "Recording frame rate"},
      {Num::file_mib, "Maximum file size"},
      {Num::quota_gib, "Maximum storage size"},
      {Num::quota_files, "Maximum managed file count"},
      {Num::retention_days, "Maximum file age"},
  };
  for (const auto& [kind, name] : cases) {
    SCOPED_TRACE(name);
    const std::map<Num, std::string> emptied{{kind, ""}};
    const auto build = [&] {
      return number_field<Message>(emptied, kind, "5", [](const std::string&) { return Message(msg::SessionChanged{}); });
    };
    const auto field = build();
    const auto* input = input_of(field);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->input.placeholder, "");
    EXPECT_EQ(features::fixtures::inset_of(*input), features::fixtures::inset(5, 8));
    const auto nodes = testing::nodes_of([&](const Palette&) { return build(); });
    const platform::Node* n = testing::find(nodes, name);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->role, platform::Role::text_input);
    EXPECT_TRUE(n->invalid);
    EXPECT_EQ(n->description, field_message(kind).value_or("")) << "the refusal's reason";
  }
}

// A refused text draws the field with the danger border and says why on a
// line under it; a text it takes does neither.
TEST(NumberFields, ARefusedTextHasTheInvalidLookAndItsMessageUnderTheField) {
  const auto on_input = [](const std::string&) { return Message(msg::SessionChanged{}); };
  const Theme& theme = style::theme_for(true, false, false);
  const Palette& p = Palette::from(theme);
  for (const auto status : {style::InputStatus::idle, style::InputStatus::focused}) {
    const auto refused = number_field<Message>({{Num::count, "abc"}}, Num::count, "1", on_input);
    const auto* input = input_of(refused);
    ASSERT_TRUE(input);
    const auto look = input->input.style(theme, status);
    EXPECT_EQ(look.border.color, p.danger);
    EXPECT_EQ(look.border.width, 1.5f);
    EXPECT_EQ(look.border.radius, 6);
    EXPECT_EQ(look.background, style::input(theme, status).background);
    const auto taken = number_field<Message>({{Num::count, "12"}}, Num::count, "1", on_input);
    ASSERT_TRUE(input_of(taken));
    EXPECT_EQ(input_of(taken)->input.style(theme, status).border, style::input(theme, status).border);
    EXPECT_EQ(dynamic_cast<const ui::Linear<Message>*>(taken.get())->children().size(), 1u) << "no line under it";
  }
}

// In the panel, the message sits 4 px under the refused field, as wide as
// it, and the row's caption and unit stay where they were beside the
// field's first line.
TEST(NumberFields, TheErrorLineGrowsTheRowDownwardsOnly) {
  struct Case {
    Num kind;
    std::string taken, refused, caption;
    std::optional<std::string> unit;
  };
  const Case cases[] = {
      {Num::timeout, "250", "abc", "Timeout", "ms"},
      {Num::count, "7", "0", "Frames", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const std::string name(field_name(c.kind));
    const std::string message(*field_message(c.kind));
    const auto read = [&](const std::string& typed) {
      PanelModel m = camera();
      m.typed[c.kind] = typed;
      return testing::nodes_of([&](const Palette& p) { return panel(m, p); });
    };
    const auto before = read(c.taken), after = read(c.refused);
    const platform::Node* field = testing::find(after, name);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->invalid);
    const auto line = std::find_if(after.begin(), after.end(), [&](const platform::Node& n) {
      return n.role == platform::Role::label && n.label == message && n.bounds.y > field->bounds.y;
    });
    ASSERT_NE(line, after.end()) << "the message under the field";
    EXPECT_FLOAT_EQ(line->bounds.y, field->bounds.y + field->bounds.height + 4);
    EXPECT_FLOAT_EQ(line->bounds.x, field->bounds.x);
    EXPECT_LE(line->bounds.width, field->bounds.width);
    // Where the caption and unit stand from the field (a refused timeout
    // also puts its notice under the capture button, above the field).
    const platform::Node* was = testing::find(before, name);
    ASSERT_TRUE(was);
    EXPECT_EQ(was->bounds.height, field->bounds.height);
    const auto from = [](const platform::Node& n, const platform::Node& field) {
      return std::pair{n.bounds.x - field.bounds.x, n.bounds.y - field.bounds.y};
    };
    for (const auto& beside : {std::optional<std::string>(c.caption), c.unit}) {
      if (!beside) continue;
      ASSERT_TRUE(testing::find(before, *beside) && testing::find(after, *beside)) << *beside;
      EXPECT_EQ(from(*testing::find(before, *beside), *was), from(*testing::find(after, *beside), *field))
          << *beside << " stays beside the field";
    }
  }
}

TEST(Kinds, HeadingsNotesAndNouns) {
  EXPECT_EQ(kind_texts(CameraKind::unknown).heading, "Save frames");
  EXPECT_EQ(kind_texts(CameraKind::document_scanner).count_label, "Pages");
  EXPECT_EQ(kind_texts(CameraKind::line_scan).noun_many, "blocks");
  EXPECT_TRUE(kind_texts(CameraKind::thermal).note);
  EXPECT_FALSE(kind_texts(CameraKind::microscope).note);
}

// Where the format is chosen for a depth or thermal camera, the panel says
// plainly that only Raw pixels keeps the samples, as a warning while an
// image format is chosen.
TEST(Kinds, TheFormatChoiceSaysOnlyRawKeepsDepthAndThermalSamples) {
  for (const auto kind : {CameraKind::depth, CameraKind::thermal}) {
    ASSERT_TRUE(kind_texts(kind).format_note);
    EXPECT_TRUE(kind_texts(kind).format_note->starts_with("Only Raw pixels keeps the ")) << *kind_texts(kind).format_note;
  }
  EXPECT_FALSE(kind_texts(CameraKind::area_scan).format_note);
  PanelModel m = camera();
  m.kind = CameraKind::depth;
  const auto nodes = testing::nodes_of([&](const Palette& p) { return panel(m, p); });
  EXPECT_TRUE(testing::find(nodes, std::string(*kind_texts(CameraKind::depth).format_note)));
}


TEST(Schedule, SummariesByKindCountAndInterval) {
  struct Case {
    CameraKind kind;
    std::uint32_t count;
    double interval;
    std::string text;
  };
  const Case cases[] = {
      {CameraKind::area_scan, 10, 0, "10 frames, captured consecutively"},
      {CameraKind::unknown, 10, 1, "10 frames, one every 1 second"},
      {CameraKind::unknown, 10, 2.5, "10 frames, one every 2.5 seconds"},
      {CameraKind::document_scanner, 1, 60, "1 page, one every 60 seconds"},
      {CameraKind::line_scan, 1200, 0.25, "1,200 blocks, one every 0.25 seconds"},
  };
  for (const Case& c : cases) EXPECT_EQ(schedule_summary(c.kind, c.count, c.interval), c.text) << c.text;
}

TEST(Schedule, ItsFieldsAndTheSessionsRefusalHoldOnlyTheScheduleBack) {
  PanelModel m = camera();
  m.schedule_on = true;
  EXPECT_TRUE(schedule_ready(m));
  m.typed[Num::interval] = "0.0005";
  EXPECT_EQ(command_problem(m, true),
            "Enter an interval from 0.001 to 315,576,000 seconds in whole milliseconds, or 0 for consecutive captures.");
  EXPECT_EQ(command_problem(m), std::nullopt) << "a capture now does not use the schedule's fields";
  EXPECT_TRUE(button_state(m).enabled());
  EXPECT_FALSE(schedule_ready(m));
  m.typed[Num::delay] = "-1";
  EXPECT_EQ(command_problem(m, true), "Enter a whole delay from 0 to 315,576,000 seconds (10 years).")
      << "the delay is checked before the interval";
  m.typed[Num::timeout] = "abc";
  EXPECT_EQ(command_problem(m, true), "Enter a whole timeout from 1 to 60,000 ms.") << "the capture's own fields first";
  m.typed.clear();
  m.schedule_refusal = "scheduled capture requires a file or directory";
  EXPECT_EQ(command_problem(m, true), m.schedule_refusal);
  EXPECT_EQ(command_problem(m), std::nullopt);
  m.schedule_refusal.reset();
  m.camera_selected = false;
  EXPECT_FALSE(schedule_ready(m)) << "no camera, no schedule";
}

using testing::find;
using testing::nodes_of;

// A tag the output names but nobody filled in is said under the next file;
// one of the six tags brings its "Fill in" button, any other only the help.
TEST(TagHelp, MissingTagsAreSaidAndTheSixOfferTheirField) {
  struct Case {
    const char* output;
    const char* help;
    const char* button;
  };
  const Case cases[] = {
      {"/c/{tag:lot}/{seq}.png", "Fill in Lot in Capture tags to choose the folder", "Fill in Lot"},
      {"/c/{tag:station}-{seq}.png", "Fill in Station in Capture tags to choose the file name", "Fill in Station"},
      {"/c/{tag:shift}-{seq}.png", "Add the shift tag (--context shift=VALUE) to choose the file name", nullptr},
  };
  for (const auto& c : cases) {
    PanelModel m = camera();
    m.output = c.output;
    m.cards.tags[2] = "  ";  // a station of spaces is no station
    const auto nodes = nodes_of([&](const Palette& p) { return panel(m, p); });
    EXPECT_TRUE(find(nodes, c.help)) << c.output;
    const auto fills = std::count_if(nodes.begin(), nodes.end(), [](const platform::Node& n) {
      return n.role == platform::Role::button && n.label.starts_with("Fill in ");
    });
    EXPECT_EQ(fills, c.button ? 1 : 0) << c.output;
    if (c.button) {
      EXPECT_TRUE(find(nodes, c.button)) << c.output;
    }
  }
  PanelModel filled = camera();
  filled.output = "/c/{tag:lot}/{seq}.png";
  filled.cards.tags[4] = "A7";
  const auto nodes = nodes_of([&](const Palette& p) { return panel(filled, p); });
  EXPECT_FALSE(find(nodes, "Fill in Lot"));
  EXPECT_FALSE(find(nodes, "Fill in Lot in Capture tags to choose the folder"));
}

TEST(Schedule, TheOptionsCardShowsTheScheduleAndStaysOpenForItsTypedFields) {
  PanelModel m = camera();
  m.count = 10;
  m.interval_s = 0;
  // Closed, without a schedule: the time-out summary and no fields.
  auto nodes = nodes_of([&](const Palette& p) { return panel(m, p); });
  ASSERT_TRUE(find(nodes, "Capture options"));
  EXPECT_EQ(find(nodes, "Capture options")->expanded, false);
  EXPECT_FALSE(find(nodes, "Capture on a schedule"));
  // A typed delay keeps the card open only while the schedule shows it.
  m.typed[Num::delay] = "x";
  EXPECT_FALSE(find(nodes_of([&](const Palette& p) { return panel(m, p); }), "Capture on a schedule"));
  m.schedule_on = true;
  nodes = nodes_of([&](const Palette& p) { return panel(m, p); });
  EXPECT_EQ(find(nodes, "Capture options")->expanded, true) << "open for the typed delay";
  const auto* box = find(nodes, "Capture on a schedule");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->toggled, true);
  EXPECT_TRUE(find(nodes, "10 frames, captured consecutively"));
  EXPECT_TRUE(find(nodes, "Enter a whole delay from 0 to 315,576,000 seconds (10 years).")) << "the problem under the button";
  ASSERT_TRUE(find(nodes, "Schedule capture"));
  EXPECT_TRUE(find(nodes, "Schedule capture")->disabled);
  m.typed.clear();
  EXPECT_FALSE(find(nodes_of([&](const Palette& p) { return panel(m, p); }), "Capture on a schedule"))
      << "nothing typed: the closed card hides its fields again";
  m.options_open = true;
  nodes = nodes_of([&](const Palette& p) { return panel(m, p); });
  ASSERT_TRUE(find(nodes, "Schedule capture"));
  EXPECT_FALSE(find(nodes, "Schedule capture")->disabled);
}

TEST(SplitPath, FolderAndFileName) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(split_path("/data/run1/img.png"), (P{"img.png", "/data/run1"}));
  EXPECT_EQ(split_path("/img.png"), (P{"img.png", "/"}));
  EXPECT_EQ(split_path("img.png"), (P{"img.png", ""}));
  EXPECT_EQ(split_path("C:\\caps\\"), (P{"", "C:\\caps"}));
}

// Resting on "Next file" names the folder the file goes to, then the whole
// path and the help; a bare name has no folder to name. The panel's line
// gives the same.
TEST(OutputLocation, TheTooltipNamesTheFolderWhenThereIsOne) {
  struct Case {
    const char *location, *tip;
  } cases[] = {
      {"/Users/ann/Rudivedava/2025-01-02/cam1",
       "In /Users/ann/Rudivedava/2025-01-02\n/Users/ann/Rudivedava/2025-01-02/cam1\nhelp"},
      {"cam1", "cam1\nhelp"},
  };
  for (const auto& c : cases) {
    const auto nodes = nodes_of([&](const Palette& p) {
      return output_location<Message>("Next file", c.location, std::string("2025-01-02"), "help", p);
    });
    ASSERT_TRUE(find(nodes, "cam1")) << "the line shows the file's name";
    ASSERT_TRUE(find(nodes, "Next file"));
    EXPECT_EQ(find(nodes, "Next file")->description, c.tip);
  }
  PanelModel m = camera();
  m.next_file = "~/Rudivedava/2025-01-02/sim0-0001.png";
  const auto nodes = nodes_of([&](const Palette& p) { return panel(m, p); });
  ASSERT_TRUE(find(nodes, "Next file"));
  const std::string& tip = find(nodes, "Next file")->description;
  EXPECT_TRUE(tip.starts_with("In ~/Rudivedava/2025-01-02\n~/Rudivedava/2025-01-02/sim0-0001.png\n{camera}, {date}"))
      << tip;
}

// The capture button keeps 9 above and below its row and 14 at the sides;
// a tag's "Fill in" 3 above and below and none at the sides.
TEST(CaptureButton, KeepsItsRoomAroundTheLabel) {
  PanelModel m = camera();
  m.output = "/c/{tag:lot}/{seq}.png";
  const auto view = capture_panel(m, Palette::from(style::theme_for(true, false, false)));
  features::fixtures::expect_button_room(*view, "Capture & save", features::fixtures::inset(9, 14));
  features::fixtures::expect_button_room(*view, "Fill in Lot", features::fixtures::inset(3, 0));
  const auto* format = features::fixtures::find_widget<pick_list::Dropdown<Choice, features::capture_panel::Msg>>(
      *view, [](const auto& d) { return d.label == "Capture format"; });
  ASSERT_TRUE(format);
  EXPECT_EQ(format->padding, text_input::Padding(5, 8)) << "around the chosen format";
}

// "Capture & save" is the panel's full-width action in the filled look;
// while its capture runs it reads "Saving…", sends nothing and keeps the
// filled look under the pointer.
TEST(CaptureButton, IsThePanelsActionAndHoldsStillWhileSaving) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  PanelModel m = camera();
  features::fixtures::expect_action_button(*capture_panel(m, p), "Capture & save", false, style::emphasis);
  m.pending_captures = {std::string("sim:0")};
  features::fixtures::expect_action_button(*capture_panel(m, p), "Saving\u2026", true, style::emphasis);
}

// What the panel draws of a model laid out `width` wide, and what a
// screen reader finds in it.
struct Drawn {
  std::vector<platform::fake::draw::Text> texts;
  std::vector<platform::Node> nodes;
  const platform::fake::draw::Text* text(std::string_view t) const {
    const auto it = std::find_if(texts.begin(), texts.end(), [&](const auto& d) { return d.text == t; });
    return it == texts.end() ? nullptr : &*it;
  }
};
Drawn drawn(const PanelModel& m, float width = 400) {
  platform::fake::Shaper shaper;
  const Theme& theme = style::theme_for(true, false, false);
  ui::Context ctx(shaper, theme);
  auto view = panel(m, Palette::from(theme));
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*view, tree, {width, 2000}, ctx);
  platform::fake::Renderer r;
  view->draw(tree, node, ctx, r);
  Drawn out{r.all<platform::fake::draw::Text>(), {}};
  const std::function<void(const platform::Node&)> walk = [&](const platform::Node& n) {
    out.nodes.push_back(n);
    for (const auto& c : n.children) walk(c);
  };
  for (const auto& n : ui::accessibility_nodes<Message>(*view, tree, node)) walk(n);
  return out;
}

// A problem under a button and the camera's last error are notices: the
// warning-circle at 11 points before the 11-point text, both in the danger
// ink (an error in secondary text while the next capture is on its way),
// read as an alert.
TEST(Notices, ProblemsAndErrorsAreNoticeLinesWithTheirMark) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  struct Case {
    std::string what;
    PanelModel model;
    std::string text;
    Color ink;
  };
  std::vector<Case> cases;
  PanelModel timeout = camera();
  timeout.typed[Num::timeout] = "abc";
  cases.push_back({"a refused timeout", timeout, "Enter a whole timeout from 1 to 60,000 ms.", p.ink(p.danger)});
  PanelModel failed = camera();
  failed.last_error = CaptureError{"sim:0", "storage is full\nmore"};
  cases.push_back({"the last error", failed, "Storage is full", p.ink(p.danger)});
  PanelModel retrying = failed;
  retrying.pending_captures = {std::string("sim:0")};
  cases.push_back({"the last error while capturing again", retrying, "Storage is full", p.text_secondary});
  PanelModel refused = camera();
  refused.schedule_on = true;
  refused.options_open = true;
  refused.schedule_refusal = "scheduled capture requires a file or directory";
  cases.push_back({"the schedule's refusal", refused, "scheduled capture requires a file or directory", p.ink(p.danger)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Drawn d = drawn(c.model);
    const auto* line = d.text(c.text);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->font.size, 11);
    EXPECT_EQ(line->color, c.ink);
    const auto* mark = d.text("\uE4E2");
    ASSERT_NE(mark, nullptr) << "the warning-circle";
    EXPECT_EQ(mark->font.size, 11);
    EXPECT_EQ(mark->color, c.ink);
    EXPECT_LT(mark->origin.x, line->origin.x);
    EXPECT_NEAR(line->origin.x - mark->origin.x, 11 + 5, 3) << "5 after the mark's box";
    const bool alert = std::any_of(d.nodes.begin(), d.nodes.end(), [&](const platform::Node& n) {
      return n.role == platform::Role::alert && n.label == c.text;
    });
    EXPECT_TRUE(alert);
  }
}

// A form row's label stands at the row's left edge, 5 below its top, level
// with the text in the field beside it.
TEST(PanelRows, TheLabelStartsAtTheRowsEdgeFiveBelowItsTop) {
  PanelModel m = camera();
  m.options_open = true;
  const auto nodes = testing::nodes_of([&](const Palette& p) { return panel(m, p); });
  const auto* label = testing::find(nodes, "Timeout");
  const auto* field = testing::find(nodes, "Capture timeout");
  ASSERT_TRUE(label && field);
  EXPECT_FLOAT_EQ(label->bounds.x, 0);
  EXPECT_FLOAT_EQ(label->bounds.y, field->bounds.y + 5);
}

}  // namespace
}  // namespace rudivedava::gui::capture
