#pragma once
// Reading a tool call's arguments into the tool's typed record.
//
// `parse<R>` first holds the arguments against the tool's schema and returns
// every issue of that check; only arguments that conform are read. A value
// that still cannot be read (in practice an integer outside the range of the
// field's number type) ends the reading with exactly one issue: "The
// arguments do not match the {tool} schema: {reason}." on the path of the
// deepest value found wrong ("limit", "region.x", "values[2]"), the reason
// in the JSON reader's words ("invalid value: integer `5000000000`,
// expected u32").
//
// A record is described once by a field table:
//
//   constexpr arguments::Field<Tag> kTagFields[] = {
//       arguments::field<&Tag::key>("key"),
//       arguments::field<&Tag::value>("value"),
//   };
//   constexpr arguments::Record<Tag> kTag{"Tag", kTagFields};
//   const arguments::Record<Tag>& argument_record(const Tag*) { return kTag; }
//
// Field kinds follow the member's type: std::string (text), bool (flag),
// double (any number), std::int64_t, std::uint32_t and std::uint64_t (whole
// numbers in their range), std::vector (a list), std::optional (null or
// absent: no value, the tool's default applies), an enum with `words_of`
// (a choice among its words) and a record with `argument_record`, both found
// by argument-dependent lookup. Unknown keys are refused; a missing required
// key is refused after the last entry. Readers keep no state and log nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "error/error.hpp"
#include "json/fields.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "tools/catalogue.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::arguments {

// The path of the deepest value found wrong in one reading: the first path
// stored wins, and readers store theirs as a failure passes them upwards.
struct FailurePath {
  std::optional<std::string> path;
};
// Stores the path unless one is stored already.
void record(FailurePath& failure, std::string_view path);

// "P.key", or "key" at the top; "P[i]".
std::string key_path(std::string_view parent, std::string_view key);
std::string index_path(std::string_view list, std::size_t index);

// One value being read into one field, with its path.
class ArgumentReader {
 public:
  ArgumentReader(const json::Value& value, std::string path, FailurePath& failure)
      : value_(&value), path_(std::move(path)), failure_(&failure) {}

  const json::Value& value() const { return *value_; }
  const std::string& path() const { return path_; }
  FailurePath& failure() const { return *failure_; }
  ArgumentReader at(const json::Value& value, std::string path) const { return {value, std::move(path), *failure_}; }

  // Stores this reader's path and throws the reading failure.
  [[noreturn]] void fail(std::string message) const;

 private:
  const json::Value* value_;
  std::string path_;
  FailurePath* failure_;
};

template <class R>
struct Field {
  std::string_view key;
  bool optional;  // may be absent
  void (*read)(R&, const ArgumentReader&);
};

template <class R>
struct Record {
  std::string_view name;  // "Tag": "struct Tag" in messages
  std::span<const Field<R>> fields;
};

// ---- field kinds ------------------------------------------------------------

std::string read_text(const ArgumentReader& in);
bool read_flag(const ArgumentReader& in);
double read_number(const ArgumentReader& in);
std::int64_t read_i64(const ArgumentReader& in);
std::uint32_t read_u32(const ArgumentReader& in);
std::uint64_t read_u64(const ArgumentReader& in);
// The index of the text among `words`.
std::size_t read_choice(const ArgumentReader& in, std::span<const std::string_view> words);

namespace detail {
// The record codecs' type traits serve here too; only the lookup of a
// record differs.
using json::detail::HasWords;
using json::detail::IsOptional;
using json::detail::IsVector;
using json::detail::MemberPointer;
template <class T>
concept HasRecord = requires(const T* p) {
  { argument_record(p) } -> std::convertible_to<const Record<T>&>;
};

// The object's checks that are not about one entry.
[[noreturn]] void unknown_key(const ArgumentReader& in, std::string_view key, std::span<const std::string_view> fields);
[[noreturn]] void missing_key(const ArgumentReader& in, std::string_view key);
void require_object(const ArgumentReader& in, std::string_view record_name);
void require_array(const ArgumentReader& in);
}  // namespace detail

template <class R>
R read_record(const ArgumentReader& in, const Record<R>& record);

template <class T>
T read_value(const ArgumentReader& in) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_text(in);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_flag(in);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_number(in);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_i64(in);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return read_u32(in);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return read_u64(in);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (in.value().is_null()) return std::nullopt;
    return read_value<typename T::value_type>(in);
  } else if constexpr (detail::IsVector<T>::value) {
    detail::require_array(in);
    T out;
    out.reserve(in.value().size());
    for (std::size_t i = 0; i < in.value().size(); ++i) {
      out.push_back(read_value<typename T::value_type>(in.at(in.value()[i], index_path(in.path(), i))));
    }
    return out;
  } else if constexpr (detail::HasWords<T>) {
    return static_cast<T>(read_choice(in, words_of(T{}).words));
  } else {
    static_assert(detail::HasRecord<T>, "no argument reader for this type");
    return read_record(in, argument_record(static_cast<const T*>(nullptr)));
  }
}

template <auto Member>
constexpr auto field(std::string_view key) {
  using P = detail::MemberPointer<decltype(Member)>;
  using R = typename P::record;
  using T = typename P::type;
  return Field<R>{key, detail::IsOptional<T>::value, [](R& r, const ArgumentReader& in) { r.*Member = read_value<T>(in); }};
}

template <class R>
R read_record(const ArgumentReader& in, const Record<R>& record) {
  detail::require_object(in, record.name);
  R out{};
  std::uint64_t seen = 0;  // fields present, by index
  for (auto it = in.value().begin(); it != in.value().end(); ++it) {
    std::size_t i = 0;
    while (i < record.fields.size() && record.fields[i].key != it.key()) ++i;
    if (i == record.fields.size()) {
      std::vector<std::string_view> names;
      for (const auto& f : record.fields) names.push_back(f.key);
      detail::unknown_key(in, it.key(), names);
    }
    record.fields[i].read(out, in.at(it.value(), key_path(in.path(), it.key())));
    seen |= std::uint64_t{1} << i;
  }
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (!record.fields[i].optional && !(seen & (std::uint64_t{1} << i))) detail::missing_key(in, record.fields[i].key);
  }
  return out;
}

// Reads a whole argument value as R after the conformance check.
Result<json::Value, std::vector<Issue>> conforming(const ToolEntry& tool, const json::Value& arguments);
Issue reading_issue(const ToolEntry& tool, FailurePath& failure, const Error& reason);

template <class R>
Result<R, std::vector<Issue>> parse(const ToolEntry& tool, const json::Value& arguments) {
  auto checked = conforming(tool, arguments);
  if (!checked) return unexpected(std::move(checked.error()));
  FailurePath failure;
  try {
    return read_value<R>(ArgumentReader(*checked, std::string(), failure));
  } catch (const Error& reason) {
    return unexpected(std::vector<Issue>{reading_issue(tool, failure, reason)});
  }
}

}  // namespace rudivedava::tools::arguments
