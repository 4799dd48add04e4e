#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/report.hpp"
#include "cli/session_request.hpp"
#include "cli/tools/tools.hpp"
#include "ipc/descriptor.hpp"
#include "match/match.hpp"
#include "media/encoder.hpp"
#include "sys/fd.hpp"
#include "sys/stdin.hpp"
#include "tools/plan/document.hpp"
#include "tools/plan/strict_json.hpp"
#include "tools/schema/schema.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli::tools {

namespace {

namespace redact = ::rudivedava::tools::redact;

[[noreturn]] void refuse(std::string_view text) { throw invalid_input(redact::for_output_text(text)); }

// The outermost message of a failure, as a usage refusal.
[[noreturn]] void refuse_with(const Error& failure) { refuse(failure.message()); }

// Reads at most `limit` bytes.
std::string read_limited(int fd, std::size_t limit) {
  std::string text;
  char buf[65536];
  while (text.size() < limit) {
    const std::size_t want = std::min(sizeof buf, limit - text.size());
    const ssize_t n = sys::restart_interrupted([&] { return ::read(fd, buf, want); });
    if (n < 0) throw Error::os(errno, "Read the tool JSON.");
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// The checks every host-side command gets, each failure as its own text.
void common_checks(const Invocation& cli) {
  if (cli.camera) refuse("tools choose their own cameras; omit --camera");
  try {
    caller_actor(cli).validate();
    media::validate_hwaccel(cli.hwaccel);
    if (cli.timeout_ms < 1 || cli.timeout_ms > 60000) throw Error("timeout must be 1..60000 milliseconds");
    if (cli.session) ipc::validate_name(*cli.session);
  } catch (const Error& e) {
    refuse(e.text());
  }
}

json::Value listing(bool compact) {
  json::Value out = json::Value::array();
  for (const auto& entry : rt::catalogue()) out.push_back(compact ? entry.index_json() : entry.description_json());
  return out;
}

const rt::ToolEntry& known_tool(std::string_view name) {
  const rt::ToolEntry* entry = rt::entry(name);
  if (entry == nullptr) refuse("Choose a tool from tools list.");
  return *entry;
}

std::string argument_text(const ToolsCommand::Call& call) {
  if (call.args) return *call.args;
  if (call.args_file) {
    try {
      return read_json_file(*call.args_file);
    } catch (const Error& e) {
      refuse_with(e);
    }
  }
  return "{}";
}

std::vector<PreparedCall> prepare_call(const ToolsCommand::Call& call) {
  if (call.args && call.args_file) refuse("Choose --args or --args-file, not both.");
  if (call.secret_stdin && call.args_file && *call.args_file == "-") {
    refuse("Use a JSON file or --args when reading a secret from stdin.");
  }
  if ((call.image_out || call.inline_image) && call.name != "inspect_frame") {
    refuse("Use --image-out and --inline-image with inspect_frame only.");
  }
  if (call.image_out && (call.image_out->empty() || *call.image_out == "-")) refuse("Choose a file path for --image-out.");
  if (call.image_out && !named_image_format(*call.image_out)) {
    refuse("Name the --image-out file .png, .jpg or .jpeg; the image is saved in the format its name gives.");
  }
  const rt::ToolEntry& entry = known_tool(call.name);
  const std::string text = argument_text(call);
  if (text.size() > kMaxToolJsonBytes) refuse("Use tool JSON no larger than 256 KiB.");
  json::Value value;
  try {
    value = rt::plan::read_strict_json(text);
  } catch (const Error& e) {
    // The reader's sentence ends with its own full stop.
    std::string message = e.message();
    while (!message.empty() && message.back() == '.') message.pop_back();
    refuse("Read one JSON argument object: " + message + ".");
  }
  if (!value.is_object()) refuse("Provide tool arguments as one JSON object.");
  rt::schema::CheckResult checked = rt::schema::check(entry.name, value, entry.argument_schema());
  if (!checked.issues.empty()) {
    rt::exec::CheckFailure failure;
    failure.issues_by_step.push_back({1, std::move(checked.issues)});
    failure.checked = json::Value::array();
    throw rt::exec::CheckFailure::error(std::move(failure));
  }
  std::vector<PreparedCall> out;
  out.push_back({1, rt::ToolCall{call.name, std::move(checked.arguments)}});
  return out;
}

std::vector<PreparedCall> prepare_apply(const ToolsCommand::Apply& apply) {
  if (apply.secret_stdin && apply.file == "-") refuse("Use a plan file when reading a secret from stdin.");
  std::string text;
  try {
    text = read_json_file(apply.file);
  } catch (const Error& e) {
    refuse_with(e);
  }
  rt::plan::PlanDocument document;
  try {
    document = rt::plan::parse(text);
  } catch (const Error& e) {
    refuse_with(e);
  }
  std::vector<PreparedCall> out;
  out.reserve(document.calls.size());
  std::uint64_t step = 0;
  for (auto& call : document.calls) out.push_back({++step, std::move(call)});
  return out;
}

void check_secret_steps(const std::vector<PreparedCall>& calls) {
  const std::size_t count = password_field(calls).size();
  if (count == 0) refuse("Omit --secret-stdin; no step takes a secret.");
  if (count > 1) refuse("Use --secret-stdin with exactly one step that takes a secret.");
}

}  // namespace

std::string read_json_file(const std::filesystem::path& path) {
  std::string text;
  if (path == "-") {
    const auto held = sys::lock_stdin();
    text = read_limited(STDIN_FILENO, kMaxToolJsonBytes + 1);
  } else {
    sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw Error::os(errno).context("Open the tool JSON file.");
    text = read_limited(fd.get(), kMaxToolJsonBytes + 1);
  }
  if (text.size() > kMaxToolJsonBytes) throw Error("Use tool JSON no larger than 256 KiB.");
  if (!utf8::is_valid(text)) throw Error("Use UTF-8 for tool JSON.");
  return text;
}

std::vector<std::pair<std::uint64_t, std::string>> password_field(std::span<const PreparedCall> calls) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (const auto& c : calls) {
    if (c.call.tool == "stream_to_url") out.emplace_back(c.step, "password");
  }
  return out;
}

ToolsPrepared prepare(const Invocation& cli, const ToolsCommand& command) {
  common_checks(cli);
  using T = ToolsCommand;
  // The calls of a call or a plan, with their one secret step checked.
  const auto steps = [](std::vector<PreparedCall> calls, bool secret_stdin) -> ToolsPrepared {
    if (secret_stdin) check_secret_steps(calls);
    return calls;
  };
  return match::match(
      command.value, [](const T::List& l) -> ToolsPrepared { return listing(l.compact); },
      [](const T::Describe& d) -> ToolsPrepared { return known_tool(d.name).description_json(); },
      [&](const T::Call& c) { return steps(prepare_call(c), c.secret_stdin); },
      [&](const T::Apply& a) { return steps(prepare_apply(a), a.secret_stdin); });
}

}  // namespace rudivedava::cli::tools
