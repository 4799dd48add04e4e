#pragma once
// Which calls of an assistant task need a person, the approvals a person
// gave for the rest of the run, and the count of approvals that came to
// nothing. Belongs to the task's thread.

#include <cstdint>
#include <map>
#include <optional>

#include "assistant/approval/approval.hpp"

namespace rudivedava::assistant::approval {

inline constexpr const char* kPersonMustApprove = "A person must approve this action.";

class ApprovalPolicy {
 public:
  explicit ApprovalPolicy(bool autonomous) : autonomous_(autonomous) {}

  // Observations never; a call a grant covers never; otherwise every call
  // of a supervised task, and disruptive and human_only ones of an
  // autonomous task.
  bool requires_approval(const tools::exec::Checked& call) const;
  // The person who approved this call for the run; never for human_only.
  std::optional<session::SessionActor> granted(const tools::exec::Checked& call) const;
  // The decision as the task acts on it: an approval counts only from a
  // valid human actor (anything else becomes a denial, "A person must
  // approve this action."), a grant is stored when the person asked to
  // remember and the risk allows it; denials and timeouts count as
  // declines, cancellations do not.
  ApprovalDecision record(const tools::exec::Checked& call, const ApprovalDecision& decision);

  // Forget the grants bound to a camera id / naming a data resource.
  void invalidate_camera(const std::string& camera);
  void invalidate_data_resource(const std::string& resource);

  std::uint32_t declines() const { return declines_; }
  bool autonomous() const { return autonomous_; }
  std::size_t grant_count() const { return grants_.size(); }

 private:
  void decline();

  std::map<ApprovalBinding, session::SessionActor> grants_;
  std::uint32_t declines_ = 0;
  bool autonomous_ = false;
};

}  // namespace rudivedava::assistant::approval
