#include <array>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "json/record.hpp"

using namespace rudivedava;
using json::In;
using json::Value;

namespace {

struct Sample {
  std::string name;
  std::uint32_t size = 0;
  std::optional<std::string> note;
  std::size_t mode = 0;
};

constexpr std::array<std::string_view, 4> kFields = {"name", "size", "note", "mode"};
constexpr std::array<std::string_view, 3> kModes = {"auto", "create", "open"};

// A strict record: unknown keys refused, like the session operations.
Sample read_sample(const In& in) {
  Sample s;
  if (in.is_array()) {
    auto a = in.array("struct Sample");
    a.at_most(4);
    if (a.size() < 1) a.too_short(0, "struct Sample with 4 elements");
    s.name = a.at(0).string();
    if (a.size() < 2) a.too_short(1, "struct Sample with 4 elements");
    s.size = a.at(1).u32();
    return s;
  }
  auto obj = in.object("struct Sample");
  bool have_name = false, have_size = false;
  obj.each([&](const json::ObjectIn::Member& m) {
    switch (json::field_index(m.key, kFields)) {
      case 0: s.name = m.value.string(); have_name = true; break;
      case 1: s.size = m.value.u32(); have_size = true; break;
      case 2: if (!m.value.is_null()) s.note = m.value.string(); break;
      case 3: s.mode = m.value.word(kModes, "enum Mode"); break;
      default: obj.unknown_field(m, kFields);
    }
  });
  if (!have_name) obj.missing_field("name");
  if (!have_size) obj.missing_field("size");
  return s;
}

std::string text_error(std::string_view text) {
  return rdv_fixtures::error_of([&] { json::read_text(text, read_sample); }, "(accepted)");
}

std::string value_error(std::string_view text) {
  return rdv_fixtures::error_of(
      [&] {
        Value v = json::parse(text);
        read_sample(In(v));
      },
      "(accepted)");
}

}  // namespace

TEST(JsonRecord, DescribesFoundValues) {
  EXPECT_EQ(json::describe(Value(true)), "boolean `true`");
  EXPECT_EQ(json::describe(Value(std::uint64_t{5})), "integer `5`");
  EXPECT_EQ(json::describe(Value(std::int64_t{-5})), "integer `-5`");
  EXPECT_EQ(json::describe(Value(1.5)), "floating point `1.5`");
  EXPECT_EQ(json::describe(Value(1000.0)), "floating point `1000.0`");
  EXPECT_EQ(json::describe(Value("a\"b\n")), "string \"a\\\"b\\n\"");
  EXPECT_EQ(json::describe(Value(nullptr)), "unit value");
  EXPECT_EQ(json::describe(Value::array()), "sequence");
  EXPECT_EQ(json::describe(Value::object()), "map");
}

TEST(JsonRecord, QuotedTextEscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string(1, '\0'), R"("\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xc2\x80\xc2\x85\xc2\x9f", R"("\u{80}\u{85}\u{9f}")"},  // C1 controls
      {"'/\xc2\xa0\xc3\xa9", "\"'/\xc2\xa0\xc3\xa9\""},           // printable, unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(json::quoted(c.text), c.quoted) << testing::PrintToString(c.text);
}

TEST(JsonRecord, SignedNumbersBuiltInMemoryReadAsCounts) {
  // Parsed text gives non-negative numbers as unsigned; values built in code
  // from a signed number must read the same way.
  Value doc = Value::object();
  doc["name"] = "a";
  doc["size"] = std::int64_t{7};
  EXPECT_EQ(read_sample(In(doc)).size, 7u);
  const auto refusal = [&] { return rdv_fixtures::error_of([&] { (void)read_sample(In(doc)); }); };
  doc["size"] = std::int64_t{-1};
  EXPECT_EQ(refusal(), "invalid value: integer `-1`, expected u32");
  doc["size"] = std::int64_t{4294967296};
  EXPECT_EQ(refusal(), "invalid value: integer `4294967296`, expected u32");
}

