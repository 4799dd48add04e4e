// The global menu's export of the model: the tree in model order with
// labels, enabled flags, checks and keys for two window states; a chosen
// item's command reaching the command channel, and dropped without waiting
// when no channel runs or it is full.
#include "gui/workbench/menus/native.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui/menus/fixture.hpp"
#include "gui/message/message.hpp"
#include "gui/runtime/subscriptions/windows.hpp"

namespace rudivedava::gui::menus::native {
namespace {

using platform::GlobalMenuEntry;
using testing::Fixture;

// A global menu that keeps what it was shown.
struct KeptMenu : platform::GlobalMenu {
  bool present = true;
  std::vector<std::pair<platform::WindowId, std::vector<GlobalMenuEntry>>> shown;
  bool show(platform::WindowId window, std::span<const GlobalMenuEntry> entries) override {
    if (!present) return false;
    shown.emplace_back(window, std::vector<GlobalMenuEntry>(entries.begin(), entries.end()));
    return true;
  }
};

const GlobalMenuEntry* entry(const Export& e, std::string_view label) {
  for (const auto& x : e.entries)
    if (x.label == label) return &x;
  return nullptr;
}

// The command channel as the window's subscription installs it; removed again after the test.
struct Channel {
  std::shared_ptr<gui::Channel> channel = std::make_shared<gui::Channel>(100);
  Channel() { install(channel); }
  ~Channel() { install(nullptr); }
  static void install(std::shared_ptr<gui::Channel> c) {
    std::lock_guard l(events().lock);
    events().sender = std::move(c);
  }
};

TEST(GlobalMenu, ExportsTheMenusInModelOrderForTwoWindowStates) {
  Fixture f;
  const auto plain = desktop_items(f.window());
  f.w.histogram = true;
  f.w.sign_in = true;  // a sheet disables what it covers
  f.w.undo_label = "Edit ExposureTime";
  const auto covered = desktop_items(f.window());

  const Export a = export_of(plain), b = export_of(covered);
  // Menus, items and separators numbered from 1 in model order, in both states alike.
  ASSERT_EQ(a.entries.size(), b.entries.size());
  std::vector<std::string> menus;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    EXPECT_EQ(a.entries[i].id, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(b.entries[i].id, a.entries[i].id);
    EXPECT_EQ(b.entries[i].parent, a.entries[i].parent);
    if (a.entries[i].parent == 0) {
      EXPECT_TRUE(a.entries[i].submenu);
      menus.push_back(a.entries[i].label);
    }
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"_File", "_Edit", "_View", "_Camera", "_Help"}));

  // Each model entry in its place: separators where the model has none, titles, enabled flags and commands.
  std::size_t at = 0;
  for (const Menu& m : plain) {
    const auto parent = a.entries[at++].id;
    for (const auto& item : m.items) {
      const auto& e = a.entries[at];
      EXPECT_EQ(e.parent, parent);
      EXPECT_EQ(e.separator, !item);
      if (item) {
        EXPECT_EQ(e.label, item->title);
        EXPECT_EQ(e.enabled, item->enabled) << item->title;
        EXPECT_EQ(a.commands[at], item->command) << item->title;
      } else {
        EXPECT_FALSE(a.commands[at]);
      }
      ++at;
    }
  }
  EXPECT_EQ(at, a.entries.size());

  struct Case {
    std::string_view label;
    bool enabled_plain, enabled_covered;
    std::optional<bool> checked_plain, checked_covered;
    std::vector<std::string> shortcut;
  };
  const std::vector<Case> cases = {
      {"Discover Cameras", true, false, std::nullopt, std::nullopt, {"Control", "r"}},
      {"Show Histogram", true, false, false, true, {}},
      {"Zoom In", false, false, std::nullopt, std::nullopt, {"Control", "equal"}},
      {"Redo", false, false, std::nullopt, std::nullopt, {"Control", "Shift", "z"}},
      {"Enter Full Screen", true, true, std::nullopt, std::nullopt, {"F11"}},
      {"Quit", true, true, std::nullopt, std::nullopt, {"Control", "q"}},
  };
  for (const auto& c : cases) {
    const auto *x = entry(a, c.label), *y = entry(b, c.label);
    ASSERT_TRUE(x && y) << c.label;
    EXPECT_EQ(x->enabled, c.enabled_plain) << c.label;
    EXPECT_EQ(y->enabled, c.enabled_covered) << c.label;
    EXPECT_EQ(x->checked, c.checked_plain) << c.label;
    EXPECT_EQ(y->checked, c.checked_covered) << c.label;
    EXPECT_EQ(x->shortcut, c.shortcut) << c.label;
  }
  EXPECT_TRUE(entry(b, "Undo Edit ExposureTime"));
}

TEST(GlobalMenu, LabelsMarkAMenusMnemonicAndKeepUnderscores) {
  EXPECT_EQ(label("File", true), "_File");
  EXPECT_EQ(label("Save_As", false), "Save__As");
  EXPECT_EQ(label("", true), "");
}

TEST(GlobalMenu, AChosenItemSendsItsCommandThroughTheChannel) {
  Fixture f;
  const auto menus = desktop_items(f.window());
  KeptMenu global;
  Channel channel;
  sync(global, 7, menus);
  ASSERT_EQ(global.shown.size(), 1u);
  EXPECT_EQ(global.shown[0].first, 7u);
  ASSERT_TRUE(global.on_clicked);

  const auto& entries = global.shown[0].second;
  const auto capture = std::find_if(entries.begin(), entries.end(),
                                    [](const auto& e) { return e.label == "Capture and Save"; });
  ASSERT_NE(capture, entries.end());
  global.on_clicked(capture->id);
  global.on_clicked(1);      // a menu sends nothing
  global.on_clicked(10000);  // nor an id the menus never had
  auto sent = channel.channel->take();
  ASSERT_TRUE(sent);
  const auto* command = sent->get<msg::MenuCommand>();
  ASSERT_TRUE(command);
  EXPECT_EQ(command->command, Command::Action);
  EXPECT_EQ(command->argument, static_cast<std::uint8_t>(keys::Action::capture_and_save));
  EXPECT_FALSE(channel.channel->take());
}

TEST(GlobalMenu, CommandsAreDroppedWithoutWaitingWhenNoOneListensOrTheQueueIsFull) {
  const Command quit{Command::Quit, 0};
  EXPECT_FALSE(send(quit));  // no channel runs
  {
    Channel channel;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(send(quit)) << i;
    EXPECT_FALSE(send(quit));  // the 101st returns at once, dropped
    channel.channel->close();
    EXPECT_FALSE(send(quit));
  }

  // With no global menu on the desktop nothing is taken over.
  KeptMenu absent;
  absent.present = false;
  Fixture f;
  sync(absent, 1, desktop_items(f.window()));
  EXPECT_FALSE(absent.on_clicked);
}

}  // namespace
}  // namespace rudivedava::gui::menus::native
