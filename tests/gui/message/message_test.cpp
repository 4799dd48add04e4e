#include "gui/message/message.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace rudivedava::gui {
namespace {

// The unqualified name of T as the compiler spells it.
template <class T>
std::string_view type_name() {
  std::string_view f = __PRETTY_FUNCTION__;  // "... [with T = rudivedava::gui::msg::FrameTick; ...]"
  const auto from = f.find("T = ") + 4;
  f = f.substr(from, f.find_first_of(";]", from) - from);
  return f.substr(f.rfind("::") + 2);
}

template <std::size_t... I>
std::vector<std::pair<std::string_view, std::string_view>> names_and_types(std::index_sequence<I...>) {
  return {{Message(Message::Variant(std::in_place_index<I>)).name(),
           type_name<std::variant_alternative_t<I, Message::Variant>>()}...};
}

TEST(Message, EveryNameIsUniqueAndItsTypesName) {
  const auto all = names_and_types(std::make_index_sequence<message_variant_count>());
  std::set<std::string_view> seen;
  for (const auto& [name, type] : all) {
    EXPECT_EQ(name, type);
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
  }
  EXPECT_EQ(Message(msg::KeyPressed{}).name(), "KeyPressed");
  EXPECT_EQ(features::scheduled_jobs::name_of(features::scheduled_jobs::CancelJob{}), "CancelJob");
}

// Every carried list: each alternative that can be made empty is named as
// its type (the others have no value to ask here).
template <class List, std::size_t J>
void expect_name_is_type(std::string_view carrier) {
  using Alternative = std::variant_alternative_t<J, List>;
  if constexpr (std::is_default_constructible_v<Alternative>) {
    EXPECT_EQ(name_of(List(std::in_place_index<J>)), type_name<Alternative>()) << carrier;
  }
}

template <class List, std::size_t... J>
void expect_names_are_types(std::string_view carrier, std::index_sequence<J...>) {
  (expect_name_is_type<List, J>(carrier), ...);
}

template <std::size_t... I>
void expect_carried_names(std::index_sequence<I...>) {
  const auto one = [](auto carrier) {
    using Carrier = decltype(carrier);
    if constexpr (requires { carrier.msg; }) {
      using List = decltype(carrier.msg);
      static_assert(requires(const List& m) { name_of(m); }, "a carried list declares no name_of");
      expect_names_are_types<List>(type_name<Carrier>(), std::make_index_sequence<std::variant_size_v<List>>());
    }
  };
  (one(std::variant_alternative_t<I, Message::Variant>{}), ...);
}

TEST(Message, EveryCarriedAlternativeIsNamedAsItsType) {
  expect_carried_names(std::make_index_sequence<message_variant_count>());
}

TEST(Message, CopiesAreDeepExceptSharedPixelsAndNativeState) {
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(16, 7);
  Message inner = msg::CapturePanel{features::capture_panel::ThumbnailReady{"cam-1", Image{2, 2, pixels}}};
  Message env = for_window(5, inner);
  Message copy = env;

  // The boxed message was copied into a new box...
  auto* a = env.get<msg::ForWindow>();
  auto* b = copy.get<msg::ForWindow>();
  ASSERT_TRUE(a && b);
  EXPECT_NE(&*a->message, &*b->message);
  const auto thumbnail = [](Message& m) {
    return &std::get<features::capture_panel::ThumbnailReady>(m.get<msg::CapturePanel>()->msg);
  };
  thumbnail(*b->message)->key = "changed";
  EXPECT_EQ(thumbnail(*a->message)->key, "cam-1");
  // ...but the pixels are shared, not copied.
  EXPECT_EQ(thumbnail(*b->message)->image->pixels.get(), pixels.get());
  EXPECT_EQ(pixels.use_count(), 4);  // local, inner, env, copy

  // A feature's carried message is copied with its value, and moves whole.
  namespace resources = features::resources;
  const auto threads = [](const Message& m) {
    const auto& apply = std::get<resources::Apply>(m.get<msg::Resources>()->msg);
    return std::get<resources::Cpu>(apply.change).threads;
  };
  Message carried = msg::Resources{resources::Apply{resources::Cpu{3}}};
  Message carried_copy = carried;
  std::get<resources::Apply>(carried_copy.get<msg::Resources>()->msg).change = resources::Cpu{5};
  EXPECT_EQ(threads(carried), 3u);
  EXPECT_EQ(threads(carried_copy), 5u);
  Message moved = std::move(carried_copy);
  EXPECT_EQ(threads(moved), 5u);
  EXPECT_EQ(resources::name_of(moved.get<msg::Resources>()->msg), "Apply");
}

// Assignment replaces the whole value, across alternatives and onto
// itself, and takes a message from inside its own envelope whole.
TEST(Message, AssignmentReplacesTheValueEvenFromInsideItself) {
  namespace resources = features::resources;
  const auto threads = [](const Message& m) {
    return std::get<resources::Cpu>(std::get<resources::Apply>(m.get<msg::Resources>()->msg).change).threads;
  };
  const Message carried = msg::Resources{resources::Apply{resources::Cpu{3}}};

  Message m = msg::FrameTick{};
  m = carried;  // a copy across alternatives
  EXPECT_EQ(threads(m), 3u);
  m = m;  // onto itself
  EXPECT_EQ(threads(m), 3u);
  Message other = msg::FrameTick{};
  m = std::move(other);  // a move across alternatives
  EXPECT_TRUE(m.is<msg::FrameTick>());

  Message env = to_window(3, for_window(2, carried));
  env = std::move(*env.get<msg::ToWindow>()->message);  // the inner message lives in the one it replaces
  ASSERT_TRUE(env.is<msg::ForWindow>());
  EXPECT_EQ(env.get<msg::ForWindow>()->window, 2u);
  env = *env.get<msg::ForWindow>()->message;  // and a copy of it
  EXPECT_EQ(threads(env), 3u);
}

TEST(Message, EnvelopesUnwrapToTheInnerMessage) {
  Message m = to_window(3, for_window(2, msg::FrameTick{}));
  EXPECT_TRUE(unwrapped(m).is<msg::FrameTick>());
  EXPECT_TRUE(is_frequent(unwrapped(m)));
  EXPECT_FALSE(is_frequent(m));
  EXPECT_FALSE(is_frequent(msg::SettingsWindow{features::settings_window::SetAppearance{2}}));
  for (Message f : {Message(msg::FrameTick{}), Message(msg::Stage{features::stage::FrameReady{}}),
                    Message(msg::Stage{features::stage::PreviewWake{}}),
                    Message(msg::Layout{features::layout::PointerActivity{}})})
    EXPECT_TRUE(is_frequent(f)) << f.name();
}

}  // namespace
}  // namespace rudivedava::gui
