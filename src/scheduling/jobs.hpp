#pragma once
// The published form of a scheduled capture job and the metadata of the
// recording in progress.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/context.hpp"
#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::scheduling {

// Where a capture job stands; written as its word ("pending", "running",
// "complete", "failed", "cancelled"), and a word outside these is refused.
enum class JobStatus : std::uint8_t { pending, running, complete, failed, cancelled };
json::WordSet words_of(JobStatus);
std::string_view status_word(JobStatus status);
// Exactly pending or running.
inline bool is_active(JobStatus status) { return status == JobStatus::pending || status == JobStatus::running; }

// One timed capture job as a camera worker reports it. Written with its
// members in declaration order; `destination` is left out when the job has
// none and `context` when it holds no tags. Readers skip keys they do not
// know and take any integer that fits the member.
struct CaptureJob {
  std::uint64_t id = 0;
  JobStatus status = JobStatus::pending;
  std::string output;
  std::uint32_t count = 0;
  std::uint32_t captured = 0;
  std::uint32_t skipped = 0;
  std::uint32_t retries = 0;
  std::uint64_t first_at_ms = 0;
  std::uint64_t interval_ms = 0;
  std::uint64_t next_at_ms = 0;
  std::optional<std::string> last_file;
  std::optional<std::string> error;
  std::optional<std::string> destination;
  context::Context context;

  bool active() const { return is_active(status); }

  json::Value to_value() const;
  void write(json::Writer& w) const;
  std::string to_json() const;
  static CaptureJob read(const json::In& in);
  static CaptureJob from_value(const json::Value& v);
  static CaptureJob from_slice(std::string_view text);

  bool operator==(const CaptureJob&) const = default;
};

const json::Record<CaptureJob>& record_of(const CaptureJob*);

// The recording a forwarding writes to a file: its absolute path, the
// destination named for it, its wall-clock start and its capture tags.
// Kept by the worker while the recording runs; its JSON form follows the
// conventions of CaptureJob.
struct RecordingMeta {
  std::string path;
  std::optional<std::string> destination;
  std::uint64_t started_ms = 0;
  context::Context context;

  json::Value to_value() const;
  void write(json::Writer& w) const;
  static RecordingMeta read(const json::In& in);
  static RecordingMeta from_slice(std::string_view text);

  bool operator==(const RecordingMeta&) const = default;
};

const json::Record<RecordingMeta>& record_of(const RecordingMeta*);

}  // namespace rudivedava::scheduling
