#pragma once
// The kinds of the window's operations, and whether another client of the
// session runs one: each kind stands for the session operation it is
// recorded as (both automatic-control kinds for `auto`), found in the
// session's activity records with its feature, so that the window shows
// what the command line, a script or another window does to a camera as
// busy, as it shows its own operations.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "session_protocol/activity.hpp"

namespace rudivedava::gui::jobs {

enum class JobKind : std::uint8_t {
  discover, network_scan, connect, disconnect, start, stop, capture, auto_control, manual, auto_balance,
  features, schedule, jobs, cancel_job, forward, stop_forward, dataset_open, dataset_close, dataset_note,
  dataset_export, set, set_many, read_setup, setup_diff, apply_setup, execute,
};

// One operation kind; forwards say whether they go to a file, sets and
// commands name their feature.
struct Job {
  JobKind kind = JobKind::discover;
  bool recording = false;  // forward, stop_forward: the output is a file
  std::string feature;     // set, execute
  friend bool operator==(const Job&, const Job&) = default;
};

// The session operation a kind is recorded as.
session::Op operation_of(JobKind kind);

// Whether an activity record is an operation of this kind: by its
// operation, and its feature for sets and commands (starting and stopping
// a stream by its acquisition command counts as a start or stop).
bool stands_for(const Job& job, const session::activity::SessionActivity& record);

// Whether a client other than `own_actor` has an operation of this kind
// queued or running, on `camera` when one is given (a record without a
// camera then never matches).
bool other_client_busy(std::span<const session::activity::SessionActivity> activity, const Job& job,
                       const std::optional<std::string>& camera, std::string_view own_actor);

// Whether a client other than `own_actor` has any operation on `camera`
// queued or running.
bool other_client_on(std::span<const session::activity::SessionActivity> activity, const std::string& camera,
                     std::string_view own_actor);

}  // namespace rudivedava::gui::jobs
