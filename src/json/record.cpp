/*
 * Turns parsed JSON values into typed C++ values and words the refusals for values that do not
 * fit. An In checks the kind of its value before converting it; ObjectIn and ArrayIn wrap an In to
 * reach members and elements, handing on the matching Loc and text. A mismatch ends in a thrown
 * Error, whose message gains a position suffix when the value was read from text. The functions in
 * detail give field tables the same style of refusal.
 */
#include "json/record.hpp"

#include "json/fields.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace rudivedava::json {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are control characters too.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += fmt::format("\\u{{{:x}}}", next);
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_float: {
      std::string d = plain_decimal(v.get<double>());
      // plain_decimal drops the point of a whole number, so 3.0 arrives as "3" and gets ".0" back,
      // which tells it apart from the integer 3. NaN and inf have no point either and must stay
      // bare.
      if (d.find('.') == std::string::npos && std::isfinite(v.get<double>())) d += ".0";
      return fmt::format("floating point `{}`", d);
    }
    case Value::value_t::string:
      return "string " + json::quoted(v.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "unit value";
  }
}

std::string one_of(std::span<const std::string_view> words) {
  if (words.empty()) return "nothing";
  if (words.size() == 1) return fmt::format("`{}`", words[0]);
  if (words.size() == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", words[i]);
  }
  return out;
}

// The first match wins. Callers must compare the result with fields.size() before using it as an
// index.
std::size_t field_index(std::string_view name, std::span<const std::string_view> fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == name) return i;
  }
  return fields.size();
}

// ---- In -----------------------------------------------------------------

std::string In::suffix_at(std::size_t offset) const {
  if (!loc_ || !text_) return {};
  return position_suffix(*text_, offset);
}

std::string In::suffix_for_type() const {
  // loc_ is tested here as well as in suffix_at because the offset is read from it before that
  // call.
  if (!loc_) return {};
  if (v_->is_array() || v_->is_object()) return suffix_at(loc_->start);
  return suffix_at(loc_->end);
}

void In::fail(std::string_view message) const {
  throw Error(fmt::format("{}{}", message, loc_ ? suffix_at(loc_->end) : std::string()));
}

void In::invalid_type(std::string_view expected) const {
  throw Error(fmt::format("invalid type: {}, expected {}{}", describe(*v_), expected, suffix_for_type()));
}

void In::invalid_value(std::string_view expected) const {
  throw Error(fmt::format("invalid value: {}, expected {}{}", describe(*v_), expected, suffix_for_type()));
}

std::string In::string() const {
  if (!v_->is_string()) invalid_type("a string");
  return v_->get<std::string>();
}

bool In::boolean() const {
  if (!v_->is_boolean()) invalid_type("a boolean");
  return v_->get<bool>();
}

// A number out of range is an invalid value; another kind, including a float such as 1.0, is an
// invalid type. For u8, 300 gives "invalid value: integer `300`, expected u8".
std::uint64_t In::unsigned_max(std::uint64_t max, std::string_view type) const {
  if (v_->is_number_unsigned()) {
    auto n = v_->get<std::uint64_t>();
    if (n > max) invalid_value(type);
    return n;
  }
  if (v_->is_number_integer()) {
    // A value built in memory from a signed number is still a count when it
    // is not negative; only parsed text comes out unsigned by itself.
    const auto n = v_->get<std::int64_t>();
    // The sign must be tested before the cast: -1 would turn into 18446744073709551615 and pass
    // when max is UINT64_MAX.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) invalid_value(type);
    return static_cast<std::uint64_t>(n);
  }
  invalid_type(type);
}

std::uint64_t In::u64() const { return unsigned_max(UINT64_MAX, "u64"); }
// The casts here and in the next two lose nothing, because unsigned_max has already refused
// numbers above the type's limit.
std::uint32_t In::u32() const { return static_cast<std::uint32_t>(unsigned_max(UINT32_MAX, "u32")); }
std::uint16_t In::u16() const { return static_cast<std::uint16_t>(unsigned_max(UINT16_MAX, "u16")); }
std::uint8_t In::u8() const { return static_cast<std::uint8_t>(unsigned_max(UINT8_MAX, "u8")); }

std::int64_t In::i64() const {
  // Unsigned first: nlohmann counts unsigned numbers as integers too.
  if (v_->is_number_unsigned()) {
    auto n = v_->get<std::uint64_t>();
    // 9223372036854775808, one above INT64_MAX, is refused here instead of turning negative in the
    // cast.
    if (n > static_cast<std::uint64_t>(INT64_MAX)) invalid_value("i64");
    return static_cast<std::int64_t>(n);
  }
  if (v_->is_number_integer()) return v_->get<std::int64_t>();
  invalid_type("i64");
}

// Integers are accepted too; above 2^53 the conversion may round to a neighbouring double.
double In::f64() const {
  if (v_->is_number_float()) return v_->get<double>();
  if (v_->is_number_unsigned()) return static_cast<double>(v_->get<std::uint64_t>());
  if (v_->is_number_integer()) return static_cast<double>(v_->get<std::int64_t>());
  invalid_type("f64");
}

