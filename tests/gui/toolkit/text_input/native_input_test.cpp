#include "gui/runtime/accessibility/native_edit.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::text_input {
namespace {

// A message with a text, as any message the field's edits carry.
Message copy_text(std::string text) {
  return msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{std::move(text)}};
}

std::unique_ptr<NativeInput> synced(std::string_view value, std::size_t anchor, std::size_t head) {
  auto n = std::make_unique<NativeInput>();
  EditorState e{anchor, head, false};
  n->sync(value, e);
  return n;
}

// Kept alive for the test's duration.
NativeInput* synced_keep(std::string_view value, std::size_t anchor, std::size_t head) {
  static std::vector<std::unique_ptr<NativeInput>> alive;
  alive.push_back(synced(value, anchor, head));
  return alive.back().get();
}

// Plain ASCII takes a short way round the break iterator: its clusters must
// be the ones the iterator finds when a non-ASCII letter (a cluster of its
// own) sends the same text through it.
TEST(GraphemeBoundaries, AsciiAgreesWithTheBreakIterator) {
  for (std::string_view text : {"", "a", "camera 12", "a\r\nb", "\r\n\r\n", "\n\r", "\r\r\n", "tab\there\x01\x7f"}) {
    auto expected = grapheme_boundaries(std::string(text) + "\u00E9");
    ASSERT_FALSE(expected.empty());
    expected.back() = text.size();
    if (expected.size() >= 2 && expected[expected.size() - 2] == text.size()) expected.pop_back();
    EXPECT_EQ(grapheme_boundaries(text), expected) << text;
  }
  EXPECT_EQ(grapheme_count("a\r\nb"), 3u);
  EXPECT_EQ(grapheme_count("e\u0301t\U0001F469\u200D\U0001F52C"), 3u);  // a mark and a ZWJ sequence join
}

TEST(NativeInputPrepare, WholeValueOrSelectionReplaced) {
  struct Case {
    const char* value;
    std::size_t anchor, head;
    bool replace_selection;
    const char* text;
    const char* result;
    std::size_t cursor;
  };
  const Case cases[] = {
      {"camera", 0, 0, false, "lens", "lens", 4},
      {"camera", 2, 2, true, "XY", "caXYmera", 4},            // inserted at the caret
      {"camera", 4, 1, true, "-", "c-ra", 2},                 // a backwards selection
      {"e\u0301te\u0301", 1, 2, true, "A", "e\u0301Ae\u0301", 2},  // grapheme positions, not bytes
      {"ab", 9, 9, true, "c", "abc", 3},                      // past the end counts as the end
  };
  for (const auto& c : cases) {
    auto n = synced(c.value, c.anchor, c.head);
    EXPECT_EQ(
        n->prepare(c.text, c.replace_selection ? NativeInput::Edit::replace_selection : NativeInput::Edit::set_value),
        c.result)
        << c.value;
    EXPECT_EQ(n->snapshot().pending_edit->cursor, c.cursor) << c.value;
  }
  // Before any sync the caret stands at the end.
  NativeInput fresh;
  EXPECT_EQ(fresh.prepare("x", NativeInput::Edit::replace_selection), "x");
}

// The window's update applies a wrapped edit once: a second delivery, or
// one that a newer edit overtook, is dropped instead of typed again.
TEST(NativeInputFlow, AWrappedEditIsAppliedOnceWhileItIsCurrent) {
  auto n = std::make_shared<NativeInput>();
  EditorState e{0, 0, false};
  n->sync("ab", e);
  n->prepare("abc", NativeInput::Edit::set_value);
  Message wrapped = wrap_edit(n, copy_text("abc"));
  ASSERT_TRUE(wrapped.is<msg::NativeEdit>());
  std::vector<std::string> applied;
  auto handle = [&](Message m) {
    applied.push_back(std::get<features::copied_and_dismissed::CopyText>(m.get<msg::CopiedAndDismissed>()->msg).text);
  };
  msg::NativeEdit again = *wrapped.get<msg::NativeEdit>();
  EXPECT_TRUE(unwrap_edit(*wrapped.get<msg::NativeEdit>(), handle));
  EXPECT_FALSE(unwrap_edit(again, handle));
  EXPECT_EQ(applied, std::vector<std::string>{"abc"});

  n->prepare("x", NativeInput::Edit::set_value);
  msg::NativeEdit overtaken = *wrap_edit(n, copy_text("x")).get<msg::NativeEdit>();
  n->cancel();
  EXPECT_FALSE(unwrap_edit(overtaken, handle));
  EXPECT_EQ(applied.size(), 1u);
}

