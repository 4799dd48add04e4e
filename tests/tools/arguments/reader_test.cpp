// Holding arguments against the tools' schemas and reading them: one table
// of (tool, arguments) and the issues that come back, in order and word for
// word, then the reader's paths and messages on their own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dataset/command.hpp"
#include "tools/arguments/reader.hpp"
#include "tools/arguments/records.hpp"

namespace rudivedava::tools::arguments {
namespace {

// Records shaped like the tools' own, to read conforming arguments into.
struct Query {
  std::string sql;
  // Narrower than the schema's integer on purpose: 5000000000 conforms but does not fit, which
  // brings out the error of the reading step.
  std::optional<std::uint32_t> limit;
  std::string timeout;
};
// Ties each JSON key to the member that receives it. A key left out here would leave its member
// unfilled, so the table must keep up with the struct.
constexpr Field<Query> kQueryFields[] = {field<&Query::sql>("sql"), field<&Query::limit>("limit"), field<&Query::timeout>("timeout")};
constexpr Record<Query> kQuery{"QueryArgs", kQueryFields};
// The pointer is never used; its type alone selects the overload, so every record can offer its
// table under one function name. Argument-dependent lookup finds it from a template because it
// sits in the same namespace as Query.
const Record<Query>& argument_record(const Query*) { return kQuery; }

struct Inspect {
  std::string camera;
  std::optional<std::int64_t> fresh;
  std::optional<std::int64_t> max_dimension;
  // The one nested record here, which gives paths such as "region.x" for the keys inside it.
  std::optional<RegionArg> region;
  std::optional<bool> include_image;
};
constexpr Field<Inspect> kInspectFields[] = {field<&Inspect::camera>("camera"), field<&Inspect::fresh>("fresh"),
                                             field<&Inspect::max_dimension>("max_dimension"), field<&Inspect::region>("region"),
                                             field<&Inspect::include_image>("include_image")};
constexpr Record<Inspect> kInspect{"InspectArgs", kInspectFields};
const Record<Inspect>& argument_record(const Inspect*) { return kInspect; }

struct Export {
  std::string folder;
  dataset::ExportFormat format;
  std::optional<std::vector<std::string>> tables;
  // Unsigned, so a negative time passes the schema's whole-number check and is refused on reading.
  std::optional<std::uint64_t> since_ms;
  std::optional<std::uint64_t> until_ms;
  std::uint64_t max_bytes;
  std::string timeout;
};
constexpr Field<Export> kExportFields[] = {field<&Export::folder>("folder"),       field<&Export::format>("format"),
                                           field<&Export::tables>("tables"),       field<&Export::since_ms>("since_ms"),
                                           field<&Export::until_ms>("until_ms"),   field<&Export::max_bytes>("max_bytes"),
                                           field<&Export::timeout>("timeout")};
constexpr Record<Export> kExport{"ExportArgs", kExportFields};
const Record<Export>& argument_record(const Export*) { return kExport; }

struct Cancel {
  std::string camera;
  // Signed 64 bits: the table accepts the lowest value, -9223372036854775808, and refuses
  // 9223372036854775808, one past the highest.
  std::int64_t job_id;
};
constexpr Field<Cancel> kCancelFields[] = {field<&Cancel::camera>("camera"), field<&Cancel::job_id>("job_id")};
constexpr Record<Cancel> kCancel{"CancelArgs", kCancelFields};
const Record<Cancel>& argument_record(const Cancel*) { return kCancel; }

struct NoArgs {};
// An empty field table, so reading has nothing to fill in.
constexpr Record<NoArgs> kNoArgs{"NoArgs", {}};
const Record<NoArgs>& argument_record(const NoArgs*) { return kNoArgs; }

// Severity and code are left out because the loop expects the same ones for each issue.
struct Want {
  // Unset when the issue concerns the argument object itself and not one of its keys.
  std::optional<std::string> field;
  std::string message;
};

// Drops the record that was read and keeps only the issues; an empty list means the call was
// accepted.
template <class R>
std::vector<Issue> read_as(const ToolEntry& tool, const json::Value& args) {
  auto r = parse<R>(tool, args);
  return r ? std::vector<Issue>{} : r.error();
}

// The issues of reading a call: through a record where the table has one,
// else the conformance check alone.
std::vector<Issue> issues(std::string_view tool, const json::Value& args) {
  const ToolEntry& t = *entry(tool);
  // The branches must name the tool that fits the record, since the entry supplies the schema and
  // R the members to fill.
  if (tool == "query_dataset") return read_as<Query>(t, args);
  if (tool == "inspect_frame") return read_as<Inspect>(t, args);
  if (tool == "export_dataset") return read_as<Export>(t, args);
  if (tool == "cancel_job") return read_as<Cancel>(t, args);
  if (tool == "get_overview") return read_as<NoArgs>(t, args);
  // No record means no storing step, so a row for one of these tools can expect schema messages
  // only.
  auto r = conforming(t, args);
  return r ? std::vector<Issue>{} : r.error();
}

TEST(Arguments, ConformanceAndReadingTable) {
  // The arguments are kept as JSON text and parsed in the loop. They are bare pointers, so the
  // strings assembled below must be named variables that outlive the rows.
  struct Row {
    const char* tool;
    const char* args;
    std::vector<Want> want;
  };
  const std::string object = "Pass the wait_for arguments as a JSON object with every key, using null for defaults.";
  const char* inspect = R"("camera":"sim:0","max_dimension":null,"region":null,"include_image":null)";
  // Both parts are object bodies without braces: `rest` holds the fixed keys and `more` the one
  // under test.
  auto with = [](const char* rest, const char* more) { return std::string("{") + rest + "," + more + "}"; };
  const std::string fresh_2 = with(inspect, R"("fresh":2.0)");
  const std::string fresh_25 = with(inspect, R"("fresh":2.5)");
  const std::string fresh_huge = with(inspect, R"("fresh":1e300)");
  // This is 2^53, from which a double can no longer tell every whole number from its neighbour.
  // Written with a fraction it is refused, although 2.0 counts as whole.
  const std::string fresh_2_53 = with(inspect, R"("fresh":9007199254740992.0)");
  const std::string fresh_true = with(inspect, R"("fresh":true)");
  // Three keys are missing and are expected as height, width, y, which is alphabetical and not the
  // order x, y, width, height of the record.
  const std::string region_x = R"({"camera":"c","fresh":null,"max_dimension":null,"include_image":null,"region":{"x":0}})";
  const std::string region_z = R"({"camera":"c","fresh":null,"max_dimension":null,"include_image":null,"region":{"x":0,"z":1}})";
  const char* photos = R"({"camera":"c","count":null,"format":null,"file_name":null,"destination":null,"tags":[{"key":"a","value":1}]})";
  const char* export_head = R"("folder":"out","format":"csv","tables":null,"max_bytes":1000,"timeout":"5s")";
  // Both times are negative, but one issue is expected: reading stops at the first value it cannot
  // store, whereas the schema check collects every problem.
  const std::string export_negative = with(export_head, R"("since_ms":-1,"until_ms":-2)");
  // Issues are compared by position. Unknown keys come first and missing ones after, each group
  // sorted: {"zz":1,"aa":2} for list_jobs gives aa, zz, then camera. Null stands for an empty
  // object only where a tool has no arguments, so get_overview takes it and list_jobs does not.
  const Row rows[] = {
      {"wait_for", "null", {{std::nullopt, object}}},
      {"wait_for", R"("x")", {{std::nullopt, object}}},
      {"wait_for", "[]", {{std::nullopt, object}}},
      {"wait_for", "false", {{std::nullopt, object}}},
      {"get_overview", "5", {{std::nullopt, "Pass the get_overview arguments as a JSON object with every key, using null for defaults."}}},
      {"get_overview", "null", {}},
      {"get_overview", "{}", {}},
      {"get_overview", R"({"x":1})", {{"x", "Remove `x`; get_overview has no such argument."}}},
      {"list_jobs", "{}", {{"camera", "Provide `camera` (use null for the default)."}}},
      {"list_jobs", "null", {{std::nullopt, "Pass the list_jobs arguments as a JSON object with every key, using null for defaults."}}},
      {"list_jobs",
       R"({"zz":1,"aa":2})",
       {{"aa", "Remove `aa`; list_jobs has no such argument."},
        {"zz", "Remove `zz`; list_jobs has no such argument."},
        {"camera", "Provide `camera` (use null for the default)."}}},
      {"cancel_job", "{}", {{"camera", "Provide `camera`."}, {"job_id", "Provide `job_id`."}}},
      {"list_cameras", R"({"discover":"yes","include_simulated":1})",
       {{"discover", "`discover` must be true or false."}, {"include_simulated", "`include_simulated` must be true or false."}}},
      {"inspect_frame", fresh_2.c_str(), {}},
      {"inspect_frame", fresh_25.c_str(), {{"fresh", "`fresh` must be a whole number or null."}}},
      {"inspect_frame", fresh_huge.c_str(), {{"fresh", "`fresh` must be a whole number or null."}}},
      {"inspect_frame", fresh_2_53.c_str(), {{"fresh", "`fresh` must be a whole number or null."}}},
      {"inspect_frame", fresh_true.c_str(), {{"fresh", "`fresh` must be a whole number or null."}}},
      {"inspect_frame",
       region_x.c_str(),
       {{"region.height", "Provide `region.height`."}, {"region.width", "Provide `region.width`."}, {"region.y", "Provide `region.y`."}}},
      {"inspect_frame",
       region_z.c_str(),
       {{"region.z", "Remove `region.z`; `region` has no such key."},
        {"region.height", "Provide `region.height`."},
        {"region.width", "Provide `region.width`."},
        {"region.y", "Provide `region.y`."}}},
      {"inspect_frame", R"({"camera":"c","fresh":null,"max_dimension":null,"include_image":null,"region":[1]})",
       {{"region", "`region` must be an object or null."}}},
      {"connect_camera", R"({"camera":"c","size":null,"fps":30})", {}},
      {"connect_camera", R"({"camera":"c","size":null,"fps":"30"})", {{"fps", "`fps` must be a number or null."}}},
      {"set_auto_exposure", R"({"camera":"c","mode":"Auto","balance":null})", {{"mode", "`mode` must be one of auto, hold or revert."}}},
      {"capture_photos", R"({"camera":"c","count":null,"format":null,"file_name":null,"destination":null,"tags":null})", {}},
      {"capture_photos", R"({"camera":"c","count":null,"format":"gif","file_name":null,"destination":null,"tags":null})",
       {{"format", "`format` must be one of png, jpeg, raw, pgm or ppm."}}},
      {"capture_photos", photos, {{"tags[0].value", "`tags[0].value` must be text."}}},
      {"get_camera_features", R"({"camera":"c","search":null,"names":["a",2]})", {{"names[1]", "`names[1]` must be text."}}},
      {"set_camera_features", R"({"camera":"c","restart_stream":false,"values":[{"feature":"Gain","value":"1"}]})",
       {{"values[0].expect", "Provide `values[0].expect` (use null for the default)."}}},
      {"set_camera_features", R"({"camera":"c","restart_stream":false,"values":{}})", {{"values", "`values` must be a list."}}},
      // Past the check, a number outside its field's type ends the reading.
      {"query_dataset", R"({"sql":"SELECT 1","limit":5000000000,"timeout":"5s"})",
       {{"limit", "The arguments do not match the query_dataset schema: invalid value: integer `5000000000`, expected u32."}}},
      {"query_dataset", R"({"sql":"SELECT 1","limit":-1,"timeout":"5s"})",
       {{"limit", "The arguments do not match the query_dataset schema: invalid value: integer `-1`, expected u32."}}},
      {"query_dataset", R"({"sql":"SELECT 1","limit":7.0,"timeout":"5s"})", {}},
      {"export_dataset", export_negative.c_str(),
       {{"since_ms", "The arguments do not match the export_dataset schema: invalid value: integer `-1`, expected u64."}}},
      {"cancel_job", R"({"camera":"c","job_id":9223372036854775808})",
       {{"job_id", "The arguments do not match the cancel_job schema: invalid value: integer `9223372036854775808`, expected i64."}}},
      {"cancel_job", R"({"camera":"c","job_id":-9223372036854775808})", {}},
  };
  for (const Row& row : rows) {
    const std::vector<Issue> got = issues(row.tool, json::Value::parse(row.args));
    // Must be an ASSERT: the loop below indexes both lists by the same i and would run past the
    // shorter one.
    ASSERT_EQ(got.size(), row.want.size()) << row.tool << " " << row.args << "\n" << debug_text(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].field, row.want[i].field) << row.tool << " " << row.args;
      EXPECT_EQ(got[i].message, row.want[i].message) << row.tool << " " << row.args;
      EXPECT_EQ(got[i].severity, Severity::error);
      EXPECT_EQ(got[i].code, IssueCode::usage);
    }
  }
}

