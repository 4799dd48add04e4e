#pragma once
// Records described once by a field table, from which every JSON form is
// derived: the ordered writer, the document value, the object reader
// (strict or lenient about unknown keys), the positional array reader and
// a JSON Schema of the forms it reads (record_schema, value_schema; a
// given codec describes its values with a `schema()` of its own, else any
// value passes).
//
//   constexpr json::Field<Bank> kBankFields[] = {
//       json::field<&Bank::selector>("selector"),
//       json::field<&Bank::value>("value", json::Presence::defaulted, json::Omit::when_empty),
//   };
//   constexpr json::Record<Bank> kBank{"struct Bank", kBankFields, json::Unknown::refuse,
//                                      json::Positional::described};
//
// Each field names its key, its presence rule and how it is written; its
// codec (deduced from the member's type, or given) reads and writes the
// value. Deduced codecs: bool, u8..u64, i64, double, std::string, a
// document value, std::optional (null is absent), std::vector (a
// sequence), an enum for which `words_of(E)` is found by argument-dependent
// lookup (written as its word), and a record for which
// `record_of(const R*)` is found the same way (nested). A tag
// (json::tag) is a key holding the record's fixed kind word.
//
// Presence follows the reading rules of the record vocabulary:
//   required   absent from an object: "missing field `x`"; needed in arrays.
//   optional   may be absent from an object (left as constructed); needed
//              in arrays.
//   defaulted  may be absent from objects and from the end of arrays.
// Null is a value like any other: only an optional codec takes it as absent.
// Duplicate keys never reach a record: the text reader refuses them.

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::json {

enum class Presence : std::uint8_t { required, optional, defaulted };
// when_empty leaves the key out when the value equals a default-constructed
// one (absent, false, zero, empty), in both written forms.
enum class Omit : std::uint8_t { never, when_empty };
// Keys the record does not define: refused ("unknown field") or skipped.
enum class Unknown : std::uint8_t { refuse, skip };
// Arrays: refused as a type fault, or read by position. Too many elements
// are refused as "invalid length N, expected K elements in sequence"
// (counted), "invalid length N, expected struct X with K elements"
// (described), or, for records that tolerate newer writers, "invalid length
// N, expected fewer elements in array" from a document value and "trailing
// characters" at the first extra element from text (fewer).
enum class Positional : std::uint8_t { none, counted, described, fewer };

// A tag is a key holding a fixed word that names what the record is (the
// kind of an internally tagged record): written as that word, read back as
// one of the accepted words, and its absence reported before any other.
enum class Role : std::uint8_t { member, tag };

template <class R>
struct Field {
  std::string_view name;
  Presence presence;
  Omit omit;
  Role role;
  void (*read)(R&, const In&);
  void (*write)(Writer&, const R&);
  Value (*value)(const R&);
  bool (*empty)(const R&);
  // The JSON Schema of the value (json/fields.hpp, record_schema).
  Value (*schema)();
};

template <class R>
struct Record {  // at most 64 fields
  std::string_view name;  // "struct Bank": the expectation of type and length faults
  std::span<const Field<R>> fields;
  Unknown unknown = Unknown::refuse;
  Positional positional = Positional::none;
};

// ---- codecs -------------------------------------------------------------------

template <class T>
struct Codec;

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
concept HasWords = std::is_enum_v<T> && requires(T e) {
  { words_of(e) } -> std::convertible_to<WordSet>;
};
template <class T>
concept HasRecord = requires(const T* p) {
  { record_of(p) } -> std::convertible_to<const Record<T>&>;
};

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using record = R;
  using type = T;
};
}  // namespace detail

template <class R>
R read_record(const In& in, const Record<R>& record);
template <class R>
void write_record(Writer& w, const R& r, const Record<R>& record);
template <class R>
Value record_value(const R& r, const Record<R>& record);
template <class R>
Value record_schema(const Record<R>& record);
template <class R>
Value value_schema(const Record<R>& record);

namespace detail {
// {"enum": [the words]}
Value words_schema(std::span<const std::string_view> words);
// A codec's schema: its own `schema()`, else any value.
template <class C>
Value schema_of() {
  if constexpr (requires { C::schema(); }) {
    return C::schema();
  } else {
    return Value::object();
  }
}
}  // namespace detail

