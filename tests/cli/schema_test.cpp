#include "cli/schema.hpp"

#include <gtest/gtest.h>

#include <set>

#include "camera/camera.hpp"
#include "golden.hpp"
#include "hubs/registry/hub.hpp"
#include "engine/jobs.hpp"
#include "ipc/client.hpp"
#include "media_forward/config.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/settings.hpp"
#include "shared_memory/ring.hpp"
#include "simulation/simulation.hpp"
#include "storage/admission.hpp"

namespace rudivedava::cli {
namespace {

const json::Value& doc() {
  static const json::Value d = contract::document();
  return d;
}

std::vector<std::string> keys(const json::Value& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(ContractCommandTree, EveryVisibleCommandWithItsArguments) {
  CommandDef root;
  root.name = "prog";
  root.about = "Top";
  root.version = "1";
  root.help_subcommand = true;
  Arg json;
  json.id = json.long_flag = "json";
  json.global = true;
  root.args.push_back(json);
  CommandDef group;
  group.name = "storage";
  group.aliases = {"st"};
  CommandDef leaf;
  leaf.name = "status";
  group.commands.push_back(leaf);
  root.commands.push_back(group);

  const json::Value e = command_entry({&root});
  EXPECT_EQ(e["name"], "prog");
  EXPECT_EQ(e["description"], "Top");
  EXPECT_EQ(e["aliases"], json::Value::array());
  ASSERT_EQ(e["commands"].size(), 2u);  // storage, then the parser's own help
  EXPECT_EQ(e["commands"][1]["name"], "help");
  const json::Value& storage = e["commands"][0];
  EXPECT_EQ(storage["aliases"], json::Value::array({"st"}));
  EXPECT_TRUE(storage["description"].is_null());
  const json::Value& status = storage["commands"][0];
  EXPECT_EQ(status["commands"], json::Value::array());
  // A global option reaches the deepest command, marked global.
  bool found = false;
  for (const auto& a : status["arguments"]) found = found || (a["name"] == "json" && a["global"] == true);
  EXPECT_TRUE(found) << status.dump();
}

TEST(ContractDocument, TopLevelMembersAndStatuses) {
  const json::Value& d = doc();
  const std::vector<std::string> top = keys(d);
  EXPECT_EQ(top.front(), "activity");
  EXPECT_EQ(top.back(), "writes");
  const std::set<std::string> expected = {
      "activity", "assistant", "auto", "camera_profiles", "capture", "cli", "dataset", "default", "doctor", "efficiency", "error_codes",
      "exit_codes", "forwarding", "frame", "history", "hubs", "jobs", "json_error", "json_result", "limits", "logs", "program",
      "remote", "resources", "rpc", "scanners", "scheduling", "selection", "setup", "simulation", "status", "storage", "tools",
      "updates", "version", "video_analytics", "workflow", "writes"};
  EXPECT_EQ(std::set<std::string>(top.begin(), top.end()), expected);
  EXPECT_EQ(keys(d["exit_codes"]), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(d["exit_codes"]["1"], "operation or I/O failure; error.code operation_failed, auth_required or auth_rejected");
  EXPECT_EQ(d["version"], 1);
  EXPECT_EQ(d["default"], "gui");
  EXPECT_EQ(d["cli"]["name"], "rudivedava");
  // The first selection members of the literal were replaced.
  EXPECT_EQ(d["selection"]["environment"].size(), 8u);
}

TEST(ContractDocument, NumbersEqualTheirOwners) {
  const json::Value& d = doc();
  const json::Value& limits = d["limits"];
  EXPECT_EQ(limits["timeout_ms"], json::Value::array({1, 60000}));
  EXPECT_EQ(limits["count"], json::Value::array({1, scheduling::kMaxFrames}));
  EXPECT_EQ(limits["rpc_bytes"], ipc::kRequestLimit);
  EXPECT_EQ(limits["payload_bytes"], camera::kMaxPayloadBytes);
  EXPECT_EQ(limits["active_jobs_per_camera"], engine::kMaxActiveJobs);
  EXPECT_EQ(limits["camera_workers_default"], session::kDefaultMaxCameras);
  EXPECT_EQ(limits["shared_memory_slots_per_camera"], shared_memory::kSlots);
  EXPECT_EQ(d["storage"]["free_space_floor"], storage::free_space::kFloor);
  EXPECT_EQ(d["storage"]["recording_file_cap_default"], media::kDefaultMaxFileBytes);
  EXPECT_EQ(d["scanners"]["limits"], json::parse(R"({"frame_bytes":134217728,"shared_ring_default_bytes_per_slot":134217728})"));
  EXPECT_EQ(d["storage"]["default"], json::parse(R"({"max_age_seconds":null,"max_bytes":10737418240,"max_files":10000,"on_full":"stop"})"));
  EXPECT_EQ(d["setup"]["limits"]["values"], 512);
  EXPECT_EQ(d["simulation"]["presets"], simulation::presets()["presets"]);
  // Settled states are automatic-control states.
  const json::Value& states = d["auto"]["states"];
  for (const auto& s : d["auto"]["settled"]) EXPECT_NE(std::find(states.begin(), states.end(), s), states.end()) << s;
  const json::Value& fields = d["jobs"]["fields"];
  EXPECT_EQ(fields[fields.size() - 2], "destination?");
  EXPECT_EQ(fields.back(), "context?");
}

TEST(ContractDocument, RequestExamplesInOrder) {
  const json::Value& commands = doc()["rpc"]["commands"];
  ASSERT_EQ(commands.size(), 35u + 13u + 3u);
  EXPECT_EQ(commands[0], json::parse(R"({"op":"status"})"));
  EXPECT_EQ(commands[11]["destination"], "archive");
  EXPECT_EQ(commands[16]["region"], json::parse("[0.25,0.25,0.5,0.5]"));
  const json::Value& schedule = commands[24];
  ASSERT_EQ(schedule["op"], "schedule");
  const std::uint64_t soon = scheduling::now_ms() + 60000;
  EXPECT_NEAR(static_cast<double>(schedule["first_at_ms"].get<std::uint64_t>()), static_cast<double>(soon), 60000.0);
  EXPECT_EQ(commands[25]["output"], "rtsp://127.0.0.1:8554/camera");
  EXPECT_EQ(commands[26]["max_file_bytes"], 2267021312ull);  // an hour at 4 Mbit/s with its margins
  EXPECT_EQ(commands[34]["context"], json::parse(R"({"line":"L1","part":"A-100"})"));
  EXPECT_EQ(commands[35], json::parse(R"({"op":"dataset_open","path":"/data/plant.duckdb"})"));
  EXPECT_EQ(commands[commands.size() - 3], json::parse(R"({"op":"read_setup"})"));
  EXPECT_EQ(commands.back(), json::parse(R"({"name":"bench","op":"apply_setup","strict":true})"));
  const std::string writes = doc()["writes"];
  EXPECT_TRUE(writes.starts_with("Camera operations are ordered per camera")) << writes;
  EXPECT_TRUE(writes.ends_with(" apply_setup restores up to 512 values as one camera change with one undo token; a failure restores "
                               "every value, and stream-locked changes restart the stream once and are refused while recording, "
                               "forwarding or scheduled captures run."))
      << writes;
}

// The request section as printed, one example a line with the schedule's
// time left out, compared with the stored text.
TEST(ContractDocument, RequestSectionMatchesTheStoredText) {
  json::Value rpc = doc()["rpc"];
  std::string text;
  for (auto& example : rpc["commands"]) {
    if (example.contains("first_at_ms")) example["first_at_ms"] = 0;
    text += json::dump(example) + "\n";
  }
  rpc.erase("commands");
  text += json::dump(rpc) + "\n";
  rdv_golden::expect_stored("schema_rpc.txt", text);
}

TEST(ContractDocument, OnlyTheScheduleTimeDiffersBetweenRuns) {
  json::Value a = contract::document(), b = contract::document();
  a["rpc"]["commands"][24].erase("first_at_ms");
  b["rpc"]["commands"][24].erase("first_at_ms");
  EXPECT_EQ(a, b);
}

TEST(ContractDocument, PrintedFormsOfKeysAndNumbers) {
  const std::string routes = json::dump(doc()["remote"]["routes"]);
  EXPECT_TRUE(routes.starts_with(R"({"GET /api/activity?after=REV&timeout_ms=20000":)")) << routes.substr(0, 80);
  EXPECT_NE(routes.find(R"("GET /api/storage":"global quota status","GET, HEAD /api/analytics":)"), std::string::npos);
  EXPECT_NE(routes.find(R"("GET, HEAD /metrics":"Prometheus text exposition","POST /api/command":)"), std::string::npos);
  const std::string setup = json::dump(doc()["setup"]["document"]["values"]);
  EXPECT_EQ(setup,
            R"([{"feature":"PixelFormat","value":"Mono8"},{"feature":"Width","value":640},)"
            R"({"at":[{"selector":"GainSelector","value":"All"}],"feature":"Gain","value":2.5},{"feature":"ExposureTime","value":10000.0}])");
  const std::string hubs = json::dump(doc()["hubs"]);
  EXPECT_TRUE(hubs.starts_with(R"({"compiled":true,"errors":{"1":)")) << hubs.substr(0, 60);
  EXPECT_NE(hubs.find(R"("unifi_protect":{"add":"rudivedava hub add-unifi-protect NAME --url URL ...","camera":"CAMERA_ID","label":"UniFi Protect","secret":"API key","snapshot_fps":{"default":0.5,"max":1.0,"min":0.01},"streams":{"auto":["snapshot"],"explicit":["snapshot"]}})"),
            std::string::npos);
}

// What the contract promises of each hub kind is what a selector of that
// kind is held to.
TEST(ContractDocument, HubKindsAreTheSelectorRules) {
  using hubs::registry::Kind;
  const json::Value& kinds = doc()["hubs"]["kinds"];
  ASSERT_EQ(kinds.size(), 4u);
  for (const Kind kind : {Kind::home_assistant, Kind::frigate, Kind::go2rtc, Kind::unifi_protect}) {
    const std::string word(hubs::registry::word(kind));
    ASSERT_TRUE(kinds.contains(word)) << word;
    const json::Value& k = kinds[word];
    EXPECT_EQ(k["label"], std::string(hubs::registry::label(kind)));
    for (const hubs::StreamMode mode : {hubs::StreamMode::mjpeg, hubs::StreamMode::snapshot, hubs::StreamMode::rtsp}) {
      bool listed = false;
      for (const auto& w : k["streams"]["explicit"]) listed = listed || w == std::string(hubs::word(mode));
      bool accepted = true;
      try {
        hubs::registry::validate_options(kind, mode, std::nullopt);
      } catch (const Error&) {
        accepted = false;
      }
      EXPECT_EQ(listed, accepted) << word << " " << hubs::word(mode);
    }
    const double low = k["snapshot_fps"]["min"].get<double>(), high = k["snapshot_fps"]["max"].get<double>();
    EXPECT_NO_THROW(hubs::registry::validate_options(kind, hubs::StreamMode::snapshot, low)) << word;
    EXPECT_NO_THROW(hubs::registry::validate_options(kind, hubs::StreamMode::snapshot, high)) << word;
    EXPECT_THROW(hubs::registry::validate_options(kind, hubs::StreamMode::snapshot, low / 2), Error) << word;
    EXPECT_THROW(hubs::registry::validate_options(kind, hubs::StreamMode::snapshot, high + 0.01), Error) << word;
  }
}

TEST(SetupContract, LeavesAlienShapesAlone) {
  json::Value d = json::parse(R"({"rpc":{"commands":{}}})");
  setup::contract(d);
  EXPECT_EQ(d["rpc"]["commands"], json::Value::object());
  EXPECT_FALSE(d.contains("writes"));
  EXPECT_TRUE(d["setup"].is_object());
}

}  // namespace
}  // namespace rudivedava::cli
