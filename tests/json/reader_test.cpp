#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "json/json.hpp"
#include "json/members.hpp"

using namespace rudivedava;
using json::Value;

namespace {
std::string parse_error(std::string_view text, const json::ParseOptions& options = {}) {
  return rdv_fixtures::error_of([&] { json::parse(text, options); }, "(accepted)");
}
}  // namespace

TEST(JsonReader, RefusesMalformedTextWithPositions) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"op\":\"status\"}x", "trailing characters at line 1 column 16"},
      {"{\"op\":\"status\",\"op\":\"jobs\"}", "duplicate field `op` at line 1 column 19"},
      {"{\"a\":{\"b\":1,\"b\":2}}", "duplicate field `b` at line 1 column 15"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate field `a` at line 3 column 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.message) << "text: " << c.text;
  }
}

TEST(JsonReader, NumbersKeepTheirKinds) {
  EXPECT_TRUE(json::parse("5").is_number_unsigned());
  EXPECT_TRUE(json::parse("-5").is_number_integer());
  EXPECT_EQ(json::parse("-9223372036854775808").get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(json::parse("-9223372036854775809").is_number_float());
  EXPECT_EQ(json::parse("18446744073709551615").get<std::uint64_t>(), UINT64_MAX);
  Value big = json::parse("18446744073709551616");
  ASSERT_TRUE(big.is_number_float());
  EXPECT_EQ(big.get<double>(), 18446744073709551616.0);
  // Every last digit past the largest unsigned value overflows, and so
  // does every longer number.
  for (const char* text : {"18446744073709551619", "18446744073709551620", "184467440737095516150", "99999999999999999999"})
    EXPECT_TRUE(json::parse(text).is_number_float()) << text;
  EXPECT_EQ(json::parse("18446744073709551609").get<std::uint64_t>(), 18446744073709551609ULL);
  EXPECT_EQ(json::parse("1844674407370955161").get<std::uint64_t>(), 1844674407370955161ULL);
  EXPECT_TRUE(json::parse("1.0").is_number_float());
  EXPECT_TRUE(json::parse("1e2").is_number_float());
  EXPECT_EQ(json::parse("0.1").get<double>(), 0.1);
  EXPECT_EQ(json::parse("1e-400").get<double>(), 0.0);
  EXPECT_TRUE(json::parse("4.9e-324").get<double>() > 0);
}

TEST(JsonReader, StringsDecodeEscapesAndUtf8) {
  EXPECT_EQ(json::parse(R"("a\"b\\c\/\b\f\n\r\t")").get<std::string>(), "a\"b\\c/\b\f\n\r\t");
  EXPECT_EQ(json::parse(R"("\u00e9\ud83d\ude00")").get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(json::parse("\"\xc3\xa9\"").get<std::string>(), "\xc3\xa9");
  EXPECT_EQ(json::parse(R"("\u0000")").get<std::string>(), std::string(1, '\0'));
}

TEST(JsonReader, ObjectsAreKeySortedAndWhitespaceIsAllowedAround) {
  Value v = json::parse(" \n\t{\"b\":1,\"a\":[true,false,null],\"ab\":{}}\r\n ");
  std::string keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(keys, "a,ab,b,");
}

TEST(JsonReader, NestingLimitCountsEveryLevel) {
  auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  EXPECT_NO_THROW(json::parse(nested(127)));
  EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
  // A huge nesting is refused without deep recursion.
  EXPECT_EQ(parse_error(std::string(1000000, '['), {}),
            "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, SizeLimitIsCheckedFirst) {
  json::ParseOptions options;
  options.max_bytes = 4;
  EXPECT_EQ(parse_error("[1,2]", options), "JSON text of 5 bytes exceeds the limit of 4 bytes");
  EXPECT_NO_THROW(json::parse("[12]", options));
}

TEST(JsonReader, LocatedParseRecordsMembersInTextOrder) {
  json::Located doc = json::parse_located("{\"b\":1, \"a\":[2,3]}");
  ASSERT_EQ(doc.loc.members.size(), 2u);
  EXPECT_EQ(doc.loc.members[0].key, "b");
  EXPECT_EQ(doc.loc.members[0].key_end, 4u);
  EXPECT_EQ(doc.loc.members[1].key, "a");
  EXPECT_EQ(doc.loc.members[1].loc->start, 12u);
  EXPECT_EQ(doc.loc.members[1].loc->end, 17u);
  EXPECT_EQ(doc.loc.members[1].loc->items.size(), 2u);
  EXPECT_EQ(doc.loc.end, 18u);
}

TEST(JsonReader, MemberFilterKeepsOnlyNamedMembersAndRefusesAsTheFullReading) {
  static constexpr std::string_view kKeep[] = {"seq", "run", "v"};
  std::array<Value, 3> kept;
  json::MembersFound found = json::parse_members(
      R"({"run":"r1","text":"a\u00e9\n","seq":7,"nested":{"a":[1,{"b":null}],"c":-2.5e3},"flag":true})", kKeep, kept);
  EXPECT_TRUE(found.object);
  EXPECT_EQ(found.present.to_ulong(), 0b011u);
  EXPECT_EQ(kept[0], Value(7u));
  EXPECT_EQ(kept[1], Value("r1"));
  // The next record into the same places: each present member written
  // over, an escaped key found by what it stands for, nested members of
  // the same names left alone.
  found = json::parse_members(R"({"r\u0075n":"a-much-longer-run-name-than-before","x":{"seq":9,"v":1}})", kKeep, kept);
  EXPECT_EQ(found.present.to_ulong(), 0b010u);
  EXPECT_EQ(kept[1], Value("a-much-longer-run-name-than-before"));
  EXPECT_EQ(kept[0], Value(7u));
  found = json::parse_members(" [1,{\"seq\":2}]", kKeep, kept);
  EXPECT_FALSE(found.object);
  EXPECT_EQ(found.present.to_ulong(), 0u);
  EXPECT_FALSE(json::parse_members("\"{\"", kKeep, kept).object);

  // Whatever is dropped is still read in full: each fault gives the full
  // reading's message at the same place.
  const std::string bodies[] = {
      "{\"a\":1,\"a\":2}", "[1 2]", "\"a\x01\"", "\"\\q\"", "\"\\udc00\"", "\"\xff\"", "1e400", "01", "nulx", "[1,]",
      "{\"a\":{\"b\":1,\"b\":2}}", "{1:2}", "\"abc",
  };
  for (const std::string& body : bodies) {
    const std::string text = "{\"seq\":1,\"drop\":" + body + "}";
    const std::string full = parse_error(text);
    ASSERT_NE(full, "(accepted)") << text;
    EXPECT_EQ(rdv_fixtures::error_of([&] { json::parse_members(text, kKeep, kept); }, "(accepted)"), full) << text;
  }
  // A key repeated across dropped and kept members, or among dropped ones.
  for (const std::string text : {R"({"drop":1,"seq":1,"drop":2})", R"({"seq":1,"seq":2})", R"({"seq":1}x)"}) {
    EXPECT_EQ(rdv_fixtures::error_of([&] { json::parse_members(text, kKeep, kept); }, "(accepted)"), parse_error(text))
        << text;
  }
  // Objects with many keys: a repeat among the first ones and among the later ones.
  std::string many = "{";
  for (int k = 0; k < 20; ++k) many += "\"k" + std::to_string(k) + "\":" + std::to_string(k) + ",";
  for (const std::string repeat : {"\"k2\":0}", "\"k18\":0}", "\"k20\":0}"}) {
    const std::string text = "{\"seq\":1,\"drop\":" + many + repeat + "}";
    EXPECT_EQ(rdv_fixtures::error_of([&] { json::parse_members(text, kKeep, kept); }, "(accepted)"), parse_error(text))
        << repeat;
  }
  std::string deep = "{\"drop\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(rdv_fixtures::error_of([&] { json::parse_members(deep, kKeep, kept); }, "(accepted)"), parse_error(deep));
}

TEST(JsonReader, LongStringsStopAtTheFirstSpecialByteWherever) {
  // Long texts are passed over in blocks of up to 128 bytes: a special byte
  // at every place of every block size, with texts of every length after it.
  for (std::size_t at = 0; at < 300; ++at) {
    const std::string before(at, 'a');
    const std::string after(20 + at % 150, 'b');
    EXPECT_EQ(parse_error("\"" + before + "\x01" + after + "\""),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(at + 2))
        << at;
    EXPECT_EQ(json::parse("\"" + before + "\\n\xc3\xa9\\\"" + after + "\""), Value(before + "\n\xc3\xa9\"" + after))
        << at;
    EXPECT_EQ(parse_error("\"" + before + "\xff" + after + "\""),
              "invalid unicode code point at line 1 column " + std::to_string(at + 2))
        << at;
    EXPECT_EQ(json::parse("[\"" + before + "\"," + "\"" + after + "\"]"), Value::array({before, after})) << at;
  }
  // Every byte other than the quote and the backslash, deep in a long text.
  const std::string before(100, 'a');
  const std::string after(60, 'b');
  for (unsigned c = 0; c < 256; ++c) {
    if (c == '"' || c == '\\') continue;
    const std::string text = "\"" + before + static_cast<char>(c) + after + "\"";
    if (c < 0x20) {
      // A line end is placed on the line it starts.
      EXPECT_EQ(parse_error(text), std::string("control character (\\u0000-\\u001F) found while parsing a string at ") +
                                       (c == '\n' ? "line 2 column 0" : "line 1 column 102"))
          << c;
    } else if (c >= 0x80) {
      EXPECT_EQ(parse_error(text), "invalid unicode code point at line 1 column 102") << c;
    } else {
      EXPECT_EQ(json::parse(text), Value(before + static_cast<char>(c) + after)) << c;
    }
  }
}

namespace {
constexpr std::string_view kLineKeep[] = {"seq", "run", "v"};

// The one-pass reading of `text`, as the strict reader's view of it: the
// line it accepted must be one `parse` accepts, ending at the first line end.
std::optional<std::size_t> checked_line(std::string_view text, std::array<std::string_view, 3>& raw) {
  const std::optional<std::size_t> end = json::compact_object_line(text, kLineKeep, raw);
  if (end) {
    EXPECT_EQ(*end, text.find('\n')) << text;
    EXPECT_EQ(parse_error(text.substr(0, *end)), "(accepted)") << text;
  }
  return end;
}
}  // namespace

TEST(JsonReader, CompactLinesAreCheckedInThePassThatFindsTheirEnd) {
  std::array<std::string_view, 3> raw;
  // Lines the writer makes: found whole, the kept members as they stand.
  const std::string good =
      R"({"a":[],"b":{},"kind":"t\u00e9\ud83d\ude00\n\"\\\/\b\f\r\t","n":[-0,0.5,-12.25,1234567890123456789,1.5e-07,9999999999999999999.9E+99,2e1,true,false,null],)"
      R"("o":{"x":[{"y":"\u00e9t\u00e9"}]},"run":"r-1","seq":42,"text":")" + std::string(300, 'w') + "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + R"(","v":1})";
  ASSERT_EQ(checked_line(good + "\n{\"next\":1}\n", raw), good.size());
  EXPECT_EQ(raw[0], "42");
  EXPECT_EQ(raw[1], "\"r-1\"");
  EXPECT_EQ(raw[2], "1");
  ASSERT_EQ(checked_line("{}\n", raw), 2u);
  EXPECT_EQ(raw[0], "");  // absent members have no text

  // Bad lines and lines this reading leaves to the strict one: never
  // accepted, whatever the strict reader then says.
  std::string deep = "{\"d\":" + std::string(126, '[') + std::string(126, ']') + "}";
  std::string wide = "{";
  for (int k = 0; k < 17; ++k) wide += "\"k" + std::to_string(k) + "\":0,";
  wide.back() = '}';
  const std::string left[] = {
      R"({"a":1,"a":2})", R"({"a":{"b":1,"b":2}})", R"({"a":[1 2]})", "{\"a\":\"x\x01\"}", R"({"a":"\q"})",
      R"({"a":"\udc00"})", R"({"a":"\ud800x"})", R"({"a":"\ud800\u0041"})", "{\"a\":\"\xff\"}", "{\"a\":\"\xe2\x82\"}",
      "{\"a\":\"\xed\xa0\x80\"}", R"({"a":1e400})", R"({"a":1e100})", R"({"a":1e})",
      R"({"a":1e+})", R"({"a":1.5e-})", R"({"a":01})", R"({"a":-})", R"({"a":1.})",
      R"({"a":.5})", R"({"a":nulx})", R"({"a":nul})", R"({"a":[1,]})", R"({"a":1,})", R"({1:2})", R"({"a" :1})",
      R"({ "a":1})", R"({"a":1} )", "{\"a\":1}\r", R"({"a":12345678901234567890})", R"({"\u0061":1})", R"([1])",
      R"("{")", R"({"a":"abc)", R"({"a":1}x)", R"({"a":1)", "{\"a\":\"x\ny\"}", R"({"a":tru)", deep, wide,
  };
  for (const std::string& line : left) EXPECT_EQ(checked_line(line + "\n", raw), std::nullopt) << line;

  // Keys in the writer's order are checked against the one before only, and
  // others against all: a repeated key is refused in either case, whatever
  // its length, its bytes or its place in the line.
  struct Keys {
    std::string members;
    bool accepted;
  };
  const Keys keys[] = {
      {R"("a":1,"b":2,"c":3)", true},                {R"("c":1,"b":2,"a":3)", true},
      {R"("b":1,"a":2,"b":3)", false},               {R"("a":1,"b":2,"a":3)", false},
      {R"("a":1,"c":2,"b":3,"c":4)", false},         {R"("seg":1,"segment":2,"seq":3)", true},
      {R"("segment":1,"seg":2,"segment":3)", false}, {R"("abcdefgh1":1,"abcdefgh2":2)", true},
      {R"("abcdefgh2":1,"abcdefgh1":2)", true},      {R"("abcdefgh1":1,"abcdefgh1":2)", false},
      {R"("abcdefgh":1,"abcdefgh":2)", false},       {R"("abcdefg":1,"abcdefgh":2)", true},
      {R"("":1,"a":2)", true},                       {R"("":1,"":2)", false},
      {"\"z\":1,\"\xc3\xa9\":2", true},              {"\"\xc3\xa9\":1,\"z\":2", true},
      {"\"\xc3\xa9\":1,\"z\":2,\"\xc3\xa9\":3", false},
  };
  for (const Keys& k : keys) {
    // At the end of the line, and early in a longer one.
    for (const std::string& line : {"{" + k.members + "}", "{" + k.members + R"(,"~~~~~~~~~~~~~~~~":0})"}) {
      EXPECT_EQ(checked_line(line + "\n", raw).has_value(), k.accepted) << line;
      EXPECT_EQ(parse_error(line) == "(accepted)", k.accepted) << line;
    }
  }
  EXPECT_EQ(checked_line(good, raw), std::nullopt);  // no line end yet

  // Each byte of a good line changed, dropped or doubled: whatever is
  // accepted, the strict reader accepts too (checked_line).
  const std::string changes[] = {"", "\n", "\"", "\\", "{", "}", "[", "]", ",", ":", "0", "-", ".", "e", " ", "\x01",
                                 "\x80", "\xc3", "u", "n"};
  for (std::size_t at = 0; at < good.size(); at += at < 120 ? 1 : 37) {
    for (const std::string& change : changes) {
      checked_line(good.substr(0, at) + change + good.substr(at + 1) + "\n", raw);
      checked_line(good.substr(0, at) + change + good.substr(at) + "\n", raw);
    }
  }
}

TEST(JsonReader, CompactLinesReadAlikeWhereverTheirValuesFallAgainstBlocksOf64Bytes) {
  // Strings and digit runs end where the bits of their 64 bytes say: each
  // member is moved across two block edges, and the line end with it, up
  // to the end of the text.
  const std::string text(100, 'y');
  struct Case {
    std::string members;  // after the member that moves the rest
    bool accepted;
  };
  const Case cases[] = {
      {R"("n":1234567890123456789,"run":"r-1","seq":42,"t":")" + text + R"(","v":1})", true},
      {R"("s":")" + std::string(64, 's') + R"(","t":")" + std::string(128, 't') + R"(","u":[")" + std::string(63, 'u') +
           R"("],"v":1})",
       true},
      {R"("n":[0,7,-12.5e+3],"seq":42,"v":1})", true},
      {R"("n":1234567x90,"v":1})", false},
      {R"("n":12345678901234567890,"v":1})", false},
      {R"("n":012,"v":1})", false},
      {R"("t":")" + text.substr(0, 40) + "\x01" + text.substr(40) + R"(","v":1})", false},
      {R"("t":")" + text + R"(","v":1)", false},  // no closing brace
  };
  std::array<std::string_view, 3> raw;
  for (std::size_t shift = 0; shift < 140; ++shift) {
    const std::string start = R"({"a":")" + std::string(shift, 'x') + R"(",)";
    for (const Case& c : cases) {
      const std::string line = start + c.members;
      EXPECT_EQ(checked_line(line + "\n{\"v\":1}\n", raw), c.accepted ? std::optional(line.size()) : std::nullopt)
          << line;
      // The text ends with the line, then before its line end.
      EXPECT_EQ(checked_line(line + "\n", raw), c.accepted ? std::optional(line.size()) : std::nullopt) << line;
      EXPECT_EQ(checked_line(line, raw), std::nullopt) << line;
    }
    ASSERT_TRUE(checked_line(start + cases[0].members + "\n", raw)) << shift;
    EXPECT_EQ(raw[0], "42");
    EXPECT_EQ(raw[1], "\"r-1\"");
    EXPECT_EQ(raw[2], "1");
    // A number cut off by the end of the text.
    EXPECT_EQ(checked_line(start + R"("v":12)", raw), std::nullopt) << shift;
  }
}

