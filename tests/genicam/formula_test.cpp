/*
 * Checks the formula evaluator in its two arithmetics, double and signed 64-bit integer, chosen by
 * the template argument. Most tests are tables of formula text with an expected value or exact
 * error message, run through small helpers that call evaluate and turn a thrown Error into text.
 * Names in a formula resolve first to variables and then to named expressions. The last test
 * replaces the variable map with bindings that log reads, which shows which operands are actually
 * fetched and in what order.
 */
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "genicam/formula.hpp"

using namespace rudivedava;
using genicam::FormulaVariables;
using genicam::NamedExpressions;

namespace {

// The type cannot be deduced from the arguments at the call sites, so each call names it, as in
// failure<double>. A formula that evaluates gives "(accepted)", which matches none of the expected
// messages.
template <class T>
std::string failure(const std::string& formula, const FormulaVariables<T>& vars = {},
                    const NamedExpressions& exprs = {}) {
  try {
    genicam::evaluate<T>(formula, vars, exprs);
  } catch (const Error& e) {
    return e.text();
  }
  return "(accepted)";
}

double f(const std::string& formula, const FormulaVariables<double>& vars = {}, const NamedExpressions& exprs = {}) {
  return genicam::evaluate<double>(formula, vars, exprs);
}

std::int64_t i(const std::string& formula, const FormulaVariables<std::int64_t>& vars = {}) {
  return genicam::evaluate<std::int64_t>(formula, vars, {});
}

}  // namespace

