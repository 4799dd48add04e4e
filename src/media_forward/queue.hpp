#pragma once
// The one-frame mailbox between the camera and the encoder child, its
// counters, the paced input writer and the recording writer that copies
// the encoded stream into storage.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/process.hpp"
#include "storage/writer.hpp"

namespace rudivedava::media {

struct WriterQueue {
  using Clock = std::chrono::steady_clock;
  Clock::time_point started = Clock::now();
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::vector<std::uint8_t>> slot;
  std::optional<std::string> error;
  std::atomic<std::uint64_t> accepted{0}, written{0}, dropped{0}, late{0}, last_push_ms{0};
  std::atomic<bool> open{true}, writing{false}, output_failed{false};

  enum class Offer { queued, replaced, error, closed };
  struct OfferResult {
    Offer kind;
    std::string error;
  };
  OfferResult offer(std::vector<std::uint8_t> bytes);
  void record_error(std::string text);
  std::optional<std::string> current_error();
  void close();
  std::uint64_t ms_since_start() const;
};

struct EncodedOutput {
  std::unique_ptr<storage::StorageWriter> writer;
  std::optional<std::string> error;
};

// Writes queued frames into the encoder's input at the frame interval,
// repeating the last one for GStreamer pipelines and network streams.
void run_input_writer(const std::shared_ptr<WriterQueue>& queue, Fd input, std::chrono::nanoseconds interval,
                      bool repeat, bool network);
// Copies FFmpeg's output into the writer, whole container units at a time
// (`muxer` tells how to find them), until it ends or fails. A unit that
// would pass the writer's bound stops the recording before it, and the rest
// of FFmpeg's output is read and dropped.
EncodedOutput run_recording_writer(const std::shared_ptr<WriterQueue>& queue, Fd output,
                                   std::unique_ptr<storage::StorageWriter> writer, std::string_view muxer);

}  // namespace rudivedava::media