// The primary codec: by the value's type.
template <class T>
struct Codec {
  static T read(const In& in) {
    if constexpr (std::is_same_v<T, bool>) {
      return in.boolean();
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
      return in.u8();
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
      return in.u16();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      return in.u32();
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      return in.u64();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return in.i64();
    } else if constexpr (std::is_same_v<T, double>) {
      return in.f64();
    } else if constexpr (std::is_same_v<T, std::string>) {
      return in.string();
    } else if constexpr (std::is_same_v<T, Value>) {
      return in.value();
    } else if constexpr (detail::IsOptional<T>::value) {
      if (in.is_null()) return std::nullopt;
      return Codec<typename T::value_type>::read(in);
    } else if constexpr (detail::IsVector<T>::value) {
      return in.list([](const In& item) { return Codec<typename T::value_type>::read(item); });
    } else if constexpr (detail::HasWords<T>) {
      WordSet set = words_of(T{});
      return static_cast<T>(in.word(set.words, set.expected));
    } else {
      static_assert(detail::HasRecord<T>, "no JSON codec for this type");
      return read_record(in, record_of(static_cast<const T*>(nullptr)));
    }
  }

  static void write(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      w.boolean(v);
    } else if constexpr (std::is_unsigned_v<T> && std::is_integral_v<T>) {
      w.u64(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      w.i64(v);
    } else if constexpr (std::is_same_v<T, double>) {
      w.f64(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      w.string(v);
    } else if constexpr (std::is_same_v<T, Value>) {
      w.value(v);
    } else if constexpr (detail::IsOptional<T>::value) {
      if (v) {
        Codec<typename T::value_type>::write(w, *v);
      } else {
        w.null();
      }
    } else if constexpr (detail::IsVector<T>::value) {
      w.begin_array();
      for (const auto& item : v) Codec<typename T::value_type>::write(w, item);
      w.end_array();
    } else if constexpr (detail::HasWords<T>) {
      w.string(words_of(v).words[static_cast<std::size_t>(v)]);
    } else {
      write_record(w, v, record_of(static_cast<const T*>(nullptr)));
    }
  }

  static Value value(const T& v) {
    if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                  std::is_same_v<T, std::string> || std::is_same_v<T, Value>) {
      return Value(v);
    } else if constexpr (std::is_unsigned_v<T> && std::is_integral_v<T>) {
      return Value(static_cast<std::uint64_t>(v));
    } else if constexpr (detail::IsOptional<T>::value) {
      return v ? Codec<typename T::value_type>::value(*v) : Value(nullptr);
    } else if constexpr (detail::IsVector<T>::value) {
      Value out = Value::array();
      for (const auto& item : v) out.push_back(Codec<typename T::value_type>::value(item));
      return out;
    } else if constexpr (detail::HasWords<T>) {
      return Value(std::string(words_of(v).words[static_cast<std::size_t>(v)]));
    } else {
      return record_value(v, record_of(static_cast<const T*>(nullptr)));
    }
  }

  static Value schema() {
    if constexpr (std::is_same_v<T, bool>) {
      return Value{{"type", "boolean"}};
    } else if constexpr (std::is_unsigned_v<T> && std::is_integral_v<T>) {
      return Value{{"type", "integer"}, {"minimum", 0}, {"maximum", static_cast<std::uint64_t>(std::numeric_limits<T>::max())}};
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return Value{{"type", "integer"}};
    } else if constexpr (std::is_same_v<T, double>) {
      return Value{{"type", "number"}};
    } else if constexpr (std::is_same_v<T, std::string>) {
      return Value{{"type", "string"}};
    } else if constexpr (std::is_same_v<T, Value>) {
      return Value::object();
    } else if constexpr (detail::IsOptional<T>::value) {
      return Value{{"anyOf", Value::array({Codec<typename T::value_type>::schema(), Value{{"type", "null"}}})}};
    } else if constexpr (detail::IsVector<T>::value) {
      return Value{{"type", "array"}, {"items", Codec<typename T::value_type>::schema()}};
    } else if constexpr (detail::HasWords<T>) {
      return detail::words_schema(words_of(T{}).words);
    } else {
      return value_schema(record_of(static_cast<const T*>(nullptr)));
    }
  }
};

