#pragma once
// Codecs for field tables (json/fields.hpp) beyond the deduced ones, and
// the whole-record conversions of records that have a table:
//
//   json::field<&Reply::connected, json::MethodCodec<types::CameraInfo>>("connected")
//   json::Value doc = json::value_of(reply);
//   Reply back = json::read_value<Reply>(doc);

#include <optional>
#include <utility>

#include "json/fields.hpp"

namespace rudivedava::json {

// Values that read, write and give a value through their own methods
// (`T::read(const In&)`, `write(Writer&)`, `to_value()`).
template <class T>
struct MethodCodec {
  static T read(const In& in) { return T::read(in); }
  static void write(Writer& w, const T& v) { v.write(w); }
  static Value value(const T& v) { return v.to_value(); }
};

// null is no value; anything else is read by C.
template <class C>
struct OptionalOf {
  using T = std::optional<decltype(C::read(std::declval<const In&>()))>;
  static T read(const In& in) {
    if (in.is_null()) return std::nullopt;
    return C::read(in);
  }
  static void write(Writer& w, const T& v) {
    if (!v) return w.null(), void();
    C::write(w, *v);
  }
  static Value value(const T& v) { return v ? C::value(*v) : Value(nullptr); }
};

// A member that holds a value once its key is read: null goes to C like any
// other value (and is refused unless C takes it); absent, it stays empty.
template <class C>
struct Present {
  using T = std::optional<decltype(C::read(std::declval<const In&>()))>;
  static T read(const In& in) { return C::read(in); }
  static void write(Writer& w, const T& v) {
    if (!v) return w.null(), void();
    C::write(w, *v);
  }
  static Value value(const T& v) { return v ? C::value(*v) : Value(nullptr); }
  static Value schema() { return detail::schema_of<C>(); }
};

// null reads as the empty value (an empty list, a record of defaults);
// anything else is read by C.
template <class C>
struct EmptyIfNull {
  using T = decltype(C::read(std::declval<const In&>()));
  static T read(const In& in) {
    if (in.is_null()) return T{};
    return C::read(in);
  }
  static void write(Writer& w, const T& v) { C::write(w, v); }
  static Value value(const T& v) { return C::value(v); }
};

// A sequence of at most N elements, refused as "invalid length {size},
// expected N elements in sequence" before any is read; elements through C.
template <std::size_t N, class C>
struct AtMost {
  using T = decltype(C::read(std::declval<const In&>()));
  static T read(const In& in) {
    in.array("a sequence").at_most(N);
    return C::read(in);
  }
  static void write(Writer& w, const T& v) { C::write(w, v); }
  static Value value(const T& v) { return C::value(v); }
  static Value schema() {
    Value out = detail::schema_of<C>();
    out["maxItems"] = N;
    return out;
  }
};

// A key that a record accepts with any value and drops (one that other
// writers of the same form set): never required, never written.
template <class R>
constexpr Field<R> ignored(std::string_view name) {
  return Field<R>{
      name,
      Presence::defaulted,
      Omit::when_empty,
      Role::member,
      [](R&, const In&) {},
      [](Writer&, const R&) {},
      [](const R&) -> Value { return Value(nullptr); },
      [](const R&) { return true; },
      [] { return Value::object(); },
  };
}

// A member that is present or absent, null being a value it may hold: with
// Omit::when_empty an absent one leaves its key out, a null one writes null.
struct PresentValue {
  static std::optional<Value> read(const In& in) { return in.value(); }
  static void write(Writer& w, const std::optional<Value>& v) {
    if (v) {
      w.value(*v);
    } else {
      w.null();
    }
  }
  static Value value(const std::optional<Value>& v) { return v ? *v : Value(nullptr); }
};

// A member that may be absent or null: `std::optional<std::optional<T>>`,
// the outer for the key's presence (left out by Omit::when_empty), the
// inner for null; values through C.
template <class C>
struct Nullable {
  using Inner = decltype(C::read(std::declval<const In&>()));
  using T = std::optional<std::optional<Inner>>;
  static T read(const In& in) {
    if (in.is_null()) return T(std::in_place);
    return T(std::in_place, C::read(in));
  }
  static void write(Writer& w, const T& v) {
    if (v && *v) {
      C::write(w, **v);
    } else {
      w.null();
    }
  }
  static Value value(const T& v) { return v && *v ? C::value(**v) : Value(nullptr); }
};

// A flag written as a null member when set (the key's presence is the
// fact), and left out otherwise with Omit::when_empty.
struct NullFlag {
  static bool read(const In& in) {
    (void)in;
    return true;
  }
  static void write(Writer& w, bool) { w.null(); }
  static Value value(bool) { return Value(nullptr); }
};

// The document value of a record with a field table, keys in byte order.
template <class R>
  requires detail::HasRecord<R>
Value value_of(const R& r) {
  return record_value(r, record_of(static_cast<const R*>(nullptr)));
}

// A record with a field table from a document value.
template <class R>
  requires detail::HasRecord<R>
R read_value(const Value& v) {
  return read_record(In(v), record_of(static_cast<const R*>(nullptr)));
}

}  // namespace rudivedava::json
