#include "gui/brand/brand.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace rudivedava::gui::brand {
namespace {

TEST(ApplicationIcon, DecodesOnceTo256SquareRgba) {
  const Image* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { s = &icon(); });
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, seen[0]);  // one shared decode
  const Image& i = *seen[0];
  EXPECT_EQ(i.width, 256u);
  EXPECT_EQ(i.height, 256u);
  ASSERT_EQ(i.pixels->size(), 262'144u);
  // The corners are transparent; the middle of the mark is opaque.
  EXPECT_EQ((*i.pixels)[3], 0);
  EXPECT_EQ((*i.pixels)[(128 * 256 + 128) * 4 + 3], 255);
}

}  // namespace
}  // namespace rudivedava::gui::brand