std::size_t In::word(std::span<const std::string_view> words, std::string_view expected) const {
  // Points at the string or key inside the document, so nothing is copied.
  const std::string* name = nullptr;
  std::size_t key_end = 0;
  if (v_->is_string()) {
    name = &v_->get_ref<const std::string&>();
  } else if (v_->is_object() && v_->size() == 1) {
    auto it = v_->begin();
    const Value& inner = it.value();
    // {"a": null} and {"a": {}} mean the same as "a". {"a": 5} is refused as "invalid type:
    // integer `5`, expected unit variant", placed at the inner value.
    if (!(inner.is_null() || (inner.is_object() && inner.empty()))) {
      In(inner, loc_ && !loc_->members.empty() ? loc_->members[0].loc.get() : nullptr, text_)
          .invalid_type("unit variant");
    }
    name = &it.key();
    if (loc_ && !loc_->members.empty()) key_end = loc_->members[0].key_end;
  } else {
    invalid_type(expected);
  }
  std::size_t i = field_index(*name, words);
  if (i == words.size()) {
    std::string where;
    // A wrong word given as a key is reported at the end of that key, a wrong string at its own
    // end. Zero can mark "no key" because a brace and a quote precede the end of a key in text.
    if (loc_) where = key_end ? suffix_at(key_end) : suffix_at(loc_->end);
    throw Error(fmt::format("unknown variant `{}`, expected {}{}", *name, one_of(words), where));
  }
  return i;
}

// ObjectIn relies on this check and does not repeat it. The view holds pointers, so the Value, and
// any Loc and text, must outlive it.
ObjectIn In::object(std::string_view expected) const {
  if (!v_->is_object()) invalid_type(expected);
  return ObjectIn(*this);
}

ArrayIn In::array(std::string_view expected) const {
  if (!v_->is_array()) invalid_type(expected);
  return ArrayIn(*this);
}

std::vector<std::string> In::strings() const {
  return list([](const In& item) { return item.string(); });
}

// ---- ObjectIn -------------------------------------------------------------

void ObjectIn::fail_at_key(const Member& m, std::string_view message) const {
  throw Error(fmt::format("{}{}", message, in_.loc() ? in_.suffix_at(m.key_end) : std::string()));
}

void ObjectIn::unknown_field(const Member& m, std::span<const std::string_view> fields) const {
  std::string msg = fields.empty()
                        ? fmt::format("unknown field `{}`, there are no fields", m.key)
                        : fmt::format("unknown field `{}`, expected {}", m.key, one_of(fields));
  fail_at_key(m, msg);
}

// An absent key has no place of its own, so the position is the end of the whole object.
void ObjectIn::missing_field(std::string_view field) const {
  in_.fail(fmt::format("missing field `{}`", field));
}

// ---- ArrayIn --------------------------------------------------------------

In ArrayIn::at(std::size_t i) const {
  // The located items run parallel to the elements, so one index serves both. The caller keeps i
  // below size().
  const Loc* loc = in_.loc() ? &in_.loc()->items[i] : nullptr;
  return In(in_.value()[i], loc, in_.text());
}

void ArrayIn::too_short(std::size_t i, std::string_view expected) const {
  in_.fail(fmt::format("invalid length {}, expected {}", i, expected));
}

void ArrayIn::at_most(std::size_t n) const {
  if (size() > n) {
    in_.fail(fmt::format("invalid length {}, expected {} element{} in sequence", size(), n,
                         n == 1 ? "" : "s"));
  }
}

// ---- field tables -----------------------------------------------------------

namespace detail {

namespace {
std::string with_elements(std::string_view name, std::size_t fields) {
  return fmt::format("{} with {} element{}", name, fields, fields == 1 ? "" : "s");
}
}  // namespace

void unknown_field(const ObjectIn& obj, const ObjectIn::Member& m, std::span<const std::string_view> names) {
  obj.unknown_field(m, names);
}

// Both branches throw, since In::fail does not return; positional only chooses whether the
// record's name appears in the message.
void too_long(const In& in, std::size_t given, std::size_t fields, Positional positional, std::string_view name) {
  if (positional == Positional::described) {
    in.fail(fmt::format("invalid length {}, expected {}", given, with_elements(name, fields)));
  }
  in.fail(fmt::format("invalid length {}, expected {} element{} in sequence", given, fields, fields == 1 ? "" : "s"));
}

void too_many(const ArrayIn& a, std::size_t first_extra, std::size_t given) {
  const In& in = a.in();
  if (in.has_position()) {
    // Text is read element by element: the reader stops where the extra one starts.
    const Loc* loc = in.loc();
    // When no located item has the index first_extra, the end of the array stands in for it.
    std::size_t at = first_extra < loc->items.size() ? loc->items[first_extra].start : loc->end;
    throw Error("trailing characters" + in.suffix_at(at));
  }
  in.fail(fmt::format("invalid length {}, expected fewer elements in array", given));
}

// index is the length reported: 1 with three fields reads "invalid length 1, expected", then the
// name and "with 3 elements".
void too_short(const In& in, std::size_t index, std::size_t fields, std::string_view name) {
  in.fail(fmt::format("invalid length {}, expected {}", index, with_elements(name, fields)));
}

Value words_schema(std::span<const std::string_view> words) {
  // Starting from an array keeps an empty word list as [] instead of null.
  Value list = Value::array();
  for (std::string_view w : words) list.push_back(std::string(w));
  // nlohmann reads a string followed by a value in inner braces as a key and its value, so this
  // builds an object.
  return Value{{"enum", std::move(list)}};
}

}  // namespace detail

}  // namespace rudivedava::json
