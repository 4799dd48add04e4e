/*
 * Evaluates formula text in one pass, without building a syntax tree. The text is checked for size
 * and plain ASCII, split into tokens, and read by a recursive parser that climbs operator
 * precedence and computes as it goes through the arithmetic of the chosen number type. A skip
 * counter shared by the parser's methods lets a branch that is not taken be read for syntax and
 * names while its arithmetic and variable reads are left out. A named expression runs through the
 * same evaluation with its own parser and no named expressions, so it cannot refer to itself or to
 * another one.
 */
#include "genicam/formula.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "error/error.hpp"
#include "genicam/value.hpp"
#include "sys/text.hpp"

namespace rudivedava::genicam {

namespace {

// 2^63 as a double: the first value past the signed 64-bit range.
constexpr double kTwo63 = 9223372036854775808.0;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Binary operators by precedence, lowest first; 0 means not binary.
int precedence(std::string_view op) {
  // A higher number binds tighter. In 1+2*3 the right side of + is read at level 10, which still
  // accepts *, so the result is 7.
  if (op == "||") return 1;
  if (op == "&&") return 2;
  if (op == "|") return 3;
  if (op == "^") return 4;
  if (op == "&") return 5;
  if (op == "=" || op == "==" || op == "!=" || op == "<>") return 6;
  if (op == "<" || op == ">" || op == "<=" || op == ">=") return 7;
  if (op == "<<" || op == ">>") return 8;
  if (op == "+" || op == "-") return 9;
  if (op == "*" || op == "/" || op == "%") return 10;
  if (op == "**") return 11;
  return 0;
}
// Above each binary level, so a prefix operator takes a single operand: -2**2 is read as (-2)**2
// and gives 4.
constexpr int kPrefixPrecedence = 12;

// Both float operands of a bitwise operator must be in the signed range.
std::int64_t bitwise_operand(double v) {
  // The negated test also catches NaN. The upper end is exclusive because 2^63 does not fit, and
  // casting it would be undefined behaviour.
  if (!(v >= -kTwo63 && v < kTwo63)) throw Error("bitwise formula operand outside the 64-bit integer range");
  return static_cast<std::int64_t>(v);  // truncates toward zero
}

// Signed overflow is undefined in C++, so the sum is made in unsigned arithmetic and wraps: the
// largest value plus 1 gives the smallest. The two functions below do the same.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
// The smallest 64-bit value has no positive counterpart and comes back as itself.
std::int64_t wrap_neg(std::int64_t a) { return wrap_sub(0, a); }

// Raises by repeated squaring, and unlike the wrapping operators throws on overflow. For 3**5 the
// exponent bits are 101: result becomes 3, base goes to 9 and then 81, and result becomes 3*81 =
// 243. An exponent of 0 gives 1, also for base 0.
std::int64_t int_power(std::int64_t base, std::int64_t exponent) {
  static const char* const kMessage = "integer formula power overflows or has a negative exponent";
  if (exponent < 0 || exponent > 4294967295LL) throw Error(kMessage);
  std::int64_t result = 1;
  auto e = static_cast<std::uint64_t>(exponent);
  // Squaring is checked only while bits remain: any later square is no
  // larger than the result it would feed, so no false overflow is reported.
  while (e) {
    if (e & 1) {
      if (__builtin_mul_overflow(result, base, &result)) throw Error(kMessage);
    }
    e >>= 1;
    // The test on e matters for 2**32: base has reached 2^32 when the last bit is used, and
    // squaring it once more would overflow for nothing.
    if (e && __builtin_mul_overflow(base, base, &base)) throw Error(kMessage);
  }
  return result;
}

std::int64_t int_binary(std::string_view op, std::int64_t l, std::int64_t r) {
  if (op == "+") return wrap_add(l, r);
  if (op == "-") return wrap_sub(l, r);
  if (op == "*") return wrap_mul(l, r);
  if (op == "/") {
    if (r == 0) throw Error("formula division by zero");
    // The smallest value divided by -1 does not fit and is undefined in C++, so it wraps instead.
    // The remainder below needs the same special case, where 0 is the exact answer.
    if (r == -1) return wrap_neg(l);
    // Division truncates toward zero: -7/2 is -3, and -7%2 is -1.
    return l / r;
  }
  if (op == "%") {
    if (r == 0) throw Error("formula modulo by zero");
    if (r == -1) return 0;
    return l % r;
  }
  if (op == "**") return int_power(l, r);
  if (op == "<<" || op == ">>") {
    // Shifting a 64-bit value by a negative count or by 64 and more is undefined behaviour.
    if (r < 0 || r > 63) throw Error("invalid formula shift");
    // Bits pushed past the top are lost, so 1<<63 gives the smallest signed value.
    if (op == "<<") return static_cast<std::int64_t>(static_cast<std::uint64_t>(l) << r);
    return l >> r;  // arithmetic: the sign is kept
  }
  if (op == "&") return l & r;
  if (op == "|") return l | r;
  if (op == "^") return l ^ r;
  if (op == "=" || op == "==") return l == r;
  if (op == "!=" || op == "<>") return l != r;
  if (op == "<") return l < r;
  if (op == ">") return l > r;
  if (op == "<=") return l <= r;
  if (op == ">=") return l >= r;
  throw Error(fmt::format("unsupported formula operator {}", op));
}

// Describes one callable function; `integer` marks those that integer formulas may use too.
struct FunctionSpec {
  std::string_view name;
  std::size_t max_args;
  bool integer;
};
// Names are in upper case because the parser converts a name before looking it up. An entry here
// also needs a case in Operand<double>::call, and in the integer version if it is marked so;
// otherwise it passes the lookup and fails when computed.
constexpr std::array<FunctionSpec, 17> kFunctions = {{
    {"SGN", 1, true},   {"NEG", 1, true},   {"ABS", 1, true},   {"EXP", 1, false},  {"LN", 1, false},
    {"LG", 1, false},   {"SIN", 1, false},  {"COS", 1, false},  {"TAN", 1, false},  {"ASIN", 1, false},
    {"ACOS", 1, false}, {"ATAN", 1, false}, {"SQRT", 1, false}, {"CEIL", 1, false}, {"FLOOR", 1, false},
    {"TRUNC", 1, false}, {"ROUND", 2, false},
}};

// Scales, rounds half away from zero and scales back: 2.71 to 1 place becomes 27.1, 27 and then
// 2.7. Negative places round to tens, hundreds and so on. A fractional number of places is
// truncated, so 1.9 counts as 1.
double round_to(double value, double places) {
  std::int64_t wide = bitwise_operand(places);
  if (wide < INT32_MIN || wide > INT32_MAX) {
    throw Error(fmt::format("{} does not fit a 32-bit integer", wide)).context("invalid ROUND precision");
  }
  auto n = static_cast<std::int32_t>(wide);
  double scale = 1.0;
  // Negated in 64 bits, because the smallest 32-bit integer has no 32-bit opposite.
  std::uint32_t steps = n < 0 ? static_cast<std::uint32_t>(-(static_cast<std::int64_t>(n)))
                              : static_cast<std::uint32_t>(n);
  // Once the scale is 0 or infinite, further steps change nothing.
  for (std::uint32_t i = 0; i < steps && scale != 0.0 && std::isfinite(scale); ++i) {
    scale = n < 0 ? scale / 10.0 : scale * 10.0;
  }
  // With 400 places the scale is infinite and this yields NaN, which evaluate() rejects if it is
  // the final result.
  return std::round(value * scale) / scale;
}

// Variables given as values.
template <class T>
class MapBindings final : public FormulaBindings<T> {
 public:
  // Keeps a reference, so the map must outlive this object.
  explicit MapBindings(const FormulaVariables<T>& values) : values_(values) {}
  bool bound(std::string_view name) const override { return values_.contains(name); }
  // Call this for a bound name only: the lookup result is not checked. Parser::variable asks
  // bound() first.
  T value(std::string_view name) override { return values_.find(name)->second; }

