/*
 * Checks how field tables drive the reading and writing of records, with Outer holding Inner
 * values as the main example and Folder adding a fixed tag. A table is used in both directions:
 * record_text and record_value write by it, while read_record and read_positional read by it.
 * Input comes either straight from text, where refusals carry a line and column, or from a parsed
 * Value, where they carry none and keys are met in byte order. Messages are compared whole, so a
 * change to a table's names, order or options shows up in the expected strings.
 */
#include <array>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "json/fields.hpp"

using namespace rudivedava;
using json::In;
using json::Value;

namespace demo {

enum class Mode : std::uint8_t { automatic, create, open };
// Words stand in the order of the enumerators: Mode::open has value 2 and kModes[2] is "open".
// Adding or moving an enumerator means changing this array in step.
constexpr std::array<std::string_view, 3> kModes = {"auto", "create", "open"};
// The parameter has no name because just its type matters: it selects the overload, and being in
// Mode's namespace lets argument-dependent lookup find it. The same holds for record_of and its
// pointer below.
json::WordSet words_of(Mode) { return {kModes, "enum Mode"}; }

struct Inner {
  std::uint64_t cap = 0;
  bool on = false;
  bool operator==(const Inner&) const = default;
};

struct Outer {
  std::string name;
  std::uint32_t size = 0;
  std::optional<std::string> note;
  Mode mode = Mode::automatic;
  std::vector<Inner> items;
  std::optional<Inner> extra;
  // The default is not zero, so tests can tell a member left alone (-1) from one that was read or
  // cleared to 0.
  std::int64_t offset = -1;
  bool operator==(const Outer&) const = default;
};

// With when_empty, false counts as empty: Inner{2, false} is written as {"cap":2}, and reading
// that back gives false again from the default.
constexpr json::Field<Inner> kInnerFields[] = {
    json::field<&Inner::cap>("cap"),
    json::field<&Inner::on>("on", json::Presence::defaulted, json::Omit::when_empty),
};
// The counted option shows in the refusal of arrays that are too long: three elements give
// "expected 2 elements in sequence". Outer, which is described, names the struct and its size
// instead.
constexpr json::Record<Inner> kInner{"struct Inner", kInnerFields, json::Unknown::skip, json::Positional::counted};
const json::Record<Inner>& record_of(const Inner*) { return kInner; }

// The order sets three things at once: the order of written text, the place of each member in the
// positional form, and the list in unknown-field messages. Presence decides what an absent key
// means, and Omit what an empty member writes; they are independent, so note disappears when unset
// while extra is written as null.
constexpr json::Field<Outer> kOuterFields[] = {
    json::field<&Outer::name>("name"),
    json::field<&Outer::size>("size"),
    json::field<&Outer::note>("note", json::Presence::optional, json::Omit::when_empty),
    json::field<&Outer::mode>("mode", json::Presence::defaulted),
    json::field<&Outer::items>("items", json::Presence::defaulted),
    json::field<&Outer::extra>("extra", json::Presence::defaulted),
    json::field<&Outer::offset>("offset", json::Presence::defaulted),
};
constexpr json::Record<Outer> kOuter{"struct Outer", kOuterFields, json::Unknown::refuse,
                                     json::Positional::described};

struct Folder {
  std::string name;
  std::string path;
  bool operator==(const Folder&) const = default;
};

constexpr std::array<std::string_view, 1> kFolderWords = {"folder"};
// The first text is the word written and expected; the one beside the word list is what a refusal
// says was expected when the value is no string, as in "expected a place kind".
constexpr json::TagWord kFolderTag{"folder", {kFolderWords, "a place kind"}};
// The tag has a place in the written order but no member in Folder, so nothing is stored for it on
// reading. It is checked against its word and then dropped.
constexpr json::Field<Folder> kFolderFields[] = {
    json::field<&Folder::name>("name"),
    json::tag<Folder, kFolderTag>("kind"),
    json::field<&Folder::path>("path"),
};
constexpr json::Record<Folder> kFolder{"internally tagged enum Place", kFolderFields, json::Unknown::skip};

}  // namespace demo

namespace {

// The last argument is what comes back when nothing is thrown, so a text that is wrongly accepted
// fails the comparison with a readable result.
std::string text_error(std::string_view text) {
  return rdv_fixtures::error_of([&] { json::read_text(text, [](const In& in) { return json::read_record(in, demo::kOuter); }); },
                                "(accepted)");
}

// Parsing is inside the lambda too, so a syntax error or a repeated key would be reported by
// parse, before the table is consulted. Repeated keys are therefore tested through text_error.
std::string value_error(std::string_view text) {
  return rdv_fixtures::error_of(
      [&] {
        Value v = json::parse(text);
        json::read_record(In(v), demo::kOuter);
      },
      "(accepted)");
}

demo::Outer sample() {
  return demo::Outer{"cam", 7, "a \"note\"", demo::Mode::open, {{1, true}, {2, false}}, demo::Inner{3, false}, -5};
}

}  // namespace

