// What a waiting capture or recording command reads, judges and prints.

#include "cli/capture_wait.hpp"

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "json/codecs.hpp"
#include "json/json.hpp"
#include "media_forward/records.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::cli {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::error_of;
using V = RecordingVerdict;

const std::string kId(32, 'a');
const std::string kOther(32, 'b');

RecordingWait thirty_seconds(std::optional<std::string> error = {}, std::optional<std::uint64_t> logged = {}) {
  RecordingWait w;
  w.forwarding_id = kId;
  w.duration = 30s;
  w.until_ms = 100'000;
  w.last_error = std::move(error);
  w.camera_error_ms = logged;
  return w;
}

RecordingObservation running(std::string id = kId) { return {true, std::move(id), std::nullopt, std::nullopt}; }
RecordingObservation ended(std::optional<std::string> error = {}, std::optional<std::uint64_t> logged = {},
                           std::optional<std::string> logged_text = {}) {
  return {false, kId, std::move(error), logged, std::move(logged_text)};
}

TEST(RecordingVerdicts, FollowTheRecordingItsErrorsAndItsEndTime) {
  struct Case {
    const char* what;
    RecordingWait wait;
    RecordingObservation seen;
    std::uint64_t now_ms;
    std::chrono::nanoseconds elapsed;
    bool stop;
    V verdict;
  } cases[] = {
      {"running within its time", thirty_seconds(), running(), 90'000, 31s, false, V::keep_waiting},
      {"running 2 s past its duration", thirty_seconds(), running(), 90'000, 32s, false, V::stop_conditionally},
      {"running when Ctrl-C came", thirty_seconds(), running(), 80'000, 5s, true, V::stop_conditionally},
      {"another forwarding runs now", thirty_seconds(), running(kOther), 80'000, 10s, false, V::stopped_early},
      {"ended 10 s in, end time far ahead", thirty_seconds(), ended(), 80'000, 10s, false, V::stopped_early},
      {"ended within 2 s of its end time", thirty_seconds(), ended(), 98'500, 10s, false, V::completed},
      {"ended after its duration", thirty_seconds(), ended(), 101'000, 30s, false, V::completed},
      {"ended with a new error", thirty_seconds(), ended("encoder died"), 101'000, 30s, false, V::stopped_early},
      {"ended with a changed error", thirty_seconds("old"), ended("new"), 101'000, 30s, false, V::stopped_early},
      {"ended with the error cleared", thirty_seconds("old"), ended(), 101'000, 30s, false, V::stopped_early},
      {"ended with the same old error", thirty_seconds("old"), ended("old"), 101'000, 30s, false, V::completed},
      {"a camera error logged since", thirty_seconds({}, 5), ended({}, 6), 101'000, 30s, false, V::stopped_early},
      {"the first camera error logged", thirty_seconds(), ended({}, 6), 101'000, 30s, false, V::stopped_early},
      {"no camera error newer", thirty_seconds({}, 6), ended({}, 6), 101'000, 30s, false, V::completed},
  };
  for (auto& c : cases) {
    EXPECT_EQ(judge_recording(c.wait, c.seen, c.now_ms, c.elapsed, c.stop ? StopAsked::yes : StopAsked::no), c.verdict)
        << c.what;
  }
}

TEST(RecordingVerdicts, ARunningRecordingBecomesTheNewBaseline) {
  RecordingWait w = thirty_seconds("old", 5);
  RecordingObservation seen = running();
  seen.last_error = "during";
  seen.camera_error_ms = 9;
  EXPECT_EQ(judge_recording(w, seen, 80'000, 5s, StopAsked::no), V::keep_waiting);
  EXPECT_EQ(w.last_error, "during");
  EXPECT_EQ(w.camera_error_ms, 9u);
  // Errors seen while it ran no longer count against its end.
  EXPECT_EQ(judge_recording(w, ended("during", 9), 101'000, 30s, StopAsked::no), V::completed);
}

TEST(RecordingVerdicts, AnEarlyEndIsBlamedOnlyOnWhatFailedSince) {
  const auto stats = [](const std::string& text) {
    return json::read_value<replies::ForwardingStats>(json::parse(text));
  };
  const auto own_stats = stats(R"({"id":")" + kId + R"(","written":10})");
  const auto own_failed = stats(R"({"id":")" + kId + R"(","error":"encoder exited"})");
  const auto other_failed = stats(R"({"id":")" + kOther + R"(","error":"not ours"})");
  struct Case {
    const char* what;
    RecordingWait wait;
    RecordingObservation seen;
    std::optional<replies::ForwardingStats> stats;
    std::optional<std::string> fault;
  } cases[] = {
      {"an error older than the recording", thirty_seconds("forwarding is already active"),
       ended("forwarding is already active"), own_stats, std::nullopt},
      {"no error at all", thirty_seconds(), ended(), own_stats, std::nullopt},
      {"the error cleared", thirty_seconds("old"), ended(), own_stats, std::nullopt},
      {"a new error", thirty_seconds("old"), ended("disk gone"), own_stats, "disk gone"},
      {"its own statistics failed", thirty_seconds(), ended(), own_failed, "encoder exited"},
      {"another recording's failure", thirty_seconds(), ended(), other_failed, std::nullopt},
      {"a camera error logged since", thirty_seconds({}, 5), ended({}, 6, "encoder died"), own_stats, "encoder died"},
      // Told by when it was logged: the same failure as the one before
      // is this recording's all the same, and is named.
      {"the same failure again", thirty_seconds("Forwarding stopped: refused", 5),
       ended("Forwarding stopped: refused", 6, "Forwarding stopped: refused"), own_stats,
       "Forwarding stopped: refused"},
      {"the same failure, logged before", thirty_seconds("Forwarding stopped: refused", 6),
       ended("Forwarding stopped: refused", 6, "Forwarding stopped: refused"), own_stats, std::nullopt},
      {"a camera error without its text", thirty_seconds({}, 5), ended({}, 6), own_stats,
       "forwarding stopped before its duration elapsed"},
      {"a newer camera error before a new session error", thirty_seconds("old", 5),
       ended("session error", 6, "camera error"), own_stats, "camera error"},
  };
  for (auto& c : cases) EXPECT_EQ(early_stop_fault(c.wait, c.seen, c.stats), c.fault) << c.what;
}

TEST(RecordingVerdicts, TheStopRequestIsTheNewestOneSinceTheStart) {
  using session::op_of;
  using session::activity::ActivityState;
  const auto entry = [](session::Op op, ActivityState state, std::uint64_t finished, const char* actor) {
    session::activity::SessionActivity a;
    a.operation = op;
    a.state = state;
    a.finished_at_ms = finished;
    a.actor.name = actor;
    return a;
  };
  session::SessionSnapshot status;
  status.activity = {entry(op_of<session::StopForward>, ActivityState::succeeded, 500, "before"),
                     entry(op_of<session::StopForward>, ActivityState::failed, 2500, "refused"),
                     entry(op_of<session::Set>, ActivityState::succeeded, 2600, "other work"),
                     entry(op_of<session::Stop>, ActivityState::succeeded, 2000, "CLI 7")};
  EXPECT_EQ(stop_request(status, 1000), (summary::StopRequest{"stop", "CLI 7"}));
  EXPECT_FALSE(stop_request(status, 3000));
  EXPECT_FALSE(stop_request(session::SessionSnapshot{}, 0));
}

// A status reply: an empty session's document with the given members.
session::SessionSnapshot status_reply(const json::Value& members) {
  json::Value doc = session::SessionSnapshot{}.to_value();
  for (const auto& [key, value] : members.items()) doc[key] = value;
  return session::SessionSnapshot::deserialize(doc);
}

TEST(RecordingObservations, ReadFromAStatusReply) {
  json::Value status = json::parse(R"({
    "forwarding":"rtsp://host/live","forwarding_id":")" + kId + R"(","last_error":"late frames",
    "logs":[{"timestamp":{"unix_ms":1000,"utc_offset_seconds":0},"level":"error","message":"[sim:0] lost"},
            [{"unix_ms":3000,"utc_offset_seconds":0},"error","[sim:1] other camera"],
            {"timestamp":{"unix_ms":2000,"utc_offset_seconds":0},"level":"info","message":"[sim:0] fine"}]})");
  status["connected"] = types::CameraInfo{.id = "sim:0"}.to_value();
  const RecordingObservation o = observe_recording(status_reply(status));
  EXPECT_TRUE(o.forwarding);
  EXPECT_EQ(o.forwarding_id, kId);
  EXPECT_EQ(o.last_error, "late frames");
  EXPECT_EQ(o.camera_error_ms, 1000u);
  EXPECT_EQ(o.camera_error, "lost");

  json::Value quiet = status;
  quiet["forwarding"] = nullptr;
  quiet["connected"] = nullptr;
  const RecordingObservation q = observe_recording(status_reply(quiet));
  EXPECT_FALSE(q.forwarding);
  EXPECT_EQ(q.camera_error_ms, std::nullopt);
}

TEST(TimedRecordings, NeedAnEndTimeAndAForwardingIdentity) {
  const RecordingObservation baseline{false, std::nullopt, "before", 7};
  const RecordingWait w =
      timed_recording(replies::ForwardReply{.forwarding_id = kId, .until_ms = 5000}, 2000, baseline);
  EXPECT_EQ(w.until_ms, 5000u);
  EXPECT_EQ(w.duration, 2s);
  EXPECT_EQ(w.last_error, "before");
  EXPECT_EQ(w.camera_error_ms, 7u);
  EXPECT_EQ(error_of([&] { timed_recording(replies::ForwardReply{.forwarding_id = kId}, 2000, baseline); }),
            "The timed recording reply is missing its end time.");
  EXPECT_EQ(error_of([&] { timed_recording(replies::ForwardReply{.forwarding_id = "ABC", .until_ms = 1}, 2000, baseline); }),
            "The recording reply is missing a valid forwarding identity.");
}

TEST(TimedRecordings, CompletionCarriesOnlyItsOwnStatistics) {
  const auto completion = [](const std::optional<replies::ForwardingStats>& stats, std::string_view by = "duration") {
    return json::dump(json::value_of(recording_completion(kId, stats, by)));
  };
  auto own = json::read_value<replies::ForwardingStats>(
      json::parse(R"({"id":")" + kId + R"(","accepted":60,"written":59,"dropped":1,"late":0,"stalled":false})"));
  EXPECT_EQ(
      completion(own),
      R"({"by":"duration","forwarding":null,"stats":{"accepted":60,"dropped":1,"late":0,"stalled":false,"written":59}})");
  auto other = own;
  other.id = kOther;
  EXPECT_EQ(completion(other), R"({"by":"duration","forwarding":null})");
  EXPECT_EQ(completion(std::nullopt), R"({"by":"duration","forwarding":null})");
  EXPECT_EQ(completion(std::nullopt, "interrupt"), R"({"by":"interrupt","forwarding":null})");

  // The camera's stored progress of a recording reads whole: the end the
  // command line notes carries every key of it but its id, values unchanged.
  media::ForwardingProgress stored{.id = kId, .accepted = 3, .written = 2, .dropped = 1, .late = 0, .stalled = true};
  stored.recording = media::FinishedRecording{"/v/r.mp4", 2048, 10, 20, "libx264"};
  json::Value expected = json::parse(stored.to_json());
  expected.erase("id");
  EXPECT_EQ(json::value_of(recording_completion(
                kId, json::read_value<replies::ForwardingStats>(json::parse(stored.to_json()))))["stats"],
            expected);
}

// A timed stream or recording found running past its end that the session
// no longer had when asked to stop it: its own forwarding ended meanwhile,
// and the text says how; a listener waited for a client, a camera error
// logged since says why (FFmpeg killed at its shutdown deadline). Another
// forwarding in its place, one still running, or a recording that ended
// without an error leaves the session's refusal to stand.
TEST(TimedRecordings, AForwardingThatEndedWhileBeingStoppedSaysWhy) {
  const auto state = [](std::optional<std::string> forwarding, std::optional<std::string> progress_id,
                        std::optional<std::string> last_error = {}, std::optional<std::string> logged = {}) {
    session::SessionSnapshot s;
    s.forwarding = std::move(forwarding);
    if (s.forwarding) s.forwarding_id = kId;
    if (progress_id) s.forwarding_progress = media::ForwardingProgress{.id = *progress_id, .accepted = 61, .written = 1};
    s.last_error = std::move(last_error);
    s.connected = types::CameraInfo{.id = "sim:0"};
    if (logged) s.logs.push_back(session::log::stamp_entry(9, 0, "error", "[sim:0] " + *logged), 100);
    // The refused stop, logged for no camera after the camera's error.
    s.logs.push_back(session::log::stamp_entry(10, 0, "error", "the recording changed before it could be stopped"), 100);
    return s;
  };
  RecordingWait wait = thirty_seconds("old", 5);
  wait.duration = 2s;
  const std::string listener = "srt://127.0.0.1:47000?mode=listener";
  const std::string hung = "Forwarding stopped after 2 s: FFmpeg forwarding shutdown timed out; subprocess was terminated";
  const std::string no_viewer =
      " ended after 2s without a viewer: no client connected to its listener, so no video was sent; start the "
      "receiver while forward runs, or give a longer --duration";
  const struct {
    const char* what;
    std::string target;
    bool stream;
    session::SessionSnapshot state;
    std::optional<std::string> fault;
  } cases[] = {
      {"a listener, FFmpeg killed", listener, true, state(std::nullopt, kId, hung, hung),
       "the stream to " + listener + no_viewer},
      {"a TCP listener", "tcp://0.0.0.0:47000?listen=1", true, state(std::nullopt, kId),
       "the stream to tcp://0.0.0.0:47000?listen=1" + no_viewer},
      {"a stream whose FFmpeg was killed", "udp://127.0.0.1:9", true,
       state(std::nullopt, kId, "the recording changed before it could be stopped", hung), hung},
      {"a recording whose FFmpeg was killed", "/v/r.mkv", false, state(std::nullopt, kId, "old", hung), hung},
      {"a stream that ended without an error", "srt://relay:9000", true, state(std::nullopt, kId, "old"),
       "the stream to srt://relay:9000 ended after 2s but FFmpeg could not finish sending it; check that the "
       "receiver is running and takes the stream, then forward again"},
      {"a recording that ended without an error", "/v/r.mkv", false, state(std::nullopt, kId, "old"), std::nullopt},
      {"another's statistics", listener, true, state(std::nullopt, kOther, {}, hung), std::nullopt},
      {"no statistics", listener, true, state(std::nullopt, std::nullopt), std::nullopt},
      {"another forwarding runs", "udp://127.0.0.1:9", true, state("srt://other", kOther, {}, hung), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stop_race_fault(c.target, c.stream, wait, c.state), c.fault) << c.what;
}

TEST(WaitLines, ProgressAndWaitingTexts) {
  const auto job = [](std::uint32_t captured, std::uint64_t next_at_ms) {
    return scheduling::CaptureJob{
        .status = scheduling::JobStatus::running, .count = 10, .captured = captured, .next_at_ms = next_at_ms};
  };
  EXPECT_EQ(summary::job_progress(job(3, 14500), 10'000), "3/10 saved · next in 4s");
  EXPECT_EQ(summary::job_progress(job(3, 10500), 10'000), "3/10 saved");
  EXPECT_EQ(summary::job_progress(job(10, 99000), 10'000), "10/10 saved");
  EXPECT_EQ(summary::job_progress(scheduling::CaptureJob{}, 0), "0/0 saved");

  EXPECT_EQ(summary::waiting("/home/me/out.mp4", 90'000), "Recording 1m30s to /home/me/out.mp4 (Ctrl-C stops early)…");
  EXPECT_EQ(summary::waiting("rtsp://host/live", std::nullopt), "Streaming to rtsp://host/live. Press Ctrl-C to stop.");
  for (const char* file : {"file:///tmp/a.mp4", "C:/out.mp4", "C:\\out.mp4", "out.mp4"}) {
    EXPECT_TRUE(summary::waiting(file, std::nullopt).starts_with("Recording to ")) << file;
  }
  EXPECT_EQ(next_look(-5s), 100ms);
  EXPECT_EQ(next_look(450ms), 450ms);
  EXPECT_EQ(next_look(29s), 1000ms);
}

}  // namespace
}  // namespace rudivedava::cli