 private:
  const FormulaVariables<T>& values_;
};

// Reads and computes one formula. An instance serves a single evaluation, since its position and
// remembered results are not reset, and the tokens, bindings and expressions it refers to must
// outlive it. The token list has to finish with End: no method steps past that token, so indexing
// needs no bounds check.
template <class T>
class Parser {
 public:
  Parser(const std::vector<Token>& tokens, FormulaBindings<T>& variables, const NamedExpressions& expressions)
      : tokens_(tokens), variables_(variables), expressions_(expressions) {}

  // Reads one operand, then keeps taking operators whose precedence is at least min_precedence. A
  // right side is read one level higher, which groups to the left: 10-4-3 gives 6 and then 3.
  T expression(int min_precedence) {
    // Parentheses, arguments, prefix operators and right operands each add a level. The count is
    // not lowered on a throw, as the parser is then abandoned.
    if (++depth_ > kMaxFormulaNesting) throw Error("formula nesting exceeds limit");
    const unsigned saved_skip = skip_;
    T current = operand();
    std::optional<T> then_value;
    for (;;) {
      const Token& tok = tokens_[pos_];
      // Taken at the lowest level only, so in a+b ? c : d the condition is the whole sum.
      if (min_precedence == 0 && tok.type == Token::Type::Question) {
        ++pos_;
        // A branch inside a skipped part stays skipped whatever its condition gives, since values
        // there are placeholders.
        const bool skip_then = current == T{0} || skip_ > 0;
        if (skip_then) ++skip_;
        T then_result = expression(0);
        if (skip_then) --skip_;
        if (tokens_[pos_].type != Token::Type::Colon) throw Error("expected ':' in formula");
        ++pos_;
        if (!skip_then) {
          // The taken branch decides; the rest is read but not computed.
          then_value = then_result;
          ++skip_;
        }
        // The other branch continues in this loop instead of a recursive call. It therefore picks
        // up following operators, as in a ? b : c+d, and a long chain of conditions does not use
        // up the nesting limit. In 0 ? 1 : 2 the 2 simply becomes the current value.
        current = operand();
        continue;
      }
      if (tok.type != Token::Type::Op) break;
      const int prec = precedence(tok.text);
      // Tokens such as ! and ~ have no binary level. Stopping here leaves them to the caller, so 2
      // ~ 3 ends as trailing syntax.
      if (prec == 0 || prec < min_precedence) break;
      const std::string op = tok.text;
      ++pos_;
      if (op == "&&" || op == "||") {
        const bool decided = op == "&&" ? current == T{0} : current != T{0};
        if (decided) {
          ++skip_;
          // The right side is still read to move past it and to report bad syntax and unknown
          // names; its value is dropped.
          expression(prec + 1);
          --skip_;
          current = op == "&&" ? T{0} : T{1};
        } else {
          T right = expression(prec + 1);
          // The outcome is reduced to 1 or 0, so 5 && 7 gives 1.
          current = right != T{0} ? T{1} : T{0};
        }
        continue;
      }
      // Using its own level on the right makes ** group to the right: 2**3**2 is 2**9, or 512.
      T right = expression(op == "**" ? prec : prec + 1);
      // Skipped operands read as 0, so computing here would raise false errors: with x at 0, x ?
      // 10/x : 0 would fail on the division.
      current = skip_ > 0 ? T{0} : Operand<T>::binary(op, current, right);
    }
    // Undoes the increment made when a taken branch left the rest to be skipped, so code after
    // this expression is computed again.
    skip_ = saved_skip;
    --depth_;
    return then_value ? *then_value : current;
  }

