#pragma once
// Inside the vocabulary: what a row adds to the traits of its record, and the
// row's codec with the record's type erased, for the generic reader and
// writers of command.cpp.

#include <span>
#include <type_traits>

#include "json/fields.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/impact.hpp"

namespace rudivedava::session {

// The JSON forms of an operation's fields, from its field table.
template <class T>
struct FieldForms {
  void (*read_object)(const json::ObjectIn&, T&) = nullptr;
  void (*read_array)(const json::ArrayIn&, T&) = nullptr;
  void (*write)(json::Writer&, const T&) = nullptr;
  void (*value)(json::Value&, const T&) = nullptr;
  json::Value (*schema)() = nullptr;
};

namespace detail {
template <class R>
struct RecordOf;
template <class R>
struct RecordOf<json::Record<R>> {
  using type = R;
};
}  // namespace detail

// The forms of T from a field table over T or over the record T extends
// (the dataset operations extend the dataset store's records).
template <class T, const auto& Table>
constexpr FieldForms<T> fields_of() {
  using R = typename detail::RecordOf<std::remove_cvref_t<decltype(Table)>>::type;
  static_assert(std::is_base_of_v<R, T>, "a row's field table is over its record");
  return {
      [](const json::ObjectIn& obj, T& out) { json::read_object(obj, Table, static_cast<R&>(out), "op"); },
      [](const json::ArrayIn& a, T& out) { json::read_positional(a, 1, Table, static_cast<R&>(out)); },
      [](json::Writer& w, const T& r) { json::write_fields(w, static_cast<const R&>(r), Table); },
      [](json::Value& out, const T& r) {
        for (const auto& field : Table.fields) {
          if (field.omit == json::Omit::when_empty && field.empty(r)) continue;
          out[std::string(field.name)] = field.value(r);
        }
      },
      [] { return json::record_schema(Table); },
  };
}

// What a row adds to its record's traits. Every member may be left out: no
// fields, no checks, the default deadline (60 s), no activity record, no
// impact (and no settings written), no output, no examples.
template <class T>
struct Rules {
  FieldForms<T> fields{};
  void (*check)(const T&, const camera::SourceFamilies&) = nullptr;
  std::uint64_t (*deadline)(const T&) = nullptr;
  std::optional<OperationLabel> (*label)(const T&) = nullptr;
  OperationImpact (*impact)(const T&) = nullptr;
  bool changes_settings = false;
  const std::string* (*output)(const T&) = nullptr;
  const std::string* (*camera)(const T&) = nullptr;
  std::span<const Example> examples;
};

// The codec of one row over the variant.
struct RowForms {
  bool (*read_object)(const json::ObjectIn&, Fields&);  // false: fieldless
  bool (*read_array)(const json::ArrayIn&, Fields&);
  void (*write)(json::Writer&, const Fields&);
  void (*value)(json::Value&, const Fields&);
};
std::span<const RowForms> row_forms();

inline constexpr std::uint64_t kDefaultDeadlineMs = 60000;

}  // namespace rudivedava::session
