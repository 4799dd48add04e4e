#pragma once
// The session's side of one camera worker: launching it with its frame ring
// and buffer reservation, one line and one reply at a time over its pipes,
// folding each reply into the record, and stopping it when the record goes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <atomic>
#include <deque>
#include <unordered_set>
#include <vector>

#include "dataset/saved.hpp"
#include "efficiency/efficiency.hpp"
#include "json/json.hpp"
#include "process/process.hpp"
#include "resources/limits.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/log.hpp"
#include "session_protocol/snapshot.hpp"
#include "session_protocol/worker_reply.hpp"
#include "session/recovered.hpp"
#include "shared_memory/ring.hpp"
#include "sys/fd.hpp"

namespace rudivedava::resources::buffers {
class Lease;
}

namespace rudivedava::session {

using FrameClass = camera::FrameClass;

// Worker replies may hold this many bytes with their line feed.
inline constexpr std::size_t kMaxReplyLine = 16'777'216;
inline constexpr std::size_t kMaxSavedRecords = 100'000;
// What every exchange with an ended worker answers.
inline constexpr std::string_view kWorkerExited = "camera worker exited; disconnect and reconnect";

// The worker's log as last assembled, and its entries for the session log.
struct WorkerLog {
  std::uint64_t serial = 0;  // the source number in the session log
  std::optional<std::string> label;
  std::vector<log::LogEntry> window;
  std::vector<std::pair<std::uint64_t, log::LogEntry>> entries;
  std::uint64_t next_seq = 0;
};

// The session's reader of one camera's frame ring.
class Feed {
 public:
  Feed(shared_memory::SharedRing ring, std::uint32_t worker_pid) : ring_(std::move(ring)), worker_pid_(worker_pid) {}

  // The newest frame published, taking a newer one when there is one; a
  // live reader keeps the worker publishing every frame for 2 s.
  types::SharedFrame take_newest(shared_memory::Reader reader);

  std::mutex mutex;  // over everything below but the pid
  shared_memory::SharedRing& ring() { return ring_; }
  std::uint32_t worker_pid() const { return worker_pid_; }
  std::uint64_t latest_published_ms() const { return latest_published_ms_; }
  // The arrival number of the newest frame taken; 0 before the first.
  std::uint32_t latest_arrival() const { return latest_arrival_; }

 private:
  shared_memory::SharedRing ring_;
  std::uint32_t worker_pid_;
  std::shared_ptr<types::Frame> latest_;  // handed out read-only
  std::uint64_t latest_published_ms_ = 0;
  std::uint32_t latest_arrival_ = 0;
};

// A status exchange whose reply equals the previous one byte for byte.
struct Unchanged {};

class Process {
 public:
  // Starts a worker: RUDIVEDAVA_FRAME_BYTES (or the class's slot size), the
  // private session directory, a buffer reservation within the budget
  // `resources` gives, the ring, the executable (RUDIVEDAVA_EXECUTABLE
  // overrides our own). What an ended worker saved is looked up in
  // `ledgers`, which outlive the process.
  // `hwaccel` is the hardware decode choice of the process that opened the
  // session. `mode` is the efficiency mode the worker starts in; none takes
  // RUDIVEDAVA_EFFICIENCY as this process has it.
  static std::unique_ptr<Process> launch(FrameClass frame_class, std::shared_ptr<std::atomic<std::uint64_t>> changes,
                                         resources::Monitor& resources, storage::Ledgers& ledgers,
                                         std::string_view hwaccel, std::optional<efficiency::Mode> mode = std::nullopt);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Sends the shutdown line, waits 3 s, then kills.
  ~Process();

  // One line and its reply, within `deadline`. A reply past the deadline or
  // one that loses the line framing ends the worker, so no later reply is
  // taken for the wrong line.
  std::variant<json::Value, Unchanged> exchange(const SessionCommand& op, std::chrono::milliseconds deadline);
  // The refresh pass's exchange: a status, or the refresh line when the
  // worker should change to `wanted` or a complete reply is pending. Errors
  // are the caller's to drop; the mode changes only once a reply came.
  void refresh(std::chrono::milliseconds deadline, std::optional<efficiency::Mode> wanted = std::nullopt);
  // The efficiency mode the worker was last told.
  efficiency::Mode mode() const { return mode_; }
  // exchange() with the unchanged marker read as null.
  json::Value call(const SessionCommand& op, std::chrono::milliseconds deadline);
  // From any thread: the exchange in progress ends at once and the worker
  // is stopped. For a worker still connecting when its session shuts down,
  // which has no camera and no files to finish.
  void abandon();