  bool at_end() const { return tokens_[pos_].type == Token::Type::End; }

 private:
  // Does not look at skip_, so a literal that an integer formula cannot use is an error in a
  // branch not taken as well.
  T number(const Value& literal) {
    if constexpr (Operand<T>::integer) {
      if (literal.is_number_float()) {
        double d = literal.get<double>();
        if (!std::isfinite(d)) throw Error("expected finite number");
        // Operand<T>::variable would round 2.5 to 3, which suits a feature value but would
        // silently change a written constant. A floating literal with a whole value passes.
        if (std::trunc(d) != d) {
          throw Error(fmt::format("integer formula cannot use fractional literal {}", json_text(literal)));
        }
      }
      return Operand<T>::variable(literal);
    } else {
      return Operand<T>::variable(literal);
    }
  }

  // Entered with the position on the opening parenthesis. The name is matched without regard to
  // case, and it is checked in skipped branches too.
  T call(const std::string& raw_name) {
    const std::string name = sys::ascii_upper(raw_name);
    const std::size_t max_args = formula_function(name, Operand<T>::integer);
    ++pos_;  // the opening parenthesis
    std::vector<T> args;
    // Reading one argument unconditionally makes an empty list such as SIN() fail for want of an
    // operand. Operand<T>::call relies on that when it takes args[0].
    args.push_back(expression(0));
    while (tokens_[pos_].type == Token::Type::Comma) {
      ++pos_;
      args.push_back(expression(0));
    }
    if (tokens_[pos_].type != Token::Type::RParen) throw Error("unclosed formula function");
    ++pos_;
    // Comes before the skip test so that a wrong count is reported in a branch not taken.
    if (args.size() > max_args) {
      throw Error(fmt::format("wrong number of arguments for formula function {}", name));
    }
    if (skip_ > 0) return T{0};
    return Operand<T>::call(name, args);
  }