TEST(JsonFields, WrittenFormsKeepDeclarationOrderAndOmitEmptyMembers) {
  demo::Outer o = sample();
  EXPECT_EQ(json::record_text(o, demo::kOuter),
            R"({"name":"cam","size":7,"note":"a \"note\"","mode":"open","items":[{"cap":1,"on":true},{"cap":2}],)"
            R"("extra":{"cap":3},"offset":-5})");
  o.note.reset();
  o.extra.reset();
  EXPECT_EQ(json::record_text(o, demo::kOuter),
            R"({"name":"cam","size":7,"mode":"open","items":[{"cap":1,"on":true},{"cap":2}],"extra":null,"offset":-5})");
  // The value form holds the same members as the text, keys in byte order.
  Value v = json::record_value(o, demo::kOuter);
  EXPECT_EQ(json::dump(v), R"({"extra":null,"items":[{"cap":1,"on":true},{"cap":2}],"mode":"open","name":"cam",)"
                           R"("offset":-5,"size":7})");
  EXPECT_TRUE(v["offset"].is_number_integer());
  EXPECT_TRUE(v["size"].is_number_unsigned());
}

TEST(JsonFields, EveryFormReadsBack) {
  const demo::Outer o = sample();
  EXPECT_EQ(json::read_text(json::record_text(o, demo::kOuter),
                            [](const In& in) { return json::read_record(in, demo::kOuter); }),
            o);
  // The Value holds its keys in byte order, extra first, so this also shows that reading by key
  // does not depend on the table's order.
  Value v = json::record_value(o, demo::kOuter);
  EXPECT_EQ(json::read_record(In(v), demo::kOuter), o);
  std::string pretty;
  json::Writer w(pretty, json::Layout::pretty);
  json::write_record(w, o, demo::kOuter);
  // The pretty text is read back but not compared, so its whitespace can change without failing
  // here.
  EXPECT_EQ(json::read_text(pretty, [](const In& in) { return json::read_record(in, demo::kOuter); }), o);
}

TEST(JsonFields, AbsentMembersFollowTheirPresence) {
  Value v = json::parse(R"({"size":1,"name":"a"})");
  demo::Outer o = json::read_record(In(v), demo::kOuter);
  EXPECT_EQ(o, (demo::Outer{"a", 1, std::nullopt, demo::Mode::automatic, {}, std::nullopt, -1}));
  // Null is absence only for optional members.
  v = json::parse(R"({"size":1,"name":"a","note":null,"extra":null})");
  // The member extra is defaulted, not optional, yet takes null because its type is std::optional.
  // The defaulted members offset and items have no null value and refuse it below.
  EXPECT_EQ(json::read_record(In(v), demo::kOuter), o);
  EXPECT_EQ(value_error(R"({"size":1,"name":"a","offset":null})"), "invalid type: unit value, expected i64");
  EXPECT_EQ(value_error(R"({"size":1,"name":"a","items":null})"), "invalid type: unit value, expected a sequence");
}

TEST(JsonFields, ObjectRefusals) {
  struct Case {
    const char* text;
    const char* message;
  };
  // These also fix which fault wins when there are several. With {} the first required field of
  // the table is named; with {"zz":1} the unknown key is reported ahead of the missing name; and
  // aa is reported before zz though it comes later in the text, since the parsed Value is sorted.
  const Case cases[] = {
      {R"({"name":"a"})", "missing field `size`"},
      {R"({})", "missing field `name`"},
      {R"({"name":"a","size":1,"zz":1,"aa":2})",
       "unknown field `aa`, expected one of `name`, `size`, `note`, `mode`, `items`, `extra`, `offset`"},
      {R"({"zz":1})", "unknown field `zz`, expected one of `name`, `size`, `note`, `mode`, `items`, `extra`, `offset`"},
      {R"({"name":"a","size":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","size":1,"mode":"Open"})", "unknown variant `Open`, expected one of `auto`, `create`, `open`"},
      {R"({"name":"a","size":1,"items":[{"on":true}]})", "missing field `cap`"},
      {R"({"name":"a","size":1,"items":[5]})", "invalid type: integer `5`, expected struct Inner"},
      {R"("x")", "invalid type: string \"x\", expected struct Outer"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.message) << c.text;
}

TEST(JsonFields, LenientRecordsSkipUnknownKeys) {
  Value v = json::parse(R"({"later":{"x":1},"cap":4})");
  EXPECT_EQ(json::read_record(In(v), demo::kInner), (demo::Inner{4, false}));
}

