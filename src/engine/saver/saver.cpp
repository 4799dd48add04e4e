/*
 * Saves frames on one background thread, so the engine waits for the work only when the queue is
 * full or at shutdown. offer queues a batch, run passes each of its targets to the save routine
 * and records an outcome, and collect takes the outcomes away. Both sides meet in Shared, under
 * one mutex. finish closes the queue for good and waits until the thread has ended.
 */
#include "engine/saver/saver.hpp"

#include "engine/capture.hpp"

namespace rudivedava::engine::saver {

struct Saver::Shared {
  std::shared_ptr<CaptureHost> host;
  SaveRoutine routine;
  mutable std::mutex mutex;
  // Four different waits share this variable, in run, offer, wait_idle and finish, hence
  // notify_all: a single wake-up could go to a waiter whose condition still fails.
  std::condition_variable changed;
  std::deque<Batch> jobs;
  bool closed = false;  // no more batches are accepted
  std::deque<Outcome> outcomes;
  bool ended = false;  // the thread has ended
  // Counts batches from the start of offer to their last save, so it includes one waiting for a
  // place and the one being saved, neither of which is in jobs.
  std::size_t pending = 0;
};

// The metadata is built for each target because the context differs between targets of one frame.
// The store target and the byte view point at locals, so they hold only during this call.
std::string save(CaptureHost& host, const Batch& batch, const Save& target) {
  json::Value meta = capture_metadata(*batch.frame, batch.wall_ms, *batch.settings, target.context);
  auto bytes = capture_file_bytes(host, *batch.frame, target.format, meta);
  naming::Values values{target.camera_label, target.time, target.context, target.frame_index};
  StoreTarget store{&target.destination, &target.plan, &values, target.on_exists_number, &target.storage};
  return store_with_retries(host, store, target.first_path,
                            {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                            SavedFacts{batch.frame.get(), target.format, batch.wall_ms, target.job_id, &target.context});
}

Saver::Saver(std::shared_ptr<CaptureHost> host, SaveRoutine routine) : shared_(std::make_shared<Shared>()) {
  shared_->host = std::move(host);
  shared_->routine = std::move(routine);
}

Saver::~Saver() { (void)finish(); }

void Saver::run() {
  Shared& s = *shared_;
  // Whatever ends the thread, its batch stops counting and the engine learns of the end.
  struct Ending {
    Shared& s;
    bool in_batch = false;
    ~Ending() {
      std::lock_guard lock(s.mutex);
      if (in_batch) --s.pending;
      s.ended = true;
      s.closed = true;
      // The batch being saved has already left the queue and was subtracted above. If pending is
      // 4, with one batch in saving, two queued and one offer waiting, this leaves 1, which that
      // offer takes back when it sees closed. The minimum keeps the unsigned count from wrapping.
      s.pending -= std::min(s.pending, s.jobs.size());
      s.jobs.clear();
      s.changed.notify_all();
    }
  } ending{s};
  for (;;) {
    Batch batch;
    {
      std::unique_lock lock(s.mutex);
      s.changed.wait(lock, [&] { return !s.jobs.empty() || s.closed; });
      // Closing alone does not end the loop: queued batches are still saved first.
      if (s.jobs.empty()) return;
      batch = std::move(s.jobs.front());
      s.jobs.pop_front();
      ending.in_batch = true;
      s.changed.notify_all();
    }
    // The routine runs without the lock, so the engine can offer and collect meanwhile. A failed
    // target becomes an outcome, and the next one is still tried.
    for (const Save& target : batch.saves) {
      Outcome outcome{target.job_id, std::nullopt, std::nullopt};
      try {
        outcome.path = s.routine(*s.host, batch, target);
      } catch (const Error& e) {
        outcome.error = e;
      } catch (const std::exception& e) {
        outcome.error = Error(e.what());
      }
      std::lock_guard lock(s.mutex);
      s.outcomes.push_back(std::move(outcome));
    }
    {
      std::lock_guard lock(s.mutex);
      --s.pending;
      ending.in_batch = false;
      s.changed.notify_all();
    }
    // Comes after the count is lowered and the lock released, so the woken engine finds both the
    // outcomes and the new count.
    s.host->wake();
  }
}

// Blocks while the queue is full. thread_ is used without the lock, so offer and finish must be
// called from the same thread.
void Saver::offer(Batch batch) {
  if (!thread_) {
    // Kept only once the thread runs: finishing waits for a started thread.
    auto threads = std::make_unique<runtime::Threads>(std::chrono::minutes(5));
    try {
      threads->start("rudivedava-saver", [this](std::stop_token) {
        runtime::name_thread("rudivedava-saver");
        run();
      });
    } catch (const Error& e) {
      throw Error(e).context("spawn capture saver");
    }
    thread_ = std::move(threads);
  }
  std::unique_lock lock(shared_->mutex);
  ++shared_->pending;
  shared_->changed.wait(lock, [&] { return shared_->jobs.size() < kMaxPending || shared_->closed; });
  if (shared_->closed) {
    // The thread has ended: the batch is dropped and must not hold a place.
    --shared_->pending;
    return;
  }
  shared_->jobs.push_back(std::move(batch));
  shared_->changed.notify_all();
}

std::size_t Saver::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->pending;
}

bool Saver::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  // True also when the thread has ended; false means that the limit passed first.
  return shared_->changed.wait_for(lock, limit, [&] { return shared_->pending == 0 || shared_->ended; });
}

bool Saver::started() const { return thread_ != nullptr; }

Saver::Collected Saver::collect() {
  Collected out;
  std::lock_guard lock(shared_->mutex);
  while (!shared_->outcomes.empty()) {
    out.outcomes.push_back(std::move(shared_->outcomes.front()));
    shared_->outcomes.pop_front();
  }
  // Read under the same lock as the outcomes, so a stopped result leaves none behind.
  out.stopped = shared_->ended;
  return out;
}

std::vector<Outcome> Saver::finish() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    shared_->changed.notify_all();
  }
  if (thread_) {
    // The thread saves what is queued, then ends; the set joins it.
    {
      std::unique_lock lock(shared_->mutex);
      // There is no time limit here: a slow store delays finish until the last queued batch is
      // done.
      shared_->changed.wait(lock, [&] { return shared_->ended; });
    }
    thread_->stop();
    thread_.reset();
  }
  return std::move(collect().outcomes);
}

}  // namespace rudivedava::engine::saver