  T variable(const std::string& name) {
    // Bound variables win over named expressions, and those win over the constants below, so a
    // variable called E hides the constant. In a skipped branch value() is not called, which
    // avoids a needless read.
    if (variables_.bound(name)) return skip_ > 0 ? T{0} : variables_.value(name);
    if (auto it = expressions_.find(name); it != expressions_.end()) {
      // The text of a skipped expression is not even tokenized, so a mistake in it shows up only
      // when it is needed.
      if (skip_ > 0) return T{0};
      // Its value depends only on its text and the variables, both fixed for
      // this evaluation, so later references reuse the first outcome: a
      // formula naming one long expression thousands of times would
      // otherwise evaluate it thousands of times.
      auto [done, fresh] = named_results_.try_emplace(it->first);
      if (fresh) {
        try {
          done->second = named_expression<T>(name, it->second, variables_);
        } catch (const Error& e) {
          done->second = e;
        }
      }
      if (const Error* e = std::get_if<Error>(&done->second)) throw *e;
      return std::get<T>(done->second);
    }
    if constexpr (!Operand<T>::integer) {
      // Integer formulas have no constants: there E and PI fall through to the unknown-name error.
      if (name == "E") return 2.718281828459045;
      if (name == "PI") return 3.141592653589793;
    }
    throw Error(fmt::format("unknown formula variable {}", name));
  }

  T prefix(const std::string& op) {
    T v = expression(kPrefixPrecedence);
    if (skip_ > 0) return T{0};
    if (op == "!") return v == T{0} ? T{1} : T{0};
    if (op == "+") return v;
    if constexpr (Operand<T>::integer) {
      if (op == "-") return wrap_neg(v);
      // operand() passes on four operators, and the other three are handled above, so this one is
      // ~.
      return ~v;
    } else {
      if (op == "-") return -v;
      // Works on the truncated integer: ~5.7 becomes ~5, which is -6.
      return static_cast<double>(~bitwise_operand(v));
    }
  }

  // Reads one value with its prefix operators, and either moves past it or throws. A binary
  // operator or the End token in this place, as in an empty formula, is an error.
  T operand() {
    const Token& tok = tokens_[pos_];
    switch (tok.type) {
      case Token::Type::Number:
        ++pos_;
        return number(tok.number);
      case Token::Type::Ident:
        ++pos_;
        // The parenthesis alone decides, so a variable may share its name with a function.
        if (tokens_[pos_].type == Token::Type::LParen) return call(tok.text);
        return variable(tok.text);
      case Token::Type::Op:
        if (tok.text == "!" || tok.text == "+" || tok.text == "-" || tok.text == "~") {
          ++pos_;
          return prefix(tok.text);
        }
        break;
      case Token::Type::LParen: {
        ++pos_;
        T v = expression(0);
        if (tokens_[pos_].type != Token::Type::RParen) throw Error("unclosed formula parenthesis");
        ++pos_;
        return v;
      }
      default:
        break;
    }
    throw Error("expected formula operand");
  }