TEST(Arguments, ConformingValuesAreReadIntoTheRecord) {
  auto r = parse<Inspect>(*entry("inspect_frame"),
                          json::Value::parse(R"({"camera":"sim:0","fresh":2.0,"max_dimension":null,"include_image":null,
                                                 "region":{"x":0,"y":0.25,"width":1,"height":0.5}})"));
  // The streamed text is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a record.
  ASSERT_TRUE(r) << debug_text(r.error());
  EXPECT_EQ(r->camera, "sim:0");
  // Written as 2.0 and stored in an integer member, which the check allows because the value is
  // whole.
  EXPECT_EQ(r->fresh, 2);
  EXPECT_EQ(r->max_dimension, std::nullopt);
  // x and width are written as integers and still land in floating-point members.
  EXPECT_EQ(r->region, (RegionArg{0, 0.25, 1.0, 0.5}));
  auto e = parse<Export>(*entry("export_dataset"),
                         json::Value::parse(R"({"folder":"out","format":"jsonl","tables":["captures"],"since_ms":null,
                                                "until_ms":5,"max_bytes":1000,"timeout":"5s"})"));
  ASSERT_TRUE(e) << debug_text(e.error());
  EXPECT_EQ(e->format, dataset::ExportFormat::jsonl);
  EXPECT_EQ(e->tables, std::vector<std::string>{"captures"});
  EXPECT_EQ(e->until_ms, 5u);
}

