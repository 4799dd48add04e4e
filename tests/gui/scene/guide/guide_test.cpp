// The quick guide without a display: the step at hand, the single-key
// sentence, the shortcut rows per platform, the guide's buttons and what
// the whole sheet offers in each state, as a screen reader reads it.
#include "gui/features/guide_sheet/guide/guide.hpp"

#include <gtest/gtest.h>

#include "gui/toolkit/button/button.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/features/capture_panel/view/screen_reader.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui::scene {
namespace {

using camera_profile::CameraKind;
using features::guide_sheet::Follow;
using features::guide_sheet::Offer;
using features::guide_sheet::ShowGuide;
using keys::Action;

const Palette& light() { return palettes()[4]; }

// The texts of an element laid out in a roomy window, in order.
std::vector<std::string> texts_of(const Element& e) {
  platform::fake::Shaper shaper;
  ui::Context ctx(shaper, style::theme_for(true, false, false));
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*e, tree, {760, 4000}, ctx);
  struct T final : Operation {
    std::vector<std::string> seen;
    void text(std::optional<WidgetId>, const Rect&, std::string_view t) override { seen.emplace_back(t); }
  } op;
  e->operate(tree, node, op, ctx);
  return op.seen;
}

const button::Button<Msg>& as_button(const Element& e) {
  const auto* b = dynamic_cast<const button::Button<Msg>*>(e.get());
  EXPECT_NE(b, nullptr);
  return *b;
}

std::vector<platform::Node> guide_nodes(const GuideModel& m) {
  // Tall enough that the sheet's body shows whole.
  return testing::nodes_of([m](const Palette& p) { return ui::map(quick_guide(m, p), guide_message); }, {760, 3000});
}

bool has(const std::vector<platform::Node>& nodes, std::string_view label) {
  return testing::find(nodes, label) != nullptr;
}

TEST(GuideSteps, TheStepAtHandIsTheFirstNotReached) {
  struct Case {
    std::size_t connected;
    bool streaming;
    std::optional<std::uint64_t> saved_files;  // none: nothing saved
    bool series_saved;
    std::optional<Step> current;
    std::vector<bool> done;
  };
  const std::vector<Case> cases = {
      {0, false, std::nullopt, false, Step::connect, {false, false, false, false}},
      {1, false, std::nullopt, false, Step::stream, {true, false, false, false}},
      {2, true, std::nullopt, false, Step::capture, {true, true, false, false}},
      {1, true, 1, false, Step::series, {true, true, true, false}},
      // A single capture that saved two files is a series.
      {1, true, 2, false, std::nullopt, {true, true, true, true}},
      {1, true, 1, true, std::nullopt, {true, true, true, true}},
      // Steps are done by what happened, not in order: a save kept after
      // the camera went away leaves the first step the one at hand.
      {0, false, 3, false, Step::connect, {false, false, true, true}},
  };
  for (const auto& c : cases) {
    GuideModel m;
    m.connected = c.connected;
    m.streaming = c.streaming;
    if (c.saved_files) m.last_saved = LastSaved{"/home/user/a.png", *c.saved_files};
    m.series_saved = c.series_saved;
    EXPECT_EQ(current_step(m), c.current) << c.connected << " " << c.streaming;
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(step_done(m, steps[i]), c.done[i]) << i;
  }
}

TEST(BareKeys, OnlySingleKeysWithoutModifiersOtherThanTheFunctionKeys) {
  struct Case {
    std::vector<Group> groups;
    int platform;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {{{"", {Action::undo, Action::close_panel, Action::toggle_streaming}}}, keys::linux_platform, {"Esc", "Space"}},
      // F1, F5 and F11 are left out; so is an action bound only with Ctrl or ⌘.
      {{{"", {Action::guide, Action::full_screen, Action::discover_cameras}}}, keys::platform_one, {}},
      {{{"", {Action::full_screen, Action::image_only}}}, keys::mac, {"F"}},
      // Only the first binding counts: Discover is Ctrl+R before F5.
      {{{"", {Action::discover_cameras}}}, keys::linux_platform, {}},
      {{{"a", {Action::histogram}}, {"b", {Action::focus_region}}}, keys::linux_platform, {"H", "R"}},
  };
  for (const auto& c : cases) EXPECT_EQ(binding_list(c.groups, c.platform), c.labels) << c.platform;
}

