#include "gui/toolkit/ui/blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "gui/toolkit/ui/widgets.hpp"

namespace rudivedava::gui::ui {
namespace {

// Blocks live at once never overlap, and a pass that gives its blocks back
// gets the same memory on the next one instead of more.
TEST(Blocks, LiveBlocksStayApartAndFreedOnesAreReused) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{40}, blocks::largest,
                                 blocks::largest + 1, std::size_t{4096}}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char*> live;
    for (int i = 0; i < 600; ++i) {
      auto* b = static_cast<unsigned char*>(blocks::allocate(size));
      std::memset(b, i % 251, size);
      live.push_back(b);
    }
    for (std::size_t i = 0; i < live.size(); ++i)
      ASSERT_TRUE(std::all_of(live[i], live[i] + size, [&](unsigned char c) { return c == i % 251; })) << i;
    const std::set<unsigned char*> first(live.begin(), live.end());
    for (auto* b : live) blocks::deallocate(b, size);
    live.clear();
    for (int i = 0; i < 600; ++i) live.push_back(static_cast<unsigned char*>(blocks::allocate(size)));
    if (size <= blocks::largest) {
      EXPECT_EQ(std::set<unsigned char*>(live.begin(), live.end()), first);
    }
    for (auto* b : live) blocks::deallocate(b, size);
  }
}

// A view built on one thread may be dropped on another, after the first has
// ended; the blocks then serve the thread that freed them.
TEST(Blocks, ElementsAndNodesOutliveTheThreadThatMadeThem) {
  Element<int> made;
  Node laid_out;
  std::thread([&] {
    auto list = column<int>();
    for (int i = 0; i < 300; ++i) list->push(std::make_unique<Space<int>>(Length::fixed(1), Length::fixed(2)));
    made = std::move(list);
    laid_out.children.resize(300);
    for (auto& c : laid_out.children) c.children.resize(2);
  }).join();
  ASSERT_EQ(made->children().size(), 300u);
  made.reset();
  laid_out = {};
  std::vector<Element<int>> again;
  for (int i = 0; i < 300; ++i) again.push_back(std::make_unique<Space<int>>(Length::fixed(3), Length::fixed(4)));
  std::set<const void*> distinct;
  for (const auto& e : again) distinct.insert(e.get());
  EXPECT_EQ(distinct.size(), again.size());
}

}  // namespace
}  // namespace rudivedava::gui::ui