// A list codec over another codec, for lists whose items need their own.
template <class C>
struct ListOf {
  using Item = decltype(C::read(std::declval<const In&>()));
  static std::vector<Item> read(const In& in) { return in.list([](const In& item) { return C::read(item); }); }
  static void write(Writer& w, const std::vector<Item>& v) {
    w.begin_array();
    for (const auto& item : v) C::write(w, item);
    w.end_array();
  }
  static Value value(const std::vector<Item>& v) {
    Value out = Value::array();
    for (const auto& item : v) out.push_back(C::value(item));
    return out;
  }
  static Value schema() { return Value{{"type", "array"}, {"items", detail::schema_of<C>()}}; }
};

// ---- fields -------------------------------------------------------------------

// One field of a record, from a pointer to its member.
template <auto M, class C = Codec<typename detail::MemberPointer<decltype(M)>::type>>
constexpr Field<typename detail::MemberPointer<decltype(M)>::record> field(
    std::string_view name, Presence presence = Presence::required, Omit omit = Omit::never) {
  using R = typename detail::MemberPointer<decltype(M)>::record;
  using T = typename detail::MemberPointer<decltype(M)>::type;
  return Field<R>{
      name,
      presence,
      omit,
      Role::member,
      [](R& r, const In& in) { r.*M = C::read(in); },
      [](Writer& w, const R& r) { C::write(w, r.*M); },
      [](const R& r) -> Value { return C::value(r.*M); },
      [](const R& r) -> bool {
        if constexpr (std::equality_comparable<T>) {
          return r.*M == T{};
        } else {
          return false;
        }
      },
      [] { return detail::schema_of<C>(); },
  };
}

// The written word of a tag and the words it accepts on reading.
struct TagWord {
  std::string_view word;
  WordSet accepted;
};

template <class R, const TagWord& T>
constexpr Field<R> tag(std::string_view name) {
  return Field<R>{
      name,
      Presence::required,
      Omit::never,
      Role::tag,
      [](R&, const In& in) { in.word(T.accepted.words, T.accepted.expected); },
      [](Writer& w, const R&) { w.string(T.word); },
      [](const R&) -> Value { return Value(std::string(T.word)); },
      [](const R&) { return false; },
      [] { return detail::words_schema(T.accepted.words); },
  };
}

// ---- reading and writing ----------------------------------------------------------

namespace detail {
// Refusals shared by every record; out of line to keep them off the fast path.
[[noreturn]] void unknown_field(const ObjectIn& obj, const ObjectIn::Member& m,
                                std::span<const std::string_view> names);
[[noreturn]] void too_long(const In& in, std::size_t given, std::size_t fields, Positional positional,
                           std::string_view name);
[[noreturn]] void too_short(const In& in, std::size_t index, std::size_t fields, std::string_view name);
[[noreturn]] void too_many(const ArrayIn& a, std::size_t first_extra, std::size_t given);

template <class R>
std::size_t index_of(const Record<R>& record, std::string_view key) {
  const auto& fields = record.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == key) return i;
  }
  return fields.size();
}

template <class R>
[[noreturn]] void refuse_unknown(const ObjectIn& obj, const ObjectIn::Member& m, const Record<R>& record) {
  std::vector<std::string_view> names;
  names.reserve(record.fields.size());
  for (const auto& f : record.fields) names.push_back(f.name);
  unknown_field(obj, m, names);
}
}  // namespace detail

// Reads the members of an object into out: each key by its field, unknown
// keys by the record's rule, then the first required field that was absent.
// `ignored` names a key that belongs to an enclosing envelope (an operation
// word beside the operation's keys).
template <class R>
void read_object(const ObjectIn& obj, const Record<R>& record, R& out, std::string_view ignored = {}) {
  const std::size_t n = record.fields.size();
  std::uint64_t seen = 0;
  obj.visit([&](const ObjectIn::Member& m) {
    std::size_t i = detail::index_of(record, m.key);
    if (i == n) {
      if (record.unknown == Unknown::skip || (!ignored.empty() && m.key == ignored)) return;
      detail::refuse_unknown(obj, m, record);
    }
    record.fields[i].read(out, m.value);
    seen |= std::uint64_t{1} << i;
  });
  std::uint64_t required = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (record.fields[i].presence == Presence::required) required |= std::uint64_t{1} << i;
  }
  if ((seen & required) == required) return;
  for (Role role : {Role::tag, Role::member}) {
    for (std::size_t i = 0; i < n; ++i) {
      const Field<R>& f = record.fields[i];
      if (!(seen >> i & 1) && f.presence == Presence::required && f.role == role) obj.missing_field(f.name);
    }
  }
}

