/*
 * Drives FeatureInfo through three jobs: judging typed text against a record's kind and bounds,
 * converting records to and from JSON, and turning kind words into node kinds. Records are built
 * by one helper, and two others turn a thrown Error into its text, so refusals and successes sit
 * in the same table and are compared as exact strings. JSON goes out through write and to_value
 * and comes back through list_from_slice, from_slice and from_value, so each form is checked
 * against another. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include "genicam/feature_info.hpp"

using namespace rudivedava;
using genicam::FeatureInfo;

namespace {

// Passing {} for a bound leaves it absent, which is not the same as zero. Fields not set here keep
// FeatureInfo's own defaults. The fixed name is what the expected messages in ValidationByKind
// begin with.
FeatureInfo record(std::string kind, std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt,
                   std::optional<double> inc = std::nullopt, std::vector<std::string> choices = {}) {
  FeatureInfo f;
  f.name = "Feat";
  f.display_name = "Feat";
  f.kind = std::move(kind);
  f.min = min;
  f.max = max;
  f.inc = inc;
  f.choices = std::move(choices);
  return f;
}

// validate_input reports a refusal by throwing, so a normal return means acceptance. Only Error is
// caught; another exception type would fail the test instead of being compared.
std::string check(const FeatureInfo& f, std::string_view text) {
  try {
    f.validate_input(text);
  } catch (const Error& e) {
    return e.text();
  }
  return "ok";
}

std::string list_error(std::string_view text) {
  try {
    FeatureInfo::list_from_slice(text);
  } catch (const Error& e) {
    return e.text();
  }
  return "(accepted)";
}

// The closing brace is left off so that a test can append more keys before closing the object. Its
// length matters: with the leading bracket it takes 98 columns, and the appended "min":"low" ends
// at column 110, the position expected in ReadingRules.
constexpr std::string_view kMinimal =
    R"({"name":"Gain","display_name":"Gain","kind":"Float","writable":true,"description":"","choices":[])";

}  // namespace

TEST(FeatureInfoInput, ValidationByKind) {
  const FeatureInfo enumeration = record("Enumeration", {}, {}, {}, {"Off", "Continuous"});
  // Accepts 16, 32 and so on up to 1024. The text 1040 lies on this grid, so only Max can refuse
  // it, while 40 is inside the bounds and fails because 40 - 16 = 24 is no multiple of 16.
  const FeatureInfo grid = record("Integer", 16, 1024, 16);
  // The upper literal has no exact double and rounds to 2^63, one above the largest signed 64-bit
  // integer. The table expects this Max not to refuse even 2^64 - 1.
  const FeatureInfo wide = record("Integer", -9223372036854775808.0, 9223372036854775807.0, 1);
  struct Case {
    FeatureInfo f;
    // A std::string rather than a character pointer, so that the rows with a NUL inside keep all
    // five bytes.
    std::string text;
    std::string result;
  };
  // Enumeration text must match a choice exactly, with no trimming or case folding, whereas
  // Boolean accepts " ON ". With Min absent the grid starts at 0: 48 is 3 * 16 and passes, 40 does
  // not. In the IntReg row the text is Min + 1, off a grid of 7, and still passes. An increment
  // does not bind a Float, so 0.3 passes with a step of 0.5. Crossed bounds are refused whatever
  // the text is.
  const Case cases[] = {
      {enumeration, "Continuous", "ok"},
      {enumeration, "continuous", "Feat must be one of: Off, Continuous"},
      {enumeration, " Continuous", "Feat must be one of: Off, Continuous"},
      {record("Enumeration"), "Off", "Feat must be one of: "},
      {record("StringReg"), std::string("ab\0cd", 5), "Feat cannot contain a NUL character"},
      {record("String"), std::string("ab\0cd", 5), "ok"},
      {record("Boolean"), " ON ", "ok"},
      {record("Boolean"), "yes", "Feat must be true or false (also accepts 1/0 and on/off)"},
      {record("Command"), "1", "use execute for command Feat"},
      {grid, "32", "ok"},
      {grid, "40", "Feat requires increment 16 from 16"},
      {grid, "1040", "Feat violates Max=1024; enter 1024 or less"},
      {grid, "8", "Feat violates Min=16; enter 16 or greater"},
      {grid, "0x20", "ok"},
      {grid, "32.5", "Feat requires an exact integer: fractional values are not allowed"},
      {wide, "18446744073709551615", "ok"},
      {wide, "-9223372036854775808", "ok"},
      {record("Integer", std::nullopt, 100, 16), "48", "ok"},
      {record("Integer", std::nullopt, 100, 16), "40", "Feat requires increment 16 from 0"},
      // A lower bound too large to be exact drops the grid too.
      {record("IntReg", 9007199254740992.0, std::nullopt, 7), "9007199254740993", "ok"},
      {record("Float", 0, 1, 0.5), "0.3", "ok"},
      {record("Float", 0.5, 10.0), "10.5", "Feat violates Max=10; enter 10 or less"},
      {record("Float", 10, 0.5), "1", "Feat has invalid camera bounds"},
      {record("Float"), "abc", "Feat requires a finite number: invalid numeric value: invalid float literal"},
  };
  for (const auto& c : cases) {
    std::string got = check(c.f, c.text);
    EXPECT_EQ(got, c.result) << c.f.kind.word() << " " << c.text;
  }
  FeatureInfo read_only = grid;
  // Only the text is judged: a record that cannot be written still accepts a valid value, so
  // callers have to look at writable themselves.
  read_only.writable = false;
  EXPECT_EQ(check(read_only, "32"), "ok");
}

TEST(FeatureInfoJson, WritesEveryKeyWithNullsAndFloatBounds) {
  FeatureInfo f = record("Integer", 16, 4096, 16);
  f.name = "Width";
  f.display_name = "Image width";
  f.value = json::Value(std::uint64_t{640});
  f.writable = true;
  f.description = "Width of the image";
  // The value tree dumps its keys in alphabetical order, unlike the writer below. Bounds are
  // doubles and print as 16.0, while the value keeps its integer form, 640.
  EXPECT_EQ(json::dump(f.to_value()),
            R"({"choices":[],"description":"Width of the image","display_name":"Image width","error":null,)"
            R"("inc":16.0,"kind":"Integer","max":4096.0,"min":16.0,"name":"Width","unit":null,"value":640,)"
            R"("writable":true})");
  std::string out;
  json::Writer w(out);
  f.write(w);
  // The writer emits keys in the record's field order, the same order the array form in
  // ReadingRules relies on. Absent optionals are written as null rather than left out.
  EXPECT_EQ(out, R"({"name":"Width","display_name":"Image width","kind":"Integer","value":640,"writable":true,)"
                 R"("description":"Width of the image","unit":null,"min":16.0,"max":4096.0,"inc":16.0,)"
                 R"("choices":[],"error":null})");
  auto back = FeatureInfo::list_from_slice("[" + out + "]");
  // ASSERT stops the test here, so back[0] is not touched when the list is empty.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], f);
  EXPECT_EQ(FeatureInfo::from_value(f.to_value()), f);

  // JSON has no NaN, so such a bound turns into null. This comes last because a NaN never equals
  // itself and would spoil the equality checks above.
  f.min = std::nan("");
  EXPECT_TRUE(f.to_value()["min"].is_null());
}

TEST(FeatureInfoJson, ReadingRules) {
  std::string minimal(kMinimal);
  // An unknown key is skipped together with its nested object, and an explicit null reads the same
  // as a missing optional.
  auto one = FeatureInfo::list_from_slice("[" + minimal + R"(,"hint":{"a":1},"unit":null,"value":null})" + "]");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].unit.has_value());
  EXPECT_FALSE(one[0].value.has_value());
  // The value may be any JSON, here a mixed array, and whole-number bounds are read into doubles.
  auto valued = FeatureInfo::list_from_slice("[" + minimal + R"(,"value":[1,"x"],"min":-3,"inc":2})" + "]");
  EXPECT_EQ(json::dump(*valued[0].value), R"([1,"x"])");
  EXPECT_EQ(valued[0].min, -3.0);
  EXPECT_EQ(valued[0].inc, 2.0);
  // One record alone reads by the same rules as one inside a list.
  EXPECT_EQ(FeatureInfo::from_slice(minimal + R"(,"hint":1})"), one[0]);

  struct Case {
    std::string text;
    std::string error;
  };
  // The columns show when each fault is noticed. A missing field is reported at the closing brace,
  // and name comes first although other fields are missing too. A wrong type is reported at the
  // end of the offending value, a duplicate at the end of the second key, and a top-level map at
  // column 0.
  const Case cases[] = {
      {R"([{"name":"a","display_name":"a","kind":"Float","writable":true,"description":""}])",
       "missing field `choices` at line 1 column 80"},
      {R"([{"kind":"Float","choices":[]}])", "missing field `name` at line 1 column 30"},
      {R"([{"name":null}])", "invalid type: unit value, expected a string at line 1 column 13"},
      {R"([{"name":"a","name":"b"}])", "duplicate field `name` at line 1 column 19"},
      {"[" + minimal + R"(,"min":"low"}])", "invalid type: string \"low\", expected f64 at line 1 column 110"},
      {R"([["a","a","Float",null,true,""]])", "invalid length 6, expected struct FeatureInfo with 12 elements at line 1 column 31"},
      {R"({"name":"a"})", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_error(c.text), c.error) << c.text;

  // An array is read by position and needs all twelve elements, null standing for an absent
  // optional.
  auto arr = FeatureInfo::list_from_slice(R"([["a","A","Enumeration","On",false,"d",null,null,null,null,["On"],null]])");
  EXPECT_EQ(arr[0].choices, std::vector<std::string>{"On"});
  EXPECT_EQ(arr[0].value, json::Value("On"));
}

TEST(FeatureInfoKind, WordsReadAsKindsAndAnswerTheirQuestions) {
  using genicam::NodeKind;
  struct Case {
    const char* word;
    NodeKind node;
    bool value;
    bool command;
    bool window_command;  // the window's looser reading
  };
  // A known kind answers by its node, so the register kinds are not values. An unknown word
  // becomes other: StructReg is not a value but IntKey is. Lower-case command fails the exact
  // is_command test and passes only the looser reads_as.
  const Case cases[] = {
      {"Integer", NodeKind::integer, true, false, false},
      {"Enumeration", NodeKind::enumeration, true, false, false},
      {"IntSwissKnife", NodeKind::int_swiss_knife, true, false, false},
      {"Command", NodeKind::command, false, true, true},
      {"IntReg", NodeKind::int_reg, false, false, false},
      {"MaskedIntReg", NodeKind::masked_int_reg, false, false, false},
      {"StringReg", NodeKind::string_reg, false, false, false},
      // Words this build does not know keep the older word rules.
      {"StructReg", NodeKind::other, false, false, false},
      {"IntKey", NodeKind::other, true, false, false},
      {"command", NodeKind::other, true, false, true},
      {"COMMAND", NodeKind::other, true, false, true},
      {"", NodeKind::other, true, false, false},
  };
  for (const auto& c : cases) {
    const FeatureInfo f = record(c.word);
    EXPECT_EQ(f.kind.node(), c.node) << c.word;
    // The word is kept as given, even where the node is only other.
    EXPECT_EQ(f.kind.word(), c.word);
    EXPECT_EQ(f.is_value(), c.value) << c.word;
    EXPECT_EQ(f.is_command(), c.command) << c.word;
    EXPECT_EQ(f.kind.reads_as(NodeKind::command), c.window_command) << c.word;
  }
  EXPECT_TRUE(record("bool").kind.reads_as(NodeKind::boolean));
  EXPECT_TRUE(record("float").kind.reads_as(NodeKind::float_));
  EXPECT_FALSE(record("float").kind.reads_as(NodeKind::integer));
  // A kind built from a node has no source word, so the word comes from the node itself.
  EXPECT_EQ(genicam::FeatureKind(NodeKind::masked_int_reg).word(), "MaskedIntReg");
}

TEST(FeatureInfoKind, AnUnknownWordSurvivesEveryForm) {
  FeatureInfo f = record("IntKey");
  std::string out;
  json::Writer w(out);
  f.write(w);
  EXPECT_NE(out.find(R"("kind":"IntKey")"), std::string::npos) << out;
  // at(0) throws on an empty list, where operator[] would be undefined.
  const FeatureInfo back = FeatureInfo::list_from_slice("[" + out + "]").at(0);
  EXPECT_EQ(back, f);
  EXPECT_EQ(back.kind.word(), "IntKey");
  EXPECT_EQ(FeatureInfo::from_value(f.to_value()).kind.word(), "IntKey");
  EXPECT_EQ(f.to_value()["kind"], json::Value("IntKey"));
  // The kind stays a required text.
  EXPECT_EQ(list_error(R"([["a","a",7,null,true,"",null,null,null,null,[],null]])"),
            "invalid type: integer `7`, expected a string at line 1 column 11");
}
