#include "gui/jobs/kinds.hpp"

#include <algorithm>
#include <array>

namespace rudivedava::gui::jobs {

namespace {

using session::activity::ActivityState;
using session::activity::SessionActivity;

// The operation word of each kind, in the kinds' order.
constexpr std::array<std::string_view, 26> kWords = {
    "discover", "network_scan", "connect", "disconnect", "start", "stop", "capture", "auto", "manual", "auto",
    "features", "schedule", "jobs", "cancel_job", "forward", "stop_forward", "dataset_open", "dataset_close",
    "dataset_note", "dataset_export", "set", "set_many", "read_setup", "setup_diff", "apply_setup", "execute",
};

bool under_way(const SessionActivity& r) { return r.state == ActivityState::queued || r.state == ActivityState::running; }

bool someone_else(const SessionActivity& r, std::string_view own_actor) { return r.actor.id != own_actor; }

}  // namespace

bool stands_for(const Job& job, const SessionActivity& record) {
  const auto feature_is = [&](std::string_view f) { return record.feature && *record.feature == f; };
  switch (job.kind) {
    case JobKind::start: return record.operation == "start" || (record.operation == "execute" && feature_is("AcquisitionStart"));
    case JobKind::stop: return record.operation == "stop" || (record.operation == "execute" && feature_is("AcquisitionStop"));
    case JobKind::set:
    case JobKind::execute:
      return record.operation == kWords[static_cast<std::size_t>(job.kind)] && feature_is(job.feature);
    default: return record.operation == kWords[static_cast<std::size_t>(job.kind)];
  }
}

bool other_client_busy(std::span<const SessionActivity> activity, const Job& job,
                       const std::optional<std::string>& camera, std::string_view own_actor) {
  return std::any_of(activity.begin(), activity.end(), [&](const SessionActivity& r) {
    return someone_else(r, own_actor) && under_way(r) && (!camera || r.camera == camera) && stands_for(job, r);
  });
}

bool other_client_on(std::span<const SessionActivity> activity, const std::string& camera, std::string_view own_actor) {
  return std::any_of(activity.begin(), activity.end(), [&](const SessionActivity& r) {
    return someone_else(r, own_actor) && under_way(r) && r.camera == camera;
  });
}

}  // namespace rudivedava::gui::jobs
