/*
 * Pins the exact JSON behaviour of SessionCommand in both directions: which texts decode, the
 * precise message for those that do not, the defaults filled in, and the text written back. Tables
 * of literal inputs drive the refusal and writing tests through two small helpers, one turning a
 * decode into its error message and one turning a command into its text. The round-trip test then
 * feeds one list of sample commands through the written forms and checks that the list covers
 * every operation index. The tests share little state, but decoding a sign-in teaches the
 * process-wide scrubber its password, and the closed-pipe test changes how the process handles
 * SIGPIPE.
 */
#include "session_protocol/command.hpp"
#include "session/worker_line.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scrub/scrub.hpp"

#include <string>
#include <vector>

namespace rudivedava::session {
namespace {

// Turns a decode into one comparable string, so a table row can state its whole expectation as
// text. Only Error is caught; another exception type escapes to the test framework and fails the
// calling test.
std::string decode_error(std::string_view text) {
  try {
    SessionCommand::from_json_slice(text);
  } catch (const Error& e) {
    return e.message();
  }
  // Reached only when decoding did not throw. The marker differs from the messages the tables
  // expect, so an input that is wrongly accepted shows up as a readable mismatch.
  return "(accepted)";
}

// Gives the compact text of a command. write_value appends to the string it is given, so starting
// from an empty one yields the command's text and nothing else.
std::string text_of(const SessionCommand& c) {
  std::string out;
  c.write_value(out);
  return out;
}

// The full list an unknown operation word is answered with. It is compared character for
// character, backticks and order included, so adding, renaming or moving an operation in that
// message means changing this string too. The match on words is case-sensitive: Status is refused
// although status is in the list.
const std::string kAllWords =
    "`discover`, `network_scan`, `optimize_network`, `connect`, `select`, `disconnect`, `get`, `set`, `set_many`, "
    "`execute`, `start`, `stop`, `undo`, `redo`, `replay_camera_change`, `read_setup`, `setup_diff`, `apply_setup`, "
    "`auto`, `manual`, `capture`, `schedule`, `jobs`, `cancel_job`, `status`, `frame`, `grab`, `activity`, "
    "`features`, `xml`, `read_memory`, `write_memory`, `forward`, `stop_forward`, `stop_forward_if`, "
    "`dataset_open`, `dataset_close`, `dataset_status`, `dataset_note`, `dataset_query`, `dataset_export`, "
    "`dataset_open_if`, `dataset_close_if`, `dataset_note_if`, `dataset_query_if`, `dataset_model_query_if`, "
    "`dataset_export_if`, `dataset_set_auto`";

// One row of the refusal table. The message owns its text because two rows build theirs by
// appending kAllWords to a literal; a view of that temporary would dangle once the row was built.
// The inputs are all literals, so a view is enough for them.
struct Refusal {
  std::string_view input;
  std::string message;
};

// Inputs with several mistakes also fix which one is reported. With zeta and alpha both unknown,
// alpha is named: key order decides, not the order in the text. A discover with only the key aaa
// is refused for that key, not for its two missing fields, and a set whose value is a boolean is
// refused for the type before the missing feature is noticed.
TEST(SessionCommandDecoding, RefusesWithTheFixedMessages) {
  // In the array form, lengths count the values after the operation word, so an array holding only
  // get has length 0. For a short array the number is the position of the first missing value that
  // has no default: dataset_query_if with two values given skips the defaults for limit and
  // timeout_ms and stops at max_result_bytes, giving length 4 of 5. Number rows sit just past a
  // type's range, such as 256 for u8 and 4294967296 for u32.
  const std::vector<Refusal> cases = {
      // envelope
      {R"({"op":"status","camera":"gige:192.168.1.10"})", "unknown field `camera`; this operation only accepts `op`"},
      {R"({"op":"jobs","zeta":1,"alpha":2})", "unknown field `alpha`; this operation only accepts `op`"},
      {R"({"op":"jobs","camera":null})", "unknown field `camera`; this operation only accepts `op`"},
      {"{}", "missing field `op`"},
      {"[]", "missing field `op`"},
      {R"({"op":"Status"})", "unknown variant `Status`, expected one of " + kAllWords},
      {R"({"op":""})", "unknown variant ``, expected one of " + kAllWords},
      {R"({"op":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"op":null})", "invalid type: unit value, expected variant identifier"},
      {R"("status")", "invalid type: string \"status\", expected internally tagged enum SessionCommand"},
      {"null", "invalid type: unit value, expected internally tagged enum SessionCommand"},
      {R"({"op":"status","op":"jobs"})", "duplicate field `op` at line 1 column 19"},
      {R"({"op":"status"}x)", "trailing characters at line 1 column 16"},
      {R"(["status",1])", "invalid length 1, expected 0 elements in sequence"},
      // discovery and connection
      {R"({"op":"discover","timeout_ms":5000,"simulated":false,"extra":1})",
       "unknown field `extra`, expected `timeout_ms` or `simulated`"},
      {R"({"op":"discover","timeout_ms":5000})", "missing field `simulated`"},
      {R"({"op":"discover","simulated":true})", "missing field `timeout_ms`"},
      {R"({"op":"discover","timeout_ms":-1,"simulated":true})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"discover","timeout_ms":"5000","simulated":true})",
       "invalid type: string \"5000\", expected u64"},
      {R"({"op":"discover","aaa":1})", "unknown field `aaa`, expected `timeout_ms` or `simulated`"},
      {R"(["discover",5000])", "invalid length 1, expected struct variant SessionCommand::Discover with 2 elements"},
      {R"(["discover",5000,true,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"network_scan","x":1})", "unknown field `x`, expected `timeout_ms`"},
      {R"({"op":"optimize_network"})", "missing field `bytes_per_second`"},
      {R"({"op":"connect","timeout_ms":5000})", "missing field `camera`"},
      {R"({"op":"connect","camera":"a","timeout_ms":5,"x":1})",
       "unknown field `x`, expected one of `camera`, `timeout_ms`, `login`, `saved_login`"},
      {R"({"op":"connect","camera":"a","timeout_ms":5,"saved_login":null})",
       "invalid type: unit value, expected a boolean"},
      {R"({"op":"connect","camera":"a","timeout_ms":5,"login":{"user":"operator"}})", "missing field `password`"},
      {R"({"op":"connect","camera":"a","timeout_ms":5,"login":{"user":"o","password":"p","x":1}})",
       "unknown field `x`, expected `user` or `password`"},
      {R"({"op":"connect","camera":"a","timeout_ms":5,"login":{"user":"","password":"p"}})",
       "camera user name must contain 1..1024 bytes"},
      {R"({"op":"connect","camera":"a","timeout_ms":5,"login":{"user":"o","password":"a\nb"}})",
       "camera user names and passwords must not contain control characters"},
      // the values of a sign-in are never quoted
      {R"({"op":"connect","camera":"a","timeout_ms":5,"login":"operator"})",
       "invalid type: string, expected struct Wire"},
      {R"({"op":"connect","camera":"a","timeout_ms":5,"login":{"user":"o","password":12345}})",
       "invalid type: integer, expected a string"},
      {R"({"op":"connect","camera":"a","timeout_ms":5,"login":{"user":"o","password":"p","user":"q"}})",
       "duplicate field `user` at line 1 column 85"},
      {R"(["connect","gige:192.168.1.10"])",
       "invalid length 1, expected struct variant SessionCommand::Connect with 4 elements"},
      {R"({"op":"select"})", "missing field `camera`"},
      {R"({"op":"disconnect","camera":"gige:192.168.1.10"})",
       "unknown field `camera`; this operation only accepts `op`"},
      // features and memory
      {R"({"op":"set","feature":"Gain","value":10})", "invalid type: integer `10`, expected a string"},
      {R"({"op":"set","value":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"op":"get"})", "missing field `feature`"},
      {R"({"op":"get","feature":"Gain","value":"1"})", "unknown field `value`, expected `feature`"},
      {R"(["get"])", "invalid length 0, expected struct variant SessionCommand::Get with 1 element"},
      {R"(["get","Gain","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"set_many","values":[{"feature":"Gain"}]})", "missing field `value`"},
      {R"({"op":"set_many","values":[["Gain"]]})", "invalid length 1, expected struct FeatureValue with 2 elements"},
      {R"({"op":"set_many","values":[["Gain","1","2"]]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"set_many","values":["Gain"]})", "invalid type: string \"Gain\", expected struct FeatureValue"},
      {R"({"op":"read_memory","address":-1,"length":4})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"read_memory","address":4096.0,"length":4})", "invalid type: floating point `4096.0`, expected u64"},
      {R"({"op":"read_memory","address":0,"length":-4})", "invalid value: integer `-4`, expected usize"},
      {R"({"op":"write_memory","address":4096,"data":"0A0B"})", "invalid type: string \"0A0B\", expected a sequence"},
      {R"({"op":"write_memory","address":4096,"data":[1,256]})", "invalid value: integer `256`, expected u8"},
      // history, setups, automatic control
      {R"({"op":"replay_camera_change","token":"T"})", "missing field `undo`"},
      {R"({"op":"replay_camera_change","token":"T","undo":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"(["replay_camera_change","T"])",
       "invalid length 1, expected struct variant SessionCommand::ReplayCameraChange with 2 elements"},
      {R"({"op":"apply_setup","name":"bench","strict":null})", "invalid type: unit value, expected a boolean"},
      {R"({"op":"setup_diff","x":1})", "unknown field `x`, expected one of `name`, `setup`, `allow_other_model`"},
      {R"({"op":"apply_setup","confirmed_disruptive":[1]})",
       "data did not match any variant of untagged enum Confirmed"},
      {R"({"op":"auto","balance":"high"})", "invalid type: string \"high\", expected f64"},
      {R"({"op":"manual","revert":1})", "invalid type: integer `1`, expected a boolean"},
      // capture, inspection, activity
      {R"({"op":"capture","output":"a.png","count":1,"timeout_ms":5,"format":"png","on_exists":"Number"})",
       "unknown variant `Number`, expected `fail` or `number`"},
      {R"({"op":"capture","output":"a.png","count":1,"timeout_ms":5,"format":"png","on_exists":null})",
       "invalid type: unit value, expected string or map"},
      {R"({"op":"capture","output":"a.png","count":4294967296,"timeout_ms":5,"format":"png"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"capture","output":"a","count":1,"timeout_ms":5,"format":"png","storage":null})",
       "invalid type: unit value, expected struct StoragePolicy"},
      {R"({"op":"capture","output":"a","count":1,"timeout_ms":5,"format":"png","context":[]})",
       "invalid type: sequence, expected a map"},
      {R"(["capture","frame.png",1])",
       "invalid length 2, expected struct variant SessionCommand::Capture with 8 elements"},
      {R"(["schedule","a.png",1,5,"png",0])",
       "invalid length 5, expected struct variant SessionCommand::Schedule with 10 elements"},
      {R"({"op":"frame","region":[0,0,1]})", "invalid length 3, expected an array of length 4"},
      {R"({"op":"frame","region":[0,0,1,1,1]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"frame","region":{"x":0}})", "invalid type: map, expected an array of length 4"},
      {R"({"op":"frame","region":[0,0,"1",1]})", "invalid type: string \"1\", expected f64"},
      {R"({"op":"frame","format":"PNG"})", "unknown variant `PNG`, expected one of `auto`, `jpeg`, `png`"},
      {R"({"op":"frame","format":{}})", "invalid value: map, expected map with a single key"},
      {R"({"op":"frame","format":{"png":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"op":"frame","fresh":null})", "invalid type: unit value, expected u32"},
      {R"({"op":"grab"})", "missing field `timeout_ms`"},
      {R"({"op":"grab","timeout_ms":5,"x":1})", "unknown field `x`, expected `timeout_ms`"},
      {R"({"op":"activity","after":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"cancel_job","id":1,"x":1})", "unknown field `x`, expected `id`"},
      // forwarding
      {R"({"op":"stop_forward_if"})", "missing field `forwarding_id`"},
      {R"({"op":"stop_forward_if","forwarding_id":"x","camera":"c"})",
       "unknown field `camera`, expected `forwarding_id`"},
      {R"(["forward","clip.mp4","h264","auto",30])",
       "invalid length 4, expected struct variant SessionCommand::Forward with 12 elements"},
      {R"({"op":"forward","output":"a","codec":"h264","encoder":"auto","fps":"30","bitrate":"4M"})",
       "invalid type: string \"30\", expected f64"},
      // datasets
      {R"({"op":"dataset_query","sql":"select 1","timeout_ms":null})", "invalid type: unit value, expected u64"},
      {R"({"op":"dataset_query_if","slot_id":"s","sql":"q"})", "missing field `max_result_bytes`"},
      {R"({"op":"dataset_export_if","slot_id":"s","output":"/o","timeout_ms":1})", "missing field `max_bytes`"},
      {R"({"op":"dataset_export"})", "missing field `output`"},
      {R"({"op":"dataset_query","sql":"q","limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"dataset_open","path":"/a.duckdb","mode":"Auto"})",
       "unknown variant `Auto`, expected one of `auto`, `create`, `open`"},
      {R"({"op":"dataset_export","output":"/o","formats":["xml"]})",
       "unknown variant `xml`, expected one of `csv`, `parquet`, `json`, `jsonl`"},
      {R"({"op":"dataset_export","output":"/o","media":"some"})",
       "unknown variant `some`, expected one of `none`, `images`, `all`"},
      {R"({"op":"dataset_export","output":"/o","tables":null})", "invalid type: unit value, expected a sequence"},
      {R"({"op":"dataset_close_if","slot_id":"s","x":1})", "unknown field `x`, expected `slot_id`"},
      {R"({"op":"dataset_open","path":"/a","x":1})", "unknown field `x`, expected one of `path`, `mode`, `max_bytes`"},
      {R"(["dataset_open","/data/plant.duckdb","auto",null,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["dataset_query_if","s","select 1"])",
       "invalid length 4, expected struct variant SessionCommand::DatasetQueryIf with 5 elements"},
      {R"(["dataset_model_query_if","s"])",
       "invalid length 1, expected struct variant SessionCommand::DatasetModelQueryIf with 5 elements"},
      {R"(["dataset_close_if"])",
       "invalid length 0, expected struct variant SessionCommand::DatasetCloseIf with 1 element"},
  };
  // EXPECT rather than ASSERT lets the rest of the table run after a mismatch, and the streamed
  // input identifies the row that failed.
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.input), c.message) << c.input;
}

