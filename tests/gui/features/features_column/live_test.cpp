// The Features column run by its own update in a window on the fake shell,
// as a person or a screen reader works it: "Show {} more" lists a long
// category in full and hands the keyboard to the first newly listed input,
// and the streaming lock's Stop waits while the stop it sent is on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gui/features/features_column/features_column.hpp"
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
  Context context() const {
    Context c{.selected = &camera, .selection = camera.info.id};
    c.now = Instant{} + std::chrono::seconds(5);
    return c;
  }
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
  // `prepare`: the column's state before the window first shows it.
  Window(std::vector<FeatureInfo> features, bool streaming, const std::function<void(State&)>& prepare)
      : OpenWindow({284, 700}, [&](Column& c) { prepare(c.state); }, std::move(features), streaming) {}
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
    Window win(c.features, false, [&](State& s) {
      s.open_categories = {"Device"};
      s.feature_search = c.search;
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
  Window win({value("Width"), value("Height")}, true, [](State& s) { s.open_categories = {"Image"}; });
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

}  // namespace
}  // namespace rudivedava::gui::features::features_column
