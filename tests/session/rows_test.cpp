// Every operation's row: one per operation, its word, where it is routed,
// how long a client waits for it, and a JSON Schema that agrees with the
// reader on what it accepts.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/impact.hpp"

namespace rudivedava::session {
namespace {

// The keywords the vocabulary's schemas use; any other fails the test, so
// that a schema cannot pass by saying what this checker does not read.
bool valid(const json::Value& v, const json::Value& schema, std::string& why);

bool of_type(const json::Value& v, const std::string& type) {
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "string") return v.is_string();
  if (type == "boolean") return v.is_boolean();
  if (type == "null") return v.is_null();
  if (type == "integer") return v.is_number_integer() || v.is_number_unsigned();
  if (type == "number") return v.is_number();
  ADD_FAILURE() << "unknown type " << type;
  return false;
}

bool valid(const json::Value& v, const json::Value& schema, std::string& why) {
  auto no = [&](std::string reason) {
    why = std::move(reason) + " at " + json::dump(v);
    return false;
  };
  static const std::set<std::string> kKnown = {"type",  "properties", "required", "additionalProperties",
                                               "enum",  "const",      "anyOf",    "items",
                                               "prefixItems", "minItems", "maxItems", "minimum", "maximum"};
  for (const auto& [key, value] : schema.items()) {
    if (!kKnown.contains(key)) ADD_FAILURE() << "schema keyword " << key << " is not checked";
  }
  if (schema.contains("type") && !of_type(v, schema["type"].get<std::string>())) return no("not " + json::dump(schema["type"]));
  if (schema.contains("const") && v != schema["const"]) return no("not " + json::dump(schema["const"]));
  if (schema.contains("enum")) {
    bool found = false;
    for (const auto& e : schema["enum"]) found = found || e == v;
    if (!found) return no("not one of " + json::dump(schema["enum"]));
  }
  if (schema.contains("anyOf")) {
    bool any = false;
    std::string inner;
    for (const auto& s : schema["anyOf"]) any = any || valid(v, s, inner);
    if (!any) return no("none of anyOf (" + inner + ")");
  }
  if (v.is_number()) {
    if (schema.contains("minimum") && v.get<double>() < schema["minimum"].get<double>()) return no("below minimum");
    if (schema.contains("maximum") && v.is_number_unsigned() && schema["maximum"].is_number_unsigned() &&
        v.get<std::uint64_t>() > schema["maximum"].get<std::uint64_t>()) {
      return no("above maximum");
    }
  }
  if (v.is_object()) {
    const json::Value properties = schema.value("properties", json::Value::object());
    for (const auto& name : schema.value("required", json::Value::array())) {
      if (!v.contains(name.get<std::string>())) return no("missing " + name.get<std::string>());
    }
    for (const auto& [key, value] : v.items()) {
      if (properties.contains(key)) {
        if (!valid(value, properties[key], why)) return false;
      } else if (schema.contains("additionalProperties")) {
        const json::Value& extra = schema["additionalProperties"];
        if (extra.is_boolean() && !extra.get<bool>()) return no("unknown key " + key);
        if (extra.is_object() && !valid(value, extra, why)) return false;
      }
    }
  }
  if (v.is_array()) {
    if (schema.contains("minItems") && v.size() < schema["minItems"].get<std::size_t>()) return no("too short");
    if (schema.contains("maxItems") && v.size() > schema["maxItems"].get<std::size_t>()) return no("too long");
    const json::Value prefix = schema.value("prefixItems", json::Value::array());
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i < prefix.size()) {
        if (!valid(v[i], prefix[i], why)) return false;
      } else if (schema.contains("items") && !valid(v[i], schema["items"], why)) {
        return false;
      }
    }
  }
  return true;
}

// Today's routing and reply deadlines, one line per operation with a
// document of it.
struct Expected {
  const char* document;
  Scope scope;
  std::uint64_t deadline_ms;
};
constexpr auto S = Scope::session, N = Scope::named_camera, C = Scope::camera, E = Scope::session_or_camera,
               D = Scope::dataset;
