/*
 * Writes JSON text, both as free functions for doubles and whole values and as the step-by-step
 * Writer. Doubles are split into shortest digits and an exponent, then laid out as a plain decimal
 * or with an exponent. Writer keeps a stack of open containers: values pass through before_value,
 * which places commas and line breaks, and key sets after_key_ so that the value after it adds
 * neither. Begin and end calls must pair up, and inside an object key comes before each value.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/compact.hpp"
#include "json/json.hpp"

namespace rudivedava::json {

namespace {

// Shortest round-trip digits of a finite nonzero magnitude, and the decimal
// exponent of the first digit.
struct Digits {
  char digits[32];
  int count = 0;
  int exponent = 0;
};

// 1500 prints as "1.5e+03" and yields the digits "15" with exponent 3.
Digits shortest(double magnitude) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  // Trailing zeros carry no information.
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  int exp = 0;
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp);
  d.exponent = exp;
  return d;
}

// A whole number written as a double keeps its ".0"; a plain decimal does not.
enum class PointZero { dropped, kept };

// Digits "123" with exponent -3 give 0.00123, "125" with exponent 1 give 12.5, and "15" with
// exponent 3 give 1500, followed by ".0" if point_zero says so.
void append_plain(std::string& out, const Digits& d, PointZero point_zero) {
  int e = d.exponent;
  if (e < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(d.digits, d.count);
    return;
  }
  int int_digits = e + 1;
  if (d.count <= int_digits) {
    out.append(d.digits, d.count);
    out.append(static_cast<std::size_t>(int_digits - d.count), '0');
    if (point_zero == PointZero::kept) out += ".0";
  } else {
    out.append(d.digits, int_digits);
    out.push_back('.');
    out.append(d.digits + int_digits, d.count - int_digits);
  }
}

}  // namespace

void write_string(std::string& out, std::string_view text) { compact::write_string(out, text); }

void write_double(std::string& out, double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // shortest expects a nonzero magnitude, so zero is settled first. -0.0 compares equal to 0,
  // hence signbit.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  if (value < 0) out.push_back('-');
  Digits d = shortest(std::fabs(value));
  // 0.00001 and 1e15 are the smallest and largest powers of ten written in full; 1e16 becomes
  // "1e+16" and 0.0000015 becomes "1.5e-6".
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_plain(out, d, PointZero::kept);
    return;
  }
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, d.count - 1);
  }
  out.push_back('e');
  out.push_back(d.exponent < 0 ? '-' : '+');
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, d.exponent < 0 ? -d.exponent : d.exponent);
  out.append(buf, r.ptr);
}

std::string format_double(double value) {
  std::string out;
  write_double(out, value);
  return out;
}

// Never uses an exponent, so 1e300 comes out as 301 digits. Whole numbers lose their point, and
// negative zero gives "-0".
std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (value == 0) {
    out.push_back('0');
    return out;
  }
  append_plain(out, shortest(std::fabs(value)), PointZero::dropped);
  return out;
}

void write(std::string& out, const Value& value) { compact::write(out, value); }

std::string dump(const Value& value) {
  std::string out;
  compact::write(out, value);
  return out;
}

std::string dump_pretty(const Value& value) {
  std::string out;
  Writer(out, Layout::pretty).value(value);
  return out;
}

// ---- Writer -------------------------------------------------------------

void Writer::newline() {
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

// After a key the comma and line break are already written, so the flag is just cleared. At the
// top level there is nothing to separate.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (!top.empty) out_.push_back(',');
  top.empty = false;
  if (pretty_) newline();
}

Writer& Writer::begin_object() {
  // Must run before the push, because the comma belongs to the enclosing container.
  before_value();
  out_.push_back('{');
  stack_.push_back({false, true});
  return *this;
}

Writer& Writer::end_object() {
  bool empty = stack_.back().empty;
  // Popping before newline puts the closing brace at the parent's indent; an empty object stays {}
  // on one line.
  stack_.pop_back();
  if (pretty_ && !empty) newline();
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({true, true});
  return *this;
}

Writer& Writer::end_array() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (pretty_ && !empty) newline();
  out_.push_back(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  Level& top = stack_.back();
  if (!top.empty) out_.push_back(',');
  top.empty = false;
  if (pretty_) newline();
  write_string(out_, name);
  out_.push_back(':');
  if (pretty_) out_.push_back(' ');
  // Without this the value would put a comma between the colon and itself.
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::f64(double v) {
  before_value();
  write_double(out_, v);
  return *this;
}

Writer& Writer::string(std::string_view v) {
  before_value();
  write_string(out_, v);
  return *this;
}

Writer& Writer::value(const Value& v) {
  // The compact form needs no indent, so the whole subtree goes out in one call without touching
  // the stack.
  if (!pretty_) {
    before_value();
    compact::write(out_, v);
    return *this;
  }
  switch (v.type()) {
    case Value::value_t::array:
      begin_array();
      // Items go back through value, so recursion is as deep as the nesting and before_value
      // separates them.
      for (const auto& item : v.get_ref<const Value::array_t&>()) value(item);
      return end_array();
    case Value::value_t::object:
      begin_object();
      for (const auto& [k, item] : v.get_ref<const Value::object_t&>()) key(k).value(item);
      return end_object();
    default:
      before_value();
      compact::write(out_, v);
      return *this;
  }
}

}  // namespace rudivedava::json
