// Tasks of a part of the window with its own message type, mapped into
// another: what their steps publish, now or later, arrives mapped, and their
// widget operations travel unchanged.
#include "gui/message/task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui {
namespace {

// A feature's own messages and a root that holds them beside its own.
struct Saved {
  int files = 0;
  friend bool operator==(const Saved&, const Saved&) = default;
};
struct Failed {
  std::string why;
  friend bool operator==(const Failed&, const Failed&) = default;
};
using FeatureMsg = std::variant<Saved, Failed>;
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
using Root = std::variant<Quit, FeatureMsg>;

Root to_root(FeatureMsg m) { return Root(std::move(m)); }

struct Marker final : Operation {};

TEST(MappedTask, EveryStepPublishesTheMappedMessageAndALaterAnswerToo) {
  platform::fake::Shell shell;
  BasicTask<FeatureMsg>::Publish later;  // a step that answers after its run, as a worker does
  BasicTask<FeatureMsg> task = BasicTask<FeatureMsg>::message(Saved{1});
  task.join(BasicTask<FeatureMsg>::step(
      [&later](platform::Shell&, const BasicTask<FeatureMsg>::Publish& publish) { later = publish; }));
  task.join(BasicTask<FeatureMsg>::message(Failed{"disk full"}));
  task.join(BasicTask<FeatureMsg>::operation([] { return std::make_unique<Marker>(); }));
  task.join(BasicTask<FeatureMsg>::operation(9, [] { return std::make_unique<Marker>(); }));

  BasicTask<Root> mapped = std::move(task).on_window(4).map(to_root);
  std::vector<Root> got;
  mapped.run(shell, [&](Root m) { got.push_back(std::move(m)); });
  EXPECT_EQ(got, (std::vector<Root>{FeatureMsg(Saved{1}), FeatureMsg(Failed{"disk full"})}));

  ASSERT_TRUE(later);
  later(Saved{3});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], Root(FeatureMsg(Saved{3})));

  // The operations keep their windows: the one named and the one tagged.
  ASSERT_EQ(mapped.operations().size(), 2u);
  EXPECT_EQ(mapped.operations()[0].window, 4u);
  EXPECT_EQ(mapped.operations()[1].window, 9u);
  EXPECT_NE(dynamic_cast<Marker*>(mapped.operations()[0].make().get()), nullptr);
  EXPECT_EQ(mapped.size(), 5u);
}

TEST(MappedTask, MapsChainAndTheRootTaskMapsIntoItself) {
  platform::fake::Shell shell;
  // Feature → root → a window's envelope, as the host tags a window's tasks.
  BasicTask<std::string> wrapped = BasicTask<FeatureMsg>::message(Failed{"gone"}).map(to_root).map([](Root r) {
    const auto& f = std::get<FeatureMsg>(r);
    return std::string("window 2: ") + std::get<Failed>(f).why;
  });
  std::vector<std::string> got;
  wrapped.run(shell, [&](std::string m) { got.push_back(std::move(m)); });
  EXPECT_EQ(got, std::vector<std::string>{"window 2: gone"});

  Task root = Task::message(msg::DisplayChanged{});
  Task tagged = std::move(root).map([](Message m) { return for_window(2, std::move(m)); });
  std::vector<Message> messages;
  tagged.run(shell, [&](Message m) { messages.push_back(std::move(m)); });
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(messages[0].is<msg::ForWindow>());
  EXPECT_TRUE(unwrapped(messages[0]).is<msg::DisplayChanged>());
}

// A task copied does the work the original did when copied, apart from what
// joins either later; tasks that do nothing stay empty through joins and maps.
TEST(Task, ACopyDoesTheSameWorkApartAndEmptyTasksStayEmpty) {
  platform::fake::Shell shell;
  BasicTask<FeatureMsg> original = BasicTask<FeatureMsg>::message(Saved{1});
  original.join(BasicTask<FeatureMsg>::operation(3, [] { return std::make_unique<Marker>(); }));
  BasicTask<FeatureMsg> copy = original;
  original.join(BasicTask<FeatureMsg>::message(Failed{"later"}));
  copy.join(BasicTask<FeatureMsg>::message(Saved{2}));
  auto published = [&](const BasicTask<FeatureMsg>& t) {
    std::vector<FeatureMsg> got;
    t.run(shell, [&](FeatureMsg m) { got.push_back(std::move(m)); });
    return got;
  };
  EXPECT_EQ(published(original), (std::vector<FeatureMsg>{Saved{1}, Failed{"later"}}));
  EXPECT_EQ(published(copy), (std::vector<FeatureMsg>{Saved{1}, Saved{2}}));
  ASSERT_EQ(copy.operations().size(), 1u);
  EXPECT_EQ(copy.operations()[0].window, 3u);
  BasicTask<FeatureMsg> assigned;
  assigned = copy;
  EXPECT_EQ(published(assigned), published(copy));

  BasicTask<FeatureMsg> none;
  none.join({}).join(BasicTask<FeatureMsg>::none());
  BasicTask<Root> mapped = BasicTask<FeatureMsg>(none).map(to_root);
  for (bool empty : {none.empty(), mapped.empty(), BasicTask<Root>(mapped).empty()}) EXPECT_TRUE(empty);
  EXPECT_EQ(none.size(), 0u);
  EXPECT_TRUE(mapped.operations().empty());
  EXPECT_TRUE(published(none).empty());
  none.join(std::move(copy));
  EXPECT_EQ(published(none), (std::vector<FeatureMsg>{Saved{1}, Saved{2}}));
}

}  // namespace
}  // namespace rudivedava::gui