TEST(JsonRecord, RefusalsFromDocumentValues) {
  EXPECT_EQ(value_error(R"({"name":"a"})"), "missing field `size`");
  EXPECT_EQ(value_error(R"({"name":"a","size":1,"zz":1,"extra":2})"),
            "unknown field `extra`, expected one of `name`, `size`, `note`, `mode`");
  EXPECT_EQ(value_error(R"({"name":5,"size":1})"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(value_error(R"({"name":"a","size":-1})"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(value_error(R"({"name":"a","size":4294967296})"),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(value_error(R"({"name":"a","size":1.5})"), "invalid type: floating point `1.5`, expected u32");
  EXPECT_EQ(value_error(R"({"name":null,"size":1})"), "invalid type: unit value, expected a string");
  EXPECT_EQ(value_error(R"({"name":"a","size":1,"mode":"Open"})"),
            "unknown variant `Open`, expected one of `auto`, `create`, `open`");
  EXPECT_EQ(value_error(R"("x")"), "invalid type: string \"x\", expected struct Sample");
  EXPECT_EQ(value_error(R"(["a"])"), "invalid length 1, expected struct Sample with 4 elements");
  EXPECT_EQ(value_error(R"(["a",1,null,"auto","x"])"), "invalid length 5, expected 4 elements in sequence");
}

TEST(JsonRecord, SignedWholeNumbersKeepTheirRange) {
  EXPECT_EQ(json::In(json::Value(std::uint64_t{9223372036854775807u})).i64(), INT64_MAX);
  EXPECT_EQ(json::In(json::Value(INT64_MIN)).i64(), INT64_MIN);
  try {
    (void)json::In(json::Value(std::uint64_t{9223372036854775808u})).i64();
    ADD_FAILURE() << "read";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "invalid value: integer `9223372036854775808`, expected i64");
  }
}

TEST(JsonRecord, RefusalsFromTextCarryPositions) {
  EXPECT_EQ(text_error(R"({"name":"a"})"), "missing field `size` at line 1 column 12");
  EXPECT_EQ(text_error(R"({"extra":1,"name":"a","size":1})"),
            "unknown field `extra`, expected one of `name`, `size`, `note`, `mode` at line 1 column 8");
  EXPECT_EQ(text_error(R"({"name":"a","size":"big"})"),
            "invalid type: string \"big\", expected u32 at line 1 column 24");
  EXPECT_EQ(text_error(R"({"name":"a","size":[1]})"), "invalid type: sequence, expected u32 at line 1 column 19");
}

TEST(JsonRecord, TextOrderDecidesWhichFaultIsReported) {
  // From text the reader meets "zz" first; from a document value "extra" sorts first.
  EXPECT_EQ(text_error(R"({"zz":1,"extra":2})"),
            "unknown field `zz`, expected one of `name`, `size`, `note`, `mode` at line 1 column 5");
  EXPECT_EQ(value_error(R"({"zz":1,"extra":2})"),
            "unknown field `extra`, expected one of `name`, `size`, `note`, `mode`");
}

TEST(JsonRecord, WordsAcceptTheSingleKeyObjectForm) {
  Value v = json::parse(R"({"name":"a","size":1,"mode":{"open":null}})");
  EXPECT_EQ(read_sample(In(v)).mode, 2u);
  v = json::parse(R"({"name":"a","size":1,"mode":{"create":{}}})");
  EXPECT_EQ(read_sample(In(v)).mode, 1u);
  EXPECT_EQ(value_error(R"({"name":"a","size":1,"mode":{"open":1}})"),
            "invalid type: integer `1`, expected unit variant");
}

TEST(JsonRecord, TooManyElementsNameTheCountInTheSingularForOne) {
  struct Case {
    const char* text;
    std::size_t keys;
    std::string message;
  };
  const Case cases[] = {
      {"[1,2]", 1, "invalid length 2, expected 1 element in sequence"},
      {"[1,2,3]", 2, "invalid length 3, expected 2 elements in sequence"},
      {"[1]", 0, "invalid length 1, expected 0 elements in sequence"},
      {"[1,2]", 2, "(accepted)"},
  };
  for (const auto& c : cases) {
    Value v = json::parse(c.text);
    EXPECT_EQ(rdv_fixtures::error_of([&] { json::ArrayIn(In(v)).at_most(c.keys); }, "(accepted)"), c.message)
        << c.text << " with " << c.keys;
  }
}

TEST(JsonRecord, OneOfFormsTheExpectation) {
  std::array<std::string_view, 1> one = {"a"};
  std::array<std::string_view, 2> two = {"a", "b"};
  EXPECT_EQ(json::one_of(one), "`a`");
  EXPECT_EQ(json::one_of(two), "`a` or `b`");
}
