#pragma once
// Reading a document (a store's listing, a result told apart by its shape)
// into a record for people. Its records let every member be left out; a
// document that is not an object reads as one with every member left out,
// so a report that lacks a part still prints. The loose codecs go further
// for results whose odd members print as absent: a value of another type
// reads as none.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "json/fields.hpp"
#include "json/json.hpp"

namespace rudivedava::cli::documents {

template <class R>
R read(const json::Value& document, const json::Record<R>& record) {
  return document.is_object() ? json::read_record(json::In(document), record) : R{};
}

// A T, or none when the value is null or does not read as a T.
template <class T>
struct Loose {
  using Value = std::optional<T>;
  static Value read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    try {
      return json::Codec<T>::read(in);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  static void write(json::Writer& w, const Value& v) { json::Codec<Value>::write(w, v); }
  static json::Value value(const Value& v) { return json::Codec<Value>::value(v); }
};

// A sequence of records, each read as `read` does, or none when the value
// is not a sequence.
template <class R>
struct LooseList {
  using Value = std::vector<R>;
  static Value read(const json::In& in) {
    if (!in.is_array()) return {};
    return in.list(
        [](const json::In& item) { return documents::read(item.value(), record_of(static_cast<const R*>(nullptr))); });
  }
  static void write(json::Writer& w, const Value& v) { json::Codec<Value>::write(w, v); }
  static json::Value value(const Value& v) { return json::Codec<Value>::value(v); }
};

// A sequence read as LooseList reads one, or none when the value is not a
// sequence: for results told apart by which list they hold.
template <class R>
struct ListIfAny {
  using Value = std::optional<std::vector<R>>;
  static Value read(const json::In& in) {
    if (!in.is_array()) return std::nullopt;
    return LooseList<R>::read(in);
  }
  static void write(json::Writer& w, const Value& v) { json::Codec<Value>::write(w, v); }
  static json::Value value(const Value& v) { return json::Codec<Value>::value(v); }
};

// A sequence of T, an item of another type as none, or no items when the
// value is not a sequence.
template <class T>
struct LooseItems {
  using Value = std::vector<std::optional<T>>;
  static Value read(const json::In& in) {
    if (!in.is_array()) return {};
    return in.list([](const json::In& item) { return Loose<T>::read(item); });
  }
  static void write(json::Writer& w, const Value& v) { json::Codec<Value>::write(w, v); }
  static json::Value value(const Value& v) { return json::Codec<Value>::value(v); }
};
using LooseTexts = LooseItems<std::string>;

// A document that is a sequence of records, read as LooseList reads one.
template <class R>
std::vector<R> read_list(const json::Value& document) {
  return LooseList<R>::read(json::In(document));
}

// A count as JSON writes it, "null" when absent.
inline std::string count_text(const std::optional<std::uint64_t>& n) {
  return n ? std::to_string(*n) : std::string("null");
}

}  // namespace rudivedava::cli::documents
