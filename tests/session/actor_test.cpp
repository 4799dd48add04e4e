#include "session_protocol/actor.hpp"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "json/json.hpp"

namespace rudivedava::session {
namespace {

using rdv_fixtures::error_of;

constexpr std::string_view kIdMessage = "actor id must use 1..128 letters, digits, '-', '_', '.' or ':'";
constexpr std::string_view kNameMessage = "actor name must use 1..128 bytes and contain no control characters";

TEST(SessionActor, ValidationRules) {
  std::string two_byte_128;
  for (int i = 0; i < 64; ++i) two_byte_128 += "\xc3\xa9";  // é
  struct Case {
    std::string id;
    std::string name;
    std::string_view expected;
  } cases[] = {
      {std::string(128, 'a'), "n", "(no error)"},
      {std::string(129, 'a'), "n", kIdMessage},
      {"", "n", kIdMessage},
      {"agent-7:run.2_b", "n", "(no error)"},
      {"a b", "n", kIdMessage},
      {"caf\xc3\xa9", "n", kIdMessage},
      {"a", "   ", kNameMessage},
      {"a", "", kNameMessage},
      {"a", "x\ty", kNameMessage},
      {"a", "x\ny", kNameMessage},
      {"a", "x\xc2\x85y", kNameMessage},  // U+0085
      {"a", "x\x7fy", kNameMessage},
      {"a", two_byte_128, "(no error)"},
      {"a", two_byte_128 + "e", kNameMessage},  // 129 bytes, 65 characters
      {"a", "  Ada Lovelace  ", "(no error)"},
      {"a b", "\t", kIdMessage},  // the id is checked first
  };
  for (const auto& c : cases) {
    SessionActor actor{c.id, c.name, ActorKind::agent};
    EXPECT_EQ(error_of([&] { actor.validate(); }), c.expected) << c.id << " / " << c.name;
  }
}

TEST(SessionActor, ProcessForms) {
  const std::string pid = std::to_string(::getpid());
  SessionActor desktop = SessionActor::process(ProcessRole::desktop);
  EXPECT_EQ(desktop.id, "desktop:" + pid);
  EXPECT_EQ(desktop.name, "Desktop " + pid);
  EXPECT_EQ(desktop.kind, ActorKind::human);
  SessionActor cli = SessionActor::process(ProcessRole::command_line);
  EXPECT_EQ(cli.id, "cli:" + pid);
  EXPECT_EQ(cli.name, "CLI " + pid);
  EXPECT_NO_THROW(desktop.validate());
  EXPECT_NO_THROW(cli.validate());
}

TEST(SessionActor, JsonForms) {
  SessionActor a{"agent-1", "Planner", ActorKind::agent};
  std::string text;
  json::Writer w(text);
  a.write(w);
  EXPECT_EQ(text, R"({"id":"agent-1","name":"Planner","kind":"agent"})");
  EXPECT_EQ(json::dump(a.to_value()), R"({"id":"agent-1","kind":"agent","name":"Planner"})");
  EXPECT_EQ(SessionActor::from_json_slice(text), a);

  // Lenient about members it does not know, strict about the rest.
  EXPECT_EQ(SessionActor::from_json_slice(R"({"kind":"human","note":1,"id":"x","name":"y"})"),
            (SessionActor{"x", "y", ActorKind::human}));
  EXPECT_EQ(SessionActor::from_json_slice(R"(["x","y",{"agent":null}])"), (SessionActor{"x", "y", ActorKind::agent}));
  EXPECT_EQ(SessionActor::read(json::In(a.to_value())), a);
  struct Bad {
    std::string_view text;
    std::string_view starts;
  } bad[] = {
      {R"({"id":"x","name":"y"})", "missing field `kind`"},
      {R"({"id":"x","name":"y","kind":"robot"})", "unknown variant `robot`, expected `human` or `agent`"},
      {R"(["x","y"])", "invalid length 2, expected struct SessionActor with 3 elements"},
      {R"(["x","y","human",1])", "invalid length 4"},
      {R"({"id":"x","id":"z","name":"y","kind":"human"})", "duplicate field `id`"},
  };
  for (const auto& b : bad) {
    std::string got = error_of([&] { (void)SessionActor::from_json_slice(b.text); });
    EXPECT_TRUE(got.starts_with(b.starts)) << b.text << " -> " << got;
  }
}

}  // namespace
}  // namespace rudivedava::session