TEST(BareKeys, TheSentenceJoinsTheKeysOfEveryGroup) {
  const std::string rest =
      " act on the workbench when no field has keyboard focus. Press Esc or click elsewhere to leave a field.";
  for (int platform : {keys::mac, keys::platform_one, keys::linux_platform})
    EXPECT_EQ(bare_key_sentence(platform), "Esc, Space, F, H and R" + rest) << platform;
}

TEST(ShortcutRows, EachGroupListsItsBoundActionsWithTheirShortcuts) {
  const auto& window = guide_groups()[5];
  EXPECT_EQ(texts_of(guide_section(light(), keys::linux_platform, window)),
            (std::vector<std::string>{"Window", "Copy session command", "Ctrl+Shift+C", "This guide", "F1", "Settings",
                                      "Ctrl+,", "Close window", "Ctrl+W", "Quit Rudivedava", "Ctrl+Q"}));
  // Without a binding an action has no row; with none at all only the title shows.
  EXPECT_EQ(texts_of(guide_section(light(), keys::platform_one, window)),
            (std::vector<std::string>{"Window", "Copy session command", "Ctrl+Shift+C", "This guide", "F1", "Settings",
                                      "Ctrl+,"}));
  const Group unbound{"Leaving", {Action::close_window, Action::quit}};
  EXPECT_EQ(texts_of(guide_section(light(), keys::platform_one, unbound)), std::vector<std::string>{"Leaving"});
  // On macOS Zoom in shows its "+" binding although "=" comes first.
  const auto view = texts_of(guide_section(light(), keys::mac, guide_groups()[3]));
  ASSERT_GE(view.size(), 3u);
  EXPECT_EQ(view[1], "Zoom in");
  EXPECT_EQ(view[2], "⌘+");
  EXPECT_EQ(texts_of(guide_section(light(), keys::linux_platform, guide_groups()[3]))[2], "Ctrl+=");
}

TEST(ShortcutRows, EveryActionIsInExactlyOneGroup) {
  std::vector<int> seen(keys::action_count, 0);
  for (const auto& g : guide_groups())
    for (Action a : g.actions) ++seen[static_cast<std::size_t>(a)];
  for (int n = 0; n < keys::action_count; ++n) EXPECT_EQ(seen[n], 1) << keys::label(static_cast<Action>(n));
}

TEST(GuideButtons, TitlesShortcutsDescriptionsAndMessages) {
  // A shortcut shows beside the title; the description is the name read out.
  auto capture = action_button(keys::linux_platform, light(), "Capture", Action::capture_and_save, "Capture a frame",
                               Msg(Follow{Offer::capture}));
  EXPECT_EQ(texts_of(capture), (std::vector<std::string>{"Capture", "Ctrl+S"}));
  EXPECT_EQ(as_button(capture).label, "Capture a frame");
  ASSERT_TRUE(as_button(capture).on_press);
  const auto* sent = std::get_if<Follow>(&*as_button(capture).on_press);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->offer, Offer::capture);
  // Without a message the button shows and cannot be pressed; an empty
  // shortcut adds no second text.
  auto idle = guide_button("Start", std::string(), "Start the stream", std::nullopt, light());
  EXPECT_EQ(texts_of(idle), std::vector<std::string>{"Start"});
  EXPECT_FALSE(as_button(idle).enabled());

  // A key row takes the first binding, without the Zoom in rule, and shows
  // only its label for an action without a binding.
  EXPECT_EQ(texts_of(key_row(keys::mac, light(), "Zoom in", Action::zoom_in, "Zoom in", ShowGuide{true})),
            (std::vector<std::string>{"Zoom in", "⌘="}));
  auto quit = key_row(keys::mac, light(), "Quit", Action::quit, "Quit Rudivedava", ShowGuide{false});
  EXPECT_EQ(texts_of(quit), std::vector<std::string>{"Quit"});
  EXPECT_TRUE(as_button(quit).enabled());

  EXPECT_EQ(texts_of(monospace_text(light(), "Hubs", "Save a hub once.", std::nullopt)),
            (std::vector<std::string>{"Hubs", "Save a hub once."}));
  EXPECT_EQ(texts_of(monospace_text(light(), "Hubs", "Save a hub once.", "rudivedava hub list")),
            (std::vector<std::string>{"Hubs", "Save a hub once.", "rudivedava hub list"}));
}

GuideModel fresh() {
  GuideModel m;
  m.session_command = "rudivedava --session gui status";
  m.version_line = "Rudivedava 0.5.0 on linux x86_64";
  m.now = Instant{std::chrono::seconds(100)};
  m.max_height = 2900;
  return m;
}