namespace {
// A record line as the log writes it, the header moved along the blocks
// of 64 bytes by the size of its first value.
std::string header_line(std::size_t shift, std::string_view text = "Exposure balanced.") {
  return R"({"kind":")" + std::string(shift, 'k') + R"(","round":12,"run":"r-1","segment":1,"seq":42,"t":1767268800001,"text":")" +
         std::string(text) + R"(","v":1})";
}

// The reading of `text` by `lines` and by compact_object_line: the same
// verdict and the same kept texts. Gives whether the verdict of `lines`
// came of a list of names it held.
bool reads_alike(json::CompactLines& lines, std::string_view text) {
  std::array<std::string_view, 3> by_names;
  std::array<std::string_view, 3> in_full;
  const std::optional<std::size_t> end = lines.line_end(text, by_names);
  EXPECT_EQ(end, json::compact_object_line(text, kLineKeep, in_full)) << text;
  EXPECT_EQ(by_names, in_full) << text;
  return lines.matched();
}
}  // namespace

TEST(JsonReader, LinesReadByTheNamesOfEarlierOnesReadAsInFull) {
  // Each variant after the reader has held the names of a good line, with
  // the header at every place against the blocks.
  const std::string good = header_line(0);
  const std::size_t text_at = good.find(R"("text":")");
  const std::size_t v_at = good.find(R"(,"v":)");
  struct Change {
    std::string from;  // the first of these bytes of the good line
    std::string to;
    bool same_names;  // its verdict comes of the held names
  };
  const Change changes[] = {
      {R"("round":12)", R"("round":123456)", true},
      {R"("seq":42)", R"("seq":9999999999999999999)", true},
      {R"("run":"r-1")", R"("run":"r-\u0031")", true},
      // Bytes of the same size: whole numbers' digits may differ from the
      // line held before, but no number may gain a leading zero, and texts
      // must read as they stand.
      {R"("round":12)", R"("round":34)", true},
      {R"("round":12)", R"("round":02)", true},
      {R"("seq":42)", R"("seq":43)", true},
      {R"("seq":42)", R"("seq":07)", true},
      {R"("segment":1)", R"("segment":0)", true},
      {R"("t":1767268800001)", R"("t":0767268800001)", true},
      {R"("t":1767268800001)", R"("t":1767268800.01)", true},
      {R"("run":"r-1")", R"("run":"r-2")", true},
      {R"("run":"r-1")", R"("run":"r-x")", true},
      {R"("seq":42)", R"("seq":4a)", false},
      {R"("run":"r-1")", "\"run\":\"r-\xc3\xa9\"", true},
      {R"(":12,)", R"(":[1,{"a":null}],)", true},
      {R"(":12,)", R"(":{"a":1,"a":2},)", true},
      {R"(":12,)", R"(":"x",)", true},
      {R"(":12,)", R"(":-1.5e+07,)", true},
      {R"(":12,)", R"(":true,)", true},
      {R"(":12,)", R"(":012,)", true},
      {R"(":12,)", R"(":12345678901234567890,)", true},
      {R"(":12,)", R"(":1e400,)", true},
      {R"(":12,)", R"(":,)", true},
      {R"("run":"r-1")", "\"run\":\"r-\x01\"", true},
      {R"("run":"r-1")", R"("run":"r-\q")", true},
      {R"("run":"r-1")", "\"run\":\"r-\xff\"", true},
      // Names other than the held ones where they should stand: left to
      // the full reading.
      {R"("run":"r-1")", R"("run":"r-1)", false},
      {R"(,"v":1})", R"(,"v":1)", false},
      {R"(,"v":1})", R"(,"v":1,})", false},
      {R"("seq":42)", R"("seq":4 2)", false},
      {R"("round":12,)", "", false},
      {R"(,"v":1})", "}", false},
      {R"("round":12,"run":"r-1")", R"("run":"r-1","round":12)", false},
      {R"("round":12,)", R"("round":12,"round":12,)", false},
      {R"(,"v":1})", R"(,"v":1,"v":1})", false},
      {R"(,"v":1})", R"(,"v":1,"w":1})", false},
      {R"("seq")", R"("se\u0071")", false},
      {R"("seq")", "\"se\x01\"", false},
      {R"("seq")", R"("seq" )", false},
      {R"("seq")", R"("Seq")", false},
      {R"("kind")", R"("kinds")", false},
      {R"({"kind")", R"({ "kind")", false},
      {R"({"kind")", R"(["kind")", false},
  };
  for (std::size_t shift = 0; shift < 130; ++shift) {
    const std::string line = header_line(shift);
    json::CompactLines lines(kLineKeep);
    EXPECT_FALSE(reads_alike(lines, line + "\n"));  // held from now on
    ASSERT_TRUE(reads_alike(lines, line + "\n{\"v\":2}\n")) << shift;
    for (const Change& c : changes) {
      const std::size_t at = line.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.from;
      const std::string changed = line.substr(0, at) + c.to + line.substr(at + c.from.size());
      EXPECT_EQ(reads_alike(lines, changed + "\n"), c.same_names) << changed;
      EXPECT_TRUE(reads_alike(lines, line + "\n")) << changed;  // still held
    }
    // Cut short anywhere: refused alike, unfinished until the line end.
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
      reads_alike(lines, std::string_view(line).substr(0, cut));
      EXPECT_TRUE(lines.unfinished()) << cut;
    }
    // A fault is found wherever it stands, before the text or within it.
    for (std::size_t at = 0; at < line.size(); at += 1 + (at > text_at && at < v_at ? 7 : 0)) {
      for (const char* fault : {"\x01", "\n", "\"", "\\", "\xff", " "}) {
        reads_alike(lines, line.substr(0, at) + fault + line.substr(at + 1) + "\n");
      }
    }
  }

  // Keys whose digits differ are other names, whatever the line before.
  {
    json::CompactLines lines(kLineKeep);
    const std::string tail = R"(,"run":"r-1","seq":1,"t":1767268800001,"text":")" + std::string(200, 'x') + R"(","v":1})";
    for (const std::string head : {R"({"a1":11,"a2":22)", R"({"a1":11,"a2":22)", R"({"a1":33,"a2":44)",
                                   R"({"a1":11,"a1":22)", R"({"a2":11,"a1":22)", R"({"a1":11,"a3":22)"}) {
      reads_alike(lines, head + tail + "\n");
    }
  }

  // Lists of names held for lines of several shapes, and replaced.
  json::CompactLines lines(kLineKeep);
  std::vector<std::string> shapes;
  for (int k = 0; k < 12; ++k) {
    shapes.push_back("{\"a" + std::to_string(k) + "\":1,\"run\":\"r-1\",\"seq\":" + std::to_string(k) + ",\"v\":1}\n");
  }
  shapes.push_back(R"({"run":"r-1","seq":1,"v":1})" "\n");
  shapes.push_back(R"({"run":"r-1","seq":1})" "\n");  // the same first name
  shapes.push_back("{\"" + std::string(40, 'n') + R"(":1,"seq":1})" "\n");  // too long a name to hold
  for (int round = 0; round < 3; ++round) {
    for (const std::string& s : shapes) reads_alike(lines, s);
  }
  // The last eight lists are held, two of them with the same first name.
  for (std::size_t k = 6; k < 14; ++k) EXPECT_TRUE(reads_alike(lines, shapes[k])) << k;
  EXPECT_FALSE(reads_alike(lines, shapes[0]));
  EXPECT_FALSE(reads_alike(lines, shapes[14]));
  EXPECT_FALSE(reads_alike(lines, "{}\n"));
}

