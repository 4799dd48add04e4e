/*
 * Tells whether another client is already doing what a job here would do. operation_of maps a job
 * kind to the operation that records carry, stands_for compares one record with a job through it,
 * and the two other_client functions scan the given records with these tests. Nothing is kept
 * between calls, so an answer holds only for the records passed in.
 */
#include "gui/jobs/kinds.hpp"

#include <algorithm>

#include "session_protocol/command.hpp"

namespace rudivedava::gui::jobs {

namespace {

using session::op_of;
using session::activity::ActivityState;
using session::activity::SessionActivity;

bool under_way(const SessionActivity& r) { return r.state == ActivityState::queued || r.state == ActivityState::running; }

bool someone_else(const SessionActivity& r, std::string_view own_actor) { return r.actor.id != own_actor; }

}  // namespace

session::Op operation_of(JobKind kind) {
  namespace s = session;
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a kind is added.
  switch (kind) {
    case JobKind::discover: return op_of<s::Discover>;
    case JobKind::network_scan: return op_of<s::NetworkScan>;
    case JobKind::connect: return op_of<s::Connect>;
    case JobKind::disconnect: return op_of<s::Disconnect>;
    case JobKind::start: return op_of<s::Start>;
    case JobKind::stop: return op_of<s::Stop>;
    case JobKind::capture: return op_of<s::Capture>;
    case JobKind::auto_control:
    case JobKind::auto_balance: return op_of<s::Auto>;
    case JobKind::manual: return op_of<s::Manual>;
    case JobKind::features: return op_of<s::Features>;
    case JobKind::schedule: return op_of<s::Schedule>;
    case JobKind::jobs: return op_of<s::Jobs>;
    case JobKind::cancel_job: return op_of<s::CancelJob>;
    case JobKind::forward: return op_of<s::Forward>;
    case JobKind::stop_forward: return op_of<s::StopForward>;
    case JobKind::dataset_open: return op_of<s::DatasetOpen>;
    case JobKind::dataset_close: return op_of<s::DatasetClose>;
    case JobKind::dataset_note: return op_of<s::DatasetNote>;
    case JobKind::dataset_export: return op_of<s::DatasetExport>;
    case JobKind::set: return op_of<s::Set>;
    case JobKind::set_many: return op_of<s::SetMany>;
    case JobKind::read_setup: return op_of<s::ReadSetup>;
    case JobKind::setup_diff: return op_of<s::SetupDiff>;
    case JobKind::apply_setup: return op_of<s::ApplySetup>;
    case JobKind::execute: return op_of<s::Execute>;
  }
  return op_of<s::Discover>;  // not reached: every kind is named above
}

bool stands_for(const Job& job, const SessionActivity& record) {
  const auto feature_is = [&](std::string_view f) { return record.feature && *record.feature == f; };
  const bool executes = record.operation == op_of<session::Execute>;
  switch (job.kind) {
    // An execute record for AcquisitionStart matches both a start job and an execute job naming
    // that feature. With another feature the break leads to the plain comparison below, where
    // Execute is not Start.
    case JobKind::start:
      if (executes && feature_is("AcquisitionStart")) return true;
      break;
    case JobKind::stop:
      if (executes && feature_is("AcquisitionStop")) return true;
      break;
    case JobKind::set:
    case JobKind::execute:
      // A record without a feature never matches. One with the same feature must still pass the
      // operation test below, so setting a feature does not count as executing it.
      if (!feature_is(job.feature)) return false;
      break;
    default: break;
  }
  return record.operation == operation_of(job.kind);
}

bool other_client_busy(std::span<const SessionActivity> activity, const Job& job,
                       const std::optional<std::string>& camera, std::string_view own_actor) {
  // No records means not busy. An empty `camera` skips the camera test, so a match on any camera
  // counts.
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
