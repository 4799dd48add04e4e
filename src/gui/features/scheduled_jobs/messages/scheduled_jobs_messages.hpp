#pragma once
// What the capture panel's scheduled jobs hear: Refresh and Stop from the
// section, and the session's answers to them.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "replies/capture.hpp"

namespace rudivedava::gui::features::scheduled_jobs {

// Refresh in the section's heading: the selected camera's list, asked again.
struct RefreshJobs {
  static constexpr std::string_view name = "RefreshJobs";
};
// Stop on a job's card.
struct CancelJob {
  static constexpr std::string_view name = "CancelJob";
  std::uint64_t job = 0;
};
// The list a refresh brought for the camera, or why none came.
struct JobsListed {
  static constexpr std::string_view name = "JobsListed";
  std::string camera;
  Result<replies::JobsReply> reply = replies::JobsReply{};
};
// What the session said to a Stop.
struct JobCancelled {
  static constexpr std::string_view name = "JobCancelled";
  std::string camera;
  Result<replies::CancelReply> reply = replies::CancelReply{};
};

using Msg = std::variant<RefreshJobs, CancelJob, JobsListed, JobCancelled>;

// The alternative's name ("CancelJob"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::scheduled_jobs