// Reads the elements of an array from index `first` on, in declaration
// order: more elements than fields, or an array that ends before a field
// without a default, are refused before any element is read.
template <class R>
void read_positional(const ArrayIn& a, std::size_t first, const Record<R>& record, R& out) {
  const std::size_t n = record.fields.size();
  const std::size_t given = a.size() > first ? a.size() - first : 0;
  if (given > n) {
    if (record.positional == Positional::fewer) detail::too_many(a, first + n, given);
    detail::too_long(a.in(), given, n, record.positional, record.name);
  }
  for (std::size_t i = given; i < n; ++i) {
    if (record.fields[i].presence != Presence::defaulted) detail::too_short(a.in(), i, n, record.name);
  }
  for (std::size_t i = 0; i < given; ++i) record.fields[i].read(out, a.at(first + i));
}

// One record from an object, or from an array when the record reads arrays.
template <class R>
void read_record_into(const In& in, const Record<R>& record, R& out) {
  if (record.positional != Positional::none && in.is_array()) {
    read_positional(ArrayIn(in), 0, record, out);
    return;
  }
  read_object(in.object(record.name), record, out);
}

template <class R>
R read_record(const In& in, const Record<R>& record) {
  R out{};
  read_record_into(in, record, out);
  return out;
}

// The members of a record inside an object already begun.
template <class R>
void write_fields(Writer& w, const R& r, const Record<R>& record) {
  for (const auto& f : record.fields) {
    if (f.omit == Omit::when_empty && f.empty(r)) continue;
    w.key(f.name);
    f.write(w, r);
  }
}

// The record as an object, members in declaration order.
template <class R>
void write_record(Writer& w, const R& r, const Record<R>& record) {
  w.begin_object();
  write_fields(w, r, record);
  w.end_object();
}

// The record as a document value (keys in byte order), with the members of
// the written form.
template <class R>
Value record_value(const R& r, const Record<R>& record) {
  Value out = Value::object();
  for (const auto& f : record.fields) {
    if (f.omit == Omit::when_empty && f.empty(r)) continue;
    out[std::string(f.name)] = f.value(r);
  }
  return out;
}

// Compact text of a record.
template <class R>
std::string record_text(const R& r, const Record<R>& record) {
  std::string out;
  Writer w(out);
  write_record(w, r, record);
  return out;
}

// The JSON Schema of a record's object form: its keys' schemas, the keys
// it requires and, for records that refuse unknown keys, no others.
template <class R>
Value record_schema(const Record<R>& record) {
  Value properties = Value::object();
  Value required = Value::array();
  for (const auto& f : record.fields) {
    properties[std::string(f.name)] = f.schema();
    if (f.presence == Presence::required) required.push_back(std::string(f.name));
  }
  Value out = Value::object();
  out["type"] = "object";
  out["properties"] = std::move(properties);
  if (!required.empty()) out["required"] = std::move(required);
  if (record.unknown == Unknown::refuse) out["additionalProperties"] = false;
  return out;
}

// The schema of a record where it is a value: its object form, and for
// records read by position too, its array form.
template <class R>
Value value_schema(const Record<R>& record) {
  Value object = record_schema(record);
  if (record.positional == Positional::none) return object;
  Value items = Value::array();
  std::size_t needed = 0;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    items.push_back(record.fields[i].schema());
    if (record.fields[i].presence != Presence::defaulted) needed = i + 1;
  }
  Value array = Value::object();
  array["type"] = "array";
  array["prefixItems"] = std::move(items);
  array["minItems"] = needed;
  array["maxItems"] = record.fields.size();
  return Value{{"anyOf", Value::array({std::move(object), std::move(array)})}};
}

}  // namespace rudivedava::json
