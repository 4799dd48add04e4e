#include <cstdlib>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/settings.hpp"
#include "sources/sources.hpp"

namespace rudivedava::session {
namespace {

std::string first_failure(std::string_view text) {
  try {
    SessionCommand::from_json_slice(text).validate(rdv_fixtures::families());
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

std::string many(int n, std::string_view second = "Width") {
  std::string out = R"({"op":"set_many","values":[)";
  for (int i = 0; i < n; ++i) out += std::string(i ? "," : "") + (i == 1 ? R"([")" + std::string(second) + R"(","1"])" : R"(["Gain","1"])");
  return out + "]}";
}

std::string confirmed(int n) {
  std::string out = R"({"op":"apply_setup","name":"bench","confirmed_disruptive":[)";
  for (int i = 0; i < n; ++i) out += std::string(i ? "," : "") + "\"F" + std::to_string(i) + "\"";
  return out + "]}";
}

struct Check {
  std::string input;
  std::string message;  // empty: passes
};

const std::string kTimeout = "timeout must be 1..60000 milliseconds";
const std::string kFeature = "feature name must be nonempty and contain no whitespace, control characters or '='";
const std::string kSignIn = "sign-in is supported for rtsp://, rtsps:// and onvif: cameras";
const std::string kBoth = "name a saved setup or pass one inline, not both";
const std::string kToken = "history token must be nonempty and contain no control characters";
const std::string kLength = "memory length must be 1..65536";
const std::string kForwardId = "forwarding ID must be 32 lowercase hexadecimal characters";
const std::string kSlot = "dataset slot identity must be the opaque 32-character token from dataset status";
const std::string kSlotToken = "0123456789abcdef0123456789abcdef";

std::string connect_login(std::string_view camera) {
  return R"({"op":"connect","camera":")" + std::string(camera) + R"(","timeout_ms":5000,"login":["u","p"]})";
}

TEST(SessionCommandValidation, ReportsTheFirstFailingCheck) {
  const std::vector<Check> cases = {
      {R"({"op":"discover","timeout_ms":0,"simulated":false})", kTimeout},
      {R"({"op":"discover","timeout_ms":60000,"simulated":false})", ""},
      {R"({"op":"network_scan","timeout_ms":60001})", kTimeout},
      {R"({"op":"optimize_network","bytes_per_second":125000000000})", ""},
      {R"({"op":"optimize_network","bytes_per_second":125000000001})",
       "network budget must be 1..125000000000 bytes per second"},
      {R"({"op":"connect","camera":"","timeout_ms":5000})",
       "camera selector must be nonempty and contain no control characters"},
      {R"({"op":"connect","camera":"gige:192.168.1.10","timeout_ms":0})", kTimeout},
      {R"({"op":"select","camera":"gige:nothing"})",
       "GigE selector needs an IPv4 address or a discovered ID, for example gige:192.168.1.10"},
      {connect_login("rtsp://cam.local/stream"), ""},
      {connect_login("rtsp://admin:secret@cam.local/stream"),
       "leave the user name and password out of the address when signing in"},
      {connect_login("192.168.1.10"), kSignIn},
      {connect_login("gige:192.168.1.10"), kSignIn},
      {connect_login("sim:0"), kSignIn},
      {connect_login("file:/tmp/a.mkv"), kSignIn},
      {connect_login("front-door"), ""},
      {R"({"op":"get","feature":""})", kFeature},
      {R"({"op":"get","feature":"a=b"})", kFeature},
      {"{\"op\":\"get\",\"feature\":\"Gain\u00a0\"}", kFeature},
      {"{\"op\":\"set\",\"feature\":\"G\u0085x\",\"value\":\"1\"}", kFeature},
      {R"({"op":"execute","feature":"ExposureTime"})", ""},
      {many(0), "set_many takes 1..32 feature values"},
      {many(33, "Bad Name"), "set_many takes 1..32 feature values"},
      {many(2, "Bad Name"), kFeature},
      {many(32), ""},
      {R"({"op":"replay_camera_change","token":"a b","undo":true})", ""},
      {R"({"op":"replay_camera_change","token":"a\tb","undo":true})", kToken},
      {"{\"op\":\"replay_camera_change\",\"token\":\"a\u0085\",\"undo\":true}", kToken},
      {R"({"op":"replay_camera_change","token":"","undo":true})", kToken},
      {R"({"op":"setup_diff"})", kBoth},
      {R"({"op":"setup_diff","name":"n","setup":{"version":1,"name":"n","saved_at":"t","camera":{"transport":"gig_e","vendor":"A","model":"M","kind":"area_scan"},"auto":null,"values":[]}})",
       kBoth},
      {R"({"op":"setup_diff","name":"bench"})", ""},
      {R"({"op":"apply_setup","name":"bench","digest":"md5:1"})",
       "setup digest must be sha256: followed by 64 lowercase hexadecimal characters"},
      {confirmed(512), ""},
      {confirmed(513), "confirmed_disruptive names at most 512 features"},
      {R"({"op":"apply_setup","name":"bench","confirmed_disruptive":["a b"]})", kFeature},
      {R"({"op":"auto","balance":0})", ""},
      {R"({"op":"auto","balance":1})", ""},
      {R"({"op":"auto","balance":1.0000001})", "auto balance must be a finite number from 0 (quality) to 1 (frame rate)"},
      {R"({"op":"auto"})", ""},
      {R"({"op":"capture","output":"a.png","count":0,"timeout_ms":0,"format":"png"})", kTimeout},
      {R"({"op":"capture","output":"a.png","count":0,"timeout_ms":5,"format":"png"})", "count must be 1..100000"},
      {R"({"op":"capture","output":"a.gif","count":1,"timeout_ms":5,"format":"gif"})",
       "format must be png, jpeg, raw, pgm or ppm"},
      {R"({"op":"capture","output":"a.png","count":1,"timeout_ms":5,"format":"png","storage":{"max_bytes":0}})",
       "storage byte limit must be positive"},
      {R"({"op":"capture","output":"rtsp://x/y","count":1,"timeout_ms":5,"format":"png"})",
       "capture output must be a file or directory; use forward for a network stream"},
      {R"({"op":"capture","output":"-","count":1,"timeout_ms":5,"format":"raw"})", ""},
      {R"({"op":"capture","output":"-","count":2,"timeout_ms":5,"format":"raw","on_exists":"number"})",
       "stdout supports one frame only"},
      {R"({"op":"schedule","output":"-","count":1,"timeout_ms":5,"format":"raw","first_at_ms":0,"interval_ms":1})",
       "scheduled capture requires a file or directory"},
      {R"({"op":"schedule","output":"shots","count":2,"timeout_ms":5,"format":"png","first_at_ms":0,"interval_ms":315576000001})",
       "interval must be at most 10 years"},
      {R"({"op":"cancel_job","id":0})", "capture job ID must be positive"},
      {R"({"op":"frame"})", ""},
      {R"({"op":"frame","fresh":11})", "fresh frames must be 0..10"},
      {R"({"op":"frame","region":[0.5,0,0.6,1]})",
       "region must be x, y, width, height inside 0..1 with positive width and height"},
      {R"({"op":"grab","timeout_ms":0})", kTimeout},
      {R"({"op":"activity","timeout_ms":0})", ""},
      {R"({"op":"activity","timeout_ms":25001})", "activity timeout must be 0..25000 milliseconds"},
      {R"({"op":"read_memory","address":18446744073709551615,"length":1})", ""},
      {R"({"op":"read_memory","address":18446744073709551615,"length":2})", "memory address range overflows"},
      {R"({"op":"read_memory","address":18446744073709551615,"length":0})", kLength},
      {R"({"op":"read_memory","address":0,"length":65537})", kLength},
      {R"({"op":"write_memory","address":18446744073709551614,"data":[1,2,3]})", "memory address range overflows"},
      {R"({"op":"write_memory","address":1,"data":[]})", kLength},
      {R"({"op":"forward","output":"a.mkv","codec":"h264","encoder":"auto","fps":30,"bitrate":"4M","duration_ms":315576000000})", ""},
      {R"({"op":"forward","output":"a.mkv","codec":"h264","encoder":"auto","fps":30,"bitrate":"4M","duration_ms":315576000001})",
       "recording duration must be 1 ms to 10 years"},
      {R"({"op":"forward","output":"a.mkv","codec":"vp8","encoder":"auto","fps":30,"bitrate":"4M"})",
       "unsupported forwarding codec vp8; use h264, hevc or av1"},
      {R"({"op":"stop_forward_if","forwarding_id":"0123456789ABCDEF0123456789abcdef"})", kForwardId},
      {R"({"op":"stop_forward_if","forwarding_id":"0123456789abcdef0123456789abcde"})", kForwardId},
      {R"({"op":"stop_forward_if","forwarding_id":"0123456789abcdef0123456789abcdef0"})", kForwardId},
      {R"({"op":"stop_forward_if","forwarding_id":")" + kSlotToken + R"("})", ""},
      {R"({"op":"status"})", ""},
      // datasets: the dataset store's check, in its order
      {R"({"op":"dataset_open","path":"/data/plant.duckdb"})", ""},
      {R"({"op":"dataset_open","path":"/data/plant.DuckDB"})", ""},
      {R"({"op":"dataset_open","path":"/data/.duckdb"})", "dataset files use the .duckdb extension"},
      {R"({"op":"dataset_open","path":"/data/plant.db"})", "dataset files use the .duckdb extension"},
      {R"({"op":"dataset_open","path":""})", "dataset path must be nonempty without control characters"},
      {R"({"op":"dataset_open","path":"/a.duckdb","max_bytes":16777215})", "dataset size limit must be at least 16 MiB"},
      {R"({"op":"dataset_open_if","expected_slot_id":"0123456789ABCDEF0123456789abcdef","path":"x"})", kSlot},
      {R"({"op":"dataset_close_if","slot_id":"short"})", kSlot},
      {R"({"op":"dataset_note","text":"line\tone\ntwo"})", ""},
      {R"({"op":"dataset_note","text":"bell\u0007"})", "dataset note must be 1..4096 bytes without control characters"},
      {R"({"op":"dataset_note","text":"t","context":{"Bad":"v"}})",
       "context key 'Bad' must start with a lowercase letter and use only a-z, 0-9 and _ (at most 32 characters)"},
      {R"({"op":"dataset_note","text":"t","camera":""})", "note camera must be nonempty without control characters"},
      {R"({"op":"dataset_query","sql":"  \n"})", "dataset query must be 1 byte to 64 KiB of SQL"},
      {R"({"op":"dataset_query","sql":"select 1","limit":0})", "dataset query limit must be 1..10000"},
      {R"({"op":"dataset_query","sql":"select 1","timeout_ms":300001})",
       "dataset query timeout must be at most 300000 milliseconds"},
      {R"({"op":"dataset_query_if","slot_id":")" + kSlotToken + R"(","sql":"q","max_result_bytes":255})",
       "dataset query result limit must be 256..8388608 bytes"},
      {R"({"op":"dataset_model_query_if","slot_id":"x","sql":"","max_result_bytes":1})", kSlot},
      {R"({"op":"dataset_export","output":"/o","group_by":"part"})", "--group-by needs --media images or --media all"},
      {R"({"op":"dataset_export","output":"/o","group_by":"Part\"","media":"all"})",
       R"(--group-by Part\" needs a tag key that starts with a lowercase letter and uses only a-z, 0-9 and _, such as part or label)"},
      {R"({"op":"dataset_export","output":"/o","formats":["csv","csv","csv","csv","csv"]})", "export accepts at most 4 formats"},
      {R"({"op":"dataset_export","output":"/o","tables":["frames"]})",
       R"(unknown dataset table frames; choose from captures, recordings, events)"},
      {R"({"op":"dataset_export","output":"/o","since_ms":2,"until_ms":1})", "--since must not be after --until"},
      {R"({"op":"dataset_export_if","slot_id":")" + kSlotToken + R"(","output":"/o","approved_root":"r","max_bytes":1,"timeout_ms":1})",
       "approved export root must be absolute"},
      {R"({"op":"dataset_export_if","slot_id":")" + kSlotToken + R"(","output":"/o","max_bytes":0,"timeout_ms":1})",
       "dataset export byte limit must be positive"},
      {R"({"op":"dataset_export_if","slot_id":")" + kSlotToken + R"(","output":"/o","max_bytes":1,"timeout_ms":600001})",
       "dataset export timeout must be 1..600000 milliseconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_failure(c.input), c.message) << c.input;
}

TEST(SessionCommandValidation, SignInAddressRules) {
  // Forms this build's selector check already refuses, judged by the address rules alone.
  struct Case {
    std::string_view camera;
    std::string message;
  };
  for (const Case& c : {Case{"HUB:shelf", kSignIn}, Case{"scanner:0", kSignIn}, Case{"v4l2:/dev/video0", kSignIn},
                        Case{"onvif:cam.local", ""}, Case{"RTSPS://cam:322/s", ""}, Case{"usb:1", kSignIn},
                        Case{"onvif://u@cam", "leave the user name and password out of the address when signing in"},
                        Case{"/tmp/a.mkv", kSignIn}, Case{"cam\\a", kSignIn}, Case{"192.168.001.1", ""},
                        // Addresses that name no sign-in key: no host, or a port outside 1..65535.
                        Case{"rtsp://h:0/", kSignIn}, Case{"rtsp://h:65536/s", kSignIn}, Case{"rtsps://:322/", kSignIn},
                        Case{"rtsp://[::1/s", kSignIn}, Case{"rtsp://h:65535/s", ""}}) {
    std::string got;
    try {
      validate_sign_in_address(rdv_fixtures::families(), c.camera);
    } catch (const Error& e) {
      got = e.message();
    }
    EXPECT_EQ(got, c.message) << c.camera;
  }
}

TEST(SessionCommandValidation, ANonFiniteBalanceFails) {
  SessionCommand command(Auto{std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(rdv_fixtures::error_of([&] { command.validate(rdv_fixtures::families()); }),
            "auto balance must be a finite number from 0 (quality) to 1 (frame rate)");
}

class EnvironmentSettings : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("RUDIVEDAVA_FRAME_BYTES");
    unsetenv("RUDIVEDAVA_MAX_CAMERAS");
  }
};

TEST_F(EnvironmentSettings, ConnectReadsBothSettingsAnew) {
  const std::string connect = R"({"op":"connect","camera":"gige:192.168.1.10","timeout_ms":5000})";
  const std::string range = "RUDIVEDAVA_FRAME_BYTES must be 4096..268435456, aligned to 64 bytes";
  EXPECT_EQ(frame_bytes(), 16777216u);
  struct Case {
    const char* value;
    std::string message;
  };
  for (const Case& c : {Case{"4160", ""}, Case{"+4160", ""}, Case{"4100", range}, Case{"268435520", range},
                        Case{"lots", "RUDIVEDAVA_FRAME_BYTES must be a positive integer"}}) {
    setenv("RUDIVEDAVA_FRAME_BYTES", c.value, 1);
    EXPECT_EQ(first_failure(connect), c.message) << c.value;
  }
  unsetenv("RUDIVEDAVA_FRAME_BYTES");
  for (const char* bad : {"0", "65"}) {
    setenv("RUDIVEDAVA_MAX_CAMERAS", bad, 1);
    EXPECT_EQ(first_failure(connect), "RUDIVEDAVA_MAX_CAMERAS must be 1..64");
  }
  setenv("RUDIVEDAVA_MAX_CAMERAS", "64", 1);
  EXPECT_EQ(first_failure(connect), "");
}

TEST(ReplyDeadline, FollowsTheOperation) {
  auto deadline = [](std::string_view text) { return SessionCommand::from_json_slice(text).reply_deadline(); };
  EXPECT_EQ(deadline(R"({"op":"apply_setup"})"), 240000u);
  EXPECT_EQ(deadline(R"({"op":"capture","output":"a","count":3,"timeout_ms":1000,"format":"png"})"), 63000u);
  EXPECT_EQ(deadline(R"({"op":"capture","output":"a","count":4294967295,"timeout_ms":18446744073709551615,"format":"png"})"),
            UINT64_MAX);
  EXPECT_EQ(deadline(R"({"op":"frame"})"), 18000u);
  EXPECT_EQ(deadline(R"({"op":"dataset_query","sql":"q"})"), 40000u);
  EXPECT_EQ(deadline(R"({"op":"dataset_model_query_if","slot_id":"s","sql":"q","timeout_ms":5,"max_result_bytes":1})"), 10005u);
  EXPECT_EQ(deadline(R"({"op":"dataset_export","output":"/o"})"), 600000u);
  EXPECT_EQ(deadline(R"({"op":"dataset_export_if","slot_id":"s","output":"/o","max_bytes":1,"timeout_ms":7})"), 10007u);
  EXPECT_EQ(deadline(R"({"op":"status"})"), 60000u);
}

TEST(SessionCommandValidation, ContractExamplesPass) {
  for (const auto& example : request_examples()) {
    const std::string text = json::dump(example);
    EXPECT_EQ(first_failure(text), "") << text;
  }
}

}  // namespace
}  // namespace rudivedava::session