  void merge_saved(const dataset::SavedBatch& batch);
  void merge_snapshot(SessionSnapshot snapshot, ReplyKept kept, bool full);
  // Status exchanges, at most 64, while each brings newer saved files; an
  // error ends it. The status held before is put back when asked.
  enum class StatusAfter : std::uint8_t { latest, previous };
  void drain_saved(StatusAfter status = StatusAfter::latest);
  // The saved files not yet taken, and the records lost since the last take.
  dataset::SavedBatch take_saved();
  // The camera's record for the session snapshot; none while no camera is connected.
  std::optional<CameraSnapshot> camera_snapshot() const;
  // The ring's skipped count as that record carries it (0 without one).
  std::uint64_t preview_skipped() const;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(child_.pid()); }
  bool ended() const { return child_.status().has_value(); }
  const SessionSnapshot& status() const { return status_; }
  const WorkerLog& worker_log() const { return log_; }
  shared_memory::SharedRing& ring() { return ring_; }
  // The camera's frames, shared with the session's feed map.
  const std::shared_ptr<Feed>& feed() const { return feed_; }
  std::uint64_t saved_seq() const { return saved_seq_; }

  // A capture exchange runs from begin_capture to end_capture; meanwhile
  // stop_capture tells the worker, through its ring, to stop taking frames;
  // false when no capture runs. Not under `mutex`, which the capture holds:
  // only the capture's own early stop calls it.
  void begin_capture();
  void end_capture();
  bool stop_capture();

  std::mutex mutex;  // held across every exchange
  // How many holders of `mutex` are the session's own upkeep (a status
  // refresh, a snapshot read) rather than an operation: a worker that only
  // they hold is not busy.
  std::atomic<unsigned> upkeep{0};

 private:
  Process(process::Child child, shared_memory::SharedRing ring, std::shared_ptr<std::atomic<std::uint64_t>> changes,
          storage::Ledgers& ledgers);
  std::string read_reply(std::chrono::steady_clock::time_point deadline);
  // A status-like line may be answered by the previous reply unchanged; a
  // full one replaces what the session holds of the worker's state.
  struct LineKind {
    bool status_like = false;
    bool full = false;
  };
  std::variant<json::Value, Unchanged> exchange_line(std::string bytes, LineKind kind,
                                                     std::chrono::milliseconds deadline);
  void stop_now();
  // Records in the session's picture of the worker that it has ended, once:
  // nothing streams, records or runs any more, its active jobs are
  // cancelled, and its log gets `message`. Later exchanges fail at once.
  void note_end(std::string message);
  // note_end for a worker found gone, with how it ended.
  void note_exit();
  // What an ended worker saved and never reported: the files the ledger
  // confirmed in its active jobs' outputs and the capture it was answering
  // join the saved files not yet taken, and count in their jobs.
  void recover_unreported();
  void remember_reported(const std::string& path);
  void append_log(const log::LogEntry& entry);

  storage::Ledgers& ledgers_;
  process::Child child_;
  sys::Fd abandoned_;  // an eventfd, readable once abandon was called
  shared_memory::SharedRing ring_;
  SessionSnapshot status_;
  FeatureList features_ = std::make_shared<const std::vector<genicam::FeatureInfo>>();
  WorkerLog log_;
  std::string last_line_;
  std::string pending_;  // bytes read past the last reply line
  std::shared_ptr<std::atomic<std::uint64_t>> changes_;
  std::vector<dataset::SavedFile> saved_;
  std::optional<dataset::SavedCamera> saved_camera_;
  // The paths the worker reported, the newest kMaxSavedRecords of them.
  std::unordered_set<std::string> reported_;
  std::deque<std::string> reported_order_;
  // The output of the capture request being answered.
  std::optional<PendingOutput> capture_in_flight_;
  bool full_resend_ = false;
  bool end_noted_ = false;
  efficiency::Mode mode_ = efficiency::Mode::Auto;
  bool reusable_ = false;
  std::uint64_t saved_seq_ = 0;
  std::uint64_t lost_ = 0;
  // The session's hold on the reservation until the worker holds its own.
  std::shared_ptr<resources::buffers::Lease> hold_;
  std::shared_ptr<Feed> feed_;
  std::mutex capture_mutex_;
  bool capturing_ = false;
};

// The command that starts a worker, not yet started: this process's
// environment with the worker's hardware decode choice and efficiency mode.
process::Command worker_command(const std::string& executable, std::string_view efficiency, std::string_view hwaccel);

}  // namespace rudivedava::session