const platform::Node* button_named(const std::vector<platform::Node>& nodes, std::string_view label) {
  for (const auto& n : nodes)
    if (n.role == platform::Role::button && n.label == label) return &n;
  return nullptr;
}

TEST(QuickGuide, WithNoCameraOnlyTheFirstStepHasAnAction) {
  const auto nodes = guide_nodes(fresh());
  for (auto badge : {"1", "2", "3", "4"}) EXPECT_TRUE(has(nodes, badge)) << badge;
  EXPECT_TRUE(button_named(nodes, "Enter an address"));
  const auto* simulator = button_named(nodes, "Try the simulator");
  ASSERT_TRUE(simulator);
  EXPECT_FALSE(simulator->disabled);
  for (auto other : {"Start the stream", "Capture a frame", "Set the frame count", "Show the captured file"})
    EXPECT_FALSE(button_named(nodes, other)) << other;
  // No update to offer: nothing before the steps.
  EXPECT_FALSE(button_named(nodes, "View the available Rudivedava version"));
  // The closed card leaves the camera kinds out.
  EXPECT_FALSE(has(nodes, "Streams"));
  EXPECT_TRUE(has(nodes, "Quit Rudivedava"));
  EXPECT_TRUE(has(nodes, "Ctrl+Q"));
  EXPECT_TRUE(has(nodes, "Rudivedava 0.5.0 on linux x86_64"));
}

// A step's number, or its check mark once done, sits at the top left of its
// 18 × 26 box and is cut at the box's edges; the title beside it is
// centred on the row.
TEST(QuickGuide, AStepBadgeSitsAtTheTopLeftOfItsBoxCutToIt) {
  GuideModel m = fresh();
  m.connected = 1;  // step 1 done: its badge is the check mark
  platform::fake::Shaper shaper;
  ui::Context ctx(shaper, style::theme_for(true, false, false));
  const Element e = quick_guide(m, light());
  ui::Tree tree;
  const ui::Node node = ui::layout_root(*e, tree, {760, 3000}, ctx);
  platform::fake::Renderer drawn;
  e->draw(tree, node, ctx, drawn);
  std::vector<Rect> boxes;
  for (const auto& clip : drawn.all<platform::fake::draw::PushClip>())
    if (clip.rect.width == 18 && clip.rect.height == 26) boxes.push_back(clip.rect);
  ASSERT_EQ(boxes.size(), 4u) << "one box per step";
  Operation refresh;
  e->operate(tree, node, refresh, ctx);
  std::vector<platform::Node> nodes;
  const std::function<void(const platform::Node&)> walk = [&](const platform::Node& n) {
    nodes.push_back(n);
    for (const auto& c : n.children) walk(c);
  };
  for (const auto& n : ui::accessibility_nodes<Msg>(*e, tree, node)) walk(n);
  const auto text_at = [&](std::string_view label) { return testing::find(nodes, label); };
  for (const auto& [badge, title] : {std::pair{"2", "Start the stream"}, {"3", "Capture a frame"}, {"4", "Capture a series"}}) {
    const auto* number = text_at(badge);
    const auto* words = text_at(title);
    ASSERT_TRUE(number && words) << badge;
    const auto box = std::find_if(boxes.begin(), boxes.end(), [&](const Rect& r) { return r.contains({number->bounds.x, number->bounds.y}); });
    ASSERT_NE(box, boxes.end()) << badge;
    EXPECT_FLOAT_EQ(number->bounds.x, box->x) << badge;
    EXPECT_FLOAT_EQ(number->bounds.y, box->y) << badge << ": at the top, not centred";
    EXPECT_FLOAT_EQ(words->bounds.y + words->bounds.height / 2, box->y + 13) << title;
  }
  // The check mark's glyph box (14 × 14) at the first box's top left.
  const auto mark = std::find_if(drawn.commands.begin(), drawn.commands.end(), [&](const auto& c) {
    const auto* t = std::get_if<platform::fake::draw::Text>(&c);
    return t && t->font.family == platform::FontFamily::icons && t->font.size == 14 && boxes[0].contains(t->origin);
  });
  EXPECT_NE(mark, drawn.commands.end()) << "the done step's check mark inside its box";
}

