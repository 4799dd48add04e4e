#include "cli/schema.hpp"

#include <chrono>
#include <cstdlib>
#include <limits>

#include "assistant/provider/catalogue.hpp"
#include "cli/cli.hpp"
#include "cli/contract.hpp"
#include "dataset/contract.hpp"
#include "engine/jobs.hpp"
#include "hubs/contract/contract.hpp"
#include "ipc/client.hpp"
#include "media/forward/config.hpp"
#include "scheduling/time.hpp"
#include "session/protocol/settings.hpp"
#include "shared_memory/ring.hpp"
#include "storage/policy.hpp"
#include "camera/camera.hpp"
#include "updates/report.hpp"

namespace rudivedava::cli {

namespace {

using V = json::Value;

// The per-frame timeout range of --timeout-ms and of every operation.
constexpr std::uint64_t kTimeoutMin = 1, kTimeoutMax = 60000;

// Internal inconsistencies cannot come from input; they end the process.
[[noreturn]] void internal_error(const char* what) {
  std::fprintf(stderr, "rudivedava: internal error: %s\n", what);
  std::abort();
}

// The automatic help subcommand the parser answers by itself.
CommandDef help_command() {
  CommandDef help;
  help.name = "help";
  help.about = "Print this message or the help of the given subcommand(s)";
  return help;
}

json::Value entry(std::vector<const CommandDef*>& chain) {
  const CommandDef& cmd = *chain.back();
  V out = V::object();
  out["name"] = cmd.name;
  out["description"] = cmd.about.empty() ? V(nullptr) : V(cmd.about);
  V aliases = V::array();
  for (const auto& a : cmd.aliases) aliases.push_back(a);
  out["aliases"] = std::move(aliases);
  V arguments = V::array();
  for (auto& a : contract::describe_arguments(chain)) arguments.push_back(std::move(a));
  out["arguments"] = std::move(arguments);
  V commands = V::array();
  for (const CommandDef& sub : cmd.commands) {
    chain.push_back(&sub);
    commands.push_back(entry(chain));
    chain.pop_back();
  }
  if (cmd.help_subcommand) {
    const CommandDef help = help_command();
    chain.push_back(&help);
    commands.push_back(entry(chain));
    chain.pop_back();
  }
  out["commands"] = std::move(commands);
  return out;
}

V default_policy() { return storage::policy_json(storage::StoragePolicy::defaults()); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

// An hour of video at the bit rate, a quarter more for bursts, 16 MiB for
// the container, rounded up to whole MiB.
std::uint64_t hour_file_bytes(std::string_view bitrate) {
  std::uint64_t bits;
  try {
    bits = media::parse_bitrate(bitrate);
  } catch (const std::exception&) {
    internal_error("a valid bitrate");
  }
  std::uint64_t x = saturating_mul(bits, 450);
  x = saturating_add(x, x / 4 + (x % 4 != 0 ? 1 : 0));
  x = saturating_add(x, 16u << 20);
  constexpr std::uint64_t kMiB = 1u << 20;
  if (x % kMiB != 0) x = saturating_add(x - x % kMiB, kMiB);
  return x;
}

std::uint64_t first_at_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 60000 : static_cast<std::uint64_t>(ms) + 60000;
}

V capture_example(const char* output) {
  return V{{"op", "capture"}, {"output", output}, {"count", 10}, {"timeout_ms", 2000}, {"format", "png"}};
}

std::vector<V> first_examples() {
  V run1 = capture_example("run-1");
  run1["destination"] = "archive";
  return {V{{"op", "status"}},
          V{{"op", "discover"}, {"timeout_ms", 1000}, {"simulated", false}},
          V{{"op", "connect"}, {"camera", "sim:0"}, {"timeout_ms", 2000}},
          V{{"op", "disconnect"}},
          V{{"op", "features"}},
          V{{"op", "get"}, {"feature", "Width"}},
          V{{"op", "set"}, {"feature", "ExposureTime"}, {"value", "5000"}},
          V{{"op", "execute"}, {"feature", "TriggerSoftware"}},
          V{{"op", "start"}},
          V{{"op", "stop"}},
          capture_example("frames"),
          std::move(run1),
          V{{"op", "xml"}},
          V{{"op", "read_memory"}, {"address", 256}, {"length", 4}},
          V{{"op", "write_memory"}, {"address", 256}, {"data", V::array({0, 0, 2, 128})}}};
}

std::vector<V> later_examples() {
  V set_many = V::array();
  set_many.push_back(V{{"feature", "ExposureTime"}, {"value", "8000"}});
  set_many.push_back(V{{"feature", "Gain"}, {"value", "6"}});
  V stream = V{{"op", "forward"},          {"output", "rtsp://127.0.0.1:8554/camera"},
               {"codec", "h264"},          {"encoder", "auto"},
               {"fps", 30},                {"bitrate", "4M"},
               {"storage", default_policy()}, {"max_file_bytes", 536870912}};
  V recording = V{{"op", "forward"},
                  {"output", "video/run-{seq}.mkv"},
                  {"codec", "h264"},
                  {"encoder", "auto"},
                  {"fps", 30},
                  {"bitrate", "4M"},
                  {"storage", default_policy()},
                  {"max_file_bytes", hour_file_bytes("4M")},
                  {"on_exists", "number"},
                  {"duration_ms", 3600000}};
  return {V{{"op", "frame"}, {"fresh", 1}, {"max_dimension", 1024}},
          V{{"op", "frame"}, {"fresh", 2}, {"timeout_ms", 5000}, {"max_dimension", 512}, {"format", "png"},
            {"region", V::array({0.25, 0.25, 0.5, 0.5})}},
          V{{"op", "set_many"}, {"values", std::move(set_many)}},
          V{{"op", "activity"}, {"after", 12}, {"timeout_ms", 20000}},
          V{{"op", "network_scan"}, {"timeout_ms", 1000}},
          V{{"op", "optimize_network"}, {"bytes_per_second", 100000000}},
          V{{"op", "select"}, {"camera", "sim:0"}},
          V{{"op", "jobs"}},
          V{{"op", "cancel_job"}, {"id", 1}},
          V{{"op", "schedule"}, {"output", "timelapse"}, {"count", 10}, {"timeout_ms", 2000}, {"format", "png"},
            {"first_at_ms", first_at_ms()}, {"interval_ms", 10000}, {"storage", default_policy()}},
          std::move(stream),
          std::move(recording),
          V{{"op", "stop_forward"}},
          V{{"op", "stop_forward_if"}, {"forwarding_id", "0123456789abcdef0123456789abcdef"}},
          V{{"op", "auto"}, {"balance", 0.5}},
          V{{"op", "manual"}},
          V{{"op", "undo"}},
          V{{"op", "redo"}},
          V{{"op", "replay_camera_change"}, {"token", "TOKEN_FROM_CAMERA_CHANGE"}, {"undo", true}},
          V{{"op", "capture"}, {"output", "line1/{date}/{camera}-{datetime}-{seq}.png"}, {"count", 1}, {"timeout_ms", 2000},
            {"format", "png"}, {"on_exists", "number"}, {"context", V{{"line", "L1"}, {"part", "A-100"}}}}};
}

}  // namespace

json::Value command_entry(const std::vector<const CommandDef*>& chain) {
  std::vector<const CommandDef*> walk = chain;
  return entry(walk);
}

namespace contract {

json::Value document() {
  // 1. The literal with its first members.
  V doc = V::object();
  doc["version"] = 1;
  doc["program"] = "rudivedava";
  doc["default"] = "gui";
  doc["json_result"] = V{{"version", 1}, {"ok", true}, {"result", "command-specific JSON"}};
  doc["json_error"] = V{{"version", 1}, {"ok", false}, {"error", V{{"code", "category"}, {"message", "description"}}}};
  doc["exit_codes"] = V{{"0", "success (also closed stdout pipe)"},
                        {"1", "operation or I/O failure"},
                        {"2", "invalid CLI usage"},
                        {"3", "camera/session unavailable"},
                        {"4", "timeout"},
                        {"5", "unsupported feature/format"}};
  doc["limits"] = V{{"timeout_ms", V::array({kTimeoutMin, kTimeoutMax})},
                    {"count", V::array({1, scheduling::kMaxFrames})},
                    {"rpc_bytes", ipc::kRequestLimit},
                    {"payload_bytes", camera::kMaxPayloadBytes}};
  V commands = V::array();
  for (auto& e : first_examples()) commands.push_back(std::move(e));
  doc["rpc"] = V{{"transport", "authenticated loopback TCP; one newline-delimited request/response per connection"},
                 {"client", "rudivedava --session NAME rpc < command.json"},
                 {"command_tag", "op"},
                 {"commands", std::move(commands)}};
  doc["writes"] = "";

  // 2. Sections assigned by path.
  doc["exit_codes"]["1"] = "operation or I/O failure; error.code operation_failed, auth_required or auth_rejected";
  doc["exit_codes"]["6"] = "storage quota or disk full";
  doc["error_codes"] = V{
      {"auth_required",
       "exit 1: a camera asked for a user name and password and none was sent; sign in from the app or run `rudivedava login add "
       "ADDRESS --user USER --password-stdin`"},
      {"auth_rejected", "exit 1: a camera refused the user name and password that were sent"},
      {"note", "hub credential failures stay operation_failed and set the hub's rejected status; see `hub list`"}};
  doc["rpc"]["connect_sign_in"] = V{
      {"login", V{{"user", "USER"}, {"password", "PASSWORD"}}},
      {"saved_login", "default true: the worker may use a sign-in saved with `login add`; assistant connects send false"},
      {"note", "local IPC only; the remote API refuses login, and uses saved sign-ins only with serve --allow-saved-sign-ins"}};
  const CommandDef root = Cli::definition();
  doc["cli"] = command_entry({&root});
  doc["selection"] = selection();
  doc["capture"] = capture();
  doc["status"] = status();
  doc["workflow"] = workflow();
  doc["activity"] = activity();
  doc["writes"] = writes();
  doc["jobs"] = jobs();
  doc["logs"] = logs();
  doc["forwarding"] = forwarding();
  doc["remote"] = remote();
  doc["limits"]["active_jobs_per_camera"] = engine::kMaxActiveJobs;
  doc["limits"]["camera_workers_default"] = session::kDefaultMaxCameras;
  doc["limits"]["shared_memory_slots_per_camera"] = shared_memory::kSlots;
  doc["video_analytics"] = video_analytics();
  doc["camera_profiles"] = camera_profiles();
  doc["simulation"] = simulation();
  doc["scanners"] = scanners();
  doc["resources"] = resources();
  doc["storage"] = storage();
  doc["scheduling"] = scheduling();
  doc["auto"] = automatic();
  doc["history"] = history();
  doc["frame"] = frame();

  // 3. The later request examples, then the dataset's.
  V& examples = doc["rpc"]["commands"];
  if (!examples.is_array()) internal_error("rpc.commands is not an array");
  for (auto& e : later_examples()) examples.push_back(std::move(e));
  const V dataset_examples = dataset::rpc_examples();
  if (!dataset_examples.is_array()) internal_error("dataset request examples are not an array");
  for (const auto& e : dataset_examples) examples.push_back(e);

  // 4. Sections of other modules.
  doc["dataset"] = dataset::schema_contract();
  doc["efficiency"] = efficiency();
  doc["doctor"] = doctor();
  doc["hubs"] = hubs::schema_contract();
  doc["updates"] = updates::schema_contract();

  // 5. The camera setup section goes last: it reads the finished document.
  setup::contract(doc);
  return doc;
}

}  // namespace contract

}  // namespace rudivedava::cli
