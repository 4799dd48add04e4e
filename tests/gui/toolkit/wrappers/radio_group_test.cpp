/*
 * Checks how a group of radio buttons or tabs handles keys and describes itself to accessibility.
 * update walks the content to find the focused member, moves the focus to another one and
 * publishes the message at that member's position. operate walks the same content to gather the
 * members' records as children of the group's own node. Content stands in for the real widgets,
 * and its focus carries over from one update to the next, so the order of calls within a test
 * matters.
 */
#include "gui/toolkit/wrappers/radio_group.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::wrappers::radio_group {
namespace {

using namespace platform;
using Msg = std::string;

// Focus is a plain flag, so a test can set it directly and then see what the group did through
// focus and unfocus.
struct Member final : Focusable {
  std::optional<WidgetId> id;
  bool focused = false;
  accessibility::Record<Msg> record;
  bool is_focused() const override { return focused; }
  void focus() override { focused = true; }
  void unfocus() override { focused = false; }
};

struct Content {
  std::vector<Member> members;
  explicit Content(std::size_t n, Role role = Role::radio_button) : members(n) {
    for (std::size_t i = 0; i < n; ++i) {
      // Identifiers start at 100, so an index mistaken for an identifier would not match.
      members[i].id = 100 + i;
      members[i].record.node.role = role;
    }
  }
  Walk walk() {
    return [this](Operation& op) {
      for (auto& m : members) {
        // Hands out pointers and references into the vector, which is why members must not grow or
        // shrink during a walk.
        op.custom(m.id, {}, &m.record);
        op.focusable(m.id, {}, m);
      }
    };
  }
  // Gives the lowest focused index, or nothing when no member has the focus.
  std::optional<std::size_t> focused() const {
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].focused) return i;
    return std::nullopt;
  }
};

KeyPress key(NamedKey k, Modifiers m = {}) { return {k, PhysicalKey::unidentified, m, "", false}; }

TEST(RadioGroupKeys, ArrowsWrapHomeEndJump) {
  RadioGroup<Msg> group{{"a", "b", "c", "d"}, "Mode", false};
  RadioGroupState<Msg> state;
  Content content(4);
  content.members[3].focused = true;
  // Down from the last member, 3, wraps to 0 and publishes "a"; the shifted Up that follows starts
  // at 0 and wraps back to 3 for "d".
  auto down = update(group, state, key(NamedKey::arrow_down), content.walk());
  EXPECT_EQ(down.published, std::vector<Msg>{"a"});
  EXPECT_TRUE(down.captured);
  EXPECT_EQ(content.focused(), 0u);
  EXPECT_EQ(update(group, state, key(NamedKey::arrow_up, {.shift = true}), content.walk()).published,
            std::vector<Msg>{"d"});
  EXPECT_EQ(update(group, state, key(NamedKey::home), content.walk()).published, std::vector<Msg>{"a"});
  EXPECT_EQ(update(group, state, key(NamedKey::end), content.walk()).published, std::vector<Msg>{"d"});
  EXPECT_FALSE(update(group, state, key(NamedKey::arrow_down, {.control = true}), content.walk()).captured);
  EXPECT_FALSE(update(group, state, key(NamedKey::enter), content.walk()).captured);
}

TEST(RadioGroupKeys, NoFocusedMemberOrNoMessageLeavesTheKey) {
  RadioGroup<Msg> group{{"a", "b"}, "Mode", false};
  RadioGroupState<Msg> state;
  Content none(3);
  EXPECT_FALSE(update(group, state, key(NamedKey::arrow_down), none.walk()).captured);
  Content three(3);
  three.members[1].focused = true;  // the third member has no message
  // Down from member 1 leads to member 2, but there are just two messages, so the key is left
  // alone and the focus stays at 1.
  EXPECT_FALSE(update(group, state, key(NamedKey::arrow_down), three.walk()).captured);
  EXPECT_EQ(three.focused(), 1u);
  // A member without an identifier is never counted.
  Content anonymous(3);
  anonymous.members[0].id.reset();
  anonymous.members[0].focused = true;
  EXPECT_FALSE(update(group, state, key(NamedKey::arrow_down), anonymous.walk()).captured);
  // Member 1 still reports focus and Up would lead to "a", so it is the state that must remember
  // the loss between the two calls.
  update(group, state, FocusLost{}, three.walk());
  EXPECT_FALSE(update(group, state, key(NamedKey::arrow_up), three.walk()).captured);
}

TEST(RadioGroupAccessibility, ChildrenAreMembersOfTheMemberRole) {
  RadioGroup<Msg> group{{"a", "b"}, "Tabs", true};
  RadioGroupState<Msg> state;
  Content content(3, Role::tab);
  // With the role of a button, the third record is passed over as a child, leaving two.
  content.members[2].record.node.role = Role::button;
  struct Collect final : Operation {
    int records = 0;
    void custom(std::optional<WidgetId>, const Rect&, std::any) override { ++records; }
  } op;
  operate(group, state, {}, content.walk(), op);
  const Node& node = state.record.node;
  EXPECT_EQ(node.role, Role::tab_list);
  EXPECT_EQ(node.label, "Tabs");
  ASSERT_EQ(node.children.size(), 2u);
  EXPECT_EQ(node.children[0].id, content.members[0].record.node_number);
  EXPECT_FALSE(state.record.addressable);
  EXPECT_EQ(op.records, 4);  // the group's record, then the content's three
}

}  // namespace
}  // namespace rudivedava::gui::wrappers::radio_group
