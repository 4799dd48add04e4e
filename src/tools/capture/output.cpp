/*
 * Decides where a capture is written: to a saved destination if one is named, otherwise to the
 * capture folder. The resolved names go back into the call arguments, and the place goes into the
 * facts. The returned OutputTarget gives the caller the output name and the free space for its
 * storage check.
 */
#include <fmt/format.h>

#include "sys/text.hpp"
#include "tools/capture/capture.hpp"
#include "tools_redact/redact.hpp"
#include "tools/text.hpp"
#include "tools/values/values.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::tools::capture {

// Returns nullopt when no target can be formed, that is, for an unknown destination or a rejected
// path. A destination of the wrong kind or with a problem adds an issue but still yields a target,
// so the caller can go on and report further issues in the same pass.
std::optional<OutputTarget> check_output_target(const context::Context& ctx, const exec::PlanState& state,
                                                exec::Checked& checked, std::string_view file_name,
                                                const std::optional<std::string>& destination) {
  checked.call.args["file_name"] = std::string(file_name);
  if (destination) {
    const context::DestinationInfo* found = nullptr;
    for (const auto& d : state.destinations) {
      if (sys::iequals_ascii(d.name, *destination)) {
        found = &d;
        break;
      }
    }
    if (found == nullptr) {
      checked.issue(issue_for_field(std::string("destination"), "Choose a saved destination from list_destinations.",
                                    IssueCode::unavailable));
      return std::nullopt;
    }
    // Stores the saved spelling rather than the typed one: "nas" matching a destination called
    // "NAS" is written back as "NAS".
    checked.call.args["destination"] = found->name;
    checked.destination = *found;
    if (found->kind != "folder") {
      // Only folder destinations exist in this program; a record of another
      // kind comes from a file written elsewhere.
      checked.issue(issue_for_field(
          std::string("destination"),
          fmt::format("Choose a destination supported by this build; {} destinations are not available in it.",
                      found->kind),
          IssueCode::unsupported));
    } else if (found->problem) {
      checked.issue(issue_for_field(std::string("destination"), sentence(*found->problem), IssueCode::unavailable));
    }
    checked.facts.emplace_back("Destination", found->location);
    return OutputTarget{std::string(file_name), found->name, found->free_bytes};
  }
  const std::string folder = ctx.capture_folder.native();
  auto path = values::capture_path(folder, file_name);
  if (!path) {
    checked.issue(std::move(path.error()));
    return std::nullopt;
  }
  // Set only on this path; file_preview reads it to put the folder in front of a relative name, so
  // that call has to come after this one.
  checked.folder = ctx.capture_folder;
  checked.facts.emplace_back("Folder", redact::home_path(folder));
  return OutputTarget{utf8::lossy(*path), std::nullopt, ctx.free_bytes};
}

}  // namespace rudivedava::tools::capture
