#pragma once
// A task's side of ending a conversation segment: bring its picture of the
// session up to date, take fresh images where the model may see them,
// gather and render the checkpoint, and continue in the new segment.

#include <map>
#include <string>

#include "assistant/run/runtime.hpp"
#include "assistant/segment/rollover.hpp"

namespace rudivedava::assistant::run {

// The cameras, and the Base64 bytes of their images, a rollover inspects.
struct FreshImageBudget {
  std::uint64_t cameras = 7;
  std::uint64_t base64_bytes = 4'194'304;
};
FreshImageBudget fresh_image_budget(ProviderId provider);

// The checkpoint of the task as it stands now.
segment::Checkpoint gather_checkpoint(const Runtime& rt);

// On failure the task keeps its conversation and segment, unless only the
// "rollover" record could not be written.
Result<std::monostate> roll_over_segment(Runtime& rt, segment::RolloverReason reason,
                                         const std::map<std::string, std::string>& aliases);

}  // namespace rudivedava::assistant::run
