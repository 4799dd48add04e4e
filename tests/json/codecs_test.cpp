/*
 * Reads and writes one small record through codecs that wrap other codecs, and checks both the
 * results and the exact refusal messages. The helpers read and read_error each parse text into a
 * Value and pass it to read_record with the same table, kEnvelope, so accepted and refused inputs
 * take the same path.
 */
#include "json/codecs.hpp"

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"

using namespace rudivedava;
using json::In;
using json::Value;

namespace {

struct Envelope {
  std::optional<std::string> who;
  std::vector<std::string> tags;
  std::vector<std::uint64_t> few;
  bool operator==(const Envelope&) const = default;
};

// The order here shows in the results: record_text writes members in it, and the unknown-field
// message lists the keys in it, the ignored one included.
constexpr json::Field<Envelope> kEnvelopeFields[] = {
    json::field<&Envelope::who, json::Present<json::Codec<std::string>>>("who", json::Presence::optional),
    json::field<&Envelope::tags, json::EmptyIfNull<json::Codec<std::vector<std::string>>>>(
        "tags", json::Presence::optional),
    json::field<&Envelope::few, json::AtMost<2, json::Codec<std::vector<std::uint64_t>>>>(
        "few", json::Presence::optional),
    json::ignored<Envelope>("legacy"),
};
constexpr json::Record<Envelope> kEnvelope{"struct Envelope", kEnvelopeFields};

std::string read_error(const char* text) {
  return rdv_fixtures::error_of([&] {
    const Value v = json::parse(text);
    json::read_record(In(v), kEnvelope);
  });
}

Envelope read(const char* text) {
  const Value v = json::parse(text);
  return json::read_record(In(v), kEnvelope);
}

}  // namespace

// A present member is read even when null; an empty-if-null one takes null
// as empty; a bounded list refuses its length before any element; an
// ignored key takes anything and is never written.
TEST(JsonCodecs, ValueRulesOfTheWrappingCodecs) {
  EXPECT_EQ(read("{}"), Envelope{});
  EXPECT_EQ(read(R"({"who":"me","tags":null,"few":[1,2],"legacy":{"any":[1]}})"),
            (Envelope{"me", {}, {1, 2}}));
  EXPECT_EQ(read(R"({"tags":["a","b"]})").tags, (std::vector<std::string>{"a", "b"}));
  struct Case {
    const char* text;
    const char* message;
  };
  // In the third case the list has three elements and the last is a string. The message is about
  // length 3, not about the string, so the bound of 2 is applied before that element is read.
  const Case cases[] = {
      {R"({"who":null})", "invalid type: unit value, expected a string"},
      {R"({"tags":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"few":[1,2,"x"]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"few":{}})", "invalid type: map, expected a sequence"},
      {R"({"other":1})", "unknown field `other`, expected one of `who`, `tags`, `few`, `legacy`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;

  EXPECT_EQ(json::record_text(Envelope{"me", {"a"}, {3}}, kEnvelope), R"({"who":"me","tags":["a"],"few":[3]})");
  // No field here asks to be omitted when empty, so an empty Envelope still writes all three
  // members, with the unset who as null.
  EXPECT_EQ(json::record_value(Envelope{}, kEnvelope), json::parse(R"({"who":null,"tags":[],"few":[]})"));
}
