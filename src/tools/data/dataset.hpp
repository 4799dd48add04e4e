#pragma once
// The checks of the four tools that change the session's dataset or write
// from it: open_dataset, close_dataset, annotate_dataset and export_dataset.
// Each plans one dataset operation that acts only on the dataset it expects,
// adds the facts a person reviews, and leaves the plan state as the step
// leaves the dataset and the storage it reserves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/command.hpp"
#include "tools/arguments/reader.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/exec/plan.hpp"
#include "tools/issue.hpp"

namespace rudivedava::tools::data {

struct OpenArgs {
  std::string file_name;
  dataset::OpenMode mode = dataset::OpenMode::auto_;
  std::uint64_t max_bytes = 0;
};

struct NoteArgs {
  std::string text;
};

struct ExportArgs {
  std::string folder;
  dataset::ExportFormat format = dataset::ExportFormat::csv;
  std::optional<std::vector<std::string>> tables;  // none: the standard bundle
  std::optional<std::uint64_t> since_ms;
  std::optional<std::uint64_t> until_ms;
  std::uint64_t max_bytes = 0;
  std::string timeout;
};

const arguments::Record<OpenArgs>& argument_record(const OpenArgs*);
const arguments::Record<NoteArgs>& argument_record(const NoteArgs*);
const arguments::Record<ExportArgs>& argument_record(const ExportArgs*);

// Stands for the dataset an earlier step of the plan opens.
inline constexpr std::string_view kPlaceholderSlot = "00000000000000000000000000000000";

// The check of a dataset tool's call: adds facts, operations and some
// issues to the call, and returns the issues the caller appends.
std::vector<Issue> check_dataset_tools(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked);

// The plan checker's step for the four tools: their checks, with the
// issues they return appended to the call.
void check(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked);

// The slot a data step works on, named among the call's resources: the
// open one, else the placeholder while an open is pending; else an issue.
std::optional<std::string> check_dataset_scope(const exec::PlanState& state, exec::Checked& checked);

// A "timeout" duration from 1 s to `max_ms`.
Result<std::uint64_t, Issue> check_timeout(std::string_view text, std::uint64_t max_ms);

// The name check's issue of an export folder, told about a folder.
std::vector<Issue> folder_issue(Issue issue);

}  // namespace rudivedava::tools::data
