#pragma once
// The per-camera frame ring between a camera worker and its session: one
// region of fixed layout ("RDVARNG4") in a POSIX shared-memory segment or a
// preallocated file, with three slots. One writer (the worker's engine)
// claims a free slot or overwrites a published one; readers take the newest
// published frame or nothing. Neither side ever waits for the other; a
// reader may sleep until the next frame is offered (a futex on the latest
// sequence word, woken by the writer only while someone sleeps on it).
//
// Header words (u32 unless noted), byte offsets:
//   0  magic "RDVARNG4"          8  capacity (u64)
//   16 latest_sequence           20 dropped_frames
//   24 closed (the session's stop word for the worker's frame loops)
//   28 live_demand               32 fresh_request     36 write_count
//   40 capture_stop              44 sleepers (readers waiting for a frame)
// Slot i at 64 + i * (128 + C): a 128-byte header, then C bytes of data.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "frame/work.hpp"
#include "process/process.hpp"
#include "types/types.hpp"

namespace rudivedava::resources::buffers {
class Lease;
}

namespace rudivedava::shared_memory {

inline constexpr std::uint64_t kMinCapacity = 4096;
inline constexpr std::uint64_t kMaxCapacity = 268435456;
inline constexpr std::uint64_t kHeaderBytes = 64;
inline constexpr std::uint64_t kSlotHeaderBytes = 128;
inline constexpr std::uint32_t kRgb8 = 0x02180014;  // PFNC RGB8, the format of previews

// The whole region of a ring of capacity C: 448 + 3C bytes.
inline constexpr std::uint64_t kSlots = 3;
constexpr std::uint64_t ring_bytes(std::uint64_t capacity) { return kHeaderBytes + kSlots * (kSlotHeaderBytes + capacity); }

// "storage full: {dir} has {free} free; a camera frame ring needs {needed}
// plus 512.0 MiB kept as disk headroom. ...", category storage_full.
Error headroom_error(const std::filesystem::path& dir, std::uint64_t free_bytes, std::uint64_t needed_bytes);

// A mapped ring region and what owns it: for a file-backed ring the file
// (removed when the mapping goes) and its locked descriptor; for a POSIX
// segment its descriptor. Holds the camera-buffer lease, if attached.
class Mapping;

enum class WriteOutcome : std::uint8_t {
  written,     // stored whole
  downscaled,  // larger than a slot: stored as a reduced RGB8 preview
  deferred,    // not published: not due, or no slot free
};

// A live reader displays frames continuously, so the writer keeps
// publishing every frame for it; an occasional one only takes the newest.
enum class Reader : std::uint8_t { occasional, live };

// What a take delivered beside the frame.
struct Taken {
  std::uint64_t published_unix_ms = 0;
  std::uint32_t write_count = 0;  // the writer's count of write calls for this frame
};

// The camera frame a preview was reduced from.
struct SourceFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0;
  bool operator==(const SourceFrame&) const = default;
};

// One process's handle on a ring. Not shared between threads without a
// lock; several handles may share one mapping (share()).
class SharedRing {
 public:
  using Clock = std::chrono::steady_clock;

  // A new ring for one worker (session side). POSIX shared memory unless
  // RUDIVEDAVA_RING_FILE_TEST is set or the segment cannot be made, else
  // the file "worker-{32 hex}.shm" in `dir`, preallocated in full.
  static SharedRing create(const std::filesystem::path& dir, std::uint64_t capacity);
  // Worker side: an inherited segment descriptor (closed in every case).
  static SharedRing open_fd(int fd);
  // Worker side: a ring file, which must be a regular file of 64 bytes or more.
  static SharedRing open_path(const std::filesystem::path& path);
  // Worker side: the ring argument, "fd:N" or a ring file path.
  static SharedRing open_argument(std::string_view argument);
  // Validates a mapped region: magic, capacity and length.
  static SharedRing opened(std::shared_ptr<Mapping> region);

  // Another handle on the same mapping, with its own writer and reader state.
  SharedRing share() const;

  // One handle, one state: copies would split the writer's held frame and
  // policy clock, so handles only move; share() makes a second one.
  SharedRing(SharedRing&&) noexcept = default;
  SharedRing& operator=(SharedRing&&) noexcept = default;
  SharedRing(const SharedRing&) = delete;
  SharedRing& operator=(const SharedRing&) = delete;