  const std::vector<Token>& tokens_;
  FormulaBindings<T>& variables_;
  const NamedExpressions& expressions_;
  // Outcomes of the named expressions referenced so far, by name.
  std::map<std::string_view, std::variant<T, Error>> named_results_;
  std::size_t pos_ = 0;
  unsigned depth_ = 0;
  // How many skipped branches enclose the current position. It is a count and not a flag because
  // they nest; anything above 0 turns computing off.
  unsigned skip_ = 0;
};

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto push = [&](Token::Type type, std::string t = {}) {
    Token tok;
    tok.type = type;
    tok.text = std::move(t);
    out.push_back(std::move(tok));
  };
  while (i < n) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      ++i;
      continue;
    }
    // The scan is loose on purpose: something like 1.2.3 is taken whole and left to parse_number
    // to judge.
    if (is_digit(c) || c == '.') {
      std::size_t start = i;
      if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        while (i < n && is_hex(text[i])) ++i;
      } else {
        while (i < n && (is_digit(text[i]) || text[i] == '.')) ++i;
        // The sign belongs to the exponent, so 1e-3 is one literal and not a subtraction.
        if (i < n && (text[i] == 'e' || text[i] == 'E')) {
          ++i;
          if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
          while (i < n && is_digit(text[i])) ++i;
        }
      }
      Token tok;
      tok.type = Token::Type::Number;
      tok.number = parse_number(text.substr(start, i - start));
      out.push_back(std::move(tok));
      continue;
    }
    // A dot joins a name only when a letter follows: A.Value is one identifier, while A.5 splits
    // into A and the number .5.
    if (is_alpha(c) || c == '_') {
      std::size_t start = i;
      while (i < n) {
        char d = text[i];
        if (is_alpha(d) || is_digit(d) || d == '_') {
          ++i;
        } else if (d == '.' && i + 1 < n && is_alpha(text[i + 1])) {
          ++i;
        } else {
          break;
        }
      }
      push(Token::Type::Ident, std::string(text.substr(start, i - start)));
      continue;
    }
    // Two-character operators are tried first, or <= would split into < and =.
    if (i + 1 < n) {
      static constexpr std::array<std::string_view, 10> kTwo = {"<<", ">>", "<=", ">=", "==",
                                                                 "!=", "<>", "&&", "||", "**"};
      std::string_view two = text.substr(i, 2);
      bool matched = false;
      for (auto op : kTwo) {
        if (two == op) {
          push(Token::Type::Op, std::string(op));
          i += 2;
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    switch (c) {
      case '!': case '%': case '&': case '*': case '+': case '-': case '/':
      case '<': case '=': case '>': case '^': case '|': case '~':
        push(Token::Type::Op, std::string(1, c));
        break;
      case '(': push(Token::Type::LParen); break;
      case ')': push(Token::Type::RParen); break;
      case ',': push(Token::Type::Comma); break;
      case ':': push(Token::Type::Colon); break;
      case '?': push(Token::Type::Question); break;
      default:
        // The position counts from 0.
        throw Error(fmt::format("unsupported formula syntax at byte {}", i));
    }
    ++i;
  }
  // Parser stops on this token and depends on its being there.
  push(Token::Type::End);
  return out;
}

// Expects the name in upper case already. A known function that integer formulas lack gets its own
// message, distinct from an unknown name.
std::size_t formula_function(std::string_view upper_name, bool integer_mode) {
  for (const auto& f : kFunctions) {
    if (f.name == upper_name) {
      if (integer_mode && !f.integer) {
        throw Error(fmt::format("formula function {} is not available in integer formulas", upper_name));
      }
      return f.max_args;
    }
  }
  throw Error(fmt::format("unsupported formula function {}", upper_name));
}

// ---- floating point -------------------------------------------------------

double Operand<double>::variable(const Value& value) {
  double d;
  if (value.is_boolean()) {
    d = value.get<bool>() ? 1.0 : 0.0;
  } else if (value.is_number_unsigned()) {
    d = static_cast<double>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    d = static_cast<double>(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    d = value.get<double>();
  } else {
    throw Error("expected numeric value");
  }
  if (!std::isfinite(d)) throw Error("expected finite number");
  return d;
}

// Needs at least one argument. Results are not checked here: LN(0) is minus infinity and SQRT(-1)
// is NaN. Arithmetic in binary() and the end of evaluate() reject such values, but a comparison
// accepts them, so LN(0) < 1 gives 1.
double Operand<double>::call(std::string_view name, std::span<const double> args) {
  const double x = args[0];
  if (name == "SGN") return std::isnan(x) ? 0.0 : (x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0));
  if (name == "NEG") return -x;
  if (name == "ABS") return std::fabs(x);
  if (name == "EXP") return std::exp(x);
  if (name == "LN") return std::log(x);
  if (name == "LG") return std::log10(x);
  if (name == "SIN") return std::sin(x);
  if (name == "COS") return std::cos(x);
  if (name == "TAN") return std::tan(x);
  if (name == "ASIN") return std::asin(x);
  if (name == "ACOS") return std::acos(x);
  if (name == "ATAN") return std::atan(x);
  if (name == "SQRT") return std::sqrt(x);
  if (name == "CEIL") return std::ceil(x);
  if (name == "FLOOR") return std::floor(x);
  if (name == "TRUNC") return std::trunc(x);
  // Both forms round halves away from zero: ROUND(-2.5) is -3.
  if (name == "ROUND") return args.size() == 2 ? round_to(x, args[1]) : std::round(x);
  throw Error(fmt::format("unsupported formula function {}", name));
}

double Operand<double>::binary(std::string_view op, double l, double r) {
  double result;
  if (op == "+") {
    result = l + r;
  } else if (op == "-") {
    result = l - r;
  } else if (op == "*") {
    result = l * r;
  } else if (op == "/") {
    if (r == 0.0) throw Error("formula division by zero");
    result = l / r;
  } else if (op == "%") {
    if (r == 0.0) throw Error("formula modulo by zero");
    // The remainder takes the sign of the left side: -7.5 % 2 is -1.5.
    result = std::fmod(l, r);
  } else if (op == "**") {
    // A negative base with a fractional exponent gives NaN, which the check at the end turns into
    // an error.
    result = std::pow(l, r);
  } else if (op == "=" || op == "==") {
    // Comparisons return at once, since 1 and 0 need no finite check.
    return l == r ? 1.0 : 0.0;
  } else if (op == "!=" || op == "<>") {
    return l != r ? 1.0 : 0.0;
  } else if (op == "<") {
    return l < r ? 1.0 : 0.0;
  } else if (op == ">") {
    return l > r ? 1.0 : 0.0;
  } else if (op == "<=") {
    return l <= r ? 1.0 : 0.0;
  } else if (op == ">=") {
    return l >= r ? 1.0 : 0.0;
  } else {
    // Bitwise operators and shifts run on the truncated integers.
    std::int64_t a = bitwise_operand(l);
    // In 5.9 << 1.2 the operands become 5 and 1, giving 10. int_binary also refuses bad shift
    // counts and unknown operators.
    std::int64_t b = bitwise_operand(r);
    result = static_cast<double>(int_binary(op, a, b));
  }
  if (!std::isfinite(result)) throw Error("non-finite formula result");
  return result;
}

// ---- 64-bit integers ------------------------------------------------------

std::int64_t Operand<std::int64_t>::variable(const Value& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (!std::isfinite(d)) throw Error("expected finite number");
    double rounded = std::round(d);
    // Tested after rounding, on the very number that is cast, and with an exclusive upper end
    // because 2^63 does not fit.
    if (!(rounded >= -kTwo63 && rounded < kTwo63)) {
      throw Error(fmt::format("integer formula value {} exceeds the 64-bit range", json::format_double(rounded)));
    }
    return static_cast<std::int64_t>(rounded);
  }
  throw Error("expected numeric value");
}

