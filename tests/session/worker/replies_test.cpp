// The typed replies against what a session with a simulator camera answers:
// each reply reads into the record its row names and writes the same bytes,
// so a member the record forgot, or writes differently, fails here.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/owner.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "json/json.hpp"
#include "replies/capture.hpp"
#include "replies/forward.hpp"
#include "replies/setup.hpp"
#include "session/handle.hpp"
#include "session_protocol/replies.hpp"
#include "setup/setup.hpp"

namespace rudivedava::session {
namespace {

namespace fs = std::filesystem;

SessionCommand op(const std::string& text) { return SessionCommand::from_json_slice(text); }

struct Env {
  Env() { ::chmod(dir.path().c_str(), 0700); }
  rdv_fixtures::TempDir dir{"rdv-replies"};
  rdv_fixtures::ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv state{"XDG_STATE_HOME", dir.path().string()};
  rdv_fixtures::ScopedEnv frames{"RUDIVEDAVA_FRAME_BYTES", "1048576"};
  rdv_fixtures::ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", RDV_EXECUTABLE};
};

// The reply read into the record R, written back the same.
template <class R>
R reads_as(const json::Value& reply) {
  R typed = reply_from<R>(reply);
  EXPECT_EQ(json::dump(reply_value(typed)), json::dump(reply));
  return typed;
}

// The reply read into the record its operation's row names.
template <Operation T>
reply_of<T> same_bytes(const json::Value& reply) {
  return reads_as<reply_of<T>>(reply);
}

std::string quoted(const fs::path& p) { return json::dump(json::Value(p.string())); }

TEST(TypedReplies, WhatASessionAnswersReadsBackByteForByte) {
  Env env;
  auto s = SessionHandle::create(rdv_fixtures::families(), rdv_fixtures::programs(), rdv_fixtures::threads(), rdv_fixtures::settings(), rdv_fixtures::resources(), rdv_fixtures::ledgers());
  const auto found = same_bytes<Discover>(s.request(op(R"({"op":"discover","timeout_ms":300,"simulated":true})")));
  EXPECT_FALSE(found.devices.empty());
  const auto connect = same_bytes<Connect>(s.request(op(R"({"op":"connect","camera":"sim:0","timeout_ms":5000})")));
  ASSERT_TRUE(connect.connected);
  EXPECT_EQ(connect.connected->id, "sim:0");
  EXPECT_GT(connect.worker_pid, 0u);

  // A setup read before the change, to preview and restore afterwards.
  const setup::Setup saved = setup::from_read(
      "lab", std::nullopt, setup::Reading::read(json::In(s.request(op(R"({"op":"read_setup"})")))));

  EXPECT_EQ(same_bytes<Get>(s.request(op(R"({"op":"get","feature":"Width"})"))).name, "Width");
  const auto set = same_bytes<Set>(s.request(op(R"({"op":"set","feature":"Width","value":"320"})")));
  EXPECT_EQ(set.value, json::Value(320));
  ASSERT_TRUE(set.camera_change);
  ASSERT_TRUE(set.history);
  EXPECT_EQ(set.history->undo, set.camera_change->label);
  EXPECT_FALSE(same_bytes<Features>(s.request(op(R"({"op":"features"})"))).features.empty());

  EXPECT_TRUE(same_bytes<Undo>(s.request(op(R"({"op":"undo"})"))).undone);
  EXPECT_TRUE(same_bytes<Redo>(s.request(op(R"({"op":"redo"})"))).redone);

  SetupDiff diff;
  diff.setup = saved;
  const auto preview = same_bytes<SetupDiff>(s.request(SessionCommand(diff)));
  ASSERT_FALSE(preview.changes.empty());
  EXPECT_FALSE(preview.applied);
  ApplySetup apply;
  apply.setup = saved;
  const auto restored = same_bytes<ApplySetup>(s.request(SessionCommand(apply)));
  EXPECT_GE(restored.applied.value_or(0), 1u);
  ASSERT_TRUE(restored.auto_);
  EXPECT_TRUE(restored.camera_change);

  const fs::path shots = env.dir.path() / "shots";
  const auto capture = same_bytes<Capture>(s.request(
      op(R"({"op":"capture","output":)" + quoted(shots / "f-{seq}.png") +
         R"(,"count":2,"timeout_ms":5000,"format":"png","context":{"line":"L1"}})")));
  ASSERT_EQ(capture.files.size(), 2u);
  EXPECT_EQ(capture.frames[1].file, capture.files[1]);
  EXPECT_TRUE(fs::exists(capture.files[0]));

  const auto scheduled = same_bytes<Schedule>(s.request(
      op(R"({"op":"schedule","output":)" + quoted(shots / "j-{seq}.png") +
         R"(,"count":1,"timeout_ms":5000,"format":"png","first_at_ms":0,"interval_ms":100})")));
  EXPECT_EQ(scheduled.worker_pid, connect.worker_pid);
  ASSERT_TRUE(rdv_fixtures::wait_for([&] {
    const auto jobs = same_bytes<Jobs>(s.request(op(R"({"op":"jobs"})")));
    return !jobs.jobs.empty() && jobs.jobs.front().status == scheduling::JobStatus::complete;
  }));

  const auto forward = same_bytes<Forward>(s.request(
      op(R"({"op":"forward","output":)" + quoted(env.dir.path() / "clip.mkv") +
         R"(,"codec":"h264","encoder":"libx264","fps":10,"bitrate":"1M","duration_ms":60000})")));
  EXPECT_EQ(forward.until_ms, forward.since_ms + 60000);
  EXPECT_EQ(forward.path, (env.dir.path() / "clip.mkv").string());
  const json::Value stop_reply = s.request(SessionCommand(StopForwardIf{forward.forwarding_id}));
  // A stop says "error" even while nothing failed.
  ASSERT_TRUE(stop_reply["stats"].contains("error"));
  EXPECT_TRUE(stop_reply["stats"]["error"].is_null());
  const auto stopped = same_bytes<StopForwardIf>(stop_reply);
  EXPECT_TRUE(stopped.forwarding.is_null());
  ASSERT_TRUE(stopped.stats);
  EXPECT_FALSE(stopped.stats->error);
  ASSERT_TRUE(stopped.stats->recording);
  EXPECT_EQ(stopped.stats->recording->path, forward.path);
  EXPECT_FALSE(same_bytes<StopForward>(s.request(op(R"({"op":"stop_forward"})"))).stats);

  // A job due tomorrow, cancelled before its first shot.
  const auto tomorrow = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(24))
                            .count();
  const auto later = same_bytes<Schedule>(s.request(
      op(R"({"op":"schedule","output":)" + quoted(shots / "k-{seq}.png") +
         R"(,"count":1,"timeout_ms":5000,"format":"png","first_at_ms":)" + std::to_string(tomorrow) +
         R"(,"interval_ms":100})")));
  EXPECT_EQ(same_bytes<CancelJob>(s.request(SessionCommand(CancelJob{later.job.id}))).cancelled,
            later.job.id);

