#pragma once
// Single captures and grabs on the engine thread: the frame wait and the
// settle wait for automatic exposure, the rule that tells a timeout from a
// failure, and the naming and storing of one encoded file that the
// background saver shares.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "context/context.hpp"
#include "destination/resolve.hpp"
#include "engine/capture_host.hpp"
#include "engine/metadata.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "naming/namer.hpp"
#include "replies/capture.hpp"
#include "storage/policy.hpp"

namespace rudivedava::engine {

using Clock = std::chrono::steady_clock;

// A backend frame wait that found no frame; its text is "frame timeout".
inline constexpr ErrorCode frame_wait_code{"engine.frame_wait"};
Error frame_timeout();

// The engine, or the capture alone, was asked to stop while a capture
// waited for its frame; its text is "capture interrupted".
inline constexpr ErrorCode capture_interrupted_code{"engine.capture_interrupted"};

// The first link of a recognised kind decides (a frame wait is a timeout; a
// categorized link is one exactly when its category is timeout, so a usage
// error never is); without one the text decides ("timeout", "timed out").
bool is_timeout(const Error& error);
bool is_timeout(const std::exception& error);

// What one frame wait brought: a frame, a failure, or neither (timeout).
struct ReceivedFrame {
  types::SharedFrame frame;
  std::optional<Error> failure;
  bool timed_out() const { return !frame && !failure; }
};

// Polls the backend in slices of at most 100 ms until the deadline.
ReceivedFrame receive_frame(CaptureHost& host, camera::Camera& camera, auto_::AutoController* controller,
                       Clock::time_point deadline);

// Waits, at most half the budget and never over 3 s, for automatic control
// to settle; frames seen meanwhile are published. Throws a frame failure.
bool settle_auto(CaptureHost& host, camera::Camera& camera, auto_::AutoController* controller, Clock::duration budget,
                 types::Publish when);

// The grab: {"frame": description} plus "auto_settled": false when
// automatic exposure did not settle first.
json::Value wait_frame(bool was_streaming, auto_::AutoController* controller, camera::Camera& camera,
                       CaptureHost& host, Clock::time_point deadline);

struct CaptureRequest {
  bool was_streaming = false;
  auto_::AutoController* controller = nullptr;
  std::chrono::milliseconds timeout{1000};  // per frame
  destination::Resolved destination;
  std::uint32_t count = 1;
  std::string format = "png";
  context::Context context;
  std::string output;  // as given; "-" is standard output
  bool on_exists_number = false;
  storage::StoragePolicy storage;
};

// The file bytes of one captured frame with its metadata: a JPEG through
// the encoding chain with the host's accelerators, every conversion on the
// host's conversion threads.
std::vector<std::uint8_t> capture_file_bytes(CaptureHost& host, const types::Frame& frame, std::string_view format,
                                             const json::Value& metadata);

// Takes, names, encodes and stores every frame; returns the capture result.
replies::CaptureReply capture_and_save(camera::Camera& camera, CaptureHost& host, const CaptureRequest& request);

// Everything store_with_retries needs besides the bytes.
struct StoreTarget {
  const destination::Resolved* destination = nullptr;
  const naming::Plan* plan = nullptr;
  const naming::Values* values = nullptr;
  bool on_exists_number = false;
  const storage::StoragePolicy* storage = nullptr;
  // Receives the paths of older outputs that retention deleted to make room.
  std::vector<std::string>* removed = nullptr;
};

// The worker-log line of an output that retention deleted to admit another.
std::string removal_text(const storage::Removal& removal, std::string_view admitted);
// One such line for each output deleted to admit `admitted`; `removed`,
// when given, receives their paths.
void tell_removals(CaptureHost& host, const std::vector<storage::Removal>& deleted, const std::filesystem::path& admitted,
                   std::vector<std::string>* removed = nullptr);

// Writes the bytes under the first free name (at most 64 tried), records
// the saved file and returns its path as text. Every older output that
// retention deleted for it is told in the worker log.
std::string store_with_retries(CaptureHost& host, const StoreTarget& target, std::filesystem::path first,
                               std::string_view bytes, const SavedFacts& facts);

}  // namespace rudivedava::engine
