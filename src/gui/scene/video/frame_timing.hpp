#pragma once
// Names of the frames of a screenshot run and the timing log beside them:
// one compact JSON line per frame saying when it was requested and read
// back, and what the cameras and the preview showed then.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/json.hpp"

namespace rudivedava::gui::scene {

using Instant = std::chrono::steady_clock::time_point;

// The output path itself for a one-frame run; otherwise "{stem}-{index:04}.png"
// beside it, whatever the output's extension.
std::filesystem::path frame_path(std::uint32_t total, std::uint32_t index, const std::filesystem::path& output);

// "{stem}-timing.jsonl" in the output's folder.
std::filesystem::path timing_path(const std::filesystem::path& output);

}  // namespace rudivedava::gui::scene

namespace rudivedava::gui::scene::video {

// What a sequence knew when the frame being handled was requested.
struct Request {
  std::uint32_t index = 0;                                           // frames handed over before this one
  std::optional<std::uint64_t> preview_mark;                         // the preview frame id then
  std::vector<std::pair<std::string, std::uint64_t>> camera_frames;  // camera id, frames delivered
  std::optional<Instant> requested_at;
  std::optional<Instant> first_requested_at;
  bool held_by_pending = false;
};

// One timing line; its keys come out sorted in the compact form.
json::Value line(const Request& request, const std::string& file_name, Instant now);

// The run's timing log, created new so that a rerun into the same folder
// stops instead of overwriting an earlier run's log.
class TimingLog {
 public:
  // Creates the output's folder when missing, then the log; the error text
  // (without the caller's prefix) when it cannot.
  static std::optional<std::string> create(const std::filesystem::path& output, std::optional<TimingLog>& log);

  TimingLog(TimingLog&& other) noexcept;
  TimingLog& operator=(TimingLog&& other) noexcept;
  TimingLog(const TimingLog&) = delete;
  TimingLog& operator=(const TimingLog&) = delete;
  ~TimingLog();

  // Appends the compact line and a line feed in one complete write.
  std::optional<std::string> append(const json::Value& line);

 private:
  explicit TimingLog(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace rudivedava::gui::scene::video