// What each reader refuses and where, read without the schema in front.
TEST(ArgumentReader, TheDeepestWrongValueNamesTheField) {
  // Serves both as the expected row and as what the lambda returns, so the two can be compared
  // member by member.
  struct Row {
    const char* value;
    std::optional<std::string> field;
    std::string reason;
  };
  using Settings = std::vector<control::Setting>;
  auto settings = [](const char* text) {
    // Declared outside the try block so that the path written during the read is still there in
    // the handler; the exception itself supplies only the reason.
    FailurePath failure;
    try {
      (void)read_value<Settings>(ArgumentReader(json::Value::parse(text), "values", failure));
    } catch (const Error& e) {
      return Row{text, failure.path, e.text()};
    }
    // Reached only if nothing was thrown; an unset field and empty reason match none of the rows.
    return Row{text, std::nullopt, ""};
  };
  // A wrong value is named down to its key, as in values[2].feature. A missing or unknown key has
  // no value to point at, so the path stops at the element that should or does hold it. The row
  // with `extra` also lacks `expect`, which shows that the unknown key is reported first.
  const Row rows[] = {
      {R"([{"feature":"a","value":"1","expect":null},{"feature":"b","value":"2","expect":"x"},{"feature":3,"value":"v","expect":null}])",
       "values[2].feature", "invalid type: integer `3`, expected a string"},
      {R"([{"feature":"a","value":"1","expect":null},{"feature":"b","value":"2","expect":null},{"feature":"c","expect":null}])",
       "values[2]", "missing field `value`"},
      {R"([{"feature":"a","value":"1","extra":true}])", "values[0]", "unknown field `extra`, expected one of `feature`, `value`, `expect`"},
      {R"([["a","1",null]])", "values[0]", "invalid type: sequence, expected struct Setting"},
      {R"({"feature":"a"})", "values", "invalid type: map, expected a sequence"},
  };
  for (const Row& want : rows) {
    const Row got = settings(want.value);
    EXPECT_EQ(got.field, want.field) << want.value;
    EXPECT_EQ(got.reason, want.reason) << want.value;
  }
}