// Guards the exact edge of the depth limit. The 127-level input is refused as well, since nested
// arrays are no feature values, so the test asks only that the refusal is not about recursion.
TEST(SessionCommandDecoding, NestingLimitCountsFromTheOutermostValue) {
  // Builds a text of exactly the given depth. The command object is the first level, so depth - 1
  // arrays go inside it: 127 gives 126 brackets, 128 gives 127. The depth must be at least 1,
  // because the count is converted to an unsigned string length.
  auto nested = [](int depth) {
    return R"({"op":"set_many","values":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // 127 levels reach the operation's reader; 128 are refused while reading the text.
  EXPECT_EQ(decode_error(nested(127)).find("recursion limit"), std::string::npos);
  // The column is where the 128th level opens. The text before the first bracket is 26 characters
  // long and the 127th bracket is the one too many, so 26 + 127 = 153. Changing the fixed prefix
  // in the lambda moves this number.
  EXPECT_EQ(decode_error(nested(128)), "recursion limit exceeded at line 1 column 153");
}

// Sets the object form, the array form, omitted values and explicit nulls against each other.
// Comparing whole commands shows that two spellings decode to the same thing, not merely that both
// are accepted.
TEST(SessionCommandDecoding, FillsDefaultsAndReadsEveryForm) {
  // The leading space and the line break inside the raw string are part of the input: white space
  // around the command is allowed. The keys are also out of order, with op last, so the operation
  // must be found before the other fields can be interpreted.
  auto connect = SessionCommand::from_json_slice(R"( {"timeout_ms":5000,"camera":"gige:192.168.1.10","op":"connect"}
)");
  // ASSERT stops the test here if the operation is wrong, since the lines below read the command
  // as a Connect.
  ASSERT_EQ(connect.op(), op_of<Connect>);
  EXPECT_FALSE(connect.as<Connect>().login);
  EXPECT_TRUE(connect.as<Connect>().saved_login.value);
  // An explicit null for login means the same as leaving it out. That holds for optional fields
  // only: saved_login has a default but is not optional, and the refusal table shows null being
  // rejected there.
  EXPECT_EQ(SessionCommand::from_json_slice(R"({"op":"connect","camera":"gige:192.168.1.10","timeout_ms":5000,"login":null})"),
            connect);
  // Connect has four values, but the last two have defaults, so the array may end after the
  // timeout.
  EXPECT_EQ(SessionCommand::from_json_slice(R"(["connect","gige:192.168.1.10",5000])"), connect);
  // Values in an array are known by position alone, so null has to stand in for login before
  // saved_login can be given.
  auto no_saved = SessionCommand::from_json_slice(R"(["connect","gige:192.168.1.10",5000,null,false])");
  EXPECT_FALSE(no_saved.as<Connect>().saved_login.value);

  // The sign-in may itself be an array, user first and password second, even inside a command
  // written as an object.
  auto login = SessionCommand::from_json_slice(R"({"op":"connect","camera":"rtsp://cam/s","timeout_ms":1,"login":["op","pw"]})");
  ASSERT_TRUE(login.as<Connect>().login);
  EXPECT_EQ(login.as<Connect>().login->password, "pw");

  // Every field of frame has a default, so the bare word in an array is a complete command.
  auto frame = SessionCommand::from_json_slice(R"(["frame"])").as<Frame>();
  EXPECT_EQ(frame, Frame{});
  // The comparison with Frame{} would still hold if a default were changed in the type, so the
  // actual numbers are pinned separately here and below.
  EXPECT_EQ(frame.fresh, 1u);
  EXPECT_EQ(frame.timeout_ms, 3000u);
  EXPECT_EQ(frame.max_dimension, 1024u);
  EXPECT_EQ(SessionCommand::from_json_slice(R"({"op":"frame","region":[0,0,1,1]})").as<Frame>().region,
            (Region{0, 0, 1, 1}));

  // Four of the eight values are given; storage, destination, on_exists and context fall back to
  // their defaults.
  auto capture = SessionCommand::from_json_slice(R"(["capture","-",1,5000,"raw"])").as<Capture>();
  EXPECT_EQ(capture.storage, storage::StoragePolicy{});
  EXPECT_EQ(capture.on_exists, naming::OnExists::fail);
  // A choice may be written as a map with one key, the key being the chosen word. With null as its
  // content it equals the plain string form.
  EXPECT_EQ(SessionCommand::from_json_slice(
                R"({"op":"capture","output":"-","count":1,"timeout_ms":5000,"format":"raw","on_exists":{"number":null}})")
                .as<Capture>()
                .on_exists,
            naming::OnExists::number);

  // The short array and the object with a null max_bytes must give equal commands, so an absent
  // limit and a null one cannot be told apart after decoding. The mode is left to its default in
  // both.
  auto open = SessionCommand::from_json_slice(R"(["dataset_open","/data/plant.duckdb"])");
  EXPECT_EQ(open, SessionCommand::from_json_slice(R"({"op":"dataset_open","path":"/data/plant.duckdb","max_bytes":null})"));
  // The map form of a mode also takes an empty object as its content, not just null.
  EXPECT_EQ(SessionCommand::from_json_slice(R"({"op":"dataset_open","path":"p","mode":{"open":{}}})").as<DatasetOpen>().mode,
            OpenMode::open);
  auto query = SessionCommand::from_json_slice(R"({"op":"dataset_query","sql":"q"})").as<DatasetQuery>();
  EXPECT_EQ(query.limit, 1000u);
  // The bitrate is the last value without a default. The file limit filled in after it is 512 *
  // 1024 * 1024 = 536870912 bytes. The rate is written as the integer 30, which a floating-point
  // field accepts.
  EXPECT_EQ(SessionCommand::from_json_slice(R"(["forward","clip.mp4","h264","auto",30,"4M"])").as<Forward>().max_file_bytes,
            536870912u);

  // Two operations share their fields but stay apart.
  auto model = SessionCommand::from_json_slice(R"(["dataset_model_query_if","s","q",1,0,256])");
  EXPECT_EQ(model.op(), op_of<DatasetModelQueryIf>);
  // Both arrays carry the same five values, so only the operation itself can make the commands
  // unequal. An equality that compared fields alone would fail here.
  EXPECT_NE(model, SessionCommand::from_json_slice(R"(["dataset_query_if","s","q",1,0,256])"));
}

// Here the value has already been parsed and is taken out of a larger document, so there is no
// text position left to report and the message must stand without a line and column.
TEST(SessionCommandDecoding, DeserializeReadsAnEmbeddedValueWithoutPositions) {
  json::Value doc = json::parse(R"({"command":{"op":"get"}})");
  try {
    SessionCommand::deserialize(json::In(doc["command"]));
    // FAIL records the failure and returns from the test, so the catch block judges only a decode
    // that really threw.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "missing field `feature`");
  }
  // A bare string is enough for looking up an operation, though not for a command: the refusal
  // table rejects the string status as a whole command.
  EXPECT_EQ(SessionCommand::op_index(json::In(json::Value("xml"))), op_of<Xml>);
}

// One row of the writing table: what is read, and the exact text expected back. Both are literals,
// so views suffice for both, unlike in Refusal.
struct Written {
  std::string_view input;
  std::string_view text;
};

// The rows fix which defaults are dropped and which are spelled out. A saved_login of true, an
// on_exists of fail, an empty context and a false flag disappear, while storage, mode, timeouts
// and empty lists stay. A null expected_slot_id is written, but a null max_bytes is not. Lists
// keep their order and duplicates, so csv given twice is written twice, whereas context keys come
// out sorted. Integers in floating-point fields gain a decimal point: 30 becomes 30.0.
TEST(SessionCommandWriting, WritesCompactTextInDeclarationOrder) {
  const std::vector<Written> cases = {
      {R"({"op":"status"})", R"({"op":"status"})"},
      {R"({"op":"connect","timeout_ms":5000,"camera":"sim:0"})", R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"},
      {R"({"op":"connect","camera":"sim:0","timeout_ms":5000,"saved_login":false})",
       R"({"op":"connect","camera":"sim:0","timeout_ms":5000,"saved_login":false})"},
      {R"({"op":"connect","camera":"sim:0","timeout_ms":5000,"saved_login":true})",
       R"({"op":"connect","camera":"sim:0","timeout_ms":5000})"},
      {R"({"op":"connect","camera":"rtsp://c/s","timeout_ms":1,"login":["u","p\"w"]})",
       R"({"op":"connect","camera":"rtsp://c/s","timeout_ms":1,"login":{"user":"u","password":"p\"w"}})"},
      {R"({"op":"dataset_open_if","path":"task.duckdb"})",
       R"({"op":"dataset_open_if","expected_slot_id":null,"path":"task.duckdb","mode":"auto"})"},
      {R"({"op":"dataset_open","path":"/data/plant.duckdb"})", R"({"op":"dataset_open","path":"/data/plant.duckdb","mode":"auto"})"},
      {R"({"op":"manual"})", R"({"op":"manual"})"},
      {R"({"op":"manual","revert":true})", R"({"op":"manual","revert":true})"},
      {R"({"op":"set_many","values":[["Gain","1"],{"value":"2","feature":"Width"}]})",
       R"({"op":"set_many","values":[{"feature":"Gain","value":"1"},{"feature":"Width","value":"2"}]})"},
      {R"({"op":"write_memory","address":4096,"data":[0,255]})", R"({"op":"write_memory","address":4096,"data":[0,255]})"},
      {R"({"op":"capture","output":"a\u001b.png","count":1,"timeout_ms":5,"format":"png","on_exists":"fail","context":{}})",
       R"({"op":"capture","output":"a\u001b.png","count":1,"timeout_ms":5,"format":"png","storage":{"max_bytes":10737418240,"max_files":10000,"max_age_seconds":null,"on_full":"stop"}})"},
      {R"({"op":"capture","output":"a","count":1,"timeout_ms":5,"format":"png","on_exists":"number","context":{"z":"1","b":"2"},"destination":"d"})",
       R"({"op":"capture","output":"a","count":1,"timeout_ms":5,"format":"png","storage":{"max_bytes":10737418240,"max_files":10000,"max_age_seconds":null,"on_full":"stop"},"destination":"d","on_exists":"number","context":{"b":"2","z":"1"}})"},
      {R"({"op":"frame","region":[0.25,0,1,1e-6]})",
       R"({"op":"frame","fresh":1,"timeout_ms":3000,"max_dimension":1024,"format":"auto","region":[0.25,0.0,1.0,1e-6]})"},
      {R"({"op":"activity"})", R"({"op":"activity","timeout_ms":0})"},
      {R"({"op":"forward","output":"a.mkv","codec":"h264","encoder":"auto","fps":30,"bitrate":"4M","duration_ms":5})",
       R"({"op":"forward","output":"a.mkv","codec":"h264","encoder":"auto","fps":30.0,"bitrate":"4M","storage":{"max_bytes":10737418240,"max_files":10000,"max_age_seconds":null,"on_full":"stop"},"max_file_bytes":536870912,"duration_ms":5})"},
      {R"({"op":"apply_setup","name":"n","confirmed_disruptive":[],"strict":false})",
       R"({"op":"apply_setup","name":"n","confirmed_disruptive":[]})"},
      {R"({"op":"dataset_export","output":"/o","formats":["csv","csv"],"media":"none"})",
       R"({"op":"dataset_export","output":"/o","formats":["csv","csv"],"tables":[],"storage":{"max_bytes":10737418240,"max_files":10000,"max_age_seconds":null,"on_full":"stop"}})"},
      {R"({"op":"dataset_export","output":"/o","media":"images"})",
       R"({"op":"dataset_export","output":"/o","formats":[],"tables":[],"storage":{"max_bytes":10737418240,"max_files":10000,"max_age_seconds":null,"on_full":"stop"},"media":"images"})"},
      {R"({"op":"dataset_note","text":"t","context":{}})", R"({"op":"dataset_note","text":"t"})"},
  };
  for (const auto& c : cases) {
    SessionCommand command = SessionCommand::from_json_slice(c.input);
    EXPECT_EQ(text_of(command), c.text) << c.input;
    // The value form holds the same members, printed in key order.
    EXPECT_EQ(json::dump(command.to_value()), json::dump(json::parse(c.text))) << c.input;
  }
}

// The request prefix must survive and the outer object must still be open afterwards: whoever
// builds the request adds its closing brace. A write that replaced the buffer or ended the line
// would break the request around the command.
TEST(SessionCommandWriting, AppendsToTheRequestBufferAndWritesNoNewline) {
  std::string buffer = R"({"version":1,"command":)";
  SessionCommand::from_json_slice(R"({"op":"xml"})").write_value(buffer);
  EXPECT_EQ(buffer, R"({"version":1,"command":{"op":"xml"})");
}

// JSON has no notation for infinity, so a number must take its place for the text to remain
// readable. The text form and the value form have to agree on it, which is why both are checked.
TEST(SessionCommandWriting, ANonFiniteRateIsWrittenAsZero) {
  Forward f;
  f.output = "a.mkv";
  f.codec = "h264";
  f.encoder = "auto";
  f.bitrate = "4M";
  f.fps = std::numeric_limits<double>::infinity();
  SessionCommand command(f);
  EXPECT_NE(text_of(command).find(R"("fps":0.0)"), std::string::npos);
  EXPECT_EQ(command.to_value()["fps"], json::Value(0.0));
  // The infinite rate is therefore not recovered: the written text reads back as a valid command
  // whose rate is exactly 0.0.
  EXPECT_EQ(SessionCommand::from_json_slice(text_of(command)).as<Forward>().fps, 0.0);
}

TEST(SessionCommandWriting, WorkerLineReportsAClosedPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The read end has to be closed before the write. With no reader left, the kernel fails the
  // write with EPIPE; with one still open, the short line would just sit in the pipe buffer and
  // the write would succeed.
  close(fds[0]);
  // By default, writing to a pipe without readers raises SIGPIPE, which ends the process before
  // the error can be examined. Ignoring the signal makes the write return the error instead. The
  // setting applies to the whole process and stays in force after this test.
  signal(SIGPIPE, SIG_IGN);
  SessionCommand command(Status{});
  try {
    command.write_to(fds[1]);
    FAIL() << "a write to a closed pipe must fail";
  } catch (const Error& e) {
    // Checks the system error number carried by the exception rather than its wording, so the
    // cause of the failure must be passed on intact.
    EXPECT_EQ(e.os_error(), EPIPE);
  }
  close(fds[1]);
}

TEST(SessionCommandConstruction, TheFieldsDecideTheOperation) {
  // Fields of another operation, or of no operation, cannot make a command.
  static_assert(!std::is_constructible_v<SessionCommand, FeatureValue>);
  // Checked at compile time: if the constructor ever accepted this type, the file would stop
  // building instead of a test failing.
  static_assert(!std::is_constructible_v<SessionCommand, dataset::QueryIf>);
  EXPECT_EQ(SessionCommand(Get{}).op(), op_of<Get>);
  EXPECT_FALSE(SessionCommand(Get{}).is<Set>());
  // The two operations over the same dataset fields stay apart.
  EXPECT_EQ(SessionCommand(DatasetModelQueryIf{}).word(), "dataset_model_query_if");
  // Both commands are built from default fields, so nothing but the type passed to the constructor
  // can decide the operation.
  EXPECT_NE(SessionCommand(DatasetModelQueryIf{}).op(), SessionCommand(DatasetQueryIf{}).op());
}

TEST(SessionCommandDecoding, ASignInPasswordIsHiddenFromErrorTextsOnceDecoded) {
  // The scrubber keeps what it learnt for the whole process: each run of
  // this test (--gtest_repeat) decodes a password it has not seen yet.
  static int run = 0;
  // The counter gives each repeat its own password: the suffix is 4711 in the first run and 4712
  // in the second. With a fixed one, the check before decoding would fail from the second run on,
  // as the scrubber would already know it.
  const std::string password = "decoded-pass-" + std::to_string(4711 + run++);
  // Must come before the decode. It shows that the scrubber does not yet know this text, so the
  // redaction checked at the end can only come from decoding the command.
  EXPECT_EQ(scrub::scrubbed("camera said " + password), "camera said " + password);
  // The returned command is dropped on purpose: the effect wanted is that decoding registers the
  // password. No connection is made.
  SessionCommand::from_json_slice(R"({"op":"connect","camera":"rtsp://cam/s","timeout_ms":1,"login":["u",")" +
                                  password + R"("]})");
  EXPECT_EQ(scrub::scrubbed("camera said " + password), "camera said <redacted>");
}

// ---- round trip -------------------------------------------------------------------------

// Instances of every operation: the smallest each takes and one with every key given.
std::vector<std::string> samples() {
  // A saved setup, spliced as raw JSON into the setup_diff and apply_setup samples. Its values
  // cover an integer, a fraction, a negative number and a boolean, with and without a selector
  // list, so each kind has to survive the round trip.
  const std::string setup_doc =
      R"({"version":1,"name":"line-2","saved_at":"2024-03-05T06:07:08Z","camera":{"transport":"gig_e","vendor":"Acme",)"
      R"("model":"X1","serial":"7","kind":"area_scan"},"auto":{"balance":0.25},"values":[{"feature":"ExposureTime","value":5000},)"
      R"({"feature":"Gain","value":1.5,"at":[{"selector":"GainSelector","value":"DigitalAll"}]},)"
      R"({"feature":"Offset","value":-3},{"feature":"ReverseX","value":false}],)"
      R"("skipped":[{"feature":"Width","at":[{"selector":"S","value":"V"}],"reason":"locked"}]})";
  // All four settings differ from the defaults seen in the writing table, so a setting lost on the
  // way would come back as its default and make the commands unequal.
  const std::string storage = R"({"max_bytes":5,"max_files":6,"max_age_seconds":7,"on_full":"delete-oldest"})";
  // Several samples sit at the limits of their types: 18446744073709551615 is the largest 64-bit
  // unsigned value, 5e-324 the smallest positive double, and 0.30000000000000004 needs all 17
  // digits to read back as the same double. The password with a backslash, a quote and an accented
  // letter exercises string escaping.
  std::vector<std::string> out = {
      R"({"op":"discover","timeout_ms":5000,"simulated":true})",
      R"({"op":"network_scan","timeout_ms":1})",
      R"({"op":"optimize_network","bytes_per_second":125000000000})",
      R"({"op":"connect","camera":"sim:0","timeout_ms":5000})",
      R"({"op":"connect","camera":"rtsp://cam/s","timeout_ms":5000,"login":{"user":"u","password":"p\\w\"é"},"saved_login":false})",
      R"({"op":"select","camera":"sim:1"})",
      R"({"op":"get","feature":"Gain"})",
      R"({"op":"set","feature":"Gain","value":"10"})",
      R"({"op":"set_many","values":[]})",
      R"({"op":"set_many","values":[["Gain","1"],["Width","640"]]})",
      R"({"op":"execute","feature":"TriggerSoftware"})",
      R"({"op":"replay_camera_change","token":"t 1","undo":true})",
      R"({"op":"setup_diff"})",
      R"({"op":"setup_diff","name":"bench","setup":)" + setup_doc + R"(,"allow_other_model":true})",
      R"({"op":"apply_setup"})",
      R"({"op":"apply_setup","name":"n","setup":)" + setup_doc +
          R"(,"digest":"sha256:00","allow_other_model":true,"strict":true,"confirmed_disruptive":["Width",{"feature":"Gain","at":[["GainSelector","All"]]},{"feature":"X"}]})",
      R"({"op":"auto"})",
      R"({"op":"auto","balance":0.1})",
      R"({"op":"manual","revert":true})",
      R"({"op":"capture","output":"-","count":1,"timeout_ms":5000,"format":"raw"})",
      R"({"op":"capture","output":"shot-{frame}.png","count":3,"timeout_ms":5,"format":"png","storage":)" + storage +
          R"(,"destination":"d","on_exists":"number","context":{"part":"a","lot":"7"}})",
      R"({"op":"schedule","output":"s","count":2,"timeout_ms":5,"format":"jpeg","first_at_ms":1,"interval_ms":1000})",
      R"({"op":"schedule","output":"s","count":2,"timeout_ms":5,"format":"jpeg","first_at_ms":1,"interval_ms":1000,"storage":)" +
          storage + R"(,"destination":"d","on_exists":"number","context":{"k":"v"}})",
      R"({"op":"cancel_job","id":18446744073709551615})",
      R"({"op":"frame"})",
      R"({"op":"frame","fresh":0,"timeout_ms":1,"max_dimension":0,"format":"png","region":[0.1,0.2,0.30000000000000004,5e-324]})",
      R"({"op":"grab","timeout_ms":60000})",
      R"({"op":"activity"})",
      R"({"op":"activity","after":9,"timeout_ms":25000})",
      R"({"op":"read_memory","address":18446744073709551615,"length":1})",
      R"({"op":"write_memory","address":0,"data":[]})",
      R"({"op":"write_memory","address":1,"data":[0,127,255]})",
      R"({"op":"forward","output":"clip.mp4","codec":"h264","encoder":"auto","fps":29.97,"bitrate":"4M"})",
      R"({"op":"forward","output":"rec-{seq}.mkv","codec":"hevc","encoder":"libx265","fps":1e-7,"bitrate":"2500k","storage":)" +
          storage + R"(,"max_file_bytes":4,"destination":"d","on_exists":"number","context":{"a":"b"},"duration_ms":0})",
      R"({"op":"stop_forward_if","forwarding_id":"0123456789abcdef0123456789abcdef"})",
      R"({"op":"dataset_open","path":"/d.duckdb"})",
      R"({"op":"dataset_open","path":"/d.duckdb","mode":"create","max_bytes":16777216})",
      R"({"op":"dataset_note","text":"t"})",
      R"({"op":"dataset_note","text":"t","context":{"a":"b"},"camera":"sim:0"})",
      R"({"op":"dataset_query","sql":"select 1"})",
      R"({"op":"dataset_query","sql":"select 1","limit":0,"timeout_ms":7})",
      R"({"op":"dataset_export","output":"/o"})",
      R"({"op":"dataset_export","output":"/o","formats":["jsonl","csv","csv"],"tables":["events"],"since_ms":1,"until_ms":2,"storage":)" +
          storage + R"(,"media":"all","group_by":"part"})",
      R"({"op":"dataset_open_if","path":"p"})",
      R"({"op":"dataset_open_if","expected_slot_id":"s","path":"p","mode":"open","max_bytes":1})",
      R"({"op":"dataset_close_if","slot_id":"s"})",
      R"({"op":"dataset_note_if","slot_id":"s","text":"t","context":{"a":"b"},"camera":"c"})",
      R"({"op":"dataset_query_if","slot_id":"s","sql":"q","max_result_bytes":256})",
      R"({"op":"dataset_model_query_if","slot_id":"s","sql":"q","limit":5,"timeout_ms":6,"max_result_bytes":7})",
      R"({"op":"dataset_export_if","slot_id":"s","output":"/o","max_bytes":1,"timeout_ms":2})",
      R"({"op":"dataset_export_if","slot_id":"s","output":"/o","approved_root":"/r","formats":["parquet"],"tables":["captures"],"since_ms":1,"until_ms":1,"storage":)" +
          storage + R"(,"max_bytes":1,"timeout_ms":2})",
      R"({"op":"dataset_set_auto","enabled":false})",
  };
  // Operations without fields are generated, not listed, so a new one is covered by itself. A new
  // operation with fields needs its own sample above, or the coverage check at the end of the
  // round-trip test fails.
  for (std::size_t i = 0; i < kOpCount; ++i) {
    if (is_fieldless(static_cast<Op>(i))) out.push_back(R"({"op":")" + std::string(op_word(static_cast<Op>(i))) + "\"}");
  }
  return out;
}

using testing::through_worker_line;

// Starts from the decoded command, not the sample text, because samples may use array forms or
// spell out defaults that are not written back. Equality of commands is therefore the measure for
// the forms that are read again.
TEST(SessionCommandRoundTrip, EveryOperationReadsBackFromEachWrittenForm) {
  std::vector<bool> seen(kOpCount, false);
  for (const std::string& sample : samples()) {
    SCOPED_TRACE(sample);
    SessionCommand command = SessionCommand::from_json_slice(sample);
    // Marks the operation by its index, which must lie below kOpCount to stay inside the vector.
    seen[command.op_index()] = true;
    std::string text = text_of(command);
    EXPECT_EQ(SessionCommand::from_json_slice(text), command);
    // The value form may print its keys in another order than write_value does, so it is decoded
    // and compared as a command instead of as text.
    EXPECT_EQ(SessionCommand::from_json_slice(json::dump(command.to_value())), command);
    // The worker line is held to the stricter test: it must carry exactly the same characters as
    // write_value produced.
    EXPECT_EQ(through_worker_line(command), text);
  }
  // Catches an operation that no sample exercises and names it by its word. Without this check a
  // newly added operation could go untested while the loop above still passed.
  for (std::size_t i = 0; i < kOpCount; ++i) EXPECT_TRUE(seen[i]) << op_word(static_cast<Op>(i));
}

}  // namespace
}  // namespace rudivedava::session
