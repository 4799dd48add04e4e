#pragma once
// A task sheet view in a fake window that a screen reader reads and
// presses: every input the view sends is kept, and a press answers with
// the input it sent.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/runtime/accessibility/runtime_bridge.hpp"
#include "gui/features/assistant/tasks_view/task_blocks.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::features::assistant::tasks::testing {

using platform::Node;
using platform::Role;

struct Show final : runtime::Program {
  std::function<ui::Element<Message>()> build;
  std::vector<Message> received;
  Task update(Message m) override {
    received.push_back(std::move(m));
    return {};
  }
  ui::Element<Message> view(WindowId) override { return build(); }
  std::string title(WindowId) override { return "Assistant task"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

using View = std::function<ui::Element<Msg>(const Palette&)>;

// The task sheet's input an assistant message carries.
inline Input input_of(const Msg& m) { return std::get<TaskInput>(m).input->input; }

struct Reader {
  mutable platform::fake::Shell shell;
  WindowId window = shell.open_window({.size = {800, 1400}});
  accessibility::RuntimeBridge bridge{shell.accessibility()};
  Show show;
  std::unique_ptr<runtime::Runtime> loop;
  // The inputs the view sent, by the number their messages carry.
  std::shared_ptr<std::vector<Input>> sent = std::make_shared<std::vector<Input>>();

  explicit Reader(View view) {
    show.build = [this, view = std::move(view)] {
      return ui::map(view(Palette::from(style::theme_for(true, false, false))), [inputs = sent](const Msg& m) {
        inputs->push_back(input_of(m));
        return Message(msg::FrameTick{Instant(std::chrono::nanoseconds(inputs->size() - 1))});
      });
    };
    loop = std::make_unique<runtime::Runtime>(shell, show, &bridge);
    loop->start({});
    settle();
  }
  void settle() {
    while (shell.pump(*loop) > 0) {
    }
  }
  std::vector<Node> nodes() const {
    std::vector<Node> out;
    std::function<void(const Node&)> walk = [&](const Node& n) {
      out.push_back(n);
      for (const auto& c : n.children) walk(c);
    };
    walk(static_cast<platform::fake::Accessibility&>(shell.accessibility()).trees.at(window));
    return out;
  }
  std::optional<Node> find(std::string_view label, std::optional<Role> role = std::nullopt) const {
    for (const Node& n : nodes())
      if (n.label == label && (!role || n.role == *role)) return n;
    return std::nullopt;
  }
  // The input a press sends, none when nothing came.
  std::optional<Input> press(std::string_view label, Role role = Role::button) {
    const auto n = find(label, role);
    if (!n) return std::nullopt;
    show.received.clear();
    shell.inject(window, platform::Request{n->id, platform::Action::click});
    settle();
    if (show.received.empty()) return std::nullopt;
    const auto* tick = show.received.front().get<msg::FrameTick>();
    if (!tick) return std::nullopt;
    return sent->at(static_cast<std::size_t>(tick->at.time_since_epoch().count()));
  }
};

}  // namespace rudivedava::gui::features::assistant::tasks::testing
