#pragma once
// Credential work off the task thread. Resolving a cloud provider's
// credentials can block (gcloud, the metadata server, the credential
// store), so a task runs that work on a thread of the process's set and
// waits for its one answer in slices of at most 250 ms, giving up when the
// task is stopped or its time runs out. A worker it gave up on keeps its
// place until its work returns; every such job is bounded by the deadline
// and stop flag it was given, so no place is held for long. At most 16
// workers exist at once; a seventeenth is refused at once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "assistant/agent/deps.hpp"
#include "assistant/agent/session.hpp"
#include "error/error.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::assistant::run {

inline constexpr std::size_t kMaxCredentialWorkers = 16;
inline constexpr std::string_view kWorkerThread = "rudivedava-assistant-auth";
inline constexpr std::string_view kWorkersBusy =
    "Earlier credential lookups are still finishing. Wait before starting another task.";
inline constexpr std::string_view kWorkerGone = "The assistant credential worker disconnected.";

// The task was stopped, or its deadline passed, before the work answered;
// the task's stop flag is set.
struct Cancelled {};

template <class T>
using WorkOutcome = std::variant<T, Cancelled, Error>;

namespace detail {

// The one answer of one worker.
template <class T>
struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Result<T>> answer;
  bool gone = false;

  void send(Result<T> r) {
    std::lock_guard lock(mutex);
    answer.emplace(std::move(r));
    changed.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    gone = true;
    changed.notify_all();
  }
};

}  // namespace detail

class CredentialWorkers {
 public:
  using Stop = agent::Stop;

  explicit CredentialWorkers(runtime::Threads& threads) : threads_(threads) {}

  // Runs work(its own copy of deps, the task's stop flag) on a worker and
  // waits for its answer until `deadline_ms` of the deps' clock.
  template <class T>
  WorkOutcome<T> run(const agent::Deps& deps, std::function<Result<T>(agent::Deps&, const Stop&)> work,
                     std::uint64_t deadline_ms, std::shared_ptr<Stop> stop) {
    if (!admit()) return Error(std::string(kWorkersBusy));
    auto channel = std::make_shared<detail::Channel<T>>();
    auto place = std::make_shared<Place>(count_);
    try {
      threads_.start(std::string(kWorkerThread), [channel, work = std::move(work), copy = deps, stop,
                                                  place](std::stop_token token) mutable {
        // The process shutting down stops the work as a stopped task would.
        std::stop_callback on_stop(token, [&] { stop->store(true); });
        try {
          channel->send(work(copy, *stop));
        } catch (const Error& e) {
          channel->send(unexpected(e));
        } catch (...) {
          // Ended without an answer; the waiter hears of it below.
        }
        channel->close();
        place.reset();
      });
    } catch (const Error& e) {
      return e;
    }
    place.reset();
    if (stop->load()) {
      stop->store(true);
      return Cancelled{};
    }
    for (;;) {
      std::unique_lock lock(channel->mutex);
      if (channel->answer) return take(*channel);
      const std::uint64_t now = deps.clock->now_ms();
      if (now >= deadline_ms) {
        stop->store(true);
        return Cancelled{};
      }
      const auto slice = std::chrono::milliseconds(std::min<std::uint64_t>(deadline_ms - now, 250));
      channel->changed.wait_for(lock, slice, [&] { return channel->answer.has_value() || channel->gone; });
      if (channel->answer) return take(*channel);
      if (channel->gone) return Error(std::string(kWorkerGone));
      if (stop->load()) return Cancelled{};
    }
  }

  // Workers admitted whose work has not returned yet.
  std::size_t in_flight() const { return count_->load(); }

 private:
  // A worker's place in the count, given back when the last holder drops it.
  struct Place {
    explicit Place(std::shared_ptr<std::atomic<std::size_t>> c) : count(std::move(c)) {}
    ~Place() { count->fetch_sub(1); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    std::shared_ptr<std::atomic<std::size_t>> count;
  };

  bool admit() {
    std::size_t seen = count_->load();
    do {
      if (seen >= kMaxCredentialWorkers) return false;
    } while (!count_->compare_exchange_weak(seen, seen + 1));
    return true;
  }

  template <class T>
  static WorkOutcome<T> take(detail::Channel<T>& channel) {
    Result<T> answer = std::move(*channel.answer);
    if (answer) return std::move(*answer);
    return std::move(answer).error();
  }

  runtime::Threads& threads_;
  std::shared_ptr<std::atomic<std::size_t>> count_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// The task's model session, opened on a worker (`task_session` true).
inline WorkOutcome<agent::ModelSession> initialize_model(CredentialWorkers& workers, const agent::Deps& deps,
                                                         agent::ProviderId provider, agent::ProviderSettings settings,
                                                         bool allow_images, std::uint64_t deadline_ms,
                                                         std::shared_ptr<agent::Stop> stop) {
  return workers.run<agent::ModelSession>(
      deps,
      [=](agent::Deps& copy, const agent::Stop& flag) {
        return agent::ModelSession::open(copy, provider, settings, true, allow_images, deadline_ms, flag);
      },
      deadline_ms, std::move(stop));
}

// A running task's fresh Google Cloud credential, obtained on a worker.
inline WorkOutcome<agent::Auth> refresh_credentials(CredentialWorkers& workers, const agent::Deps& deps,
                                                    agent::ProviderSettings settings, std::uint64_t deadline_ms,
                                                    std::shared_ptr<agent::Stop> stop) {
  return workers.run<agent::Auth>(
      deps,
      [settings = std::move(settings), deadline_ms](agent::Deps& copy, const agent::Stop& flag) {
        return agent::refresh_google_auth(copy, settings, flag, deadline_ms);
      },
      deadline_ms, std::move(stop));
}

}  // namespace rudivedava::assistant::run
