#pragma once
// The background saver: the frames of scheduled captures are encoded, named
// and stored on a thread of their own ("rudivedava-saver") so the engine
// thread never waits for the disk. The engine offers one batch per frame,
// with one target per due job; each target's outcome comes back to the
// engine thread, which applies it to its job.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "destination/resolve.hpp"
#include "engine/capture_host.hpp"
#include "engine/metadata.hpp"
#include "error/error.hpp"
#include "naming/namer.hpp"
#include "runtime/threads.hpp"
#include "storage/policy.hpp"
#include "types/types.hpp"

namespace rudivedava::engine::saver {

// Batches waiting or being saved at most, for cameras that are not scanners.
inline constexpr std::size_t kMaxPending = 2;

// One file wanted by one scheduled job.
struct Save {
  std::uint64_t job_id = 0;
  std::filesystem::path first_path;  // reserved on the engine thread
  naming::NamingTime time;           // the time that name was taken with
  std::string camera_label;
  context::Context context;
  std::uint32_t frame_index = 0;
  naming::Plan plan{"-", 1, "png"};
  bool on_exists_number = false;
  destination::Resolved destination;
  std::string format;
  storage::StoragePolicy storage;
};

struct Batch {
  types::SharedFrame frame;  // read-only, shared with the ring
  std::shared_ptr<const CaptureSettings> settings;
  std::vector<Save> saves;  // in the order of the jobs
  std::uint64_t wall_ms = 0;
};

struct Outcome {
  std::uint64_t job_id = 0;
  std::optional<std::string> path;  // saved; otherwise `error`
  std::optional<Error> error;
};

// Encodes and stores one target; the saved path or a thrown error.
std::string save(CaptureHost& host, const Batch& batch, const Save& target);

using SaveRoutine = std::function<std::string(CaptureHost&, const Batch&, const Save&)>;

class Saver {
 public:
  explicit Saver(std::shared_ptr<CaptureHost> host, SaveRoutine routine = save);
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;
  // Closes the job channel and waits until every queued batch is stored.
  ~Saver();

  // Starts the thread on the first offer; waits while two batches are
  // queued. A batch offered after the thread ended is dropped.
  void offer(Batch batch);
  // Batches offered and not yet completely saved.
  std::size_t pending() const;
  // Waits until every batch offered is saved or the thread has ended, at
  // most `limit`; true when nothing is pending any more.
  bool wait_idle(std::chrono::milliseconds limit);
  bool started() const;

  struct Collected {
    std::vector<Outcome> outcomes;
    bool stopped = false;  // the thread has ended: no more outcomes come
  };
  // Every outcome available now, without waiting.
  Collected collect();
  // Closes the job channel, waits for the thread to store what is queued,
  // and returns every outcome left.
  std::vector<Outcome> finish();

 private:
  struct Shared;
  void run();
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<runtime::Threads> thread_;
};

}  // namespace rudivedava::engine::saver
