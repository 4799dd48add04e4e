#include "gui/message/message.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui {
namespace {

TEST(Message, HasTheWholeCatalogueInDeclarationOrder) {
  EXPECT_EQ(message_variant_count, 154u);
  EXPECT_EQ(Message(msg::Undo{}).index(), 0u);
  EXPECT_EQ(Message(msg::ForWindow{}).index(), 33u);
  EXPECT_EQ(Message(msg::NativeEdit{}).index(), 39u);
  EXPECT_EQ(Message(msg::NumberText{}).index(), 115u);
  EXPECT_EQ(Message(msg::ShowConnectingHelp{}).index(), 152u);
  EXPECT_EQ(Message(msg::StoragePolicyRead{}).index(), 153u);
  EXPECT_EQ(Message(msg::KeyPressed{}).name(), "KeyPressed");
}

TEST(Message, CopiesAreDeepExceptSharedPixelsAndNativeState) {
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(16, 7);
  Message inner = msg::ThumbnailReady{"cam-1", Image{2, 2, pixels}};
  Message env = for_window(5, inner);
  Message copy = env;

  // The boxed message was copied into a new box...
  auto* a = env.get<msg::ForWindow>();
  auto* b = copy.get<msg::ForWindow>();
  ASSERT_TRUE(a && b);
  EXPECT_NE(&*a->message, &*b->message);
  b->message->get<msg::ThumbnailReady>()->key = "changed";
  EXPECT_EQ(a->message->get<msg::ThumbnailReady>()->key, "cam-1");
  // ...but the pixels are shared, not copied.
  EXPECT_EQ(b->message->get<msg::ThumbnailReady>()->image->pixels.get(), pixels.get());
  EXPECT_EQ(pixels.use_count(), 4);  // local, inner, env, copy

  // Nested inputs copy their held value.
  Message nested = msg::Setups{SetupsInput(std::string("first"))};
  Message nested_copy = nested;
  *nested_copy.get<msg::Setups>()->input.get<std::string>() = "second";
  EXPECT_EQ(*nested.get<msg::Setups>()->input.get<std::string>(), "first");
  EXPECT_EQ(nested.get<msg::Setups>()->input.get<int>(), nullptr);
}

TEST(Message, EnvelopesUnwrapToTheInnerMessage) {
  Message m = to_window(3, for_window(2, msg::FrameTick{}));
  EXPECT_TRUE(unwrapped(m).is<msg::FrameTick>());
  EXPECT_TRUE(is_frequent(unwrapped(m)));
  EXPECT_FALSE(is_frequent(m));
  EXPECT_FALSE(is_frequent(msg::SetAppearance{2}));
  for (Message f : {Message(msg::FrameTick{}), Message(msg::FrameReady{}), Message(msg::PreviewWake{}),
                    Message(msg::PointerActivity{}), Message(msg::PreviewBehindSeen{})})
    EXPECT_TRUE(is_frequent(f)) << f.name();
}

}  // namespace
}  // namespace rudivedava::gui