TEST(Formula, PrecedenceAssociativityAndConditionals) {
  struct Case {
    const char* formula;
    double value;
  };
  // Power groups to the right, 2 ** (3 ** 2) = 2 ** 9 = 512, but unary minus binds tighter, so -2
  // ** 2 is 4. The conditional binds loosest: 1 + 0 is the condition in "1 + 0 ? 7 : 9".
  // Comparisons give 0 or 1 and chain from the left. Operands of bit operators are truncated: 5.7
  // & 3 is 5 & 3 = 1. The sign ^ is exclusive or, not power. ROUND takes halves away from zero,
  // and a negative precision rounds to hundreds: 1250 becomes 1300.
  const Case cases[] = {
      {"2 ** 3 ** 2", 512},   {"-2 ** 2", 4},         {"1 + 2 * 3", 7},
      {"1 ? 2 : 3 ? 4 : 5", 2}, {"0 ? 2 : 0 ? 4 : 5", 5}, {"0 ? 2 : 1 ? 4 : 5", 4},
      {"1 + 0 ? 7 : 9", 7},   {"0 ? 1 : 2 + 3", 5},   {"1 ? 2 : 3 + 4", 2},
      {"(1 ? 2 : 3) + 4", 6}, {"0 && 1/0", 0},        {"1 || 1/0", 1},
      {"2 && 3", 1},          {"0 || 0", 0},          {"5 = 5", 1},
      {"5 <> 4", 1},          {"5 == 4", 0},          {"!3", 0},
      {"!0", 1},              {"3 > 2 > 0", 1},       {"10 - 4 - 3", 3},
      {"7 % -3", 1},          {"5.7 & 3", 1},         {"~0", -1},
      {"1 << 3 | 1", 9},      {"6 ^ 3", 5},           {"X != 0 ? 10 / X : 0", 0},
      {"ROUND(2.5)", 3},      {"ROUND(-2.5)", -3},    {"ROUND(1250, -2)", 1300},
      {"round(2.4)", 2},      {"SGN(-4) + ABS(-2) + NEG(1)", 0},
      {"SQRT(-1) = SQRT(-1)", 0}, {"SQRT(-1) != SQRT(-1)", 1}, {"PI > 3 && E < 3", 1},
      {".5 * 4", 2},          {"0x10 + 1e1", 26},
  };
  // X is zero so that the row dividing by X passes only if the untaken branch is not computed.
  FormulaVariables<double> vars = {{"X", 0.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(f(c.formula, vars), c.value) << c.formula;
  EXPECT_DOUBLE_EQ(f("ROUND(1.2345, 2)"), 1.23);
}

TEST(Formula, IntegerArithmetic) {
  struct Case {
    const char* formula;
    std::int64_t value;
  };
  // Division truncates toward zero and a remainder takes the sign of the dividend. Addition,
  // negation, ABS and division wrap instead of failing, so the largest value plus 1 is INT64_MIN;
  // plain C++ leaves these signed overflows undefined. Power does not wrap: (-2) ** 63 is accepted
  // because it fits exactly. A hexadecimal literal fills all 64 bits, so sixteen F digits read as
  // -1, and 1.5e1 is allowed because its value is whole.
  const Case cases[] = {
      {"7 / -2", -3},
      {"-7 % 3", -1},
      {"5 % -1", 0},
      {"1 << 63", INT64_MIN},
      {"-8 >> 1", -4},
      {"2 ** 62", 4611686018427387904},
      {"(-2) ** 63", INT64_MIN},
      {"0 ** 0", 1},
      {"1 ** 4294967295", 1},
      {"9223372036854775807 + 1", INT64_MIN},
      {"-9223372036854775808 / -1", INT64_MIN},
      {"-(-9223372036854775808)", INT64_MIN},
      {"ABS(-9223372036854775808)", INT64_MIN},
      {"0xFFFFFFFFFFFFFFFF", -1},
      {"1.5e1", 15},
      {"SGN(-3) + NEG(2)", -3},
      {"W & 0xFF", 0x34},
      {"~0", -1},
  };
  FormulaVariables<std::int64_t> vars = {{"W", 0x1234}};
  for (const auto& c : cases) EXPECT_EQ(i(c.formula, vars), c.value) << c.formula;
}

TEST(Formula, Refusals) {
  struct Case {
    const char* formula;
    const char* error;
  };
  // A NaN may leave a function and be compared, but arithmetic on it fails, and so does returning
  // it, each with its own message. Unknown functions and variables are refused even in a branch
  // that is not taken. Byte positions count from zero: in "1 ; 2" the semicolon is byte 2. A
  // vertical tab does not count as white space. ~1e19 fails because 2^63 is about 9.22e18.
  const Case float_cases[] = {
      {"1/0", "formula division by zero"},
      {"1/-0.0", "formula division by zero"},
      {"5 % 0", "formula modulo by zero"},
      {"~1e19", "bitwise formula operand outside the 64-bit integer range"},
      {"1e308 * 10", "non-finite formula result"},
      {"SQRT(-1)", "formula produced non-finite result"},
      {"SQRT(-1) + 1", "non-finite formula result"},
      {"0 && FOO(1)", "unsupported formula function FOO"},
      {"0 ? Q : 1", "unknown formula variable Q"},
      {"ROUND(1, 2, 3)", "wrong number of arguments for formula function ROUND"},
      {"ROUND(1, 3e9)", "invalid ROUND precision: 3000000000 does not fit a 32-bit integer"},
      {"SIN()", "expected formula operand"},
      {"SIN(1", "unclosed formula function"},
      {"(1", "unclosed formula parenthesis"},
      {"1 ? 2", "expected ':' in formula"},
      {"1 2", "unsupported trailing formula syntax"},
      {"1 ; 2", "unsupported formula syntax at byte 2"},
      {"1 +\v2", "unsupported formula syntax at byte 3"},
      {"", "expected formula operand"},
  };
  for (const auto& c : float_cases) EXPECT_EQ(failure<double>(c.formula), c.error) << c.formula;
  // Literal faults are the literal reader's own messages.
  EXPECT_TRUE(failure<double>("1.2.3").starts_with("invalid numeric value")) << failure<double>("1.2.3");
  EXPECT_TRUE(failure<double>("0x").starts_with("invalid hexadecimal integer or integer overflow"));

  // Shift counts run from 0 to 63. 2 ** 63 is one above the largest value and is refused, and an
  // exponent may not exceed 4294967295 even for base 1. Fractional literals are refused in untaken
  // branches too, and E is no constant here as it is in float formulas.
  const Case int_cases[] = {
      {"1 << 64", "invalid formula shift"},
      {"1 >> -1", "invalid formula shift"},
      {"2 ** 63", "integer formula power overflows or has a negative exponent"},
      {"2 ** -1", "integer formula power overflows or has a negative exponent"},
      {"1 ** 4294967296", "integer formula power overflows or has a negative exponent"},
      {"2.5", "integer formula cannot use fractional literal 2.5"},
      {"0 ? 2.5 : 1", "integer formula cannot use fractional literal 2.5"},
      {"1e30", "integer formula value 1e+30 exceeds the 64-bit range"},
      {"SIN(1)", "formula function SIN is not available in integer formulas"},
      {"E", "unknown formula variable E"},
      {"7 / 0", "formula division by zero"},
      {"7 % 0", "formula modulo by zero"},
  };
  for (const auto& c : int_cases) EXPECT_EQ(failure<std::int64_t>(c.formula), c.error) << c.formula;
}

TEST(Formula, SizeAsciiAndNestingLimits) {
  // Padding with spaces reaches the limit exactly without changing the value, so the next byte
  // alone causes the refusal.
  std::string exact(genicam::kMaxFormulaBytes, ' ');
  exact[0] = '1';
  EXPECT_DOUBLE_EQ(f(exact), 1);
  EXPECT_EQ(failure<double>(exact + " "), "formula exceeds size limit");
  // Non-ASCII is refused before any token is read, even after a bad token.
  EXPECT_EQ(failure<double>("1 ; 2 \xc3\xa9"), "non-ASCII formula syntax is unsupported");

  // Builds n pairs of parentheses around 1. 127 pairs pass and 128 fail; a run of unary minus
  // signs counts toward the same limit.
  auto nested = [](int n) { return std::string(n, '(') + "1" + std::string(n, ')'); };
  EXPECT_DOUBLE_EQ(f(nested(127)), 1);
  EXPECT_EQ(failure<double>(nested(128)), "formula nesting exceeds limit");
  EXPECT_EQ(failure<double>(std::string(200, '-') + "1"), "formula nesting exceeds limit");
}

TEST(Formula, VariablesAndNamedExpressions) {
  // A dotted name such as Width.Max is one variable name. X exists both as a variable and as an
  // expression, which lets the lookup order show.
  FormulaVariables<double> vars = {{"Width.Max", 640.0}, {"Sel.Entry.On", 1.0}, {"X", 2.0}};
  NamedExpressions exprs = {{"DOUBLE", "X * 2"}, {"X", "100"}, {"CHAIN", "DOUBLE + 1"}, {"BAD", "1/0"}};
  EXPECT_DOUBLE_EQ(f("Width.Max / 2 + Sel.Entry.On", vars, exprs), 321);
  // DOUBLE is X * 2 = 4, plus 1 gives 5.
  EXPECT_DOUBLE_EQ(f("DOUBLE + 1", vars, exprs), 5);
  // Variables are looked up before expressions of the same name.
  EXPECT_DOUBLE_EQ(f("X", vars, exprs), 2);
  // Inside an expression only variables are visible, not other expressions, so CHAIN cannot use
  // DOUBLE although the outer formula can. The error is prefixed with the expression it arose in.
  EXPECT_EQ(failure<double>("CHAIN", vars, exprs), "formula expression CHAIN: unknown formula variable DOUBLE");
  EXPECT_EQ(failure<double>("BAD", vars, exprs), "formula expression BAD: formula division by zero");
  // A failing expression in a branch not taken reports nothing.
  EXPECT_DOUBLE_EQ(f("0 ? BAD : 7", vars, exprs), 7);
  EXPECT_DOUBLE_EQ(genicam::named_expression<double>("N", "X + 1", vars), 3);
}

TEST(Formula, OperandConversions) {
  using FOp = genicam::Operand<double>;
  using IOp = genicam::Operand<std::int64_t>;
  // An unsigned value keeps its 64 bits and is reread as signed, so 2^64 - 1 becomes -1.
  EXPECT_EQ(IOp::variable(genicam::Value(std::uint64_t{18446744073709551615u})), -1);
  EXPECT_EQ(IOp::variable(genicam::Value(true)), 1);
  // Halves round away from zero, unlike the truncation of bit operands in float formulas.
  EXPECT_EQ(IOp::variable(genicam::Value(2.5)), 3);
  EXPECT_EQ(IOp::variable(genicam::Value(-2.5)), -3);
  EXPECT_DOUBLE_EQ(FOp::variable(genicam::Value(false)), 0);
  // Both returns must have the same type for the lambda's return type to be deduced, hence the
  // explicit std::string.
  auto refuse = [](auto fn) {
    try {
      fn();
    } catch (const Error& e) {
      return e.text();
    }
    return std::string("(accepted)");
  };
  EXPECT_EQ(refuse([] { FOp::variable(genicam::Value("x")); }), "expected numeric value");
  EXPECT_EQ(refuse([] { IOp::variable(genicam::Value(nullptr)); }), "expected numeric value");
  EXPECT_EQ(refuse([] { IOp::variable(genicam::Value(9.3e18)); }),
            "integer formula value 9.3e+18 exceeds the 64-bit range");
  // For ROUND the number is the largest argument count: one argument also works, as in ROUND(2.5),
  // and three are refused.
  EXPECT_EQ(genicam::formula_function("ROUND", false), 2u);
  EXPECT_EQ(genicam::formula_function("ABS", true), 1u);
}

namespace {

// Variables read on demand: records each read; names in `broken` fail.
class Recorder final : public genicam::FormulaBindings<std::int64_t> {
 public:
  Recorder(std::map<std::string, std::int64_t, std::less<>> values, std::set<std::string, std::less<>> broken)
      : values_(std::move(values)), broken_(std::move(broken)) {}
  // Broken names count as bound, so reading one gives its own error rather than an unknown
  // variable.
  bool bound(std::string_view name) const override { return values_.contains(name) || broken_.contains(name); }
  std::int64_t value(std::string_view name) override {
    // Logged before the throw, so a failed read still appears in the list.
    reads.emplace_back(name);
    if (broken_.contains(name)) throw Error(std::string(name) + " is not implemented");
    // Requires a name for which bound() is true; find would otherwise return end().
    return values_.find(name)->second;
  }
  // Names in the order of reading, repeats included.
  std::vector<std::string> reads;

 private:
  // The transparent comparator allows lookup by string_view without building a std::string.
  std::map<std::string, std::int64_t, std::less<>> values_;
  std::set<std::string, std::less<>> broken_;
};

}  // namespace

TEST(Formula, VariablesAreReadOnlyWhenTheResultNeedsThem) {
  struct Case {
    const char* formula;
    std::string result;  // the value, or the error
    std::vector<std::string> reads;
  };
  // Z is 0, O is 1, B cannot be read; N names B through an expression.
  const Case cases[] = {
      {"Z && (B || O)", "0", {"Z"}},
      {"O || B", "1", {"O"}},
      {"Z ? B : O + O", "2", {"Z", "O", "O"}},
      {"O ? O : B", "1", {"O", "O"}},
      {"Z && N", "0", {"Z"}},
      {"Z ? (1 ? B : B) : SGN(O)", "1", {"Z", "O"}},
      // Needed values still fail, and unknown names fail in any branch.
      {"O && (B || O)", "B is not implemented", {"O", "B"}},
      {"Z || N", "formula expression N: B is not implemented", {"Z", "B"}},
      {"Z && Unknown", "unknown formula variable Unknown", {"Z"}},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each row keeps reads of one formula out of the next.
    Recorder vars({{"Z", 0}, {"O", 1}}, {"B"});
    std::string result;
    try {
      result = std::to_string(genicam::evaluate<std::int64_t>(c.formula, vars, {{"N", "B + 1"}}));
    } catch (const Error& e) {
      result = e.text();
    }
    EXPECT_EQ(result, c.result) << c.formula;
    EXPECT_EQ(vars.reads, c.reads) << c.formula;
  }
}
