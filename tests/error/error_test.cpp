/*
 * Checks how an error gathers context as a chain of links, outermost first, and what can be read
 * back from it: the joined text, the category, codes, payloads and errno. Codes are the identity
 * callers test for, and they hold through copies, added context and a rethrow as the base class.
 * They also cross to another process by name, where payloads and errno do not follow. The last
 * test covers Result, which holds either a value or the reason there is none.
 */
#include "error/error.hpp"

#include <cerrno>
#include <memory>

#include <gtest/gtest.h>

using namespace rudivedava;

namespace {
inline constexpr ErrorCode busy_code{"test.busy"};
inline constexpr ErrorCode other_code{"test.other"};

// A payload type names its own code. Building an Error from a Status marks the link with that
// code, and find<Status>() gets the data back.
struct Status {
  static constexpr ErrorCode code{"test.status"};
  std::uint16_t command = 0;
  std::uint16_t status = 0;
  std::int64_t waited_ns = 0;
};
}  // namespace

TEST(Error, TextJoinsCausesOutermostFirst) {
  Error e = Error("inner").context("middle").context("outer");
  EXPECT_EQ(e.text(), "outer: middle: inner");
  // message() is the outermost link alone, while text() and what() join the whole chain; cause()
  // is the chain without its outermost link.
  EXPECT_EQ(e.message(), "outer");
  EXPECT_STREQ(e.what(), "outer: middle: inner");
  ASSERT_TRUE(e.cause().has_value());
  EXPECT_EQ(e.cause()->text(), "middle: inner");
  EXPECT_FALSE(Error("alone").cause().has_value());
}

TEST(Error, CategoryIsFoundThroughContextAndOutermostWins) {
  Error inner = Error::categorized(Category::unavailable, "no camera");
  // Context added without a category does not hide the one beneath it.
  EXPECT_EQ(inner.context("open camera").category(), Category::unavailable);
  Error both = Error::categorized(Category::timeout, "late").context(Category::usage, "bad");
  EXPECT_EQ(both.category(), Category::usage);
  // An error that was given no category reports none instead of a default, so callers have to
  // handle the empty case.
  EXPECT_FALSE(Error("plain").category().has_value());
  EXPECT_EQ(Error(busy_code, "busy", Category::unavailable).category(), Category::unavailable);
}

TEST(Error, CategoryWordsRoundTrip) {
  // The list is kept by hand: a new category has to be added here for its word to be checked.
  for (auto c : {Category::usage, Category::operation_failed, Category::unavailable, Category::timeout,
                 Category::unsupported, Category::storage_full, Category::auth_required,
                 Category::auth_rejected}) {
    EXPECT_EQ(category_from_word(category_word(c)), c);
  }
  EXPECT_FALSE(category_from_word("Timeout").has_value());
}

TEST(Error, CodesAreFoundAnywhereInTheChainAndSurviveCopies) {
  Error e = Error(busy_code, "the ledger is busy").context("reserve").context(Category::timeout, "capture");
  EXPECT_TRUE(e.has(busy_code));
  EXPECT_FALSE(e.has(other_code));
  EXPECT_FALSE(e.has(Status::code));
  EXPECT_EQ(e.text(), "capture: reserve: the ledger is busy");
  // Identity is the code, not the wording: the same text without the code is not busy.
  EXPECT_FALSE(Error("the ledger is busy").has(busy_code));
  // Copies, causes and exceptions caught as their base keep the code.
  Error copy = e;
  EXPECT_TRUE(copy.has(busy_code));
  // Two causes down from "capture" is the ledger error itself, the link that was given the code.
  EXPECT_TRUE(e.cause()->cause()->has(busy_code));
  try {
    throw e;
  } catch (const std::exception& caught) {
    // Catching by reference keeps the whole Error, so the cast can succeed; a catch by value would
    // slice it to the base.
    auto* as_error = dynamic_cast<const Error*>(&caught);
    ASSERT_NE(as_error, nullptr);
    EXPECT_TRUE(as_error->has(busy_code));
  }
  // An outer link of its own code keeps the inner one.
  Error both = Error(busy_code, "busy").context(other_code, "outer");
  EXPECT_TRUE(both.has(busy_code));
  EXPECT_TRUE(both.has(other_code));
  // link() points into the error's own chain and not at a copy, so the addresses can be compared.
  // Index 0 is the outermost link.
  EXPECT_EQ(both.link(other_code), &both.chain()[0]);
}