const Expected kToday[] = {
    {R"({"op":"discover","timeout_ms":1000,"simulated":true})", S, 60000},
    {R"({"op":"network_scan","timeout_ms":1000})", S, 60000},
    {R"({"op":"optimize_network","bytes_per_second":1000})", C, 60000},
    {R"({"op":"connect","camera":"sim:0","timeout_ms":2000,"saved_login":false})", N, 60000},
    {R"({"op":"select","camera":"sim:0"})", N, 60000},
    {R"({"op":"disconnect"})", C, 60000},
    {R"({"op":"get","feature":"Width"})", C, 60000},
    {R"({"op":"set","feature":"Gain","value":"6"})", C, 60000},
    {R"({"op":"set_many","values":[{"feature":"Gain","value":"6"},["Width","640"]]})", C, 60000},
    {R"({"op":"execute","feature":"TriggerSoftware"})", C, 60000},
    {R"({"op":"start"})", C, 60000},
    {R"({"op":"stop"})", C, 60000},
    {R"({"op":"undo"})", C, 60000},
    {R"({"op":"redo"})", C, 60000},
    {R"({"op":"replay_camera_change","token":"T","undo":false})", C, 60000},
    {R"({"op":"read_setup"})", C, 60000},
    {R"({"op":"setup_diff","name":"bench","allow_other_model":true})", C, 60000},
    {R"({"op":"apply_setup","name":"bench","digest":"d","strict":true})", C, 240000},
    {R"({"op":"auto","balance":0.25})", C, 60000},
    {R"({"op":"manual","revert":true})", C, 60000},
    {R"({"op":"capture","output":"f","count":3,"timeout_ms":1000,"format":"png","on_exists":"number","context":{"line":"L1"}})",
     C, 63000},
    {R"({"op":"schedule","output":"t","count":2,"timeout_ms":500,"format":"png","first_at_ms":1,"interval_ms":1000})", C,
     60000},
    {R"({"op":"jobs"})", C, 60000},
    {R"({"op":"cancel_job","id":4})", C, 60000},
    {R"({"op":"status"})", E, 60000},
    {R"({"op":"frame","timeout_ms":5000,"format":"jpeg","region":[0,0,0.5,0.5]})", C, 20000},
    {R"({"op":"grab","timeout_ms":100})", C, 60000},
    {R"({"op":"activity","after":3,"timeout_ms":100})", S, 60000},
    {R"({"op":"features"})", C, 60000},
    {R"({"op":"xml"})", C, 60000},
    {R"({"op":"read_memory","address":256,"length":4})", C, 60000},
    {R"({"op":"write_memory","address":256,"data":[0,255]})", C, 60000},
    {R"({"op":"forward","output":"a.mkv","codec":"h264","encoder":"auto","fps":30,"bitrate":"4M","duration_ms":5})", C, 60000},
    {R"({"op":"stop_forward"})", C, 60000},
    {R"({"op":"stop_forward_if","forwarding_id":"0123456789abcdef0123456789abcdef"})", C, 60000},
    {R"({"op":"dataset_open","path":"/d.duckdb","mode":"create","max_bytes":1000})", D, 60000},
    {R"({"op":"dataset_close"})", D, 60000},
    {R"({"op":"dataset_status"})", D, 60000},
    {R"({"op":"dataset_note","text":"t","camera":"sim:0"})", D, 60000},
    {R"({"op":"dataset_query","sql":"q","limit":5,"timeout_ms":2000})", D, 12000},
    {R"({"op":"dataset_export","output":"/o","formats":["csv","parquet"],"media":"images"})", D, 600000},
    {R"({"op":"dataset_open_if","expected_slot_id":"s","path":"/d.duckdb"})", D, 60000},
    {R"({"op":"dataset_close_if","slot_id":"s"})", D, 60000},
    {R"({"op":"dataset_note_if","slot_id":"s","text":"t"})", D, 60000},
    {R"({"op":"dataset_query_if","slot_id":"s","sql":"q","max_result_bytes":256})", D, 40000},
    {R"({"op":"dataset_model_query_if","slot_id":"s","sql":"q","timeout_ms":5,"max_result_bytes":256})", D, 10005},
    {R"({"op":"dataset_export_if","slot_id":"s","output":"/o","max_bytes":1,"timeout_ms":7})", D, 10007},
    {R"({"op":"dataset_set_auto","enabled":true})", D, 60000},
};

