#pragma once
// The clients that ask a person about an approval request: the one behind
// the desktop task sheet, which hands each request over a channel and waits
// for the sheet's answer, and the one that refuses everything at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "assistant/approval/approval.hpp"

namespace rudivedava::assistant::approval {

// One client that asks a person. `request` runs on the task's approval
// thread; it returns cancelled soon after `stop` is raised (it looks at
// least every 250 ms) and timeout once `timeout` has passed.
class Approver {
 public:
  virtual ~Approver() = default;
  virtual ApprovalDecision request(ApprovalRequest request, const std::shared_ptr<std::atomic<bool>>& stop,
                                   std::chrono::milliseconds timeout) = 0;
};

class ChannelApprover;

// The sheet's end of the request channel: requests in the order they were
// sent. Dropping it closes the channel; later requests end as timeout.
class ApprovalInbox {
 public:
  ApprovalInbox(ApprovalInbox&&) noexcept = default;
  ApprovalInbox& operator=(ApprovalInbox&&) noexcept = default;
  ~ApprovalInbox();

  // The next request, waiting at most `wait`; a zero wait never blocks.
  // An empty inbox, the tick's usual look, is seen here without a call.
  std::optional<ApprovalRequest> receive(std::chrono::milliseconds wait) {
    if (wait <= std::chrono::milliseconds::zero() && count_->load(std::memory_order_acquire) == 0) return std::nullopt;
    return take(wait);
  }

 private:
  friend class ChannelApprover;
  struct Queue;
  explicit ApprovalInbox(std::shared_ptr<Queue> queue);
  std::optional<ApprovalRequest> take(std::chrono::milliseconds wait);
  std::shared_ptr<Queue> queue_;
  const std::atomic<std::size_t>* count_ = nullptr;  // the queue's count of requests
};

class ChannelApprover final : public Approver {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // An approver with an empty table of waiting requests, and the inbox on
  // which its requests arrive. `now` is the monotonic clock (a test hook).
  static std::pair<std::shared_ptr<ChannelApprover>, ApprovalInbox> make(Now now = {});

  ApprovalDecision request(ApprovalRequest request, const std::shared_ptr<std::atomic<bool>>& stop,
                           std::chrono::milliseconds timeout) override;

  // Delivers a person's answer; true when it reached a request still
  // waiting under (run_id, request_id). That request may still turn it
  // into timeout or cancelled when its deadline passed or the task stops.
  bool respond(const std::string& run_id, std::uint64_t request_id, ApprovalDecision decision);

  // Private construction through make().
  ChannelApprover(std::shared_ptr<ApprovalInbox::Queue> queue, Now now);

 private:
  struct Answer;
  std::shared_ptr<ApprovalInbox::Queue> queue_;
  Now now_;
  std::mutex mutex_;
  std::map<std::pair<std::string, std::uint64_t>, std::shared_ptr<Answer>> pending_;
};

// Refuses every request at once in the name of its actor.
class DenyApprover final : public Approver {
 public:
  explicit DenyApprover(session::SessionActor actor) : actor_(std::move(actor)) {}
  ApprovalDecision request(ApprovalRequest request, const std::shared_ptr<std::atomic<bool>>& stop,
                           std::chrono::milliseconds timeout) override;

 private:
  session::SessionActor actor_;
};

}  // namespace rudivedava::assistant::approval
