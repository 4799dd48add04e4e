#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "fixtures/owner.hpp"
#include "session_protocol/command.hpp"
#include "sources/sources.hpp"

namespace rudivedava::session {
namespace {

// Only the check makes one: neither a command, nor its fields, nor nothing
// at all becomes one, and none can be assigned over a checked one.
static_assert(!std::is_constructible_v<CheckedCommand, SessionCommand>);
static_assert(!std::is_constructible_v<CheckedCommand, const SessionCommand&>);
static_assert(!std::is_constructible_v<CheckedCommand, Fields>);
static_assert(!std::is_constructible_v<CheckedCommand, Get>);
static_assert(!std::is_convertible_v<SessionCommand, CheckedCommand>);
static_assert(!std::is_default_constructible_v<CheckedCommand>);
static_assert(!std::is_assignable_v<CheckedCommand&, SessionCommand>);
static_assert(!std::is_assignable_v<CheckedCommand&, Get>);
// A copy keeps the proof it was checked.
static_assert(std::is_copy_constructible_v<CheckedCommand>);

TEST(CheckedCommand, RefusesWithItsRowsFirstFailingCheckAndKeepsWhatPasses) {
  struct Case {
    std::string_view input;
    std::string_view message;  // empty: passes
    std::optional<Category> category = std::nullopt;
  };
  const Case cases[] = {
      {R"({"op":"get","feature":"Gain"})", ""},
      {R"({"op":"connect","camera":"sim:0","timeout_ms":2000})", ""},
      {R"({"op":"get","feature":"a=b"})",
       "feature name must be nonempty and contain no whitespace, control characters or '='"},
      {R"({"op":"connect","camera":"","timeout_ms":5000})",
       "camera selector must be nonempty and contain no control characters", Category::usage},
      {R"({"op":"connect","camera":"sim:0","timeout_ms":0})", "timeout must be 1..60000 milliseconds"},
      {R"({"op":"read_memory","address":0,"length":0})", "memory length must be 1..65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const SessionCommand command = SessionCommand::from_json_slice(c.input);
    auto checked = CheckedCommand::check(command, rdv_fixtures::families());
    if (c.message.empty()) {
      ASSERT_TRUE(checked);
      EXPECT_EQ(checked->command(), command);
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), c.message);
    EXPECT_EQ(checked.error().category(), c.category);
  }
}

}  // namespace
}  // namespace rudivedava::session