TEST(JsonReader, AnUnfinishedLineIsReadOnWhereItStopped) {
  // A line read in two parts, cut at every byte: the second reading, of all
  // of it, gives what one reading of the whole gives, its kept texts in the
  // new text; the first finds it unfinished unless a fault is before the cut.
  const std::string text = std::string(150, 't') + "\\n\xc3\xa9" + std::string(150, 'u');
  const std::string good = header_line(3, text);
  const std::size_t text_at = good.find(text);
  const std::size_t mid_sequence = good.find("\xc3\xa9") + 1;
  struct Cut {
    std::string line;
    std::size_t fault;  // the first byte that shows a fault, if any
  };
  const Cut lines_to_cut[] = {
      {good, std::string::npos},
      {good.substr(0, text_at + 100) + "\x01" + good.substr(text_at + 101), text_at + 100},
      {good.substr(0, text_at + 200) + "\xff" + good.substr(text_at + 201), text_at + 200},
      {good.substr(0, text_at + 250) + "\\x" + good.substr(text_at + 252), text_at + 251},
      {good.substr(0, good.size() - 1) + ",\"w\":1}", std::string::npos},
      {good.substr(0, good.size() - 1), std::string::npos},
  };
  for (const auto& [line, fault] : lines_to_cut) {
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
      json::CompactLines lines(kLineKeep);
      ASSERT_FALSE(reads_alike(lines, good + "\n"));
      reads_alike(lines, std::string_view(line).substr(0, cut));
      const bool unfinished = lines.unfinished();
      // Short of the fault, and not within a multi-byte sequence.
      if (cut != mid_sequence) {
        EXPECT_EQ(unfinished, fault == std::string::npos || cut <= fault) << cut;
      }
      if (!unfinished) continue;
      // In a new place, as after a move of the held bytes.
      const std::string whole = line + "\n{\"v\":1}\n";
      std::array<std::string_view, 3> raw;
      std::array<std::string_view, 3> in_full;
      EXPECT_EQ(lines.line_end(whole, raw, true), json::compact_object_line(whole, kLineKeep, in_full)) << cut;
      EXPECT_EQ(raw, in_full) << cut;
      for (std::size_t k = 0; k < raw.size(); ++k) {
        if (!raw[k].empty()) {
          EXPECT_TRUE(raw[k].data() >= whole.data() && raw[k].data() < whole.data() + whole.size()) << cut;
        }
      }
    }
  }
}

