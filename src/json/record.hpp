#pragma once
// Reading records from JSON with one vocabulary of refusals:
//   "unknown field `{}`, expected {}", "missing field `{}`",
//   "duplicate field `{}`", "invalid type: {}, expected {}",
//   "invalid value: {}, expected {}", "invalid length {}, expected {}",
//   "unknown variant `{}`, expected {}".
// A record read from text carries the position of the fault; one read from
// a document value carries none.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json.hpp"

namespace rudivedava::json {

// "integer `5`", "string \"x\"", "map", "unit value" ...
std::string describe(const Value& v);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> words);
// Text with the escapes of a quoted debug string.
std::string quoted(std::string_view text);

class ObjectIn;
class ArrayIn;

// The words of an enum, in the order of its values, and the expectation of
// its refusals ("enum Transport"). A `words_of(E)` returning one, found by
// argument-dependent lookup, lets records hold the enum (json/fields.hpp).
struct WordSet {
  std::span<const std::string_view> words;
  std::string_view expected;
};

// A record's field table (json/fields.hpp); `record_of(const R*)` returning
// one lets other records hold R.
template <class R>
struct Record;

// One value being read, with its place in the text when it came from text.
class In {
 public:
  explicit In(const Value& v) : v_(&v) {}
  In(const Value& v, const Loc* loc, const std::string* text) : v_(&v), loc_(loc), text_(text) {}

  const Value& value() const { return *v_; }
  bool is_null() const { return v_->is_null(); }
  bool is_array() const { return v_->is_array(); }
  bool is_object() const { return v_->is_object(); }
  bool has_position() const { return loc_ != nullptr; }

  std::string string() const;
  bool boolean() const;
  std::uint64_t u64() const;
  std::uint32_t u32() const;
  std::uint16_t u16() const;
  std::uint8_t u8() const;
  std::int64_t i64() const;
  double f64() const;  // any JSON number
  // An unsigned integer no greater than max, named `type` in messages.
  std::uint64_t unsigned_max(std::uint64_t max, std::string_view type) const;

  // One word of a fixed set: a string, or an object with one key naming the
  // word whose value is null or {}. Returns the word's index.
  std::size_t word(std::span<const std::string_view> words, std::string_view expected) const;

  ObjectIn object(std::string_view expected) const;
  ArrayIn array(std::string_view expected) const;
  // A sequence whose elements each read_one(const In&) turns into a value.
  template <class Fn>
  auto list(Fn&& read_one) const;
  // A sequence of strings.
  std::vector<std::string> strings() const;

  // Refusals; each adds the position when the value came from text.
  [[noreturn]] void fail(std::string_view message) const;
  [[noreturn]] void invalid_type(std::string_view expected) const;
  [[noreturn]] void invalid_value(std::string_view expected) const;

  // Position of this value's end (or start for containers, as the reader
  // reports type faults of containers before reading into them).
  std::string suffix_for_type() const;
  std::string suffix_at(std::size_t offset) const;
  const Loc* loc() const { return loc_; }
  const std::string* text() const { return text_; }

 private:
  const Value* v_;
  const Loc* loc_ = nullptr;
  const std::string* text_ = nullptr;
};

class ObjectIn {
 public:
  struct Member {
    std::string_view key;
    In value;
    std::size_t key_end;  // for positions; 0 without text
  };

  ObjectIn(In in) : in_(in) {}

  // Visits members in the order the reader meets them: text order when the
  // record came from text, key order for a document value.
  void each(const std::function<void(const Member&)>& fn) const { visit(fn); }
  template <class Fn>
  void visit(Fn&& fn) const;

  [[noreturn]] void unknown_field(const Member& m, std::span<const std::string_view> fields) const;
  [[noreturn]] void missing_field(std::string_view field) const;
  [[noreturn]] void fail_at_key(const Member& m, std::string_view message) const;
  const In& in() const { return in_; }
  std::size_t size() const { return in_.value().size(); }

 private:
  In in_;
};

class ArrayIn {
 public:
  ArrayIn(In in) : in_(in) {}
  std::size_t size() const { return in_.value().size(); }
  In at(std::size_t i) const;
  // "invalid length {i}, expected {expected}" for an array that ended early.
  [[noreturn]] void too_short(std::size_t i, std::string_view expected) const;
  // Refuses more than n elements: "invalid length {size}, expected {n} elements in sequence".
  void at_most(std::size_t n) const;
  const In& in() const { return in_; }

 private:
  In in_;
};

template <class Fn>
void ObjectIn::visit(Fn&& fn) const {
  const Value& v = in_.value();
  if (const Loc* loc = in_.loc()) {
    for (const auto& m : loc->members) {
      auto it = v.find(m.key);
      fn(Member{m.key, In(*it, m.loc.get(), in_.text()), m.key_end});
    }
    return;
  }
  for (auto it = v.begin(); it != v.end(); ++it) fn(Member{it.key(), In(it.value()), 0});
}

template <class Fn>
auto In::list(Fn&& read_one) const {
  ArrayIn a = array("a sequence");
  std::vector<std::decay_t<std::invoke_result_t<Fn&, const In&>>> out;
  out.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(read_one(a.at(i)));
  return out;
}

// Index of name in fields, or fields.size() when absent.
std::size_t field_index(std::string_view name, std::span<const std::string_view> fields);

// Parses text and reads one record from it with positions in its messages.
template <class Fn>
auto read_text(std::string_view text, Fn&& read, const ParseOptions& options = {}) {
  Located doc = parse_located(text, options);
  return read(In(doc.value, &doc.loc, &doc.text));
}

}  // namespace rudivedava::json
