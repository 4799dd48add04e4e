#pragma once
// The plan file: the portable form of a list of action calls that a person
// reviews, saves and runs later. One small JSON document of a fixed
// version, at most 64 calls and 256 KiB, written once as a new private file
// and never holding a credential: a stream password is entered when the
// plan runs, and a plan whose arguments carry credentials cannot be saved.
// Whether the calls can run is decided when they are checked, not here.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "tools/call.hpp"

namespace rudivedava::tools::plan {

inline constexpr std::uint32_t kPlanVersion = 1;
inline constexpr std::size_t kMaxPlanCalls = 64;
inline constexpr std::size_t kMaxPlanBytes = 262'144;

struct PlanDocument {
  std::uint32_t version = kPlanVersion;
  std::vector<ToolCall> calls;  // in execution order

  // The number of calls; throws the first refusal: "Use plan version 1.",
  // "A plan must contain 1 to 64 calls.", "Step N names an unknown tool; use
  // tools list.", "Step N is an observation; plans contain control, capture
  // or configure tools only.", "Step N: " and the first schema issue.
  std::size_t validate() const;

  bool operator==(const PlanDocument&) const = default;
};

// A document that passed validate. Above 256 KiB: "Use a plan no larger
// than 256 KiB." unread; the strict reader's error unchanged; a value of
// the wrong shape: "Read a plan object with version and calls." over the
// reader's cause; then validate's refusal.
PlanDocument parse(std::string_view bytes);

// The file text: two-space indented JSON, "version" before "calls", "tool"
// before "args", argument keys in byte order. Throws validate's refusal,
// "This plan file contains stream credentials. Remove them before exporting
// the plan." or "Use a plan no larger than 256 KiB.".
std::string to_json(const PlanDocument& document);

// Creates `path` as a new file of mode 0600 holding to_json and a line
// feed. An existing file is never replaced: "Create a new plan file." over
// the system's error. A failure after creation leaves the partial file.
void write(const std::filesystem::path& path, const PlanDocument& document);

// Whether a value carries credentials: a key "password" or "secret" at any
// depth, a URL with user information, or a text the output redaction
// changes inside a URL (a stream key, a credential query value).
bool has_stream_credentials(const json::Value& value);

}  // namespace rudivedava::tools::plan