  // Prepares a worker's command: RUDIVEDAVA_BUFFER_LEASE set to the lease's
  // record path (or removed), then "fd:N" with N inherited by the child, or
  // the ring file's path.
  void pass_to(process::Command& command) const;
  // Binds the camera-buffer reservation to the mapping: only once, only
  // before the mapping is shared, only for exactly the ring's size.
  void attach_lease(std::shared_ptr<resources::buffers::Lease> lease);

  // ---- writer ----
  // The thread limits and efficiency that reduce a frame larger than a slot
  // to its preview; the writer gives the process's before it writes.
  void reduce_with(const frame::Work& work) { reduce_with_ = work; }
  // Drops any held frame; publishes when forced or due (a live reader in
  // the last 2 s, a fresh request, nothing published yet, or 1 s since the
  // last publication).
  WriteOutcome write(const types::Frame& frame, types::Publish when) { return write(frame, when, Clock::now()); }
  WriteOutcome write(const types::Frame& frame, types::Publish when, Clock::time_point now);
  // Publishes the held frame once due; it stays held while no slot is free.
  WriteOutcome flush() { return flush(Clock::now()); }
  WriteOutcome flush(Clock::time_point now);
  // Keeps a deferred frame for flush(); ignored unless the last write was deferred.
  void hold(types::SharedFrame frame);
  bool holds_frame() const { return held_ != nullptr; }
  std::uint64_t held_bytes() const { return held_ ? held_->data.size() : 0; }
  // The last offered frame was not published.
  bool pending() const { return pending_; }

  // ---- reader ----
  // Copies the newest published frame into `frame` (its buffer reused) and
  // frees every slot it claimed; nothing when no frame is published. A live
  // reader displays frames continuously.
  std::optional<Taken> take_into(types::Frame& frame, Reader reader);
  // Asks the writer to publish its next frame.
  void request_fresh();
  // The sequence of the newest frame offered, published or not.
  std::uint32_t latest_sequence() const;
  // Sleeps until the latest sequence differs from `seen`, `most` at the
  // longest or until `stop`; returns the sequence then. Never holds up the
  // writer.
  std::uint32_t wait_sequence(std::uint32_t seen, std::chrono::nanoseconds most, std::stop_token stop) const;
  std::uint32_t dropped_frames() const;
  std::uint32_t write_count() const;
  // Of the last frame taken: its sequence, and the camera frame it is a
  // preview of (none for a whole frame). Both empty before the first take.
  std::optional<std::uint32_t> last_sequence() const { return last_sequence_; }
  std::optional<SourceFrame> last_preview_of() const { return last_preview_of_; }

  // ---- the stop word ----
  // The session's shut-down: the worker leaves its frame loops.
  void close();
  bool stop_requested() const;
  // ---- the capture word ----
  // The capture running now stops taking frames; the worker goes on.
  void stop_capture();
  void clear_capture_stop();
  bool capture_stop_requested() const;

  std::uint64_t capacity() const { return capacity_; }
  // The POSIX segment's descriptor, or the ring file's path.
  std::optional<int> descriptor() const;
  std::optional<std::filesystem::path> file() const;

 private:
  explicit SharedRing(std::shared_ptr<Mapping> mapping);
  bool due(Clock::time_point now);
  bool live_present(Clock::time_point now);
  WriteOutcome publish(const types::Frame& frame, std::uint32_t sequence, std::uint32_t write_count,
                       Clock::time_point now);
  // Stores the latest sequence and wakes the readers sleeping on it.
  void offer(std::uint32_t sequence);

  std::shared_ptr<Mapping> mapping_;
  std::byte* base_ = nullptr;
  std::uint64_t capacity_ = 0;
  types::SharedFrame held_;
  frame::Work reduce_with_;
  std::uint32_t demand_seen_ = 0;
  std::optional<Clock::time_point> demand_changed_at_;
  std::optional<Clock::time_point> published_at_;
  std::optional<std::uint32_t> last_sequence_;
  std::optional<SourceFrame> last_preview_of_;
  bool pending_ = false;
};

// Removes the "worker-*.shm" files of `dir` that no live process holds
// locked. Never fails; ".new" files are left alone.
void sweep(const std::filesystem::path& dir);

// "posix-shm" or "file": the backing that new rings would get.
std::string_view backing();

}  // namespace rudivedava::shared_memory