TEST(JsonFields, PositionalForms) {
  // Five elements fill name to items, and the two defaulted members left over keep nullopt and -1.
  // The inner [2,true] is itself an Inner in positional form.
  Value v = json::parse(R"(["a",1,null,"create",[[2,true]]])");
  EXPECT_EQ(json::read_record(In(v), demo::kOuter),
            (demo::Outer{"a", 1, std::nullopt, demo::Mode::create, {{2, true}}, std::nullopt, -1}));
  struct Case {
    const char* text;
    const char* message;
  };
  // Three elements are the least Outer takes, because note is third and optional, but the message
  // gives the full count of 7.
  const Case cases[] = {
      // An optional member must be given by position; defaulted ones may end the array.
      {R"(["a",1])", "invalid length 2, expected struct Outer with 7 elements"},
      {R"(["a"])", "invalid length 1, expected struct Outer with 7 elements"},
      {R"([])", "invalid length 0, expected struct Outer with 7 elements"},
      {R"(["a",1,null,"auto",[],null,0,9])", "invalid length 8, expected struct Outer with 7 elements"},
      {R"(["a",1,null,"auto",[[]]])", "invalid length 0, expected struct Inner with 2 elements"},
      {R"(["a",1,null,"auto",[[1,true,3]]])", "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error(c.text), c.message) << c.text;
}

TEST(JsonFields, PositionalFormsAfterALeadingWord) {
  Value v = json::parse(R"(["op","a",1,null])");
  demo::Outer o;
  // The 1 is the index at which the record starts, so "op" is passed over and "a" becomes name.
  json::read_positional(json::ArrayIn(In(v)), 1, demo::kOuter, o);
  EXPECT_EQ(o.name, "a");
  EXPECT_EQ(o.size, 1u);
  v = json::parse(R"(["op","a",1,null,"auto",[],null,0,1])");
  // Lengths are counted from the start index: the array has nine elements, less the leading word
  // makes 8, one more than the table's 7.
  EXPECT_EQ(rdv_fixtures::error_of([&] { json::read_positional(json::ArrayIn(In(v)), 1, demo::kOuter, o); }, ""),
            "invalid length 8, expected struct Outer with 7 elements");
}

TEST(JsonFields, EnvelopeKeyIsLeftToTheEnvelope) {
  Value v = json::parse(R"({"op":"x","name":"a","size":2})");
  demo::Outer o;
  // Since kOuter refuses unknown keys, "op" would be refused as one if it were not named here as
  // the envelope's own.
  json::read_object(In(v).object("internally tagged enum Op"), demo::kOuter, o, "op");
  EXPECT_EQ(o.size, 2u);
}

// Columns count from 1 and point at the last byte read when the fault is known: the closing brace
// for a missing field, the closing quote of the key for an unknown or repeated one, and the
// closing quote of the value for a wrong type. In {"zz":1,"extra":2} the quote that ends zz is
// byte 5.
TEST(JsonFields, RefusalsFromTextCarryPositions) {
  EXPECT_EQ(text_error(R"({"name":"a"})"), "missing field `size` at line 1 column 12");
  EXPECT_EQ(text_error(R"({"zz":1,"extra":2})"),
            "unknown field `zz`, expected one of `name`, `size`, `note`, `mode`, `items`, `extra`, `offset` at line 1 "
            "column 5");
  EXPECT_EQ(text_error(R"({"name":"a","size":"big"})"),
            "invalid type: string \"big\", expected u32 at line 1 column 24");
  EXPECT_EQ(text_error(R"({"name":"a","size":1,"items":[{"cap":1,"cap":2}]})"),
            "duplicate field `cap` at line 1 column 44");
  EXPECT_EQ(text_error("[\"a\"]"), "invalid length 1, expected struct Outer with 7 elements at line 1 column 5");
}

TEST(JsonFields, TagsAreWrittenAsTheirWordAndMissedFirst) {
  const demo::Folder f{"a", "/p"};
  EXPECT_EQ(json::record_text(f, demo::kFolder), R"({"name":"a","kind":"folder","path":"/p"})");
  EXPECT_EQ(json::dump(json::record_value(f, demo::kFolder)), R"({"kind":"folder","name":"a","path":"/p"})");
  Value v = json::parse(R"({"path":"/p","kind":"folder","name":"a"})");
  EXPECT_EQ(json::read_record(In(v), demo::kFolder), f);
  auto error = [](std::string_view text) {
    return rdv_fixtures::error_of(
        [&] {
          Value v = json::parse(text);
          json::read_record(In(v), demo::kFolder);
        },
        "(accepted)");
  };
  // Both kind and name are missing here. The tag is reported although name precedes it in the
  // table, so a missing tag takes priority over the table's order.
  EXPECT_EQ(error(R"({"path":"/p"})"), "missing field `kind`");
  EXPECT_EQ(error(R"({"kind":"folder"})"), "missing field `name`");
  // With a single word in the list the message reads "expected `folder`", without the "one of"
  // that Mode's three words give.
  EXPECT_EQ(error(R"({"kind":"s3","name":"a","path":"/p"})"), "unknown variant `s3`, expected `folder`");
  EXPECT_EQ(error(R"({"kind":1})"), "invalid type: integer `1`, expected a place kind");
}
