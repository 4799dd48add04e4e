// The bridge in the event loop on the fake shell: the window's tree is
// published from the first pass, and a screen reader that types into a
// field (caret first, then the text) sees the edit land where it put the
// caret, with the caret after it.
#include "gui/accessibility/runtime_bridge.hpp"

#include <gtest/gtest.h>

#include "gui/button/button.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/text_input/text_field.hpp"
#include "gui/ui/widgets.hpp"

namespace rudivedava::gui::accessibility {
namespace {

using namespace platform;

struct Form final : runtime::Program {
  std::string address = "10.0.0.2";
  int refreshed = 0;

  Task update(Message m) override {
    // The native input's envelope: applied only while it is current.
    if (auto* e = m.get<msg::NativeEdit>()) {
      if (!e->native->is_current(e->revision)) return {};
      const auto revision = e->revision;
      auto native = e->native;
      update(*e->message);
      native->mark_applied(revision);
      return {};
    }
    if (auto* s = m.get<msg::FeatureSearch>()) address = s->text;
    if (m.is<msg::RefreshNow>()) ++refreshed;
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    auto col = ui::column<Message>();
    col->padding = 10;
    auto b = button::labelled<Message>("Connect");
    b->on_press = msg::RefreshNow{};
    col->push(std::move(b));
    auto field = text_input::text_field<Message>("Address", address);
    field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(
        [](const std::string& t) { return Message(msg::FeatureSearch{t}); }));
    col->push(std::make_unique<text_input::TextField<Message>>(std::move(field)));
    return col;
  }
  std::string title(WindowId) override { return "Connect"; }
  const Theme& theme(WindowId) override { return style::themes()[4]; }
  std::vector<Subscription> subscriptions() override { return {}; }
};

const Node* find(const Node& n, Role role) {
  if (n.role == role) return &n;
  for (const auto& c : n.children)
    if (auto f = find(c, role)) return f;
  return nullptr;
}

TEST(RuntimeBridge, AScreenReaderTypesWhereItPutTheCaret) {
  fake::Shell shell;
  Form form;
  const auto w = shell.open_window({.size = {400, 300}});
  RuntimeBridge bridge(shell.accessibility());
  runtime::Runtime loop(shell, form, &bridge);
  loop.start();
  while (shell.pump(loop) > 0) {
  }
  auto& trees = static_cast<fake::Accessibility&>(shell.accessibility()).trees;
  ASSERT_TRUE(trees.count(w));
  EXPECT_EQ(trees[w].label, "Connect");
  const Node* field = find(trees[w], Role::text_input);
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->children.size(), 1u);
  const auto run = field->children[0].id;

  // "10.0" then the caret, then "X": two requests in one go.
  Request caret{field->id, Action::set_text_selection};
  caret.selection = TextSelection{{run, 4}, {run, 4}};
  Request insert{field->id, Action::replace_selected_text};
  insert.text = "X";
  shell.inject(w, caret);
  shell.inject(w, insert);
  while (shell.pump(loop) > 0) {
  }
  EXPECT_EQ(form.address, "10.0X.0.2");
  field = find(trees[w], Role::text_input);
  EXPECT_EQ(field->value, "10.0X.0.2");
  ASSERT_TRUE(field->text_selection);
  EXPECT_EQ(field->text_selection->focus.character, 5u);  // after the X

  shell.inject(w, Request{find(trees[w], Role::button)->id, Action::click});
  while (shell.pump(loop) > 0) {
  }
  EXPECT_EQ(form.refreshed, 1);
}

}  // namespace
}  // namespace rudivedava::gui::accessibility