TEST(OperationRows, EachOperationHasOneRowWithTodaysWordScopeAndDeadline) {
  ASSERT_EQ(rows().size(), kOpCount);
  std::set<std::string_view> words;
  std::vector<int> seen(kOpCount, 0);
  for (std::size_t i = 0; i < kOpCount; ++i) {
    const std::string_view word = rows()[i].traits.word;
    EXPECT_TRUE(words.insert(word).second) << "two rows say " << word;
    // The word reads back as its own operation, in both forms.
    EXPECT_EQ(SessionCommand::op_index(json::In(json::Value(std::string(word)))), static_cast<Op>(i)) << word;
    EXPECT_EQ(&row_of(static_cast<Op>(i)), &rows()[i]);
  }
  for (const Expected& e : kToday) {
    SCOPED_TRACE(e.document);
    const SessionCommand command = SessionCommand::from_json_slice(e.document);
    ++seen[command.op_index()];
    EXPECT_EQ(command.row().traits.scope, e.scope);
    EXPECT_EQ(command.reply_deadline(), e.deadline_ms);
    std::string text;
    command.write_value(text);
    EXPECT_EQ(SessionCommand::from_json_slice(text), command);
    EXPECT_EQ(json::parse(e.document)["op"], std::string(command.word()));
  }
  for (std::size_t i = 0; i < kOpCount; ++i) EXPECT_EQ(seen[i], 1) << rows()[i].traits.word;
}

// Objects the reader takes, and objects it refuses for their keys' shapes;
// each operation's schema must say the same.
TEST(OperationRows, SchemasAgreeWithTheReader) {
  std::vector<std::string> accepted;
  for (const Expected& e : kToday) accepted.emplace_back(e.document);
  for (const auto& example : request_examples()) accepted.push_back(json::dump(example));
  for (const char* more : {
           R"({"op":"connect","camera":"rtsp://h/s","timeout_ms":5,"login":{"user":"o","password":"p"}})",
           R"({"op":"connect","camera":"rtsp://h/s","timeout_ms":5,"login":null})",
           R"({"op":"dataset_open_if","expected_slot_id":null,"path":"/d"})",
           R"({"op":"activity"})",
           R"({"op":"frame"})",
       }) {
    accepted.emplace_back(more);
  }
  const char* refused[] = {
      R"({"op":"status","x":1})",
      R"({"op":"discover","timeout_ms":"5000","simulated":true})",
      R"({"op":"discover","timeout_ms":-1,"simulated":true})",
      R"({"op":"discover","simulated":true})",
      R"({"op":"connect","camera":"a","timeout_ms":5,"login":"operator"})",
      R"({"op":"connect","camera":"a","timeout_ms":5,"login":{"user":"o","password":"p","x":1}})",
      R"({"op":"set","feature":"Gain","value":10})",
      R"({"op":"set_many","values":["Gain"]})",
      R"({"op":"set_many","values":[["Gain","1","2"]]})",
      R"({"op":"read_memory","address":4096.5,"length":4})",
      R"({"op":"write_memory","address":4096,"data":[1,256]})",
      R"({"op":"capture","output":"f","count":1,"timeout_ms":1,"format":"png","on_exists":"sometimes"})",
      R"({"op":"capture","output":"f","count":1,"timeout_ms":1,"format":"png","context":{"line":1}})",
      R"({"op":"frame","region":[0,0,1]})",
      R"({"op":"frame","format":"gif"})",
      R"({"op":"dataset_export","output":"/o","formats":["xls"]})",
      R"({"op":"dataset_query_if","slot_id":"s","sql":"q"})",
  };
  auto reads = [](const std::string& text) {
    try {
      (void)SessionCommand::from_json_slice(text);
      return true;
    } catch (const Error&) {
      return false;
    }
  };
  auto schema_of = [](const std::string& text) {
    return row_of(SessionCommand::op_index(json::In(json::parse(text)["op"]))).schema();
  };
  for (const std::string& text : accepted) {
    ASSERT_TRUE(reads(text)) << text;
    std::string why;
    EXPECT_TRUE(valid(json::parse(text), schema_of(text), why)) << text << ": " << why;
  }
  for (const char* text : refused) {
    ASSERT_FALSE(reads(text)) << text;
    std::string why;
    EXPECT_FALSE(valid(json::parse(text), schema_of(text), why)) << text;
  }
  // Every schema names its operation and refuses keys it does not have.
  for (const OpRow& row : rows()) {
    const json::Value schema = row.schema();
    std::string why;
    const json::Value names_op{{"const", std::string(row.traits.word)}};
    EXPECT_EQ(schema["properties"]["op"], names_op);
    EXPECT_FALSE(valid(json::Value{{"op", std::string(row.traits.word)}, {"no_such_key", 1}}, schema, why)) << row.traits.word;
  }
}

