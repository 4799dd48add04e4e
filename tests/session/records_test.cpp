// The session-level records: log entries, activity records, the session
// snapshot with its view of one camera, the history status of a journal and
// the activity reply.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "session_protocol/activity.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/log.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::session {
namespace {

// Each record type here is read from JSON text, from a parsed value or from a positional array,
// and the tests pin both what comes back and the exact message of a refusal. Writing has two
// routes: text_of runs a record's own write, which keeps declaration order, while to_value
// followed by json::dump yields sorted keys. The round trips check that both forms read back to an
// equal record. Small builders such as sample_activity, camera and full_session supply the filled
// records, and the refusal tables name one defective input per row. The last tests cover values
// derived from other data: the view of one camera, the undo and redo labels, and the activity
// reply.
std::string refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const Error& e) {
    return e.message();
  }
  return "(accepted)";
}

// Goes through the record's own write rather than through a json::Value, so the result shows the
// order in which the record emits its keys. Comparing it with json::dump is what tells the two
// forms apart.
template <class R>
std::string text_of(const R& r) {
  std::string out;
  json::Writer w(out);
  r.write(w);
  return out;
}

// ---- log entries ---------------------------------------------------------------------

TEST(LogEntryRecord, ReadsEitherFormAndRefusesTimestampsOutOfRange) {
  using log::LogEntry;
  // The keys come in another order than the record writes them, and the unknown key `note` is
  // dropped. An offset of -86399 is one second short of a whole day, the lowest value within
  // range, and a time before 1970 is accepted.
  LogEntry e = LogEntry::from_text(
      R"({"message":"m","note":[1],"level":"warn","timestamp":{"utc_offset_seconds":-86399,"unix_ms":-1}})");
  EXPECT_EQ(e.timestamp.unix_ms, -1);
  EXPECT_EQ(e.timestamp.utc_offset_seconds, -86399);
  EXPECT_EQ(text_of(e), R"({"timestamp":{"unix_ms":-1,"utc_offset_seconds":-86399},"level":"warn","message":"m"})");
  // The same entry through a json::Value has its keys sorted, so `level` leads here while
  // `timestamp` leads in the written text.
  EXPECT_EQ(json::dump(log::logs_to_value({e})),
            R"([{"level":"warn","message":"m","timestamp":{"unix_ms":-1,"utc_offset_seconds":-86399}}])");
  // The positional form nests: the timestamp is itself an array of milliseconds and offset, in the
  // order the fields are declared.
  EXPECT_EQ(LogEntry::from_text(R"([[-1,-86399],"warn","m"])"), e);

  // 262142-12-31T23:59:59.999Z is the last instant of the calendar.
  const std::string last_ms = "8210266876799999";
  struct Case {
    std::string input;
    std::string message;
  };
  // The offset may reach 86399 seconds either way, and 86400 is refused. The offset 2147483648 is
  // one more than an i32 holds, so it fails as a number before the range rule can apply, which is
  // why its message differs.
  const std::vector<Case> cases = {
      {R"({"timestamp":{"unix_ms":0,"utc_offset_seconds":86399},"level":"i","message":"m"})", "(accepted)"},
      {R"({"timestamp":{"unix_ms":0,"utc_offset_seconds":86400},"level":"i","message":"m"})",
       "log timestamp or UTC offset is out of range"},
      {R"({"timestamp":{"unix_ms":)" + last_ms + R"(,"utc_offset_seconds":0},"level":"i","message":"m"})", "(accepted)"},
      // A valid instant whose local date passes the end of the calendar.
      {R"({"timestamp":{"unix_ms":)" + last_ms + R"(,"utc_offset_seconds":1},"level":"i","message":"m"})",
       "log timestamp or UTC offset is out of range"},
      {R"({"timestamp":{"unix_ms":0,"utc_offset_seconds":2147483648},"level":"i","message":"m"})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"timestamp":{"unix_ms":0,"utc_offset_seconds":0},"message":"m"})", "missing field `level`"},
      {R"({"timestamp":{"unix_ms":0},"level":"i","message":"m"})", "missing field `utc_offset_seconds`"},
      {R"([[0,0],"info"])", "invalid length 2, expected struct LogEntry with 3 elements"},
  };
  for (const auto& c : cases) {
    // Reading from a parsed value gives messages without a position. The from_text checks below
    // expect the same kind of message with a line and column added.
    EXPECT_EQ(refusal([&] { LogEntry::from_value(json::parse(c.input)); }), c.message) << c.input;
  }
  // Column 20 is the closing quote of the second `level`. The repeat is refused as soon as that
  // key is read, so the absent timestamp and message are never reported.
  EXPECT_EQ(refusal([] { LogEntry::from_text(R"({"level":"a","level":"b"})"); }),
            "duplicate field `level` at line 1 column 20");
  // Column 53 is the brace that closes the timestamp object. The range is thus checked once the
  // timestamp is complete, before the level and message are read.
  EXPECT_EQ(refusal([] {
              LogEntry::from_text(R"({"timestamp":{"unix_ms":0,"utc_offset_seconds":90000},"level":"i","message":"m"})");
            }),
            "log timestamp or UTC offset is out of range at line 1 column 53");
}

