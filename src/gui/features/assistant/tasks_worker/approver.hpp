#pragma once
// The task's approver at the sheet: each request goes to the sheet over the
// approval channel, and the secret a person types into the approval card
// reaches the tool that needs it through the secret store, never through
// the task's messages or logs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "assistant/approval/approvers.hpp"
#include "sys/secret.hpp"
#include "tools/exec/secret_source.hpp"

namespace rudivedava::gui::features::assistant::tasks_worker {

// The field under which the approval card stores the typed secret.
inline constexpr std::string_view kTypedField = "secret";

// Secrets typed for the current approval, by (approval slot, field name).
// Every text is zeroed when it leaves the store.
class Secrets final : public tools::exec::SecretSource {
 public:
  // A copy for the tool, which zeroes it after use; the slot's typed
  // secret when no entry has that field.
  std::optional<std::string> secret(tools::StepId slot, std::string_view field) override;
  // Replaces any earlier secret under the key.
  void store(std::uint64_t slot, std::string field, sys::SecretBuffer secret);
  void remove(std::uint64_t slot, std::string_view field);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::uint64_t, std::string>, sys::SecretBuffer, std::less<>> entries_;
};

class GuiApprover final : public rudivedava::assistant::approval::Approver {
 public:
  GuiApprover(std::shared_ptr<rudivedava::assistant::approval::ChannelApprover> approver, std::shared_ptr<Secrets> secrets)
      : approver_(std::move(approver)), secrets_(std::move(secrets)) {}

  // Clears the secrets first, so a secret typed for an earlier action never
  // reaches a later one, then waits for the sheet's answer.
  rudivedava::assistant::approval::ApprovalDecision request(rudivedava::assistant::approval::ApprovalRequest request,
                                                           const std::shared_ptr<std::atomic<bool>>& stop,
                                                           std::chrono::milliseconds timeout) override;

  const std::shared_ptr<rudivedava::assistant::approval::ChannelApprover>& approver() const { return approver_; }
  const std::shared_ptr<Secrets>& secrets() const { return secrets_; }

 private:
  std::shared_ptr<rudivedava::assistant::approval::ChannelApprover> approver_;
  std::shared_ptr<Secrets> secrets_;
};

}  // namespace rudivedava::gui::features::assistant::tasks_worker
