// The video panel's rules: forwarding, starting and readiness; the start
// label and the status line's precedence; when its cards stay open; the
// running output's progress texts; the shared pieces it shows (folder
// preview, video summary); and its output choice under a screen reader,
// the keyboard and the pointer.
#include "gui/features/video_panel/video_panel_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <typeindex>

#include "gui/controls/controls.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/style/views.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "../insets.hpp"
#include "../laid.hpp"

namespace rudivedava::gui::features::video_panel {
namespace {

using namespace std::chrono_literals;

PanelModel camera() {
  PanelModel m;
  m.camera_selected = true;
  m.kind = CameraKind::area_scan;
  m.output = "/home/u/Rudivedava/{date}/{camera}-{datetime}-{seq}.mp4";
  return m;
}

TEST(VideoStart, ReadinessLabelsAndStatusLines) {
  struct Case {
    const char* what;
    bool camera;
    bool forward_mode;
    std::string output;
    bool url;
    std::string_view label;
    std::optional<std::string> line;
    bool ready;
  };
  const Case cases[] = {
      {"ready to record", true, false, "{camera}-{seq}.mp4", false, "Start recording", std::nullopt, true},
      {"no camera, recording", false, false, "{camera}-{seq}.mp4", false, "Start recording",
       "Connect a camera to record.", false},
      {"no camera, forwarding", false, true, "rtsp://h:8554/c", true, "Start forwarding",
       "Connect a camera to forward it.", false},
      {"a blank file name", true, false, "   ", false, "Start recording", "Enter a file name to record.", false},
      {"forward chosen with a file name", true, true, "clip.mp4", false, "Start forwarding",
       "Enter a stream URL to forward to.", false},
      {"a URL typed while Record to file is chosen", true, false, "rtsp://h:8554/c", true, "Start forwarding",
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    PanelModel m = camera();
    m.camera_selected = c.camera;
    m.forward_mode = c.forward_mode;
    m.output = c.output;
    m.output_is_url = c.url;
    EXPECT_EQ(start_label(m), c.label) << c.what;
    EXPECT_EQ(status_line(m), c.line) << c.what;
    EXPECT_EQ(conditions(m).ready, c.ready) << c.what;
  }
}

TEST(VideoStart, StartingFollowsTheFirstPendingVideoOperation) {
  PanelModel m = camera();
  m.pending = {false, true};
  EXPECT_FALSE(conditions(m).starting) << "a stop listed first";
  EXPECT_EQ(start_label(m), "Start recording");
  m.pending = {true, false};
  EXPECT_TRUE(conditions(m).starting);
  EXPECT_EQ(start_label(m), "Starting…");
}

TEST(VideoStart, ProblemsBlockTheStartAndShowOnceWhereTheyBelong) {
  PanelModel m = camera();
  m.codec = "h265";
  m.encoder = "libx264";
  m.encoder_problem = "forwarding encoder libx264 encodes h264, but the selected codec is hevc";
  EXPECT_FALSE(conditions(m).ready);
  EXPECT_EQ(conditions(m).command_problem, m.encoder_problem);
  EXPECT_EQ(status_line(m), std::nullopt) << "shown at the encoder field, not twice";
  EXPECT_TRUE(settings_open(m)) << "the card stays open for its field's problem";
  EXPECT_EQ(pieces::codec_label(m.codec, m.fps, m.bitrate, m.encoder), "H.265 / HEVC · 30 fps · 4M · libx264");

  // A typed frame rate the field refuses blocks the start and keeps the card open.
  m = camera();
  m.typed[Num::fps] = "500";
  EXPECT_EQ(conditions(m).command_problem, "Enter a frame rate from 0.1 to 240 fps.");
  EXPECT_EQ(status_line(m), "Enter a frame rate from 0.1 to 240 fps.");
  EXPECT_TRUE(settings_open(m));
  // The file size field is not shown while forwarding, so its text holds nothing back then.
  m = camera();
  m.typed[Num::file_mib] = "0";
  EXPECT_FALSE(conditions(m).ready);
  EXPECT_TRUE(settings_open(m));
  m.output = "rtsp://h/c";
  m.output_is_url = true;
  EXPECT_TRUE(conditions(m).ready);
  EXPECT_FALSE(settings_open(m));

  // The output's problem waits until there is an output.
  m = camera();
  m.output = "";
  m.output_problem = "output must not be empty";
  EXPECT_FALSE(conditions(m).output_problem);
  EXPECT_EQ(status_line(m), "Enter a file name to record.");
}

TEST(VideoCards, LocationStaysOpenForACustomNameOrAProblem) {
  PanelModel m = camera();
  EXPECT_FALSE(location_open(m)) << "the default file name in another folder";
  m.output = "clips/clip-{seq}.mp4";
  EXPECT_TRUE(location_open(m));
  m = camera();
  m.output_problem = "unknown placeholder {foo}";
  EXPECT_TRUE(location_open(m));
  m = camera();
  m.destination = "nas";
  EXPECT_TRUE(location_open(m));
  m = camera();
  m.location_open = true;
  EXPECT_TRUE(location_open(m));
}

TEST(RunningOutput, ElapsedAndProgressTexts) {
  EXPECT_EQ(elapsed_text(0), "0:00");
  EXPECT_EQ(elapsed_text(3599'000), "59:59");
  EXPECT_EQ(elapsed_text(3600'000), "1:00:00");
  EXPECT_EQ(elapsed_text(-5), "0:00");

  struct Case {
    bool recording;
    Progress progress;
    std::string text;
    bool warn;
  };
  const Case cases[] = {
      {false, {1, 0, 0, false}, "0:05 · 1 frame sent", false},
      {true, {12345, 2, 0, false}, "0:05 · 12,345 written · 2 dropped", true},
      {true, {10, 0, 7, false}, "0:05 · 10 written · 7 dropped", true},
      {true, {10, 0, 0, true}, "0:05 · Encoder stalled", true},
      {false, {10, 3, 0, true}, "0:05 · Encoder stalled · 3 dropped", true},
  };
  for (const auto& c : cases) {
    Running r{.target = "x", .recording = c.recording, .elapsed_ms = 5'400, .progress = c.progress};
    EXPECT_EQ(progress_text(r), std::pair(c.text, c.warn)) << c.text;
  }
  Running bare{.target = "x"};
  EXPECT_EQ(progress_text(bare).first, "");
}

TEST(PanelPieces, FolderPreviewStopsAtTheFirstPlaceholder) {
  const std::filesystem::path root = "/home/u/Rudivedava";
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"{camera}-{seq}.mp4", std::nullopt},
      {"{date}/clip.mp4", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"clips/", std::nullopt},
      {"clips/{date}/clip.mp4", "clips"},
      {"/Volumes/Disk/{camera}/a.mp4", "/Volumes/Disk"},
      {" /home/u/Rudivedava/{date}/{camera}.mp4 ", "~/Rudivedava"},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(pieces::output_folder_preview(t, root), want) << t;
}

TEST(PanelPieces, VideoSummary) {
  using pieces::codec_label;
  EXPECT_EQ(codec_label("h265", 25, "8M", " auto"), "H.265 / HEVC · 25 fps · 8M");
  EXPECT_EQ(codec_label("h265", 25, "8M", "Auto"), "H.265 / HEVC · 25 fps · 8M · Auto");
  EXPECT_EQ(codec_label("av1", 29.97, "", "auto"), "av1 · 29.97 fps");
  EXPECT_EQ(codec_label("h264", 30, " 4M ", "libx264 "), "H.264 · 30 fps · 4M · libx264");
}

TEST(VideoNotes, ByCameraKind) {
  EXPECT_FALSE(kind_note(CameraKind::area_scan));
  EXPECT_TRUE(kind_note(CameraKind::line_scan)->starts_with("Forwarding encodes image blocks"));
  EXPECT_EQ(kind_note(CameraKind::depth), kind_note(CameraKind::thermal));
}

// ---- the output choice as a person meets it: a screen reader hears a
// radio group named for what it chooses, the arrow keys move in it, and
// resting the pointer on an option tells what it does ----

Message lift(Msg m) { return msg::VideoPanel{std::move(m)}; }

const std::pair<std::string, std::string> kOptions[] = {
    {"Record to file", "Save video to a file on this computer or a destination"},
    {"Forward to URL", "Send live video to a server such as MediaMTX"}};

// The first node of that label and role among the nodes and their children.
const platform::Node* node(const std::vector<platform::Node>& nodes, std::string_view label, platform::Role role) {
  for (const auto& n : nodes) {
    if (n.label == label && n.role == role) return &n;
    if (const auto* found = node(n.children, label, role)) return found;
  }
  return nullptr;
}

TEST(VideoOutputChoice, IsANamedRadioGroupTheArrowKeysMoveIn) {
  const PanelModel m = camera();
  gui::testing::ControlReader reader([&m](const Palette& p) { return ui::map(video_panel(m, p), lift); });
  const auto group = reader.find("Video output", platform::Role::radio_group);
  ASSERT_TRUE(group) << "the choice reads as what it chooses";
  ASSERT_EQ(group->children.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const platform::Node& option = group->children[i];
    EXPECT_EQ(option.role, platform::Role::radio_button);
    EXPECT_EQ(option.label, kOptions[i].first);
    EXPECT_EQ(option.description, kOptions[i].second);
    EXPECT_EQ(option.selected, i == 0) << option.label;
  }

  const auto chosen = [](const std::vector<Message>& sent) -> std::optional<int> {
    for (const auto& message : sent)
      if (const auto* v = message.get<msg::VideoPanel>())
        if (const auto* c = std::get_if<ChooseRecordingDestination>(&v->msg)) return c->kind;
    return std::nullopt;
  };
  reader.focus("Record to file", platform::Role::radio_button);
  EXPECT_EQ(chosen(reader.key(platform::NamedKey::arrow_right)), 1) << "Forward to URL, after Record to file";
  EXPECT_TRUE(reader.find("Forward to URL", platform::Role::radio_button)->focused);
  EXPECT_EQ(chosen(reader.key(platform::NamedKey::arrow_right)), 0) << "past the last, back to the first";
  EXPECT_EQ(chosen(reader.key(platform::NamedKey::end)), 1);
  EXPECT_EQ(chosen(reader.key(platform::NamedKey::home)), 0);
}

// The options keep their state (focus, pointer) as the raised look starts
// to slide and comes to rest: the panel's state tree has the same shape on
// the way as at rest, so no option's state is made afresh.
TEST(VideoOutputChoice, TheOptionsKeepTheirStateThroughTheSlide) {
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(false, false, false)};
  const auto shape = [&](std::optional<float> position) {
    PanelModel m = camera();
    m.forward_mode = true;
    m.output_position = position;
    const ui::Element<Message> root = ui::map(video_panel(m, Palette::from(ctx.theme)), lift);
    ui::Tree tree;
    ui::layout_root(*root, tree, {284, 1200}, ctx);
    std::vector<std::pair<std::size_t, std::type_index>> tags;
    const std::function<void(const ui::Tree&, std::size_t)> walk = [&](const ui::Tree& t, std::size_t depth) {
      tags.emplace_back(depth, t.tag);
      for (const auto& c : t.children) walk(c, depth + 1);
    };
    walk(tree, 0);
    return tags;
  };
  const auto resting = shape(std::nullopt);
  EXPECT_EQ(shape(0.3f), resting);
  EXPECT_EQ(shape(1.0f), resting);
}

// The pill under the output choice: on its option at rest, between the two
// on its way, where the position says.
TEST(VideoOutputChoice, TheRaisedLookStandsWhereThePositionSays) {
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(false, false, false)};
  const Palette& p = Palette::from(ctx.theme);
  const auto raised = [&](std::optional<float> position, bool forwarding) {
    PanelModel m = camera();
    m.forward_mode = forwarding;
    m.output_position = position;
    const ui::Element<Message> root = ui::map(video_panel(m, p), lift);
    ui::Tree tree;
    const ui::Node laid = ui::layout_root(*root, tree, {284, 1200}, ctx);
    struct Walk final : Operation {
    } walk;
    root->operate(tree, laid, walk, ctx);
    const auto read = ui::accessibility_nodes(*root, tree, laid);
    platform::fake::Renderer drawn;
    root->draw(tree, laid, ctx, drawn);
    std::vector<Rect> fills;
    for (const auto& f : drawn.all<platform::fake::draw::FillRect>())
      if (f.color == *style::floating_card(ctx.theme).background && f.radius == 6) fills.push_back(f.rect);
    return std::tuple{fills, node(read, "Record to file", platform::Role::radio_button)->bounds,
                      node(read, "Forward to URL", platform::Role::radio_button)->bounds};
  };
  struct Case {
    std::optional<float> position;
    bool forwarding;
    float along;  // from the first option's place to the second's
  };
  for (const Case& c : {Case{std::nullopt, false, 0}, Case{std::nullopt, true, 1}, Case{1.0f, true, 1},
                        Case{0.25f, true, 0.25f}, Case{0.75f, false, 0.75f}}) {
    SCOPED_TRACE(c.along);
    const auto [fills, first, second] = raised(c.position, c.forwarding);
    ASSERT_EQ(fills.size(), 1u) << "one raised look";
    // Drawn on whole pixels.
    EXPECT_NEAR(fills[0].x, first.x + (second.x - first.x) * c.along, 0.5);
    EXPECT_NEAR(fills[0].y, first.y, 0.5);
    EXPECT_NEAR(fills[0].width, first.width, 1);
  }
}

TEST(VideoOutputChoice, EachOptionShowsWhatItDoesWhereThePointerRests) {
  const PanelModel m = camera();
  platform::fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(false, false, false)};
  const ui::Element<Message> root = ui::map(video_panel(m, Palette::from(ctx.theme)), lift);
  ui::Tree tree;
  const ui::Node laid = ui::layout_root(*root, tree, {284, 1200}, ctx);
  struct Walk final : Operation {
  } walk;
  root->operate(tree, laid, walk, ctx);  // the controls take their nodes on a walk
  for (const auto& [label, tip] : kOptions) {
    SCOPED_TRACE(label);
    const auto read = ui::accessibility_nodes(*root, tree, laid);
    const platform::Node* option = node(read, label, platform::Role::radio_button);
    ASSERT_TRUE(option);
    const Rect& b = option->bounds;
    root->update(tree, platform::PointerMoved{b.x + b.width / 2, b.y + b.height / 2}, laid, ctx, false);
    ctx.now += std::chrono::milliseconds(500);
    std::vector<ui::Overlay<Message>> layers;
    root->overlay(tree, laid, ctx, layers);
    std::vector<std::string> shown;
    for (auto& layer : layers) {
      ui::diff(*layer.tree, *layer.element);
      const ui::Node at = layer.element->layout(*layer.tree, {{0, 0}, {284, 1200}}, ctx);
      platform::fake::Renderer drawn;
      layer.element->draw(*layer.tree, at, ctx, drawn);
      for (auto& t : drawn.texts()) shown.push_back(std::move(t));
    }
    std::string said;  // the tip's lines as one text: it wraps at its width
    for (const auto& line : shown) said += (said.empty() ? "" : " ") + line;
    EXPECT_EQ(said, tip);
    root->update(tree, platform::PointerLeft{}, laid, ctx, false);
  }
}

// Each field and button keeps the room around its text that the panel
// gives it: the stream URL 6 by 10, the settings' fields 5 by 8 (the codec
// list and its menu rows 5 above and below), and the full-width Start and
// Stop 9 by 14.
TEST(VideoPanelInsets, FieldsAndButtonsKeepTheirRoom) {
  using fixtures::inset;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  PanelModel forward = camera();
  forward.forward_mode = true;
  forward.output = "rtsp://h:8554/c";
  forward.output_is_url = true;
  forward.settings_open = true;
  PanelModel record = camera();
  record.settings_open = true;
  const auto forwarding = video_panel(forward, p);
  const auto recording = video_panel(record, p);
  const struct {
    const ui::Element<Msg>& view;
    std::string label;
    fixtures::Inset room;
  } fields[] = {
      {forwarding, "Stream URL", inset(6, 10)},
      {forwarding, "Recording bitrate", inset(5, 8)},
      {forwarding, "Recording encoder", inset(5, 8)},
      {recording, std::string(pieces::field_name(Num::fps)), inset(5, 8)},
      {recording, std::string(pieces::field_name(Num::file_mib)), inset(5, 8)},
  };
  for (const auto& f : fields) fixtures::expect_field_room(*f.view, f.label, f.room);
  const auto* codec = fixtures::find_widget<pick_list::Dropdown<Choice, Msg>>(
      *recording, [](const auto& d) { return d.label == "Video codec"; });
  ASSERT_TRUE(codec);
  EXPECT_EQ(codec->padding, text_input::Padding(5, 8)) << "around the chosen codec";
  EXPECT_EQ(codec->menu_row_padding, 5) << "above and below each codec of the menu";
  EXPECT_EQ(codec->menu_row_sides, 8) << "before each codec of the menu";
  fixtures::expect_button_room(*recording, "Start recording", inset(9, 14));
  fixtures::expect_button_room(*output_card(Running{.target = "/v/r.mp4", .recording = true}, p), "Stop recording",
                               inset(9, 14));
}

// Start and the running output's Stop are the panel's full-width actions:
// busy while they start or stop, when they send nothing and hold their
// resting look.
TEST(VideoPanelInsets, StartAndStopAreThePanelsActions) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  PanelModel ready = camera();
  PanelModel starting = camera();
  starting.pending = {true};
  const struct {
    const char* name;
    ui::Element<Msg> view;
    const char* label;
    bool busy;
    style::ButtonStyle (*look)(const Theme&, style::ButtonStatus);
  } cases[] = {
      {"ready", video_panel(ready, p), "Start recording", false, style::emphasis},
      {"starting", video_panel(starting, p), "Starting\u2026", true, style::emphasis},
      {"recording", output_card(Running{.target = "/v/r.mp4", .recording = true}, p), "Stop recording", false,
       style::secondary},
      {"stopping", output_card(Running{.target = "rtsp://h/c", .stopping = true}, p), "Stopping\u2026", true,
       style::secondary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::expect_action_button(*c.view, c.label, c.busy, c.look);
  }
}

// The running output's card is the workbench's card: the card fill
// (#F7F7F9 in a light palette, the panel fill in a dark one) with corners
// of 10 and no border, padded 14 around its lines.
TEST(RunningOutput, TheStatusCardIsACardWithoutABorder) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const Theme& theme = style::theme_for(true, dark, false);
    const Palette& p = Palette::from(theme);
    for (const Running& r : {Running{.target = "/v/r.mp4", .recording = true}, Running{.target = "rtsp://h/c"}}) {
      const auto card = output_card(r, p);
      const auto drawn = fixtures::drawn(*card, {248, 600}, theme);
      const auto title_drawn = fixtures::texts_reading(drawn, r.recording ? "Recording" : "Forwarding");
      ASSERT_EQ(title_drawn.size(), 1u);
      const auto* title = &title_drawn.front();
      std::optional<platform::fake::draw::FillRect> under;
      for (const auto& f : drawn.all<platform::fake::draw::FillRect>())
        if (f.rect.contains(title->origin) && f.rect.width == 248) under = f;
      ASSERT_TRUE(under) << "no card under the title";
      EXPECT_EQ(under->color, dark ? p.field : Color::rgb8(0xF7, 0xF7, 0xF9));
      EXPECT_EQ(under->radius, 10);
      const auto where_drawn = fixtures::texts_reading(drawn, r.target);
      ASSERT_EQ(where_drawn.size(), 1u);
      const auto* where = &where_drawn.front();
      EXPECT_NEAR(where->origin.x - under->rect.x, 14, 0.5) << "padded 14";
      for (const auto& e : drawn.all<platform::fake::draw::StrokeRect>())
        EXPECT_FALSE(e.rect == under->rect) << "a border around the card";
    }
  }
}

// A field whose text fails its check draws the invalid look, a field that
// passes the plain one; the command's problem shows under Start as a
// notice line with its warning-circle, read as an alert.
TEST(VideoFields, AFieldWithAProblemDrawsTheInvalidLookAndTheProblemANotice) {
  using InputLook = style::InputStyle (*)(const Theme&, style::InputStatus);
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  PanelModel m = camera();
  m.forward_mode = true;
  m.output = "rtsp://h:8554/c";
  m.output_is_url = true;
  m.settings_open = true;
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    if (failing) {
      m.output_problem = "forwarding URL needs a host";
      m.bitrate_problem = "invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M)";
      m.encoder_problem = "invalid forwarding encoder name; use auto or an FFmpeg video encoder such as libx264";
    }
    const auto view = video_panel(m, p);
    for (const char* label : {"Stream URL", "Recording bitrate", "Recording encoder"}) {
      const auto* field = fixtures::field_labelled(*view, label);
      ASSERT_TRUE(field) << label;
      const auto* look = field->input.style.target<InputLook>();
      ASSERT_TRUE(look) << label;
      EXPECT_EQ(*look, failing ? &style::input_error : &style::input) << label;
    }
  }

