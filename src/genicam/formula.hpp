#pragma once
// The formula language of SwissKnife, IntSwissKnife, Converter and
// IntConverter nodes: one parser that evaluates while it reads, written once
// over the arithmetic of Operand<T> and instantiated for double and int64.
// Device descriptions are untrusted, so text size and nesting are bounded
// and every failure is an Error with a message for a person.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "genicam/value.hpp"

namespace rudivedava::genicam {

// "formula produced non-finite result": a floating formula gave NaN or an infinity.
inline constexpr ErrorCode non_finite_result_code{"genicam.non_finite_result"};

// Longest formula text accepted, in bytes.
inline constexpr std::size_t kMaxFormulaBytes = 16384;
// Deepest nesting of expressions within one evaluation.
inline constexpr unsigned kMaxFormulaNesting = 128;

struct Token {
  enum class Type { Number, Ident, Op, LParen, RParen, Question, Colon, Comma, End };
  Type type = Type::End;
  Value number;  // Number: the literal as a feature value
  std::string text;    // Ident, Op: the token's text
};

// Splits formula text into tokens ending with exactly one End. Throws on an
// unsupported character or a malformed number literal.
std::vector<Token> tokenize(std::string_view text);

// Variables of one evaluation, by exact name; named expressions are formula
// texts evaluated at their first reference in each evaluation (the outcome
// is the same at every reference of one evaluation).
template <class T>
using FormulaVariables = std::map<std::string, T, std::less<>>;
using NamedExpressions = std::map<std::string, std::string, std::less<>>;

// Where the variables of one evaluation come from. A variable's value is
// asked for only when the evaluation needs it, so `&&`, `||` and `?:` read
// only what their result depends on: a guard such as `Impl && Entry` never
// reads Entry while Impl is 0. A value may be asked for at each reference;
// bindings that read a device keep what they read.
template <class T>
class FormulaBindings {
 public:
  // Whether `name` is a variable at all (asked also in branches not taken,
  // where an unknown name is still an error).
  virtual bool bound(std::string_view name) const = 0;
  // The value of a bound variable; its failure ends the evaluation.
  virtual T value(std::string_view name) = 0;

 protected:
  ~FormulaBindings() = default;
};

// The arithmetic a formula runs in; specialised for double (SwissKnife,
// Converter) and std::int64_t (IntSwissKnife, IntConverter).
template <class T>
struct Operand;

template <>
struct Operand<double> {
  static constexpr bool integer = false;
  // `name` is upper case and already checked by formula_function.
  static double call(std::string_view name, std::span<const double> args);
  static double binary(std::string_view op, double left, double right);
  // A feature value as an operand: numbers and booleans.
  static double variable(const Value& value);
};

template <>
struct Operand<std::int64_t> {
  static constexpr bool integer = true;
  static std::int64_t call(std::string_view name, std::span<const std::int64_t> args);
  static std::int64_t binary(std::string_view op, std::int64_t left, std::int64_t right);
  // Integers keep their 64-bit pattern (so 0xFFFFFFFFFFFFFFFF is -1), floats
  // round half away from zero, booleans are 1 and 0.
  static std::int64_t variable(const Value& value);
};

// The largest argument count of a function (the smallest is always 1), or
// an error for an unknown name or one not available in integer formulas.
std::size_t formula_function(std::string_view upper_name, bool integer_mode);

// Evaluates a whole formula text.
template <class T>
T evaluate(std::string_view formula, const FormulaVariables<T>& variables, const NamedExpressions& expressions);
template <class T>
T evaluate(std::string_view formula, FormulaBindings<T>& variables, const NamedExpressions& expressions);

// A named expression referenced from a formula: evaluated from scratch with
// the same variables and no named expressions; its failure is wrapped as
// "formula expression {name}".
template <class T>
T named_expression(std::string_view name, std::string_view text, const FormulaVariables<T>& variables);
template <class T>
T named_expression(std::string_view name, std::string_view text, FormulaBindings<T>& variables);

extern template double evaluate<double>(std::string_view, const FormulaVariables<double>&,
                                        const NamedExpressions&);
extern template std::int64_t evaluate<std::int64_t>(std::string_view, const FormulaVariables<std::int64_t>&,
                                                    const NamedExpressions&);
extern template double named_expression<double>(std::string_view, std::string_view,
                                                const FormulaVariables<double>&);
extern template std::int64_t named_expression<std::int64_t>(std::string_view, std::string_view,
                                                            const FormulaVariables<std::int64_t>&);
extern template double evaluate<double>(std::string_view, FormulaBindings<double>&, const NamedExpressions&);
extern template std::int64_t evaluate<std::int64_t>(std::string_view, FormulaBindings<std::int64_t>&,
                                                    const NamedExpressions&);
extern template double named_expression<double>(std::string_view, std::string_view, FormulaBindings<double>&);
extern template std::int64_t named_expression<std::int64_t>(std::string_view, std::string_view,
                                                            FormulaBindings<std::int64_t>&);

}  // namespace rudivedava::genicam
