/*
 * Decides whether a checked call must go to a person, and keeps the grants that cover later calls
 * of the run. record stores a grant under the call's binding, granted looks it up by the same
 * binding, and the invalidate functions drop grants by camera or resource.
 */
#include "assistant/approval/policy.hpp"

#include <limits>

namespace rudivedava::assistant::approval {

using tools::Risk;

bool ApprovalPolicy::requires_approval(const tools::exec::Checked& call) const {
  if (call.risk == Risk::observe) return false;
  if (granted(call)) return false;
  // A human_only call always gets here, since granted never finds a grant for it. A disruptive
  // call needs approval even in autonomous mode, unless a grant matched above.
  if (autonomous_) return call.risk == Risk::disruptive || call.risk == Risk::human_only;
  return true;
}

std::optional<session::SessionActor> ApprovalPolicy::granted(const tools::exec::Checked& call) const {
  if (call.risk == Risk::human_only) return std::nullopt;
  auto it = grants_.find(binding(call));
  if (it == grants_.end()) return std::nullopt;
  return it->second;
}

void ApprovalPolicy::decline() {
  // Stops at the maximum, so the count cannot wrap to zero.
  if (declines_ < std::numeric_limits<std::uint32_t>::max()) ++declines_;
}

ApprovalDecision ApprovalPolicy::record(const tools::exec::Checked& call, const ApprovalDecision& decision) {
  using Kind = ApprovalDecision::Kind;
  switch (decision.kind) {
    case Kind::approved: {
      bool person = decision.by.kind == session::ActorKind::human;
      if (person) {
        try {
          decision.by.validate();
        } catch (const Error&) {
          person = false;
        }
      }
      // An approval from anyone but a valid human actor becomes a denial and counts as a decline.
      if (!person) {
        decline();
        return ApprovalDecision::denied(decision.by, kPersonMustApprove);
      }
      const bool remember = decision.for_run && call.risk != Risk::human_only;
      if (remember) grants_.insert_or_assign(binding(call), decision.by);
      // The returned decision shows what was really kept: a for-run approval of a human_only call
      // comes back as once.
      return ApprovalDecision::approved(decision.by, remember);
    }
    case Kind::denied:
    case Kind::timeout: decline(); return decision;
    // A cancelled request is not counted as a decline.
    case Kind::cancelled: return decision;
  }
  return decision;
}

void ApprovalPolicy::invalidate_camera(const std::string& camera) {
  // Grants without a camera stay.
  std::erase_if(grants_, [&](const auto& grant) { return grant.first.camera && *grant.first.camera == camera; });
}

void ApprovalPolicy::invalidate_data_resource(const std::string& resource) {
  std::erase_if(grants_, [&](const auto& grant) { return grant.first.resources.contains(resource); });
}

}  // namespace rudivedava::assistant::approval