// ---- activity records -----------------------------------------------------------------

activity::SessionActivity sample_activity() {
  // Leaves camera, feature, started_at_ms, detail and job unset, so the tests that use it also see
  // how absent values are written. The exact strings below depend on these values, so a change
  // here has to be made there too.
  activity::SessionActivity a;
  a.id = 7;
  a.origin = activity::ActivityOrigin::gui;
  a.actor = {"agent-7:run.2_b", "Agent", activity::ActorKind::agent};
  a.operation = session::op_of<session::Capture>;
  a.label = "Capture 2 frames";
  a.state = activity::ActivityState::succeeded;
  a.submitted_at_ms = 100;
  a.finished_at_ms = 200;
  a.file_count = 2;
  a.files = {"/a.png", "/b.png"};
  return a;
}

TEST(SessionActivityRecord, WritesAbsentValuesAsNullAndLeavesOutAnAbsentJob) {
  activity::SessionActivity a = sample_activity();
  // Absent optional values appear as null, but the key `job` is missing altogether. A reader of
  // this text must therefore accept both forms of absence.
  EXPECT_EQ(text_of(a),
            R"({"id":7,"origin":"gui","actor":{"id":"agent-7:run.2_b","name":"Agent","kind":"agent"},"operation":"capture",)"
            R"("camera":null,"feature":null,"label":"Capture 2 frames","state":"succeeded","submitted_at_ms":100,)"
            R"("started_at_ms":null,"finished_at_ms":200,"detail":null,"file_count":2,"files":["/a.png","/b.png"]})");
  EXPECT_EQ(json::dump(activity::SessionActivity::to_value({a})),
            R"([{"actor":{"id":"agent-7:run.2_b","kind":"agent","name":"Agent"},"camera":null,"detail":null,)"
            R"("feature":null,"file_count":2,"files":["/a.png","/b.png"],"finished_at_ms":200,"id":7,"label":"Capture 2 frames",)"
            R"("operation":"capture","origin":"gui","started_at_ms":null,"state":"succeeded","submitted_at_ms":100}])");

  // With a job set, the key appears, and the job's own absent last_file and error are written as
  // null rather than left out.
  a.job = activity::ActivityJob{3, 4242, scheduling::JobStatus::running, 10, 4, std::nullopt, std::nullopt};
  EXPECT_NE(text_of(a).find(R"("job":{"id":3,"worker_pid":4242,"status":"running","count":10,"captured":4,"last_file":null,"error":null})"),
            std::string::npos);
  EXPECT_TRUE(a.job->active());
  // Equality covers the job as well, because it was set above. The text and the value form are
  // checked separately since they are read by different functions.
  EXPECT_EQ(activity::SessionActivity::from_text(text_of(a)), a);
  EXPECT_EQ(activity::SessionActivity::from_value(a.value()), a);
}

