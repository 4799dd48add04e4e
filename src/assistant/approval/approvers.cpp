/*
 * Carries approval requests from the asking thread to an inbox and brings the answers back.
 * request registers an Answer in pending_, pushes the request onto the shared queue and waits;
 * respond finds that Answer by run id and request id and fills it. The queue, the pending_ table
 * and each Answer have their own mutex. respond takes the Answer's mutex while holding the
 * table's, whereas request never holds two at once, so the locks cannot deadlock; keep that order.
 */
#include "assistant/approval/approvers.hpp"

namespace rudivedava::assistant::approval {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct ApprovalInbox::Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<ApprovalRequest> items;
  // items.size(), stored under the lock: a look finds an empty inbox, the
  // tick's usual case, without taking it.
  std::atomic<std::size_t> count{0};
  // Read under the same mutex as the push, so no request enters the queue after the inbox has
  // closed it.
  bool closed = false;
};

// A single-use answer path: written once by respond, read by the request.
struct ChannelApprover::Answer {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<ApprovalDecision> decision;
  bool reader_gone = false;
};

ApprovalInbox::~ApprovalInbox() {
  // A moved-from inbox has no queue and must not close the one it handed over.
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  queue_->closed = true;
  // Callers whose requests are dropped here are not woken; they return at their timeout or when
  // stopped.
  queue_->items.clear();
  queue_->count.store(0, std::memory_order_release);
}

// count_ points into the queue, which queue_ keeps alive. It is read from queue_, so that member
// must stay declared first.
ApprovalInbox::ApprovalInbox(std::shared_ptr<Queue> queue) : queue_(std::move(queue)), count_(&queue_->count) {}

std::optional<ApprovalRequest> ApprovalInbox::take(milliseconds wait) {
  std::unique_lock lock(queue_->mutex);
  // A zero wait only looks: a timed wait with a deadline already passed
  // still sleeps out the kernel's timer slack, tens of microseconds, which
  // the window's tick cannot afford.
  if (wait > milliseconds::zero()) queue_->ready.wait_for(lock, wait, [&] { return !queue_->items.empty(); });
  if (queue_->items.empty()) return std::nullopt;
  ApprovalRequest next = std::move(queue_->items.front());
  queue_->items.pop_front();
  queue_->count.store(queue_->items.size(), std::memory_order_release);
  return next;
}

std::pair<std::shared_ptr<ChannelApprover>, ApprovalInbox> ChannelApprover::make(Now now) {
  auto queue = std::make_shared<ApprovalInbox::Queue>();
  if (!now) now = [] { return Clock::now(); };
  return {std::make_shared<ChannelApprover>(queue, std::move(now)), ApprovalInbox(queue)};
}

ChannelApprover::ChannelApprover(std::shared_ptr<ApprovalInbox::Queue> queue, Now now)
    : queue_(std::move(queue)), now_(std::move(now)) {}

ApprovalDecision ChannelApprover::request(ApprovalRequest request, const std::shared_ptr<std::atomic<bool>>& stop,
                                          milliseconds timeout) {
  auto stopped = [&] { return stop && stop->load(); };
  if (stopped()) return ApprovalDecision::cancelled();

  const std::pair<std::string, std::uint64_t> key{request.run_id, request.request_id};
  auto answer = std::make_shared<Answer>();
  {
    std::lock_guard lock(mutex_);
    // A second request under a key still waiting ends at once and leaves the first one's entry
    // untouched.
    if (pending_.contains(key)) return ApprovalDecision::timeout();
    pending_.emplace(key, answer);
  }

  // Wrapped in a lambda so that each return inside still passes through the cleanup below.
  auto result = [&]() -> ApprovalDecision {
    {
      std::lock_guard lock(queue_->mutex);
      if (queue_->closed) return ApprovalDecision::timeout();
      queue_->items.push_back(std::move(request));
      queue_->count.store(queue_->items.size(), std::memory_order_release);
    }
    queue_->ready.notify_one();

    const auto start = now_();
    if (stopped()) return ApprovalDecision::cancelled();
    // Clamped at zero in case the supplied clock steps back.
    auto elapsed = [&] { return std::max(Clock::duration::zero(), now_() - start); };
    std::unique_lock lock(answer->mutex);
    while (true) {
      const auto spent = elapsed();
      if (spent >= timeout) return ApprovalDecision::timeout();
      // Nothing signals the condition when stop is raised, so the wait is cut up to look at it. A
      // timeout of 600 ms gives slices of about 250, 250 and 100 ms.
      const auto slice = std::min<Clock::duration>(milliseconds(250), timeout - spent);
      answer->ready.wait_for(lock, slice, [&] { return answer->decision.has_value(); });
      if (answer->decision) {
        // Stop and the deadline win over an answer that has already arrived, so a late approval
        // does not let the call run.
        if (stopped()) return ApprovalDecision::cancelled();
        if (elapsed() < timeout) return std::move(*answer->decision);
        return ApprovalDecision::timeout();
      }
      if (stopped()) return ApprovalDecision::cancelled();
    }
  }();

  {
    std::lock_guard lock(answer->mutex);
    // From here until the entry is erased, respond can still find this Answer, but returns false.
    answer->reader_gone = true;
  }
  std::lock_guard lock(mutex_);
  // respond may have erased the entry already and another request may have taken the key, so only
  // this request's own Answer is removed.
  if (auto it = pending_.find(key); it != pending_.end() && it->second == answer) pending_.erase(it);
  return result;
}

bool ChannelApprover::respond(const std::string& run_id, std::uint64_t request_id, ApprovalDecision decision) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find({run_id, request_id});
  if (it == pending_.end()) return false;
  auto answer = std::move(it->second);
  // Erasing makes the answer single-use: a second respond for the same request finds nothing and
  // returns false.
  pending_.erase(it);
  {
    std::lock_guard answer_lock(answer->mutex);
    if (answer->reader_gone) return false;
    answer->decision = std::move(decision);
  }
  answer->ready.notify_one();
  return true;
}

ApprovalDecision DenyApprover::request(ApprovalRequest, const std::shared_ptr<std::atomic<bool>>& stop, milliseconds) {
  if (stop && stop->load()) return ApprovalDecision::cancelled();
  return ApprovalDecision::denied(actor_);
}

}  // namespace rudivedava::assistant::approval
