/*
 * Names a run's frame files and timing log, and turns what a request knew into one JSON line of
 * that log. TimingLog owns the file descriptor: create opens it, append writes through write_all,
 * and the destructor closes it. Failures come back as text, and an empty optional means success.
 */
#include "gui/scene/video/frame_timing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "gui/scene/video/write_all.hpp"
#include "sys/fd.hpp"

namespace rudivedava::gui::scene {

namespace {

std::string stem_of(const std::filesystem::path& output) {
  // A final component of ".." keeps its name; a lone leading dot is part of
  // the name, not an extension.
  const std::filesystem::path name = output.filename();
  if (name == "..") return "..";
  return name.stem().string();
}

}  // namespace

std::filesystem::path frame_path(std::uint32_t total, std::uint32_t index, const std::filesystem::path& output) {
  if (total == 1) return output;
  // With output out/shot.png, index 7 gives out/shot-0007.png; four digits are a minimum, so 12345
  // is written in full.
  return output.parent_path() / fmt::format("{}-{:04}.png", stem_of(output), index);
}

std::filesystem::path timing_path(const std::filesystem::path& output) {
  return output.parent_path() / fmt::format("{}-timing.jsonl", stem_of(output));
}

std::optional<std::string> write_all(int fd, const void* data, std::size_t size) {
  int err = 0;
  if (sys::try_write_all(fd, data, size, &err)) return std::nullopt;
  if (err != 0) return std::error_code(err, std::generic_category()).message();
  // No errno was left, so a fixed text stands in for the system's.
  return "failed to write whole buffer";
}

}  // namespace rudivedava::gui::scene

namespace rudivedava::gui::scene::video {

namespace {

json::Value millis(Instant from, Instant to) {
  // An end before its start counts as zero, not as a negative time.
  const double seconds = to > from ? std::chrono::duration<double>(to - from).count() : 0.0;
  // Rounds to whole microseconds: 0.0123456 s becomes 12346 and comes out as 12.346 ms.
  const double ms = std::round(seconds * 1000.0 * 1000.0) / 1000.0;
  if (!std::isfinite(ms)) return nullptr;
  return ms;
}

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

json::Value line(const Request& request, const std::string& file_name, Instant now) {
  // Both times count from the first request: with the request 40 ms after it and the read 55 ms
  // after it, staged_ms is 40 and read_ms 55. Without a first request both are 0.
  const Instant first = request.first_requested_at.value_or(now);
  const Instant requested = request.requested_at.value_or(first);
  json::Value cameras = json::Value::object();
  for (const auto& [id, frames] : request.camera_frames) cameras[id] = frames;
  json::Value out = json::Value::object();
  out["camera_frames"] = std::move(cameras);
  out["file"] = file_name;
  out["held_by_pending"] = request.held_by_pending ? 1u : 0u;
  out["index"] = request.index;
  out["preview_frame"] = request.preview_mark ? json::Value(*request.preview_mark) : json::Value(nullptr);
  out["read_ms"] = millis(first, now);
  out["staged_ms"] = millis(first, requested);
  return out;
}

std::optional<std::string> TimingLog::create(const std::filesystem::path& output, std::optional<TimingLog>& log) {
  const std::filesystem::path path = timing_path(output);
  if (!path.parent_path().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fmt::format("create folder {}: {}", path.parent_path().string(), ec.message());
  }
  // O_EXCL turns an existing log into an error, and O_APPEND puts each write at the file's end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fmt::format("{}: {}", path.string(), errno_text(errno));
  // The temporary gives its descriptor away in the move and keeps -1, so its destructor does not
  // close the log.
  log.emplace(TimingLog(fd));
  return std::nullopt;
}

TimingLog::TimingLog(TimingLog&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
TimingLog& TimingLog::operator=(TimingLog&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}
TimingLog::~TimingLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> TimingLog::append(const json::Value& value) {
  const std::string text = json::dump(value) + "\n";
  return write_all(fd_, text.data(), text.size());
}

}  // namespace rudivedava::gui::scene::video
