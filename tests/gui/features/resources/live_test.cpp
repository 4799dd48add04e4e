// The limit pickers run by the sheet's own update in a window on the fake
// shell, as a person works them with the keyboard: a choice disables its
// picker while the limit is saved, and the picker has the keyboard again
// once the save has answered; a label typed whole is chosen by Return.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/features/features_column/open_window.hpp"
#include "gui/features/resources/resources.hpp"
#include "gui/features/resources/resources_view.hpp"
#include "gui/message/message.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/toolkit/wrappers/keyboard_history.hpp"

namespace rudivedava::gui::features::resources {
namespace {

using platform::Role;

Message to_root(Msg m) { return msg::Resources{std::move(m)}; }

// The two pickers under the window's keyboard mediator. A save is held:
// its answer comes when the test hands it in.
struct Pickers final : runtime::Program {
  Monitor monitor;
  State state;
  std::vector<Apply> applied;
  BasicTask<Message>::Publish answer;

  Pickers() {
    Sample sample;
    sample.saved = limits::Policy{};
    sample.host.cpu_cores = 8;
    state.sample = sample;
  }
  Context context() { return {.monitor = monitor, .screenshot = true}; }
  Task update(Message m) override {
    const auto* r = m.get<msg::Resources>();
    if (!r) return {};
    if (const auto* a = std::get_if<Apply>(&r->msg)) {
      applied.push_back(*a);
      // The sheet's own update marks the save under way; its worker is
      // this program's.
      (void)resources::update(state, *a, context());
      return Task::step([this](platform::Shell&, const BasicTask<Message>::Publish& p) { answer = p; });
    }
    return std::move(resources::update(state, r->msg, context()).task).map(to_root);
  }
  ui::Element<Message> view(WindowId) override {
    const Palette& p = Palette::from(theme(0));
    auto both = ui::column<Message>();
    both->push(ui::map(limit_rows(state, 0, p), to_root));
    both->push(ui::map(limit_rows(state, 1, p), to_root));
    return std::make_unique<keyboard_history::KeyboardHistory<Message>>(std::move(both));
  }
  std::string title(WindowId) override { return "Resources"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

struct Window : fixtures::OpenWindow<Pickers> {
  Window() : OpenWindow({420, 420}, nullptr) {}
  std::optional<platform::Node> picker(std::string_view label) {
    for (auto& n : nodes())
      if (n.label == label && n.role == Role::combo_box) return n;
    return std::nullopt;
  }
  // The next frame the window draws.
  void frame() {
    shell.inject(w, platform::RedrawRequested{std::chrono::steady_clock::now()});
    pump();
  }
  void key(platform::NamedKey k, std::string text = "") {
    shell.inject(w, platform::KeyPress{platform::LogicalKey{k}, platform::PhysicalKey::unidentified, {}, text, false});
    shell.inject(w, platform::KeyRelease{platform::LogicalKey{k}, platform::PhysicalKey::unidentified, {}});
    pump();
  }
  // Types the text key by key as the desktop delivers it (Space a named key
  // that also writes a space), each key drawn, and a save the key started
  // answered before the next: the saver is quicker than a typist.
  void type(std::string_view text) {
    for (const char c : text) {
      if (c == ' ') {
        key(platform::NamedKey::space, " ");
      } else {
        const std::string one(1, c);
        const platform::LogicalKey k{one};
        shell.inject(w, platform::KeyPress{k, platform::PhysicalKey::unidentified, {}, one, false});
        shell.inject(w, platform::KeyRelease{k, platform::PhysicalKey::unidentified, {}});
        pump();
      }
      answer_saves();
    }
  }
  limits::Policy saved() const { return std::get<limits::Policy>(program.state.sample->saved); }
  void answer_saves() {
    if (program.answer) {
      const auto reply = changed(saved(), program.applied.back().change);
      std::exchange(program.answer, nullptr)(to_root(Saved{reply}));
    }
    frame();
  }
};

// A choice made with the keyboard, then Down: the picker that made it still
// has the keyboard, and Down opens its menu again.
TEST(LimitPickers, KeepTheKeyboardWhileTheirLimitApplies) {
  for (const char* label : {"Image processing thread limit", "Shared camera buffer limit"}) {
    SCOPED_TRACE(label);
    Window win;
    const auto before = win.picker(label);
    ASSERT_TRUE(before);
    win.shell.inject(win.w, platform::Request{before->id, platform::Action::click});
    win.pump();
    ASSERT_EQ(win.picker(label)->expanded, true) << "the screen reader's click opens the menu";
    win.key(platform::NamedKey::arrow_down);
    win.key(platform::NamedKey::enter);
    ASSERT_EQ(win.program.applied.size(), 1u) << "Enter chose the next limit";
    const auto applying = win.picker(label);
    ASSERT_TRUE(applying);
    EXPECT_TRUE(applying->disabled) << "no second choice while the first is saved";

    ASSERT_TRUE(win.program.answer);
    win.program.answer(to_root(Saved{changed(limits::Policy{}, win.program.applied[0].change)}));
    win.frame();
    const auto saved_node = win.picker(label);
    ASSERT_TRUE(saved_node);
    EXPECT_FALSE(saved_node->disabled);

    win.key(platform::NamedKey::arrow_down);
    const auto after = win.picker(label);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->focused) << "the picker has the keyboard again";
    EXPECT_EQ(after->expanded, true) << "Down opens the picker's menu";
    EXPECT_EQ(win.program.applied.size(), 1u);
  }
}

// As a screen reader user works a picker: Down opens its menu, typing the
// whole label finds it (the space inside it included), Return saves it, and
// the picker has the keyboard again once the save has answered.
TEST(LimitPickers, TypingAWholeLabelThenReturnSavesThatLabel) {
  const struct {
    const char* picker;
    const char* typed;
    LimitsChange change;
  } cases[] = {
      {"Image processing thread limit", "2 threads", Cpu{2}},
      {"Shared camera buffer limit", "2.0 GiB", Buffers{std::uint64_t{2} << 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Window win;
    const auto box = win.picker(c.picker);
    ASSERT_TRUE(box);
    // The keyboard on the closed picker, as Tab leaves it.
    win.shell.inject(win.w, platform::Request{box->id, platform::Action::click});
    win.pump();
    win.key(platform::NamedKey::escape);
    win.frame();
    ASSERT_TRUE(win.picker(c.picker)->focused);
    ASSERT_EQ(win.picker(c.picker)->expanded, false);

    win.key(platform::NamedKey::arrow_down);
    win.frame();
    ASSERT_EQ(win.picker(c.picker)->expanded, true) << "Down opens the menu";
    win.type(c.typed);
    EXPECT_TRUE(win.program.applied.empty()) << "nothing is chosen while the label is typed";
    win.key(platform::NamedKey::enter);
    win.answer_saves();
    EXPECT_EQ(win.saved(), changed(limits::Policy{}, c.change)) << "the typed limit is what stays saved";
    EXPECT_EQ(win.program.applied.size(), 1u) << "one choice, made by Return";

    win.key(platform::NamedKey::arrow_down);
    win.frame();
    const auto after = win.picker(c.picker);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->focused) << "the picker has the keyboard after the save";
    EXPECT_EQ(after->expanded, true) << "the next Down opens its menu";
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::resources