TEST(ArgumentReader, KindsChoicesAndTheWholeObject) {
  // Takes any reading lambda, so each kind of value can be tried in one line. The starting path is
  // a parameter only to be compared again on failure.
  auto fails = [](auto read, const char* text, const char* path = "until") {
    FailurePath failure;
    try {
      read(ArgumentReader(json::Value::parse(text), path, failure));
    } catch (const Error& e) {
      // The value itself is wrong, not something inside it, so nothing may have been added to the
      // path.
      EXPECT_EQ(failure.path, std::string(path)) << text;
      return e.text();
    }
    // Returned when nothing was thrown; no expected message equals it, so an accepted value fails
    // the comparison.
    return std::string("read");
  };
  auto wait = [](const ArgumentReader& in) { (void)read_value<WaitCondition>(in); };
  EXPECT_EQ(fails(wait, R"("later")"),
            "unknown variant `later`, expected one of `time`, `frames`, `auto_settled`, `job_done`, `recording_stopped`, `activity`");
  EXPECT_EQ(fails(wait, "1"), "invalid type: integer `1`, expected string or map");
  auto mode = [](const ArgumentReader& in) { (void)read_value<dataset::OpenMode>(in); };
  // Choices are matched with their case: "auto" exists, "Auto" does not.
  EXPECT_EQ(fails(mode, R"("Auto")"), "unknown variant `Auto`, expected one of `auto`, `create`, `open`");
  EXPECT_EQ(fails([](const ArgumentReader& in) { (void)read_value<std::int64_t>(in); }, "2.5"),
            "invalid type: floating point `2.5`, expected i64");
  // The text x"y is quoted back in JSON form, with its inner quote escaped.
  EXPECT_EQ(fails([](const ArgumentReader& in) { (void)read_value<bool>(in); }, R"("x\"y")"), "invalid type: string \"x\\\"y\", expected a boolean");
  // Null is good only for an optional member; read as a plain record it is a type error.
  EXPECT_EQ(fails([](const ArgumentReader& in) { (void)read_value<RegionArg>(in); }, "null"), "invalid type: null, expected struct RegionArg");

  FailurePath failure;
  const json::Value one = 1;
  // Without the schema in front, an integer is still accepted where a double is wanted.
  EXPECT_EQ(read_value<double>(ArgumentReader(one, "width", failure)), 1.0);
  const json::Value null = nullptr;
  // The same null that was refused for a plain record becomes an unset optional.
  EXPECT_EQ(read_value<std::optional<std::string>>(ArgumentReader(null, "token", failure)), std::nullopt);

  // A failure of the argument object itself has no field.
  FailurePath top;
  try {
    (void)read_value<Cancel>(ArgumentReader(json::Value::parse(R"({"camera":"c"})"), "", top));
    FAIL() << "read";
  } catch (const Error& e) {
    // Joins the three sources of the final issue: the entry gives the tool's name, the path gives
    // the field, and the exception gives the reason.
    const Issue issue = reading_issue(*entry("cancel_job"), top, e);
    // The read began at an empty path and failed there, which must come out as no field and not as
    // a field named "".
    EXPECT_EQ(issue.field, std::nullopt);
    EXPECT_EQ(issue.message, "The arguments do not match the cancel_job schema: missing field `job_id`.");
  }
}

}  // namespace
}  // namespace rudivedava::tools::arguments
