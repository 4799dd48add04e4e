#pragma once
// What the capture panel's scheduled jobs hear: Refresh and Stop from the
// section, and the session's answers to them.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "message_list/message_list.hpp"
#include "replies/capture.hpp"

namespace rudivedava::gui::features::scheduled_jobs {

// Refresh in the section's heading: the selected camera's list, asked again.
struct RefreshJobs {};
// Stop on a job's card.
struct CancelJob {
  std::uint64_t job = 0;
};
// The list a refresh brought for the camera, or why none came.
struct JobsListed {
  std::string camera;
  Result<replies::JobsReply> reply = replies::JobsReply{};
};
// What the session said to a Stop.
struct JobCancelled {
  std::string camera;
  Result<replies::CancelReply> reply = replies::CancelReply{};
};

RDV_MESSAGE_LIST(Msg, RefreshJobs, CancelJob, JobsListed, JobCancelled);

}  // namespace rudivedava::gui::features::scheduled_jobs