TEST(JsonReader, TextsWithUtf8AreCheckedInBlocksAndFaultsPlacedAtTheirSequence) {
  // A text that has met a multi-byte sequence is checked 32 bytes to a test:
  // each sequence, good or bad, at every place of a block and of the next,
  // ended by more text, by the closing quote, by an escape or by a control
  // character (a sequence cut short by them is as bad as any).
  const std::string good[] = {"\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80",
                              "\xef\xbf\xbf", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"};
  const std::string bad[] = {
      "\x80",          "\xbf",          "\xc0\x80",      "\xc1\xbf",          "\xc3",         "\xc3\xc3",
      "\xe0\x80\x80",  "\xe0\x9f\xbf",  "\xed\xa0\x80",  "\xed\xbf\xbf",      "\xe2\x82",     "\xe2\x28\xa1",
      "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf8\x88\x80\x80\x80",
      "\xf0\x90\x80",  "\xff",
  };
  const std::string endings[] = {std::string(40, 'b') + "\"", "\"", "\\n" + std::string(40, 'b') + "\"",
                                 "\x01" + std::string(40, 'b') + "\""};
  std::array<std::string_view, 3> raw;
  for (std::size_t at = 0; at < 70; ++at) {
    // The first sequence starts the blocks; the one under test follows.
    const std::string before = "\"\xc3\xa9" + std::string(at, 'a');
    for (const std::string& ending : endings) {
      const bool control = ending[0] == '\x01';
      for (const std::string& seq : good) {
        const std::string text = before + seq + ending;
        if (control) {
          EXPECT_EQ(parse_error(text), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                           std::to_string(before.size() + seq.size() + 1))
              << at;
        } else {
          EXPECT_EQ(json::parse(text), json::parse("\"\\u00e9" + std::string(at, 'a') + seq + ending)) << at;
        }
        EXPECT_EQ(checked_line("{\"a\":" + text + "}\n", raw).has_value(), !control) << at;
      }
      for (const std::string& seq : bad) {
        const std::string text = before + seq + ending;
        EXPECT_EQ(parse_error(text), "invalid unicode code point at line 1 column " + std::to_string(before.size() + 1))
            << at << " " << testing::PrintToString(seq);
        EXPECT_EQ(checked_line("{\"a\":" + text + "}\n", raw), std::nullopt) << at;
      }
    }
  }
}

TEST(JsonReader, EscapesInTextsWithUtf8AreReadAsTheStrictReaderReadsThem) {
  // Short escapes are passed over within the blocks of a text that has met a
  // multi-byte sequence; the others are read one at a time. At every place
  // of a block and of the next, the one-pass reading accepts exactly what
  // the strict reader does.
  const std::string escapes[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\n\\\"\\\\",
                                 "\\u00e9", "\\ud83d\\ude00", "\\\"\xc3\xa9\\\\", "\\q", "\\u00g0", "\\ud800x",
                                 "\\\x01", "\\'"};
  std::array<std::string_view, 3> raw;
  for (std::size_t at = 0; at < 70; ++at) {
    const std::string before = "\"\xc3\xa9" + std::string(at, 'a');
    for (const std::string& escape : escapes) {
      const std::string text = before + escape + std::string(40, 'b') + "\xe2\x82\xac\"";
      const bool accepted = parse_error(text) == "(accepted)";
      EXPECT_EQ(checked_line("{\"a\":" + text + "}\n", raw).has_value(), accepted) << at << " " << escape;
      // A key that holds an escape is left to the strict reading.
      EXPECT_EQ(checked_line("{" + text + ":1}\n", raw), std::nullopt) << at << " " << escape;
    }
  }
}
