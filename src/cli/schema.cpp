/*
 * Assembles the automation contract from literals, constants of other modules, the command grammar
 * and the section functions. The document is filled by key, so a later assignment replaces an
 * earlier one, as happens for exit code 1 and for writes. The grammar is walked recursively with a
 * chain of pointers from the root to the current command. The setup step has to stay last because
 * it works on the finished document.
 */
#include "cli/schema.hpp"

#include <cstdlib>

#include "assistant/provider/catalogue.hpp"
#include "cli/invocation.hpp"
#include "cli/assistant/contract.hpp"
#include "cli/tools/tools.hpp"
#include "cli/contract.hpp"
#include "dataset/contract.hpp"
#include "engine/jobs.hpp"
#include "hubs/contract/contract.hpp"
#include "ipc/client.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/settings.hpp"
#include "shared_memory/ring.hpp"
#include "camera/camera.hpp"
#include "updates/report.hpp"

namespace rudivedava::cli {

namespace {

using V = json::Value;

// The per-frame timeout range of --timeout-ms and of every operation.
constexpr std::uint64_t kTimeoutMin = 1, kTimeoutMax = 60000;

// The automatic help subcommand the parser answers by itself.
CommandDef help_command() {
  // Sets the name and description alone. The other members keep the defaults of CommandDef, and
  // the recursion in entry ends here only while those defaults ask for no further help command.
  CommandDef help;
  help.name = "help";
  help.about = "Print this message or the help of the given subcommand(s)";
  return help;
}

// Describes the last command of the chain. One chain serves the whole recursion: a level pushes a
// pointer, recurses and pops it, so the caller gets the chain back as it was. It must not be
// empty, since back() on an empty vector is undefined.
json::Value entry(std::vector<const CommandDef*>& chain) {
  const CommandDef& cmd = *chain.back();
  V out = V::object();
  out["name"] = cmd.name;
  out["description"] = cmd.about.empty() ? V(nullptr) : V(cmd.about);
  V aliases = V::array();
  for (const auto& a : cmd.aliases) aliases.push_back(a);
  out["aliases"] = std::move(aliases);
  V arguments = V::array();
  // The whole chain is passed, not just the last command, so the parents are at hand when the
  // arguments are described.
  for (auto& a : contract::describe_arguments(chain)) arguments.push_back(std::move(a));
  out["arguments"] = std::move(arguments);
  V commands = V::array();
  for (const CommandDef& sub : cmd.commands) {
    chain.push_back(&sub);
    commands.push_back(entry(chain));
    chain.pop_back();
  }
  if (cmd.help_subcommand) {
    // This command lives only inside the block, so its pointer has to leave the chain before the
    // block ends.
    const CommandDef help = help_command();
    chain.push_back(&help);
    commands.push_back(entry(chain));
    chain.pop_back();
  }
  out["commands"] = std::move(commands);
  return out;
}

}  // namespace

json::Value command_entry(const std::vector<const CommandDef*>& chain) {
  // A copy, because entry pushes and pops while the caller's chain is const.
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
  // Ranges are pairs of the lowest and highest value, here 1 to 60000 ms for the timeout.
  doc["limits"] = V{{"timeout_ms", V::array({kTimeoutMin, kTimeoutMax})},
                    {"count", V::array({1, scheduling::kMaxFrames})},
                    {"rpc_bytes", ipc::kRequestLimit},
                    {"payload_bytes", camera::kMaxPayloadBytes}};
  doc["rpc"] = V{{"transport", "authenticated loopback TCP; one newline-delimited request/response per connection"},
                 {"client", "rudivedava --session NAME rpc < command.json"},
                 {"command_tag", "op"},
                 {"commands", session::request_examples()}};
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
  // Kept in a named local so that the pointers into the grammar and its nested subcommands stay
  // valid during the whole walk.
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
  // Adds to the limits object made above, so it must come after it; assigning a new object here
  // would drop timeout_ms and its neighbours.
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

  // 3. Sections of other modules.
  doc["dataset"] = dataset::schema_contract();
  doc["efficiency"] = efficiency();
  doc["doctor"] = doctor();
  doc["hubs"] = hubs::schema_contract();
  doc["updates"] = updates::schema_contract();
  doc["tools"] = tools::contract();
  doc["assistant"] = assistant::contract_section();

  // 4. The camera setup section goes last: it reads the finished document.
  setup::contract(doc);
  return doc;
}

}  // namespace contract

}  // namespace rudivedava::cli
