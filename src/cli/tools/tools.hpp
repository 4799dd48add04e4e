#pragma once
// The `tools` command: the agent tool catalogue from a terminal. Its
// preparation answers `list` and `describe` and turns `call` and `apply`
// into numbered calls before any session is touched; its runner checks
// those calls against the session they run in, asks for the user's
// confirmation where the risk needs it, and runs them; its printers and the
// `tools` member of the automation contract say the rest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/invocation.hpp"
#include "cli/tools/prepared.hpp"
#include "json/json.hpp"
#include "storage/manager.hpp"
#include "storage/policy.hpp"
#include "sys/secret.hpp"
#include "tools/catalogue.hpp"
#include "tools/exec/plan.hpp"
#include "tools/run/executor.hpp"
#include "tools/run/run.hpp"
#include "tools/failure.hpp"
#include "tools/issue.hpp"
#include "tools/read_core/options.hpp"

namespace rudivedava::cli::tools {

namespace rt = ::rudivedava::tools;

// Tool argument texts and plan files.
inline constexpr std::size_t kMaxToolJsonBytes = 262'144;

// ---- preparation -------------------------------------------------------------------

// The preparation of a `tools` command line: the answer of `list` and
// `describe`, or the calls of `call` and `apply`. Throws the first refusal
// (usage, redacted for output), or the schema check failure of `call`.
ToolsPrepared prepare(const Invocation& cli, const ToolsCommand& command);

// The text of a tool JSON file, "-" for standard input: at most 256 KiB of
// UTF-8. "Open the tool JSON file." over the system's error, "Use tool JSON
// no larger than 256 KiB.", "Use UTF-8 for tool JSON.".
std::string read_json_file(const std::filesystem::path& path);

// (step, "password") of every stream_to_url call, in call order.
std::vector<std::pair<std::uint64_t, std::string>> password_field(std::span<const PreparedCall> calls);

// ---- results -----------------------------------------------------------------------

// The answer of `list` or `describe`, or what a read tool returned: JSON by
// design, printed by its shape.
struct Answer {
  json::Value document;
};
// The checked steps of a dry run.
struct DryRun {
  std::vector<rt::exec::Checked> checked;

  // {"checked": [checked step…], "commands": [request…]} in output form
  json::Value to_json() const;
};
// The one call that ran.
struct StepDone {
  rt::exec::StepResult step;

  // The step result in output form.
  json::Value to_json() const;
};
// What a `tools` run gives.
using ToolsResult = std::variant<Answer, DryRun, StepDone, rt::exec::Completed>;

// ---- running -----------------------------------------------------------------------

// The one secret of --secret-stdin, given only to the step and field it is
// for; zeroed when it goes.
class StdinSecret final : public rt::exec::SecretSource {
 public:
  StdinSecret(std::optional<sys::SecretBuffer> secret, std::optional<std::pair<std::uint64_t, std::string>> target);
  std::optional<std::string> secret(rt::StepId step, std::string_view field) override;

 private:
  std::optional<sys::SecretBuffer> secret_;
  std::optional<std::pair<std::uint64_t, std::string>> target_;
};

// Runs prepared work: a finished answer unchanged, calls checked against
// the session (or none) and run. Throws what the call or plan failed with.
ToolsResult run(const Invocation& cli, const ToolsCommand& command, ToolsPrepared prepared);

// The highest risk among the steps that need the user's approval
// (disruptive, human_only), or none.
std::optional<rt::Risk> highest_confirmation_risk(std::span<const rt::exec::Checked> checked);
// None when no step has an error; else every erring step with all of its
// issues, and every checked step.
std::optional<rt::exec::CheckFailure> blocking_issues(std::span<const rt::exec::Checked> checked);
// The session operations of the checked steps, step by step, as requests.
json::Value commands_json(std::span<const rt::exec::Checked> checked);
// A failed observation: its issues at step 1, with the checked steps.
rt::exec::CheckFailure read_failure(std::span<const rt::exec::Checked> checked, std::vector<rt::Issue> issues);
// The checked steps as JSON, in order.
json::Value checked_json(std::span<const rt::exec::Checked> checked);

// ---- inspect images ----------------------------------------------------------------

inline constexpr std::size_t kMaxInspectFiles = 64;
inline constexpr std::uint64_t kMaxInspectBytes = 67'108'864;

// The image format a file name asks for: "image/png" for .png,
// "image/jpeg" for .jpg and .jpeg (any letter case); none for another name.
std::optional<std::string_view> named_image_format(const std::filesystem::path& path);

// Stores the preview of an inspect_frame call and describes the file
// ({"bytes","height","mime","path","sha256","width"}, "base64" when
// inline): at `image_out` as a new file through the storage budget, in the
// format its name asks for, or without it in the private inspect folder,
// which is then pruned.
json::Value save_inspect_image(const std::optional<std::string>& session, const json::Value& args,
                               const rt::read::Image& image, std::uint64_t seq,
                               const std::optional<std::filesystem::path>& image_out, bool inline_image,
                               const storage::StoragePolicy& policy, storage::Ledgers& ledgers);

// The private inspect folder: RUDIVEDAVA_SESSION_DIR or the runtime
// default, then "inspect".
std::filesystem::path inspect_folder();

// Keeps the folder at 64 files and 64 MiB, the newest first; the file just
// written always stays.
void prune_images(const std::filesystem::path& folder, const std::filesystem::path& written);

// A name part from a session or camera text: redacted, at most 64
// characters, [A-Za-z0-9_] kept and anything else "-"; "camera" when empty.
std::string file_name_label(std::string_view text);

// ---- output ------------------------------------------------------------------------

// The lines people read for a result of `command`.
std::string human(const ToolsCommand& command, const ToolsResult& result);

// The `tools` member of the automation contract.
json::Value contract();

}  // namespace rudivedava::cli::tools
