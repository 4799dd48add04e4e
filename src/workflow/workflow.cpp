#include "workflow/workflow.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "json/codecs.hpp"
#include "json/record.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "workflow_redact/redact.hpp"
#include "workflow/resolve.hpp"

namespace rudivedava::workflow {

namespace {

// Up to one byte past the limit, so a larger file is told apart.
std::string read_bounded(int fd) {
  std::string text = sys::read_up_to(fd, kMaxBytes + 1);
  if (text.size() > kMaxBytes) throw Error("workflow files are limited to " + std::to_string(kMaxBytes) + " bytes");
  return text;
}

// A step as read, before its command is known to be there.
struct StepIn {
  std::optional<std::string> camera;
  std::optional<session::SessionCommand> command;
  bool operator==(const StepIn&) const = default;
};

constexpr json::Field<StepIn> kStepFields[] = {
    json::field<&StepIn::camera>("camera", json::Presence::optional),
    json::field<&StepIn::command, json::Present<session::CommandCodec>>("command"),
};
constexpr json::Record<StepIn> kStep{"struct Step", kStepFields};
const json::Record<StepIn>& record_of(const StepIn*) { return kStep; }

struct Document {
  std::uint64_t version = 0;
  std::vector<StepIn> steps;
};

constexpr json::Field<Document> kDocumentFields[] = {
    json::field<&Document::version>("version"),
    json::field<&Document::steps, json::AtMost<kMaxSteps, json::Codec<std::vector<StepIn>>>>("steps"),
};
constexpr json::Record<Document> kDocument{"struct Workflow", kDocumentFields};

// A workflow runs in a session, which has no terminal to write images to.
void refuse_stdout(const session::SessionCommand& c) {
  const bool to_stdout = c.row().traits.output == session::Output::images && c.output() == "-";
  if (to_stdout) throw Error("workflow captures cannot write to standard output; name a file or folder");
}

// The selector a step names for its camera, and that of connect and
// select, resolve beside the file as the command line's do in the terminal.
void resolve_step(std::optional<std::string>& camera, session::SessionCommand& c, const std::filesystem::path& base) {
  if (camera) resolve_selector(*camera, base);
  if (c.is<session::Connect>()) {
    auto fields = c.as<session::Connect>();
    resolve_selector(fields.camera, base);
    c = session::SessionCommand(std::move(fields));
  } else if (c.is<session::Select>()) {
    auto fields = c.as<session::Select>();
    resolve_selector(fields.camera, base);
    c = session::SessionCommand(std::move(fields));
  }
  resolve_outputs(c, base);
}

json::Value step_value(const std::optional<std::string>& camera, const session::SessionCommand& command) {
  json::Value out = json::Value::object();
  if (camera) out["camera"] = *camera;
  json::Value op = command.to_value();
  if (op.is_object()) op.erase("login");
  out["command"] = std::move(op);
  return out;
}

}  // namespace

json::Value Step::to_value() const { return step_value(camera, command.command()); }

json::Value Workflow::plan() const {
  json::Value steps_json = json::Value::array();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    json::Value s = steps[i].to_value();
    s["step"] = static_cast<std::uint64_t>(i + 1);
    steps_json.push_back(std::move(s));
  }
  json::Value out = json::Value::object();
  out["step_count"] = static_cast<std::uint64_t>(steps.size());
  out["steps"] = std::move(steps_json);
  redact_value(out["steps"]);
  return out;
}

Workflow parse(const camera::SourceFamilies& families, std::string_view text, const std::filesystem::path& base) {
  Document document;
  try {
    document = json::read_text(text, [](const json::In& in) { return json::read_record(in, kDocument); });
  } catch (const Error& e) {
    throw Error(e).context(Category::usage, "invalid workflow JSON");
  }
  const std::uint64_t version = document.version;
  if (version != kVersion) throw Error("unsupported workflow version " + std::to_string(version) + "; expected " + std::to_string(kVersion));
  // Every step is checked before the first one may run.
  const std::size_t count = document.steps.size();
  std::vector<Step> steps;
  steps.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::string> camera = std::move(document.steps[i].camera);
    session::SessionCommand command = std::move(*document.steps[i].command);
    try {
      resolve_step(camera, command, base);
      refuse_stdout(command);
      steps.push_back(Step{std::move(camera), session::CheckedCommand::check(command, families).value()});
    } catch (const Error& e) {
      const json::Value shown = step_value(camera, command);
      throw Error(redact_error(e.text(), shown)).context("workflow step " + std::to_string(i + 1) + " of " + std::to_string(count) + " is invalid");
    }
  }
  return Workflow{std::move(steps)};
}

Workflow load(const camera::SourceFamilies& families, const std::filesystem::path& path,
              const std::filesystem::path& caller_dir) {
  const bool from_stdin = path == "-";
  const std::filesystem::path file = from_stdin || path.is_absolute() ? path : caller_dir / path;
  std::string text;
  try {
    if (from_stdin) {
      text = read_bounded(STDIN_FILENO);
    } else {
      sys::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
      if (!fd) throw Error::os(errno);
      text = read_bounded(fd.get());
    }
  } catch (const Error& e) {
    throw Error(e).context("cannot read workflow file " + path.string());
  }
  // Standard input has no folder of its own: its names resolve where the
  // command was typed.
  return parse(families, text, from_stdin ? caller_dir : file.parent_path());
}

}  // namespace rudivedava::workflow