std::int64_t Operand<std::int64_t>::call(std::string_view name, std::span<const std::int64_t> args) {
  const std::int64_t x = args[0];
  if (name == "SGN") return x > 0 ? 1 : (x < 0 ? -1 : 0);
  if (name == "NEG") return wrap_neg(x);
  // Wraps for the smallest 64-bit value, whose absolute value does not fit, so that one result
  // stays negative.
  if (name == "ABS") return x < 0 ? wrap_neg(x) : x;
  throw Error(fmt::format("formula function {} is not available in integer formulas", name));
}

std::int64_t Operand<std::int64_t>::binary(std::string_view op, std::int64_t l, std::int64_t r) {
  return int_binary(op, l, r);
}

// ---- evaluation -----------------------------------------------------------

template <class T>
T evaluate(std::string_view formula, const FormulaVariables<T>& variables, const NamedExpressions& expressions) {
  // The adapter lives on the stack for the length of the call, and the overload below does the
  // work.
  MapBindings<T> bindings(variables);
  return evaluate<T>(formula, bindings, expressions);
}

template <class T>
T evaluate(std::string_view formula, FormulaBindings<T>& variables, const NamedExpressions& expressions) {
  // Checked before tokenizing, so oversized text costs no further work. Exactly kMaxFormulaBytes
  // is still accepted.
  if (formula.size() > kMaxFormulaBytes) throw Error("formula exceeds size limit");
  // The unsigned type is needed: where plain char is signed, bytes from 0x80 up would be negative
  // and slip through the test.
  for (unsigned char c : formula) {
    if (c >= 0x80) throw Error("non-ASCII formula syntax is unsupported");
  }
  const std::vector<Token> tokens = tokenize(formula);
  Parser<T> parser(tokens, variables, expressions);
  T result = parser.expression(0);
  // The parser stops at the first token it cannot use, so 1 2 or a stray closing parenthesis is
  // caught here.
  if (!parser.at_end()) throw Error("unsupported trailing formula syntax");
  if constexpr (!Operand<T>::integer) {
    // Reached by a function result that is itself the answer, as with SQRT(-1). SQRT(-1)+1 fails
    // earlier, in binary(), without this error code.
    if (!std::isfinite(result)) throw Error(non_finite_result_code, "formula produced non-finite result");
  }
  return result;
}

