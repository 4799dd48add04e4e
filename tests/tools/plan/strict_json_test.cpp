#include <string>

#include <gtest/gtest.h>

#include "tools/plan/strict_json.hpp"

namespace rudivedava::tools::plan {
namespace {

// The reader's message under the fixed outer one, or "read" when it read.
std::string refusal(std::string_view text) {
  try {
    (void)read_strict_json(text);
  } catch (const Error& e) {
    if (e.chain().size() == 1) return e.message();
    EXPECT_EQ(e.message(), "Read JSON without duplicate object fields.");
    EXPECT_EQ(e.chain().size(), 2u);
    return e.chain()[1].message;
  }
  return "read";
}

// A valid document of exactly n bytes: a string padded to length.
std::string document_of(std::size_t n) { return "\"" + std::string(n - 2, 'x') + "\""; }

TEST(StrictJson, SizeLimitComesBeforeReading) {
  EXPECT_EQ(read_strict_json(document_of(262'144)).get_ref<const std::string&>().size(), 262'142u);
  EXPECT_EQ(refusal(document_of(262'145)), "Use JSON no larger than 256 KiB.");
  EXPECT_EQ(refusal(std::string(262'145, '{')), "Use JSON no larger than 256 KiB.");
}

TEST(StrictJson, RefusalsCarryTheReadersWordsAndPosition) {
  struct Row {
    std::string text;
    std::string cause;
  };
  const Row rows[] = {
      {"{\"a\":1,\n \"a\":2}", "Remove the duplicate JSON field. at line 2 column 4"},
      {R"([{"x":{"k":1,"k":2}}])", "Remove the duplicate JSON field. at line 1 column 16"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t", "EOF while parsing a value at line 2 column 1"},
      {"[1e400]", "Use a finite JSON number. at line 1 column 6"},
      {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1 column 128"},
      {"{\"a\":tru}", "expected ident at line 1 column 9"},
  };
  for (const Row& r : rows) EXPECT_EQ(refusal(r.text), r.cause) << r.text;
}

TEST(StrictJson, AcceptsOneValueOfAnyKind) {
  EXPECT_EQ(read_strict_json(R"([{"k":1},{"k":2}])"), json::Value::parse(R"([{"k":1},{"k":2}])"));
  EXPECT_EQ(read_strict_json("{}\r\n \t"), json::Value::object());
  for (const char* scalar : {"null", "true", "false", "-3", "2.5", "\"text\""}) {
    EXPECT_EQ(read_strict_json(scalar), json::Value::parse(scalar)) << scalar;
  }
  const std::string deepest = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(read_strict_json(deepest).is_array());
  EXPECT_EQ(json::dump(read_strict_json(R"({"b":1,"a":{"d":2,"c":3}})")), R"({"a":{"c":3,"d":2},"b":1})");
}

}  // namespace
}  // namespace rudivedava::tools::plan