// What each operation may cost a caller's limits, and whether it writes
// settings, as its row says; every operation not listed costs nothing.
TEST(OperationRows, ImpactAndSettingChangesAreFactsOfTheRow) {
  struct Case {
    const char* document;
    bool changes_settings;
    OperationImpact impact;
  };
  constexpr std::uint64_t kMax = UINT64_MAX;
  const Case cases[] = {
      {R"({"op":"set","feature":"Gain","value":"1"})", true, {.setting_changes = 1}},
      {R"({"op":"set_many","values":[{"feature":"A","value":"1"},{"feature":"B","value":"2"}]})", true,
       {.setting_changes = 2}},
      {R"({"op":"set_many","values":[]})", true, {}},
      {R"({"op":"auto"})", true, {.setting_changes = 1}},
      {R"({"op":"manual"})", true, {.setting_changes = 1}},
      {R"({"op":"apply_setup","name":"day"})", true, {.setting_changes = 512, .wall_ms = 240000}},
      {R"({"op":"capture","output":"/o","count":3,"timeout_ms":1,"format":"png"})", false, {.captures = 3}},
      {R"({"op":"schedule","output":"/o","count":4,"timeout_ms":1,"format":"png","first_at_ms":10000,"interval_ms":1000})",
       false, {.captures = 4, .effects_until_ms = 13000}},
      // The last shot of a schedule too long to count ends at the end of time, not before its start.
      {R"({"op":"schedule","output":"/o","count":4294967295,"timeout_ms":1,"format":"png","first_at_ms":5,"interval_ms":18446744073709551615})",
       false, {.captures = 4294967295, .effects_until_ms = kMax}},
      {R"({"op":"forward","output":"rtsp://h/x","codec":"h264","encoder":"libx264","fps":0,"bitrate":"4M","duration_ms":60000})",
       false, {.forwards = true, .forward_ms = 60000}},
      {R"({"op":"forward","output":"rtsp://h/x","codec":"h264","encoder":"libx264","fps":0,"bitrate":"4M"})", false,
       {.forwards = true}},
      {R"({"op":"dataset_export_if","slot_id":"s","output":"/o","max_bytes":300,"timeout_ms":7000})", false,
       {.wall_ms = 7000, .data_bytes = 600}},
      {R"({"op":"start"})", false, {}},
      {R"({"op":"undo"})", false, {}},
      {R"({"op":"dataset_export","output":"/o"})", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const SessionCommand command = SessionCommand::from_json_slice(c.document);
    EXPECT_EQ(changes_settings(command), c.changes_settings);
    EXPECT_EQ(impact_of(command), c.impact);
  }
}

}  // namespace
}  // namespace rudivedava::session
