#pragma once
// The comparison of a saved setup with the camera, from its plan: the
// values that already hold, the changes with their risk, the values that
// cannot be applied and why, and what happens to automatic control.

#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/history/setup/plan.hpp"
#include "json/json.hpp"
#include "replies/setup.hpp"
#include "types/types.hpp"

namespace rudivedava::engine::history::setup {

// "reversible" for image-quality features and the bank-wise selectors,
// "disruptive" otherwise.
std::string_view change_risk(std::string_view feature);

// `unavailable`: deferred values that stayed unavailable after a restore.
replies::SetupReply diff_rows(const Plan& plan, const types::CameraInfo& camera,
                              const std::optional<std::set<Address>>& unavailable);

// (address, saved value) of the rows a restore writes or checks: "same"
// and "change", deferred ones included, in plan order.
std::vector<std::pair<Address, json::Value>> applicable_values(const std::vector<PlanRow>& rows);

}  // namespace rudivedava::engine::history::setup