TEST(SessionActivityRecord, ReadsLeniently) {
  // A fragment without braces that lacks `state` and `files`, so each case can add its own. The
  // origin uses the object form of a variant, with null as its content, and the actor is given by
  // position.
  const std::string base =
      R"("id":1,"origin":{"client":null},"actor":["cli:1","CLI 1","human"],"operation":"get","label":"Get",)"
      R"("submitted_at_ms":5,"file_count":0)";
  activity::SessionActivity a =
      activity::SessionActivity::from_text("{" + base + R"(,"state":"queued","files":[],"note":"x"})");
  EXPECT_EQ(a.origin, activity::ActivityOrigin::client);
  EXPECT_EQ(a.actor.id, "cli:1");
  // None of these keys is in the input, so an optional value that is left out reads the same as
  // one written as null.
  EXPECT_FALSE(a.camera || a.feature || a.detail || a.started_at_ms || a.finished_at_ms || a.job);

  struct Case {
    std::string input;
    std::string message;
  };
  // A file_count of 0 does not excuse a missing `files`. A state given as an object may hold only
  // null, so the 1 in `failed` is refused. The worker_pid 4294967296 is one past the largest u32.
  // The two state lists differ: an activity has no cancelled state, while a job has one, spelled
  // with two l's.
  const std::vector<Case> cases = {
      {"{" + base + R"(,"state":"queued"})", "missing field `files`"},
      {"{" + base + R"(,"state":"canceled","files":[]})",
       "unknown variant `canceled`, expected one of `queued`, `running`, `succeeded`, `failed`"},
      {"{" + base + R"(,"state":{"failed":1},"files":[]})", "invalid type: integer `1`, expected unit variant"},
      {"{" + base +
           R"(,"state":"failed","files":[],"job":{"id":1,"worker_pid":4294967296,"status":"running","count":1,"captured":0}})",
       "invalid value: integer `4294967296`, expected u32"},
      {"{" + base +
           R"(,"state":"failed","files":[],"job":{"id":1,"worker_pid":1,"status":"s","count":1,"captured":0}})",
       "unknown variant `s`, expected one of `pending`, `running`, `complete`, `failed`, `cancelled`"},
      {R"([1,"gui"])", "invalid length 2, expected struct SessionActivity with 15 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { activity::SessionActivity::from_value(json::parse(c.input)); }), c.message) << c.input;
  }
}

// The record holds its operation's row and writes it as the operation's
// word: every word reads back as the row it was written from, and a word
// of no operation is refused.
TEST(SessionActivityRecord, CarriesItsOperationAsTheOperationsWord) {
  activity::SessionActivity a = sample_activity();
  // The cast relies on the operations being numbered from 0 without gaps up to kOpCount, so a new
  // operation is covered here without an edit.
  for (std::size_t i = 0; i < kOpCount; ++i) {
    a.operation = static_cast<Op>(i);
    const std::string text = text_of(a);
    EXPECT_NE(text.find(R"("operation":")" + std::string(op_word(a.operation)) + R"(",)"), std::string::npos) << text;
    EXPECT_EQ(activity::SessionActivity::from_text(text), a) << text;
    EXPECT_EQ(activity::SessionActivity::from_value(a.value()), a) << text;
  }
  json::Value unknown = sample_activity().value();
  // The real word is `capture`, so this differs only in the case of its first letter and shows
  // that words are matched exactly.
  unknown["operation"] = "Capture";
  const std::string message = refusal([&] { activity::SessionActivity::from_value(unknown); });
  // Only the start and the end of the list are pinned. Words in the middle may change freely, but
  // a new first or last operation needs this test updated.
  EXPECT_TRUE(message.starts_with("unknown variant `Capture`, expected one of `discover`, `network_scan`, "))
      << message;
  EXPECT_TRUE(message.ends_with(", `dataset_set_auto`")) << message;
}

// ---- the session snapshot ---------------------------------------------------------------

CameraSnapshot camera(std::string id, std::uint64_t frames) {
  // Two cameras built here differ only in id and frame count, so the frame count tells which one a
  // view was taken from. The optional values are mostly filled, so that a view has something to
  // copy and something to clear.
  CameraSnapshot c;
  c.info.id = std::move(id);
  c.frames = frames;
  c.streaming = true;
  c.fps = 12.5;
  c.worker_pid = 9;
  c.last_error = "lost link";
  c.forwarding = "rtsp://<redacted>@cam/s";
  c.forwarding_id = "0123456789abcdef0123456789abcdef";
  c.forwarding_since_ms = 1000;
  c.history.undo = "Set Gain";
  // The list is filled while it is still mutable and then moved behind a pointer to const, since
  // entries and views may share it.
  auto features = std::vector<genicam::FeatureInfo>(1);
  features[0].name = "Gain";
  c.features = std::make_shared<const std::vector<genicam::FeatureInfo>>(std::move(features));
  return c;
}

// Holds just enough keys for a snapshot to be read. The refusal cases start from it and spoil one
// thing at a time. Its `fps` is the integer 0, which is accepted for a floating-point field.
const char* kMinimal = R"({"devices":[],"features":[],"streaming":false,"frames":0,"dropped":0,"fps":0,"logs":[]})";

TEST(SessionSnapshotRecord, ReadsTheRequiredKeysAndDefaultsTheRest) {
  SessionSnapshot s = SessionSnapshot::from_text(kMinimal);
  EXPECT_EQ(s, SessionSnapshot{});
  // The defaults that are written out are spelled here, with fps as 0.0. Keys such as `dataset`
  // and `forwarding_id` do not appear while they are unset.
  EXPECT_EQ(json::dump(s.to_value()),
            R"({"active_camera":null,"activity":[],"activity_revision":0,"auto":null,"cameras":[],"connected":null,)"
            R"("devices":[],"dropped":0,"features":[],"forwarding":null,"fps":0.0,"frames":0,)"
            R"("history":{"entries":[],"redo":null,"undo":null},"jobs":[],"last_error":null,"logs":[],"lost":0,)"
            R"("network_scan":null,"preview_skipped":0,"received_bytes":0,"streaming":false,"transport":null})");

  // The key a status reply adds for its camera, and unknown keys of any shape, are skipped.
  std::string with_extras = std::string(kMinimal);
  // Inserting at size minus one puts the additions just before the closing brace. A null is taken
  // as absent for these optional keys.
  with_extras.insert(with_extras.size() - 1, R"(,"target_camera":"sim:0","Frames":{"x":[1]},"auto":null,"transport":null,"dataset":null,"forwarding_progress":null)");
  EXPECT_EQ(SessionSnapshot::from_text(with_extras), SessionSnapshot{});

  // Positional: the first 13 values are needed, the rest default.
  SessionSnapshot thirteen = SessionSnapshot::from_text(R"([[],null,null,[],false,0,0,0,0,0,25,null,[]])");
  // The integer 25 is the eleventh value and lands in fps. Setting it back to zero then shows that
  // no other position disturbed a default.
  EXPECT_EQ(thirteen.fps, 25.0);
  thirteen.fps = 0;
  EXPECT_EQ(thirteen, SessionSnapshot{});
}

TEST(SessionSnapshotRecord, RefusesWhatItCannotHold) {
  // Replaces or adds one key of the minimal snapshot. The value is parsed as JSON, so a string has
  // to bring its own quotes.
  auto with = [](std::string_view key, std::string_view value) {
    json::Value v = json::parse(kMinimal);
    v[std::string(key)] = json::parse(value);
    return json::dump(v);
  };
  // Takes a list so that several keys can be missing at once, which shows which of them is
  // reported.
  auto without = [](std::initializer_list<const char*> keys) {
    json::Value v = json::parse(kMinimal);
    for (const char* k : keys) v.erase(k);
    return json::dump(v);
  };
  struct Case {
    std::string input;
    std::string message;
  };
  // When both `devices` and `logs` are missing, only `devices` is named. Null is refused for
  // history, activity and the numbers, since their absence is expressed by leaving the key out.
  // The array form must hold 13 to 29 values: 12 is too short, and the trailing 1 in the last case
  // makes 30.
  const std::vector<Case> cases = {
      {without({"devices", "logs"}), "missing field `devices`"},
      {without({"logs"}), "missing field `logs`"},
      {with("history", "null"), "invalid type: unit value, expected struct CameraHistoryStatus"},
      {with("received_bytes", "null"), "invalid type: unit value, expected u64"},
      {with("activity", "null"), "invalid type: unit value, expected a sequence"},
      {with("fps", "null"), "invalid type: unit value, expected f64"},
      {with("frames", "-1"), "invalid value: integer `-1`, expected u64"},
      {with("frames", "1.5"), "invalid type: floating point `1.5`, expected u64"},
      {with("streaming", "0"), "invalid type: integer `0`, expected a boolean"},
      {with("active_camera", "7"), "invalid type: integer `7`, expected a string"},
      {with("cameras", R"([{"info":{}}])"), "missing field `id`"},
      {with("dataset", R"({"path":"/d.duckdb"})"), "missing field `dataset_id`"},
      {R"("status")", "invalid type: string \"status\", expected struct SessionSnapshot"},
      {"[[],null,null,[],false,0,0,0,0,0,25,null]", "invalid length 12, expected struct SessionSnapshot with 29 elements"},
      {"[[],null,null,[],false,0,0,0,0,0,25,null,[],[],0,[],null,null,null,null,null,null,null,[],null,null,{},null,null,1]",
       "invalid length 30, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { SessionSnapshot::deserialize(json::parse(c.input)); }), c.message) << c.input;
  }
  // The second `frames` ends at column 20, so here too a repeated key is refused where it occurs
  // instead of the last value winning.
  EXPECT_EQ(refusal([] { SessionSnapshot::from_text(R"({"frames":1,"frames":2})"); }),
            "duplicate field `frames` at line 1 column 20");
  // Keys match byte for byte: `Frames` is someone else's key.
  json::Value renamed = json::parse(kMinimal);
  renamed.erase("frames");
  renamed["Frames"] = 1;
  // The dumped text is 87 characters long, so column 87 is its closing brace: a missing key can
  // only be known once the whole object has been read.
  EXPECT_EQ(refusal([&] { SessionSnapshot::from_text(json::dump(renamed)); }),
            "missing field `frames` at line 1 column 87");
}

SessionSnapshot full_session() {
  // Fills the session-wide fields first and selects the view last. select_view copies from the
  // camera list, so calling it before the cameras are set would find no entry and leave the view
  // cleared.
  SessionSnapshot s;
  s.devices.push_back(camera("sim:0", 0).info);
  s.network_scan = network::NetworkScan{};
  s.network_scan->warnings = {"no adapter"};
  s.logs.push_back(log::LogEntry{{1700000000000, 3600}, "info", "connected sim:0"});
  s.activity.push_back(sample_activity());
  s.activity_revision = 4;
  s.cameras = {camera("sim:0", 5), camera("sim:1", 6)};
  s.dataset = dataset::DatasetStatus{};
  s.dataset->path = "/data/run.duckdb";
  s.dataset->slot_id = "00112233445566778899aabbccddeeff";
  s.dataset_auto_error = "the automatic dataset is not a database";
  s.select_view("sim:1");
  return s;
}

TEST(SessionSnapshotRecord, WritesAndReadsBackInBothForms) {
  SessionSnapshot s = full_session();
  // Three routes are compared: the value itself, the text in declaration order and the dumped text
  // with sorted keys. A field missed by any one writer or reader makes the snapshots differ.
  EXPECT_EQ(SessionSnapshot::deserialize(s.to_value()), s);
  EXPECT_EQ(SessionSnapshot::from_text(text_of(s)), s);
  EXPECT_EQ(SessionSnapshot::from_text(json::dump(s.to_value())), s);

  // Declaration order in the worker's text; forwarding keys only while forwarding.
  std::string text = text_of(SessionSnapshot{});
  // A search that may only match at position 0 makes this a test of the text's beginning.
  EXPECT_EQ(text.rfind(R"({"devices":[],"network_scan":null,"connected":null,"features":[],"streaming":false,)", 0), 0u);
  for (const char* key : {"forwarding_id", "forwarding_progress", "recording_path", "forwarding_since_ms",
                          "forwarding_until_ms", "dataset", "dataset_auto_error"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
  EXPECT_NE(text.find(R"("forwarding":null)"), std::string::npos);
  // The key `jobs` follows directly because forwarding_until_ms is unset in camera and so leaves
  // nothing between them.
  EXPECT_NE(text_of(s).find(R"("forwarding_since_ms":1000,"jobs")"), std::string::npos);

  // One bad rate cannot make the snapshot unreadable.
  SessionSnapshot nan;
  // JSON has no way to write NaN, and the reader refuses null for `fps`, so the writer has to put
  // a number in its place, which reads back as 0.
  nan.fps = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(SessionSnapshot::from_text(text_of(nan)).fps, 0.0);
  EXPECT_EQ(SessionSnapshot::deserialize(nan.to_value()).fps, 0.0);
}

TEST(SessionSnapshotView, SelectsTheCameraByExactId) {
  SessionSnapshot s = full_session();
  EXPECT_EQ(s.active_camera, "sim:1");
  EXPECT_EQ(s.connected, s.cameras[1].info);
  EXPECT_EQ(s.frames, 6u);
  EXPECT_EQ(s.features, s.cameras[1].features);  // shared, not copied
  EXPECT_EQ(s.history.undo, "Set Gain");
  EXPECT_EQ(s.forwarding_id, s.cameras[1].forwarding_id);

  // The entry's last error is taken even when it has none.
  s.cameras[0].last_error.reset();
  // The snapshot still carries the error taken from sim:1, so copying only values that are present
  // would leave that error showing for sim:0.
  s.select_view("sim:0");
  EXPECT_EQ(s.frames, 5u);
  EXPECT_FALSE(s.last_error);

  // Two entries with one id: the first is viewed.
  s.cameras[1].info.id = "sim:0";
  // Both entries now match. The frame count settles which was taken: 5 belongs to the first and 6
  // to the second.
  s.select_view("sim:0");
  EXPECT_EQ(s.frames, 5u);

  // Lists what belongs to the viewed camera and must be empty when none is found. The features
  // pointer is dereferenced, so a cleared view needs an empty list there and not a null pointer.
  auto cleared = [](const SessionSnapshot& v) {
    return !v.connected && v.features->empty() && !v.streaming && v.frames == 0 && v.fps == 0.0 && !v.forwarding &&
           !v.forwarding_id && !v.forwarding_since_ms && v.jobs.empty() && !v.auto_ && !v.transport &&
           v.history == CameraHistoryStatus{};
  };
  const SessionSnapshot before = full_session();
  // No id, an id in another case and an id with a trailing space all fail to match, since ids are
  // compared without folding or trimming.
  for (const std::optional<std::string>& id : {std::optional<std::string>(), std::optional<std::string>("SIM:1"),
                                               std::optional<std::string>("sim:1 ")}) {
    SessionSnapshot v = before;
    v.last_error = "kept";
    v.select_view(id);
    EXPECT_TRUE(cleared(v)) << id.value_or("(none)");
    // The requested id is stored even though no camera has it, so active_camera alone does not
    // prove that a camera is being viewed.
    EXPECT_EQ(v.active_camera, id);
    // Without a matching entry there is no error to take over, so the session's own stays. This is
    // the opposite of a match whose entry has no error, which clears it.
    EXPECT_EQ(v.last_error, "kept");
    // These fields belong to the session and not to one camera, so changing the view must leave
    // them as they were.
    EXPECT_EQ(v.devices, before.devices);
    EXPECT_EQ(v.cameras, before.cameras);
    EXPECT_EQ(v.logs, before.logs);
    EXPECT_EQ(v.dataset, before.dataset);
    EXPECT_EQ(v.activity_revision, before.activity_revision);
  }
}

// ---- history status and the activity reply -----------------------------------------------

TEST(HistoryStatus, NamesTheChangesUndoAndRedoWouldTake) {
  // The third value says whether the change is applied, and the fifth decides which is latest. Of
  // the applied ones, c-2 and c-3 share 30, and the later in the list gives the undo label. Of the
  // others, c-4 and c-5 share 50, so c-5 gives the redo label, while c-6 at 40 loses although it
  // comes last.
  std::vector<RecordedChange> changes = {
      {"c-1", "Start stream", true, 1, 10, std::nullopt, "start", std::nullopt},
      {"c-2", "Set Gain", true, 2, 30, "Gain", "set", 1},
      {"c-3", "Set 3 features", true, 3, 30, std::nullopt, "set_many", 3},
      {"c-4", "Restore setup a", false, 4, 50, std::nullopt, "apply_setup", 5'000'000'000},
      {"c-5", "Stop stream", false, 5, 50, std::nullopt, "stop", std::nullopt},
      {"c-6", "Switch to manual mode", false, 6, 40, std::nullopt, "manual", 0},
  };
  CameraHistoryStatus status = history_status(changes);
  EXPECT_EQ(status.undo, "Set 3 features");  // the later of two at 30
  EXPECT_EQ(status.redo, "Stop stream");
  ASSERT_EQ(status.entries.size(), 6u);
  EXPECT_EQ(status.entries[1], (CameraHistoryEntry{"c-2", "Set Gain", true, 2, 30, "Gain", "set", 1}));
  // No list of setting changes counts 0; an empty list counts 1.
  EXPECT_EQ(status.entries[0].setting_changes, 0u);
  EXPECT_EQ(status.entries[5].setting_changes, 1u);
  // The count 5000000000 does not fit 32 bits and is held at the largest u32. A plain conversion
  // would wrap it to 705032704.
  EXPECT_EQ(status.entries[3].setting_changes, 4294967295u);

  // With nothing left unapplied there is no change to redo, even though all six entries are still
  // listed.
  for (auto& c : changes) c.applied = true;
  EXPECT_FALSE(history_status(changes).redo);
  EXPECT_EQ(history_status({}), CameraHistoryStatus{});
}

TEST(ActivityReply, CarriesTheRevisionAndTheRecordsInOrder) {
  EXPECT_EQ(json::dump(activity_reply(3, {})), R"({"activity":[],"revision":3})");
  activity::SessionActivity second = sample_activity();
  second.id = 8;
  json::Value reply = activity_reply(9, {sample_activity(), second});
  // The ids 7 and 8 are the only difference between the two records, so they show that the reply
  // keeps the order it was given.
  EXPECT_EQ(reply["activity"][0]["id"], 7);
  EXPECT_EQ(reply["activity"][1]["id"], 8);
  EXPECT_EQ(reply["activity"], activity::SessionActivity::to_value({sample_activity(), second}));
}

}  // namespace
}  // namespace rudivedava::session
