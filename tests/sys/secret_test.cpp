/*
 * Looks at the raw block behind a buffer for secrets, not just its view, to show that cut bytes
 * are wiped and that a move hands over the block itself.
 */
#include "sys/secret.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sys = rudivedava::sys;

namespace {

TEST(SecretBuffer, KeepsItsBytesAcrossGrowthAndZeroesWhatItCuts) {
  sys::SecretBuffer b("token-");
  for (int i = 0; i < 200; ++i) b.push_back(static_cast<char>('a' + i % 26));
  // The 6 bytes of "token-" plus 200 pushed ones.
  EXPECT_EQ(b.size(), 206u);
  EXPECT_EQ(b.view().substr(0, 8), "token-ab");
  const char* block = b.data();
  b.truncate(3);
  EXPECT_EQ(b.view(), "tok");
  EXPECT_EQ(b.data(), block);  // the block is kept for reuse ...
  // Reading past size() is intended: the loop runs up to capacity() to cover all 206 old bytes.
  for (std::size_t i = 3; i < b.capacity(); ++i) ASSERT_EQ(block[i], '\0') << i;  // ... zeroed past the end
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(block[0], '\0');
}

TEST(SecretBuffer, ReadsStraightIntoSpareRoomAndMovesWithoutCopying) {
  sys::SecretBuffer b;
  char* at = b.spare(4);
  at[0] = 'p';
  at[1] = 'w';
  // Only the 2 bytes written are committed, though 4 were asked for.
  b.commit(2);
  EXPECT_EQ(b.view(), "pw");
  const char* block = b.data();
  sys::SecretBuffer moved(std::move(b));
  EXPECT_EQ(moved.data(), block);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  EXPECT_EQ(b.view(), "");
  sys::SecretBuffer other = moved.copy();
  EXPECT_NE(other.data(), moved.data());
  EXPECT_EQ(other.view(), "pw");
}

}  // namespace
