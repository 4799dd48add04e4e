#pragma once
// The shared state of one running session, behind every SessionHandle:
// the stored snapshot, the activity record and log, the workers and their
// frame feeds, the per-camera orders of operations, the admission counters
// and the status refresh. The session runtime's own: front ends reach a
// session through session::Client.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/families.hpp"
#include "dataset/layer.hpp"
#include "efficiency/efficiency.hpp"
#include "resources/limits.hpp"
#include "session/activity/store.hpp"
#include "storage/manager.hpp"
#include "session/handle.hpp"
#include "session_protocol/log.hpp"
#include "session_protocol/snapshot.hpp"

namespace rudivedava::session {

// The per-camera ticket queue: the front ticket holds the camera's turn.
struct CommandOrder {
  std::mutex mutex;
  std::condition_variable turn_changed;
  std::deque<std::uint64_t> queue;
  std::uint64_t next_ticket = 0;
};

// One operation's place in its camera's order; released, its ticket leaves
// the queue and every waiter is woken.
class CommandTurn {
 public:
  CommandTurn(std::shared_ptr<CommandOrder> order, std::uint64_t ticket) : order_(std::move(order)), ticket_(ticket) {}
  CommandTurn(CommandTurn&&) noexcept = default;
  CommandTurn& operator=(CommandTurn&&) = delete;
  ~CommandTurn();
  // Waits until this ticket is at the front, `stop` is asked, or `early`
  // (when given) is requested; a request wakes the wait through wake.
  void wait(const std::stop_token& stop, const EarlyStop* early = nullptr) const;
  void wake() const;
  std::uint64_t ticket() const { return ticket_; }

