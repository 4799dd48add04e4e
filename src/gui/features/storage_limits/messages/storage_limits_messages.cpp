#include "gui/features/storage_limits/messages/storage_limits_messages.hpp"

namespace rudivedava::gui::features::storage_limits {

std::variant<Policy, std::string> Policy::try_from(const storage::StoragePolicy& policy) {
  try {
    policy.validate();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return Policy{policy.max_age_seconds, policy.max_bytes, policy.max_files, policy.on_full == "delete-oldest"};
}

}  // namespace rudivedava::gui::features::storage_limits