TEST(NativeInputFlow, EditsAreMatchedByRevisionAndPlaceTheCaret) {
  auto& n = *synced_keep("abc", 1, 1);
  n.prepare("abcd", NativeInput::Edit::set_value);
  const auto revision = n.snapshot().pending_edit->revision;
  EXPECT_TRUE(n.busy());
  EXPECT_FALSE(n.is_current(revision + 1));
  EXPECT_TRUE(n.is_current(revision));
  n.mark_applied(revision);
  EXPECT_FALSE(n.is_current(revision));  // a second delivery is stale
  EditorState editor{1, 3, true};
  n.sync("abcd", editor);
  EXPECT_EQ(editor.anchor, 4u);
  EXPECT_EQ(editor.head, 4u);
  EXPECT_FALSE(editor.has_preedit);
  // A model that kept the old text leaves the caret alone.
  auto& kept = *synced_keep("abc", 1, 1);
  kept.prepare("zzz", NativeInput::Edit::set_value);
  kept.mark_applied(kept.snapshot().pending_edit->revision);
  EditorState same{1, 1, false};
  kept.sync("abc", same);
  EXPECT_EQ(same.head, 1u);
  EXPECT_TRUE(kept.snapshot().pending_edit->seen);
}

TEST(NativeInputFlow, QueuedRequestsLeaveOneAtATimeWhenIdle) {
  auto& n = *synced_keep("abc", 0, 0);
  platform::Request a{7, platform::Action::set_value, std::string("1")};
  platform::Request b{7, platform::Action::set_value, std::string("2")};
  n.prepare("x", NativeInput::Edit::set_value);
  ASSERT_TRUE(n.queue(a));
  ASSERT_TRUE(n.queue(b));
  EXPECT_FALSE(n.take_request());  // the edit is not yet seen
  n.mark_applied(n.snapshot().pending_edit->revision);
  EditorState e{};
  n.sync("x", e);
  auto first = n.take_request();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->first.text, "1");
  EXPECT_FALSE(n.take_request());  // one in flight
  EXPECT_FALSE(n.accept_returned(first->second + 1));
  EXPECT_TRUE(n.accept_returned(first->second));
  EXPECT_EQ(n.take_request()->first.text, "2");
  n.begin_selection();
  n.cancel();
  EXPECT_FALSE(n.busy());
  for (std::size_t i = 0; i < NativeInput::kMaxRequests; ++i) ASSERT_TRUE(n.queue(a));
  EXPECT_FALSE(n.queue(a));
}

TEST(NativeInputWrap, EditMessagesCarryTheHandleAndRevision) {
  auto native = std::make_shared<NativeInput>();
  Message plain = copy_text("x");
  EXPECT_TRUE(wrap_edit(native, plain).is<msg::CopiedAndDismissed>());  // nothing pending
  native->prepare("y", NativeInput::Edit::set_value);
  Message wrapped = wrap_edit(native, plain);
  const auto* edit = wrapped.get<msg::NativeEdit>();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->native, native);
  EXPECT_EQ(edit->revision, native->snapshot().pending_edit->revision);
  EXPECT_TRUE(wrap_edit(nullptr, plain).is<msg::CopiedAndDismissed>());
}

}  // namespace
}  // namespace rudivedava::gui::text_input
