#pragma once
// A task sheet on an injected wall clock, with a worker handle that has no
// thread behind it: the test holds the sending ends and plays the task.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "gui/features/assistant/tasks/state.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui::features::assistant::tasks::testing {

namespace tw = tasks_worker;
namespace approval = rudivedava::assistant::approval;

inline constexpr std::uint64_t kNow = 1'798'437'600'000;

struct Sheet {
  std::uint64_t wall_ms = kNow;
  State state;
  std::optional<tw::Bounded<tw::Event>::Sender> events;
  std::shared_ptr<approval::ChannelApprover> approver;
  std::optional<jobs::Channel<tw::ReviewResult>::Sender> job;

  Sheet() {
    state.wall = [this] { return wall_ms; };
    state.now_ms = wall_ms;
  }
  // A running task's handle, as a started task leaves it.
  void run() {
    auto [tx, rx] = tw::Bounded<tw::Event>::make(tw::kEventCapacity);
    auto [channel, inbox] = approval::ChannelApprover::make();
    approver = channel;
    events.emplace(std::move(tx));
    state.worker = tw::WorkerHandle{std::move(rx), std::move(inbox), {},
                                    std::make_shared<tw::GuiApprover>(channel, std::make_shared<tw::Secrets>()),
                                    std::make_shared<std::atomic<bool>>(false)};
    state.status.run_id = "run-1";
  }
  void send(tw::Event e) { events->send(std::move(e)); }
  // A review job in flight whose answer the test gives.
  void pending_job() {
    auto [tx, rx] = jobs::Channel<tw::ReviewResult>::make();
    job.emplace(std::move(tx));
    state.job.emplace(std::move(rx));
  }
  // A tick at `now`, or by default at the instant that keeps pace with the
  // injected wall clock (its start at kNow), as the system's two clocks do.
  void tick(std::optional<std::chrono::steady_clock::time_point> now = std::nullopt) {
    const auto paced = std::chrono::milliseconds(static_cast<std::int64_t>(wall_ms - kNow));
    state.apply_event(now.value_or(std::chrono::steady_clock::time_point{} + paced));
  }
};

}  // namespace rudivedava::gui::features::assistant::tasks::testing
