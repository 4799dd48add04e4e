#include "gui/features/assistant/tasks_worker/approver.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {

std::optional<std::string> Secrets::secret(tools::StepId slot, std::string_view field) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(std::pair<std::uint64_t, std::string>(slot, std::string(field)));
  // The slot names the approved call: the one secret typed for it serves
  // whichever field its tool reads ("password" for a stream).
  if (it == entries_.end()) it = entries_.find(std::pair<std::uint64_t, std::string>(slot, std::string(kTypedField)));
  if (it == entries_.end()) return std::nullopt;
  return std::string(it->second.view());
}

void Secrets::store(std::uint64_t slot, std::string field, sys::SecretBuffer secret) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(std::pair(slot, std::move(field)), std::move(secret));
}

void Secrets::remove(std::uint64_t slot, std::string_view field) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::pair<std::uint64_t, std::string>(slot, std::string(field)));
}

void Secrets::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();  // each buffer zeroes itself as it goes
}

std::size_t Secrets::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

rudivedava::assistant::approval::ApprovalDecision GuiApprover::request(
    rudivedava::assistant::approval::ApprovalRequest request, const std::shared_ptr<std::atomic<bool>>& stop,
    std::chrono::milliseconds timeout) {
  secrets_->clear();
  return approver_->request(std::move(request), stop, timeout);
}

}  // namespace rudivedava::gui::features::assistant::tasks_worker
