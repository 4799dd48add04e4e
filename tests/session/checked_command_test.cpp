#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "fixtures/owner.hpp"
#include "fixtures/error_of.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/standard_output.hpp"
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

// An image to standard output is one frame without a destination, in the
// capture row's words; a schedule never writes there; and a door to a
// session in another process refuses what would.
TEST(CheckedCommand, StandardOutputRulesAreTheRowsAndTheDoorsOwn) {
  constexpr std::string_view kOneFrame = "stdout supports one frame only";
  struct Case {
    std::string_view input;
    std::string_view checked;    // the row's refusal; empty: passes
    std::string_view elsewhere;  // the refusal of a door to another process; empty: passes
  };
  const Case cases[] = {
      {R"({"op":"capture","output":"-","count":1,"timeout_ms":5,"format":"png"})", "",
       "remote captures require an output file"},
      {R"({"op":"capture","output":"-","count":3,"timeout_ms":5,"format":"png","on_exists":"number"})", kOneFrame,
       "remote captures require an output file"},
      {R"({"op":"capture","output":"-","count":1,"timeout_ms":5,"format":"png","destination":"archive"})",
       "stdout output cannot use a destination", "remote captures require an output file"},
      // Several wrong at once: the destination is named before every other
      // check, the one frame after them all.
      {R"({"op":"capture","output":"-","count":2,"timeout_ms":5,"format":"png","on_exists":"number","destination":"archive"})",
       "stdout output cannot use a destination", "remote captures require an output file"},
      {R"({"op":"capture","output":"-","count":0,"timeout_ms":0,"format":"gif","destination":"archive"})",
       "stdout output cannot use a destination", "remote captures require an output file"},
      {R"({"op":"capture","output":"-","count":1,"timeout_ms":5,"format":"gif","storage":{"max_bytes":0},"destination":"a b"})",
       "stdout output cannot use a destination", "remote captures require an output file"},
      {R"({"op":"capture","output":"-","count":2,"timeout_ms":0,"format":"png","on_exists":"number"})",
       "timeout must be 1..60000 milliseconds", "remote captures require an output file"},
      {R"({"op":"capture","output":"-","count":2,"timeout_ms":5,"format":"gif","on_exists":"number"})",
       "format must be png, jpeg, raw, pgm or ppm", "remote captures require an output file"},
      {R"({"op":"capture","output":"-","count":0,"timeout_ms":5,"format":"png"})", "count must be 1..100000",
       "remote captures require an output file"},
      {R"({"op":"capture","output":"shots/","count":3,"timeout_ms":5,"format":"png"})", "", ""},
      {R"({"op":"schedule","output":"-","count":1,"timeout_ms":5,"format":"png","first_at_ms":0,"interval_ms":1})",
       "scheduled capture requires a file or directory", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const SessionCommand command = SessionCommand::from_json_slice(c.input);
    auto checked = CheckedCommand::check(command, rdv_fixtures::families());
    EXPECT_EQ(checked ? std::string() : checked.error().text(), c.checked);
    if (!checked) {
      EXPECT_EQ(checked.error().category(), std::nullopt);
    }
    EXPECT_EQ(rdv_fixtures::error_of([&] { refuse_standard_output_elsewhere(command); }, ""), c.elsewhere);
  }
}

}  // namespace
}  // namespace rudivedava::session
