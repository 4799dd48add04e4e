// A plain sheet's glue: its registration reads the sheet's own state and
// functions, and its messages reach its update with the task lifted into the
// root as its carrier's.
#include "gui/workbench/plain_sheet.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/features/guide_sheet/messages/guide_sheet_messages.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/elements/kit_impl.hpp"

namespace rudivedava::gui {
namespace fixture {

// A sheet of its own, speaking the guide sheet's messages (any carried
// list serves).
namespace guide = features::guide_sheet;

// Builds a minimal sheet and checks how plain_sheet connects it to a host. The State is written by
// update and read by sheet_open, while Holder and Host stand in for the window that owns it. Glue
// names the Host member to use, and the first test goes through it by way of a registration row.
// The second test skips the host and hands a State straight to route, then runs the returned task
// to see what it publishes.
struct State {
  static constexpr std::string_view sheet_name = "fixture";
  bool open = false;
  std::vector<std::string> heard;
};

// The name is recorded before the kind is examined, so every message leaves a trace, while only
// ShowGuide changes open. The CopyText reply is returned whatever came in, giving the routing test
// a task to follow.
BasicTask<guide::Msg> update(State& state, const guide::Msg& m) {
  state.heard.emplace_back(name_of(m));
  if (const auto* s = std::get_if<guide::ShowGuide>(&m)) state.open = s->show;
  return BasicTask<guide::Msg>::message(guide::CopyText{"answered"});
}
bool sheet_open(const State& s) { return s.open; }
guide::Msg sheet_close(const State&) { return guide::ShowGuide{false}; }
ui::Element<guide::Msg> sheet_view(const State&, const Palette&) {
  return kit::text<guide::Msg>("Fixture", 13, Color{});
}

// The window's holder of it, as the workbench's are.
struct Holder {
  State value;
  // Returns a reference, so a change made through it lands in the holder's own State.
  State& operator*() { return value; }
  const State& operator*() const { return value; }
};
struct Host {
  Holder fixture;
};

}  // namespace fixture

namespace {

using Glue = plain_sheet::Sheet<fixture::Host, msg::GuideSheet, &fixture::Host::fixture>;

TEST(PlainSheet, TheRegistrationReadsTheSheetsOwnStateAndClosesItOnEscape) {
  static_assert(features::sheets::Sheet<Glue, fixture::Host>);
  const features::sheets::Row<fixture::Host> row = features::sheets::registration<fixture::Host, Glue>;
  fixture::Host host;
  EXPECT_EQ(row.name, "fixture");
  EXPECT_TRUE(row.modal);
  EXPECT_FALSE(row.open(host));
  host.fixture.value.open = true;
  EXPECT_TRUE(row.open(host));

  // The sheet's ShowGuide{false} must arrive wrapped in msg::GuideSheet, so the carrier is checked
  // before its inner msg is unpacked.
  const Message close = row.close(host);
  ASSERT_TRUE(close.is<msg::GuideSheet>()) << close.name();
  const auto* shown = std::get_if<features::guide_sheet::ShowGuide>(&close.get<msg::GuideSheet>()->msg);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->show);
  EXPECT_TRUE(std::holds_alternative<features::sheets::EscapeCloses>(row.escape(host)));

  const features::sheets::Front front = row.card(host, Palette{});
  EXPECT_NE(front.card, nullptr);
  EXPECT_FALSE(front.on_backdrop.has_value());
}

TEST(PlainSheet, ItsMessagesReachItsUpdateAndItsTaskComesBackAsItsCarriers) {
  fixture::State state;
  Task t = plain_sheet::route<msg::GuideSheet>(state, features::guide_sheet::ShowGuide{true});
  EXPECT_TRUE(state.open);
  EXPECT_EQ(state.heard, std::vector<std::string>{"ShowGuide"});

  platform::fake::Shell shell;
  std::vector<Message> published;
  t.run(shell, [&](Message m) { published.push_back(std::move(m)); });
  // Stops the test here on a wrong count, since published[0] below would otherwise index an empty
  // vector.
  ASSERT_EQ(published.size(), 1u);
  ASSERT_TRUE(published[0].is<msg::GuideSheet>()) << published[0].name();
  const auto* copied = std::get_if<features::guide_sheet::CopyText>(&published[0].get<msg::GuideSheet>()->msg);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->text, "answered");
}

}  // namespace
}  // namespace rudivedava::gui
