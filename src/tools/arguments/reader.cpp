/*
 * Holds the non-template half of the argument reader: leaf readers, refusals, the schema check and
 * the final issue. A failure travels as a thrown Error while its path is kept apart in the
 * FailurePath shared by all readers of one parse. The reader that fails stores its path before
 * throwing, and parse catches the Error and has reading_issue join the two. The file ends with the
 * records of types from several namespaces that tool arguments nest.
 */
#include "tools/arguments/reader.hpp"

#include <array>

#include <fmt/format.h>

#include "tools/arguments/records.hpp"
#include "tools/call.hpp"
#include "tools/schema/schema.hpp"

namespace rudivedava::tools::arguments {

// The first path must win: the value that failed is the innermost, and a later store from further
// out would only blur it.
void record(FailurePath& failure, std::string_view path) {
  if (!failure.path) failure.path = std::string(path);
}

// An empty parent is the top level, where a leading dot would be wrong: "" and "x" give "x",
// "region" and "x" give "region.x".
std::string key_path(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  return fmt::format("{}.{}", parent, key);
}

std::string index_path(std::string_view list, std::size_t index) { return fmt::format("{}[{}]", list, index); }

// The path is stored before the throw because the Error carries only the message.
void ArgumentReader::fail(std::string message) const {
  record(*failure_, path_);
  throw Error(std::move(message));
}

namespace {

// The typed readers of the JSON module know the words of every refusal;
// this one adds the path.
template <class Fn>
auto through_json(const ArgumentReader& in, std::string_view expected, Fn&& read) {
  // Optional fields turn null into no value before they get here, so this refuses null for
  // required values and list elements.
  if (in.value().is_null()) in.fail(fmt::format("invalid type: null, expected {}", expected));
  try {
    return read(json::In(in.value()));
  } catch (const Error& e) {
    // Raises the same message again through this reader, so that its path gets recorded. fail does
    // not return, hence no value is needed after the catch.
    in.fail(e.message());
  }
}

}  // namespace

std::string read_text(const ArgumentReader& in) {
  return through_json(in, "a string", [](const json::In& v) { return v.string(); });
}
bool read_flag(const ArgumentReader& in) {
  return through_json(in, "a boolean", [](const json::In& v) { return v.boolean(); });
}
double read_number(const ArgumentReader& in) {
  return through_json(in, "f64", [](const json::In& v) { return v.f64(); });
}
std::int64_t read_i64(const ArgumentReader& in) {
  return through_json(in, "i64", [](const json::In& v) { return v.i64(); });
}
std::uint32_t read_u32(const ArgumentReader& in) {
  return through_json(in, "u32", [](const json::In& v) { return v.u32(); });
}
std::uint64_t read_u64(const ArgumentReader& in) {
  return through_json(in, "u64", [](const json::In& v) { return v.u64(); });
}

// read_value casts the returned index straight to the enum, so the words must stand in the order
// of the enumerators, counted from 0.
std::size_t read_choice(const ArgumentReader& in, std::span<const std::string_view> words) {
  const json::Value& v = in.value();
  if (!v.is_string()) in.fail(fmt::format("invalid type: {}, expected string or map", describe_value(v)));
  const std::string& text = v.get_ref<const std::string&>();
  const std::size_t i = json::field_index(text, words);
  // An index equal to the word count means that no word matched.
  if (i == words.size()) in.fail(fmt::format("unknown variant `{}`, expected {}", text, json::one_of(words)));
  return i;
}

namespace detail {

void unknown_key(const ArgumentReader& in, std::string_view key, std::span<const std::string_view> fields) {
  // Listing the expected keys would leave the sentence empty for a record without fields, so that
  // case has its own wording.
  if (fields.empty()) in.fail(fmt::format("unknown field `{}`, there are no fields", key));
  in.fail(fmt::format("unknown field `{}`, expected {}", key, json::one_of(fields)));
}

void missing_key(const ArgumentReader& in, std::string_view key) { in.fail(fmt::format("missing field `{}`", key)); }

void require_object(const ArgumentReader& in, std::string_view record_name) {
  if (!in.value().is_object()) in.fail(fmt::format("invalid type: {}, expected struct {}", describe_value(in.value()), record_name));
}

void require_array(const ArgumentReader& in) {
  if (!in.value().is_array()) in.fail(fmt::format("invalid type: {}, expected a sequence", describe_value(in.value())));
}

}  // namespace detail

// On success the caller must read the value returned by the schema check, not the one it passed
// in.
Result<json::Value, std::vector<Issue>> conforming(const ToolEntry& tool, const json::Value& arguments) {
  const json::Value& schema = tool.argument_schema();
  // A copy, so that replacing null below leaves the caller's arguments as they were.
  json::Value given = arguments;
  // A tool without arguments may be called with null.
  if (given.is_null()) {
    auto props = schema.find("properties");
    // Only a schema whose "properties" is present and empty turns null into {}; under any other
    // schema null goes to the check as it is.
    if (props != schema.end() && props->is_object() && props->empty()) given = json::Value::object();
  }
  schema::CheckResult checked = schema::check(tool.name, given, schema);
  if (!checked.issues.empty()) return unexpected(std::move(checked.issues));
  return std::move(checked.arguments);
}

Issue reading_issue(const ToolEntry& tool, FailurePath& failure, const Error& reason) {
  // Has an effect only if the Error was thrown without passing through fail; the stored path is
  // then empty.
  record(failure, "");
  std::optional<std::string> field;
  // An empty path stands for the whole arguments object, as with a missing top-level key, and
  // gives an issue without a field.
  if (failure.path && !failure.path->empty()) field = *failure.path;
  return Issue{IssueCode::usage, Severity::error, std::move(field),
               fmt::format("The arguments do not match the {} schema: {}.", tool.name, reason.text())};
}

}  // namespace rudivedava::tools::arguments