  EXPECT_FALSE(same_bytes<DatasetStatus>(s.request(op(R"({"op":"dataset_status"})"))));
  s.request(op(R"({"op":"dataset_open","path":)" + quoted(env.dir.path() / "lab.duckdb") + "}"));
  const auto dataset = same_bytes<DatasetStatus>(s.request(op(R"({"op":"dataset_status"})")));
  ASSERT_TRUE(dataset);
  EXPECT_EQ(dataset->name, "lab");

  const auto many =
      same_bytes<SetMany>(s.request(op(R"({"op":"set_many","values":[{"feature":"Gain","value":"2"}]})")));
  ASSERT_EQ(many.values.size(), 1u);
  EXPECT_EQ(many.values[0].name, "Gain");
  EXPECT_TRUE(many.camera_change);
  // The captures left the stream running.
  const auto stopped_stream = same_bytes<Stop>(s.request(op(R"({"op":"stop"})")));
  EXPECT_FALSE(stopped_stream.streaming);
  EXPECT_TRUE(stopped_stream.camera_change);
  const auto started = same_bytes<Start>(s.request(op(R"({"op":"start"})")));
  EXPECT_TRUE(started.streaming);
  ASSERT_TRUE(started.camera_change);
  ASSERT_TRUE(started.history);
  EXPECT_EQ(started.history->undo, started.camera_change->label);
  const auto automatic = same_bytes<Auto>(s.request(op(R"({"op":"auto","balance":0.25})")));
  ASSERT_TRUE(automatic.auto_);
  EXPECT_EQ(automatic.auto_->balance, 0.25);
  EXPECT_FALSE(same_bytes<Manual>(s.request(op(R"({"op":"manual"})"))).auto_);
  const auto memory = same_bytes<ReadMemory>(s.request(op(R"({"op":"read_memory","address":0,"length":4})")));
  EXPECT_EQ(memory.data.size(), 4u);
  EXPECT_FALSE(same_bytes<Xml>(s.request(op(R"({"op":"xml"})"))).xml.empty());
  EXPECT_EQ(same_bytes<Select>(s.request(op(R"({"op":"select","camera":"sim:0"})"))).active_camera, "sim:0");

  const auto status = same_bytes<Status>(s.request(op(R"({"op":"status"})")));
  EXPECT_EQ(status.active_camera, "sim:0");
  EXPECT_FALSE(status.target_camera);
  const auto activity = same_bytes<Activity>(s.request(op(R"({"op":"activity","timeout_ms":0})")));
  EXPECT_EQ(activity.revision, status.activity_revision);
  const auto gone = same_bytes<Disconnect>(s.request(op(R"({"op":"disconnect"})")));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->connected);
  s.shutdown();
}