TEST(Error, PayloadsComeBackIntactFromTheFirstCarrier) {
  // The values test width and sign: 0x8006 does not fit a signed 16-bit field, and the negative
  // wait needs more than an unsigned one.
  Error e = Error(Status{0x0080, 0x8006, -1500000000}, "GVCP status").context("write register");
  auto s = e.find<Status>();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->command, 0x0080);
  EXPECT_EQ(s->status, 0x8006);
  EXPECT_EQ(s->waited_ns, -1500000000);
  EXPECT_TRUE(e.has(Status::code));
  EXPECT_FALSE(Error(busy_code, "x").find<Status>());
  // Outermost first when two links carry the code.
  Error twice = Error(Status{1, 2, 3}, "inner").context("mid");
  twice = Error(Status{4, 5, 6}, twice.text());
  EXPECT_EQ(twice.find<Status>()->command, 4);
}

TEST(Error, OsErrorsKeepErrnoThroughContext) {
  Error e = Error::os(ENOENT, "open ledger").context("storage");
  EXPECT_EQ(e.os_error(), ENOENT);
  EXPECT_TRUE(e.has(OsError::code));
  // os() adds the system's text for the errno to the message, while os_message() below keeps the
  // wording as given. Both keep the number.
  EXPECT_EQ(e.text(), "storage: open ledger: No such file or directory");
  Error told = Error::os_message(ENOSPC, "the disk is full").context("save");
  EXPECT_EQ(told.os_error(), ENOSPC);
  EXPECT_EQ(told.text(), "save: the disk is full");
  // Zero stands for no system error.
  EXPECT_EQ(Error("plain").os_error(), 0);
}

TEST(Error, CodesCrossToAnotherProcessByName) {
  // Sender: every code of the chain once, outermost first, received ones too.
  Error sent = Error(Status{1, 2, 3}, "GVCP status")
                   .context(busy_code, "reserve")
                   .context(Status::code, "again")
                   .context(Category::timeout, "capture");
  // From the outside in, the chain is capture without a code, again with test.status, reserve with
  // test.busy, and the first error with test.status once more. The repeat is dropped, and the
  // outermost place decides the order.
  EXPECT_EQ(sent.code_names(), (std::vector<std::string_view>{"test.status", "test.busy"}));
  EXPECT_TRUE(Error("plain").context("outer").code_names().empty());

  // Receiver: the text and category as sent; the codes match by name.
  const auto sent_names = sent.code_names();
  // The names are copied into strings of their own, as a receiver would hold them, so a match has
  // to come from the characters and not from a shared address.
  std::vector<std::string> names(sent_names.begin(), sent_names.end());
  Error got = Error::received(sent.text(), Category::timeout, names);
  EXPECT_EQ(got.text(), "capture: again: reserve: GVCP status");
  // The category is handed over beside the text, since the joined text does not show it.
  EXPECT_EQ(got.category(), Category::timeout);
  EXPECT_TRUE(got.has(busy_code));
  EXPECT_TRUE(got.has(Status::code));
  EXPECT_FALSE(got.has(other_code));
  // Payloads and records stay behind: the code is known, its data is not.
  EXPECT_FALSE(got.find<Status>());
  EXPECT_EQ(got.record<Status>(), nullptr);
  // A received "os" brings its name but no errno, so the answer is 0, as for a plain error.
  EXPECT_EQ(Error::received("x", std::nullopt, {"os"}).os_error(), 0);

  // Context over a received error keeps its codes, and they travel on.
  Error wrapped = std::move(got).context(other_code, "session");
  EXPECT_TRUE(wrapped.has(busy_code));
  // The received error is one link carrying its names together, so with the new context at index 0
  // both old codes are found at index 1.
  EXPECT_EQ(wrapped.link(busy_code), &wrapped.chain()[1]);
  EXPECT_EQ(wrapped.code_names(), (std::vector<std::string_view>{"test.other", "test.status", "test.busy"}));
}

TEST(Result, HoldsAValueOrItsReason) {
  Result<int> ok = 7;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  EXPECT_EQ(ok.value(), 7);
  Result<int> miss = unexpected(Error(busy_code, "busy"));
  ASSERT_FALSE(miss.has_value());
  EXPECT_TRUE(miss.error().has(busy_code));
  EXPECT_EQ(miss.value_or(3), 3);
  try {
    (void)miss.value();
    // Reached only if value() returns. A miss has to throw the Error it holds, with its code still
    // on it.
    FAIL() << "value() of a miss must throw";
  } catch (const Error& e) {
    EXPECT_TRUE(e.has(busy_code));
  }
  // Move-only values and reasons that are not exceptions.
  enum class Why { late };
  Result<std::unique_ptr<int>, Why> owned = std::make_unique<int>(4);
  // Dereferencing the moved Result gives an rvalue, which lets the pointer be moved out; a
  // unique_ptr cannot be copied from a plain *owned.
  std::unique_ptr<int> taken = *std::move(owned);
  EXPECT_EQ(*taken, 4);
  Result<std::unique_ptr<int>, Why> late = unexpected(Why::late);
  EXPECT_EQ(late.error(), Why::late);
}