template <class T>
T named_expression(std::string_view name, std::string_view text, const FormulaVariables<T>& variables) {
  MapBindings<T> bindings(variables);
  return named_expression<T>(name, text, bindings);
}

template <class T>
T named_expression(std::string_view name, std::string_view text, FormulaBindings<T>& variables) {
  static const NamedExpressions kNone;
  try {
    // The size limit applies to this text on its own, and nesting is counted from zero again.
    return evaluate<T>(text, variables, kNone);
  } catch (Error& e) {
    throw std::move(e).context(fmt::format("formula expression {}", name));
  }
}

// The template bodies are in this source file, so each type used elsewhere must be instantiated
// here and declared extern in the header; another T would not link.
template double evaluate<double>(std::string_view, const FormulaVariables<double>&, const NamedExpressions&);
template std::int64_t evaluate<std::int64_t>(std::string_view, const FormulaVariables<std::int64_t>&,
                                             const NamedExpressions&);
template double named_expression<double>(std::string_view, std::string_view, const FormulaVariables<double>&);
template std::int64_t named_expression<std::int64_t>(std::string_view, std::string_view,
                                                     const FormulaVariables<std::int64_t>&);
template double evaluate<double>(std::string_view, FormulaBindings<double>&, const NamedExpressions&);
template std::int64_t evaluate<std::int64_t>(std::string_view, FormulaBindings<std::int64_t>&,
                                             const NamedExpressions&);
template double named_expression<double>(std::string_view, std::string_view, FormulaBindings<double>&);
template std::int64_t named_expression<std::int64_t>(std::string_view, std::string_view,
                                                     FormulaBindings<std::int64_t>&);

}  // namespace rudivedava::genicam