// Members the simulator run leaves out, each present once.
TEST(TypedReplies, EveryOptionalMemberRoundTrips) {
  const char* const captures[] = {
      R"({"context":{"batch":"7"},"count":3,"destination":"lab","files":["/d/a.png"],"frames":[{"bytes":4,"file":"/d/a.png","file_bytes":90,"height":2,"id":1,"pixel_format":17301505,"pixel_format_name":"Mono8","settings":{"Gain":1.5},"timestamp_ns":9,"wall_ms":8,"width":2}],"interrupted":true,"removed":["/d/old.png"]})",
  };
  for (const char* text : captures) {
    const json::Value doc = json::parse(text);
    EXPECT_EQ(json::dump(json::value_of(json::read_value<replies::CaptureReply>(doc))), json::dump(doc));
  }
  const char* const setups[] = {
      R"({"auto":null,"auto_change":{"action":"enter","current":null,"risk":"reversible","saved":0.5},"blocked":"recording","camera":{"id":"c","model":"m","serial":"s","vendor":"v"},"changes":[{"at":[{"selector":"LineSelector","value":"Line2"}],"current":null,"deferred":true,"feature":"LineMode","risk":"disruptive","saved":"Output","stream_locked":false,"warning":"w"}],"digest":"d","match":"exact","matched":[{"feature":"Gain","value":1}],"not_applied":[{"feature":"X","reason":"missing","saved":null,"status":"missing"}],"restarts_stream":true,"risk":"disruptive","setup":"lab","unchanged":1,"warnings":["n"]})",
  };
  for (const char* text : setups) {
    const json::Value doc = json::parse(text);
    EXPECT_EQ(json::dump(json::value_of(json::read_value<replies::SetupReply>(doc))), json::dump(doc));
  }
  const json::Value set = json::parse(R"({"auto":null,"history_unavailable":"Undo is unavailable for this change: x","name":"Gain","value":2})");
  const SetReply typed = json::read_value<SetReply>(set);
  EXPECT_TRUE(typed.left_auto);
  EXPECT_EQ(json::dump(json::value_of(typed)), json::dump(set));
  const json::Value connect = json::parse(R"({"connected":null,"worker_pid":7})");
  EXPECT_EQ(json::dump(json::value_of(json::read_value<ConnectReply>(connect))), json::dump(connect));

  // The replies whose writers add a member only now and then, and a
  // disconnect whose worker ended while it went (no reply at all).
  const auto round_trip = [](auto record, const char* text) {
    using R = decltype(record);
    const json::Value doc = text == nullptr ? json::Value(nullptr) : json::parse(text);
    EXPECT_EQ(json::dump(reply_value(reply_from<R>(doc))), json::dump(doc)) << (text ? text : "null");
  };
  round_trip(StreamReply{}, R"({"control_taken_again":true,"history_unavailable":"Scanners keep no history","streaming":true})");
  round_trip(StreamReply{}, R"({"camera_change":{"camera":"sim:0","label":"Stop stream","last_changed_at_us":5,"token":"t"},"history":{"entries":[],"redo":null,"undo":"Stop stream"},"streaming":false})");
  json::Value automatic = json::Value::object();
  automatic["auto"] = auto_::AutoStatus{.strategy = "software", .state = "converging", .exposure_us = 900,
                                        .exposure_limits_us = auto_::Limits{10, 20000}, .managed = {"ExposureTime"}}
                          .to_value();
  automatic["history_unavailable"] = "Undo is unavailable for this change: x";
  round_trip(AutoReply{}, json::dump(automatic).c_str());
  round_trip(AutoReply{}, R"({"auto":null})");
  round_trip(SetManyReply{}, R"({"auto":null,"values":[{"name":"Gain","value":2}]})");
  round_trip(MemoryWriteReply{}, R"({"address":4096,"history_unavailable":"Raw memory writes cannot be replayed safely.","written":3})");
  round_trip(SelectReply{}, R"({"active_camera":null})");
  round_trip(ExecuteReply{},
             R"({"executed":"UserSetLoad","history_unavailable":"Camera commands cannot be replayed safely."})");
  round_trip(
      OptimizeNetworkReply{},
      R"({"tuning":{"changes":["GevSCPSPacketSize 1500 -> 9000"],"packet_size":9000,"throughput_limit_bps":125000000,"warnings":["jumbo frames"]}})");
  // A stop's statistics carry "error" even while nothing failed, and a
  // failure's words; nothing that ran is null.
  round_trip(
      replies::StopForwardReply{},
      R"({"forwarding":null,"stats":{"accepted":3,"dropped":0,"encoder":"libx264","error":null,"late":0,"stalled":false,"written":3}})");
  round_trip(
      replies::StopForwardReply{},
      R"({"forwarding":null,"stats":{"accepted":0,"dropped":0,"encoder":"","error":"encoder exited","late":0,"recording":{"bytes":0,"codec":"h264","destination":"lab","encoder":"libx264","ended_ms":2,"fps":10.0,"path":"/v/a.mkv","sha256":"","started_ms":1},"stalled":true,"written":0}})");
  round_trip(replies::StopForwardReply{}, R"({"forwarding":null,"stats":null})");
  round_trip(std::optional<DisconnectReply>{}, nullptr);
  round_trip(StatusReply{}, json::dump([] {
                              json::Value one = SessionSnapshot{}.to_value();
                              one["target_camera"] = "sim:1";
                              return one;
                            }()).c_str());
}

}  // namespace
}  // namespace rudivedava::session
