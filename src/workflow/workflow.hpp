#pragma once
// Workflow files: a versioned JSON document listing ordered session
// operations, each with an optional camera. Loading reads and checks every
// step before any runs, and a step keeps its checked operation, which runs
// without being checked again; the plan is the checked steps as JSON.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/families.hpp"
#include "json/json.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::workflow {

inline constexpr std::uint64_t kVersion = 1;
inline constexpr std::size_t kMaxBytes = 1048576;
inline constexpr std::size_t kMaxSteps = 256;

struct Step {
  std::optional<std::string> camera;
  session::CheckedCommand command;

  // {"camera"?, "command"} with the operation's sign-in left out.
  json::Value to_value() const;
};

struct Workflow {
  std::vector<Step> steps;

  // {"step_count":N,"steps":[{"step":1,"camera"?:…,"command":…}]}, with
  // credentials in URLs redacted.
  json::Value plan() const;
};

// Reads the file ("-": standard input, relative paths then resolving in
// `caller_dir`); relative outputs and media selectors resolve beside the
// file. Fails with "cannot read workflow file {}", "invalid workflow JSON",
// "unsupported workflow version {}; expected 1" or the first step's fault.
// Steps are checked against the calling process's `families`.
Workflow load(const camera::SourceFamilies& families, const std::filesystem::path& path,
              const std::filesystem::path& caller_dir);

// The document text, relative names resolving in `base`.
Workflow parse(const camera::SourceFamilies& families, std::string_view text, const std::filesystem::path& base);

}  // namespace rudivedava::workflow
