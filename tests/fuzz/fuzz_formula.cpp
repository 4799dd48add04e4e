// Any formula text evaluates or fails with an Error, in floating-point and in
// integer arithmetic, with variables and a named expression in reach.
//
// Input: the first line is the named expression EXPR, the rest the formula.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "error/error.hpp"
#include "genicam/formula.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rudivedava;
  using namespace rudivedava::genicam;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view expression;
  if (auto newline = text.find('\n'); newline != std::string_view::npos) {
    expression = text.substr(0, newline);
    text.remove_prefix(newline + 1);
  }
  const NamedExpressions expressions{{"EXPR", std::string(expression)}};
  const FormulaVariables<double> reals{{"A", 3.5}, {"B", -0.0}, {"C", std::numeric_limits<double>::max()}};
  const FormulaVariables<std::int64_t> integers{
      {"A", 7}, {"B", 0}, {"C", std::numeric_limits<std::int64_t>::min()}};
  try {
    (void)tokenize(text);
  } catch (const Error&) {
  }
  try {
    (void)evaluate<double>(text, reals, expressions);
  } catch (const Error&) {
  }
  try {
    (void)evaluate<std::int64_t>(text, integers, expressions);
  } catch (const Error&) {
  }
  return 0;
}