  PanelModel refused = camera();
  refused.typed[Num::file_mib] = "0";
  const std::string problem(*pieces::field_message(Num::file_mib));
  ASSERT_EQ(status_line(refused), problem);
  fixtures::expect_danger_notice(fixtures::Laid(*video_panel(refused, p), {400, 2000}, style::theme_for(true, false, false)),
                                 problem, p);
}

// A bit rate or an encoder the checks refuse is told directly under its
// field as the danger notice; valid ones add nothing.
TEST(VideoPanelNotes, ARefusedBitrateOrEncoderIsTheDangerNoticeUnderItsField) {
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  PanelModel m = camera();
  m.settings_open = true;
  m.bitrate = "4 parsecs";
  m.encoder = "nvenc9";
  m.bitrate_problem = "bad bitrate";
  m.encoder_problem = "no encoder";
  const fixtures::Laid laid(*video_panel(m, p), {300, 3000}, style::theme_for(true, false, false));
  fixtures::expect_danger_notice(laid, "bad bitrate", p);
  fixtures::expect_danger_notice(laid, "no encoder", p);
  const auto y_of = [&laid](std::string_view t) {
    for (const auto& d : laid.drawn.texts)
      if (d.text == t) return d.origin.y;
    return -1.0f;
  };
  EXPECT_LT(y_of("4 parsecs"), y_of("bad bitrate"));
  EXPECT_LT(y_of("bad bitrate"), y_of("nvenc9"));
  EXPECT_LT(y_of("nvenc9"), y_of("no encoder"));

  m.bitrate_problem.reset();
  m.encoder_problem.reset();
  EXPECT_TRUE(fixtures::texts_reading(fixtures::drawn(*video_panel(m, p), {300, 3000}), "\uE4E2").empty());
}

}  // namespace
}  // namespace rudivedava::gui::features::video_panel