 private:
  std::shared_ptr<CommandOrder> order_;
  std::uint64_t ticket_ = 0;
};

// What a watch in this process waits on: a count that grows with every
// stored snapshot, every change of the activity record and the shut-down.
struct ChangeSignal {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<std::uint64_t> count{0};
  void notify() {
    {
      std::lock_guard lock(mutex);
      count.fetch_add(1);
    }
    changed.notify_all();
  }
  // Returns once the count differs from `seen`, `stop` is asked, or at
  // `deadline`.
  void wait(std::uint64_t seen, std::chrono::steady_clock::time_point deadline, const std::stop_token& stop = {}) {
    // Taken under the lock, so the wake cannot fall between the check and the wait.
    std::stop_callback wake(stop, [this] {
      { std::lock_guard lock(mutex); }
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    changed.wait_until(lock, deadline, [&] { return count.load() != seen || stop.stop_requested(); });
  }
};

// How the refresh thread is woken; it may outlive the coordinator it
// serves, and ends on its own once that is gone.
struct RefreshSignal {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
  // The refresh thread runs; without it, reads refresh the snapshot
  // themselves.
  std::atomic<bool> running{false};
  void notify() {
    {
      std::lock_guard lock(mutex);
      woken = true;
    }
    wake.notify_all();
  }
};

// What one built snapshot was made of, by the counters of its sources: two
// builds from equal sources show the same. Camera records are known by
// their worker and the ring's skipped count (read live); a busy worker's
// record is the stored one, known by the publication it came from.
struct BuiltFrom {
  std::uint64_t changes = 0;
  std::uint64_t published = 0;  // 0 unless a record was carried over
  std::uint64_t activity = 0;
  std::uint64_t log = 0;
  std::vector<std::pair<const Process*, std::uint64_t>> workers;
  std::optional<dataset::DatasetStatus> dataset;
  std::optional<std::string> dataset_auto_error;
  bool operator==(const BuiltFrom&) const = default;
};

// The session's snapshot revision: it moves whenever a build's sources
// differ from the build before.
struct SnapshotRevision {
  std::mutex mutex;
  BuiltFrom last;
  std::uint64_t number = 0;
  // The revision of a build from `sources`.
  std::uint64_t of(BuiltFrom&& sources);
  // A build from `sources` would still be numbered `revision`.
  bool still(std::uint64_t revision, const BuiltFrom& sources);
};

class CommandThreads;

// The shared state of one running session.
struct Coordinator {
  std::chrono::steady_clock::time_point started;
  // Grows after every change of a worker's record (its status, its
  // features, its end) and of the stored snapshot's own fields (devices,
  // the network scan, the active camera, the last error): a change is made
  // first and counted after, under the same lock where there is one.
  std::shared_ptr<std::atomic<std::uint64_t>> changes = std::make_shared<std::atomic<std::uint64_t>>(0);
  SnapshotRevision revision;
  std::shared_ptr<activity::Activity> activity = activity::Activity::create();
  mutable std::shared_mutex snapshot_lock;
  SessionSnapshot snapshot;
  // The operation (word and camera) whose failure the stored `last_error`
  // tells, under the snapshot lock: a later success of the same operation
  // on the same camera clears it while it still holds that failure.
  struct FailedOperation {
    std::string word;
    std::optional<std::string> camera;
    std::string message;
  };
  std::optional<FailedOperation> failed_operation;
  // Stored snapshots so far, counted under the snapshot lock.
  std::uint64_t published = 0;
  // One publisher builds and stores at a time: a snapshot built before a
  // camera was connected or disconnected must not be stored over the one
  // published after it.
  std::mutex publish_mutex;
  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  std::atomic<std::uint64_t> pending_commands{0};
  std::atomic<std::uint64_t> waiting_inspections{0};
  std::mutex connecting;
  // The worker of the connect in progress (connects run one at a time): a
  // shut-down abandons it, since it holds no camera and no files yet.
  std::mutex launching_mutex;
  std::shared_ptr<Process> launching;
  std::mutex orders_mutex;
  std::map<std::optional<std::string>, std::weak_ptr<CommandOrder>> orders;
  std::atomic<std::uint64_t> last_activity_ms{0};
  std::mutex log_mutex;
  log::SessionLog log;
  std::atomic<bool> stopping{false};
  // Asked when the session starts to shut down: commands whose answer
  // nobody waits for any more (a discovery) end their waits then.
  std::stop_source closing;
  std::atomic<std::uint8_t> cadence{2};
  // One worker per connected camera, keyed by the camera's id.
  mutable std::shared_mutex workers_lock;
  std::map<std::string, std::shared_ptr<Process>> workers;
  mutable std::shared_mutex feeds_lock;
  std::map<std::string, std::shared_ptr<Feed>> feeds;
  Executor executor;
  // The session's one open dataset; saved files reach it from every worker.
  std::shared_ptr<dataset::LazySlot> dataset;
  // The families of the process that opened the session (sharing its
  // family objects): what selectors, discovery and connections go through.
  camera::SourceFamilies families;
  // The programs of the process that opened the session: their hardware
  // decode choice is every worker's.
  std::shared_ptr<const media::Programs> programs;
  // The process's settings, outliving the session: what the session's own
  // discovery uses.
  runtime::Settings& settings;
  // The process's efficiency decision, part of its settings: the mode its
  // workers run in and the cadence of the status refresh.
  efficiency::State& efficiency;
  // The process's resource limits and host sample, outliving the session:
  // what its workers' buffers are reserved within.
  resources::Monitor& resources;
  // The process's storage ledgers, outliving the session: what its
  // dataset and recovered saves read.
  storage::Ledgers& ledgers;
  // The capture analytics store; null records nothing.
  mutable std::mutex analytics_mutex;
  std::shared_ptr<SessionAnalytics> analytics;
  std::shared_ptr<RefreshSignal> refresh_signal = std::make_shared<RefreshSignal>();
  std::shared_ptr<ChangeSignal> change_signal = std::make_shared<ChangeSignal>();
  // Where its commands run: threads of the process that opened it.
  std::shared_ptr<CommandThreads> commands;

  Coordinator(runtime::Settings& s, resources::Monitor& r, storage::Ledgers& l)
      : dataset(std::make_shared<dataset::LazySlot>(l)), settings(s), efficiency(s.efficiency()), resources(r), ledgers(l) {}
  ~Coordinator();

  // Records a client's read and wakes a slow refresh.
  void touch();
};

}  // namespace rudivedava::session
