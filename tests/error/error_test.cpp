#include "error/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

using namespace rudivedava;

TEST(Error, TextJoinsCausesOutermostFirst) {
  Error e = Error("inner").context("middle").context("outer");
  EXPECT_EQ(e.text(), "outer: middle: inner");
  EXPECT_EQ(e.message(), "outer");
  EXPECT_STREQ(e.what(), "outer: middle: inner");
  ASSERT_TRUE(e.cause().has_value());
  EXPECT_EQ(e.cause()->text(), "middle: inner");
  EXPECT_FALSE(Error("alone").cause().has_value());
}

TEST(Error, CategoryIsFoundThroughContextAndOutermostWins) {
  Error inner = Error::categorized(Category::unavailable, "no camera");
  EXPECT_EQ(inner.context("open camera").category(), Category::unavailable);
  Error both = Error::categorized(Category::timeout, "late").context(Category::usage, "bad");
  EXPECT_EQ(both.category(), Category::usage);
  EXPECT_FALSE(Error("plain").category().has_value());
}

TEST(Error, CategoryWordsRoundTrip) {
  for (auto c : {Category::usage, Category::operation_failed, Category::unavailable, Category::timeout,
                 Category::unsupported, Category::storage_full, Category::auth_required,
                 Category::auth_rejected}) {
    EXPECT_EQ(category_from_word(category_word(c)), c);
  }
  EXPECT_FALSE(category_from_word("Timeout").has_value());
}

TEST(Error, KindsAndOsErrorsAreFoundAnywhereInTheChain) {
  Error e = Error::os(ENOENT, "open ledger").context("storage");
  EXPECT_TRUE(e.has_kind(ErrorKind::io));
  EXPECT_EQ(e.os_error(), ENOENT);
  EXPECT_EQ(e.text(), "storage: open ledger: No such file or directory");
  EXPECT_TRUE(Error::frame_wait().context("capture").has_kind(ErrorKind::frame_wait));
  EXPECT_EQ(Error::frame_wait().text(), "frame timeout");
}
