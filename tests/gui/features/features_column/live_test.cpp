// The Features column run by its own update in a window on the fake shell,
// as a person or a screen reader works it: "Show {} more" lists a long
// category in full and hands the keyboard to the first newly listed input,
// and the streaming lock's Stop waits while the stop it sent is on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "gui/features/features_column/features_column.hpp"
#include "gui/features/features_column/drawn.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/features/features_column/open_window.hpp"
#include "gui/features/keeping_session.hpp"
#include "gui/keys/keys.hpp"
#include "gui/message/message.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui::features::features_column {
namespace {

using platform::Role;

struct Column final : runtime::Program {
  std::shared_ptr<fixtures::KeepingSession> stub = std::make_shared<fixtures::KeepingSession>();
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop),
                            std::make_shared<rudivedava::runtime::Threads>(std::chrono::seconds(2))};
  session::CameraSnapshot camera;
  State state;

  Column(std::vector<FeatureInfo> features, bool streaming) {
    camera.info.id = "sim:0";
    camera.streaming = streaming;
    camera.features = std::make_shared<const std::vector<FeatureInfo>>(std::move(features));
    note_feature_list(state, context());
  }
  Instant now = Instant{} + std::chrono::seconds(5);
  Context context() const {
    Context c{.selected = &camera, .selection = camera.info.id, .cameras = std::span(&camera, 1)};
    c.now = now;
    return c;
  }
  Update send(const Msg& m) { return features_column::update(state, m, context(), sender); }
  Task update(Message m) override {
    const auto* c = m.get<msg::FeaturesColumn>();
    if (!c) return {};
    return std::move(features_column::update(state, c->msg, context(), sender).task).map(features_column_msg);
  }
  ui::Element<Message> view(WindowId) override {
    return ui::map(column_view(model(state, context(), {})), features_column_msg);
  }
  std::string title(WindowId) override { return "Features"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// The column in a window 700 px high.
struct Window : fixtures::OpenWindow<Column> {
  // `prepare`: the column before the window first shows it.
  Window(std::vector<FeatureInfo> features, bool streaming, const std::function<void(Column&)>& prepare)
      : OpenWindow({284, 700}, prepare, std::move(features), streaming) {}
  std::optional<platform::Node> node(std::string_view label, Role role) {
    for (auto& n : nodes())
      if (n.label == label && n.role == role) return n;
    return std::nullopt;
  }
  std::optional<std::string> focused() {
    for (auto& n : nodes())
      if (n.focused) return n.label;
    return std::nullopt;
  }
  // The list scrolled to its end, where the category's last rows are.
  void to_end() {
    shell.inject(w, platform::PointerMoved{100, 400});
    shell.inject(w, platform::WheelScrolled{0, -100'000, false});
    pump();
  }
  // A screen reader's click on the control of that name.
  bool click(std::string_view label, Role role = Role::button) {
    const auto n = node(label, role);
    if (!n) return false;
    shell.inject(w, platform::Request{n->id, platform::Action::click});
    pump();
    return true;
  }
};

FeatureInfo value(std::string name) {
  return {.name = std::move(name), .kind = "Integer", .value = 1, .writable = true, .min = 0, .max = 1000};
}

// `count` writable Device features, "DeviceUserValue1000" on.
std::vector<FeatureInfo> user_values(int count) {
  std::vector<FeatureInfo> out;
  for (int i = 0; i < count; ++i) out.push_back(value("DeviceUserValue" + std::to_string(1000 + i)));
  return out;
}

TEST(ShowMore, TheKeyboardGoesToTheFirstNewlyListedFeatureThatTakesInput) {
  struct Case {
    const char* what;
    std::vector<FeatureInfo> features;
    std::string search;
    const char* button;
    std::optional<std::string> focused;  // none: no feature's input
    const char* now_listed;              // a label of the rows listed since
  };
  const auto with = [](std::vector<FeatureInfo> list, std::vector<FeatureInfo> more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
  };
  FeatureInfo command{.name = "DeviceReset", .kind = "Command", .writable = true};
  FeatureInfo read_only{.name = "DeviceTemperature", .kind = "Float", .value = 41.5};
  const std::vector<Case> cases{
      {"a command first, the writable field after it", with(user_values(80), {command, value("DeviceUserValue1999")}),
       "", "Show 2 more Device features", "Device User Value 1999", "Device Reset"},
      {"nothing newly listed takes input", with(user_values(80), {read_only, command}), "",
       "Show 2 more Device features", std::nullopt, "Device Temperature"},
      // Without the search the link speed would be the first newly listed.
      {"a search: only matching features count",
       with(user_values(80), {value("DeviceLinkSpeed"), value("DeviceUserValue1999")}), "user value",
       "Show 1 more Device feature", "Device User Value 1999", "Device User Value 1999"},
      {"a category of 2,000 features", user_values(2000), "", "Show 1,920 more Device features",
       "Device User Value 1080", "Device User Value 1081"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Window win(c.features, false, [&](Column& column) {
      column.state.open_categories = {"Device"};
      column.state.feature_search = c.search;
    });
    win.to_end();
    ASSERT_TRUE(win.click(c.button));
    EXPECT_TRUE(win.program.state.shown_more.contains("Device")) << "listed in full";
    EXPECT_FALSE(win.node(c.button, Role::button)) << "nothing is left out";
    EXPECT_TRUE(win.node(c.now_listed, Role::label));
    if (c.focused) {
      EXPECT_EQ(win.focused(), c.focused);
      ASSERT_TRUE(win.node(*c.focused, Role::text_input));
      EXPECT_TRUE(win.node(*c.focused, Role::text_input)->focused);
    } else {
      for (const auto& n : win.nodes()) EXPECT_FALSE(n.focused && n.role == Role::text_input) << n.label;
    }
  }
}

// What is typed after "Show {} more" replaces the value of the input that
// took the keyboard ("77" over 1 is 77, not 771 or 177).
TEST(ShowMore, TypingIntoTheInputItFocusedReplacesItsValue) {
  auto features = user_values(80);
  features.push_back(value("DeviceUserValue1999"));
  Window win(features, false, [&](Column& column) { column.state.open_categories = {"Device"}; });
  win.to_end();
  ASSERT_TRUE(win.click("Show 1 more Device feature"));
  ASSERT_EQ(win.focused(), "Device User Value 1999");
  for (const char c : std::string("77")) {
    const std::string t(1, c);
    win.shell.inject(win.w, platform::KeyPress{t, platform::PhysicalKey::unidentified, {}, t});
    win.pump();
  }
  EXPECT_EQ(win.program.state.feature_drafts["DeviceUserValue1999"], "77");
}

// A category no longer in the camera's list takes nothing.
TEST(ShowMore, ACategoryTheListLacksChangesNothing) {
  Column column(user_values(3), false);
  const auto u = update(column.state, ShowMore{"Optics"}, column.context(), column.sender);
  EXPECT_TRUE(u.task.empty());
  EXPECT_TRUE(column.state.shown_more.empty());
}

// While the stream streams, the lock's Stop sends one stop, then waits for
// it, and names the key that stops the stream too.
TEST(StreamingLock, TheBannersStopWaitsWhileItsStopIsOnItsWay) {
  Window win({value("Width"), value("Height")}, true, [](Column& c) { c.state.open_categories = {"Image"}; });
  const auto stop = win.node("Stop the stream", Role::button);
  ASSERT_TRUE(stop) << "the lock banner's Stop";
  EXPECT_FALSE(stop->disabled);
  const std::string hint = keys::hint(keys::Action::toggle_streaming, "Stop the stream", keys::linux_platform);
  ASSERT_NE(hint, "Stop the stream") << "the action has a key";
  EXPECT_EQ(stop->description, hint);

  ASSERT_TRUE(win.click("Stop the stream"));
  EXPECT_EQ(win.program.stub->ops(), std::vector<std::string>{"stop sim:0"});
  const auto waiting = win.node("Stop the stream", Role::button);
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->disabled) << "no second stop while the first is on its way";
  EXPECT_EQ(waiting->description, hint);
  win.click("Stop the stream");
  EXPECT_EQ(win.program.stub->ops().size(), 1u);
}

// A start still on its way when the camera already streams (it came up
// before the answer), then "Stop all": the stop is the newest, so the
// stream button says so and the lock's Stop sends nothing more.
TEST(StreamingLock, AStopAskedWhileAStartIsOnItsWayHoldsTheBannersStopBack) {
  Window win({value("Width"), {.name = "AcquisitionStart", .kind = "Command", .writable = true}}, false,
             [](Column& c) {
               c.state.open_categories = {"Image", "Acquisition"};
               c.send(ToggleStreaming{});
               c.camera.streaming = true;
               c.send(AllStreaming{false});
             });
  ASSERT_EQ(win.program.stub->ops(), (std::vector<std::string>{"start sim:0", "stop sim:0"}));
  const auto stop = win.node("Stop the stream", Role::button);
  ASSERT_TRUE(stop) << "the lock banner's Stop";
  EXPECT_TRUE(stop->disabled);
  EXPECT_TRUE(win.node("Stopping the stream\u2026", Role::button)) << "the stream button shows the newest";
  win.click("Stop the stream");
  EXPECT_EQ(win.program.stub->ops().size(), 2u);
}

// How far a colour is from another, over its three channels.
float distance(Color a, Color b) { return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b); }

// A text field's and a choice list's writes accepted: each tints toward
// success right after, and is back to the plain look once the fade is over.
TEST(AcceptedWrites, AFieldAndAChoiceTintTowardSuccessAndFadeBack) {
  const std::vector<FeatureInfo> features{
      {.name = "Gain", .kind = "Float", .value = 10.0, .writable = true, .min = 0, .max = 48},
      {.name = "BlackLevel", .kind = "Float", .value = 4.0, .writable = true, .min = 0, .max = 64},
      {.name = "PixelFormat", .kind = "Enumeration", .value = "Mono8", .writable = true,
       .choices = {"Mono8", "Mono16"}},
      {.name = "GainAuto", .kind = "Enumeration", .value = "Off", .writable = true, .choices = {"Off", "Continuous"}},
  };
  const auto accept = [&](Column& c) {
    for (const auto& [name, members] : c.state.index.groups) c.state.open_categories.emplace(name);
    c.send(FeatureDraft{"Gain", "12"});
    c.send(CommitFeature{"Gain"});
    c.send(SetFeature{"PixelFormat", "Mono16"});
    auto now = features;
    now[0].value = 12.0;
    now[2].value = "Mono16";
    c.camera.features = std::make_shared<const std::vector<FeatureInfo>>(now);
    note_feature_list(c.state, c.context());
    follow_texts(c.state, &c.camera);
    const auto writes = c.state.writes;
    for (const auto& w : writes)
      c.send(FeatureAnswered{"sim:0", w.change.feature, w.change.value, w.change.started});
  };
  struct Case {
    const char* what;
    std::chrono::milliseconds after;
    bool tinted;
  };
  for (const auto& c : {Case{"right after", std::chrono::milliseconds(0), true},
                        Case{"half way", std::chrono::milliseconds(500), true},
                        Case{"once the fade is over", std::chrono::milliseconds(1000), false}}) {
    SCOPED_TRACE(c.what);
    Window win(features, false, [&](Column& column) {
      accept(column);
      column.now += c.after;
    });
    EXPECT_EQ(highlighting(win.program.state, win.program.now), c.tinted) << "the window keeps drawing the fade";
    platform::fake::Renderer r;
    win.loop.draw(win.w, r);
    const auto drawn = fixtures::drawn(r);
    const Palette& p = Palette::from(style::theme_for(true, false, false));
    const auto fill_of = [&](std::string_view label, Role role) {
      const auto n = win.node(label, role);
      EXPECT_TRUE(n) << label;
      const auto fills = n ? fixtures::Drawn::over(drawn.fills, n->bounds) : decltype(drawn.fills){};
      EXPECT_FALSE(fills.empty()) << label;
      return fills.empty() ? Color{} : fills.front().color;
    };
    for (const auto& [written, plain, role] : {std::tuple{"Gain", "Black Level", Role::text_input},
                                               std::tuple{"Pixel Format", "Gain Auto", Role::combo_box}}) {
      SCOPED_TRACE(written);
      const Color shown = fill_of(written, role), untouched = fill_of(plain, role);
      if (c.tinted) EXPECT_LT(distance(shown, p.success), distance(untouched, p.success));
      else EXPECT_EQ(shown, untouched);
    }
    if (const auto list = win.node("Pixel Format", Role::combo_box); list && c.tinted) {
      const auto strokes = fixtures::Drawn::over(drawn.strokes, list->bounds);
      ASSERT_FALSE(strokes.empty());
      EXPECT_EQ(strokes.front().border.width, 1.5f) << "the list's edge turns toward success";
    }
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::features_column
