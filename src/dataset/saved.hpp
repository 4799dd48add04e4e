#pragma once
// The files a camera worker saved, as they travel to its session: one
// SavedFile per capture image or finished recording, the SavedCamera that
// names the camera of a report, the SavedBatch of one reply line, and the
// worker's bounded backlog of records not yet reported.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/context.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "types/types.hpp"

namespace rudivedava::dataset {

struct SavedCapture {
  std::uint64_t frame_id = 0;
  std::uint64_t timestamp_ns = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0;  // PFNC code
  std::string format;              // png, jpeg, raw, pgm, ppm
  std::string origin;              // "capture" or "schedule"
  std::optional<std::uint64_t> job_id;  // present exactly for "schedule"
  bool operator==(const SavedCapture&) const = default;
};

struct SavedRecording {
  std::uint64_t started_ms = 0;
  std::uint64_t ended_ms = 0;
  std::string codec;
  std::string encoder;
  double fps = 0;
  bool operator==(const SavedRecording&) const = default;
};

using SavedKind = std::variant<SavedCapture, SavedRecording>;

struct SavedFile {
  std::uint64_t seq = 0;  // set by SavedLog::push
  std::uint64_t wall_ms = 0;
  std::string path;
  std::uint64_t bytes = 0;
  std::optional<std::string> sha256;
  std::optional<std::string> destination;
  context::Context context;
  SavedKind kind;

  // One flat object: the common keys, "kind", then the variant's keys.
  void write(json::Writer& w) const;
  std::string to_json() const;
  // Unknown keys are skipped; a missing required key or an unknown kind is refused.
  static SavedFile read(const json::In& in);
  static SavedFile from_slice(std::string_view text);
  bool operator==(const SavedFile&) const = default;
};

struct SavedCamera {
  std::string id;
  types::Transport transport;
  std::string vendor;
  std::string model;
  std::string serial;
  std::optional<std::string> source;  // the address with credentials redacted

  // The identity without its profile; the address passes through redaction.
  static SavedCamera from(const types::CameraInfo& info);
  void write(json::Writer& w) const;
  static SavedCamera read(const json::In& in);
  bool operator==(const SavedCamera&) const = default;
};

struct SavedBatch {
  std::optional<SavedCamera> camera;
  std::vector<SavedFile> items;
  std::uint64_t lost = 0;

  bool empty() const { return items.empty() && lost == 0; }
  void write(json::Writer& w) const;
  std::string to_json() const;
  static SavedBatch read(const json::In& in);
  static SavedBatch from_slice(std::string_view text);
  bool operator==(const SavedBatch&) const = default;
};

// The worker's backlog, oldest first. Callers hold mutex() around push and
// take; SharedSavedLog does that for them.
class SavedLog {
 public:
  static constexpr std::size_t kMaxRecords = 100'000;
  static constexpr std::size_t kTakeLimit = 2048;

  // Numbers the record (1 for the worker's first) and appends it; at the
  // bound the oldest waiting record is dropped and counted as lost.
  void push(SavedFile file);
  // At most `limit` oldest records, and the records lost since the last take.
  std::pair<std::vector<SavedFile>, std::uint64_t> take(std::size_t limit = kTakeLimit);
  std::size_t size() const { return queue_.size(); }

 private:
  std::deque<SavedFile> queue_;
  std::uint64_t last_seq_ = 0;
  std::uint64_t lost_ = 0;
};

// The backlog behind its one mutex, shared by the saver and the command loop.
class SharedSavedLog {
 public:
  void push(SavedFile file) {
    std::lock_guard lock(mutex_);
    log_.push(std::move(file));
  }
  std::pair<std::vector<SavedFile>, std::uint64_t> take(std::size_t limit = SavedLog::kTakeLimit) {
    std::lock_guard lock(mutex_);
    return log_.take(limit);
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return log_.size();
  }

 private:
  std::mutex mutex_;
  SavedLog log_;
};

}  // namespace rudivedava::dataset
