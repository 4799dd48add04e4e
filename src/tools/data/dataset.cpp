/*
 * Checks one dataset step of a plan: parses the call's arguments, appends a session command,
 * resources and facts to the call, and moves the plan state on for later steps.
 * check_dataset_tools picks the check by tool name and then compares the bytes planned so far with
 * the storage left. The steps share the plan state, so they must be checked in plan order: an open
 * clears the known slot and marks one as pending, a close clears both, and an export adds its
 * reservation. Steps that work on a dataset get their slot from check_dataset_scope.
 */
#include "tools/data/dataset.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "hint/unicode.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/command.hpp"
#include "tools_redact/redact.hpp"
#include "tools/text.hpp"
#include "tools/values/values.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools::data {

namespace {

using arguments::field;

constexpr arguments::Field<OpenArgs> kOpenFields[] = {
    field<&OpenArgs::file_name>("file_name"), field<&OpenArgs::mode>("mode"), field<&OpenArgs::max_bytes>("max_bytes")};
constexpr arguments::Record<OpenArgs> kOpen{"OpenArgs", kOpenFields};
constexpr arguments::Field<NoteArgs> kNoteFields[] = {field<&NoteArgs::text>("text")};
constexpr arguments::Record<NoteArgs> kNote{"NoteArgs", kNoteFields};
constexpr arguments::Field<ExportArgs> kExportFields[] = {
    field<&ExportArgs::folder>("folder"),     field<&ExportArgs::format>("format"),
    field<&ExportArgs::tables>("tables"),     field<&ExportArgs::since_ms>("since_ms"),
    field<&ExportArgs::until_ms>("until_ms"), field<&ExportArgs::max_bytes>("max_bytes"),
    field<&ExportArgs::timeout>("timeout")};
constexpr arguments::Record<ExportArgs> kExport{"ExportArgs", kExportFields};

constexpr std::uint64_t kExportTimeoutMs = 600'000;
// Compared with the byte size of the text, so a note outside ASCII reaches the limit with fewer
// characters.
constexpr std::size_t kNoteBytes = 4096;

// Records the issue and returns to the check, which goes on unless it returns itself; one call can
// so collect several issues.
void usage(exec::Checked& checked, const char* field, std::string message, IssueCode code = IssueCode::usage) {
  checked.issue(issue_for_field(std::string(field), std::move(message), code));
}

// from_plan tells whether the slot comes from an open planned earlier. Close, note and export pass
// opens_dataset as it stood before their step; an open passes false.
exec::Op dataset_op(const context::Context& ctx, session::SessionCommand command, bool from_plan) {
  return exec::Op::Command{exec::PlannedCommand::check(std::move(command), ctx.families), from_plan};
}

// The planned operations of this step: `std::nullopt` ends the check
// early with nothing returned, an issue list ends it returning them.
using Early = std::optional<std::vector<Issue>>;

// Argument and path errors end the check with their issues. A wrong extension or a clash with the
// open dataset is only recorded, and the command, resource and fact are still added.
Early check_open(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const ToolEntry& tool) {
  auto args = arguments::parse<OpenArgs>(tool, checked.call.args);
  if (!args) return std::move(args.error());
  if (args->file_name.size() < 7 || !args->file_name.ends_with(".duckdb")) {
    usage(checked, "file_name", "Use a .duckdb dataset file name.");
  }
  const std::string folder = ctx.capture_folder.native();
  auto path = values::capture_path(folder, args->file_name);
  if (!path) return std::vector<Issue>{std::move(path.error())};
  if (auto outside = values::contain_path(folder, *path)) return std::vector<Issue>{std::move(*outside)};
  // Once an earlier step has planned an open or a close, state.dataset is empty and the snapshot
  // no longer describes what this step will meet, so the comparison is skipped.
  if (state.dataset && ctx.snapshot.dataset) {
    const dataset::DatasetStatus& open = *ctx.snapshot.dataset;
    // Compared as paths, element by element, so a doubled separator does not make the same file
    // look different.
    if (std::filesystem::path(open.path) == std::filesystem::path(*path)) {
      if (open.max_bytes != args->max_bytes) {
        usage(checked, "max_bytes",
              "This dataset is already open with another size policy. Use its current policy, or close it with "
              "approval before "
              "reopening.");
      }
      if (args->mode == dataset::OpenMode::create) {
        usage(checked, "mode",
              "This dataset is already open. Choose open or auto to use it; create requires a new file.");
      }
    } else {
      usage(checked, "file_name",
            "Close the current dataset before opening a different file. Closing the shared dataset requires approval.");
    }
  }
  checked.folder = ctx.capture_folder;
  session::DatasetOpenIf open;
  // Must be taken before the reset below: it names the slot the plan knows at this point, or none.
  open.expected_slot_id = state.dataset;
  open.path = utf8::lossy(*path);
  open.mode = args->mode;
  open.max_bytes = args->max_bytes;
  checked.commands.push_back(dataset_op(ctx, session::SessionCommand(std::move(open)), false));
  // With no slot known this is "dataset:empty", so opens planned from that state name one common
  // resource.
  checked.resources.insert("dataset:" + state.dataset.value_or("empty"));
  checked.facts.emplace_back("Dataset", redact::home_path(*path));
  // The slot of the new dataset is not known while planning. Clearing the old one makes
  // check_dataset_scope give later steps the placeholder instead of the slot this open replaces.
  state.dataset.reset();
  state.opens_dataset = true;
  return std::nullopt;
}

void check_close(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked) {
  // Read before the state is cleared at the end, or a close of a dataset opened in this plan would
  // lose its mark.
  const bool from_plan = state.opens_dataset;
  const auto slot = check_dataset_scope(state, checked);
  if (!slot) return;
  session::DatasetCloseIf close;
  close.slot_id = *slot;
  checked.commands.push_back(dataset_op(ctx, session::SessionCommand(std::move(close)), from_plan));
  // With both cleared, a later step that needs a dataset gets an issue until another open is
  // planned.
  state.dataset.reset();
  state.opens_dataset = false;
}

Early check_note(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, const ToolEntry& tool) {
  auto args = arguments::parse<NoteArgs>(tool, checked.call.args);
  if (!args) return std::move(args.error());
  // Trimming serves the blank test alone: the size limit and the note sent use the text as typed,
  // outer blanks included.
  if (hint::trim_white_space(args->text).empty() || args->text.size() > kNoteBytes) {
    usage(checked, "text", "Use a note of 1 to 4,096 bytes.");
  }
  const bool from_plan = state.opens_dataset;
  if (const auto slot = check_dataset_scope(state, checked)) {
    session::DatasetNoteIf note;
    note.slot_id = *slot;
    note.text = args->text;
    checked.commands.push_back(dataset_op(ctx, session::SessionCommand(std::move(note)), from_plan));
  }
  return std::nullopt;
}

// std::nullopt: go on with the budget step; a value: end with it.
std::optional<Early> check_export(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                                  const ToolEntry& tool) {
  auto args = arguments::parse<ExportArgs>(tool, checked.call.args);
  if (!args) return Early(std::move(args.error()));
  // Twice the limit must fit in 64 bits; 2^63 doubled would wrap to 0 and reserve nothing.
  if (args->max_bytes >= (std::uint64_t{1} << 63)) {
    usage(checked, "max_bytes", "The bundle limit is too large to reserve both staged and published copies.");
    // The issue is already on the call, so this ends with an empty list and skips the budget step,
    // whose total would not include this export.
    return Early();
  }
  const std::uint64_t copies = args->max_bytes * 2;
  // Written as a subtraction because the sum itself could wrap.
  if (state.planned_bytes > std::numeric_limits<std::uint64_t>::max() - copies) {
    usage(checked, "max_bytes", "The export reservation exceeds the available storage budget.");
    return Early();
  }
  const std::uint64_t reservation = state.planned_bytes + copies;
  const std::string folder = ctx.capture_folder.native();
  auto path = values::capture_path(folder, args->folder);
  if (!path) return Early(folder_issue(std::move(path.error())));
  if (auto outside = values::contain_path(folder, *path)) return Early(std::vector<Issue>{std::move(*outside)});
  struct stat st {};
  // Success means that something of this name exists, be it a file or a folder.
  if (::stat(path->c_str(), &st) == 0)
    usage(checked, "folder", "Choose a new export folder; this folder already exists.");
  const bool from_plan = state.opens_dataset;
  const auto slot = check_dataset_scope(state, checked);
  // The missing dataset is already recorded; the budget step still runs on what earlier steps
  // planned.
  if (!slot) return std::nullopt;
  checked.folder = ctx.capture_folder;
  auto root = values::canonical_root(folder);
  if (!root) return Early(std::vector<Issue>{std::move(root.error())});
  auto timeout = check_timeout(args->timeout, kExportTimeoutMs);
  if (!timeout) return Early(std::vector<Issue>{std::move(timeout.error())});

  session::DatasetExportIf out;
  out.slot_id = *slot;
  out.output = utf8::lossy(*path);
  out.approved_root = utf8::lossy(*root);
  out.formats = {args->format};
  out.tables = args->tables.value_or(std::vector<std::string>{});
  out.since_ms = args->since_ms;
  out.until_ms = args->until_ms;
  out.storage = ctx.policy;
  out.max_bytes = args->max_bytes;
  out.timeout_ms = *timeout;
  checked.commands.push_back(dataset_op(ctx, session::SessionCommand(std::move(out)), from_plan));
  // Set only after the last early return, so an export that ended early reserves nothing for later
  // steps.
  state.planned_bytes = reservation;
  checked.facts.emplace_back("New folder", redact::home_path(*path));
  checked.facts.emplace_back("Bundle limit", format_bytes(args->max_bytes));
  checked.facts.emplace_back("Data reservation (two copies)", format_bytes(copies));
  return std::nullopt;
}

}  // namespace