namespace rudivedava::tools {

namespace capture {
namespace {
constexpr arguments::Field<Tag> kTagFields[] = {arguments::field<&Tag::key>("key"), arguments::field<&Tag::value>("value")};
constexpr arguments::Record<Tag> kTag{"Tag", kTagFields};
}  // namespace
// Must stay in the namespace of Tag: the reader template finds it by argument-dependent lookup
// from the pointer's type.
const arguments::Record<Tag>& argument_record(const Tag*) { return kTag; }
}  // namespace capture

namespace control {
namespace {
constexpr arguments::Field<Setting> kSettingFields[] = {arguments::field<&Setting::feature>("feature"),
                                                        arguments::field<&Setting::value>("value"),
                                                        arguments::field<&Setting::expect>("expect")};
constexpr arguments::Record<Setting> kSetting{"Setting", kSettingFields};
}  // namespace
const arguments::Record<Setting>& argument_record(const Setting*) { return kSetting; }
}  // namespace control

namespace arguments {
namespace {
constexpr Field<RegionArg> kRegionFields[] = {field<&RegionArg::x>("x"), field<&RegionArg::y>("y"),
                                              field<&RegionArg::width>("width"), field<&RegionArg::height>("height")};
constexpr Record<RegionArg> kRegion{"RegionArg", kRegionFields};
// The order matters, since the position found becomes the enum value: "frames" is at index 1 and
// is cast to the WaitCondition of value 1.
constexpr std::array<std::string_view, 6> kWaitWords{"time", "frames", "auto_settled", "job_done", "recording_stopped", "activity"};
}  // namespace
const Record<RegionArg>& argument_record(const RegionArg*) { return kRegion; }
// The argument only selects the overload, so its value is ignored; the argument reader uses just
// the words of the result.
json::WordSet words_of(WaitCondition) { return {kWaitWords, "enum WaitCondition"}; }
}  // namespace arguments

}  // namespace rudivedava::tools