TEST(QuickGuide, TheFirstStepOffersTheSimulatorOnlyWhenNoneIsKnown) {
  struct Case {
    bool known, discovered, pending;
    bool hint, simulator, simulator_enabled;
  };
  for (const auto& c : {Case{true, true, false, true, false, false}, Case{true, false, false, false, false, false},
                        Case{false, false, true, false, true, false}, Case{false, true, false, false, true, true}}) {
    GuideModel m = fresh();
    m.simulator_known = c.known;
    m.discovered_any = c.discovered;
    m.simulator_pending = c.pending;
    const auto nodes = guide_nodes(m);
    const auto where = ::testing::Message() << c.known << c.discovered << c.pending;
    EXPECT_EQ(has(nodes, "or pick one on the left"), c.hint) << where;
    const auto* simulator = button_named(nodes, "Try the simulator");
    EXPECT_EQ(simulator != nullptr, c.simulator) << where;
    if (simulator) {
      EXPECT_EQ(!simulator->disabled, c.simulator_enabled) << where;
    }
  }
}

TEST(QuickGuide, EachLaterStepHasItsOwnAction) {
  GuideModel m = fresh();
  m.connected = 1;
  {
    const auto nodes = guide_nodes(m);
    const auto* start = button_named(nodes, "Start the stream");
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->disabled) << "no camera selected";
    EXPECT_FALSE(button_named(nodes, "Enter an address"));
  }
  m.camera_selected = true;
  EXPECT_FALSE(button_named(guide_nodes(m), "Start the stream")->disabled);
  m.streaming = true;
  m.capture_blocked = true;
  EXPECT_TRUE(button_named(guide_nodes(m), "Capture a frame")->disabled);
  m.capture_blocked = false;
  EXPECT_FALSE(button_named(guide_nodes(m), "Capture a frame")->disabled);

  m.last_saved = LastSaved{"/home/user/a.png", 1};
  m.can_reveal = true;
  struct Kind {
    bool selected;
    CameraKind kind;
    std::string_view label;
  };
  for (const auto& k : {Kind{true, CameraKind::document_scanner, "Set Pages"}, Kind{true, CameraKind::line_scan, "Set Blocks"},
                        Kind{true, CameraKind::area_scan, "Set Frames"}, Kind{false, CameraKind::line_scan, "Set Frames"}}) {
    m.camera_selected = k.selected;
    m.kind = k.kind;
    const auto shown = texts_of(quick_guide(m, light()));
    EXPECT_NE(std::find(shown.begin(), shown.end(), k.label), shown.end()) << k.label;
    const auto nodes = guide_nodes(m);
    EXPECT_TRUE(button_named(nodes, "Set the frame count"));
    EXPECT_TRUE(has(nodes, "then Capture, or capture on a schedule"));
    EXPECT_TRUE(button_named(nodes, "Show the captured file"));
  }
  // All done: no step has an action; the saved file can still be shown.
  m.series_saved = true;
  const auto nodes = guide_nodes(m);
  for (auto action : {"Enter an address", "Try the simulator", "Start the stream", "Capture a frame",
                      "Set the frame count"})
    EXPECT_FALSE(button_named(nodes, action)) << action;
  const auto* reveal = button_named(nodes, "Show the captured file");
  ASSERT_TRUE(reveal);
  EXPECT_FALSE(reveal->disabled);
  EXPECT_FALSE(has(nodes, "1")) << "every step shows its check mark";
}

TEST(QuickGuide, TheOpenCardExplainsEachKindAndTheBannerOffersTheUpdate) {
  GuideModel m = fresh();
  m.connecting_open = true;
  m.connecting_anim = 1;
  m.announced_version = "0.6.0";
  m.copied = std::pair{home_assistant_command(), m.now};
  const auto nodes = guide_nodes(m);
  for (auto kind : {"Streams", "Video files", "Webcams", "Hubs", "GigE", "USB3", "v4l2:/dev/video0",
                    "Activity shows connection and capture errors.", "Rudivedava 0.6.0 is available."})
    EXPECT_TRUE(has(nodes, kind)) << kind;
  EXPECT_TRUE(button_named(nodes, "Check network"));
  EXPECT_TRUE(button_named(nodes, "View the available Rudivedava version"));
  EXPECT_TRUE(has(nodes, home_assistant_command()));
  // The fresh copy shows on its own button only.
  std::size_t copied = 0;
  for (const auto& n : nodes) copied += n.role == platform::Role::button && n.label == "Copied";
  EXPECT_EQ(copied, 1u);
}

}  // namespace
}  // namespace rudivedava::gui::scene