// The pointer only selects the overload by type and is not read. The records have static storage,
// so the references stay valid.
const arguments::Record<OpenArgs>& argument_record(const OpenArgs*) { return kOpen; }
const arguments::Record<NoteArgs>& argument_record(const NoteArgs*) { return kNote; }
const arguments::Record<ExportArgs>& argument_record(const ExportArgs*) { return kExport; }

std::optional<std::string> check_dataset_scope(const exec::PlanState& state, exec::Checked& checked) {
  std::optional<std::string> slot = state.dataset;
  // A known slot wins. Steps after the same planned open all name the placeholder, and so share a
  // resource just as steps on a real slot do.
  if (!slot && state.opens_dataset) slot = std::string(kPlaceholderSlot);
  if (!slot) {
    checked.issue(issue_for_field(std::string("dataset"), "Open a dataset before using its data."));
    return std::nullopt;
  }
  checked.resources.insert("dataset:" + *slot);
  return slot;
}

Result<std::uint64_t, Issue> check_timeout(std::string_view text, std::uint64_t max_ms) {
  auto read = values::duration("timeout", text, 1000);
  if (!read) return unexpected(std::move(read.error()));
  // The limit itself passes: for an export 600,000 ms is accepted and 601,000 ms is refused.
  if (read->first > max_ms) {
    return unexpected(issue_for_field(std::string("timeout"), fmt::format("Use {} no longer than {}.", "timeout",
                                                                          scheduling::format_duration(max_ms))));
  }
  return read->first;
}

