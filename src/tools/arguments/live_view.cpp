/*
 * Plans the starting and stopping of live view on one camera. The camera text is resolved first,
 * then a start may gain a warning while a stop may be refused, and what remains is handed on as
 * one session command. The plan state is read for recordings and jobs and updated last, so later
 * steps of the plan see the stream as this step will leave it.
 */
#include <fmt/format.h>

#include "tools/arguments/control.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools::arguments {

// Taking the maximum means a higher risk set earlier is kept.
void raise_to_disruptive(exec::Checked& checked) { checked.risk = std::max(checked.risk, Risk::disruptive); }

void check_live_view(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked, std::string_view text,
                     bool start) {
  const auto camera = require_connected(ctx, state, checked, text);
  if (!camera) return;
  const std::string& id = camera->camera.id;
  if (start) {
    // Without a snapshot the camera's family cannot be looked up, so a start then passes without
    // this warning.
    if (camera->snapshot && ctx.families.describe(camera->snapshot->info).capabilities.document_scanner) {
      raise_to_disruptive(checked);
      checked.issue(Issue{IssueCode::usage, Severity::warning, std::string("camera"),
                          "Starting a document scanner can feed and scan pages."});
    }
  } else {
    const bool busy = state.forwarding.contains(id);
    const auto jobs = state.active_jobs.find(id);
    const std::uint64_t active = jobs == state.active_jobs.end() ? 0 : jobs->second;
    // With 2 active jobs and no recording the text reads "Stopping would stop acquisition and
    // cancel 2 scheduled captures; stop them first." The return leaves the stop unplanned and the
    // plan state unchanged.
    if (busy || active > 0) {
      std::string schedules;
      if (active > 0)
        schedules = fmt::format(" and cancel {} scheduled capture{}", grouped(active), active == 1 ? "" : "s");
      usage_issue(checked, "camera",
                  fmt::format("Stopping would {}{}; stop them first.", busy ? "end the recording" : "stop acquisition",
                              schedules));
      raise_to_disruptive(checked);
      return;
    }
  }
  checked.summary = fmt::format("{} live view on {}.", start ? "Start" : "Stop", id);
  push_camera_command(ctx, checked, camera->camera,
                      start ? session::SessionCommand(session::Start{}) : session::SessionCommand(session::Stop{}));
  // A refused command must not alter what later steps believe about the stream.
  if (checked.passes()) state.streaming[id] = start;
}

}  // namespace rudivedava::tools::arguments