std::vector<Issue> folder_issue(Issue issue) {
  // The path check words its issue for a file name, but this call's argument is a folder. An issue
  // on another field passes unchanged.
  if (issue.field == "file_name") {
    issue.field = "folder";
    issue.message = "Enter a new folder name inside the capture folder. Use a simple name without a path.";
  }
  return {std::move(issue)};
}

std::vector<Issue> check_dataset_tools(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked) {
  // Tested before any parsing, so a refused call adds no command and leaves the plan state as it
  // was.
  if (!state.output_form && !ctx.data_permission) {
    return {issue_for_field(std::nullopt,
                            "Allow data access before sending camera dataset rows or notes to the assistant.")};
  }
  const ToolEntry* tool = entry(checked.call.tool);
  // An unknown tool gives an empty name that matches no branch, so *tool is reached only when an
  // entry was found.
  const std::string_view name = tool ? tool->name : std::string_view();
  if (name == "open_dataset") {
    if (auto early = check_open(ctx, state, checked, *tool)) return std::move(*early);
  } else if (name == "close_dataset") {
    check_close(ctx, state, checked);
  } else if (name == "annotate_dataset") {
    if (auto early = check_note(ctx, state, checked, *tool)) return std::move(*early);
  } else if (name == "export_dataset") {
    if (auto early = check_export(ctx, state, checked, *tool)) return early->value_or(std::vector<Issue>{});
  } else {
    checked.issue(issue_for_field(std::string("tool"), "Choose a data action from tools list."));
  }
  // Held at 0 once usage passes the limit, since the unsigned difference would wrap to a huge
  // remainder. With a limit of 100 and 70 used, 30 are left, and an export of 20, reserved twice
  // as 40, is too much.
  const std::uint64_t left = ctx.policy.max_bytes > ctx.used_bytes ? ctx.policy.max_bytes - ctx.used_bytes : 0;
  // Counts earlier steps too, so a note planned after an oversized export is reported as well.
  // With nothing planned the test passes even when nothing is left.
  if (state.planned_bytes > left) {
    usage(checked, "max_bytes", "The data reservation exceeds the available storage budget.", IssueCode::storage_full);
  }
  return {};
}

}  // namespace rudivedava::tools::data
